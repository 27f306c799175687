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

#include "ModelFile.h"

namespace boardrt::sim {

namespace {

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

struct Config {
    uint32_t size = 256;
    uint32_t page = 8;
    unsigned addrWidth = 1;
    uint64_t writeCycle = 5000;  // µs
    bool writeProtect = false;
    std::string file;
};

// Little-endian fields of the state block.
void put(uint8_t*& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        *out++ = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t take(const uint8_t*& in, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | in[i];
    }
    in += bytes;
    return value;
}

class Eeprom : public I2cDevice {
public:
    Eeprom(Config c, std::vector<uint8_t> contents)
        : config(std::move(c)),
          memory(std::move(contents)),
          pending(config.page, 0),
          loaded(config.page, 0)
    {
    }

    void startForOther(uint64_t) override
    {
        dropPending();  // the bytes are abandoned as by a repeated start to itself
    }

    bool start(bool read, uint64_t now) override
    {
        (void)read;
        dropPending();  // a repeated start in place of the stop
        addressSeen = 0;
        addressValue = 0;
        return now >= cycleEnd;
    }

    size_t write(const uint8_t* in, size_t count, uint64_t now) override
    {
        (void)now;
        for (size_t i = 0; i < count; ++i) {
            if (addressSeen < config.addrWidth) {
                addressValue = (addressValue << 8) | in[i];
                if (++addressSeen == config.addrWidth) {
                    counter = addressValue & (config.size - 1);
                }
                continue;
            }
            const uint32_t base = counter & ~(config.page - 1);
            if (!config.writeProtect) {
                pendingBase = base;
                pending[counter - base] = in[i];
                loaded[counter - base] = 1;
                hasPending = true;
            }
            counter = base + ((counter + 1) & (config.page - 1));
        }
        return count;
    }

    void read(uint8_t* out, size_t count, uint64_t now) override
    {
        (void)now;
        for (size_t i = 0; i < count; ++i) {
            out[i] = memory[counter];
            counter = (counter + 1) & (config.size - 1);
        }
    }

    void stop(uint64_t now) override
    {
        if (hasPending) {
            for (uint32_t i = 0; i < config.page; ++i) {
                if (loaded[i] != 0) {
                    memory[pendingBase + i] = pending[i];
                }
            }
            cycleEnd = now + config.writeCycle;
        }
        dropPending();
        addressSeen = 0;
        addressValue = 0;
    }

    // Memory, counter (4 bytes), end of the write cycle (8), address bytes
    // seen (1), address so far (4), a page of pending bytes, which of them
    // were loaded, their page (4) and whether there are any (1).
    size_t stateSize() const override { return memory.size() + 22 + 2 * size_t{config.page}; }

    void saveState(uint8_t* out) const override
    {
        memcpy(out, memory.data(), memory.size());
        out += memory.size();
        put(out, counter, 4);
        put(out, cycleEnd, 8);
        put(out, addressSeen, 1);
        put(out, addressValue, 4);
        memcpy(out, pending.data(), config.page);
        out += config.page;
        memcpy(out, loaded.data(), config.page);
        out += config.page;
        put(out, pendingBase, 4);
        put(out, hasPending ? 1 : 0, 1);
    }

    void loadState(const uint8_t* in) override
    {
        memcpy(memory.data(), in, memory.size());
        in += memory.size();
        // Masks keep a stray block from taking the model out of its memory.
        counter = static_cast<uint32_t>(take(in, 4)) & (config.size - 1);
        cycleEnd = take(in, 8);
        addressSeen = static_cast<uint8_t>(take(in, 1));
        addressValue = static_cast<uint32_t>(take(in, 4));
        memcpy(pending.data(), in, config.page);
        in += config.page;
        memcpy(loaded.data(), in, config.page);
        in += config.page;
        pendingBase = static_cast<uint32_t>(take(in, 4)) & (config.size - 1) & ~(config.page - 1);
        hasPending = take(in, 1) != 0;
    }

    std::string dump(uint64_t now) override
    {
        (void)now;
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
            if (a % 16 == 15) {
                out += '\n';
            }
        }
        return out;
    }

    bool finish(std::string& error) override
    {
        if (config.file.empty()) {
            return true;
        }
        int failure = 0;
        if (!writeModelFile(config.file, memory.data(), memory.size(), failure)) {
            error = "file=" + config.file + ": " + strerror(failure);
            return false;
        }
        return true;
    }

private:
    void dropPending()
    {
        if (hasPending) {
            std::fill(loaded.begin(), loaded.end(), 0);
            hasPending = false;
        }
    }

    const Config config;
    std::vector<uint8_t> memory;
    uint32_t counter = 0;   // the address counter
    uint64_t cycleEnd = 0;  // board time the write cycle ends
    uint8_t addressSeen = 0;
    uint32_t addressValue = 0;
    // Data bytes of the write message under way, stored at its stop.
    std::vector<uint8_t> pending;
    std::vector<uint8_t> loaded;
    uint32_t pendingBase = 0;
    bool hasPending = false;
};

// What a file other than a regular one is, for messages.
const char* kindOf(mode_t mode)
{
    return S_ISFIFO(mode)   ? "a FIFO"
           : S_ISCHR(mode)  ? "a character device"
           : S_ISBLK(mode)  ? "a block device"
           : S_ISSOCK(mode) ? "a socket"
                            : "not a plain file";
}

std::string lowercase(std::string text)
{
    for (char& c : text) {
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
            part = name == p.name ? &p : part;
            known += (known.empty() ? "" : ", ") + std::string(p.name);
        }
        if (part == nullptr) {
            options.fail("part=" + partName + ": not one of " + known);
            return;
        }
        for (const char* other : {"size", "addr-width"}) {
            if (options.has(other)) {
                options.fail("part=" + partName + " and " + other + ": give one");
                return;
            }
        }
    }
    config.size = static_cast<uint32_t>(
        options.number("size", part != nullptr ? part->size : 256, 128, 65536));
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
    if (options.error.empty() && config.addrWidth == 1 && config.size > 256) {
        options.fail("addr-width=1: one address byte reaches 256 bytes, size=" +
                     std::to_string(config.size) + " needs 2");
    }
}

std::unique_ptr<I2cDevice> makeEeprom(DeviceOptions& options)
{
    Config config;
    readGeometry(options, config);
    config.writeCycle = options.number("write-cycle", 5000, 0, 1000000);
    config.writeProtect = options.flag("wp", false);
    config.file = options.text("file", "");
    const bool haveInit = options.has("init");
    std::vector<uint8_t> init = options.hex("init");
    const uint8_t fill = static_cast<uint8_t>(options.number("fill", 0xFF, 0, 0xFF));
    options.refuseOthers(eepromKeys());
    if (options.error.empty() && haveInit && !config.file.empty()) {
        options.fail("init and file: give one (the file holds the contents)");
    }
    if (options.error.empty() && init.size() > config.size) {
        options.fail("init: " + std::to_string(init.size()) +
                     " bytes, more than size=" + std::to_string(config.size));
    }
    if (!options.error.empty()) {
        return nullptr;
    }

    std::vector<uint8_t> contents(config.size, fill);
    std::copy(init.begin(), init.end(), contents.begin());
    // Where the run's shared block brings the contents, the file is not
    // looked at: the boardsim command read it.
    if (!config.file.empty() && modelFileReads() != ModelFileReads::none) {
        // Read at the start and replaced at the end: only a regular file
        // (or none yet) can be both.
        struct stat status;
        if (stat(config.file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            options.fail("file=" + config.file + ": " +
                         (S_ISDIR(status.st_mode) ? strerror(EISDIR)
                                                  : std::string("not a regular file (") +
                                                        kindOf(status.st_mode) + ")"));
            return nullptr;
        }
        std::vector<uint8_t> saved;
        int error = 0;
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
    return std::make_unique<Eeprom>(std::move(config), std::move(contents));
}

}  // namespace

const I2cModel eepromModel = {
    "eeprom", "a 24Cxx serial EEPROM: page writes, write cycle, write protection, a file",
    &eepromKeys, &makeEeprom};

}  // namespace boardrt::sim
