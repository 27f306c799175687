// SPDX-License-Identifier: MIT
// Stress cases for the preloaded board, one per run: what real programs do
// around a bus descriptor (fork from a program with a thread, the bus in a
// signal handler, several processes and threads on one chip, a vfork child
// that closes the bus), each checking what the chips answered.
//
//   stress_program CASE TIME-LIMIT [private]
//
// A register-file chip at 0x40 (regs, 256 registers) is expected beside the
// clock chip at 0x68. "private" says the program runs under the preload
// alone, where each process has a board of its own. A watchdog ends a run
// that is not done at half the test's TIME-LIMIT (seconds) with a line
// naming the step it was at. Prints one line per failure; exits 0 when
// every check held.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const bus = BOARDRT_I2C_DEVICE;
constexpr int clockChip = 0x68;
constexpr int regsChip = 0x40;

const char* caseName = "";
std::atomic<int> failures{0};
// Set when the watchdog gives up: the lines of the dying run stop there.
std::atomic<bool> givenUp{false};

// Writes one line to standard output, unbuffered, so that a forked child's
// line is neither lost nor written twice.
void say(const char* format, ...)
{
    if (givenUp.load()) {
        return;
    }
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    size_t length = n < 0 ? 0 : static_cast<size_t>(n);
    length = length < sizeof line - 1 ? length : sizeof line - 2;
    line[length++] = '\n';
    if (write(1, line, length) < 0) {
        _exit(3);
    }
}

void check(bool ok, const char* what)
{
    if (!ok) {
        const int error = errno;
        say("FAIL %s: %s (%s)", caseName, what, strerror(error));
        ++failures;
    }
}

// --- the watchdog -------------------------------------------------------------

// What the program is doing, for the watchdog's line.
std::atomic<const char*> step{"starting"};
// The children started so far, ended with the program when it gives up.
pid_t children[256];
std::atomic<int> childCount{0};

// A thread that sleeps and exits with raw system calls (the board sees
// neither), so a board call that hangs, with signals blocked or a lock held
// by a thread that is gone, still ends the run with a line. alarm() would
// not do: its signal waits while a hung call keeps signals blocked, and the
// signal case has SIGALRM for itself.
void startWatchdog(int limit)
{
    // Started with every signal blocked, so that the program's own signals
    // go to the threads they are meant for.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    static std::atomic<bool> sleeping{false};
    std::thread([limit] {
        const int seconds = limit / 2 > 0 ? limit / 2 : 1;
        struct timespec left = {seconds, 0};
        sleeping.store(true);
        while (syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &left, &left) != 0 &&
               errno == EINTR) {
        }
        givenUp.store(true);
        char line[256];
        const int n = snprintf(line, sizeof line, "FAIL %s: not done after %d s, still at: %s\n",
                               caseName, seconds, step.load());
        syscall(SYS_write, 1, line, n > 0 ? static_cast<size_t>(n) : 0);
        for (int i = 0; i < childCount.load(); ++i) {
            syscall(SYS_kill, children[i], SIGKILL);
        }
        syscall(SYS_exit_group, 1);
    }).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // Not before the thread is under way: a fork while it is still being
    // set up (the sanitizer's runtime allocates for a new thread) would
    // give the child a lock that nothing in it holds.
    while (!sleeping.load()) {
        sched_yield();
    }
}

// --- the bus --------------------------------------------------------------

int openChip(int address)
{
    const int fd = open(bus, O_RDWR);
    if (fd >= 0 && ioctl(fd, I2C_SLAVE, address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One write message: the register pointer, then `value` stored there.
bool store(int fd, uint8_t reg, uint8_t value)
{
    const uint8_t bytes[] = {reg, value};
    return write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
}

// `count` registers from `reg` on, in one combined transfer (pointer write,
// repeated start, read), which nothing else on the bus can come between.
bool fetch(int fd, int address, uint8_t reg, uint8_t* into, uint16_t count)
{
    struct i2c_msg messages[2] = {
        {static_cast<uint16_t>(address), 0, 1, &reg},
        {static_cast<uint16_t>(address), I2C_M_RD, count, into},
    };
    struct i2c_rdwr_ioctl_data transfer = {messages, 2};
    return ioctl(fd, I2C_RDWR, &transfer) == 2;
}

// Reads the clock chip's seven time registers in a loop until told to stop,
// checking each answer is whole and its seconds register BCD.
class ClockPoller {
public:
    ClockPoller()
        : thread_([this] {
              started_.store(true);
              const int fd = openChip(clockChip);
              check(fd >= 0, "the polling thread opens the clock chip");
              while (fd >= 0 && !stop_.load()) {
                  const uint8_t first = 0;
                  uint8_t time[7] = {};
                  const bool whole = write(fd, &first, 1) == 1 && read(fd, time, 7) == 7;
                  const bool bcd = (time[0] & 0x0f) <= 9 && ((time[0] >> 4) & 0x07) <= 5;
                  if (!whole || !bcd) {
                      check(false, whole ? "the clock's seconds are not BCD"
                                         : "the polling thread's write 1 + read 7");
                      break;
                  }
                  ++polls_;
              }
              close(fd);
          })
    {
        // Under way before the caller goes on to fork (see startWatchdog),
        // though maybe still in its first board call.
        while (!started_.load()) {
            sched_yield();
        }
    }
    ~ClockPoller() { finish(); }
    int finish()
    {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
        return polls_;
    }

private:
    std::atomic<bool> started_{false};
    std::atomic<bool> stop_{false};
    int polls_ = 0;
    std::thread thread_;
};

// Waits for `pid` and returns its exit status, or -1 with a line when it
// did not exit normally.
int reap(pid_t pid, const char* who)
{
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid) {
        check(false, who);
        return -1;
    }
    if (!WIFEXITED(status)) {
        say("FAIL %s: %s ended by signal %d", caseName, who,
            WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        ++failures;
        return -1;
    }
    return WEXITSTATUS(status);
}

pid_t startChild()
{
    const pid_t pid = fork();
    if (pid > 0) {
        children[childCount.load()] = pid;
        ++childCount;
    }
    return pid;
}

// --- the cases ------------------------------------------------------------

// 200 children forked while a thread polls the clock, each writing one
// register: under the command all 200 reach the chip; under the preload
// alone each child has its own board, which works, and the parent's chip
// keeps its zeros.
void forkWithThread(bool shared)
{
    constexpr int count = 200;
    const auto value = [](int i) { return static_cast<uint8_t>(255 - i); };
    ClockPoller poller;
    step = "forking the children";
    for (int i = 0; i < count; ++i) {
        const pid_t pid = startChild();
        if (pid == 0) {
            // Exit statuses name the step that failed.
            const int fd = openChip(regsChip);
            if (fd < 0) {
                _exit(10);
            }
            uint8_t back = 0;
            if (!store(fd, static_cast<uint8_t>(i), value(i))) {
                _exit(11);
            }
            if (!fetch(fd, regsChip, static_cast<uint8_t>(i), &back, 1) || back != value(i)) {
                _exit(12);
            }
            _exit(close(fd) == 0 ? 0 : 13);
        }
        check(pid > 0, "fork");
        if (pid < 0) {
            break;
        }
    }
    step = "waiting for the children";
    const char* what[] = {"opens the chip", "writes its register", "reads its register back",
                          "closes the bus"};
    int bad = 0;
    for (int i = 0; i < childCount.load(); ++i) {
        const int status = reap(children[i], "a child");
        if (status >= 10 && status <= 13) {
            if (++bad <= 5) {
                say("FAIL %s: child %d %s: it failed", caseName, i, what[status - 10]);
            }
            ++failures;
        } else if (status != 0 && status != -1) {
            say("FAIL %s: child %d exited with %d", caseName, i, status);
            ++failures;
        }
    }
    step = "stopping the polling thread";
    check(poller.finish() > 0, "the polling thread made no transfer");
    step = "reading the registers back";
    const int fd = openChip(regsChip);
    uint8_t regs[count] = {};
    check(fd >= 0 && fetch(fd, regsChip, 0, regs, count), "the parent reads 200 registers");
    close(fd);
    int lost = 0;
    int first = -1;
    for (int i = 0; i < count; ++i) {
        const uint8_t expected = shared ? value(i) : 0;
        if (regs[i] != expected) {
            first = first < 0 ? i : first;
            ++lost;
        }
    }
    if (lost > 0) {
        say("FAIL %s: %d of %d registers are not as %s (register %d holds 0x%02x, not 0x%02x)",
            caseName, lost, count,
            shared ? "the children wrote them" : "the parent left them (its own board)", first,
            regs[first], shared ? value(first) : 0);
        ++failures;
    }
}

// The signal case's state, shared with its handler.
int handlerBus = -1;
volatile sig_atomic_t signals = 0;
volatile sig_atomic_t handlerFailures = 0;
volatile sig_atomic_t handlerErrno = 0;

// On every SIGALRM: store a count in register 0xf0 and read it back with a
// plain write and read, as the kernel's calls allow in a handler.
void onAlarm(int)
{
    const int saved = errno;
    const uint8_t mark = static_cast<uint8_t>(signals);
    const uint8_t pointer = 0xf0;
    uint8_t back = 0;
    const bool ok = store(handlerBus, pointer, mark) && write(handlerBus, &pointer, 1) == 1 &&
                    read(handlerBus, &back, 1) == 1 && back == mark;
    if (!ok) {
        handlerErrno = errno;
        handlerFailures = handlerFailures + 1;
    }
    signals = signals + 1;
    errno = saved;
}

// SIGALRM every 100 us, its handler on an open bus descriptor, while the
// main thread stores and checks registers on another, and opens and closes
// the bus and other files, for a few thousand signals.
void signalHandler()
{
    constexpr int wanted = 3000;
    handlerBus = openChip(regsChip);
    const int fd = openChip(regsChip);
    check(handlerBus >= 0 && fd >= 0, "open the chip twice");
    if (handlerBus < 0 || fd < 0) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onAlarm;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    check(sigaction(SIGALRM, &action, nullptr) == 0, "sigaction");
    struct itimerval every = {{0, 100}, {0, 100}};
    check(setitimer(ITIMER_REAL, &every, nullptr) == 0, "setitimer");
    step = "transfers and opens beside the handler";
    for (unsigned k = 0; signals < wanted && failures.load() == 0; ++k) {
        const uint8_t reg = static_cast<uint8_t>(0x30 + (k & 0x0f));
        const uint8_t value = static_cast<uint8_t>(k * 7 + 1);
        uint8_t back = 0;
        check(store(fd, reg, value), "the main thread's write");
        check(fetch(fd, regsChip, reg, &back, 1), "the main thread's combined read");
        if (back != value) {
            say("FAIL %s: register 0x%02x holds 0x%02x after the main thread stored 0x%02x",
                caseName, reg, back, value);
            ++failures;
        }
        const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
        check(other >= 0 && close(other) == 0, "open and close /dev/null");
        const int again = open(bus, O_RDWR);
        check(again >= 0 && ioctl(again, I2C_SLAVE, clockChip) == 0 && close(again) == 0,
              "open, select and close the bus");
    }
    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    signal(SIGALRM, SIG_IGN);
    if (handlerFailures > 0) {
        say("FAIL %s: %d of %d handler calls did not store and read back their mark (%s)", caseName,
            static_cast<int>(handlerFailures), static_cast<int>(signals), strerror(handlerErrno));
        ++failures;
    }
    close(handlerBus);
    close(fd);
}

// Four processes of three threads each store and check registers of their
// own on one chip, while a thread of the parent polls the clock (started
// after the forks: forking beside a thread is the first case's); the chip
// then holds each register's last value.
void processesAndThreads()
{
    constexpr int processes = 4;
    constexpr int threads = 3;
    constexpr int rounds = 400;
    constexpr int slots = 16;  // registers per thread
    const auto value = [](int owner, int round) {
        return static_cast<uint8_t>(owner * 31 + round * 7 + 1);
    };
    step = "starting the processes";
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = startChild();
        if (pid == 0) {
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t) {
                workers.emplace_back([&value, owner = p * threads + t] {
                    const int fd = openChip(regsChip);
                    check(fd >= 0, "a worker opens the chip");
                    for (int k = 0; fd >= 0 && k < rounds && failures.load() == 0; ++k) {
                        const auto reg = static_cast<uint8_t>(owner * slots + k % slots);
                        uint8_t back = 0;
                        check(store(fd, reg, value(owner, k)), "a worker's write");
                        check(fetch(fd, regsChip, reg, &back, 1), "a worker's combined read");
                        if (back != value(owner, k)) {
                            say("FAIL %s: worker %d: register 0x%02x holds 0x%02x, not 0x%02x",
                                caseName, owner, reg, back, value(owner, k));
                            ++failures;
                        }
                    }
                    close(fd);
                });
            }
            for (std::thread& worker : workers) {
                worker.join();
            }
            _exit(failures.load() == 0 ? 0 : 1);
        }
        check(pid > 0, "fork");
    }
    ClockPoller poller;
    step = "waiting for the processes";
    for (int i = 0; i < childCount.load(); ++i) {
        if (const int status = reap(children[i], "a worker process"); status > 0) {
            ++failures;  // its line is out already
        }
    }
    check(poller.finish() > 0, "the polling thread made no transfer");
    step = "the final check";
    const int fd = openChip(regsChip);
    uint8_t regs[256] = {};
    check(fd >= 0 && fetch(fd, regsChip, 0, regs, 256), "read the whole chip");
    close(fd);
    int wrong = 0;
    for (int reg = 0; reg < 256; ++reg) {
        const int owner = reg / slots;
        const int slot = reg % slots;
        const int last = (rounds - 1 - slot) / slots * slots + slot;
        const uint8_t expected = owner < processes * threads ? value(owner, last) : 0;
        if (regs[reg] != expected && ++wrong <= 5) {
            say("FAIL %s: at the end register 0x%02x holds 0x%02x, not 0x%02x", caseName, reg,
                regs[reg], expected);
        }
    }
    failures += wrong;
}

// A vfork child closes the bus descriptor it shares the numbers of and
// exits: the parent's descriptor is still its bus, with its address.
void vforkClose()
{
    const int fd = openChip(regsChip);
    check(fd >= 0 && store(fd, 0x01, 0x11), "open the chip and write");
    if (fd < 0) {
        return;
    }
    step = "vfork";
    const pid_t pid = vfork();
    if (pid == 0) {
        close(fd);
        _exit(0);
    }
    check(pid > 0, "vfork");
    if (pid > 0) {
        children[childCount.load()] = pid;
        ++childCount;
        check(reap(pid, "the vfork child") == 0, "the vfork child's exit status");
    }
    step = "the parent's descriptor after the child";
    uint8_t back[2] = {};
    check(store(fd, 0x02, 0x22), "a write on the parent's descriptor");
    check(fetch(fd, regsChip, 0x01, back, 2), "a combined read on the parent's descriptor");
    if (back[0] != 0x11 || back[1] != 0x22) {
        say("FAIL %s: registers 1 and 2 hold %02x %02x, not 11 22", caseName, back[0], back[1]);
        ++failures;
    }
    check(ioctl(fd, I2C_SLAVE, regsChip) == 0, "I2C_SLAVE on the parent's descriptor");
    check(close(fd) == 0, "close the parent's descriptor");
    check(close(fd) != 0 && errno == EBADF, "a second close is EBADF");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: stress_program CASE TIME-LIMIT [private]\n");
        return 2;
    }
    caseName = argv[1];
    const std::string name = caseName;
    const bool shared = !(argc > 3 && std::string(argv[3]) == "private");
    startWatchdog(atoi(argv[2]));
    if (name == "fork-with-thread") {
        forkWithThread(shared);
    } else if (name == "signal-handler") {
        signalHandler();
    } else if (name == "processes-and-threads") {
        processesAndThreads();
    } else if (name == "vfork-close") {
        vforkClose();
    } else {
        fprintf(stderr, "stress_program: no case %s\n", caseName);
        return 2;
    }
    return failures.load() == 0 ? 0 : 1;
}
