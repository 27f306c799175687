// SPDX-License-Identifier: MIT
// The "regs" chip model: registers behind a pointer, as RegisterFileModel.h
// describes them.
#include "RegisterFileModel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BuiltInChip.h"
#include "ModelFile.h"

namespace boardrt::sim {

namespace {

// read() refuses options outside this list. regsKeyNames at the end of the file repeats the same
// names for the chip interface, so a new option has to be added to both.
const std::vector<std::string>& regsKeys()
{
    static const std::vector<std::string> keys = {"size",           "width",    "addr-width",
                                                  "auto-increment", "wrap",     "init",
                                                  "init-file",      "readonly", "mask"};
    return keys;
}

// A plain decimal or 0x-hexadecimal number, as the option readers take it.
bool parseNumber(const std::string& text, uint64_t& out)
{
    // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and refused for
    // its 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // Eight digits at most keep the value within 0xFFFFFFFF, so strtoull cannot overflow. Checking
    // each character first also rules out signs and spaces, which strtoull would accept.
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string::npos) {
        return false;
    }
    out = strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    return true;
}

std::string hexNumber(uint64_t value)
{
    char text[24];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Empty pieces are kept: "0+" gives "0" and "", and an empty text gives one empty piece. The
// result therefore has at least one element, which readList() relies on for front() and back(),
// and parseNumber() then refuses the empty ones.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(separator, from);
        out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) {
            return out;
        }
        from = at + 1;
    }
}

constexpr uint16_t noMask = 0xFFFF;  // a register without a mask of its own

// read() replaces these defaults. `writable` stays empty until read() gives it one entry per
// register; readList() and store() index it without a check of their own.
struct Config {
    uint32_t size = 256;
    unsigned width = 1;
    unsigned addrWidth = 1;
    bool autoIncrement = true;
    uint32_t wrap = 255;
    // The writable bits of each register; noMask for "all of them".
    std::vector<uint16_t> writable;
};

// One list option ("readonly=0+2-3", "mask=1:0x7f+3:0x0f"): each item's
// registers and, for a mask, its bits, set into config.writable. `named`
// marks the registers either list named already.
void readList(DeviceOptions& options, const std::string& key, bool withBits, Config& config,
              std::vector<bool>& named)
{
    const std::string value = options.text(key, "");
    // An earlier error ends the work here, so the first list's message is not followed by one from
    // the second.
    if (value.empty() || !options.error.empty()) {
        return;
    }
    const std::string where = key + "=" + value + ": ";
    const std::string example = withBits ? " (e.g. mask=1:0x7f+3:0x0f)" : " (e.g. readonly=0+2-3)";
    const uint64_t widest = config.width == 2 ? 0xFFFF : 0xFF;
    for (const std::string& item : split(value, '+')) {
        std::string registers = item;
        // For readonly this stays 0, meaning no writable bits, so both lists end up as the same
        // kind of entry in config.writable.
        uint64_t bits = 0;
        if (withBits) {
            size_t colon = item.find(':');
            if (colon == std::string::npos || !parseNumber(item.substr(colon + 1), bits)) {
                options.fail(where + "'" + item + "' is not REG:BITS or FIRST-LAST:BITS" + example);
                return;
            }
            if (bits > widest) {
                options.fail(where + "bits " + item.substr(colon + 1) +
                             " wider than width=" + std::to_string(config.width));
                return;
            }
            registers = item.substr(0, colon);
        }
        // A single number gives one piece that serves as both ends; "2-3" gives first 2 and last
        // 3. "1-2-3" has too many pieces, and "-3" fails on its empty first one.
        std::vector<std::string> ends = split(registers, '-');
        uint64_t first = 0;
        uint64_t last = 0;
        if (ends.size() > 2 || !parseNumber(ends.front(), first) ||
            !parseNumber(ends.back(), last)) {
            options.fail(where + "'" + registers + "' is not a register or FIRST-LAST" + example);
            return;
        }
        if (last < first) {
            options.fail(where + "range " + registers + " runs backwards");
            return;
        }
        // Since first <= last at this point, checking `last` alone keeps the whole range inside
        // `named` and `writable`.
        if (last >= config.size) {
            options.fail(where + "register " + hexNumber(last) +
                         " not below size=" + std::to_string(config.size));
            return;
        }
        for (size_t r = static_cast<size_t>(first); r <= last; ++r) {
            // `named` is shared by both calls, so readonly=2-3 with mask=3:0x0f fails on register
            // 0x3, as does a repeat within one list.
            if (named[r]) {
                options.fail(where + "register " + hexNumber(r) + " named twice");
                return;
            }
            named[r] = true;
            config.writable[r] = static_cast<uint16_t>(bits);
        }
    }
}

// The changing fields at the head of the chip's state region; the
// registers (size * width bytes, each MSB first) follow it.
struct RegisterFields {
    // Neither start() nor stop() resets the pointer; that is how a read without an address
    // continues from the last position.
    uint32_t pointer;
    // Built big-endian: bytes 0x01 0x2c give 0x012c, register 300.
    uint32_t addressValue;  // register address so far
    uint8_t phase;          // byte of the register the next one is
    // Stops counting at addrWidth; from then on the bytes of the message are data.
    uint8_t addressSeen;    // register-address bytes of this write message so far
    uint8_t refused;        // this message's register address was not acknowledged
};

// The object holds only the constant configuration and power-on contents; what changes lives in
// the state region passed to each call. start() opens a message, write() takes address bytes and
// then data through store() and step(), and read() uses the same offset() and step() to stream
// bytes out.
class RegisterFile {
public:
    RegisterFile(Config c, std::vector<uint8_t> contents)
        : config(std::move(c)), initial(std::move(contents))
    {
    }
    static RegisterFile* read(DeviceOptions& options);

    size_t stateSize() const { return sizeof(RegisterFields) + initial.size(); }
    // Copies the registers only. The fields at the head are left as they are, so the region has to
    // arrive zeroed for the pointer to begin at 0.
    void init(uint8_t* s) const { memcpy(bytesOf(s), initial.data(), initial.size()); }

    bool start(uint8_t* s, bool read, uint64_t now)
    {
        (void)now;
        (void)read;
        RegisterFields& f = fields(s);
        f.phase = 0;
        f.addressSeen = 0;
        f.addressValue = 0;
        f.refused = 0;
        return true;
    }

    // Returns how many bytes were acknowledged. With size=16 and one address byte, the message
    // 0x20 0x55 returns 0, as its first byte already names no register.
    size_t write(uint8_t* s, const uint8_t* in, size_t count, uint64_t now)
    {
        (void)now;
        RegisterFields& f = fields(s);
        for (size_t i = 0; i < count; ++i) {
            // The refusal is kept in the state, so if the same message continues in another call,
            // that call accepts nothing either.
            if (f.refused != 0) {
                return i;
            }
            if (f.addressSeen < config.addrWidth) {
                f.addressValue = (f.addressValue << 8) | in[i];
                if (++f.addressSeen == config.addrWidth) {
                    if (f.addressValue >= config.size) {
                        f.refused = 1;  // no such register: no acknowledge
                        return i;
                    }
                    // The pointer changes only once the address is complete and in range; a
                    // partial or refused address leaves it alone.
                    f.pointer = f.addressValue;
                    f.phase = 0;
                }
                continue;
            }
            store(s, f, in[i]);
            step(f);
        }
        return count;
    }

    void read(uint8_t* s, uint8_t* out, size_t count, uint64_t now)
    {
        (void)now;
        RegisterFields& f = fields(s);
        const uint8_t* bytes = bytesOf(s);
        for (size_t i = 0; i < count; ++i) {
            out[i] = bytes[offset(f)];
            step(f);
        }
    }

    void startForOther(uint8_t*, uint64_t) {}
    bool finish(uint8_t*, std::string&) const { return true; }

    // Drops a half-received address along with any refusal, but leaves the pointer for the next
    // message.
    void stop(uint8_t* s, uint64_t now)
    {
        (void)now;
        RegisterFields& f = fields(s);
        f.phase = 0;
        f.addressSeen = 0;
        f.addressValue = 0;
        f.refused = 0;
    }

    static constexpr const char* layout()
    {
        // Describes RegisterFields and the bytes behind it, so a change to that struct needs a
        // matching change here.
        return "regs 2: pointer u32, addressValue u32, phase u8, addressSeen u8, refused u8; "
               "registers u8[size * width]";
    }

    // Sixteen bytes a line: sixteen byte registers or eight word registers
    // (four digits each), each line led by the number of its first register.
    std::string dump(uint8_t* s, uint64_t now) const
    {
        (void)now;
        const uint8_t* bytes = bytesOf(s);
        // Up to 256 registers the highest number is ff, so two digits suffice.
        const int digits = config.size > 256 ? 4 : 2;
        const uint32_t perLine = 16 / config.width;
        std::string out;
        char piece[16];
        for (uint32_t r = 0; r < config.size; ++r) {
            if (r % perLine == 0) {
                snprintf(piece, sizeof piece, "%0*x:", digits, static_cast<unsigned>(r));
                out += piece;
            }
            out += ' ';
            for (unsigned b = 0; b < config.width; ++b) {
                snprintf(piece, sizeof piece, "%02x", bytes[r * config.width + b]);
                out += piece;
            }
            // Also ends a short last line: 20 byte registers give a line of 16 and a line of 4.
            if (r % perLine == perLine - 1 || r + 1 == config.size) {
                out += '\n';
            }
        }
        return out;
    }

private:
    // The region must be aligned for the uint32_t members.
    static RegisterFields& fields(uint8_t* s) { return *reinterpret_cast<RegisterFields*>(s); }
    static uint8_t* bytesOf(uint8_t* s) { return s + sizeof(RegisterFields); }
    // The byte the pointer and phase are on; a stray region cannot take the
    // model out of its registers.
    size_t offset(RegisterFields& f) const
    {
        // The corrected values are written back to the state, so this changes `f` even though the
        // method is const.
        f.pointer %= config.size;
        f.phase = static_cast<uint8_t>(f.phase % config.width);
        return size_t{f.pointer} * config.width + f.phase;
    }

    void store(uint8_t* s, RegisterFields& f, uint8_t value)
    {
        // offset() has to come first: it brings f.pointer below size, which the lookup in
        // config.writable depends on.
        const size_t at = offset(f);
        uint16_t mask = config.writable[f.pointer];
        // The first byte of a word register is its high half, so it takes the mask's high byte.
        uint8_t writable = config.width == 2 && f.phase == 0 ? static_cast<uint8_t>(mask >> 8)
                                                             : static_cast<uint8_t>(mask);
        uint8_t& byte = bytesOf(s)[at];
        // With writable bits 0x0f, a register holding 0xa5 and a written 0x3c become 0xac: the
        // high digit stays, the low one is replaced.
        byte = static_cast<uint8_t>((byte & ~writable) | (value & writable));
    }

    // After each byte: the next byte of the register, or the next register.
    void step(RegisterFields& f)
    {
        if (++f.phase < config.width) {
            return;
        }
        f.phase = 0;
        if (config.autoIncrement) {
            // A pointer set beyond `wrap` still runs to the last register: with size=8 and wrap=3,
            // it goes from 5 to 6, 7 and 0, and from then on cycles through 0..3.
            f.pointer =
                f.pointer == config.wrap || f.pointer + 1 >= config.size ? 0 : f.pointer + 1;
        }
    }

    const Config config;
    const std::vector<uint8_t> initial;  // the registers at power-on
};

// Returns a new object that the caller owns, or nullptr with the reason in options.error.
RegisterFile* RegisterFile::read(DeviceOptions& options)
{
    Config config;
    config.addrWidth = static_cast<unsigned>(options.number("addr-width", 1, 1, 2));
    config.width = static_cast<unsigned>(options.number("width", 1, 1, 2));
    config.size = static_cast<uint32_t>(options.number("size", 256, 1, 65536));
    if (config.addrWidth == 1 && config.size > 256) {
        options.fail("size=" + std::to_string(config.size) +
                     ": one address byte reaches 256 registers (addr-width=2 reaches 65536)");
    }
    // Stops before size is used further: the range of `wrap` and the lengths of the vectors below
    // are derived from it.
    if (!options.error.empty()) {
        return nullptr;
    }
    config.autoIncrement = options.flag("auto-increment", true);
    config.wrap =
        static_cast<uint32_t>(options.number("wrap", config.size - 1, 0, config.size - 1));

    const size_t byteCount = static_cast<size_t>(config.size) * config.width;
    const bool haveInit = options.has("init");
    const bool haveFile = options.has("init-file");
    std::vector<uint8_t> init = options.hex("init");
    const std::string initFile = options.text("init-file", "");
    std::string initWord = "init";
    if (haveInit && haveFile) {
        options.fail("init and init-file: give one");
    } else if (haveFile && options.error.empty()) {
        initWord = "init-file=" + initFile;
        int error = 0;
        // The limit of 1 << 24 bytes is the 16 MiB named in the message. It bounds the file
        // itself; the check against the register space follows below.
        if (!readModelFile(initFile, init, size_t{1} << 24, error)) {
            options.fail(initWord + ": " +
                         (error == EFBIG ? "larger than 16 MiB" : strerror(error)));
        }
    }
    // Checks both sources alike, with initWord naming the one used. This also guarantees that the
    // copy into `contents` fits.
    if (options.error.empty() && init.size() > byteCount) {
        options.fail(initWord + ": " + std::to_string(init.size()) + " bytes, more than the " +
                     std::to_string(byteCount) + " of size=" + std::to_string(config.size) +
                     (config.width == 2 ? ",width=2" : ""));
    } else if (options.error.empty() && init.size() % config.width != 0) {
        options.fail(initWord + ": " + std::to_string(init.size()) +
                     " bytes, not whole registers of width=2");
    }

    // Every register starts fully writable; the lists then narrow the ones they name. Both vectors
    // need their full length before readList() indexes them.
    config.writable.assign(config.size, noMask);
    std::vector<bool> named(config.size, false);
    if (options.error.empty()) {
        readList(options, "readonly", false, config, named);
        readList(options, "mask", true, config, named);
    }
    options.refuseOthers(regsKeys());
    if (!options.error.empty()) {
        return nullptr;
    }
    // Registers beyond the given bytes stay 0: init=1900 sets the first two bytes to 0x19 and
    // 0x00.
    std::vector<uint8_t> contents(byteCount, 0);
    std::copy(init.begin(), init.end(), contents.begin());
    return new RegisterFile(std::move(config), std::move(contents));
}

// The nullptr marks the end of the names.
const char* const regsKeyNames[] = {"size", "width",     "addr-width", "auto-increment", "wrap",
                                    "init", "init-file", "readonly",   "mask",           nullptr};
const boardsim_chip_ops regsOps = BuiltInChip<RegisterFile>::ops(
    "regs", "a register file (sensors, ID registers): size, width, init, read-only bits",
    regsKeyNames, RegisterFile::layout(), true, false, false);

}  // namespace

// Has to stay below regsOps, whose summary it reads: objects in one source file are initialized in
// the order they are defined.
const I2cModel registerFileModel = {"regs", regsOps.summary, &regsKeys, nullptr, &regsOps};

}  // namespace boardrt::sim
