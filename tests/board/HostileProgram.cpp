// SPDX-License-Identifier: MIT
// Run on the preloaded board: the ways real programs reach a bus descriptor
// that are not the plain open, close and exec: freopen over a bus stream
// and onto the bus, creat of the bus, the bus as standard output at exit,
// the bus passed over a socket, posix_spawn's file actions, a thread
// closing the bus while another writes on it, fork from a signal handler, a
// signal handler's I2C_RDWR while the program opens and closes files, the
// board's first call in a handler that interrupted malloc, bad pointers,
// dup2 and dup3 of the bus onto itself, sendfile, splice and
// copy_file_range on the bus, close_range(CLOSE_RANGE_CLOEXEC) then exec.
//
//   hostile_program CASE   (freopen, reopen-onto-bus, standard-output-at-exit,
//                            pass-over-socket, spawn-actions,
//                            close-while-writing, fork-in-handler,
//                            handler-while-fopen, first-call-in-handler,
//                            bad-pointers, duplicate-onto-itself,
//                            splice-family, cloexec-range)
//
// A register file at 0x40 (16 registers) is expected. Prints one line per
// failure; exits 0 when all held.
#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

extern char** environ;

namespace {

std::atomic<int> failures{0};

void check(bool ok, const std::string& what)
{
    if (!ok) {
        printf("FAIL %s (%s)\n", what.c_str(), strerror(errno));
        fflush(stdout);
        ++failures;
    }
}

const char* const bus = BOARDRT_I2C_DEVICE;
constexpr int chip = 0x40;

int openChip()
{
    int fd = open(bus, O_RDWR);
    if (fd >= 0 && ioctl(fd, I2C_SLAVE, chip) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool store(int fd, uint8_t reg, uint8_t value)
{
    const uint8_t bytes[] = {reg, value};
    return write(fd, bytes, 2) == 2;
}

// One register, through a descriptor of its own (-1 when unread).
int registerAt(uint8_t reg)
{
    int fd = openChip();
    uint8_t value = 0;
    const bool ok = fd >= 0 && write(fd, &reg, 1) == 1 && read(fd, &value, 1) == 1;
    close(fd);
    return ok ? value : -1;
}

std::string fileText(const char* path)
{
    std::string text;
    int fd = open(path, O_RDONLY);
    char chunk[256];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

// freopen closes the stream's descriptor and opens the new file inside the
// C library: the number it reuses is the new file's, not the bus.
void freopenOverBus()
{
    const int before = registerAt(1);
    FILE* stream = fopen(bus, "r+");
    check(stream != nullptr, "fopen of the bus");
    if (stream == nullptr) {
        return;
    }
    const int fd = fileno(stream);
    check(ioctl(fd, I2C_SLAVE, chip) == 0, "select on the bus stream");
    const char* path = "freopened.txt";
    FILE* file = freopen(path, "w+", stream);
    check(file != nullptr, "freopen onto a file");
    if (file == nullptr) {
        return;
    }
    const int number = fileno(file);
    check(ioctl(number, I2C_SLAVE, chip) != 0 && errno == ENOTTY,
          "the freopened file took an I2C request");
    const char text[] = "\x01hello";
    check(write(number, text, 6) == 6, "write to the freopened file");
    fclose(file);
    check(fileText(path) == std::string(text, 6), "the freopened file does not hold the bytes");
    check(registerAt(1) == before, "the chip got the file's bytes");
    unlink(path);
}

// Whether the host itself has a file at `path` (asked past the board).
bool onTheHost(const char* path)
{
    return syscall(SYS_faccessat, AT_FDCWD, path, F_OK) == 0;
}

// freopen and creat of the bus open the board's bus, not a file of that name
// on the host: standard input reopened on the bus takes an I2C request and a
// write, and standard error's bytes reach the chip.
void reopenOntoBus()
{
    const bool hostHadOne = onTheHost(bus);
    check(freopen(bus, "r+", stdin) == stdin, "freopen of the bus onto standard input");
    check(ioctl(0, I2C_SLAVE, chip) == 0, "select on the reopened standard input");
    check(store(0, 8, 0x81) && registerAt(8) == 0x81, "a write on the reopened standard input");
    check(freopen(bus, "w", stderr) == stderr, "freopen of the bus onto standard error");
    check(ioctl(2, I2C_SLAVE, chip) == 0, "select on the reopened standard error");
    check(fputs("\x09\x82", stderr) >= 0 && fflush(stderr) == 0 && registerAt(9) == 0x82,
          "standard error's bytes did not reach the chip");
    const int made = creat(bus, 0600);
    check(made >= 0 && ioctl(made, I2C_SLAVE, chip) == 0, "creat of the bus is the bus");
    close(made);
    if (!hostHadOne && onTheHost(bus)) {
        check(false, "a file was made on the host at the bus's path");
        syscall(SYS_unlinkat, AT_FDCWD, bus, 0);  // not left for what runs next
    }
}

// The bus as standard output of a child that writes through stdio and ends
// without flushing: by exit(), by returning from main (here: exit from a
// child of fork, which runs the same handlers), or after fclose(stdout)
// and _exit. The C library writes the bytes then; they reach the chip.
void standardOutputAtExit()
{
    struct Case {
        const char* what;
        uint8_t reg;
        bool closeFirst;
    } cases[] = {
        {"exit with the bytes in stdout's buffer", 10, false},
        {"fclose(stdout), then _exit", 11, true},
    };
    for (const Case& c : cases) {
        const int fd = openChip();
        fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            dup2(fd, 1);
            const char bytes[] = {static_cast<char>(c.reg), static_cast<char>(0x90 + c.reg)};
            fwrite(bytes, 1, 2, stdout);
            if (c.closeFirst) {
                fclose(stdout);
                _exit(0);
            }
            exit(0);
        }
        int status = -1;
        waitpid(child, &status, 0);
        check(status == 0, std::string(c.what) + ": the child's status");
        check(registerAt(c.reg) == 0x90 + c.reg,
              std::string(c.what) + ": the chip did not get them");
        close(fd);
    }
}

// The addressed bus passed over a socket (SCM_RIGHTS) to a child of fork,
// which writes a register through the descriptor it received.
void passOverSocket()
{
    const int fd = openChip();
    int ends[2] = {-1, -1};
    check(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "socketpair");
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        char byte = 0;
        iovec data = {&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message = {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        int got = -1;
        if (recvmsg(ends[1], &message, 0) == 1 && CMSG_FIRSTHDR(&message) != nullptr) {
            memcpy(&got, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof got);
        }
        _exit(got >= 0 && got != fd && store(got, 12, 0xc1) ? 0 : 1);
    }
    char byte = 0;
    iovec data = {&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(header), &fd, sizeof fd);
    check(sendmsg(ends[0], &message, 0) == 1, "sendmsg with the bus");
    int status = -1;
    waitpid(child, &status, 0);
    check(status == 0, "the receiver's write through the passed descriptor");
    check(registerAt(12) == 0xc1, "the chip did not get the receiver's write");
    close(ends[0]);
    close(ends[1]);
    close(fd);
}

// posix_spawn with file actions: the bus duplicated onto the child's
// standard input, or opened there by path; the child (this program again)
// writes a register through descriptor 0.
void spawnActions(const char* self)
{
    struct Case {
        const char* what;
        uint8_t value;
        bool byPath;
    } cases[] = {
        {"adddup2 of the bus onto 0", 0x31, false},
        {"addopen of the bus at 0", 0x32, true},
    };
    for (const Case& c : cases) {
        int fd = openChip();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (c.byPath) {
            posix_spawn_file_actions_addopen(&actions, 0, bus, O_RDWR, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, fd, 0);
        }
        const std::string value = std::to_string(c.value);
        const std::string addressed = c.byPath ? "no" : "yes";
        char* argv[] = {const_cast<char*>(self), const_cast<char*>("spawned"),
                        const_cast<char*>(value.c_str()), const_cast<char*>(addressed.c_str()),
                        nullptr};
        pid_t child = -1;
        const int error = posix_spawn(&child, self, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        errno = error;
        check(error == 0, std::string(c.what) + ": posix_spawn");
        int status = -1;
        if (error == 0) {
            waitpid(child, &status, 0);
        }
        check(status == 0, std::string(c.what) + ": the child's status " + std::to_string(status));
        check(registerAt(2) == c.value, std::string(c.what) + ": the chip did not get the write");
        close(fd);
    }
}

int spawned(uint8_t value, bool addressed)
{
    if (!addressed && ioctl(0, I2C_SLAVE, chip) != 0) {
        printf("FAIL spawned child: select on descriptor 0 (%s)\n", strerror(errno));
        return 1;
    }
    if (!store(0, 2, value)) {
        printf("FAIL spawned child: write on descriptor 0 (%s)\n", strerror(errno));
        return 1;
    }
    return 0;
}

// One register in one combined transfer on `fd`, which addresses the chip.
int fetched(int fd, uint8_t reg)
{
    uint8_t value = 0;
    i2c_msg messages[] = {{chip, 0, 1, &reg}, {chip, I2C_M_RD, 1, &value}};
    i2c_rdwr_ioctl_data transfer = {messages, 2};
    return ioctl(fd, I2C_RDWR, &transfer) == 2 ? value : -1;
}

// One thread writes on the bus without pause; the main thread closes it and
// opens a file, which takes the number: from then on the chip sees nothing.
void closeWhileWriting()
{
    const int reader = openChip();
    for (int round = 0; round < 20; ++round) {
        const std::string what = "round " + std::to_string(round);
        const int fd = openChip();
        std::atomic<bool> stop{false};
        std::atomic<int> writes{0};
        std::thread writer([&] {
            uint8_t value = 0;
            while (!stop.load()) {
                const uint8_t bytes[] = {3, static_cast<uint8_t>(++value | 0x80)};
                if (write(fd, bytes, 2) == 2) {
                    ++writes;
                }
            }
        });
        while (writes.load() < 10) {
            std::this_thread::yield();
        }
        close(fd);
        const char* path = "taken-over.txt";
        const int file = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
        const int last = fetched(reader, 3);
        const int after = writes.load();
        while (writes.load() < after + 200) {
            std::this_thread::yield();
        }
        stop.store(true);
        writer.join();
        check(file == fd, what + ": the file did not take the number");
        check(last >= 0x80 && fetched(reader, 3) == last,
              what + ": the chip was written after the close");
        check(fileText(path).size() >= 400, what + ": the file did not get the writes");
        close(file);
        unlink(path);
    }
    close(reader);
}

// fork from a SIGALRM handler while the main thread transfers on the bus;
// each child writes one register through the inherited descriptor.
int forkBus = -1;
std::atomic<int> forked{0};
pid_t forkedChildren[64];

void forkingHandler(int)
{
    const int n = forked.load();
    if (n >= 64) {
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        _exit(store(forkBus, static_cast<uint8_t>(4 + n % 8), static_cast<uint8_t>(n)) ? 0 : 1);
    }
    if (child > 0) {
        forkedChildren[n] = child;
        forked.store(n + 1);
    }
}

void forkInHandler()
{
    forkBus = openChip();
    struct sigaction action = {};
    action.sa_handler = forkingHandler;
    sigaction(SIGALRM, &action, nullptr);
    const itimerval every = {{0, 2000}, {0, 2000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    const int fd = openChip();
    uint8_t reg = 0;
    uint8_t value = 0;
    int transfers = 0;
    while (forked.load() < 64) {
        i2c_msg messages[] = {{chip, 0, 1, &reg}, {chip, I2C_M_RD, 1, &value}};
        i2c_rdwr_ioctl_data transfer = {messages, 2};
        if (ioctl(fd, I2C_RDWR, &transfer) != 2 && errno != EINTR) {
            check(false, "the main thread's transfer");
            break;
        }
        ++transfers;
    }
    const itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    for (int i = 0; i < forked.load(); ++i) {
        int status = -1;
        while (waitpid(forkedChildren[i], &status, 0) < 0 && errno == EINTR) {
        }
        check(status == 0,
              "child " + std::to_string(i) + " of the handler: status " + std::to_string(status));
    }
    check(transfers > 0, "no transfer between the signals");
}

// A SIGALRM handler that opens, addresses, writes and closes the bus,
// installed before anything else reaches the board, while the main thread
// allocates and frees without pause: the handler's first open is the
// board's first call.
std::atomic<int> firstCallRuns{0};

void openingHandler(int)
{
    const int saved = errno;
    const int fd = open(bus, O_RDWR);
    if (fd >= 0 && ioctl(fd, I2C_SLAVE, chip) == 0) {
        store(fd, 13, 0xd1);
    }
    close(fd);
    ++firstCallRuns;
    errno = saved;
}

void firstCallInHandler()
{
    struct sigaction action = {};
    action.sa_handler = openingHandler;
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, nullptr);
    const itimerval every = {{0, 200}, {0, 200}};
    setitimer(ITIMER_REAL, &every, nullptr);
    void* kept[64] = {};
    for (unsigned i = 0; firstCallRuns.load() < 100; ++i) {
        free(kept[i % 64]);
        kept[i % 64] = malloc(16 + (i * 37) % 5000);
    }
    const itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    for (void* block : kept) {
        free(block);
    }
    check(registerAt(13) == 0xd1, "the handler's writes did not reach the chip");
}

// A SIGALRM handler's I2C_RDWR while the main thread opens, writes and
// closes plain files through stdio.
std::atomic<int> handlerRuns{0};
std::atomic<int> handlerFailures{0};
int handlerBus = -1;

void transferringHandler(int)
{
    const int saved = errno;
    uint8_t reg = 5;
    uint8_t value = 0;
    i2c_msg messages[] = {{chip, 0, 1, &reg}, {chip, I2C_M_RD, 1, &value}};
    i2c_rdwr_ioctl_data transfer = {messages, 2};
    if (ioctl(handlerBus, I2C_RDWR, &transfer) != 2 || value != 0x5e) {
        ++handlerFailures;
    }
    ++handlerRuns;
    errno = saved;
}

void handlerWhileFopen()
{
    handlerBus = openChip();
    check(store(handlerBus, 5, 0x5e), "store the register the handler reads");
    struct sigaction action = {};
    action.sa_handler = transferringHandler;
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, nullptr);
    const itimerval every = {{0, 200}, {0, 200}};
    setitimer(ITIMER_REAL, &every, nullptr);
    const char* path = "fopen-loop.txt";
    for (int i = 0; i < 3000 && failures.load() == 0; ++i) {
        FILE* file = fopen(path, "w");
        check(file != nullptr, "fopen in the loop");
        if (file != nullptr) {
            fputs("line\n", file);
            check(fclose(file) == 0, "fclose in the loop");
        }
    }
    const itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    check(fileText(path) == "line\n", "the file the loop wrote");
    check(handlerRuns.load() > 0, "the handler never ran");
    check(handlerFailures.load() == 0,
          std::to_string(handlerFailures.load()) + " of the handler's transfers failed");
    unlink(path);
}

// Pointers the kernel could not copy through, handed to the preloaded
// board's calls: each is EFAULT and the program goes on. (Volatile, so that
// the compiler cannot see them.)
void* volatile nullPointer = nullptr;
void* volatile firstPage = reinterpret_cast<void*>(16);

void badPointers()
{
    const int fd = openChip();
    const int busClock = open("/dev/hwi2c", O_RDWR);
    struct Case {
        const char* what;
        long (*call)(int bus, int busClock);
    } cases[] = {
        {"read into null", [](int bus, int) { return long(read(bus, nullPointer, 2)); }},
        {"write from the first page", [](int bus, int) { return long(write(bus, firstPage, 2)); }},
        {"I2C_FUNCS at null",
         [](int bus, int) { return long(ioctl(bus, I2C_FUNCS, nullPointer)); }},
        {"I2C_RDWR at null", [](int bus, int) { return long(ioctl(bus, I2C_RDWR, nullPointer)); }},
        {"I2C_SMBUS at null",
         [](int bus, int) { return long(ioctl(bus, I2C_SMBUS, nullPointer)); }},
        {"the bus clock's rate at null",
         [](int, int clock) { return long(ioctl(clock, 0x740, nullPointer)); }},
    };
    for (const Case& c : cases) {
        errno = 0;
        check(c.call(fd, busClock) == -1 && errno == EFAULT, std::string(c.what) + ": not EFAULT");
    }
    check(store(fd, 15, 0xf1) && fetched(fd, 15) == 0xf1, "the bus after them");
    close(busClock);
    close(fd);
}

// dup2 and dup3 of the bus onto its own number: dup2 hands it back, dup3
// is EINVAL (also with flags other than O_CLOEXEC); the bus stays open.
void duplicateOntoItself()
{
    const int fd = openChip();
    check(dup2(fd, fd) == fd, "dup2 onto itself");
    errno = 0;
    check(dup3(fd, fd, 0) == -1 && errno == EINVAL, "dup3 onto itself: not EINVAL");
    errno = 0;
    const int other = fd + 1;
    check(dup3(fd, other, O_NONBLOCK) == -1 && errno == EINVAL, "dup3 with O_NONBLOCK: not EINVAL");
    check(store(fd, 14, 0xe1) && fetched(fd, 14) == 0xe1, "the bus after them");
    close(fd);
}

// sendfile, splice and copy_file_range with the bus at one end: the kernel
// refuses them (i2c-dev has no splice handlers and is no regular file), and
// the chip sees nothing.
void spliceFamily()
{
    const int fd = openChip();
    check(store(fd, 7, 0x70), "store the register before");
    const char* path = "splice-source.bin";
    const int file = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    const uint8_t bytes[] = {7, 0x71};
    check(write(file, bytes, 2) == 2, "write the source file");
    int pipeEnds[2] = {-1, -1};
    check(pipe(pipeEnds) == 0 && write(pipeEnds[1], bytes, 2) == 2, "fill a pipe");
    struct Case {
        const char* what;
        ssize_t (*call)(int bus, int file, int pipeIn);
    } cases[] = {
        {"sendfile from a file to the bus",
         [](int bus, int file, int) {
             off_t at = 0;
             return sendfile(bus, file, &at, 2);
         }},
        {"sendfile from the bus to a file",
         [](int bus, int file, int) { return sendfile(file, bus, nullptr, 2); }},
        {"splice from a pipe to the bus",
         [](int bus, int, int pipeIn) { return splice(pipeIn, nullptr, bus, nullptr, 2, 0); }},
        {"copy_file_range from a file to the bus",
         [](int bus, int file, int) {
             off64_t at = 0;
             return copy_file_range(file, &at, bus, nullptr, 2, 0);
         }},
    };
    for (const Case& c : cases) {
        errno = 0;
        check(c.call(fd, file, pipeEnds[0]) == -1 && errno == EINVAL,
              std::string(c.what) + ": not EINVAL");
        check(fetched(fd, 7) == 0x70, std::string(c.what) + ": the chip was written");
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    close(file);
    close(fd);
    unlink(path);
}

// close_range(CLOSE_RANGE_CLOEXEC) marks the bus close-on-exec: after exec
// its number is free, and a file opened there is the file.
void cloexecRange(const char* self)
{
    const int fd = openChip();
    check(close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) == 0, "close_range with CLOSE_RANGE_CLOEXEC");
    check(fcntl(fd, F_GETFD) == FD_CLOEXEC, "F_GETFD after close_range(CLOSE_RANGE_CLOEXEC)");
    check(ioctl(fd, I2C_SLAVE, chip) == 0, "the bus before exec");
    const std::string number = std::to_string(fd);
    execl(self, self, "cloexec-range-child", number.c_str(), static_cast<char*>(nullptr));
    check(false, "exec");
}

void cloexecRangeChild(int fd)
{
    check(fcntl(fd, F_GETFD) < 0 && errno == EBADF, "the bus survived exec");
    const int before = registerAt(6);
    const char* path = "after-exec.txt";
    // Numbers below it that exec freed too (inherited ones) are taken first.
    int file = -1;
    int lower[64];
    int taken = 0;
    while (taken < 64 && (file = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644)) >= 0 && file < fd) {
        lower[taken++] = file;
    }
    while (taken > 0) {
        close(lower[--taken]);
    }
    check(file == fd, "the file did not get the freed number");
    const char text[] = "\x06hello";
    check(write(file, text, 6) == 6, "write to the file");
    close(file);
    check(fileText(path) == std::string(text, 6), "the file does not hold the bytes");
    check(registerAt(6) == before, "the chip got the file's bytes");
    unlink(path);
}

// Ends a run that is not done in 20 s with a line, from a thread that
// sleeps and exits by raw system calls with every signal blocked (alarm()
// would not do: the signal cases take SIGALRM's timer, and a hung board call
// may hold signals back).
void startWatchdog(const char* name)
{
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread([name] {
        struct timespec left = {20, 0};
        while (syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &left, &left) != 0 &&
               errno == EINTR) {
        }
        char line[128];
        const int n = snprintf(line, sizeof line, "FAIL %s: not done after 20 s\n", name);
        syscall(SYS_write, 1, line, n > 0 ? static_cast<size_t>(n) : 0);
        syscall(SYS_exit_group, 1);
    }).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string which = argc > 1 ? argv[1] : "";
    if (which == "fork-in-handler" || which == "handler-while-fopen" ||
        which == "first-call-in-handler") {
        startWatchdog(argv[1]);
    } else {
        alarm(20);  // never hang a test
    }
    if (which == "freopen") {
        freopenOverBus();
    } else if (which == "reopen-onto-bus") {
        reopenOntoBus();
    } else if (which == "standard-output-at-exit") {
        standardOutputAtExit();
    } else if (which == "pass-over-socket") {
        passOverSocket();
    } else if (which == "spawn-actions") {
        spawnActions(argv[0]);
    } else if (which == "spawned" && argc > 3) {
        return spawned(static_cast<uint8_t>(atoi(argv[2])), std::string(argv[3]) == "yes");
    } else if (which == "close-while-writing") {
        closeWhileWriting();
    } else if (which == "fork-in-handler") {
        forkInHandler();
    } else if (which == "first-call-in-handler") {
        firstCallInHandler();
    } else if (which == "handler-while-fopen") {
        handlerWhileFopen();
    } else if (which == "bad-pointers") {
        badPointers();
    } else if (which == "duplicate-onto-itself") {
        duplicateOntoItself();
    } else if (which == "splice-family") {
        spliceFamily();
    } else if (which == "cloexec-range") {
        cloexecRange(argv[0]);
    } else if (which == "cloexec-range-child" && argc > 2) {
        cloexecRangeChild(atoi(argv[2]));
    } else {
        fprintf(stderr, "usage: hostile_program CASE\n");
        return 2;
    }
    return failures.load() == 0 ? 0 : 1;
}
