// SPDX-License-Identifier: MIT
// A thermometer chip for the simulated board: register 0 starts a
// measurement (write 1), register 1 is 1 while it runs, registers 2-3 the
// temperature in 1/100 °C (MSB first), start=CENTI rising 1 each time.
#include <cstdio>
#include <new>

#include <boardrt/sim/chip.h>

namespace {
// Allocated by configure, read by init and write, and deleted by release.
struct Config {
    uint64_t start;
    uint64_t conversion;
};
// configure reports only the size, and the methods cast chip->state to this type, so keep it plain
// data. The layout text in ops names the same fields and must change with them.
struct State {
    uint8_t regs[4];
    uint8_t pointer;
    uint8_t addressed;
    uint16_t next;
};
const char* const keys[] = {"start", "conversion", nullptr};

int configure(const boardsim_host* host, boardsim_options* options, void** config, size_t* size)
{
    *config = new Config{host->option_number(options, "start", 2000, 0, 65535),
                         host->option_number(options, "conversion", 10000, 1, 1000000)};
    *size = sizeof(State);
    return 0;
}
void init(boardsim_chip* chip)
{
    static_cast<State*>(chip->state)->next =
        static_cast<uint16_t>(static_cast<Config*>(chip->config)->start);
}
// Leaves the pointer alone, so a read after a new start begins at the register last written or
// reached.
int start(boardsim_chip* chip, int, uint64_t)
{
    static_cast<State*>(chip->state)->addressed = 0;  // the next byte written is the pointer
    return 0;
}
size_t write(boardsim_chip* chip, const uint8_t* bytes, size_t count, uint64_t now)
{
    State& s = *static_cast<State*>(chip->state);
    // After a start, bytes 00 01 set the pointer to 0, then request a measurement and leave the
    // pointer at 1.
    for (size_t i = 0; i < count; ++i) {
        if (!s.addressed) {
            s.addressed = 1, s.pointer = bytes[i] & 3;
            continue;
        }
        // A request while busy is ignored, so it neither restarts nor extends the conversion. No
        // data byte is stored; other writes just advance the pointer.
        if (s.pointer == 0 && (bytes[i] & 1) && !s.regs[1]) {
            s.regs[1] = 1;  // busy until the conversion's time has passed
            chip->host->call_at(chip, now + static_cast<Config*>(chip->config)->conversion);
        }
        s.pointer = (s.pointer + 1) & 3;
    }
    return count;
}
size_t read(boardsim_chip* chip, uint8_t* out, size_t count, uint64_t)
{
    State& s = *static_cast<State*>(chip->state);
    // The pointer wraps from 3 to 0, so a long read repeats the four registers.
    for (size_t i = 0; i < count; ++i, s.pointer = (s.pointer + 1) & 3)
        out[i] = s.regs[s.pointer];
    return count;
}
void timer(boardsim_chip* chip, uint64_t)
{
    State& s = *static_cast<State*>(chip->state);
    // With next at 2000 (0x07D0) the registers become 07 and d0, and next becomes 2001. The high
    // byte is taken before the increment, so both bytes belong to one value; 65535 is followed by
    // 0.
    s.regs[2] = static_cast<uint8_t>(s.next >> 8), s.regs[3] = static_cast<uint8_t>(s.next++);
    s.regs[1] = 0;
}
size_t dump(boardsim_chip* chip, uint64_t, char* out, size_t size)
{
    const uint8_t* r = static_cast<State*>(chip->state)->regs;
    // snprintf returns the full length, 16 characters, even if size cuts the text short.
    return static_cast<size_t>(
        snprintf(out, size, "00: %02x %02x %02x %02x\n", r[0], r[1], r[2], r[3]));
}
void release(void* config)
{
    delete static_cast<Config*>(config);
}

// The initialisers are positional, so each nullptr must keep its place.
const boardsim_chip_ops ops = {BOARDSIM_CHIP_VERSION,
                               sizeof ops,
                               "thermometer",
                               "a thermometer that measures on command",
                               keys,
                               "thermometer 1: regs u8[4], pointer u8, addressed u8, next u16",
                               configure,
                               init,
                               start,
                               write,
                               read,
                               nullptr,
                               nullptr,
                               timer,
                               dump,
                               nullptr,
                               release};
}  // namespace

extern "C" BOARDSIM_CHIP_EXPORT const boardsim_chip_ops* BOARDSIM_CHIP_ENTRY()
{
    // ops has static storage, so the pointer outlives this call.
    return &ops;
}
