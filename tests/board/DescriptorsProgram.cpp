// SPDX-License-Identifier: MIT
// Run on the preloaded board: a board descriptor stays the board's exactly as
// long as the kernel would keep it. For each way a program closes one (close,
// fclose, closefrom, close_range, a dup2 over it), the next file opened on the
// same number is the program's file, not the chip; close-on-exec is as asked;
// a descriptor left open over exec is still the bus, with the chip it
// addressed; a vfork child's close leaves the parent's descriptor alone.
//
//   descriptors-program CASE [ARG...]   (closing, close-on-exec, exec, vfork)
//
// Prints one line per failure; exits 0 when all held.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const std::string& what)
{
    if (!ok) {
        printf("FAIL %s (%s)\n", what.c_str(), strerror(errno));
        ++failures;
    }
}

const char* bus = BOARDRT_I2C_DEVICE;
constexpr unsigned long selectAddress = 0x0703;  // I2C_SLAVE
constexpr int chip = 0x40;                       // a register file, 16 bytes

int openChip()
{
    int fd = open(bus, O_RDWR);
    if (fd >= 0 && ioctl(fd, selectAddress, chip) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The chip's registers 0..5, read through a descriptor of their own.
std::string registers()
{
    int fd = openChip();
    uint8_t bytes[6] = {};
    const uint8_t from = 0;
    bool ok = fd >= 0 && write(fd, &from, 1) == 1 && read(fd, bytes, sizeof bytes) == 6;
    close(fd);
    return ok ? std::string(reinterpret_cast<char*>(bytes), sizeof bytes) : "unread";
}

std::string fileText(const char* path)
{
    std::string text;
    if (FILE* in = fopen(path, "rb")) {
        int c;
        while ((c = fgetc(in)) != EOF) {
            text += static_cast<char>(c);
        }
        fclose(in);
    }
    return text;
}

// A bus descriptor at `fd` is closed the way `how` does it; then a file
// opened next takes the number, and what is written there is the file's.
void closedThen(const char* how, int fd, void (*closeIt)(int fd))
{
    const std::string what = std::string("closed by ") + how;
    const std::string before = registers();
    closeIt(fd);
    const char* path = "closed-then-opened.txt";
    int file = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    check(file == fd,
          what + ": the file got number " + std::to_string(file) + ", not " + std::to_string(fd));
    const char text[] = "\0hello";
    check(write(file, text, 6) == 6, what + ": write to the file");
    check(ioctl(file, selectAddress, chip) != 0, what + ": the file took an I2C request");
    close(file);
    check(fileText(path) == std::string(text, 6), what + ": the file does not hold the bytes");
    check(registers() == before, what + ": the chip was written");
    unlink(path);
}

void closing()
{
    closedThen("close", openChip(), [](int fd) { close(fd); });
    closedThen("closefrom", openChip(), [](int fd) { closefrom(fd); });
    closedThen("close_range", openChip(),
               [](int fd) { close_range(static_cast<unsigned>(fd), ~0u, 0); });
    closedThen("a dup2 over it, then close", openChip(), [](int fd) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, fd);
        close(null);
        close(fd);
    });
    {
        FILE* stream = fopen(bus, "r+");
        check(stream != nullptr, "fopen of the bus");
        if (stream != nullptr) {
            const int fd = fileno(stream);
            check(ioctl(fd, selectAddress, chip) == 0, "fopen: select");
            static FILE* kept;
            kept = stream;
            closedThen("fclose", fd, [](int) { fclose(kept); });
        }
    }
}

void closeOnExec()
{
    int plain = open(bus, O_RDWR);
    int cloexec = open(bus, O_RDWR | O_CLOEXEC);
    check(fcntl(plain, F_GETFD) == 0, "F_GETFD without O_CLOEXEC");
    check(fcntl(cloexec, F_GETFD) == FD_CLOEXEC, "F_GETFD with O_CLOEXEC");
    check(fcntl(plain, F_SETFD, FD_CLOEXEC) == 0 && fcntl(plain, F_GETFD) == FD_CLOEXEC, "F_SETFD");
    int duplicate = fcntl(cloexec, F_DUPFD, 0);
    check(fcntl(duplicate, F_GETFD) == 0, "F_DUPFD leaves close-on-exec off");
    check((fcntl(cloexec, F_GETFL) & O_ACCMODE) == O_RDWR, "F_GETFL");
    close(plain);
    close(cloexec);
    close(duplicate);
}

// exec: the parent opens the bus, addresses the chip and execs itself with
// the number; the new program writes through it without addressing again.
void execParent(const char* self)
{
    int fd = openChip();
    int cloexec = open(bus, O_RDWR | O_CLOEXEC);
    const std::string number = std::to_string(fd);
    const std::string gone = std::to_string(cloexec);
    execl(self, self, "exec-child", number.c_str(), gone.c_str(), static_cast<char*>(nullptr));
    check(false, "exec");
}

void execChild(int fd, int gone)
{
    check(fcntl(gone, F_GETFD) < 0 && errno == EBADF, "a close-on-exec descriptor survived exec");
    unsigned long functions = 0;
    check(ioctl(fd, 0x0705, &functions) == 0, "I2C_FUNCS on the inherited descriptor");
    const uint8_t bytes[] = {0x03, 0x5a};
    check(write(fd, bytes, 2) == 2, "write on the inherited descriptor");
    check(registers()[3] == 0x5a, "the chip the parent addressed did not get the write");
}

void vforkChild()
{
    int fd = openChip();
    pid_t child = vfork();
    if (child == 0) {
        close(fd);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    check(ioctl(fd, selectAddress, chip) == 0,
          "the parent's descriptor after the vfork child closed it");
    const uint8_t bytes[] = {0x04, 0x77};
    check(write(fd, bytes, 2) == 2 && registers()[4] == 0x77, "the parent's write after vfork");
    close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    alarm(20);  // never hang a test
    const std::string which = argc > 1 ? argv[1] : "";
    if (which == "closing") {
        closing();
    } else if (which == "close-on-exec") {
        closeOnExec();
    } else if (which == "exec") {
        execParent(argv[0]);
    } else if (which == "exec-child" && argc > 3) {
        execChild(atoi(argv[2]), atoi(argv[3]));
    } else if (which == "vfork") {
        vforkChild();
    } else {
        fprintf(stderr, "usage: descriptors-program closing|close-on-exec|exec|vfork\n");
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
