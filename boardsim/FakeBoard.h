// SPDX-License-Identifier: MIT
// A model of the board: its I2C buses (the configured one, "/dev/i2c-2"
// unless the build says otherwise, with a clock chip at 0x68, and any chips
// and further buses the user describes), the bus-clock device "/dev/hwi2c",
// the 24 GPIO value and mode files and the 6 ADC files, and a clock that
// only sleeps and transfers move.
//
// The model answers the OS calls the runtime makes (open, close, read,
// write, ioctl, fcntl, usleep, gettimeofday), records each of them in order,
// and can be told to fail them. Two front ends reach it: the link seam
// (-Wl,--wrap=..., BoardSeam.cpp) for unit tests and the preloadable
// library (BoardPreload.cpp) for whole runs of real programs.
//
// Every handler returns std::nullopt for a call that is not the board's (a
// path outside its device files, a descriptor it did not hand out); the
// front end then passes the call on to the C library.
//
// Each board file is backed by a real descriptor (an anonymous memory file),
// so the board hands out the numbers the kernel would (the lowest free one)
// and a closed standard descriptor is taken by a device as on a real board.
// Bytes that reach such a descriptor past the board (the C library's
// buffered output writes without calling the interposed write) land in the
// backing file; the board takes them from there at its next call and
// delivers them to the device, as the kernel would have.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BoardConfig.h"
#include "BoardWords.h"
#include "I2cBus.h"
#include "RtcModel.h"

struct timeval;

namespace boardrt::sim {

// Request number of the board's bus-clock device.
constexpr unsigned long requestBusClock = 0x740;

constexpr char busClockPath[] = "/dev/hwi2c";
constexpr char gpioDir[] = "/sys/devices/virtual/misc/gpio/";
constexpr char gpioPinPrefix[] = "/sys/devices/virtual/misc/gpio/pin/gpio";
constexpr char gpioModePrefix[] = "/sys/devices/virtual/misc/gpio/mode/gpio";
constexpr char adcPrefix[] = "/proc/adc";
constexpr int gpioPins = 24;
constexpr int adcChannels = 6;

// The mode argument of a variadic open: taken from args only when the flags
// say it was passed (O_CREAT, O_TMPFILE), 0 otherwise.
unsigned openMode(int flags, va_list args);

// The C library's own open, close and fcntl, which the front end reaches
// past its own definitions (the board's descriptors come from them).
struct HostCalls {
    int (*open)(const char* path, int flags, ...) = nullptr;
    int (*close)(int fd) = nullptr;
    int (*fcntl)(int fd, int command, ...) = nullptr;
};

enum class Op { Open, Close, Read, Write, Ioctl, Fcntl, Usleep, GetTimeOfDay };

// One call the board answered.
struct Call {
    explicit Call(Op o, std::string path = {}) : op(o), device(std::move(path)) {}

    Op op;
    std::string device;         // path of the file the descriptor belongs to
    int address = -1;           // read/write on the I2C bus: the device selected
    int flags = 0;              // open: the flags; fcntl: the command
    unsigned long request = 0;  // ioctl
    // ioctl: the plain value, or for the bus clock the value pointed to;
    // fcntl: the argument; read/write: the count asked; usleep: the µs.
    uint64_t value = 0;
    std::vector<uint8_t> bytes;  // write: the bytes offered; read: delivered
    bool stray = false;          // write: found in the backing file, not through write
    std::string note;            // ioctl: the messages of a transfer, and the like
    long result = 0;
    int error = 0;  // errno when result is negative

    // One line such as "write /dev/i2c-2@0x68 00 07 05": what was asked,
    // then " -> ..." when the call failed or moved fewer bytes than asked.
    std::string text() const;
};

// The board's changing state lives in one block that several processes can
// share (SharedBoard.h); every OS call runs inside a CallScope, which holds
// the block's lock and brings the board up to date with what other
// processes (or threads) did. Without sharing, the block is private and the
// lock still makes the board safe to call from any thread.
struct BoardLock;

class FakeBoard {
public:
    explicit FakeBoard(HostCalls host);
    ~FakeBoard();
    FakeBoard(const FakeBoard&) = delete;
    FakeBoard& operator=(const FakeBoard&) = delete;

    // Back to a board with every file present, no fault, only the clock chip
    // on the configured bus at 2024-01-01 00:00:00 (a Monday, day 1), board
    // time 0, nothing recorded. The descriptors still open are closed.
    void reset();
    // The board `config` describes: reset(), then its buses, chips and
    // faults. False with the reason in `error` when a chip cannot be made.
    bool configure(const BoardConfig& config, std::string& error);

    // --- faults ---
    // open of `path` fails with `error`; a path ending in '/' covers every
    // file under it.
    void makeAbsent(const std::string& path, int error = 2 /* ENOENT */);
    // ioctl `request` fails with `error`, after `skip` calls, `times` times.
    void refuseIoctl(unsigned long request, int error, int skip = 0, int times = -1);

private:
    std::unique_ptr<I2cBus> mainBus;  // first: the references below point into it

public:
    Fault& readFault;   // read() on the configured bus
    Fault& writeFault;  // write() on the configured bus

    // The buses: the configured one first.
    I2cBus& bus() { return *mainBus; }
    I2cBus* busAt(const std::string& path);
    std::vector<I2cBus*> buses();
    // The clock chip at 0x68 on the configured bus (a detached one when
    // there is none, so that a test can still look).
    RtcChip& rtc();

    // --- time ---
    // The wall clock gettimeofday reports; sleeps and transfers move it and
    // board time.
    void setWallClock(int64_t seconds, int64_t micros);
    uint64_t boardMicros() const { return elapsed; }
    uint32_t sleepCount() const { return sleeps; }
    // A sleep of the program that is not the runtime's usleep (nanosleep,
    // sleep): moves the board's time, not the count of sleeps. Board time
    // and the wall clock stop at the end of their range (BoardTime.h).
    void passTime(uint64_t micros);
    // A sleep until the wall clock reads `wallDeadline` (µs since 1970):
    // the µs it moved, none when that time is already past.
    uint64_t passTimeUntil(int64_t wallDeadline);
    // The wall clock in µs since 1970, as gettimeofday would report it.
    int64_t wallClock();
    // The wall clock at the moment of the transfer under way, for the time
    // stamp of a message (board time has moved within the call, the wall
    // clock catches up when it ends). Called inside the call's scope.
    int64_t wallClockInTransfer() const;
    // The monotonic clocks (CLOCK_MONOTONIC, CLOCK_BOOTTIME and their
    // kinds) in µs: board time on from `micros`, the host's monotonic clock
    // when the run started (0 after reset()), so that a wait the C library
    // times on the host's clock lasts about as long as asked.
    void setMonotonicStart(uint64_t micros);
    uint64_t monotonicClock();
    // A sleep until the monotonic clock reads `deadline` (µs): the µs it
    // moved, none when that time is already past.
    uint64_t passTimeUntilMonotonic(uint64_t deadline);

    // --- what happened ---
    std::vector<Call> calls;
    bool keepCalls = true;
    std::function<void(const Call&)> onCall;  // runs for every call
    uint32_t busFrequency = 0;                // last rate /dev/hwi2c took

    std::vector<std::string> trace() const;       // every call's text()
    std::vector<std::string> trace(Op op) const;  // the calls of one kind
    // Descriptors the board handed out and that are still open. Answered
    // without the lock: a call on a descriptor that is not the board's
    // never waits for the board.
    bool owns(int fd) const { return fileAt(fd) != nullptr; }
    // A descriptor of one of the board's I2C buses (not seekable, as i2c-dev).
    bool ownsBus(int fd) const;
    size_t openCount() const { return descriptorCount; }
    std::string pathOf(int fd) const;

    // --- descriptors the board did not see go or come ---
    // The kernel closed descriptors first..last behind the board's back
    // (fclose, closefrom, close_range, a dup2 over one): they are no longer
    // the board's. Their open files go when their last descriptor does.
    void forget(int first, int last);
    // `fd` was just handed out by the kernel for something that is not the
    // board's (a file, a pipe, a socket): if the board still counted it as
    // one of its own, the board's file behind it was closed unseen.
    void released(int fd)
    {
        if (owns(fd))
            forget(fd, fd);
    }
    // Which open file `fd` is (0: none): a number that tells one open from
    // a later one that took the same slot. forgetIfStill forgets `fd` only
    // while it is still that open file (not one another thread made since).
    uint64_t openFileOf(int fd) const;
    void forgetIfStill(int fd, uint64_t openFile);
    // Delivers the bytes stdio wrote past the board into the board files at
    // 0..2 (see takeStrayBytes), before such a file goes unseen: a stream
    // closed or flushed at exit by the C library.
    void takeBytesWrittenPast()
    {
        CallScope scope(*this);
        if (scope.entered()) {
            takeStrayBytes();
        }
    }
    // After exec: takes back the board descriptors this process inherited
    // (recognised by the memory file behind each, which names its board
    // file and open flags) with what their open files had set.
    void adoptInherited();
    // Before exec: what each open file has set (the chip it addresses and
    // the like) goes into its memory file, for the next program to adopt.
    void keepForExec();

    // --- signals and fork ---
    // Set once the program installs a signal handler: from then on a call
    // blocks signals while it holds the board, so that a handler that
    // reaches the board waits for the call it interrupted to end, as with
    // the kernel's own calls.
    // One flag for the process, set without the board (a sanitizer's
    // runtime installs its handlers before anything is set up).
    static std::atomic<bool> handlersInstalled;
    // pthread_atfork's three: the board is held over a fork, so the child
    // gets it whole; the child's own lock is then free.
    void beforeFork();
    void afterForkInParent();
    void afterForkInChild();

    // --- the OS calls (std::nullopt: not the board's) ---
    // `buffered`: opened for stdio (fopen), whose writes may go past write().
    std::optional<int> open(const char* path, int flags, bool buffered = false);
    std::optional<int> close(int fd);
    std::optional<long> read(int fd, void* buffer, size_t count);
    std::optional<long> write(int fd, const void* buffer, size_t count);
    std::optional<int> ioctl(int fd, unsigned long request, unsigned long arg);
    std::optional<int> fcntl(int fd, int command, long arg);
    // dup, dup2, dup3 of a board descriptor: the new number shares its open
    // file. `newFd` < 0 for dup.
    std::optional<int> duplicate(int fd, int newFd, int flags);
    int usleep(uint32_t micros);
    // EOVERFLOW when the wall clock is past what a time_t holds (32-bit).
    int gettimeofday(struct timeval* tv);
    // The same in 64-bit seconds and the µs within the second.
    int gettimeofday(int64_t* seconds, int64_t* micros);
    bool isBoardPath(const std::string& path) const;

    // --- sharing ---
    // The size of the state block and a hash of its layout (the sizes of
    // the board's plain values, each chip's region and its declared
    // fields); every process of a run builds the same board, so they match.
    size_t stateSize() const;
    uint64_t stateLayout() const;
    // Puts the board's state in `lock`'s block from now on: `fresh` for the
    // process that made the block (the board's state goes in), otherwise
    // the board takes the block's. Each chip then works on its region in
    // the block in place; the board's few plain values (times, fault
    // counts) are copied at the edges of a call.
    void share(BoardLock* lock, bool fresh);
    BoardLock* lock() const { return sharedLock; }

    // Holds the lock for one call and keeps the board and the block in step;
    // with handlersInstalled, signals stay blocked meanwhile. `entered()` is
    // false for a call made from a signal handler that interrupted a call of
    // the same thread (a handler the board was not told of): the board's
    // state is half-way through the other call, so this one fails (EINTR).
    class CallScope {
    public:
        explicit CallScope(FakeBoard& board);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;
        bool entered() const { return holding; }

    private:
        FakeBoard& board;
        bool holding = false;
        bool masked = false;
        uint64_t faultsBefore = 0;
        sigset_t savedMask;
    };

    // Every chip, for --dump and the end of a run: "bus address model".
    std::string dump();
    bool finish(std::string& error);

    // Descriptor numbers and open files the board can hold at once.
    static constexpr int maxDescriptors = 65536;
    static constexpr size_t maxOpenFiles = 1024;

private:
    enum class Kind { I2cBus, BusClock, Gpio, Adc };
    // One open of a board file, shared by its duplicates, as the kernel's
    // open file description. Held in a fixed pool: opening and closing
    // allocate nothing, and a slot is never freed, so a descriptor's entry
    // can be read without the lock.
    struct OpenFile {
        char path[64] = {};
        Kind kind = Kind::I2cBus;
        int flags = 0;
        I2cBus* bus = nullptr;
        I2cClient client;
        bool buffered = false;
        uint64_t strayTaken = 0;  // bytes of the backing file already delivered
        int descriptors = 0;      // numbers that refer to it; 0: a free slot
        uint64_t serial = 0;      // which open of the board it is (see openFileOf)
    };
    using Refusal = IoctlRefusal;

    std::optional<Kind> kindOf(const std::string& path) const;
    int absentError(const std::string& path) const;
    long fail(Call& call, int error);
    long fail(Call* call, int error);  // no record when null
    void record(Call& call);
    void moveTime(uint64_t before);
    // Board time as a transfer begins, kept for wallClockInTransfer.
    uint64_t startTransfer()
    {
        transferFrom = elapsed;
        return elapsed;
    }
    template <typename Field, typename Chip>
    void forEachPart(Field field, Chip chip);
    // One plain value of the board and its place in the shared block.
    struct SharedField {
        uint8_t* where;
        size_t offset;
        size_t size;
        bool fault;  // a fault count: written back only when a fault fired
    };
    void takeSharedFields();
    void putSharedFields(uint64_t faultsBefore);

    OpenFile* fileAt(int fd) const
    {
        return fd >= 0 && fd < maxDescriptors ? table[fd].load(std::memory_order_acquire) : nullptr;
    }
    void bind(int fd, OpenFile* file);
    void unbind(int fd);
    OpenFile* newOpenFile();
    bool observed() const { return keepCalls || onCall != nullptr; }

    void closeAll();
    int backingDescriptor(const char* path, int flags);
    void takeStrayBytes();
    long deliver(Call* call, OpenFile& file, const uint8_t* bytes, size_t count);

    HostCalls host;
    std::unique_ptr<std::atomic<OpenFile*>[]> table;  // by descriptor number
    std::unique_ptr<OpenFile[]> openFiles;            // the pool
    size_t descriptorCount = 0;
    uint64_t openSerial = 0;
    // Board descriptors among 0..2, whose bytes the C library's buffered
    // output may write past the board (see takeStrayBytes).
    int standardDescriptors = 0;
    uint8_t scratch[maxTransferBytes];  // a read's bytes before they are the caller's
    std::vector<std::pair<std::string, int>> absent;
    std::vector<Refusal> refusals;
    std::vector<std::unique_ptr<I2cBus>> otherBuses;
    RtcChip detachedChip;
    int64_t wallMicros = 0;
    uint64_t elapsed = 0;
    uint64_t monotonicStart = 0;
    uint64_t transferFrom = 0;  // board time when the transfer under way began
    uint32_t sleeps = 0;
    BoardLock* sharedLock = nullptr;
    BoardLock* privateLock = nullptr;
    uint64_t seenGeneration = 0;
    // The plain values in the shared block: times first, then fault counts.
    std::vector<SharedField> sharedFields;
    // The plain values that are not fault counts (the times), by size, each
    // with its place in the block: what every call writes back.
    std::vector<std::pair<uint8_t*, uint8_t*>> sharedWords;
    std::vector<std::pair<uint8_t*, uint8_t*>> sharedHalves;
    std::vector<SharedField> sharedOthers;  // plain values of other sizes
    size_t firstSharedFault = 0;
    sigset_t forkMask;  // the forking thread's signal mask, kept over the fork
};

// The one board of the process, made on first use by the front end.
FakeBoard& theBoard();

}  // namespace boardrt::sim
