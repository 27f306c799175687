// SPDX-License-Identifier: MIT
// The board's side of the public chip interface (<boardrt/sim/chip.h>): a
// device over a chip's operations, the host's services, and the loader of
// chip libraries.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BuiltInChip.h"
#include "I2cDevice.h"
#include "boardrt/sim/chip.h"

// The options a chip's configure reads, as the host's readers see them.
struct boardsim_options {
    // A reference, not a copy: make wraps the caller's options for the configure call, so a
    // refusal recorded through the handle is there in options.error when configure returns.
    boardrt::sim::DeviceOptions& words;
};

namespace boardrt::sim {

namespace {

// Null until setChipLog sets it. Callers that build a message test it first to save the work, and
// note tests it again before the call.
void (*chipLog)(const std::string& line) = nullptr;

// --- the host's services -----------------------------------------------

int optionHas(boardsim_options* options, const char* key)
{
    return options->words.has(key) ? 1 : 0;
}

uint64_t optionNumber(boardsim_options* options, const char* key, uint64_t fallback, uint64_t min,
                      uint64_t max)
{
    return options->words.number(key, fallback, min, max);
}

int optionFlag(boardsim_options* options, const char* key, int fallback)
{
    return options->words.flag(key, fallback != 0) ? 1 : 0;
}

// Returns the length of the whole text, not of what was copied, so a chip can tell that its buffer
// was too small: "hello" with size 4 leaves "hel" and a terminator and returns 5. With size 0
// nothing is written.
size_t optionText(boardsim_options* options, const char* key, const char* fallback, char* out,
                  size_t size)
{
    const std::string text = options->words.text(key, fallback != nullptr ? fallback : "");
    if (size > 0) {
        const size_t kept = std::min(text.size(), size - 1);
        memcpy(out, text.data(), kept);
        out[kept] = '\0';
    }
    return text.size();
}

// Returns the number of bytes the option holds, which may be more than size; the copy stops at
// size. An empty value skips memcpy, since the data pointer of an empty vector may be null.
size_t optionHex(boardsim_options* options, const char* key, uint8_t* out, size_t size)
{
    const std::vector<uint8_t> bytes = options->words.hex(key);
    if (!bytes.empty()) {
        memcpy(out, bytes.data(), std::min(bytes.size(), size));
    }
    return bytes.size();
}

void optionFail(boardsim_options* options, const char* message)
{
    options->words.fail(message != nullptr ? message : "refused by the chip");
}

// Declared ahead because the host table below needs their addresses, while their bodies need
// InterfaceDevice to be complete.
void callAt(boardsim_chip* chip, uint64_t when);
void logLine(boardsim_chip* chip, const char* line);

// Filled by position, so the order must match the fields of boardsim_host. Version and size lead
// the table.
const boardsim_host host = {
    BOARDSIM_CHIP_VERSION,
    sizeof(boardsim_host),
    optionHas,
    optionNumber,
    optionFlag,
    optionText,
    optionHex,
    optionFail,
    callAt,
    logLine,
};

// Ahead of the chip's own state in its region: its timer, shared by every
// process of the run as the state is.
struct ChipHeader {
    uint64_t timer;
    // Kept apart from the time, because 0 is a valid time and cannot stand for "no timer".
    uint8_t armed;
    uint8_t reserved[7];
};

// BuiltInChip.h finds the state by adding chipHeaderSize, while InterfaceDevice adds
// sizeof(ChipHeader). If the two differed, a built-in chip's chipStateOf would point to the wrong
// place.
static_assert(sizeof(ChipHeader) == chipHeaderSize, "the chip's state follows its header");

// A chip of the interface as a device on the bus. Before each event the
// chip's timer runs when board time has reached it.
class InterfaceDevice : public I2cDevice {
public:
    // Takes ownership of config, which the destructor hands to release. The operations are held by
    // pointer and must outlive the device.
    InterfaceDevice(const boardsim_chip_ops* ops, std::string name, void* config, size_t stateSize)
        : ops_(ops), name_(std::move(name)), region_(sizeof(ChipHeader) + stateSize)
    {
        chip_.config = config;
        chip_.host = &host;
        chip_.board = this;
        chip_.state = region_.data() + sizeof(ChipHeader);
        // Last, when config, host, board and state are set: init may already call back into callAt
        // or logLine, which reach this object through chip->board.
        if (ops_->init != nullptr) {
            ops_->init(&chip_);
        }
    }
    ~InterfaceDevice() override
    {
        if (ops_->release != nullptr) {
            ops_->release(chip_.config);
        }
    }

    // Returns whether the chip acknowledges: 0 from the callback means yes, other values no. A
    // chip without the callback acknowledges.
    bool start(bool read, uint64_t now) override
    {
        due(now);
        return ops_->start == nullptr || ops_->start(&chip_, read ? 1 : 0, now) == 0;
    }

    // Returns how many bytes were acknowledged. Without a callback the chip takes them all; a
    // claim beyond count is cut, so 5 reported for 3 sent becomes 3.
    size_t write(const uint8_t* bytes, size_t count, uint64_t now) override
    {
        due(now);
        if (ops_->write == nullptr) {
            return count;
        }
        size_t taken = ops_->write(&chip_, bytes, count, now);
        if (taken > count && chipLog != nullptr) {
            note("write acknowledged " + std::to_string(taken) + " bytes of " +
                 std::to_string(count) + "; taken as " + std::to_string(count));
        }
        taken = std::min(taken, count);
        return taken;
    }

    void read(uint8_t* out, size_t count, uint64_t now) override
    {
        due(now);
        size_t given = ops_->read != nullptr ? ops_->read(&chip_, out, count, now) : 0;
        if (given > count && chipLog != nullptr) {
            note("read gave " + std::to_string(given) + " bytes of " + std::to_string(count) +
                 " asked; the rest dropped");
        }
        given = std::min(given, count);
        // Bytes the chip did not supply read as 0xFF, as on an I2C bus that nobody pulls low. With
        // 4 asked and 1 given, the last three are 0xFF.
        if (given < count) {
            memset(out + given, 0xFF, count - given);
        }
    }

    void stop(uint64_t now) override
    {
        // Runs even when the chip has no stop callback, so a pending timer is still served at this
        // event.
        due(now);
        if (ops_->stop != nullptr) {
            ops_->stop(&chip_, now);
        }
    }

    void startForOther(uint64_t now) override
    {
        due(now);
        if (ops_->start_for_other != nullptr) {
            ops_->start_for_other(&chip_, now);
        }
    }

    // Counts the header as well as the chip's own state, matching state(), which points at the
    // header.
    size_t stateSize() const override { return region_.size(); }
    const char* stateLayout() const override { return ops_->layout != nullptr ? ops_->layout : ""; }
    uint8_t* state() override { return region_.data(); }
    void placeState(uint8_t* at, bool carry) override
    {
        region_.place(at, carry);
        // The region's data may now lie elsewhere, so the pointer the chip sees is taken anew; the
        // old one could lead to bytes no longer in use.
        chip_.state = region_.data() + sizeof(ChipHeader);
    }

    std::string dump(uint64_t now) override
    {
        due(now);
        if (ops_->dump == nullptr) {
            return "";
        }
        std::string out(512, '\0');
        size_t length = ops_->dump(&chip_, now, &out[0], out.size());
        // The callback reports the full length, so 512 or more means the text and its terminator
        // did not fit. A report of 600 leads to a second call with 601 bytes. The min covers a
        // second report longer than the first. A dump callback can therefore run twice for one
        // request and should not change the state.
        if (length >= out.size()) {
            out.assign(length + 1, '\0');
            length = std::min(ops_->dump(&chip_, now, &out[0], out.size()), out.size() - 1);
        }
        out.resize(length);
        if (!out.empty() && out.back() != '\n') {
            out += '\n';
        }
        return out;
    }

    bool finish(std::string& error) override
    {
        if (ops_->finish == nullptr) {
            return true;
        }
        char line[512] = {};
        if (ops_->finish(&chip_, line, sizeof line) != 0) {
            // Ends the text even if the callback filled all 512 bytes without a terminator.
            line[sizeof line - 1] = '\0';
            error = line[0] != '\0' ? line : "the chip could not finish";
            return false;
        }
        return true;
    }

    // There is one timer per chip, so a new call replaces a pending one. The time is absolute
    // board time, not a delay.
    void arm(uint64_t when)
    {
        if (ops_->timer == nullptr) {
            note("asked for a timer but has no timer callback; none set");
            return;
        }
        if (when < now_ && chipLog != nullptr) {
            note("timer at " + std::to_string(when) + " µs is in the past (board time " +
                 std::to_string(now_) + " µs); it runs at the chip's next event");
        }
        ChipHeader& h = header();
        h.timer = when;
        h.armed = 1;
    }

    // A line in the log, led by the chip's name.
    void note(const std::string& text)
    {
        if (chipLog != nullptr) {
            chipLog("chip " + name_ + ": " + text);
        }
    }

private:
    // Looked up on each call rather than stored, because placeState can move the region.
    ChipHeader& header() { return *reinterpret_cast<ChipHeader*>(region_.data()); }

    // The timer, when board time has reached it (a timer that sets itself
    // again at or before `now` runs again, a bounded number of times).
    void due(uint64_t now)
    {
        if (ops_->timer == nullptr) {
            return;  // never armed (arm refuses)
        }
        // Set before the callbacks run, so that arm compares a requested time with the event under
        // way.
        now_ = now;
        ChipHeader& h = header();
        // The header is read again each round, so a timer set by the callback counts at once. With
        // the timer at 100, now at 250 and a callback that adds 100 each time, it runs for 100 and
        // 200, then stays armed for 300.
        for (int round = 0; h.armed != 0 && h.timer <= now; ++round) {
            if (round == 1000) {
                note("timer set again at or before board time " + std::to_string(now) +
                     " 1000 times in one event; dropped");
                h.armed = 0;
                break;
            }
            // Cleared before the call: the callback may arm the timer again, and clearing
            // afterwards would lose that. The callback gets the time it was set for, which may be
            // earlier than now.
            h.armed = 0;
            ops_->timer(&chip_, h.timer);
        }
    }

    const boardsim_chip_ops* ops_;
    std::string name_;
    ChipState region_;
    boardsim_chip chip_ = {};
    uint64_t now_ = 0;  // board time of the event under way
};

void callAt(boardsim_chip* chip, uint64_t when)
{
    static_cast<InterfaceDevice*>(chip->board)->arm(when);
}

void logLine(boardsim_chip* chip, const char* line)
{
    if (chipLog != nullptr && line != nullptr) {
        static_cast<InterfaceDevice*>(chip->board)->note(line);
    }
}

// --- chip libraries ----------------------------------------------------

struct LoadedChip {
    std::string path;
    I2cModel model;
};

// Allocated once and not destroyed, so the models stay usable while the process exits. Each entry
// has its own allocation because loadChip hands out pointers to the model, which must hold when
// the vector grows.
std::vector<std::unique_ptr<LoadedChip>>& loadedChips()
{
    static auto* made = new std::vector<std::unique_ptr<LoadedChip>>;
    return *made;
}

std::vector<std::string>& chipFolders()
{
    static auto* made = new std::vector<std::string>;
    return *made;
}

// Fields of the operations as version 1 has them: a chip of version 1 that
// says it has fewer is not one.
constexpr size_t opsSizeVersion1 = sizeof(boardsim_chip_ops);

// Returns the model for a library, loading it on the first request; later ones with the same path
// text get the same model. On failure it returns null, with the reason in problem, led by word.
const I2cModel* loadChip(const std::string& path, const std::string& word, std::string& problem)
{
    for (const auto& chip : loadedChips()) {
        if (chip->path == path) {
            return &chip->model;
        }
    }
#ifdef BOARDSIM_NO_CHIP_LIBRARIES
    problem = word + ": chip libraries need the dynamically linked board (this one is static)";
    return nullptr;
#else
    // RTLD_NOW makes unresolved functions fail here instead of in the middle of a run. RTLD_LOCAL
    // keeps a library's symbols out of the lookup of others, as chip libraries share the same
    // entry name.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        problem = word + ": cannot load the chip library: " + (why != nullptr ? why : path);
        return nullptr;
    }
    auto entry =
        reinterpret_cast<boardsim_chip_entry_function>(dlsym(handle, BOARDSIM_CHIP_ENTRY_NAME));
    if (entry == nullptr) {
        dlclose(handle);
        problem =
            word + ": not a chip library (no " + BOARDSIM_CHIP_ENTRY_NAME + " in " + path + ")";
        return nullptr;
    }
    const boardsim_chip_ops* ops = entry();
    if (ops == nullptr || ops->version < BOARDSIM_CHIP_OLDEST_VERSION ||
        ops->version > BOARDSIM_CHIP_VERSION) {
        // The message is built before dlclose, because ops may point into the library and must not
        // be read once it is unloaded.
        problem = word + ": a chip for interface version " +
                  (ops != nullptr ? std::to_string(ops->version) : std::string("(none)")) +
                  ", this boardsim serves version " + std::to_string(BOARDSIM_CHIP_OLDEST_VERSION) +
                  (BOARDSIM_CHIP_OLDEST_VERSION == BOARDSIM_CHIP_VERSION
                       ? std::string()
                       : " to " + std::to_string(BOARDSIM_CHIP_VERSION));
        dlclose(handle);
        return nullptr;
    }
    // The size is tested first, so configure and name are read only from a table large enough to
    // hold them.
    if (ops->size < opsSizeVersion1 || ops->configure == nullptr || ops->name == nullptr) {
        problem = word + ": the chip's operations are not those of version " +
                  std::to_string(ops->version) + " (" + std::to_string(ops->size) +
                  " bytes, configure or name missing)";
        dlclose(handle);
        return nullptr;
    }
    // Kept loaded for the life of the process: its chips may live as long.
    auto chip = std::make_unique<LoadedChip>();
    chip->path = path;
    chip->model =
        I2cModel{ops->name, ops->summary != nullptr ? ops->summary : "", nullptr, nullptr, ops};
    // The key list ends with a null pointer; a null list means the chip names no options.
    for (const char* const* key = ops->keys; key != nullptr && *key != nullptr; ++key) {
        chip->model.opsKeys.push_back(*key);
    }
    loadedChips().push_back(std::move(chip));
    return &loadedChips().back()->model;
#endif
}

bool isFile(const std::string& path)
{
    // Tests only that the path exists; whether it can be loaded is left to loadChip.
    return access(path.c_str(), F_OK) == 0;
}

}  // namespace

DeviceOptions& optionsOf(boardsim_options* options)
{
    return options->words;
}

const std::vector<std::string>& I2cModel::keys() const
{
    return keyList != nullptr ? keyList() : opsKeys;
}

std::unique_ptr<I2cDevice> I2cModel::make(DeviceOptions& options) const
{
    if (ops == nullptr) {
        return maker(options);
    }
    // Lives only until make returns, so a chip must not keep the options handle after configure.
    boardsim_options words{options};
    void* config = nullptr;
    size_t size = 0;
    const int status = ops->configure(&host, &words, &config, &size);
    // Comes after configure and before the error check, so that a refusal here also stops the
    // device from being made.
    options.refuseOthers(keys());
    if (status != 0 || !options.error.empty()) {
        if (options.error.empty()) {
            options.fail("refused by the chip");
        }
        // No device owns config yet, so it is released here. Once InterfaceDevice is constructed,
        // its destructor does this.
        if (config != nullptr && ops->release != nullptr) {
            ops->release(config);
        }
        return nullptr;
    }
    if (size > BOARDSIM_CHIP_STATE_MAX) {
        options.fail("the chip asks for " + std::to_string(size) + " bytes of state, at most " +
                     std::to_string(BOARDSIM_CHIP_STATE_MAX) + " are allowed");
        if (config != nullptr && ops->release != nullptr) {
            ops->release(config);
        }
        return nullptr;
    }
    return std::make_unique<InterfaceDevice>(ops, name, config, size);
}

// A name with a slash is taken as a library path. Otherwise built-in models come first, then the
// folders in order, with libNAME.so ahead of NAME.so. The first file found decides, even if it
// fails to load. Null with an empty problem means that nothing has this name.
const I2cModel* findI2cModel(const std::string& name, std::string& problem)
{
    problem.clear();
    if (name.find('/') != std::string::npos) {
        return loadChip(name, name, problem);
    }
    if (const I2cModel* model = builtInI2cModel(name)) {
        return model;
    }
    for (const std::string& folder : chipFolders()) {
        for (const std::string& file : {"lib" + name + ".so", name + ".so"}) {
            const std::string path = folder + "/" + file;
            if (isFile(path)) {
                return loadChip(path, name, problem);
            }
        }
    }
    return nullptr;
}

// Replaces the earlier list and skips empty parts: "a::b:" gives "a" and "b". The min turns "no
// colon found" into the end of the string, so the last part is taken too and the loop ends.
void setChipPath(const std::string& folders)
{
    std::vector<std::string>& out = chipFolders();
    out.clear();
    size_t from = 0;
    while (from <= folders.size()) {
        const size_t colon = std::min(folders.find(':', from), folders.size());
        if (colon > from) {
            out.push_back(folders.substr(from, colon - from));
        }
        from = colon + 1;
    }
}

void setChipLog(void (*sink)(const std::string& line))
{
    chipLog = sink;
}

}  // namespace boardrt::sim
