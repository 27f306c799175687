// SPDX-License-Identifier: MIT
// A chip of the public interface for the tests: a sensor that measures on
// command. Register 0 is control and status: writing bit 0 starts a
// conversion, which sets the busy bit 7 until `conversion` µs of board
// time have passed; then registers 1 and 2 hold the count of conversions
// done (MSB first) and the timer has run. The pointer is the first byte of
// a write and moves on with each byte. Options: conversion=MICROS, state=N
// (bytes of state asked for), greedy=yes (acknowledges and gives more bytes
// than asked), past=yes (sets its timer in the past), nak-busy=yes (no
// acknowledge while converting). Built as it is and as refusals: with
// CHIP_VERSION other than the interface's, or with NO_ENTRY.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <boardrt/sim/chip.h>

#ifndef CHIP_VERSION
#define CHIP_VERSION BOARDSIM_CHIP_VERSION
#endif

struct config {
    uint64_t conversion;
    size_t state;
    int greedy;
    int past;
    int nakBusy;
};

struct state {
    uint8_t regs[16];
    uint8_t pointer;
    uint8_t first; /* the next byte written is the pointer */
    uint16_t conversions;
};

static const char* const keys[] = {"conversion", "state", "greedy", "past", "nak-busy", NULL};

static int configure(const struct boardsim_host* host, struct boardsim_options* options,
                     void** config, size_t* stateSize)
{
    struct config* c = calloc(1, sizeof *c);
    c->conversion = host->option_number(options, "conversion", 1000, 1, 1000000000);
    c->state = (size_t)host->option_number(options, "state", sizeof(struct state),
                                           sizeof(struct state), 1ull << 40);
    c->greedy = host->option_flag(options, "greedy", 0);
    c->past = host->option_flag(options, "past", 0);
    c->nakBusy = host->option_flag(options, "nak-busy", 0);
    *config = c;
    *stateSize = c->state;
    return 0;
}

static void init(struct boardsim_chip* chip)
{
    struct state* s = chip->state;
    s->regs[15] = 0x5a; /* an identity register */
}

static int start(struct boardsim_chip* chip, int read, uint64_t now)
{
    const struct config* c = chip->config;
    struct state* s = chip->state;
    (void)read;
    (void)now;
    s->first = 1;
    return c->nakBusy && (s->regs[0] & 0x80) ? BOARDSIM_NAK : 0;
}

static size_t write(struct boardsim_chip* chip, const uint8_t* bytes, size_t count, uint64_t now)
{
    const struct config* c = chip->config;
    struct state* s = chip->state;
    for (size_t i = 0; i < count; ++i) {
        if (s->first) {
            s->pointer = bytes[i] & 15;
            s->first = 0;
            continue;
        }
        if (s->pointer == 0 && (bytes[i] & 1) && !(s->regs[0] & 0x80)) {
            s->regs[0] |= 0x80;
            chip->host->log(chip, "conversion started");
            chip->host->call_at(chip, c->past ? now - 1 : now + c->conversion);
        } else if (s->pointer != 0) {
            s->regs[s->pointer] = bytes[i];
        }
        s->pointer = (s->pointer + 1) & 15;
    }
    return c->greedy ? count + 1 : count;
}

static size_t read(struct boardsim_chip* chip, uint8_t* out, size_t count, uint64_t now)
{
    const struct config* c = chip->config;
    struct state* s = chip->state;
    (void)now;
    for (size_t i = 0; i < count; ++i) {
        out[i] = s->regs[s->pointer];
        s->pointer = (s->pointer + 1) & 15;
    }
    return c->greedy ? count + 5 : count;
}

static void timer(struct boardsim_chip* chip, uint64_t now)
{
    struct state* s = chip->state;
    (void)now;
    s->conversions++;
    s->regs[1] = (uint8_t)(s->conversions >> 8);
    s->regs[2] = (uint8_t)s->conversions;
    s->regs[0] &= 0x7f;
}

static size_t dump(struct boardsim_chip* chip, uint64_t now, char* out, size_t size)
{
    const struct state* s = chip->state;
    (void)now;
    return (size_t)snprintf(out, size, "00: status %02x, %u conversions\n", s->regs[0],
                            (unsigned)s->conversions);
}

static void release(void* config)
{
    free(config);
}

static const struct boardsim_chip_ops ops = {
    CHIP_VERSION, sizeof(struct boardsim_chip_ops),
    "sample",     "a sensor that measures on command",
    keys,         "sample 1: regs u8[16], pointer u8, first u8, conversions u16",
    configure,    init,
    start,        write,
    read,         NULL,
    NULL,         timer,
    dump,         NULL,
    release,
};

#ifndef NO_ENTRY
BOARDSIM_CHIP_EXPORT const struct boardsim_chip_ops* BOARDSIM_CHIP_ENTRY(void)
{
    return &ops;
}
#else
BOARDSIM_CHIP_EXPORT const struct boardsim_chip_ops* another_entry(void)
{
    return &ops;
}
#endif
