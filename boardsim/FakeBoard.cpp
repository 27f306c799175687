// SPDX-License-Identifier: MIT
// The board model behind both the link seam and the preload library.
#include "FakeBoard.h"

#include <fcntl.h>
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

#include "SharedBoard.h"

namespace boardrt::sim {

namespace {

const struct {
    int number;
    const char* name;
} errorNames[] = {
    {EPERM, "EPERM"},           {ENOENT, "ENOENT"},
    {EINTR, "EINTR"},           {EIO, "EIO"},
    {ENXIO, "ENXIO"},           {EBADF, "EBADF"},
    {EAGAIN, "EAGAIN"},         {EACCES, "EACCES"},
    {EBUSY, "EBUSY"},           {ENODEV, "ENODEV"},
    {EINVAL, "EINVAL"},         {ENOTTY, "ENOTTY"},
    {ETIMEDOUT, "ETIMEDOUT"},   {EREMOTEIO, "EREMOTEIO"},
    {EOPNOTSUPP, "EOPNOTSUPP"},
};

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
    if (digits.empty() || digits.size() > 2 || (digits.size() > 1 && digits[0] == '0') ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    int n = atoi(digits.c_str());
    return n < limit ? n : -1;
}

}  // namespace

uint8_t bcd(int value)
{
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

std::string errorName(int error)
{
    for (const auto& e : errorNames) {
        if (e.number == error) {
            return e.name;
        }
    }
    return "E" + std::to_string(error);
}

int errorNumber(const std::string& name)
{
    for (const auto& e : errorNames) {
        if (name == e.name) {
            return e.number;
        }
    }
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        return atoi(name.c_str());
    }
    return -1;
}

unsigned openMode(int flags, va_list args)
{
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
        if (address >= 0) {
            snprintf(buffer, sizeof buffer, "@0x%x", address);
            out += buffer;
        }
        if (op == Op::Read) {
            out += " " + std::to_string(value);
            if (result >= 0) {
                out += ":" + hexBytes(bytes);
            }
        } else {
            out += hexBytes(bytes);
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
        if (note.empty()) {
            snprintf(buffer, sizeof buffer, " 0x%lx %s%llu", request,
                     request == requestBusClock ? "*" : "", static_cast<unsigned long long>(value));
        } else {
            snprintf(buffer, sizeof buffer, " 0x%lx ", request);
        }
        out = "ioctl " + device + buffer + note;
        break;
    case Op::Fcntl:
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

bool Fault::fire()
{
    if (times == 0) {
        return false;
    }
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
      host(calls)
{
    reset();
}

FakeBoard::~FakeBoard() = default;

void FakeBoard::closeAll()
{
    // Descriptors that share one open file (after F_DUPFD) are each closed.
    for (const auto& [fd, file] : files) {
        host.close(fd);
    }
    files.clear();
}

void FakeBoard::reset()
{
    closeAll();
    mainBus->slots().clear();
    mainBus->readFault = Fault();
    mainBus->writeFault = Fault();
    mainBus->shortRead = Fault();
    mainBus->shortWrite = Fault();
    mainBus->frequency = 100000;
    mainBus->noAckError = ENXIO;
    mainBus->functionality = I2cBus(i2cPath).functionality;
    mainBus->onMessage = nullptr;
    otherBuses.clear();
    auto clock = std::make_unique<RtcDevice>();
    clock->chip.setTime(24, 1, 1, 0, 0, 0, 1);
    mainBus->attach(rtcAddress, "rtc", std::move(clock));
    detachedChip = RtcChip();
    calls.clear();
    keepCalls = true;
    onCall = nullptr;
    busFrequency = 0;
    absent.clear();
    refusals.clear();
    wallMicros = 0;
    elapsed = 0;
    sleeps = 0;
    if (sharedLock == nullptr) {
        free(privateLock);
        privateLock = makePrivateLock(0);
    }
}

bool FakeBoard::configure(const BoardConfig& config, std::string& error)
{
    reset();
    mainBus->slots().clear();
    mainBus->readFault = config.readFail;
    mainBus->shortRead = config.shortRead;
    mainBus->writeFault = config.writeFail;
    mainBus->shortWrite = config.shortWrite;
    const int noAck = config.nakIsRemoteIo ? EREMOTEIO : ENXIO;
    mainBus->noAckError = noAck;
    for (const DeviceConfig& device : config.devices) {
        I2cBus* bus = busAt(device.bus);
        if (bus == nullptr) {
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
    std::vector<I2cBus*> out{mainBus.get()};
    for (auto& bus : otherBuses) {
        out.push_back(bus.get());
    }
    return out;
}

RtcChip& FakeBoard::rtc()
{
    I2cBus::Slot* slot = mainBus->slotAt(rtcAddress);
    if (slot != nullptr && slot->model == "rtc") {
        return static_cast<RtcDevice*>(slot->device.get())->chip;
    }
    return detachedChip;
}

void FakeBoard::passTime(uint64_t micros)
{
    CallScope scope(*this);
    elapsed += micros;
    wallMicros += static_cast<int64_t>(micros);
}

// Board time moved on within a call (a transfer's time on the wire): the
// wall clock moves with it.
void FakeBoard::moveTime(uint64_t before)
{
    wallMicros += static_cast<int64_t>(elapsed - before);
}

// ------------------------------------------------------------- sharing

// The board's changing parts in their order in the state block: `field`
// gets each plain value, `chip` each chip, whose own block follows its
// fault counts.
template <typename Field, typename Chip>
void FakeBoard::forEachPart(Field field, Chip chip)
{
    field(elapsed);
    field(wallMicros);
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

size_t FakeBoard::stateSize() const
{
    size_t size = 0;
    const_cast<FakeBoard*>(this)->forEachPart(
        [&](const auto& value) { size += sizeof value; },
        [&](const I2cDevice& device) { size += device.stateSize(); });
    return size;
}

void FakeBoard::saveState(uint8_t* out) const
{
    const_cast<FakeBoard*>(this)->forEachPart(
        [&](const auto& value) {
            memcpy(out, &value, sizeof value);
            out += sizeof value;
        },
        [&](const I2cDevice& device) {
            device.saveState(out);
            out += device.stateSize();
        });
}

void FakeBoard::loadState(const uint8_t* in)
{
    forEachPart(
        [&](auto& value) {
            memcpy(&value, in, sizeof value);
            in += sizeof value;
        },
        [&](I2cDevice& device) {
            device.loadState(in);
            in += device.stateSize();
        });
}

void FakeBoard::share(BoardLock* lock, bool fresh)
{
    sharedLock = lock;
    if (lock == nullptr) {
        return;
    }
    lockBoard(lock);
    if (fresh) {
        saveState(lock->state());
        ++lock->generation;
    } else {
        loadState(lock->state());
    }
    seenGeneration = lock->generation;
    unlockBoard(lock);
}

FakeBoard::CallScope::CallScope(FakeBoard& b) : board(b)
{
    BoardLock* lock = board.sharedLock != nullptr ? board.sharedLock : board.privateLock;
    lockBoard(lock);
    if (board.depth++ == 0 && lock->shared && lock->generation != board.seenGeneration) {
        board.loadState(lock->state());
        board.seenGeneration = lock->generation;
    }
}

FakeBoard::CallScope::~CallScope()
{
    BoardLock* lock = board.sharedLock != nullptr ? board.sharedLock : board.privateLock;
    if (--board.depth == 0 && lock->shared) {
        board.saveState(lock->state());
        board.seenGeneration = ++lock->generation;
    }
    unlockBoard(lock);
}

std::string FakeBoard::dump()
{
    CallScope scope(*this);
    std::string out;
    char head[64];
    for (I2cBus* bus : buses()) {
        for (I2cBus::Slot& slot : bus->slots()) {
            snprintf(head, sizeof head, "%s 0x%02x %s\n", bus->path().c_str(), slot.address,
                     slot.model.c_str());
            out += head + slot.device->dump(elapsed);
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
    absent.emplace_back(path, error);
}

void FakeBoard::refuseIoctl(unsigned long request, int error, int skip, int times)
{
    Fault fault;
    fault.skip = skip;
    fault.times = times;
    fault.error = error;
    refusals.push_back({request, fault});
}

void FakeBoard::setWallClock(int64_t seconds, int64_t micros)
{
    wallMicros = seconds * 1000000 + micros;
}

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
    auto it = files.find(fd);
    return it != files.end() && it->second->kind == Kind::I2cBus;
}

std::string FakeBoard::pathOf(int fd) const
{
    auto it = files.find(fd);
    return it == files.end() ? std::string() : it->second->path;
}

bool FakeBoard::isBoardPath(const std::string& path) const
{
    return startsWith(path, gpioDir) || startsWith(path, adcPrefix) ||
           startsWith(path, "/dev/i2c-") || path == busClockPath;
}

std::optional<FakeBoard::Kind> FakeBoard::kindOf(const std::string& path) const
{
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
    for (const auto& [entry, error] : absent) {
        bool covers =
            !entry.empty() && entry.back() == '/' ? startsWith(path, entry.c_str()) : path == entry;
        if (covers) {
            return error;
        }
    }
    return kindOf(path) ? 0 : ENOENT;
}

long FakeBoard::fail(Call& call, int error)
{
    call.result = -1;
    call.error = error;
    record(call);
    errno = error;
    return -1;
}

void FakeBoard::record(Call& call)
{
    if (onCall) {
        onCall(call);
    }
    if (keepCalls) {
        calls.push_back(std::move(call));
    }
}

int FakeBoard::backingDescriptor()
{
    int fd = memfd_create("board-file", MFD_CLOEXEC);
    if (fd < 0 && errno != EMFILE && errno != ENFILE) {
        fd = host.open("/dev/null", O_RDWR | O_CLOEXEC);  // no memory files here
    }
    return fd;
}

// Only the standard descriptors and files opened for stdio are written past
// the board (by buffered output), so only those are looked at.
void FakeBoard::takeStrayBytes()
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        OpenFile& file = *it->second;
        if (it->first > 2 && !file.buffered) {
            continue;
        }
        struct stat status;
        if (fstat(it->first, &status) != 0 ||
            static_cast<uint64_t>(status.st_size) <= file.strayTaken) {
            continue;
        }
        std::vector<uint8_t> bytes(static_cast<uint64_t>(status.st_size) - file.strayTaken);
        ssize_t got =
            pread(it->first, bytes.data(), bytes.size(), static_cast<off_t>(file.strayTaken));
        if (got <= 0) {
            continue;
        }
        file.strayTaken += static_cast<uint64_t>(got);
        Call call(Op::Write, file.path);
        call.stray = true;
        call.value = static_cast<uint64_t>(got);
        call.bytes.assign(bytes.begin(), bytes.begin() + got);
        deliver(call, file, bytes.data(), static_cast<size_t>(got));
    }
}

std::optional<int> FakeBoard::open(const char* path, int flags, bool buffered)
{
    CallScope scope(*this);
    takeStrayBytes();
    if (path == nullptr || !isBoardPath(path)) {
        return std::nullopt;
    }
    Call call(Op::Open, path);
    call.flags = flags;
    if (int error = absentError(path)) {
        return static_cast<int>(fail(call, error));
    }
    int fd = backingDescriptor();
    if (fd < 0) {
        return static_cast<int>(fail(call, errno));  // out of descriptors
    }
    auto file = std::make_shared<OpenFile>();
    file->path = path;
    file->kind = *kindOf(path);
    file->flags = flags;
    file->bus = busAt(path);
    file->buffered = buffered;
    files[fd] = std::move(file);
    call.result = fd;
    record(call);
    return fd;
}

std::optional<int> FakeBoard::close(int fd)
{
    CallScope scope(*this);
    takeStrayBytes();
    auto it = files.find(fd);
    if (it == files.end()) {
        return std::nullopt;
    }
    Call call(Op::Close, it->second->path);
    files.erase(it);
    host.close(fd);
    record(call);
    return 0;
}

std::optional<long> FakeBoard::read(int fd, void* buffer, size_t count)
{
    CallScope scope(*this);
    takeStrayBytes();
    auto it = files.find(fd);
    if (it == files.end()) {
        return std::nullopt;
    }
    OpenFile& file = *it->second;
    Call call(Op::Read, file.path);
    call.value = count;
    if (file.kind != Kind::I2cBus) {
        record(call);  // the board's other files read empty
        return 0;
    }
    call.address = file.client.address;
    std::vector<uint8_t> bytes(std::min(count, maxTransferBytes));
    const uint64_t before = elapsed;
    long result = file.bus->read(file.client, bytes.data(), bytes.size(), elapsed);
    moveTime(before);
    if (result < 0) {
        return fail(call, static_cast<int>(-result));
    }
    bytes.resize(static_cast<size_t>(result));
    if (result > 0) {
        memcpy(buffer, bytes.data(), bytes.size());
    }
    call.bytes = std::move(bytes);
    call.result = result;
    record(call);
    return result;
}

std::optional<long> FakeBoard::write(int fd, const void* buffer, size_t count)
{
    CallScope scope(*this);
    takeStrayBytes();
    auto it = files.find(fd);
    if (it == files.end()) {
        return std::nullopt;
    }
    OpenFile& file = *it->second;
    Call call(Op::Write, file.path);
    call.value = count;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    call.bytes.assign(bytes, bytes + count);
    return deliver(call, file, bytes, count);
}

// A write on a board file: the I2C bus hands it to the device selected.
long FakeBoard::deliver(Call& call, OpenFile& file, const uint8_t* bytes, size_t count)
{
    if (file.kind != Kind::I2cBus) {
        call.result = static_cast<long>(count);
        record(call);
        return static_cast<long>(count);
    }
    call.address = file.client.address;
    const uint64_t before = elapsed;
    long result = file.bus->write(file.client, bytes, count, elapsed);
    moveTime(before);
    if (result < 0) {
        return fail(call, static_cast<int>(-result));
    }
    call.result = result;
    record(call);
    return result;
}

std::optional<int> FakeBoard::ioctl(int fd, unsigned long request, unsigned long arg)
{
    CallScope scope(*this);
    takeStrayBytes();
    auto it = files.find(fd);
    if (it == files.end()) {
        return std::nullopt;
    }
    OpenFile& file = *it->second;
    Call call(Op::Ioctl, file.path);
    call.request = request;
    const bool busClock = file.kind == Kind::BusClock && request == requestBusClock;
    const bool pointer =
        request == requestFuncs || request == requestReadWrite || request == requestSmbus;
    // Plain values are 32-bit ints on the caller's side, whatever the width
    // of the register that carried them.
    if (busClock) {
        call.value = *reinterpret_cast<const uint32_t*>(arg);
    } else if (!pointer || file.kind != Kind::I2cBus) {
        call.value = static_cast<uint32_t>(arg);
    }
    for (Refusal& refusal : refusals) {
        if (refusal.request == request && refusal.fault.fire()) {
            return static_cast<int>(fail(call, refusal.fault.error));
        }
    }
    long result = 0;
    if (file.kind == Kind::I2cBus) {
        const uint64_t before = elapsed;
        result = file.bus->ioctl(file.client, request, arg, elapsed, call.note);
        moveTime(before);
        if (request == requestFuncs && result == 0) {
            char text[24];
            snprintf(text, sizeof text, "-> 0x%08lx", *reinterpret_cast<unsigned long*>(arg));
            call.note = text;
        }
    } else if (busClock) {
        busFrequency = static_cast<uint32_t>(call.value);
        mainBus->frequency = busFrequency;
    } else {
        result = -ENOTTY;
    }
    if (result < 0) {
        return static_cast<int>(fail(call, static_cast<int>(-result)));
    }
    call.result = result;
    record(call);
    return static_cast<int>(result);
}

std::optional<int> FakeBoard::fcntl(int fd, int command, long arg)
{
    CallScope scope(*this);
    takeStrayBytes();
    auto it = files.find(fd);
    if (it == files.end()) {
        return std::nullopt;
    }
    std::shared_ptr<OpenFile> file = it->second;
    Call call(Op::Fcntl, file->path);
    call.flags = command;
    call.value = static_cast<uint64_t>(arg);
    int result = 0;
    if (command == F_DUPFD || command == F_DUPFD_CLOEXEC) {
        // The kernel picks the number: the lowest free one from `arg` on.
        result = host.fcntl(fd, command, arg);
        if (result < 0) {
            return static_cast<int>(fail(call, errno));
        }
        files[result] = file;  // one open file, two descriptors
    } else if (command == F_GETFL) {
        result = file->flags;
    }
    call.result = result;
    record(call);
    return result;
}

std::optional<int> FakeBoard::duplicate(int fd, int newFd, int flags)
{
    CallScope scope(*this);
    takeStrayBytes();
    auto it = files.find(fd);
    if (it == files.end()) {
        // A descriptor of the host put on top of a board file: the board
        // file is closed, as the kernel closes it.
        if (newFd >= 0 && files.count(newFd) != 0 && fd != newFd) {
            files.erase(newFd);
        }
        return std::nullopt;
    }
    std::shared_ptr<OpenFile> file = it->second;
    Call call(Op::Fcntl, file->path);
    call.flags = newFd < 0 ? F_DUPFD : -1;
    int result;
    if (newFd < 0) {
        result = host.fcntl(fd, (flags & O_CLOEXEC) != 0 ? F_DUPFD_CLOEXEC : F_DUPFD, 0L);
    } else if (newFd == fd) {
        result = fd;
    } else {
        result = static_cast<int>(syscall(SYS_dup3, fd, newFd, flags));
    }
    if (result < 0) {
        return static_cast<int>(fail(call, errno));
    }
    call.value = static_cast<uint64_t>(result);
    files[result] = file;
    call.result = result;
    record(call);
    return result;
}

int FakeBoard::usleep(uint32_t micros)
{
    CallScope scope(*this);
    takeStrayBytes();
    elapsed += micros;
    wallMicros += micros;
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
    record(call);
    if (tv != nullptr) {
        int64_t seconds = wallMicros / 1000000;
        int64_t micros = wallMicros % 1000000;
        if (micros < 0) {
            micros += 1000000;
            --seconds;
        }
        tv->tv_sec = static_cast<time_t>(seconds);
        tv->tv_usec = static_cast<suseconds_t>(micros);
    }
    return 0;
}

}  // namespace boardrt::sim
