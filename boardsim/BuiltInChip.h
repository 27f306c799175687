// SPDX-License-Identifier: MIT
// The board's own chip models on the public chip interface: a model class
// whose object is the chip's constant configuration (made from its options
// by Model::read) and whose member functions work on the chip's state
// bytes, turned into the interface's operations. The options are read with
// the same readers a chip library gets through the host, in their C++ form.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "I2cDevice.h"
#include "boardrt/sim/chip.h"

namespace boardrt::sim {

// The options behind the interface's handle.
DeviceOptions& optionsOf(boardsim_options* options);
// The bytes ahead of a chip's own state in its region (its timer), and the
// state of a chip made by a model of the interface.
constexpr size_t chipHeaderSize = 16;
inline uint8_t* chipStateOf(I2cDevice& device)
{
    return device.state() + chipHeaderSize;
}

template <typename Model>
struct BuiltInChip {
    static Model& model(boardsim_chip* chip) { return *static_cast<Model*>(chip->config); }
    static uint8_t* state(boardsim_chip* chip) { return static_cast<uint8_t*>(chip->state); }

    static int configure(const boardsim_host*, boardsim_options* options, void** config,
                         size_t* size)
    {
        Model* made = Model::read(optionsOf(options));
        if (made == nullptr) {
            return -1;
        }
        *config = made;
        *size = made->stateSize();
        return 0;
    }
    static void init(boardsim_chip* chip) { model(chip).init(state(chip)); }
    static int start(boardsim_chip* chip, int read, uint64_t now)
    {
        return model(chip).start(state(chip), read != 0, now) ? 0 : BOARDSIM_NAK;
    }
    static size_t write(boardsim_chip* chip, const uint8_t* bytes, size_t count, uint64_t now)
    {
        return model(chip).write(state(chip), bytes, count, now);
    }
    static size_t read(boardsim_chip* chip, uint8_t* out, size_t count, uint64_t now)
    {
        model(chip).read(state(chip), out, count, now);
        return count;
    }
    static void startForOther(boardsim_chip* chip, uint64_t now)
    {
        model(chip).startForOther(state(chip), now);
    }
    static void stop(boardsim_chip* chip, uint64_t now) { model(chip).stop(state(chip), now); }
    static size_t dump(boardsim_chip* chip, uint64_t now, char* out, size_t size)
    {
        const std::string text = model(chip).dump(state(chip), now);
        if (size > 0) {
            const size_t kept = std::min(text.size(), size - 1);
            memcpy(out, text.data(), kept);
            out[kept] = '\0';
        }
        return text.size();
    }
    static int finish(boardsim_chip* chip, char* error, size_t size)
    {
        std::string why;
        if (model(chip).finish(state(chip), why)) {
            return 0;
        }
        snprintf(error, size, "%s", why.c_str());
        return -1;
    }
    static void release(void* config) { delete static_cast<Model*>(config); }

    // The operations; a model whose stop, repeated start for another chip or
    // end of the run does nothing leaves that callback out (the board then
    // skips the call).
    static constexpr boardsim_chip_ops ops(const char* name, const char* summary,
                                           const char* const* keys, const char* layout,
                                           bool stops = true, bool seesOthers = true,
                                           bool finishes = true)
    {
        return {BOARDSIM_CHIP_VERSION,
                sizeof(boardsim_chip_ops),
                name,
                summary,
                keys,
                layout,
                &configure,
                &init,
                &start,
                &write,
                &read,
                seesOthers ? &startForOther : nullptr,
                stops ? &stop : nullptr,
                nullptr,
                &dump,
                finishes ? &finish : nullptr,
                &release};
    }
};

}  // namespace boardrt::sim
