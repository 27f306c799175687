// SPDX-License-Identifier: MIT
// The clock chip: its registers, its counting in board time, its bus side.
#include "RtcModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "BoardWords.h"
#include "BuiltInChip.h"

namespace boardrt::sim {

namespace {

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

// A byte that is packed BCD of a number in low..high.
bool bcdIn(uint8_t byte, int low, int high)
{
    return (byte & 0x0F) <= 9 && (byte >> 4) <= 9 && plain(byte) >= low && plain(byte) <= high;
}

// The chip's calendar: years 00..99, every fourth a leap year (00 among
// them), so it repeats after 100 years of 36525 days; four years are 1461
// days, the leap year first.
constexpr uint64_t centuryDays = 36525;
constexpr int fourYearDays = 4 * 365 + 1;

int monthDays(int month, int year)
{
    return daysInMonth(bcd(month), bcd(year));
}

// Day 0 is 00-01-01.
int dayOfCentury(int year, int month, int day)
{
    int days = 365 * year + (year + 3) / 4;
    for (int m = 1; m < month; ++m) {
        days += monthDays(m, year);
    }
    return days + day - 1;
}

void dateOfCentury(int days, int& year, int& month, int& day)
{
    year = 4 * (days / fourYearDays);
    days %= fourYearDays;
    if (days >= 366) {
        year += 1 + (days - 366) / 365;
        days = (days - 366) % 365;
    }
    month = 1;
    while (days >= monthDays(month, year)) {
        days -= monthDays(month, year);
        ++month;
    }
    day = days + 1;
}

}  // namespace

int isoWeekday(int y, int m, int d)
{
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) {
        --y;
    }
    int sunday0 = (y + y / 4 - y / 100 + y / 400 + offsets[m - 1] + d) % 7;
    return sunday0 == 0 ? 7 : sunday0;
}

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

void RtcChip::countSeconds(uint64_t now)
{
    if ((regs[0] & rtcHaltBit) != 0) {
        lastTick = now;
        return;
    }
    if (now < lastTick) {
        return;
    }
    const uint64_t seconds = (now - lastTick) / 1000000;
    lastTick += seconds * 1000000;
    advance(seconds);
}

// `seconds` ticks. Whole days are counted at once from a midnight with a
// plain date, where a day of ticks is exactly one step of the calendar;
// second by second the chip reaches such a midnight within two days (a
// register past its last value rolls over at its next carry).
void RtcChip::advance(uint64_t seconds)
{
    while (seconds > 0 && !atMidnight()) {
        tick();
        --seconds;
    }
    uint64_t days = seconds / 86400;
    seconds %= 86400;
    while (days > 0 && !plainDate()) {
        nextDay();
        --days;
    }
    if (days > 0) {
        skipDays(days);
    }
    for (; seconds > 0; --seconds) {
        tick();
    }
}

// 00:00:00, or 12:00:00 AM in the 12-hour form (bit 7 of the hour is kept
// as it is by every carry).
bool RtcChip::atMidnight() const
{
    const uint8_t midnight = (regs[2] & rtcTwelveHourBit) != 0 ? rtcTwelveHourBit | 0x12 : 0;
    return (regs[0] & ~rtcHaltBit) == 0 && regs[1] == 0 && (regs[2] & 0x7F) == midnight;
}

// A weekday 1..7 and a real date of the chip's calendar, in packed BCD.
bool RtcChip::plainDate() const
{
    return regs[3] >= 1 && regs[3] <= 7 && bcdIn(regs[6], 0, 99) && bcdIn(regs[5], 1, 12) &&
           bcdIn(regs[4], 1, daysInMonth(regs[5], regs[6]));
}

// `days` calls of nextDay() on a plain date, computed.
void RtcChip::skipDays(uint64_t days)
{
    regs[3] = static_cast<uint8_t>((regs[3] - 1 + days % 7) % 7 + 1);
    const uint64_t today =
        static_cast<uint64_t>(dayOfCentury(plain(regs[6]), plain(regs[5]), plain(regs[4])));
    int year, month, day;
    dateOfCentury(static_cast<int>((today + days % centuryDays) % centuryDays), year, month, day);
    regs[4] = bcd(day);
    regs[5] = bcd(month);
    regs[6] = bcd(year);
}

// One second on, with the chip's carries; a register that holds a value
// past its last one rolls over at the next carry.
void RtcChip::tick()
{
    uint8_t& sec = regs[0];
    if ((sec & ~rtcHaltBit) < 0x59) {
        sec = static_cast<uint8_t>((sec & rtcHaltBit) | bcdIncrement(sec & ~rtcHaltBit));
        return;
    }
    sec &= rtcHaltBit;
    if (regs[1] < 0x59) {
        regs[1] = bcdIncrement(regs[1]);
        return;
    }
    regs[1] = 0;

    uint8_t& hr = regs[2];
    if ((hr & rtcTwelveHourBit) != 0) {  // hours 1..12, and the PM bit
        uint8_t hours = hr & 0x1F;
        bool pm = (hr & rtcPmBit) != 0;
        if (hours == 0x11) {
            pm = !pm;
            hr = static_cast<uint8_t>((hr & 0xC0) | (pm ? rtcPmBit : 0) | 0x12);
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
    nextDay();
}

// The date's carries at midnight.
void RtcChip::nextDay()
{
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
    writes.push(bytes, count);
    ++writeCount;
    if (count == 0) {
        return;
    }
    size_t i = 0;
    if (!pointerSet) {
        pointer = static_cast<uint8_t>(bytes[0] % registerCount);
        pointerSet = true;
        i = 1;
    }
    for (; i < count; ++i) {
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
    // From the pointer to the last register, then on from register 0.
    size_t done = 0;
    while (done < count) {
        const size_t at = pointer % registerCount;
        const size_t run = std::min(count - done, registerCount - at);
        memcpy(out + done, regs + at, run);
        pointer = static_cast<uint8_t>((at + run) % registerCount);
        done += run;
    }
}

// ------------------------------------------------------ write history

std::vector<uint8_t> WriteHistory::operator[](size_t index) const
{
    const size_t at = (first_ + index) % capacity;
    return std::vector<uint8_t>(bytes_[at], bytes_[at] + lengths_[at]);
}

void WriteHistory::push(const uint8_t* bytes, size_t count)
{
    size_t at;
    if (count_ == capacity) {
        at = first_;
        first_ = static_cast<uint8_t>((first_ + 1) % capacity);
    } else {
        at = (first_ + count_) % capacity;
        ++count_;
    }
    const size_t kept = count < keptBytes ? count : keptBytes;
    if (kept > 0) {
        memcpy(bytes_[at], bytes, kept);
    }
    lengths_[at] = static_cast<uint8_t>(kept);
}

bool WriteHistory::operator==(const std::vector<std::vector<uint8_t>>& other) const
{
    if (other.size() != count_) {
        return false;
    }
    for (size_t i = 0; i < count_; ++i) {
        if ((*this)[i] != other[i]) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------- on the bus

namespace {

// The clock on the chip interface: its configuration is the state it
// starts from.
class Rtc {
public:
    static Rtc* read(DeviceOptions& options);
    static constexpr const char* layout()
    {
        return "rtc 3: present b, regs u8[64], pointer u8, pointerSet b, writes ring[16] of "
               "u8[80], "
               "writeCount u64, lastTick u64";
    }
    size_t stateSize() const { return sizeof(RtcChip); }
    void init(uint8_t* s) const { memcpy(s, &initial, sizeof initial); }

    bool start(uint8_t* s, bool, uint64_t now)
    {
        RtcChip& c = chip(s);
        if (!c.present) {
            return false;
        }
        c.pointerSet = false;
        c.catchUp(now);  // the time is latched at the start
        return true;
    }
    size_t write(uint8_t* s, const uint8_t* bytes, size_t count, uint64_t now)
    {
        chip(s).receive(bytes, count, now);
        return count;
    }
    void read(uint8_t* s, uint8_t* out, size_t count, uint64_t now)
    {
        chip(s).transmit(out, count, now);
    }
    void startForOther(uint8_t*, uint64_t) {}
    void stop(uint8_t*, uint64_t) {}
    bool finish(uint8_t*, std::string&) const { return true; }

    std::string dump(uint8_t* s, uint64_t now) const
    {
        RtcChip& chip = Rtc::chip(s);
        chip.catchUp(now);
        std::string out;
        char piece[8];
        for (int i = 0; i < RtcChip::registerCount; ++i) {
            if (i % 16 == 0) {
                snprintf(piece, sizeof piece, "%02x:", i);
                out += piece;
            }
            snprintf(piece, sizeof piece, " %02x", chip.regs[i]);
            out += piece;
            if (i % 16 == 15) {
                out += "\n";
            }
        }
        return out;
    }

    RtcChip initial;

private:
    static RtcChip& chip(uint8_t* s) { return *reinterpret_cast<RtcChip*>(s); }
};

}  // namespace

namespace {

const std::vector<std::string>& rtcKeys()
{
    static const std::vector<std::string> keys = {"time", "regs"};
    return keys;
}

// YYYY-MM-DDTHH:MM:SS with a real date in 2000..2099.
bool parseTime(const std::string& text, int& y, int& mo, int& d, int& h, int& mi, int& s)
{
    char end;
    if (text.size() != 19 ||
        sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &end) != 6) {
        return false;
    }
    if (y < 2000 || y > 2099 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 ||
        mi > 59 || s < 0 || s > 59) {
        return false;
    }
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int inMonth = mo == 2 && y % 4 == 0 ? 29 : days[mo - 1];
    return d <= inMonth;
}

Rtc* Rtc::read(DeviceOptions& options)
{
    auto device = std::make_unique<Rtc>();
    device->initial.setTime(24, 1, 1, 0, 0, 0, 1);
    const std::string time = options.text("time", "");
    if (!time.empty()) {
        int y, mo, d, h, mi, s;
        if (!parseTime(time, y, mo, d, h, mi, s)) {
            options.fail("time=" + time +
                         ": not a date and time YYYY-MM-DDTHH:MM:SS in 2000..2099");
        } else {
            device->initial.setTime(y % 100, mo, d, h, mi, s, isoWeekday(y, mo, d));
        }
    }
    std::vector<uint8_t> regs = options.hex("regs");
    if (regs.size() > RtcChip::registerCount) {
        options.fail("regs=: " + std::to_string(regs.size()) + " bytes, the chip has 64 registers");
    }
    device->initial.setRegisters(regs);
    options.refuseOthers(rtcKeys());
    if (!options.error.empty()) {
        return nullptr;
    }
    return device.release();
}

const char* const rtcKeyNames[] = {"time", "regs", nullptr};
const boardsim_chip_ops rtcOps = BuiltInChip<Rtc>::ops(
    "rtc", "a DS1307-family clock: 64 registers, the time in BCD, counting in board time",
    rtcKeyNames, Rtc::layout(), false, false, false);

}  // namespace

const I2cModel rtcModel = {"rtc", rtcOps.summary, &rtcKeys, nullptr, &rtcOps};

}  // namespace boardrt::sim
