// SPDX-License-Identifier: MIT
// The board model behind both the link seam and the preload library.
#include "FakeBoard.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/time.h>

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

uint8_t bcdIncrement(uint8_t byte)
{
    unsigned low = (byte & 0x0Fu) + 1u;
    unsigned high = byte >> 4;
    if (low > 9) {
        low = 0;
        ++high;
    }
    return static_cast<uint8_t>((high << 4) | low);
}

int plain(uint8_t byte)
{
    return (byte >> 4) * 10 + (byte & 0x0F);
}

int daysInMonth(uint8_t monthBcd, uint8_t yearBcd)
{
    switch (plain(monthBcd)) {
    case 2:
        return plain(yearBcd) % 4 == 0 ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        return 31;
    }
}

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
        snprintf(buffer, sizeof buffer, " 0x%lx %s%llu", request,
                 request == requestBusClock ? "*" : "", static_cast<unsigned long long>(value));
        out = "ioctl " + device + buffer;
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

// ---------------------------------------------------------------- the chip

void RtcChip::setTime(int yy, int mon, int day, int hh, int mm, int ss, int dow)
{
    setRegisters(
        {bcd(ss), bcd(mm), bcd(hh), static_cast<uint8_t>(dow), bcd(day), bcd(mon), bcd(yy)});
}

void RtcChip::setRegisters(const std::vector<uint8_t>& bytes, int first)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        regs[(first + i) % registerCount] = bytes[i];
    }
}

std::vector<uint8_t> RtcChip::timeRegisters(uint64_t now)
{
    catchUp(now);
    return std::vector<uint8_t>(regs, regs + 7);
}

void RtcChip::catchUp(uint64_t now)
{
    if (regs[0] & 0x80) {  // oscillator halted
        lastTick = now;
        return;
    }
    while (now - lastTick >= 1000000) {
        tick();
        lastTick += 1000000;
    }
}

// One second on, with the chip's carries; a register that holds a value
// past its last one rolls over at the next carry.
void RtcChip::tick()
{
    uint8_t& sec = regs[0];
    if ((sec & 0x7F) < 0x59) {
        sec = static_cast<uint8_t>((sec & 0x80) | bcdIncrement(sec & 0x7F));
        return;
    }
    sec &= 0x80;
    if (regs[1] < 0x59) {
        regs[1] = bcdIncrement(regs[1]);
        return;
    }
    regs[1] = 0;

    uint8_t& hr = regs[2];
    if (hr & 0x40) {  // 12-hour mode: bit 5 is PM, hours 1..12
        uint8_t hours = hr & 0x1F;
        bool pm = hr & 0x20;
        if (hours == 0x11) {
            pm = !pm;
            hr = static_cast<uint8_t>((hr & 0xC0) | (pm ? 0x20 : 0) | 0x12);
            if (pm) {
                return;  // noon
            }
        } else {
            hours = hours >= 0x12 ? 0x01 : bcdIncrement(hours);
            hr = static_cast<uint8_t>((hr & 0xE0) | hours);
            return;
        }
    } else if ((hr & 0x3F) < 0x23) {
        hr = static_cast<uint8_t>((hr & 0xC0) | bcdIncrement(hr & 0x3F));
        return;
    } else {
        hr &= 0xC0;
    }

    regs[3] = regs[3] >= 7 ? 1 : static_cast<uint8_t>(regs[3] + 1);
    if (regs[4] < bcd(daysInMonth(regs[5], regs[6]))) {
        regs[4] = bcdIncrement(regs[4]);
        return;
    }
    regs[4] = 1;
    if (regs[5] < 0x12) {
        regs[5] = bcdIncrement(regs[5]);
        return;
    }
    regs[5] = 1;
    regs[6] = regs[6] >= 0x99 ? 0 : bcdIncrement(regs[6]);
}

void RtcChip::receive(const uint8_t* bytes, size_t count, uint64_t now)
{
    catchUp(now);
    if (writes.size() == keptWrites) {
        writes.erase(writes.begin());
    }
    writes.emplace_back(bytes, bytes + count);
    ++writeCount;
    if (count == 0) {
        return;
    }
    pointer = static_cast<uint8_t>(bytes[0] % registerCount);
    for (size_t i = 1; i < count; ++i) {
        if (pointer == 0) {
            lastTick = now;  // writing the seconds restarts the second
        }
        regs[pointer] = bytes[i];
        pointer = static_cast<uint8_t>((pointer + 1) % registerCount);
    }
}

void RtcChip::transmit(uint8_t* out, size_t count, uint64_t now)
{
    catchUp(now);
    for (size_t i = 0; i < count; ++i) {
        out[i] = regs[pointer];
        pointer = static_cast<uint8_t>((pointer + 1) % registerCount);
    }
}

// --------------------------------------------------------------- the board

FakeBoard::FakeBoard(HostCalls calls) : host(calls)
{
    reset();
}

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
    readFault = Fault();
    writeFault = Fault();
    chip = RtcChip();
    chip.setTime(24, 1, 1, 0, 0, 0, 1);
    calls.clear();
    keepCalls = true;
    onCall = nullptr;
    busFrequency = 0;
    closeAll();
    absent.clear();
    refusals.clear();
    wallMicros = 0;
    elapsed = 0;
    sleeps = 0;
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
    if (path == i2cPath) {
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

// Only the standard descriptors are written past the board (by buffered
// output), so only board files there are looked at; the map is ordered, so
// in the usual case this is one comparison.
void FakeBoard::takeStrayBytes()
{
    for (auto it = files.begin(); it != files.end() && it->first <= 2; ++it) {
        OpenFile& file = *it->second;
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

std::optional<int> FakeBoard::open(const char* path, int flags)
{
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
    files[fd] = std::make_shared<OpenFile>(OpenFile{path, *kindOf(path), flags});
    call.result = fd;
    record(call);
    return fd;
}

std::optional<int> FakeBoard::close(int fd)
{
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
    call.address = file.address;
    if (file.address != rtcAddress || !chip.present) {
        return fail(call, ENXIO);
    }
    size_t moved = count;
    if (readFault.fire()) {
        if (readFault.error != 0) {
            return fail(call, readFault.error);
        }
        moved = std::min(count, readFault.limit);
    }
    call.bytes.resize(moved);
    chip.transmit(call.bytes.data(), moved, elapsed);
    if (moved > 0) {
        memcpy(buffer, call.bytes.data(), moved);
    }
    call.result = static_cast<long>(moved);
    record(call);
    return static_cast<long>(moved);
}

std::optional<long> FakeBoard::write(int fd, const void* buffer, size_t count)
{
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
    call.address = file.address;
    if (file.address != rtcAddress || !chip.present) {
        return fail(call, ENXIO);
    }
    size_t moved = count;
    if (writeFault.fire()) {
        if (writeFault.error != 0) {
            return fail(call, writeFault.error);
        }
        moved = std::min(count, writeFault.limit);
    }
    chip.receive(bytes, moved, elapsed);
    call.result = static_cast<long>(moved);
    record(call);
    return static_cast<long>(moved);
}

std::optional<int> FakeBoard::ioctl(int fd, unsigned long request, unsigned long arg)
{
    takeStrayBytes();
    auto it = files.find(fd);
    if (it == files.end()) {
        return std::nullopt;
    }
    OpenFile& file = *it->second;
    Call call(Op::Ioctl, file.path);
    call.request = request;
    bool busClock = file.kind == Kind::BusClock && request == requestBusClock;
    // Plain values are 32-bit ints on the caller's side, whatever the width
    // of the register that carried them.
    call.value = busClock ? *reinterpret_cast<const uint32_t*>(arg) : static_cast<uint32_t>(arg);
    for (Refusal& refusal : refusals) {
        if (refusal.request == request && refusal.fault.fire()) {
            return static_cast<int>(fail(call, refusal.fault.error));
        }
    }
    if (file.kind == Kind::I2cBus && request == requestTenBit) {
        file.tenBit = call.value != 0;
    } else if (file.kind == Kind::I2cBus && request == requestSlave) {
        if (call.value > 0x3FF || (!file.tenBit && call.value > 0x7F)) {
            return static_cast<int>(fail(call, EINVAL));
        }
        file.address = static_cast<int>(call.value);
    } else if (busClock) {
        busFrequency = static_cast<uint32_t>(call.value);
    } else {
        return static_cast<int>(fail(call, ENOTTY));
    }
    record(call);
    return 0;
}

std::optional<int> FakeBoard::fcntl(int fd, int command, long arg)
{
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

int FakeBoard::usleep(uint32_t micros)
{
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
