// SPDX-License-Identifier: MIT
// The "eeprom" chip model: page writes, the write cycle, write protection
// and contents kept in a file, as EepromModel.h describes them.
#include "EepromModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "BuiltInChip.h"
#include "ModelFile.h"

namespace boardrt::sim {

namespace {

// Simulates a serial EEPROM whose changing state lies entirely in a region of bytes passed to each
// call as `s`, while the object holds only constants. Eeprom::read() checks the options and builds
// the object, and init() copies the starting contents into the region. In a transfer start()
// resets the address phase and tells whether the chip answers, write() takes the address and then
// gathers data for one page, and stop() stores that page and begins the write cycle. finish()
// saves the memory to the file, if one is set. BuiltInChip turns the class into the operations
// that eepromModel publishes.
const std::vector<std::string>& eepromKeys()
{
    static const std::vector<std::string> keys = {
        "part", "size", "page", "addr-width", "write-cycle", "wp", "file", "init", "fill"};
    return keys;
}

struct Part {
    const char* name;
    uint32_t size;
    uint32_t page;
};

// One address byte up to 256 bytes, two above.
constexpr Part parts[] = {
    {"24c01", 128, 8},     {"24c02", 256, 8},     {"24c32", 4096, 32},    {"24c64", 8192, 32},
    {"24c128", 16384, 64}, {"24c256", 32768, 64}, {"24c512", 65536, 128},
};

bool powerOfTwo(uint64_t n)
{
    // n & (n - 1) clears the lowest set bit, so only a single bit leaves zero: 64 & 63 is 0, but
    // 96 & 95 is 64. Zero has no bit set and is excluded separately.
    return n != 0 && (n & (n - 1)) == 0;
}

// The page of the part of that size; 16 for sizes no one-address part has.
uint32_t defaultPage(uint32_t size)
{
    for (const Part& part : parts) {
        if (part.size == size) {
            return part.page;
        }
    }
    return 16;
}

// After a successful Eeprom::read() size and page are powers of two and page is at most size. The
// masks size - 1 and page - 1 in the transfer code depend on that.
struct Config {
    uint32_t size = 256;
    uint32_t page = 8;
    unsigned addrWidth = 1;
    uint64_t writeCycle = 5000;  // µs
    bool writeProtect = false;
    std::string file;
};

// The changing fields at the head of the chip's state region; the memory
// (size bytes), the page of pending data bytes and which of them were
// loaded (page bytes each) follow it.
struct EepromFields {
    // A start is refused while the board time is below this value.
    uint64_t cycleEnd;      // board time the write cycle ends
    // Stays below size, because each store is masked or lies inside a page of the memory.
    uint32_t counter;       // the address counter
    // Collects the address bytes, high byte first, and reaches the counter only when addrWidth of
    // them have come.
    uint32_t addressValue;  // address so far
    uint32_t pendingBase;   // page of the pending bytes
    uint8_t addressSeen;
    // Set with the first data byte loaded. It lets stop() tell a page write from a message of
    // address bytes only.
    uint8_t hasPending;
};

class Eeprom {
public:
    Eeprom(Config c, std::vector<uint8_t> contents)
        : config(std::move(c)), initial(std::move(contents))
    {
    }
    static Eeprom* read(DeviceOptions& options);

    size_t stateSize() const
    {
        // For a 24c02 this is sizeof(EepromFields) + 256 + 2 * 8. The order of the parts is fixed
        // by memoryOf(), pendingOf() and loadedOf().
        return sizeof(EepromFields) + config.size + 2 * size_t{config.page};
    }
    // Fills only the memory. The fields and the loaded marks are left as the region has them, and
    // the model needs them to be zero at power-on.
    void init(uint8_t* s) const { memcpy(memoryOf(s), initial.data(), config.size); }

    // The address phase needs no reset here, since the next start() to this chip does it.
    void startForOther(uint8_t* s, uint64_t)
    {
        dropPending(s);  // the bytes are abandoned as by a repeated start to itself
    }

    bool start(uint8_t* s, bool read, uint64_t now)
    {
        (void)read;
        dropPending(s);  // a repeated start in place of the stop
        EepromFields& f = fields(s);
        f.addressSeen = 0;
        f.addressValue = 0;
        // False means no acknowledge. After a stop at 1000 with a write cycle of 5000, a start at
        // 5999 is refused and one at 6000 is answered. The counter is untouched, so a read can go
        // on from it.
        return now >= f.cycleEnd;
    }

    size_t write(uint8_t* s, const uint8_t* in, size_t count, uint64_t now)
    {
        (void)now;
        EepromFields& f = fields(s);
        uint8_t* pending = pendingOf(s);
        uint8_t* loaded = loadedOf(s);
        for (size_t i = 0; i < count; ++i) {
            if (f.addressSeen < config.addrWidth) {
                f.addressValue = (f.addressValue << 8) | in[i];
                // With two address bytes 0x11 and 0x40 the value is 0x1140; a memory of 4096 bytes
                // masks it with 0xFFF to 0x140. A message that ends before the last address byte
                // leaves the counter alone.
                if (++f.addressSeen == config.addrWidth) {
                    f.counter = f.addressValue & (config.size - 1);
                }
                continue;
            }
            // Masks keep a stray region from taking the model out of its memory.
            const uint32_t counter = f.counter & (config.size - 1);
            const uint32_t base = counter & ~(config.page - 1);
            // Under write protection nothing becomes pending, so stop() starts no cycle, but the
            // counter still moves on.
            if (!config.writeProtect) {
                f.pendingBase = base;
                pending[counter - base] = in[i];
                loaded[counter - base] = 1;
                f.hasPending = 1;
            }
            // Only the bits inside the page advance. With 8-byte pages a counter of 0x0F has base
            // 0x08 and slot 7, and the next byte goes to 0x08 + (0x10 & 7) = 0x08.
            f.counter = base + ((counter + 1) & (config.page - 1));
        }
        return count;
    }

    void read(uint8_t* s, uint8_t* out, size_t count, uint64_t now)
    {
        (void)now;
        EepromFields& f = fields(s);
        const uint8_t* memory = memoryOf(s);
        uint32_t counter = f.counter;
        for (size_t i = 0; i < count; ++i) {
            // Masked before each access, so a read of a 256-byte memory goes from 0xFF to 0x00.
            // Unlike in write(), page borders play no part.
            counter &= config.size - 1;
            out[i] = memory[counter++];
        }
        f.counter = counter & (config.size - 1);
    }

    void stop(uint8_t* s, uint64_t now)
    {
        EepromFields& f = fields(s);
        // Without loaded data the stop neither changes the memory nor starts a write cycle.
        if (f.hasPending != 0) {
            const uint32_t base = f.pendingBase & (config.size - 1) & ~(config.page - 1);
            uint8_t* memory = memoryOf(s);
            const uint8_t* pending = pendingOf(s);
            const uint8_t* loaded = loadedOf(s);
            for (uint32_t i = 0; i < config.page; ++i) {
                // Bytes of the page that the message did not load keep their stored value.
                if (loaded[i] != 0) {
                    memory[base + i] = pending[i];
                }
            }
            f.cycleEnd = now + config.writeCycle;
        }
        // Clears the loaded marks after they were used; left set, they would store old bytes again
        // with the next page write.
        dropPending(s);
        f.addressSeen = 0;
        f.addressValue = 0;
    }

    // Describes EepromFields and the three arrays behind it. The text has to change together with
    // their order, sizes or meaning.
    static constexpr const char* layout()
    {
        return "eeprom 2: cycleEnd u64, counter u32, addressValue u32, pendingBase u32, "
               "addressSeen u8, hasPending u8; memory u8[size], pending u8[page], "
               "loaded u8[page]";
    }

    std::string dump(uint8_t* s, uint64_t now) const
    {
        (void)now;
        const uint8_t* memory = memoryOf(s);
        // Four digits are enough for the largest memory, whose last address is 0xffff.
        const int digits = config.size > 256 ? 4 : 2;
        std::string out;
        char piece[16];
        for (uint32_t a = 0; a < config.size; ++a) {
            if (a % 16 == 0) {
                snprintf(piece, sizeof piece, "%0*x:", digits, static_cast<unsigned>(a));
                out += piece;
            }
            snprintf(piece, sizeof piece, " %02x", memory[a]);
            out += piece;
            // The size is a power of two of at least 128, so the last line is a full one and ends
            // with a newline too.
            if (a % 16 == 15) {
                out += '\n';
            }
        }
        return out;
    }

    bool finish(uint8_t* s, std::string& error) const
    {
        // Without a file the contents end with the run, and that counts as success.
        if (config.file.empty()) {
            return true;
        }
        int failure = 0;
        if (!writeModelFile(config.file, memoryOf(s), config.size, failure)) {
            error = "file=" + config.file + ": " + strerror(failure);
            return false;
        }
        return true;
    }

private:
    // The region has to be aligned for a uint64_t; FakeBoard::share() puts chip regions at 16-byte
    // steps.
    static EepromFields& fields(uint8_t* s) { return *reinterpret_cast<EepromFields*>(s); }
    static uint8_t* memoryOf(uint8_t* s) { return s + sizeof(EepromFields); }
    uint8_t* pendingOf(uint8_t* s) const { return memoryOf(s) + config.size; }
    uint8_t* loadedOf(uint8_t* s) const { return pendingOf(s) + config.page; }

    void dropPending(uint8_t* s) const
    {
        EepromFields& f = fields(s);
        // A loaded mark is set only together with hasPending, so when that is 0 the marks are
        // already clear and the memset can be left out.
        if (f.hasPending != 0) {
            memset(loadedOf(s), 0, config.page);
            f.hasPending = 0;
        }
    }

    const Config config;
    const std::vector<uint8_t> initial;  // the contents at power-on
};

// What a file other than a regular one is, for messages.
const char* kindOf(mode_t mode)
{
    // Directories are not named here, because the caller reports them as EISDIR.
    return S_ISFIFO(mode)   ? "a FIFO"
           : S_ISCHR(mode)  ? "a character device"
           : S_ISBLK(mode)  ? "a block device"
           : S_ISSOCK(mode) ? "a socket"
                            : "not a plain file";
}

std::string lowercase(std::string text)
{
    for (char& c : text) {
        // tolower() is undefined for negative values, which a plain char above 0x7F can have.
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The part, or size, page and addr-width, into `config`.
void readGeometry(DeviceOptions& options, Config& config)
{
    const std::string partName = options.text("part", "");
    const Part* part = nullptr;
    if (!partName.empty() && options.error.empty()) {
        const std::string name = lowercase(partName);
        std::string known;
        for (const Part& p : parts) {
            // The loop runs on after a match, so that `known` lists all the names if there was
            // none.
            part = name == p.name ? &p : part;
            known += (known.empty() ? "" : ", ") + std::string(p.name);
        }
        // The early returns leave size, page and addr-width unread. refuseOthers() may then
        // complain about them, but only the first error is kept.
        if (part == nullptr) {
            options.fail("part=" + partName + ": not one of " + known);
            return;
        }
        // The page may still be given beside a part; size and address width follow from the part.
        for (const char* other : {"size", "addr-width"}) {
            if (options.has(other)) {
                options.fail("part=" + partName + " and " + other + ": give one");
                return;
            }
        }
    }
    config.size = static_cast<uint32_t>(
        options.number("size", part != nullptr ? part->size : 256, 128, 65536));
    // number() checks only the range, so 300 gets this far and is refused here.
    if (options.error.empty() && !powerOfTwo(config.size)) {
        options.fail("size=" + std::to_string(config.size) + ": not a power of two in 128..65536");
    }
    config.page = static_cast<uint32_t>(
        options.number("page", part != nullptr ? part->page : defaultPage(config.size), 1, 256));
    if (options.error.empty() && !powerOfTwo(config.page)) {
        options.fail("page=" + std::to_string(config.page) + ": not a power of two in 1..256");
    }
    if (options.error.empty() && config.page > config.size) {
        options.fail("page=" + std::to_string(config.page) +
                     ": more than size=" + std::to_string(config.size));
    }
    config.addrWidth =
        static_cast<unsigned>(options.number("addr-width", config.size > 256 ? 2 : 1, 1, 2));
    // The reverse is allowed: two address bytes on a small memory work, as write() masks the
    // surplus bits away.
    if (options.error.empty() && config.addrWidth == 1 && config.size > 256) {
        options.fail("addr-width=1: one address byte reaches 256 bytes, size=" +
                     std::to_string(config.size) + " needs 2");
    }
}

Eeprom* Eeprom::read(DeviceOptions& options)
{
    Config config;
    readGeometry(options, config);
    config.writeCycle = options.number("write-cycle", 5000, 0, 1000000);
    config.writeProtect = options.flag("wp", false);
    config.file = options.text("file", "");
    const bool haveInit = options.has("init");
    std::vector<uint8_t> init = options.hex("init");
    const uint8_t fill = static_cast<uint8_t>(options.number("fill", 0xFF, 0, 0xFF));
    // Comes after all the readers above, since each key not asked for by now counts as unknown.
    options.refuseOthers(eepromKeys());
    if (options.error.empty() && haveInit && !config.file.empty()) {
        options.fail("init and file: give one (the file holds the contents)");
    }
    if (options.error.empty() && init.size() > config.size) {
        options.fail("init: " + std::to_string(init.size()) +
                     " bytes, more than size=" + std::to_string(config.size));
    }
    // The caller finds the reason in options.error.
    if (!options.error.empty()) {
        return nullptr;
    }

    // The fill goes in first and init over its start: init=1900 sets bytes 0 and 1 and leaves the
    // fill from byte 2 on.
    std::vector<uint8_t> contents(config.size, fill);
    std::copy(init.begin(), init.end(), contents.begin());
    // Where the run's shared block brings the contents, the file is not
    // looked at: the boardsim command read it.
    if (!config.file.empty() && modelFileReads() != ModelFileReads::none) {
        // Read at the start and replaced at the end: only a regular file
        // (or none yet) can be both.
        struct stat status;
        // If stat() itself fails, the code goes on to readModelFile(), which reports its own
        // error.
        if (stat(config.file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            options.fail("file=" + config.file + ": " +
                         (S_ISDIR(status.st_mode) ? strerror(EISDIR)
                                                  : std::string("not a regular file (") +
                                                        kindOf(status.st_mode) + ")"));
            return nullptr;
        }
        std::vector<uint8_t> saved;
        int error = 0;
        // The limit is far above the largest memory, so a file that is somewhat too long still
        // gets the message with its exact size.
        if (readModelFile(config.file, saved, size_t{1} << 24, error)) {
            if (saved.size() != config.size) {
                options.fail("file=" + config.file + ": " + std::to_string(saved.size()) +
                             " bytes, the eeprom holds " + std::to_string(config.size));
                return nullptr;
            }
            contents = std::move(saved);
        } else if (error != ENOENT) {  // missing: erased memory, made at the end
            options.fail("file=" + config.file + ": " +
                         (error == EFBIG ? "larger than 16 MiB" : strerror(error)));
            return nullptr;
        }
    }
    return new Eeprom(std::move(config), std::move(contents));
}

// Repeats the names of eepromKeys() as a plain array ended by nullptr; a new option has to go into
// both.
const char* const eepromKeyNames[] = {"part", "size", "page", "addr-width", "write-cycle",
                                      "wp",   "file", "init", "fill",       nullptr};
const boardsim_chip_ops eepromOps = BuiltInChip<Eeprom>::ops(
    "eeprom", "a 24Cxx serial EEPROM: page writes, write cycle, write protection, a file",
    eepromKeyNames, Eeprom::layout());

}  // namespace

// eepromOps is defined earlier in the same source, so it is initialised before its summary is read
// here.
const I2cModel eepromModel = {"eeprom", eepromOps.summary, &eepromKeys, nullptr, &eepromOps};

}  // namespace boardrt::sim
