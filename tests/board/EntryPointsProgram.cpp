// SPDX-License-Identifier: MIT
// Run on the preloaded board: reaches the bus through every entry point a
// program may take to a file (openat, the fortified opens and reads, fopen,
// dup, dup2, dup3, fcntl) and checks, through a plain descriptor, that what
// each wrote reached the clock chip's RAM. With "threads", two threads use
// the board at once. Prints one line per failure; exits 0 when all held.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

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
constexpr int clock = 0x68;

// The clock chip's RAM register `reg`, read through a descriptor of its own.
int ramByte(uint8_t reg)
{
    int fd = open(bus, O_RDWR);
    uint8_t value = 0;
    bool ok = fd >= 0 && ioctl(fd, selectAddress, clock) == 0 && write(fd, &reg, 1) == 1 &&
              read(fd, &value, 1) == 1;
    close(fd);
    return ok ? value : -1;
}

// Writes `value` into RAM register `reg` through `fd`, then looks.
void writeThrough(int fd, uint8_t reg, uint8_t value, const std::string& what)
{
    check(fd >= 0, what + ": no descriptor");
    if (fd < 0) {
        return;
    }
    check(ioctl(fd, selectAddress, clock) == 0, what + ": select");
    const uint8_t bytes[] = {reg, value};
    check(write(fd, bytes, 2) == 2, what + ": write");
    check(ramByte(reg) == value, what + ": the chip did not get it");
}

void entryPoints()
{
    // Flags the compiler cannot see, so that _FORTIFY_SOURCE calls the
    // checking forms (__open_2, __openat_2).
    volatile int readWrite = O_RDWR;
    const int flags = readWrite;

    int fd = open(bus, flags);
    writeThrough(fd, 0x08, 0x11, "open with flags not constant");
    close(fd);

    fd = openat(AT_FDCWD, bus, flags);
    writeThrough(fd, 0x09, 0x22, "openat");

    int copy = dup(fd);
    writeThrough(copy, 0x0a, 0x33, "dup");
    close(copy);
    check(dup2(fd, 50) == 50, "dup2");
    writeThrough(50, 0x0b, 0x44, "dup2");
    close(50);
    check(dup3(fd, 51, O_CLOEXEC) == 51, "dup3");
    writeThrough(51, 0x0c, 0x55, "dup3");
    close(51);
    copy = fcntl(fd, F_DUPFD_CLOEXEC, 60);
    writeThrough(copy, 0x0d, 0x66, "fcntl F_DUPFD_CLOEXEC");
    close(copy);

    // A fortified read (its buffer's size is known): __read_chk.
    uint8_t reg = 0x08;
    uint8_t got[1] = {};
    check(write(fd, &reg, 1) == 1 && read(fd, got, sizeof got) == 1 && got[0] == 0x11,
          "fortified read");
    close(fd);

    // stdio writes past write(): the board still takes them.
    FILE* file = fopen(bus, "r+");
    check(file != nullptr, "fopen");
    if (file != nullptr) {
        check(ioctl(fileno(file), selectAddress, clock) == 0, "fopen: select");
        const uint8_t bytes[] = {0x0e, 0x77};
        check(fwrite(bytes, 1, 2, file) == 2 && fflush(file) == 0, "fopen: fwrite");
        check(ramByte(0x0e) == 0x77, "fopen: the chip did not get it");
        fclose(file);
    }

    // A host descriptor put over a board one closes the board file.
    fd = open(bus, O_RDWR);
    int null = open("/dev/null", O_WRONLY);
    check(dup2(null, fd) == fd, "dup2 over a board file");
    check(ioctl(fd, selectAddress, clock) == -1, "dup2 over a board file: it is /dev/null now");
    close(fd);
    close(null);
}

// One thread opens and closes an ADC file while the other drives the bus
// and the bus clock.
void threads()
{
    std::thread files([] {
        for (int i = 0; i < 20000; ++i) {
            int fd = open("/proc/adc0", O_RDONLY);
            if (fd < 0) {
                check(false, "open /proc/adc0 in a thread");
                return;
            }
            close(fd);
        }
    });
    int fd = open(bus, O_RDWR);
    int busClock = open("/dev/hwi2c", O_RDWR);
    check(fd >= 0 && busClock >= 0 && ioctl(fd, selectAddress, clock) == 0, "open the bus");
    for (int i = 0; i < 20000 && failures == 0; ++i) {
        unsigned rate = 100000;
        const uint8_t bytes[] = {0x10, static_cast<uint8_t>(i)};
        check(ioctl(busClock, 0x740, &rate) == 0, "bus clock");
        check(write(fd, bytes, 2) == 2, "write beside another thread");
    }
    files.join();
    close(fd);
    close(busClock);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "entry";
    if (mode == "threads") {
        threads();
    } else {
        entryPoints();
    }
    return failures == 0 ? 0 : 1;
}
