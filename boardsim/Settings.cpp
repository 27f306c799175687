// SPDX-License-Identifier: MIT
// The BOARD_* settings and the device descriptions, read and checked.
#include "Settings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>

#include "BoardWords.h"
#include "I2cDevice.h"
#include "ModelFile.h"
#include "RtcModel.h"

#ifndef BOARDRT_I2C_DEVICE
#error "BOARDRT_I2C_DEVICE (the build's bus) must be defined for the settings"
#endif

namespace boardrt::sim {

namespace {

// What the board's counts hold: its sleep counter and fault counters are
// 32-bit, so every count stops short of a wrap.
constexpr uint64_t maxCount = INT32_MAX;
// A transfer moves at most 8192 bytes (the kernel's limit): a shorter cut
// is all a short-transfer fault can ask.
constexpr uint64_t maxTransferLimit = 8192;
// Board time is kept in 64-bit microseconds.
constexpr uint64_t maxWallSeconds = INT64_MAX / 1000000;
// 7-bit addresses a chip may take: 0x00..0x02 are the general call and
// reserved bus addresses, 0x78..0x7f the ten-bit prefix and reserved.
constexpr int minAddress = 0x03;
constexpr int maxAddress = 0x77;
// The capture records the bus number in 7 bits (bit 7 marks an event).
constexpr int maxBusNumber = 127;
// The highest Linux error number (EHWPOISON).
constexpr uint64_t maxErrorNumber = 133;

// Every setting, in the order boardsim(1) lists them.
const char* const names[] = {
    "BOARD_BUS",        "BOARD_DEVICES",    "BOARD_RTC",         "BOARD_RTC_REGS",
    "BOARD_RTC_ABSENT", "BOARD_TIME",       "BOARD_ABSENT",      "BOARD_IOCTL_FAIL",
    "BOARD_READ_FAIL",  "BOARD_WRITE_FAIL", "BOARD_SHORT_READ",  "BOARD_SHORT_WRITE",
    "BOARD_NAK_ERROR",  "BOARD_PASSES",     "BOARD_STOP_SIGNAL", "BOARD_EXIT_AFTER",
    "BOARD_REAL_SLEEP", "BOARD_LOG",        "BOARD_PCAP",        "BOARD_DUMP",
    "BOARD_CHIP_PATH",
};

// The separator goes in front of a word once there is text before it, so a single word comes out
// bare and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& words, const char* separator)
{
    std::string out;
    for (const std::string& w : words) {
        out += (out.empty() ? "" : separator) + w;
    }
    return out;
}

// Writes the low eight bits as two digits: 0x03 gives "0x03", with its leading zero kept. That is
// enough for a chip address, which readDevice has held to maxAddress (0x77) or less.
std::string hexAddress(int address)
{
    static const char digits[] = "0123456789abcdef";
    return std::string("0x") + digits[(address >> 4) & 0xF] + digits[address & 0xF];
}

// Pieces of `text` between separators, empty pieces kept.
std::vector<std::string> split(const std::string& text, char separator)
{
    // There is at least one piece: an empty text gives one empty string, and "a:" gives "a" and
    // "". Callers rely on this when they read element 0 without a check.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        // For the last piece `end` is npos, so the length asked for is larger than what is left
        // and substr stops at the end of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// A decimal or 0x-hexadecimal number without sign or blanks, at most `max`.
bool readNumber(const std::string& text, uint64_t max, uint64_t& out)
{
    // The prefix counts when a digit place follows it. A bare "0x" is therefore read as decimal
    // and refused at the 'x', and the one text that reaches the length check below with nothing to
    // read is the empty one.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned base = hex ? 16 : 10;
    const size_t first = hex ? 2 : 0;
    if (text.size() == first) {
        return false;
    }
    uint64_t value = 0;
    for (size_t i = first; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        // Tests value * base + digit <= max without computing it, so nothing wraps even for a max
        // near the 64-bit limit. With max 127, "127" passes because 12 <= (127 - 7) / 10 = 12,
        // while "128" stops because 12 > (127 - 8) / 10 = 11. `max` must not be smaller than a
        // single digit (9, or 15 in hex), or the unsigned subtraction itself would wrap.
        if (value > (max - digit) / base) {
            return false;  // beyond max, before it could wrap
        }
        value = value * base + digit;
    }
    // `out` is written on success alone, so a refused text leaves the caller's value as it was.
    out = value;
    return true;
}

std::string range(uint64_t min, uint64_t max)
{
    return std::to_string(min) + ".." + std::to_string(max);
}

// "NAME=VALUE: " before a problem with a setting.
std::string lead(const char* name, const std::string& value)
{
    return std::string(name) + "=" + value + ": ";
}

// An error name (ENXIO) or number.
bool readError(const std::string& text, int& out)
{
    // The first character picks the form: a digit means a number, decimal or 0x hex, and anything
    // else is looked up as a name. Number 0 is refused since it is no error at all. In the name
    // form `out` is written even when the result is false, so callers must not use it after a
    // refusal.
    uint64_t number = 0;
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        if (!readNumber(text, maxErrorNumber, number) || number == 0) {
            return false;
        }
        out = static_cast<int>(number);
        return true;
    }
    out = errorNumber(text);
    return out > 0;
}

const std::string errorWords = "an error name (EIO, ENXIO, EBUSY, ...) or number 1..133";

// FIRST[:SKIP]: an error or a byte count, then how many events pass first.
// The problem, if any, goes to `problem`.
bool readFault(const std::string& text, bool count, Fault& out, std::string& problem)
{
    // With `count` false, "EIO:3" gives error EIO and skip 3; with `count` true, "16:2" gives
    // limit 16 and skip 2. Without the second part, skip keeps the default of Fault.
    std::vector<std::string> parts = split(text, ':');
    const std::string form = count ? "N[:SKIP]" : "ERRNO[:SKIP]";
    if (parts.size() > 2) {
        problem = "not " + form;
        return false;
    }
    // The fault is built here and copied to `out` at the very end, so a bad SKIP after a good
    // first part does not leave the caller with half a fault.
    Fault fault;
    fault.times = -1;
    if (count) {
        uint64_t limit = 0;
        if (!readNumber(parts[0], maxTransferLimit, limit)) {
            problem = "N '" + parts[0] + "': not a byte count in " + range(0, maxTransferLimit);
            return false;
        }
        fault.limit = static_cast<size_t>(limit);
    } else if (!readError(parts[0], fault.error)) {
        problem = "ERRNO '" + parts[0] + "': not " + errorWords;
        return false;
    }
    if (parts.size() == 2) {
        uint64_t skip = 0;
        if (!readNumber(parts[1], maxCount, skip)) {
            problem = "SKIP '" + parts[1] + "': not a count in " + range(0, maxCount);
            return false;
        }
        // The cast cannot lose anything: readNumber has already held the value to maxCount, the
        // largest 32-bit int.
        fault.skip = static_cast<int>(skip);
    }
    out = fault;
    return true;
}

// Exactly `width` decimal digits from `at`, in min..max.
bool digits(const std::string& text, size_t at, size_t width, int min, int max, int& out)
{
    // The length test comes before the character is read, so a field that runs past the end of the
    // text is refused and not read out of bounds. `out` is set before the range test and may hold
    // an out-of-range value when the result is false.
    int value = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return value >= min && value <= max;
}

// YYYY-MM-DDTHH:MM:SS, a real date in 2000..2099 (the chip keeps two digits
// of the year; every fourth year in that span is a leap year).
bool readDate(const std::string& text)
{
    // The conditions run left to right and the length comes first, which makes the fixed positions
    // after it valid to index. The day is first held to 1..31 and then to its month below. The
    // fields are dropped afterwards: this is a check, and the caller passes the text on unchanged.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || !digits(text, 0, 4, 2000, 2099, y) ||
        !digits(text, 5, 2, 1, 12, mo) || !digits(text, 8, 2, 1, 31, d) ||
        !digits(text, 11, 2, 0, 23, h) || !digits(text, 14, 2, 0, 59, mi) ||
        !digits(text, 17, 2, 0, 59, s)) {
        return false;
    }
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month was checked to be 1..12, so `mo - 1` stays inside the table. 2024-02-29 passes,
    // since 2024 % 4 is 0 and the limit is 29; 2023-02-29 fails against 28. The plain rule of four
    // is enough because 2000 was a leap year and 2100 is out of range.
    return d <= (mo == 2 && y % 4 == 0 ? 29 : days[mo - 1]);
}

// One hex byte: one or two digits, 0x allowed.
bool readHexByte(const std::string& text, uint8_t& out)
{
    // The prefix is taken off and then put back for readNumber, so both spellings are read as hex:
    // "10" and "0x10" each give 16. A lone "0x" is too short to be stripped, becomes "0x0x" and is
    // refused at the second 'x'.
    std::string digitsOnly = text;
    if (digitsOnly.size() > 2 && digitsOnly[0] == '0' &&
        (digitsOnly[1] == 'x' || digitsOnly[1] == 'X')) {
        digitsOnly = digitsOnly.substr(2);
    }
    uint64_t value = 0;
    if (digitsOnly.empty() || digitsOnly.size() > 2 ||
        !readNumber("0x" + digitsOnly, 0xFF, value)) {
        return false;
    }
    out = static_cast<uint8_t>(value);
    return true;
}

// yes/no words of the on/off settings.
bool readSwitch(const std::string& text, bool& out)
{
    // Exactly these four lower-case words are taken. Any other text, the empty one included, gives
    // false and leaves `out` alone.
    if (text == "1" || text == "yes") {
        out = true;
        return true;
    }
    if (text == "0" || text == "no") {
        out = false;
        return true;
    }
    return false;
}

// Signals whose default action does not end a process, and why.
const char* whyNotStopping(int number)
{
    // Returns a phrase that fits after "signal N" in the message of readSignal, or null when
    // nothing here speaks against the signal.
    switch (number) {
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
        return "is ignored by default";
    case SIGCONT:
        return "continues a process";
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
        return "stops a process without ending it";
    default:
        break;
    }
    // On Linux with glibc these are 32 and 33, kept for its threads. SIGRTMIN is found at run time
    // there, so the range cannot be written as case labels above.
    if (number > SIGSYS && number < SIGRTMIN) {
        return "is the C library's own";
    }
    return nullptr;
}

// The names are matched without "SIG", so "TERM" is known and "SIGTERM" is not. These entries are
// taken without asking whyNotStopping, so a name added here must be a signal whose default action
// ends the process.
const struct {
    const char* name;
    int number;
} signalNames[] = {
    {"TERM", SIGTERM}, {"INT", SIGINT},   {"KILL", SIGKILL}, {"HUP", SIGHUP},   {"QUIT", SIGQUIT},
    {"ABRT", SIGABRT}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"ALRM", SIGALRM}, {"PIPE", SIGPIPE},
};

// Names are tried first, then a number in decimal or 0x hex. A number passes through
// whyNotStopping as well, since it can be a signal that would leave the program running, and a run
// waiting for its end would go on. `out` changes on success alone.
bool readSignal(const std::string& text, int& out, std::string& problem)
{
    for (const auto& s : signalNames) {
        if (text == s.name) {
            out = s.number;
            return true;
        }
    }
    uint64_t number = 0;
    if (text.empty() || text[0] < '0' || text[0] > '9' ||
        !readNumber(text, static_cast<uint64_t>(SIGRTMAX), number) || number == 0) {
        // The list in the message is built from the same table that was searched, so a new name
        // shows up in both.
        std::vector<std::string> words;
        for (const auto& s : signalNames) {
            words.push_back(s.name);
        }
        problem = "not one of " + joined(words, ", ") + " or a signal number 1.." +
                  std::to_string(SIGRTMAX);
        return false;
    }
    if (const char* why = whyNotStopping(static_cast<int>(number))) {
        problem = "signal " + std::to_string(number) + " " + why +
                  ": the stop signal must end the program";
        return false;
    }
    out = static_cast<int>(number);
    return true;
}

// "/dev/i2c-N" with N 0..255 written as the kernel names it.
bool isBusName(const std::string& text)
{
    // Buses are compared as plain strings in this code, so one bus must have one spelling:
    // "/dev/i2c-7" passes, while "/dev/i2c-07" and "/dev/i2c-0x7" are refused for their leading
    // zero. The upper bound is maxBusNumber, so 127 passes and 128 does not.
    static const std::string prefix = "/dev/i2c-";
    if (text.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const std::string number = text.substr(prefix.size());
    uint64_t n = 0;
    return (number == "0" || (!number.empty() && number[0] != '0')) &&
           number.find_first_not_of("0123456789") == std::string::npos &&
           readNumber(number, maxBusNumber, n);
}

// --- device descriptions -----------------------------------------------------

// Fault words of a description, as in the board-wide fault settings.
// Made on first use: the preload may be set up before this file's
// constructors run (from another library's constructor).
const std::vector<std::string>& faultKeys()
{
    // readDevice offers these words beside the options of the model and tests for them first, so a
    // model option of the same name would be taken as a fault. A new word also needs its branch in
    // takeFault, where the last case of each choice catches whatever is left.
    static const std::vector<std::string> keys = {"fault",      "no-chip-after", "read-fail",
                                                  "write-fail", "short-read",    "short-write"};
    return keys;
}

const std::vector<std::string>& faultWords()
{
    // The values that fault= takes. Short reads and writes are not among them, as they mean
    // nothing without a byte count; they have keys of their own.
    static const std::vector<std::string> words = {"no-chip", "busy", "read-fail", "write-fail"};
    return words;
}

std::vector<std::string> modelNames()
{
    // Used for the text of a message. "none" is added by hand because readDevice handles that word
    // itself, without asking for a model.
    std::vector<std::string> out;
    for (const I2cModel* model : i2cModels()) {
        out.push_back(model->name);
    }
    out.push_back("none");
    return out;
}

std::string unknownWord(const std::string& what, const std::string& word,
                        const std::vector<std::string>& known)
{
    // For the bus option "adaptr" this gives "unknown bus option 'adaptr' (did you mean adapter?)
    // (known: adapter, functionality, nak-error)". The guess is left out when nearestWord finds
    // nothing close.
    std::string out = "unknown " + what + " '" + word + "'";
    const std::string near = nearestWord(word, known);
    if (!near.empty()) {
        out += " (did you mean " + near + "?)";
    }
    return out + " (known: " + joined(known, ", ") + ")";
}

// Takes one fault word into the faults; `given` holds the faults already
// set, so each is given once.
bool takeFault(const std::string& key, const std::string& value, int nakError, DeviceFaults& faults,
               std::vector<std::string>& given, std::string& problem)
{
    // `which` is the fault that is meant, whatever the spelling: fault=no-chip and no-chip-after=3
    // both become "no-chip", and fault=read-fail and read-fail=EIO both become "read-fail".
    // Comparing this name, not the key, is what catches the same fault given in two ways.
    std::string which = key;
    if (key == "fault") {
        if (std::find(faultWords().begin(), faultWords().end(), value) == faultWords().end()) {
            problem = "fault=" + value + ": not one of " + joined(faultWords(), ", ");
            return false;
        }
        which = value;
    } else if (key == "no-chip-after") {
        which = "no-chip";
    }
    if (std::find(given.begin(), given.end(), which) != given.end()) {
        problem = key + "=" + value + ": " + which + " given twice";
        return false;
    }
    given.push_back(which);

    Fault fault;
    fault.times = -1;
    if (key == "fault") {
        if (value == "busy") {
            faults.busy = true;
            return true;
        }
        // The short form has no room for an error, so it picks one: the bus's own error for an
        // absent chip, EIO for a failing read or write. Skip is left at its default.
        fault.error = value == "no-chip" ? nakError : EIO;
    } else if (key == "no-chip-after") {
        uint64_t after = 0;
        if (!readNumber(value, maxCount, after)) {
            problem = key + "=" + value + ": not a count of transfers in " + range(0, maxCount);
            return false;
        }
        // no-chip-after=5 lets five transfers pass and then fails with the error of an
        // unacknowledged address.
        fault.skip = static_cast<int>(after);
        fault.error = nakError;
    } else {
        std::string why;
        // The prefix tells readFault what the first part is: a byte count for short-read and
        // short-write, an error for read-fail and write-fail.
        if (!readFault(value, key.compare(0, 6, "short-") == 0, fault, why)) {
            problem = key + "=" + value + ": " + why;
            return false;
        }
    }
    // The last case takes whatever is left as a short write. That holds because readDevice passes
    // in words from faultKeys alone and "busy" has returned above.
    Fault& target = which == "no-chip"      ? faults.noAck
                    : which == "read-fail"  ? faults.readFail
                    : which == "write-fail" ? faults.writeFail
                    : which == "short-read" ? faults.shortRead
                                            : faults.shortWrite;
    target = fault;
    return true;
}

// Checks the model's options by making one chip of it (and dropping it).
bool checkModel(const DeviceConfig& device, std::string& problem)
{
    if (device.model == "none") {
        return true;
    }
    // The pointer is used without a test. This relies on readDevice having found the same model
    // name before, so checkModel must not be called on a device that did not come through there.
    const I2cModel* model = findI2cModel(device.model);
    DeviceOptions options(device.options);
    std::unique_ptr<I2cDevice> chip = model->make(options);
    // A chip can fail in two ways, by not being made or by leaving an error in the options, so
    // both are tested after `make`. The error text is preferred, as it can say which option was
    // wrong.
    if (chip == nullptr || !options.error.empty()) {
        problem = !options.error.empty() ? options.error : "not a chip of model " + device.model;
        return false;
    }
    return true;
}

// --- bus descriptions -------------------------------------------------------

// A description line that describes a bus: "bus" and a blank first.
bool isBusLine(const std::string& text)
{
    // The blank keeps bus lines apart from device lines: "bus 1" is a bus, while "bus1=rtc" goes
    // on to readDevice and is judged there. readBuses and readDevices both ask this function, so a
    // line is taken by exactly one of them.
    return text.size() > 3 && text.compare(0, 3, "bus") == 0 && (text[3] == ' ' || text[3] == '\t');
}

const std::vector<std::string>& busKeys()
{
    static const std::vector<std::string> keys = {"adapter", "functionality", "nak-error"};
    return keys;
}

// "bus N[,KEY=VALUE...]" (N as a number or /dev/i2c-N) into a bus.
bool readBus(const std::string& text, BusConfig& out, std::string& problem)
{
    // isBusLine has made sure of "bus" and one blank, so position 4 exists, at worst as the end of
    // the text. Further blanks are dropped below; if nothing else is left, the path ends in "i2c-"
    // and isBusName refuses it.
    std::vector<std::string> words = split(text.substr(4), ',');
    std::string number = words[0];
    const size_t first = number.find_first_not_of(" \t");
    number = first == std::string::npos ? std::string() : number.substr(first);
    BusConfig bus;
    bus.description = text;
    // Both spellings become one path: "bus 1" and "bus /dev/i2c-1" give "/dev/i2c-1". The check
    // for a bus described twice compares these paths.
    bus.path = number.compare(0, 1, "/") == 0 ? number : "/dev/i2c-" + number;
    if (!isBusName(bus.path)) {
        problem = "bus '" + number + "': not N or /dev/i2c-N with N in 0.." +
                  std::to_string(maxBusNumber) + " (bus N[,adapter=i2c|smbus,...])";
        return false;
    }
    bool narrowed = false;
    std::vector<std::string> given;
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t at = words[i].find('=');
        // An empty key is refused here, but an empty value goes through to the checks of its key.
        if (at == std::string::npos || at == 0) {
            problem = "'" + words[i] + "': not KEY=VALUE";
            return false;
        }
        const std::string key = words[i].substr(0, at);
        const std::string value = words[i].substr(at + 1);
        if (std::find(busKeys().begin(), busKeys().end(), key) == busKeys().end()) {
            problem = unknownWord("bus option", key, busKeys());
            return false;
        }
        if (std::find(given.begin(), given.end(), key) != given.end()) {
            problem = key + "= given twice";
            return false;
        }
        given.push_back(key);
        if (key == "adapter") {
            if (value != "i2c" && value != "smbus") {
                problem = "adapter=" + value + ": not one of i2c, smbus";
                return false;
            }
            bus.adapter = value == "smbus" ? AdapterKind::smbus : AdapterKind::i2c;
        } else if (key == "functionality") {
            uint64_t mask = 0;
            if (!readNumber(value, UINT32_MAX, mask)) {
                problem =
                    "functionality=" + value + ": not a mask of I2C_FUNC_* bits in 0..0xffffffff";
                return false;
            }
            bus.functionality = static_cast<unsigned long>(mask);
            // Noted now and judged after the loop, because adapter= may come later in the same
            // line: "functionality=0x1,adapter=smbus" is as good as the other order.
            narrowed = true;
        } else {
            // This branch takes whatever key is left, which is nak-error while busKeys holds three
            // words. A fourth word needs a branch before this one.
            if (value != "ENXIO" && value != "EREMOTEIO" && value != "ENODEV") {
                problem = "nak-error=" + value + ": not one of ENXIO, EREMOTEIO, ENODEV";
                return false;
            }
            bus.noAckError = errorNumber(value);
        }
    }
    if (narrowed && bus.adapter != AdapterKind::smbus) {
        problem = "functionality= narrows an SMBus adapter: give adapter=smbus too";
        return false;
    }
    // The caller's bus is replaced once the whole line has passed, so a refused line leaves it
    // untouched.
    out = std::move(bus);
    return true;
}

// The bus descriptions among `texts`, each bus once.
bool readBuses(const std::vector<DeviceText>& texts, std::vector<BusConfig>& out,
               std::string& error)
{
    // Runs alongside `out`: wheres[i] is the place where out[i] was described, for the message
    // about a double. The two match by index, so `out` has to be empty when this is called.
    std::vector<std::string> wheres;
    for (const DeviceText& text : texts) {
        if (!isBusLine(text.text)) {
            continue;
        }
        BusConfig bus;
        std::string problem;
        if (!readBus(text.text, bus, problem)) {
            error = text.where + ": " + problem;
            return false;
        }
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i].path == bus.path) {
                error = text.where + ": " + bus.path + " described twice (also " + wheres[i] + ")";
                return false;
            }
        }
        out.push_back(std::move(bus));
        wheres.push_back(text.where);
    }
    return true;
}

// The errno for an address nobody acknowledges on the bus at `path`.
int noAckErrorOn(const std::vector<BusConfig>& buses, const std::string& path, int boardError)
{
    // A bus without nak-error= keeps 0 here and falls back to the error of the board, as does a
    // bus that no line describes.
    for (const BusConfig& bus : buses) {
        if (bus.path == path && bus.noAckError != 0) {
            return bus.noAckError;
        }
    }
    return boardError;
}

// "[BUS:]ADDRESS=MODEL[,KEY=VALUE...]" into a device; the model's own
// options are checked later, once the whole board is known.
bool readDevice(const std::string& text, const std::string& bus, int boardNakError,
                const std::vector<BusConfig>& buses, DeviceConfig& out, std::string& problem)
{
    const std::string form = "not [BUS:]ADDRESS=MODEL[,KEY=VALUE...]";
    // The first '=' ends the address. A bus prefix is looked for in front of it alone, so the
    // colons in an option such as time=2024-01-01T12:00:00 are not mistaken for one.
    const size_t equals = text.find('=');
    if (text.empty() || equals == std::string::npos || text.find('\n') != std::string::npos) {
        problem = form;
        return false;
    }
    DeviceConfig device;
    device.description = text;
    device.bus = bus;
    std::string address = text.substr(0, equals);
    const size_t colon = address.rfind(':');
    if (colon != std::string::npos) {
        device.bus = address.substr(0, colon);
        address = address.substr(colon + 1);
        // The board's own bus is accepted as it stands, even if its path does not have the
        // /dev/i2c-N form; another bus must have it.
        if (device.bus != bus && !isBusName(device.bus)) {
            problem = "bus '" + device.bus + "': not /dev/i2c-N with N in 0.." +
                      std::to_string(maxBusNumber);
            return false;
        }
    }
    uint64_t number = 0;
    // 0xFFFF is just a bound for reading the number. The true limits follow it, so 0x02 and 0x78
    // are refused and 0x03 and 0x77 are taken.
    if (!readNumber(address, 0xFFFF, number) || number < minAddress || number > maxAddress) {
        problem = "address '" + address + "': not a 7-bit address in " + hexAddress(minAddress) +
                  ".." + hexAddress(maxAddress) + " (decimal or 0x hex)";
        return false;
    }
    device.address = static_cast<int>(number);
    // Looked up after the bus prefix has been applied: the error belongs to the bus the chip sits
    // on, which need not be the board's default one.
    const int nakError = noAckErrorOn(buses, device.bus, boardNakError);

    // The text is cut at each comma, so an option value cannot contain one. The first piece is the
    // model and the rest are its options and faults.
    std::vector<std::string> words = split(text.substr(equals + 1), ',');
    device.model = words[0];
    // A built-in model, "none", or a chip library (by path or from the
    // chip folders), loaded here so that one that cannot be is refused
    // before the program starts.
    if (device.model != "none" && findI2cModel(device.model, problem) == nullptr) {
        // The lookup may have left its own reason, which is kept. If it left none, the name is
        // treated as unknown and the nearest known one is offered.
        if (problem.empty()) {
            problem = unknownWord("model", device.model, modelNames());
        }
        return false;
    }
    if (device.model == "none" && words.size() > 1) {
        problem = "none takes no options: it leaves the address empty";
        return false;
    }
    // The words this device takes are the options of its model, then the fault words. An unknown
    // key is measured against this joint list, so the hint in the message can come from either.
    std::vector<std::string> known;
    if (const I2cModel* model = findI2cModel(device.model)) {
        known = model->keys();
    }
    known.insert(known.end(), faultKeys().begin(), faultKeys().end());
    std::vector<std::string> given;
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t at = words[i].find('=');
        if (at == std::string::npos || at == 0) {
            problem = "'" + words[i] + "': not KEY=VALUE";
            return false;
        }
        const std::string key = words[i].substr(0, at);
        const std::string value = words[i].substr(at + 1);
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            problem = unknownWord("option", key, known);
            return false;
        }
        if (std::find(faultKeys().begin(), faultKeys().end(), key) != faultKeys().end()) {
            if (!takeFault(key, value, nakError, device.faults, given, problem)) {
                return false;
            }
        } else {
            // Model options are stored in the order given with their values unread. checkModel
            // judges them later, when the clock settings may have added more.
            device.options.emplace_back(key, value);
        }
    }
    out = std::move(device);
    return true;
}

// The result points into `devices` and goes stale once that vector grows or is destroyed.
const DeviceConfig* findDevice(const std::vector<DeviceConfig>& devices, const std::string& bus,
                               int address)
{
    for (const DeviceConfig& d : devices) {
        if (d.bus == bus && d.address == address) {
            return &d;
        }
    }
    return nullptr;
}

// The descriptions in order, each at an address of its own; then the clock
// at its default place unless a description took that place or put a
// clock elsewhere; `none` entries dropped. The models' options are checked
// by the caller once the clock settings are in.
bool readDevices(const std::vector<DeviceText>& texts, const std::string& bus, int nakError,
                 const std::vector<BusConfig>& buses, std::vector<DeviceConfig>& out,
                 std::string& error)
{
    // Entries with the model "none" stay in this list until the end. They must be seen by the test
    // for doubles and by the search for the clock's place before they are dropped. wheres[i] is
    // where described[i] came from.
    std::vector<DeviceConfig> described;
    std::vector<std::string> wheres;
    bool clockElsewhere = false;
    for (const DeviceText& text : texts) {
        if (isBusLine(text.text)) {
            continue;
        }
        DeviceConfig device;
        std::string problem;
        if (!readDevice(text.text, bus, nakError, buses, device, problem)) {
            error = text.where + ": " + problem;
            return false;
        }
        for (size_t i = 0; i < described.size(); ++i) {
            if (described[i].bus == device.bus && described[i].address == device.address) {
                error = text.where + ": " + hexAddress(device.address) + " on " + device.bus +
                        " taken twice (also " + wheres[i] + ")";
                return false;
            }
        }
        // One clock away from the default place is enough to keep the automatic one off the board.
        // A clock described at the default place is not noted here, as the search below finds it.
        if (device.model == "rtc" && (device.bus != bus || device.address != rtcAddress)) {
            clockElsewhere = true;
        }
        described.push_back(std::move(device));
        wheres.push_back(text.where);
    }
    out.clear();
    // With no descriptions a clock is added. With "none" at the clock's address the search finds
    // that entry, so nothing is added, and the loop below then drops it: this is how a board
    // without a clock is described. The added clock comes first in `out`.
    if (!clockElsewhere && findDevice(described, bus, rtcAddress) == nullptr) {
        DeviceConfig clock;
        clock.description = hexAddress(rtcAddress) + "=rtc";
        clock.bus = bus;
        clock.address = rtcAddress;
        clock.model = "rtc";
        out.push_back(std::move(clock));
    }
    for (DeviceConfig& device : described) {
        if (device.model != "none") {
            out.push_back(std::move(device));
        }
    }
    return true;
}

// The settings found in an environment, the first of each name.
using Found = std::map<std::string, std::string>;

bool collect(const char* const* environment, Found& found, std::string& error)
{
    std::vector<std::string> known(std::begin(names), std::end(names));
    // Both a null environment and one that starts with the null entry count as empty.
    for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = strchr(*entry, '=');
        if (strncmp(*entry, "BOARD_", 6) != 0 || equals == nullptr) {
            continue;
        }
        std::string name(*entry, static_cast<size_t>(equals - *entry));
        // One unknown BOARD_ name refuses the whole environment, so a misspelt setting is reported
        // and not quietly ignored. "BOARD_RTCS" is answered with "did you mean BOARD_RTC?".
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            error = "unknown setting " + name;
            const std::string near = nearestWord(name, known);
            error += near.empty() ? " (known: " + joined(known, ", ") + ")"
                                  : " (did you mean " + near + "?)";
            return false;
        }
        // emplace leaves an existing entry alone, so the first of two equal names wins.
        found.emplace(name, equals + 1);
    }
    return true;
}

// Reads the settings other than the devices and the clock's.
bool readPlainSettings(const Found& found, BoardConfig& out, std::string& error)
{
    // Null means the setting is absent. One that is set to nothing gives a pointer to an empty
    // string and still goes through its check.
    auto value = [&](const char* name) -> const std::string* {
        auto it = found.find(name);
        return it == found.end() ? nullptr : &it->second;
    };
    // Returns false so that a check can report and leave in one statement. It looks the value up
    // again and dereferences it, so it may be called just for a setting that is present.
    auto refuse = [&](const char* name, const std::string& problem) {
        error = lead(name, *value(name)) + problem;
        return false;
    };

    out.busPath = configuredBus();
    if (const std::string* v = value("BOARD_BUS")) {
        // The bus the build was made with is taken even if isBusName would refuse its form.
        if (*v != out.busPath && !isBusName(*v)) {
            return refuse("BOARD_BUS",
                          "not /dev/i2c-N with N in 0.." + std::to_string(maxBusNumber));
        }
        out.busPath = *v;
    }
    if (const std::string* v = value("BOARD_TIME")) {
        // readNumber knows no sign, so a leading '-' is cut off and put back at the end. The
        // search for non-digits then shuts out the 0x form and a second sign. Negating cannot
        // overflow, as maxWallSeconds is far below the 64-bit limit.
        const bool negative = !v->empty() && (*v)[0] == '-';
        const std::string magnitude = negative ? v->substr(1) : *v;
        uint64_t seconds = 0;
        if (magnitude.empty() || magnitude.find_first_not_of("0123456789") != std::string::npos ||
            !readNumber(magnitude, maxWallSeconds, seconds)) {
            return refuse("BOARD_TIME", "not whole seconds since 1970 in -" +
                                            std::to_string(maxWallSeconds) + ".." +
                                            std::to_string(maxWallSeconds));
        }
        out.wallSeconds = negative ? -static_cast<int64_t>(seconds) : static_cast<int64_t>(seconds);
    }
    if (const std::string* v = value("BOARD_ABSENT")) {
        // "/dev/a=EACCES:/dev/b" gives /dev/a with EACCES and /dev/b with ENOENT, the error used
        // when none is named. Empty pieces are skipped, so a doubled or trailing colon does no
        // harm, but a path cannot itself contain ':' or '='.
        for (const std::string& entry : split(*v, ':')) {
            if (entry.empty()) {
                continue;
            }
            const size_t equals = entry.find('=');
            const std::string path = entry.substr(0, equals);
            int errorNo = ENOENT;
            if (path.empty() || path[0] != '/') {
                return refuse("BOARD_ABSENT", "'" + path + "': not an absolute path");
            }
            if (equals != std::string::npos && !readError(entry.substr(equals + 1), errorNo)) {
                return refuse("BOARD_ABSENT",
                              "'" + entry.substr(equals + 1) + "': not " + errorWords);
            }
            out.absent.emplace_back(path, errorNo);
        }
    }
    if (const std::string* v = value("BOARD_IOCTL_FAIL")) {
        for (const std::string& entry : split(*v, ',')) {
            if (entry.empty()) {
                continue;
            }
            // The first colon ends the request; what follows may hold a second one and goes to
            // readFault whole. "0x10:EIO:2" is request 16, error EIO, after two events that pass.
            const size_t colon = entry.find(':');
            uint64_t request = 0;
            if (colon == std::string::npos) {
                return refuse("BOARD_IOCTL_FAIL", "'" + entry + "': not REQUEST:ERRNO[:SKIP]");
            }
            if (!readNumber(entry.substr(0, colon), UINT32_MAX, request)) {
                return refuse("BOARD_IOCTL_FAIL", "REQUEST '" + entry.substr(0, colon) +
                                                      "': not a request number in 0..0xffffffff");
            }
            IoctlRefusal refusal;
            refusal.request = static_cast<unsigned long>(request);
            std::string problem;
            if (!readFault(entry.substr(colon + 1), false, refusal.fault, problem)) {
                return refuse("BOARD_IOCTL_FAIL", problem);
            }
            out.ioctlRefusals.push_back(refusal);
        }
    }
    // Pointers to members let one loop fill four different fields. `count` tells readFault whether
    // the first part is a byte count or an error.
    const struct {
        const char* name;
        bool count;
        Fault BoardConfig::*fault;
    } faults[] = {
        {"BOARD_READ_FAIL", false, &BoardConfig::readFail},
        {"BOARD_WRITE_FAIL", false, &BoardConfig::writeFail},
        {"BOARD_SHORT_READ", true, &BoardConfig::shortRead},
        {"BOARD_SHORT_WRITE", true, &BoardConfig::shortWrite},
    };
    for (const auto& f : faults) {
        if (const std::string* v = value(f.name)) {
            std::string problem;
            if (!readFault(*v, f.count, out.*f.fault, problem)) {
                return refuse(f.name, problem);
            }
        }
    }
    if (const std::string* v = value("BOARD_NAK_ERROR")) {
        if (*v != "ENXIO" && *v != "EREMOTEIO") {
            return refuse("BOARD_NAK_ERROR", "not one of ENXIO, EREMOTEIO");
        }
        // Kept as a yes or no; parseSettings turns it back into the errno. A bus line with
        // nak-error= can still override it for its own bus.
        out.nakIsRemoteIo = *v == "EREMOTEIO";
    }
    const struct {
        const char* name;
        int64_t BoardConfig::*count;
    } counts[] = {
        {"BOARD_PASSES", &BoardConfig::passes},
        {"BOARD_EXIT_AFTER", &BoardConfig::exitAfter},
    };
    for (const auto& c : counts) {
        if (const std::string* v = value(c.name)) {
            uint64_t n = 0;
            if (!readNumber(*v, maxCount, n)) {
                return refuse(c.name, "not a count of sleeps in " + range(0, maxCount));
            }
            // A setting that is absent leaves the default of BoardConfig in place, while an
            // explicit 0 is stored as 0.
            out.*c.count = static_cast<int64_t>(n);
        }
    }
    if (const std::string* v = value("BOARD_STOP_SIGNAL")) {
        std::string problem;
        if (!readSignal(*v, out.stopSignal, problem)) {
            return refuse("BOARD_STOP_SIGNAL", problem);
        }
    }
    if (const std::string* v = value("BOARD_REAL_SLEEP")) {
        if (!readSwitch(*v, out.realSleep)) {
            return refuse("BOARD_REAL_SLEEP", "not one of 1, 0, yes, no");
        }
    }
    const struct {
        const char* name;
        std::string BoardConfig::*path;
        const char* what;
    } files[] = {
        {"BOARD_LOG", &BoardConfig::logPath, "a file, or - for standard error"},
        {"BOARD_PCAP", &BoardConfig::capturePath, "a file"},
        {"BOARD_DUMP", &BoardConfig::dumpPath, "a file"},
    };
    for (const auto& f : files) {
        if (const std::string* v = value(f.name)) {
            if (v->empty()) {
                return refuse(f.name, std::string("needs ") + f.what);
            }
            // The path is stored as written. Nothing is opened here, so a file that cannot be used
            // is not noticed at this point.
            out.*f.path = *v;
        }
    }
    return true;
}

// BOARD_RTC, BOARD_RTC_REGS and BOARD_RTC_ABSENT: words of the clock at its
// default place (time=, regs=, and not acknowledging).
bool applyClockSettings(const Found& found, BoardConfig& out, int nakError, std::string& error)
{
    // Points into out.devices, so nothing in this function may add or remove a device while it is
    // in use. It stays null when the descriptions left no clock at the default place.
    DeviceConfig* clock = nullptr;
    for (DeviceConfig& d : out.devices) {
        if (d.bus == out.busPath && d.address == rtcAddress && d.model == "rtc") {
            clock = &d;
        }
    }
    const std::string place = "the clock at " + hexAddress(rtcAddress) + " on " + out.busPath;
    // Called when a setting really has something to change. The settings are refused, not ignored,
    // when there is no clock to apply them to.
    auto needClock = [&](const char* name, const std::string& value) {
        if (clock == nullptr) {
            error = lead(name, value) + "no clock at " + hexAddress(rtcAddress) + " on " +
                    out.busPath + " (the device descriptions moved or removed it)";
            return false;
        }
        return true;
    };
    // Uses `clock` without a test, so needClock must have succeeded first; the || in the
    // conditions below sees to that order. A word already in the description is not overridden:
    // the two are reported as a conflict.
    auto addOption = [&](const char* name, const std::string& value, const std::string& key,
                         const std::string& word) {
        for (const auto& option : clock->options) {
            if (option.first == key) {
                error = lead(name, value) + place + " has " + key + "= in its description (" +
                        clock->description + ")";
                return false;
            }
        }
        clock->options.emplace_back(key, word);
        return true;
    };

    if (auto it = found.find("BOARD_RTC"); it != found.end()) {
        // The value is checked before the clock is looked for, so a malformed date is reported as
        // such even on a board without a clock. Once it has passed, the same text becomes the
        // time= option.
        if (!readDate(it->second)) {
            error = lead("BOARD_RTC", it->second) +
                    "not a date and time YYYY-MM-DDTHH:MM:SS in 2000..2099";
            return false;
        }
        if (!needClock("BOARD_RTC", it->second) ||
            !addOption("BOARD_RTC", it->second, "time", it->second)) {
            return false;
        }
    }
    if (auto it = found.find("BOARD_RTC_REGS"); it != found.end()) {
        std::string hex;
        size_t count = 0;
        std::string text = it->second;
        // Commas and tabs become spaces, and empty pieces are skipped below, so bytes may be
        // parted by any mix of the three.
        std::replace(text.begin(), text.end(), ',', ' ');
        std::replace(text.begin(), text.end(), '\t', ' ');
        for (const std::string& part : split(text, ' ')) {
            if (part.empty()) {
                continue;
            }
            uint8_t byte = 0;
            if (!readHexByte(part, byte)) {
                error = lead("BOARD_RTC_REGS", it->second) + "'" + part +
                        "': not a hex byte (one or two digits)";
                return false;
            }
            static const char digits[] = "0123456789abcdef";
            // The bytes are written again as two digits each with nothing between them, the form
            // of the regs= option: "1, 0x2A" becomes "012a". The comma-separated original could
            // not stand in a description, where a comma starts a new option.
            hex += digits[byte >> 4];
            hex += digits[byte & 0xF];
            ++count;
        }
        if (count > RtcChip::registerCount) {
            error = lead("BOARD_RTC_REGS", it->second) + std::to_string(count) +
                    " bytes, the chip has " + std::to_string(RtcChip::registerCount) + " registers";
            return false;
        }
        // A list without a byte adds no option and asks for no clock, so an empty setting is
        // accepted on any board.
        if (count > 0 && (!needClock("BOARD_RTC_REGS", it->second) ||
                          !addOption("BOARD_RTC_REGS", it->second, "regs", hex))) {
            return false;
        }
    }
    if (auto it = found.find("BOARD_RTC_ABSENT"); it != found.end()) {
        bool absent = false;
        if (!readSwitch(it->second, absent)) {
            error = lead("BOARD_RTC_ABSENT", it->second) + "not one of 1, 0, yes, no";
            return false;
        }
        // "0" and "no" change nothing and are accepted without a clock. They do not take back a
        // no-chip fault that the description has set.
        if (absent) {
            if (!needClock("BOARD_RTC_ABSENT", it->second)) {
                return false;
            }
            if (clock->faults.noAck.armed()) {
                error = lead("BOARD_RTC_ABSENT", it->second) + place +
                        " has a no-chip fault in its description (" + clock->description + ")";
                return false;
            }
            // The same values that takeFault sets for fault=no-chip. The error comes from the
            // caller, which has already allowed for a nak-error= of the clock's bus.
            clock->faults.noAck.times = -1;
            clock->faults.noAck.error = nakError;
        }
    }
    return true;
}

}  // namespace

const char* configuredBus()
{
    return BOARDRT_I2C_DEVICE;
}

const std::vector<std::string>& settingNames()
{
    // Built at the first call, so it can be used before the constructors of this file have run;
    // `names` itself is constant data and needs none.
    static const std::vector<std::string> all(std::begin(names), std::end(names));
    return all;
}

std::string nearestWord(const std::string& word, const std::vector<std::string>& known)
{
    // Edit distance with a swap of neighbours as one edit.
    auto distance = [](const std::string& a, const std::string& b) {
        // d[i][j] is the number of edits that turn the first i letters of `a` into the first j
        // letters of `b`. The first row and column are plain insertions and deletions; each other
        // cell takes the cheapest step from its neighbours, and the last cell is the answer.
        std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
        for (size_t i = 0; i <= a.size(); ++i) {
            d[i][0] = i;
        }
        for (size_t j = 0; j <= b.size(); ++j) {
            d[0][j] = j;
        }
        for (size_t i = 1; i <= a.size(); ++i) {
            for (size_t j = 1; j <= b.size(); ++j) {
                const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
                // The last two letters of both beginnings are the same pair crossed over, so one
                // edit covers both. "BORAD" is thus 1 away from "BOARD", where two replacements
                // would count 2.
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
                }
            }
        }
        return d[a.size()][b.size()];
    };
    std::string best;
    size_t bestDistance = SIZE_MAX;
    for (const std::string& candidate : known) {
        const size_t dist = distance(word, candidate);
        // The strict comparison keeps the earlier of two equally close words, so the order of
        // `known` decides a tie.
        if (dist < bestDistance) {
            best = candidate;
            bestDistance = dist;
        }
    }
    // A few letters off, and fewer than a third of the word's.
    const bool near = bestDistance > 0 && bestDistance <= 3 && bestDistance * 3 <= best.size();
    // The limit is measured on the known word: one edit needs at least three letters, two need
    // six, three need nine. A distance of 0 gives no hint, since the word is then known already.
    // With an empty list the distance stays SIZE_MAX and fails the test for 3 before it is
    // multiplied.
    return near ? best : std::string();
}

std::vector<std::pair<int, std::string>> descriptionLines(const std::string& text)
{
    std::vector<std::pair<int, std::string>> out;
    int number = 0;
    for (const std::string& line : split(text, '\n')) {
        // Counted before blank and comment lines are skipped, so the number is the line's place in
        // the text, starting at 1.
        ++number;
        const size_t first = line.find_first_not_of(" \t\r");
        // '#' starts a comment as the first character after the blanks; further on it belongs to
        // the description. Stripping '\r' lets texts with CRLF line ends through.
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        const size_t last = line.find_last_not_of(" \t\r");
        out.emplace_back(number, line.substr(first, last - first + 1));
    }
    return out;
}

std::string withAbsoluteFiles(const std::string& description, const std::string& folder)
{
    std::vector<std::string> words = split(description, ',');
    // A folder of "/" already ends in the slash, and a second one would give "//name".
    const std::string joiner = folder == "/" ? "" : "/";
    // A chip library named by a relative path.
    const size_t model = words.empty() ? std::string::npos : words[0].find('=');
    // A model without a slash is a name and stays as it is. With folder "/srv/b", "0x20=lib/x.so"
    // becomes "0x20=/srv/b/lib/x.so", while "0x20=rtc" and a model that starts with "/" are
    // unchanged. A bus line normally has no '=' in its first word and is passed over.
    if (model != std::string::npos && words[0].find('/', model) != std::string::npos &&
        words[0].compare(model + 1, 1, "/") != 0) {
        words[0] = words[0].substr(0, model + 1) + folder + joiner + words[0].substr(model + 1);
    }
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t at = words[i].find('=');
        // Takes the keys that end in "file", such as file= itself or a longer name with that
        // ending. The test for at least four letters comes first, as `at - 4` would wrap below
        // zero without it.
        if (at == std::string::npos || at < 4 || words[i].compare(at - 4, 4, "file") != 0) {
            continue;
        }
        const std::string value = words[i].substr(at + 1);
        if (!value.empty() && value[0] != '/') {
            words[i] = words[i].substr(0, at + 1) + folder + (folder == "/" ? "" : "/") + value;
        }
    }
    return joined(words, ",");
}

std::string joinEntries(const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries) {
        text += entry;
        // The zero byte follows each entry, the last one too. It can part them because an
        // environment string cannot contain one, while blanks, commas and newlines can occur in a
        // value.
        text += '\0';
    }
    return text;
}

std::vector<std::string> splitEntries(const std::string& text)
{
    std::vector<std::string> entries;
    size_t start = 0;
    // Undoes joinEntries. The loop ends when `start` reaches the size, so the final zero byte adds
    // no empty entry, where split would give one. A text whose last zero byte is missing still
    // yields its last entry.
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

const char* entryValue(const std::vector<std::string>& entries, const char* name)
{
    const size_t length = strlen(name);
    for (const std::string& entry : entries) {
        // The '=' right after the name keeps "BOARD_RTC" from matching "BOARD_RTC_REGS=...", and
        // the size test makes that position valid to read. The first match wins. The pointer leads
        // into the entry's own string, so it holds as long as `entries` is not changed.
        if (entry.size() > length && entry.compare(0, length, name) == 0 && entry[length] == '=') {
            return entry.c_str() + length + 1;
        }
    }
    return nullptr;
}

bool readRunSettings(const std::string& path, std::vector<std::string>& entries, std::string& error)
{
    std::vector<uint8_t> bytes;
    int why = 0;
    if (!readWholeFile(path, bytes, size_t{64} << 20, why)) {
        error = "cannot read the run's settings " + path + ": " + strerror(why) +
                " (the boardsim command that started the run has ended)";
        return false;
    }
    // Reached after a full read; on failure the caller's entries are left as they were.
    entries = splitEntries(std::string(bytes.begin(), bytes.end()));
    return true;
}

bool parseSettings(const char* const* environment, BoardConfig& out, std::string& error,
                   const std::vector<DeviceText>* devices)
{
    // `out` starts from the defaults, so nothing of an earlier call remains. It is filled step by
    // step and may be half done when the result is false, so callers must drop it then.
    out = BoardConfig();
    error.clear();
    Found found;
    if (!collect(environment, found, error) || !readPlainSettings(found, out, error)) {
        return false;
    }
    // The chip folders before any device names a chip from them.
    auto chipPath = found.find("BOARD_CHIP_PATH");
    setChipPath(chipPath != found.end() ? chipPath->second : std::string());
    const int nakError = out.nakIsRemoteIo ? EREMOTEIO : ENXIO;

    std::vector<DeviceText> listed;
    // A list passed in takes the place of BOARD_DEVICES entirely, even when it is empty; the two
    // are not merged.
    if (devices != nullptr) {
        listed = *devices;
    } else if (auto it = found.find("BOARD_DEVICES"); it != found.end()) {
        for (const auto& [line, text] : descriptionLines(it->second)) {
            listed.push_back({text, "BOARD_DEVICES: " + text});
        }
    }
    std::vector<BusConfig> described;
    // The order matters and || keeps it: devices need the buses for their no-acknowledge error,
    // and the clock settings need the finished device list to find their clock. The first failure
    // ends the chain with its message in `error`.
    if (!readBuses(listed, described, error) ||
        !readDevices(listed, out.busPath, nakError, described, out.devices, error) ||
        !applyClockSettings(found, out, noAckErrorOn(described, out.busPath, nakError), error)) {
        return false;
    }
    // Every bus once: the configured one, the described ones, then those
    // only a chip names.
    auto addBus = [&](const std::string& path) {
        for (const BusConfig& bus : out.buses) {
            if (bus.path == path) {
                return;
            }
        }
        BusConfig bus;
        bus.path = path;
        // A described bus brings its adapter kind, functionality and error along; a bus without a
        // description keeps the defaults and gets just its path.
        for (const BusConfig& d : described) {
            if (d.path == path) {
                bus = d;
            }
        }
        out.buses.push_back(bus);
    };
    // This comes first, so the configured bus is out.buses[0] whether or not a line describes it.
    addBus(out.busPath);
    for (const BusConfig& bus : described) {
        addBus(bus.path);
    }
    for (const DeviceConfig& device : out.devices) {
        addBus(device.bus);
    }
    // Each model checks its own words: the clock settings as the settings,
    // a description where the user wrote it.
    for (const DeviceConfig& device : out.devices) {
        std::string problem;
        if (!checkModel(device, problem)) {
            // The clock added by readDevices has no entry in `listed`, so its description stands
            // in for the place. A device the user described is found by its text and named by
            // where it was written.
            std::string where = device.description;
            for (const DeviceText& text : listed) {
                if (text.text == device.description) {
                    where = text.where;
                }
            }
            error = where + ": " + problem;
            return false;
        }
    }
    return true;
}

}  // namespace boardrt::sim
