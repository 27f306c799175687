// SPDX-License-Identifier: MIT
// The board model behind both the link seam and the preload library.
#include "FakeBoard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "BoardPaths.h"
#include "BoardTime.h"
#include "BuiltInChip.h"
#include "SharedBoard.h"
#include "UserMemory.h"

namespace boardrt::sim {

namespace {

// Plays the part of a board's device files: system calls on their paths and descriptors are
// carried out on simulated buses and clocks, and calls on anything else return nullopt. Such a
// call opens a CallScope, which takes the board lock, fetches values another process changed and
// writes its own back at the end. A table leads from descriptors to OpenFile records, which
// duplicates share; a kernel memory file stands behind each descriptor and lets a program started
// by exec find it again. Buses, chips and refusals have to be set up before share(), which lays
// out the common block from them.
std::string hexBytes(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char piece[4];
    for (uint8_t byte : bytes) {
        snprintf(piece, sizeof piece, " %02x", byte);
        out += piece;
    }
    return out;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// The number after `prefix` in `path`, when it is a plain decimal in
// [0, limit) without leading zeros; -1 otherwise.
int numberAfter(const std::string& path, const char* prefix, int limit)
{
    if (!startsWith(path, prefix)) {
        return -1;
    }
    std::string digits = path.substr(strlen(prefix));
    // "7" is accepted, while "07", "+7" and "100" are not, so each number has one spelling. Two
    // digits at most also keep atoi() clear of overflow.
    if (digits.empty() || digits.size() > 2 || (digits.size() > 1 && digits[0] == '0') ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    int n = atoi(digits.c_str());
    return n < limit ? n : -1;
}

}  // namespace

unsigned openMode(int flags, va_list args)
{
    // Reading an argument the caller did not pass is undefined, so va_arg runs only for flags that
    // require a mode. O_TMPFILE consists of several bits, one of them O_DIRECTORY's, so all of
    // them have to match.
    const bool passed = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return passed ? va_arg(args, unsigned) : 0;
}

std::string Call::text() const
{
    char buffer[64];
    std::string out;
    switch (op) {
    case Op::Open:
        out = "open " + device +
              ((flags & O_ACCMODE) == O_RDWR     ? " O_RDWR"
               : (flags & O_ACCMODE) == O_WRONLY ? " O_WRONLY"
                                                 : " O_RDONLY");
        if ((flags & ~O_ACCMODE) != 0) {
            snprintf(buffer, sizeof buffer, "|0x%x", flags & ~O_ACCMODE);
            out += buffer;
        }
        // Other successful descriptors are not shown; 0 is, since it takes the place of standard
        // input.
        if (result == 0) {
            out += " -> 0";
        }
        break;
    case Op::Close:
        out = "close " + device;
        break;
    case Op::Read:
    case Op::Write: {
        out = op == Op::Read ? "read " : "write ";
        out += device;
        // A negative address is left out, for example on files that are not an I2C bus.
        if (address >= 0) {
            snprintf(buffer, sizeof buffer, "@0x%x", address);
            out += buffer;
        }
        // The number is the count asked for and the bytes after the colon are those that came, so
        // a short read shows in the difference.
        if (op == Op::Read) {
            out += " " + std::to_string(value);
            if (result >= 0) {
                out += ":" + hexBytes(bytes);
            }
        } else {
            out += hexBytes(bytes);
            // The accepted count is added only when it differs from the count passed in.
            if (result >= 0 && static_cast<uint64_t>(result) != value) {
                out += " -> " + std::to_string(result);
            }
            if (stray) {
                out += " (not through write)";
            }
        }
        break;
    }
    case Op::Ioctl:
        // A note set by the bus or by ioctl() describes the argument better than its number and
        // takes its place.
        if (note.empty()) {
            snprintf(buffer, sizeof buffer, " 0x%lx %s%llu", request,
                     request == requestBusClock ? "*" : "", static_cast<unsigned long long>(value));
        } else {
            snprintf(buffer, sizeof buffer, " 0x%lx ", request);
        }
        out = "ioctl " + device + buffer + note;
        break;
    case Op::Fcntl:
        // The temporary string from std::to_string() lives until the end of this statement, so its
        // c_str() is still valid inside snprintf().
        snprintf(buffer, sizeof buffer, " %s %llu",
                 flags == F_DUPFD           ? "F_DUPFD"
                 : flags == F_DUPFD_CLOEXEC ? "F_DUPFD_CLOEXEC"
                                            : std::to_string(flags).c_str(),
                 static_cast<unsigned long long>(value));
        out = "fcntl " + device + buffer;
        break;
    case Op::Usleep:
        out = "usleep " + std::to_string(value);
        break;
    case Op::GetTimeOfDay:
        out = "gettimeofday";
        break;
    }
    if (result < 0) {
        out += " -> " + errorName(error);
    }
    return out;
}

namespace {

// Faults change only when an armed one fires: a call that fired none has
// no fault count to write back to the shared block.
uint64_t faultsFired = 0;

}  // namespace

// Counts down one matching call and tells whether it fails. times 0 is disarmed, a negative value
// fires without end. With skip 2 and times 1 the first two calls pass, the third fails and later
// ones pass.
bool Fault::fire()
{
    if (times == 0) {
        return false;
    }
    // Also counted when the call is only skipped, because skip has changed and must reach the
    // shared block.
    ++faultsFired;
    if (skip > 0) {
        --skip;
        return false;
    }
    if (times > 0) {
        --times;
    }
    return true;
}

// --------------------------------------------------------------- the board

FakeBoard::FakeBoard(HostCalls calls)
    : mainBus(std::make_unique<I2cBus>(i2cPath)),
      readFault(mainBus->readFault),
      writeFault(mainBus->writeFault),
      host(calls),
      table(new std::atomic<OpenFile*>[maxDescriptors]()),
      openFiles(new OpenFile[maxOpenFiles])
{
    reset();
}

FakeBoard::~FakeBoard()
{
    free(privateLock);
}

void FakeBoard::closeAll()
{
    // Descriptors that share one open file (after F_DUPFD) are each closed.
    for (int fd = 0; fd < maxDescriptors && descriptorCount > 0; ++fd) {
        // The loop ends as soon as no board descriptor is left, so it rarely walks the whole
        // table.
        if (fileAt(fd) != nullptr) {
            unbind(fd);
            // Goes straight to the kernel, as the C library's close() may be the board's own in
            // the preload.
            syscall(SYS_close, fd);
        }
    }
}

void FakeBoard::reset()
{
    // Comes first, because open files point to buses that are destroyed further down.
    closeAll();
    mainBus->slots().clear();
    mainBus->readFault = Fault();
    mainBus->writeFault = Fault();
    mainBus->shortRead = Fault();
    mainBus->shortWrite = Fault();
    mainBus->frequency = 100000;
    mainBus->noAckError = ENXIO;
    mainBus->setAdapter(AdapterKind::i2c);
    mainBus->onMessage = nullptr;
    otherBuses.clear();
    DeviceOptions clockWords;  // the clock as the rtc model makes it: 2024-01-01 00:00:00
    mainBus->attach(rtcAddress, "rtc", rtcModel.make(clockWords));
    detachedChip = RtcChip();
    calls.clear();
    keepCalls = true;
    onCall = nullptr;
    busFrequency = 0;
    absent.clear();
    refusals.clear();
    wallMicros = 0;
    elapsed = 0;
    monotonicStart = 0;
    sleeps = 0;
    // While a shared lock is in use the private one is left as it is; otherwise it is replaced by
    // a fresh one.
    if (sharedLock == nullptr) {
        free(privateLock);
        privateLock = makePrivateLock(0);
    }
}

bool FakeBoard::configure(const BoardConfig& config, std::string& error)
{
    reset();
    // Drops the clock chip that reset() attached, so the board has only the chips the settings
    // name.
    mainBus->slots().clear();
    mainBus->readFault = config.readFail;
    mainBus->shortRead = config.shortRead;
    mainBus->writeFault = config.writeFail;
    mainBus->shortWrite = config.shortWrite;
    const int noAck = config.nakIsRemoteIo ? EREMOTEIO : ENXIO;
    mainBus->noAckError = noAck;
    // Every bus the settings list, with its adapter, also those without chips.
    for (const BusConfig& described : config.buses) {
        // Buses with settings come first, so that a device below finds its bus with adapter and
        // error already set.
        I2cBus* bus = busAt(described.path);
        if (bus == nullptr) {
            otherBuses.push_back(std::make_unique<I2cBus>(described.path));
            bus = otherBuses.back().get();
        }
        bus->setAdapter(described.adapter, described.functionality);
        // Zero means the bus has no setting of its own and takes the board's general one.
        bus->noAckError = described.noAckError != 0 ? described.noAckError : noAck;
    }
    for (const DeviceConfig& device : config.devices) {
        I2cBus* bus = busAt(device.bus);
        if (bus == nullptr) {
            // A bus named only by a device is created on the spot with the general no-acknowledge
            // error.
            otherBuses.push_back(std::make_unique<I2cBus>(device.bus));
            bus = otherBuses.back().get();
            bus->noAckError = noAck;
        }
        const I2cModel* model = findI2cModel(device.model);
        if (model == nullptr) {
            error = device.description + ": unknown model '" + device.model + "'";
            return false;
        }
        DeviceOptions options(device.options);
        std::unique_ptr<I2cDevice> chip = model->make(options);
        // The model leaves its reason in options.error. The board keeps what was set up so far, so
        // a caller that goes on after a failure has to configure it again.
        if (chip == nullptr) {
            error = device.description + ": " + options.error;
            return false;
        }
        if (!bus->attach(device.address, device.model, std::move(chip), device.faults)) {
            error = device.description + ": the address is taken";
            return false;
        }
    }
    for (const auto& [path, errorNumber] : config.absent) {
        makeAbsent(path, errorNumber);
    }
    refusals = config.ioctlRefusals;
    return true;
}

// Returns nullptr for an unknown path. The buses are held by unique_ptr, so a returned pointer
// stays valid when otherBuses grows, until reset() clears it.
I2cBus* FakeBoard::busAt(const std::string& path)
{
    if (path == mainBus->path()) {
        return mainBus.get();
    }
    for (auto& bus : otherBuses) {
        if (bus->path() == path) {
            return bus.get();
        }
    }
    return nullptr;
}

std::vector<I2cBus*> FakeBoard::buses()
{
    // The main bus comes first and the others follow in order of creation. forEachPart() takes its
    // order from here, so processes that share a block need the same order of buses.
    std::vector<I2cBus*> out{mainBus.get()};
    for (auto& bus : otherBuses) {
        out.push_back(bus.get());
    }
    return out;
}

RtcChip& FakeBoard::rtc()
{
    I2cBus::Slot* slot = mainBus->slotAt(rtcAddress);
    // The state may be viewed as an RtcChip only for this model; with another chip or none at the
    // address the caller gets a stand-alone clock.
    if (slot != nullptr && slot->model == "rtc") {
        return *reinterpret_cast<RtcChip*>(chipStateOf(*slot->device));
    }
    return detachedChip;
}

// Moves both clocks like usleep(), but records no call and counts no sleep.
void FakeBoard::passTime(uint64_t micros)
{
    CallScope scope(*this);
    elapsed = boardTimeAfter(elapsed, micros);
    wallMicros = wallClockAfter(wallMicros, micros);
}

uint64_t FakeBoard::passTimeUntil(int64_t wallDeadline)
{
    CallScope scope(*this);
    // The gap is computed inside the scope, so no other thread can move the clock between
    // measuring and advancing it.
    const uint64_t micros = wallClockGap(wallMicros, wallDeadline);
    elapsed = boardTimeAfter(elapsed, micros);
    wallMicros = wallClockAfter(wallMicros, micros);
    return micros;
}

int64_t FakeBoard::wallClock()
{
    CallScope scope(*this);
    return wallMicros;
}

int64_t FakeBoard::wallClockInTransfer() const
{
    // During a transfer elapsed already runs ahead while wallMicros waits for moveTime(), so the
    // difference is added here. With transferFrom 200 and elapsed 650 the result is 450 µs after
    // wallMicros. The comparison keeps the unsigned subtraction from wrapping.
    return wallClockAfter(wallMicros, elapsed >= transferFrom ? elapsed - transferFrom : 0);
}

void FakeBoard::setMonotonicStart(uint64_t micros)
{
    monotonicStart = micros;
}

uint64_t FakeBoard::monotonicClock()
{
    CallScope scope(*this);
    // The monotonic clock is not stored: it is the start value plus the board time, so
    // setWallClock() does not affect it.
    return boardTimeAfter(monotonicStart, elapsed);
}

uint64_t FakeBoard::passTimeUntilMonotonic(uint64_t deadline)
{
    CallScope scope(*this);
    const uint64_t now = boardTimeAfter(monotonicStart, elapsed);
    // A deadline already reached lets no time pass. With start 1000 and elapsed 500 it is 1500
    // now, so a deadline of 1800 moves the clocks by 300.
    const uint64_t micros = deadline > now ? deadline - now : 0;
    elapsed = boardTimeAfter(elapsed, micros);
    wallMicros = wallClockAfter(wallMicros, micros);
    return micros;
}

// Board time moved on within a call (a transfer's time on the wire): the
// wall clock moves with it. Board time that went past its end is held there.
void FakeBoard::moveTime(uint64_t before)
{
    // The sum is unsigned, so a value below the earlier one means that it wrapped.
    if (elapsed < before) {
        elapsed = boardTimeEnd;
    }
    wallMicros = wallClockAfter(wallMicros, elapsed - before);
}

// ------------------------------------------------------------- sharing

// The board's changing parts in their order in the state block: `field`
// gets each plain value, `chip` each chip. The plain values come first, the
// chips' regions after them, each at a 16-byte boundary.
template <typename Field, typename Chip>
void FakeBoard::forEachPart(Field field, Chip chip)
{
    // stateSize(), stateLayout() and share() all walk the parts through here, so their offsets
    // agree. A new value that changes during calls has to be listed too, or each process would
    // keep its own.
    field(elapsed);
    field(wallMicros);
    field(monotonicStart);
    field(busFrequency);
    for (Refusal& refusal : refusals) {
        field(refusal.fault);
    }
    for (I2cBus* bus : buses()) {
        field(bus->frequency);
        field(bus->readFault);
        field(bus->writeFault);
        field(bus->shortRead);
        field(bus->shortWrite);
        for (I2cBus::Slot& slot : bus->slots()) {
            field(slot.faults);
            chip(*slot.device);
        }
    }
}

namespace {

constexpr size_t regionAlign = 16;

size_t alignRegion(size_t offset)
{
    // Rounds up to the next multiple of 16: 0 stays 0, 16 stays 16 and 17 becomes 32.
    return (offset + regionAlign - 1) / regionAlign * regionAlign;
}

// Marks the types that putSharedFields() writes back only after a fault counted.
template <typename T>
constexpr bool isFault = std::is_same_v<T, Fault> || std::is_same_v<T, DeviceFaults>;

// FNV-1a, for the layout check.
uint64_t hashBytes(uint64_t hash, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

size_t FakeBoard::stateSize() const
{
    size_t fields = 0;
    size_t chips = 0;
    // The cast is needed because share() uses the same walk to write; the functions passed here
    // only read.
    const_cast<FakeBoard*>(this)->forEachPart(
        [&](const auto& value) { fields += sizeof value; },
        [&](const I2cDevice& device) { chips += alignRegion(device.stateSize()); });
    // The plain values lie packed without padding, and only their total is rounded up. share()
    // places the chips by the same sums.
    return alignRegion(fields) + chips;
}

uint64_t FakeBoard::stateLayout() const
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    const_cast<FakeBoard*>(this)->forEachPart(
        [&](const auto& value) {
            const uint64_t size = sizeof value;
            // The sizes are hashed, not the values, so the result depends on how the board is
            // built and not on its current state.
            hash = hashBytes(hash, &size, sizeof size);
        },
        [&](I2cDevice& device) {
            const uint64_t size = device.stateSize();
            const char* declared = device.stateLayout();
            hash = hashBytes(hash, &size, sizeof size);
            // The terminating zero is included and marks where one chip's text ends.
            hash = hashBytes(hash, declared, strlen(declared) + 1);
        });
    return hash;
}

void FakeBoard::share(BoardLock* lock, bool fresh)
{
    sharedLock = lock;
    sharedFields.clear();
    // Without a shared block, calls go back to the private lock and nothing is copied.
    if (lock == nullptr) {
        return;
    }
    // Held until the values are copied, so no other process sees or changes a half-prepared block.
    lockBoard(lock);
    // The plain values are copied at the edges of each call (times always,
    // fault counts when one fired); the chips work on their regions in the
    // block itself from now on.
    uint8_t* block = lock->state();
    size_t offset = 0;
    forEachPart(
        [&](auto& value) {
            using T = std::remove_reference_t<decltype(value)>;
            // Keeps a pointer to the live value beside its place in the block. The buses, slots
            // and refusals must therefore not be added, removed or moved while the block is in
            // use.
            sharedFields.push_back(
                {reinterpret_cast<uint8_t*>(&value), offset, sizeof value, isFault<T>});
            offset += sizeof value;
        },
        [](I2cDevice&) {});
    // Times first: the part every call writes back.
    std::stable_partition(sharedFields.begin(), sharedFields.end(),
                          [](const SharedField& f) { return !f.fault; });
    sharedWords.clear();
    sharedHalves.clear();
    sharedOthers.clear();
    // Starts at the end, meaning no fault at all; the loop lowers it to the first one. As faults
    // were moved to the back, everything from there on is a fault.
    firstSharedFault = sharedFields.size();
    for (size_t i = 0; i < sharedFields.size(); ++i) {
        const SharedField& f = sharedFields[i];
        if (f.fault) {
            firstSharedFault = std::min(firstSharedFault, i);
        } else if (f.size == 8 || f.size == 4) {
            (f.size == 8 ? sharedWords : sharedHalves).emplace_back(f.where, block + f.offset);
        } else {
            sharedOthers.push_back(f);
        }
    }
    // The chips' regions begin at the first 16-byte step after the plain values.
    size_t region = alignRegion(offset);
    forEachPart([](auto&) {},
                [&](I2cDevice& device) {
                    device.placeState(block + region, fresh);
                    region += alignRegion(device.stateSize());
                });
    for (const SharedField& f : sharedFields) {
        // The process that starts a fresh block writes its own values there; one that joins takes
        // over what it finds.
        if (fresh) {
            memcpy(block + f.offset, f.where, f.size);
        } else {
            memcpy(f.where, block + f.offset, f.size);
        }
    }
    // The new number makes processes already attached fetch the values at their next call.
    if (fresh) {
        ++lock->generation;
    }
    // The values agree with the block now, so this process need not copy them again at its next
    // call.
    seenGeneration = lock->generation;
    unlockBoard(lock);
}

namespace {

// A plain value's bytes, copied inline for the usual sizes.
inline void copyField(uint8_t* to, const uint8_t* from, size_t size)
{
    switch (size) {
    case 8: {
        uint64_t value;
        memcpy(&value, from, 8);
        memcpy(to, &value, 8);
        break;
    }
    case 4: {
        uint32_t value;
        memcpy(&value, from, 4);
        memcpy(to, &value, 4);
        break;
    }
    default:
        memcpy(to, from, size);
    }
}

}  // namespace

// The plain values from the block, after another process's call.
void FakeBoard::takeSharedFields()
{
    const uint8_t* block = sharedLock->state();
    // Unlike on the way back the fault counts are taken each time, since another process may have
    // used some up.
    for (const SharedField& f : sharedFields) {
        copyField(f.where, block + f.offset, f.size);
    }
}

// The plain values into the block at the end of a call: the times, and the
// fault counts when a fault fired since `faultsBefore`.
void FakeBoard::putSharedFields(uint64_t faultsBefore)
{
    for (const auto& [where, at] : sharedWords) {
        memcpy(at, where, 8);
    }
    for (const auto& [where, at] : sharedHalves) {
        memcpy(at, where, 4);
    }
    for (const SharedField& f : sharedOthers) {
        memcpy(sharedLock->state() + f.offset, f.where, f.size);
    }
    // The counter grows whenever an armed fault is consulted, so an equal value means that the
    // counts in the block are still right.
    if (faultsFired != faultsBefore) {
        uint8_t* block = sharedLock->state();
        for (size_t i = firstSharedFault; i < sharedFields.size(); ++i) {
            const SharedField& f = sharedFields[i];
            memcpy(block + f.offset, f.where, f.size);
        }
    }
}

namespace {

// The thread is inside a board call (a signal handler that interrupts it and
// reaches the board must not take the lock a second time).
// (Initial-exec: the board is loaded with the program, so the flag is one
// load away instead of a call into the dynamic loader.)
thread_local bool inBoardCall __attribute__((tls_model("initial-exec"))) = false;

// Every signal a program can be sent, less those the kernel raises for a
// fault of the thread itself (blocked, they would kill it at once).
const sigset_t& blockableSignals()
{
    // Built once at the first use, then shared by all threads and only read.
    static const sigset_t set = [] {
        sigset_t s;
        sigfillset(&s);
        for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT}) {
            sigdelset(&s, fault);
        }
        return s;
    }();
    return set;
}

}  // namespace

FakeBoard::CallScope::CallScope(FakeBoard& b) : board(b)
{
    // A nested scope takes no lock and leaves `holding` unset, so its destructor does nothing and
    // the outer call keeps the lock.
    if (inBoardCall) {
        return;  // re-entered from a signal handler: see entered()
    }
    // Signals are blocked before the lock is taken, so a handler cannot run while it is held. With
    // no handler installed the system call is saved.
    if (board.handlersInstalled.load(std::memory_order_relaxed)) {
        pthread_sigmask(SIG_BLOCK, &blockableSignals(), &savedMask);
        masked = true;
    }
    inBoardCall = true;
    holding = true;
    BoardLock* lock = board.sharedLock != nullptr ? board.sharedLock : board.privateLock;
    lockBoard(lock);
    // A different number means that another process finished a call in between. If both have seen
    // 7 and the other one's call makes it 8, the values are fetched here.
    if (lock->shared && lock->generation != board.seenGeneration) {
        board.takeSharedFields();
        board.seenGeneration = lock->generation;
    }
    // Read under the lock, because other threads of the process raise the same counter.
    faultsBefore = faultsFired;
}

FakeBoard::CallScope::~CallScope()
{
    // A re-entered scope holds nothing and must not release what the interrupted call holds.
    if (!holding) {
        return;
    }
    BoardLock* lock = board.sharedLock != nullptr ? board.sharedLock : board.privateLock;
    if (lock->shared) {
        board.putSharedFields(faultsBefore);
        // Raised after each call, also one that changed nothing; the own copy is updated along
        // with it so that only other processes fetch.
        board.seenGeneration = ++lock->generation;
    }
    unlockBoard(lock);
    inBoardCall = false;
    // Restored last: pending signals are delivered at this point, and their handlers may then make
    // board calls, as the lock and the flag are free again.
    if (masked) {
        pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    }
}

std::string FakeBoard::dump()
{
    CallScope scope(*this);
    std::string out;
    // Just large enough for a 10-bit address: " 0x3ff " has seven characters and the terminating
    // zero.
    char address[8];
    for (I2cBus* bus : buses()) {
        for (I2cBus::Slot& slot : bus->slots()) {
            snprintf(address, sizeof address, " 0x%02x ", slot.address);
            out += bus->path() + address + slot.model + "\n" + slot.device->dump(elapsed);
        }
    }
    return out;
}

bool FakeBoard::finish(std::string& error)
{
    CallScope scope(*this);
    bool ok = true;
    for (I2cBus* bus : buses()) {
        for (I2cBus::Slot& slot : bus->slots()) {
            std::string why;
            // A failure does not end the loop, so the remaining chips still get to save their
            // contents; the reasons are joined with "; ".
            if (!slot.device->finish(why)) {
                error += (error.empty() ? "" : "; ") + why;
                ok = false;
            }
        }
    }
    return ok;
}

void FakeBoard::makeAbsent(const std::string& path, int error)
{
    // A path ending in "/" covers everything below it, see absentError().
    absent.emplace_back(path, error);
}

void FakeBoard::refuseIoctl(unsigned long request, int error, int skip, int times)
{
    Fault fault;
    fault.skip = skip;
    fault.times = times;
    fault.error = error;
    // Has to happen before share(), which keeps pointers to the entries: a growing vector would
    // move them. `skip` and `times` count as in Fault::fire().
    refusals.push_back({request, fault});
}

void FakeBoard::setWallClock(int64_t seconds, int64_t micros)
{
    const int64_t whole = wallClockMicros(seconds, 0);
    // A count of a second or more carries into the seconds: 10 s with 2500000 µs gives 12.5 s.
    wallMicros = micros >= 0 ? wallClockAfter(whole, static_cast<uint64_t>(micros))
                             : wallClockMicros(seconds, micros * 1000);
}

// Stays empty while keepCalls is off, because record() then hands the calls only to onCall.
std::vector<std::string> FakeBoard::trace() const
{
    std::vector<std::string> out;
    for (const Call& call : calls) {
        out.push_back(call.text());
    }
    return out;
}

std::vector<std::string> FakeBoard::trace(Op op) const
{
    std::vector<std::string> out;
    for (const Call& call : calls) {
        if (call.op == op) {
            out.push_back(call.text());
        }
    }
    return out;
}

bool FakeBoard::ownsBus(int fd) const
{
    const OpenFile* file = fileAt(fd);
    return file != nullptr && file->kind == Kind::I2cBus;
}

std::string FakeBoard::pathOf(int fd) const
{
    const OpenFile* file = fileAt(fd);
    // A descriptor that is not the board's gives an empty string.
    return file == nullptr ? std::string() : std::string(file->path);
}

bool FakeBoard::isBoardPath(const std::string& path) const
{
    // Judges by the name alone, so a device the board lacks is still a board path. open() then
    // answers with the board's error and does not fall through to the host.
    const BoardPathKind kind = classifyBoardPath(path.c_str());
    return kind == BoardPathKind::Device || kind == BoardPathKind::BusFolder;
}

// Tells what a path is on the board as configured, and gives nullopt for a file it does not have.
std::optional<FakeBoard::Kind> FakeBoard::kindOf(const std::string& path) const
{
    // The cast is needed because busAt() hands out a bus that can be changed; here it is only
    // compared with nullptr.
    if (const_cast<FakeBoard*>(this)->busAt(path) != nullptr) {
        return Kind::I2cBus;
    }
    if (path == busClockPath) {
        return Kind::BusClock;
    }
    if (numberAfter(path, gpioPinPrefix, gpioPins) >= 0 ||
        numberAfter(path, gpioModePrefix, gpioPins) >= 0) {
        return Kind::Gpio;
    }
    if (numberAfter(path, adcPrefix, adcChannels) >= 0) {
        return Kind::Adc;
    }
    return std::nullopt;
}

int FakeBoard::absentError(const std::string& path) const
{
    // Looked at before the board's own files, so an entry can hide one that exists. The first
    // entry that covers the path decides the error.
    for (const auto& [entry, error] : absent) {
        bool covers =
            !entry.empty() && entry.back() == '/' ? startsWith(path, entry.c_str()) : path == entry;
        if (covers) {
            return error;
        }
    }
    // Zero means that the path can be opened; open() relies on it when it takes the value of
    // kindOf() unchecked.
    if (kindOf(path)) {
        return 0;
    }
    // Below one of the board's files ("/dev/i2c-2/"): not a folder.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (kindOf(path.substr(0, slash))) {
            return ENOTDIR;
        }
    }
    return ENOENT;
}

long FakeBoard::fail(Call& call, int error)
{
    call.result = -1;
    call.error = error;
    record(call);
    // Set after record(), because the onCall function and the memory it takes may change errno.
    errno = error;
    return -1;
}

long FakeBoard::fail(Call* call, int error)
{
    // Without an observer there is no record to fill, only errno and the result.
    if (call != nullptr) {
        return fail(*call, error);
    }
    errno = error;
    return -1;
}

void FakeBoard::record(Call& call)
{
    if (onCall) {
        onCall(call);
    }
    if (keepCalls) {
        // The record is moved from here, so callers must not use it after record().
        calls.push_back(std::move(call));
    }
}

FakeBoard::OpenFile* FakeBoard::newOpenFile()
{
    for (size_t i = 0; i < maxOpenFiles; ++i) {
        // A slot without descriptors is free. The one returned stays free until bind() counts its
        // first descriptor, so a caller that fails in between has nothing to give back.
        if (openFiles[i].descriptors == 0) {
            openFiles[i] = OpenFile();
            // A new serial for each use lets forgetIfStill() tell a reused slot from the earlier
            // open file.
            openFiles[i].serial = ++openSerial;
            return &openFiles[i];
        }
    }
    return nullptr;
}

void FakeBoard::bind(int fd, OpenFile* file)
{
    if (OpenFile* old = fileAt(fd)) {
        // Binding the same file again must not count the descriptor twice.
        if (old == file) {
            return;
        }
        // The number held another board file, which loses this descriptor; its slot becomes free
        // if it was the last.
        unbind(fd);
    }
    ++file->descriptors;
    ++descriptorCount;
    // Counts the board files on 0, 1 and 2, so that takeStrayBytes() can return at once when there
    // are none.
    if (fd <= 2) {
        ++standardDescriptors;
    }
    // Stored last and with release order, so a thread that loads the pointer with acquire order
    // finds the record filled in.
    table[fd].store(file, std::memory_order_release);
}

// Takes the number out of the table only; the kernel's descriptor is not closed here. A number
// that is not the board's is ignored, so forget() can pass whole ranges.
void FakeBoard::unbind(int fd)
{
    OpenFile* file = fileAt(fd);
    if (file == nullptr) {
        return;
    }
    table[fd].store(nullptr, std::memory_order_release);
    --file->descriptors;
    --descriptorCount;
    if (fd <= 2) {
        --standardDescriptors;
    }
}

// While it is false, a call is spared the two changes of the signal mask in CallScope.
std::atomic<bool> FakeBoard::handlersInstalled{false};

uint64_t FakeBoard::openFileOf(int fd) const
{
    const OpenFile* file = fileAt(fd);
    // Zero stands for no board file.
    return file != nullptr ? file->serial : 0;
}

void FakeBoard::forgetIfStill(int fd, uint64_t openFile)
{
    // A first look without the lock, which settles the common case cheaply.
    if (openFile == 0 || openFileOf(fd) != openFile) {
        return;
    }
    CallScope scope(*this);
    // Checked again under the lock: another thread may have closed the number and got a new open
    // file on it.
    if (openFileOf(fd) == openFile) {
        unbind(fd);
    }
}

void FakeBoard::forget(int first, int last)
{
    if (first < 0) {
        first = 0;
    }
    // A negative `last` means no upper end: forget(3, -1) covers everything from 3 on.
    if (last >= maxDescriptors || last < 0) {
        last = maxDescriptors - 1;
    }
    if (descriptorCount == 0 || first > last) {
        return;
    }
    CallScope scope(*this);
    for (int fd = first; fd <= last && descriptorCount > 0; ++fd) {
        unbind(fd);
    }
}

// The memory file behind a board descriptor is named for what it is, so a
// process started by exec recognises the descriptors it inherits (see
// adoptInherited): "boardsim:FLAGS:PATH", FLAGS in hex.
constexpr char backingPrefix[] = "boardsim:";
// Where keepForExec leaves an open file's settings in its memory file: far
// past anything the C library's buffered output could write there.
constexpr off_t keptStateOffset = off_t(1) << 30;

// Passed as raw bytes from the program before exec to the one after it, so both need the same
// fields in the same order. A change to them calls for a different keptMagic.
struct KeptState {
    char magic[8];
    int address;
    int tenBit;
    int pec;
    uint64_t retries;
    uint64_t timeout;
};
// Exactly eight characters with no terminating zero, hence memcpy and memcmp with its size.
constexpr char keptMagic[8] = {'b', 'o', 'a', 'r', 'd', 'f', 'd', '1'};

// pread and pwrite straight to the kernel (in the preload the C library's
// are the board's own). 32-bit ARM passes the 64-bit offset as an aligned
// register pair, after a padding argument.
long rawPositioned(long number, int fd, void* buffer, size_t count, uint64_t offset)
{
#if defined(__arm__)
    return syscall(number, fd, buffer, count, 0, static_cast<uint32_t>(offset),
                   static_cast<uint32_t>(offset >> 32));
#else
    return syscall(number, fd, buffer, count, static_cast<off_t>(offset));
#endif
}

long rawPread(int fd, void* buffer, size_t count, uint64_t offset)
{
    return rawPositioned(SYS_pread64, fd, buffer, count, offset);
}

long rawPwrite(int fd, const void* buffer, size_t count, uint64_t offset)
{
    return rawPositioned(SYS_pwrite64, fd, const_cast<void*>(buffer), count, offset);
}

int FakeBoard::backingDescriptor(const char* path, int flags)
{
    char name[96];
    // The flags go into the name because an open file's access mode cannot be told from the memory
    // file, which can be read and written in any case.
    snprintf(name, sizeof name, "%s%x:%s", backingPrefix, static_cast<unsigned>(flags), path);
    const unsigned memfdFlags = (flags & O_CLOEXEC) != 0 ? MFD_CLOEXEC : 0u;
    int fd = static_cast<int>(syscall(SYS_memfd_create, name, memfdFlags));
    // Being out of descriptors is the caller's error to see, and /dev/null would need one as well.
    if (fd < 0 && errno != EMFILE && errno != ENFILE) {
        // No memory files here: a descriptor of /dev/null stands in.
        fd = static_cast<int>(
            syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR | (flags & O_CLOEXEC), 0));
    }
    // The table has no entry for such a number, so it is given up and reported as if the process
    // had reached its limit.
    if (fd >= maxDescriptors) {
        syscall(SYS_close, fd);
        errno = EMFILE;
        return -1;
    }
    return fd;
}

// Only the standard descriptors are written past the board (by the C
// library's buffered output to stdout and stderr, after a program closed
// them and a board file took the number), so only those are looked at: the
// bytes between what was taken and the file's position.
void FakeBoard::takeStrayBytes()
{
    if (standardDescriptors == 0) {
        return;
    }
    for (int fd = 0; fd <= 2; ++fd) {
        OpenFile* file = fileAt(fd);
        if (file == nullptr) {
            continue;
        }
        // Board writes go through deliver() and do not move this position, so whatever lies beyond
        // strayTaken came from elsewhere. With strayTaken 10 and position 16, six bytes are read
        // from offset 10.
        const long position = syscall(SYS_lseek, fd, 0L, SEEK_CUR);
        if (position < 0 || static_cast<uint64_t>(position) <= file->strayTaken) {
            continue;
        }
        const size_t want =
            std::min<uint64_t>(static_cast<uint64_t>(position) - file->strayTaken, sizeof scratch);
        const long got = rawPread(fd, scratch, want, file->strayTaken);
        if (got <= 0) {
            continue;
        }
        // Advances by what was really read, so bytes beyond the scratch buffer wait for the next
        // call. The count belongs to the open file, so two descriptors sharing it do not deliver
        // the bytes twice.
        file->strayTaken += static_cast<uint64_t>(got);
        std::optional<Call> call;
        if (observed()) {
            call.emplace(Op::Write, file->path);
            call->stray = true;
            call->value = static_cast<uint64_t>(got);
            call->bytes.assign(scratch, scratch + got);
        }
        // The result is dropped, as the code that wrote the bytes has long returned.
        deliver(call ? &*call : nullptr, *file, scratch, static_cast<size_t>(got));
    }
}

std::optional<int> FakeBoard::open(const char* path, int flags, bool buffered)
{
    // nullopt tells the caller that the path is the host's business.
    if (path == nullptr || !isBoardPath(path)) {
        return std::nullopt;
    }
    CallScope scope(*this);
    std::optional<Call> call;
    // The record is built only when someone looks at it, which spares unobserved calls the
    // strings.
    if (observed()) {
        call.emplace(Op::Open, path);
        call->flags = flags;
    }
    // Reached from a signal handler inside another board call: the lock is not held by this scope,
    // so the call gives up before it touches the board.
    if (!scope.entered()) {
        return static_cast<int>(fail(call ? &*call : nullptr, EINTR));
    }
    // Earlier output has to reach its chip before this call has any effect, to keep the order of
    // the program's writes.
    takeStrayBytes();
    if (int error = absentError(path)) {
        return static_cast<int>(fail(call ? &*call : nullptr, error));
    }
    // The path is copied into a fixed array with strcpy() below, so one that does not fit with its
    // terminating zero is refused here.
    if (strlen(path) >= sizeof(OpenFile::path)) {
        return static_cast<int>(fail(call ? &*call : nullptr, ENOENT));
    }
    // Picked before the descriptor is made, so a full table of open files leaves no descriptor to
    // close again.
    OpenFile* file = newOpenFile();
    if (file == nullptr) {
        return static_cast<int>(fail(call ? &*call : nullptr, ENFILE));
    }
    int fd = backingDescriptor(path, flags);
    if (fd < 0) {
        return static_cast<int>(fail(call ? &*call : nullptr, errno));  // out of descriptors
    }
    strcpy(file->path, path);
    file->kind = *kindOf(path);
    // Close-on-exec belongs to the descriptor and was given to the kernel; the rest is what
    // F_GETFL answers later.
    file->flags = flags & ~O_CLOEXEC;
    file->bus = busAt(path);
    file->buffered = buffered;
    // Publishes the record, so its fields have to be complete by now.
    bind(fd, file);
    if (call) {
        call->result = fd;
        record(*call);
    }
    return fd;
}

std::optional<int> FakeBoard::close(int fd)
{
    // Looked up without the lock, so calls on the host's descriptors cost almost nothing.
    if (fileAt(fd) == nullptr) {
        return std::nullopt;
    }
    CallScope scope(*this);
    OpenFile* file = fileAt(fd);
    if (file == nullptr) {
        return std::nullopt;  // closed by another thread meanwhile
    }
    // Must come before unbind(): afterwards the file can no longer be found by its number.
    takeStrayBytes();
    std::optional<Call> call;
    if (observed()) {
        call.emplace(Op::Close, file->path);
    }
    // Done before the kernel's close: as soon as the number is free, another thread may be given
    // it for a file of its own.
    unbind(fd);
    syscall(SYS_close, fd);
    if (call) {
        record(*call);
    }
    return 0;
}

std::optional<long> FakeBoard::read(int fd, void* buffer, size_t count)
{
    if (fileAt(fd) == nullptr) {
        return std::nullopt;
    }
    CallScope scope(*this);
    OpenFile* found = fileAt(fd);
    if (found == nullptr) {
        return std::nullopt;
    }
    OpenFile& file = *found;
    std::optional<Call> call;
    if (observed()) {
        call.emplace(Op::Read, file.path);
        call->value = count;
    }
    if (!scope.entered()) {
        return fail(call ? &*call : nullptr, EINTR);
    }
    takeStrayBytes();
    // The memory file behind the descriptor would allow both directions, so the access mode from
    // open() is enforced here.
    if ((file.flags & O_ACCMODE) == O_WRONLY) {
        return fail(call ? &*call : nullptr, EBADF);  // not open for reading
    }
    if (file.kind != Kind::I2cBus) {
        if (call) {
            record(*call);  // the board's other files read empty
        }
        return 0;
    }
    if (call) {
        call->address = file.client.address;
    }
    // As i2c-dev: the chip is read, then the bytes are copied out.
    const size_t asked = std::min(count, maxTransferBytes);
    // The bus moves elapsed on while it works; `before` lets moveTime() carry the same span over
    // to the wall clock.
    const uint64_t before = startTransfer();
    long result = file.bus->read(file.client, scratch, asked, elapsed);
    // Runs before the result is looked at, so the time of a failed transfer counts as well.
    moveTime(before);
    if (result < 0) {
        return fail(call ? &*call : nullptr, static_cast<int>(-result));
    }
    // Checked only after the transfer, so with a bad buffer the call fails although the chip has
    // already been read.
    if (!inUserMemory(buffer, static_cast<size_t>(result))) {
        return fail(call ? &*call : nullptr, EFAULT);
    }
    // With nothing to copy the buffer may be null, which memcpy() does not allow.
    if (result > 0) {
        memcpy(buffer, scratch, static_cast<size_t>(result));
    }
    if (call) {
        call->bytes.assign(scratch, scratch + result);
        call->result = result;
        record(*call);
    }
    return result;
}

std::optional<long> FakeBoard::write(int fd, const void* buffer, size_t count)
{
    if (fileAt(fd) == nullptr) {
        return std::nullopt;
    }
    CallScope scope(*this);
    OpenFile* found = fileAt(fd);
    if (found == nullptr) {
        return std::nullopt;
    }
    OpenFile& file = *found;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // Found out before any error is decided, because the record of a failing call shows the bytes
    // too. Only as many bytes as a transfer can take are looked at.
    const bool readable = inUserMemory(buffer, std::min(count, maxTransferBytes));
    std::optional<Call> call;
    if (observed()) {
        call.emplace(Op::Write, file.path);
        call->value = count;
        if (readable) {
            // The bytes are cut to the transfer limit while `value` keeps the full count, so
            // text() can show a short write.
            call->bytes.assign(bytes, bytes + std::min(count, maxTransferBytes));
        }
    }
    if (!scope.entered()) {
        return fail(call ? &*call : nullptr, EINTR);
    }
    takeStrayBytes();
    // The access mode is tested before the buffer, so a bad pointer on a read-only descriptor
    // gives EBADF.
    if ((file.flags & O_ACCMODE) == O_RDONLY) {
        return fail(call ? &*call : nullptr, EBADF);  // not open for writing
    }
    if (!readable) {
        return fail(call ? &*call : nullptr, EFAULT);
    }
    return deliver(call ? &*call : nullptr, file, bytes, count);
}

// A write on a board file: the I2C bus hands it to the device selected.
long FakeBoard::deliver(Call* call, OpenFile& file, const uint8_t* bytes, size_t count)
{
    // The board's other files accept everything and have no effect.
    if (file.kind != Kind::I2cBus) {
        if (call != nullptr) {
            call->result = static_cast<long>(count);
            record(*call);
        }
        return static_cast<long>(count);
    }
    if (call != nullptr) {
        call->address = file.client.address;
    }
    const uint64_t before = startTransfer();
    // Bytes from write() and those found by takeStrayBytes() both reach the chip here, so time and
    // faults treat them alike.
    long result = file.bus->write(file.client, bytes, count, elapsed);
    moveTime(before);
    if (result < 0) {
        return fail(call, static_cast<int>(-result));
    }
    if (call != nullptr) {
        call->result = result;
        record(*call);
    }
    return result;
}

std::optional<int> FakeBoard::ioctl(int fd, unsigned long request, unsigned long arg)
{
    if (fileAt(fd) == nullptr) {
        return std::nullopt;
    }
    CallScope scope(*this);
    OpenFile* found = fileAt(fd);
    if (found == nullptr) {
        return std::nullopt;
    }
    OpenFile& file = *found;
    std::optional<Call> call;
    if (observed()) {
        call.emplace(Op::Ioctl, file.path);
        call->request = request;
    }
    Call* noted = call ? &*call : nullptr;
    if (!scope.entered()) {
        return static_cast<int>(fail(noted, EINTR));
    }
    takeStrayBytes();
    // The same number on another kind of file is not a clock request and goes the normal way.
    const bool busClock = file.kind == Kind::BusClock && request == requestBusClock;
    const bool pointer =
        request == requestFuncs || request == requestReadWrite || request == requestSmbus;
    const void* argument = reinterpret_cast<const void*>(arg);
    uint32_t clockRate = 0;
    if (busClock) {
        // The only pointer this function reads before the request is carried out; the bus deals
        // with those of its own requests.
        if (!inUserMemory(argument, sizeof clockRate)) {
            return static_cast<int>(fail(noted, EFAULT));
        }
        memcpy(&clockRate, argument, sizeof clockRate);
    }
    // Plain values are 32-bit ints on the caller's side, whatever the width
    // of the register that carried them.
    if (call) {
        // Pointers are kept out of the record, as their values say nothing about the request and
        // differ from run to run.
        if (busClock) {
            call->value = clockRate;
        } else if (!pointer || file.kind != Kind::I2cBus) {
            call->value = static_cast<uint32_t>(arg);
        }
    }
    for (Refusal& refusal : refusals) {
        // An entry that only skips counts down and lets the search go on, so a later entry for the
        // same request can still fire.
        if (refusal.request == request && refusal.fault.fire()) {
            return static_cast<int>(fail(noted, refusal.fault.error));
        }
    }
    long result = 0;
    if (file.kind == Kind::I2cBus) {
        const uint64_t before = startTransfer();
        result = file.bus->ioctl(file.client, request, arg, elapsed, call ? &call->note : nullptr);
        moveTime(before);
        // The bus has put its answer into the caller's memory by now, so the mask is copied back
        // from there for the record.
        if (call && request == requestFuncs && result == 0) {
            unsigned long functions = 0;
            memcpy(&functions, argument, sizeof functions);
            char text[24];
            snprintf(text, sizeof text, "-> 0x%08lx", functions);
            call->note = text;
        }
    } else if (busClock) {
        busFrequency = clockRate;
        // The rate applies to the main bus only; the other buses keep theirs.
        mainBus->frequency = busFrequency;
    } else {
        // The file does not know this request.
        result = -ENOTTY;
    }
    if (result < 0) {
        return static_cast<int>(fail(noted, static_cast<int>(-result)));
    }
    if (call) {
        call->result = result;
        record(*call);
    }
    return static_cast<int>(result);
}

std::optional<int> FakeBoard::fcntl(int fd, int command, long arg)
{
    if (fileAt(fd) == nullptr) {
        return std::nullopt;
    }
    if (command != F_DUPFD && command != F_DUPFD_CLOEXEC && command != F_GETFL) {
        // The descriptor's own flags (F_GETFD, F_SETFD) and the rest are
        // the kernel's, on the memory file behind it.
        return std::nullopt;
    }
    CallScope scope(*this);
    OpenFile* file = fileAt(fd);
    if (file == nullptr) {
        return std::nullopt;
    }
    std::optional<Call> call;
    if (observed()) {
        call.emplace(Op::Fcntl, file->path);
        call->flags = command;
        call->value = static_cast<uint64_t>(arg);
    }
    if (!scope.entered()) {
        return static_cast<int>(fail(call ? &*call : nullptr, EINTR));
    }
    takeStrayBytes();
    int result = 0;
    if (command == F_DUPFD || command == F_DUPFD_CLOEXEC) {
        // The kernel picks the number: the lowest free one from `arg` on.
        result = static_cast<int>(syscall(SYS_fcntl, fd, command, arg));
        // The kernel may hand out a number beyond the table; it is closed again and reported as
        // running out of descriptors.
        if (result >= maxDescriptors) {
            syscall(SYS_close, result);
            result = -1;
            errno = EMFILE;
        }
        if (result < 0) {
            return static_cast<int>(fail(call ? &*call : nullptr, errno));
        }
        bind(result, file);  // one open file, two descriptors
    } else {
        // Answers with the flags given to open(), not with those of the memory file.
        result = file->flags;
    }
    if (call) {
        call->result = result;
        record(*call);
    }
    return result;
}

std::optional<int> FakeBoard::duplicate(int fd, int newFd, int flags)
{
    if (fileAt(fd) == nullptr) {
        // A descriptor of the host put on top of a board file: the board
        // file is closed, as the kernel closes it.
        if (newFd >= 0 && fd != newFd && fileAt(newFd) != nullptr) {
            forget(newFd, newFd);
        }
        return std::nullopt;
    }
    CallScope scope(*this);
    OpenFile* file = fileAt(fd);
    if (file == nullptr) {
        return std::nullopt;
    }
    std::optional<Call> call;
    if (observed()) {
        call.emplace(Op::Fcntl, file->path);
        // A duplicate onto a chosen number has no fcntl command of its own, so text() shows it as
        // -1.
        call->flags = newFd < 0 ? F_DUPFD : -1;
    }
    if (!scope.entered()) {
        return static_cast<int>(fail(call ? &*call : nullptr, EINTR));
    }
    takeStrayBytes();
    int result;
    // A negative newFd asks for the lowest free number, as dup() does.
    if (newFd < 0) {
        result = static_cast<int>(
            syscall(SYS_fcntl, fd, (flags & O_CLOEXEC) != 0 ? F_DUPFD_CLOEXEC : F_DUPFD, 0L));
    } else if (newFd == fd) {
        result = flags != 0 ? (errno = EINVAL, -1) : fd;  // dup3 onto itself is EINVAL
    } else {
        // With flags 0 this acts as dup2(). The kernel closes what was on newFd, and bind() then
        // drops a board file that was there from the table.
        result = static_cast<int>(syscall(SYS_dup3, fd, newFd, flags));
    }
    if (result >= maxDescriptors) {
        syscall(SYS_close, result);
        result = -1;
        errno = EMFILE;
    }
    if (result < 0) {
        return static_cast<int>(fail(call ? &*call : nullptr, errno));
    }
    // When newFd is fd itself, bind() finds the same file in place and changes nothing.
    bind(result, file);
    if (call) {
        call->value = static_cast<uint64_t>(result);
        call->result = result;
        record(*call);
    }
    return result;
}

void FakeBoard::adoptInherited()
{
    // Lists the open descriptors through raw system calls, so no C library function that the board
    // may replace gets involved.
    int dir = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir < 0) {
        return;
    }
    CallScope scope(*this);
    alignas(8) char entries[4096];
    for (;;) {
        const long got = syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (got <= 0) {
            break;
        }
        for (long at = 0; at < got;) {
            // Follows the kernel's record for getdents64; `name` is only the start of a string
            // that runs on to the end of the record.
            struct Entry {
                uint64_t inode;
                int64_t offset;
                unsigned short length;
                unsigned char type;
                char name[1];
            };
            const auto* entry = reinterpret_cast<const Entry*>(entries + at);
            // Advanced right away, because the `continue` statements below skip the rest of the
            // loop.
            at += entry->length;
            char* end = nullptr;
            const long fd = strtol(entry->name, &end, 10);
            // Leaves out "." and "..", the listing's own descriptor, numbers beyond the table and
            // those already bound.
            if (end == entry->name || *end != '\0' || fd == dir || fd < 0 || fd >= maxDescriptors ||
                fileAt(static_cast<int>(fd)) != nullptr) {
                continue;
            }
            char link[32];
            char target[160];
            snprintf(link, sizeof link, "%ld", fd);
            const long length = syscall(SYS_readlinkat, dir, link, target, sizeof target - 1);
            if (length <= 0) {
                continue;
            }
            // readlinkat() writes no terminating zero, which is why one byte of the array was held
            // back.
            target[length] = '\0';
            // "/memfd:boardsim:FLAGS:PATH (deleted)"
            const char* name = strstr(target, backingPrefix);
            if (name == nullptr || strncmp(target, "/memfd:", 7) != 0) {
                continue;
            }
            name += sizeof backingPrefix - 1;
            // For "/memfd:boardsim:2:/dev/i2c-1 (deleted)" the flags are 2, which is O_RDWR, and
            // the path is /dev/i2c-1.
            const long openFlags = strtol(name, &end, 16);
            if (*end != ':') {
                continue;
            }
            std::string path(end + 1);
            const size_t deleted = path.rfind(" (deleted)");
            if (deleted != std::string::npos) {
                path.resize(deleted);
            }
            // A file that the board, as configured now, does not have stays an ordinary
            // descriptor.
            if (path.size() >= sizeof(OpenFile::path) || !kindOf(path)) {
                continue;
            }
            // Duplicates inherited together share one open file again.
            struct stat status;
            if (syscall(SYS_fstat, fd, &status) != 0) {
                continue;
            }
            OpenFile* file = nullptr;
            for (int other = 0; other < maxDescriptors && file == nullptr; ++other) {
                OpenFile* candidate = fileAt(other);
                struct stat seen;
                // The path alone is not enough, since two separate opens have the same one. Only
                // the same inode on the same device means the same open file.
                if (candidate != nullptr && strcmp(candidate->path, path.c_str()) == 0 &&
                    syscall(SYS_fstat, other, &seen) == 0 && seen.st_ino == status.st_ino &&
                    seen.st_dev == status.st_dev) {
                    file = candidate;
                }
            }
            if (file == nullptr) {
                file = newOpenFile();
                if (file == nullptr) {
                    continue;
                }
                strcpy(file->path, path.c_str());
                file->kind = *kindOf(path);
                file->flags = static_cast<int>(openFlags) & ~O_CLOEXEC;
                file->bus = busAt(path);
                KeptState kept;
                // The settings are taken over only if the whole record is there and starts with
                // the mark; otherwise the file keeps the defaults of a new one.
                if (rawPread(static_cast<int>(fd), &kept, sizeof kept, keptStateOffset) ==
                        static_cast<long>(sizeof kept) &&
                    memcmp(kept.magic, keptMagic, sizeof keptMagic) == 0) {
                    file->client.address = kept.address;
                    file->client.tenBit = kept.tenBit != 0;
                    file->client.pec = kept.pec != 0;
                    file->client.retries = kept.retries;
                    file->client.timeout = kept.timeout;
                }
                const long position = syscall(SYS_lseek, fd, 0L, SEEK_CUR);
                // Bytes up to this position were written before the exec, so they are not
                // delivered again.
                file->strayTaken = position > 0 ? static_cast<uint64_t>(position) : 0;
            }
            bind(static_cast<int>(fd), file);
        }
    }
    syscall(SYS_close, dir);
}

void FakeBoard::keepForExec()
{
    if (descriptorCount == 0) {
        return;
    }
    CallScope scope(*this);
    for (int fd = 0; fd < maxDescriptors; ++fd) {
        OpenFile* file = fileAt(fd);
        // Only I2C files have settings that later calls depend on.
        if (file == nullptr || file->kind != Kind::I2cBus) {
            continue;
        }
        KeptState kept;
        memcpy(kept.magic, keptMagic, sizeof keptMagic);
        kept.address = file->client.address;
        kept.tenBit = file->client.tenBit ? 1 : 0;
        kept.pec = file->client.pec ? 1 : 0;
        kept.retries = file->client.retries;
        kept.timeout = file->client.timeout;
        // A positioned write leaves the file position alone, so takeStrayBytes() does not take the
        // record for output.
        rawPwrite(fd, &kept, sizeof kept, keptStateOffset);
    }
}

void FakeBoard::beforeFork()
{
    sigset_t all;
    sigfillset(&all);
    // Blocked before the lock is taken, so no handler can make a board call while the fork holds
    // it.
    pthread_sigmask(SIG_BLOCK, &all, &forkMask);
    // Held across the fork, so the child's copy of the board is not caught in the middle of
    // another thread's call.
    lockBoard(sharedLock != nullptr ? sharedLock : privateLock);
}

void FakeBoard::afterForkInParent()
{
    // The lock goes first and the signals after it, as handlers may reach the board as soon as the
    // mask is back.
    unlockBoard(sharedLock != nullptr ? sharedLock : privateLock);
    pthread_sigmask(SIG_SETMASK, &forkMask, nullptr);
}

void FakeBoard::afterForkInChild()
{
    // A shared block is the same memory in both processes, so the child does not simply unlock it:
    // the parent does that for its own hold.
    lockAfterFork(sharedLock != nullptr ? sharedLock : privateLock);
    pthread_sigmask(SIG_SETMASK, &forkMask, nullptr);
}

int FakeBoard::usleep(uint32_t micros)
{
    CallScope scope(*this);
    // Done before time moves on, so the bytes reach the chips at the board time before the sleep.
    takeStrayBytes();
    // No real sleep takes place: both clocks jump by the requested time.
    elapsed = boardTimeAfter(elapsed, micros);
    wallMicros = wallClockAfter(wallMicros, micros);
    ++sleeps;
    Call call(Op::Usleep);
    call.value = micros;
    record(call);
    return 0;
}

int FakeBoard::gettimeofday(struct timeval* tv)
{
    CallScope scope(*this);
    takeStrayBytes();
    Call call(Op::GetTimeOfDay);
    const int64_t seconds = wholeSeconds(wallMicros);
    // Tested before the cast, which would cut the value: a 32-bit time_t ends at 2147483647.
    // Without a result to fill in the call succeeds in any case.
    if (tv != nullptr && (seconds < std::numeric_limits<time_t>::min() ||
                          seconds > std::numeric_limits<time_t>::max())) {
        return static_cast<int>(fail(call, EOVERFLOW));  // a 32-bit time_t past 2038
    }
    record(call);
    if (tv != nullptr) {
        tv->tv_sec = static_cast<time_t>(seconds);
        tv->tv_usec = static_cast<suseconds_t>(microsWithin(wallMicros));
    }
    return 0;
}

// Works with 64-bit values, so it has no overflow to report.
int FakeBoard::gettimeofday(int64_t* seconds, int64_t* micros)
{
    CallScope scope(*this);
    takeStrayBytes();
    Call call(Op::GetTimeOfDay);
    record(call);
    // Both pointers are needed; if one is null, neither value is written, but the call is still
    // recorded.
    if (seconds != nullptr && micros != nullptr) {
        *seconds = wholeSeconds(wallMicros);
        *micros = microsWithin(wallMicros);
    }
    return 0;
}

}  // namespace boardrt::sim
