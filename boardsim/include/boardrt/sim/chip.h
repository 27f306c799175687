/* SPDX-License-Identifier: MIT */
/* The simulated board's chip interface: a chip model written outside
 * boardsim, in C or C++, built as a shared library and loaded per device
 * (`--device 0x76=./libmysensor.so,KEY=VALUE...`, or `0x76=mysensor` from a
 * folder of --chip-path). boardsim's own models use the same interface.
 *
 * The library exports one function, BOARDSIM_CHIP_ENTRY, that returns its
 * operations. The board calls them:
 *
 *   configure   in every process of the run (the settings' check may
 *               make and release one more), with the device's KEY=VALUE
 *               options: reads them with the host's readers, makes its
 *               constant configuration and says how many bytes of state it
 *               needs;
 *   init        once per run, on the zeroed state: the power-on contents;
 *   start ...   the bus events of every transfer that reaches the chip;
 *   timer       when board time reaches what the chip asked with call_at;
 *   dump        its --dump text; finish at the end of the run.
 *
 * Rules: every callback runs under the board's lock, in whichever process
 * of the run made the call, so it must not block, sleep or call back into
 * the board's devices. All that changes belongs in `state` (the chip's
 * region of the run's shared block, the same bytes in every process): a
 * global or static variable is one process's alone. `config` is this
 * process's own and must not change after configure. Board time is in µs.
 */
#ifndef BOARDRT_SIM_CHIP_H
#define BOARDRT_SIM_CHIP_H

/* A C header: the C forms of these (and of the typedef below) are meant. */
#include <stddef.h> /* NOLINT(modernize-deprecated-headers) */
#include <stdint.h> /* NOLINT(modernize-deprecated-headers) */

#ifdef __cplusplus
extern "C" {
#endif

/* The interface's version; a chip names the one it was built for. */
#define BOARDSIM_CHIP_VERSION 1
/* The oldest version this board still serves. */
#define BOARDSIM_CHIP_OLDEST_VERSION 1
/* The most state a chip may ask for, in bytes. */
#define BOARDSIM_CHIP_STATE_MAX (16u * 1024u * 1024u)

/* start's answer when the chip does not acknowledge its address. */
#define BOARDSIM_NAK 1

/* The name of the entry point, and how a chip defines it:
 *   BOARDSIM_CHIP_EXPORT const struct boardsim_chip_ops* BOARDSIM_CHIP_ENTRY(void)
 */
#define BOARDSIM_CHIP_ENTRY boardsim_chip_entry
#define BOARDSIM_CHIP_ENTRY_NAME "boardsim_chip_entry"
#if defined(__GNUC__)
#define BOARDSIM_CHIP_EXPORT __attribute__((visibility("default")))
#else
#define BOARDSIM_CHIP_EXPORT
#endif

struct boardsim_options; /* a device's KEY=VALUE words (the board's own) */
struct boardsim_host;

/* One chip on the board, as every callback gets it. */
struct boardsim_chip {
    void* state;                      /* its region of the shared block */
    void* config;                     /* what configure made */
    const struct boardsim_host* host; /* the board's services */
    void* board;                      /* the board's own: leave alone */
};

/* What the board offers. The option readers check each value and keep the
 * first problem as the device's one-line error (every reader after it
 * returns its fallback); a key the chip's `keys` do not list is refused. */
struct boardsim_host {
    uint32_t version; /* BOARDSIM_CHIP_VERSION of the board */
    uint32_t size;    /* sizeof(struct boardsim_host) of the board */

    int (*option_has)(struct boardsim_options* options, const char* key);
    /* A decimal or 0x-hexadecimal number in [min, max]. */
    uint64_t (*option_number)(struct boardsim_options* options, const char* key, uint64_t fallback,
                              uint64_t min, uint64_t max);
    /* yes/no, on/off, 1/0, true/false. */
    int (*option_flag)(struct boardsim_options* options, const char* key, int fallback);
    /* Any text into `out` (cut to size - 1, always ended); its length. */
    size_t (*option_text)(struct boardsim_options* options, const char* key, const char* fallback,
                          char* out, size_t size);
    /* Hex bytes ("1900") into `out`; how many there were (more than `size`:
     * only `size` are stored). */
    size_t (*option_hex)(struct boardsim_options* options, const char* key, uint8_t* out,
                         size_t size);
    /* The device's error, when none is set yet ("rate=9: not 1..8"). */
    void (*option_fail)(struct boardsim_options* options, const char* message);

    /* Call the chip's timer when board time reaches `when` (one timer a
     * chip: a later call replaces it; a time already past fires at the
     * chip's next event, and the log says so). */
    void (*call_at)(struct boardsim_chip* chip, uint64_t when);
    /* A line for the board's log (--log), when one is open. */
    void (*log)(struct boardsim_chip* chip, const char* line);
};

/* A chip model. Every callback but configure may be NULL (nothing to do;
 * start NULL acknowledges, read NULL answers 0xff). */
struct boardsim_chip_ops {
    uint32_t version;        /* BOARDSIM_CHIP_VERSION the chip was built for */
    uint32_t size;           /* sizeof(struct boardsim_chip_ops) it was built with */
    const char* name;        /* for the log and --dump */
    const char* summary;     /* a line of help */
    const char* const* keys; /* the option keys it reads, NULL-ended */
    const char* layout;      /* its state's fields and their version, for the
                             layout check of the run ("mysensor 1: ...") */

    /* Reads `options`, sets *config (NULL for none) and *state_size. 0, or
     * -1 with the reason given to option_fail. */
    int (*configure)(const struct boardsim_host* host, struct boardsim_options* options,
                     void** config, size_t* state_size);
    /* The power-on state, on zeroed bytes. */
    void (*init)(struct boardsim_chip* chip);
    /* The address phase of a message (`read` 1 for a read message): 0, or
     * BOARDSIM_NAK for no acknowledge (busy), which ends the transfer. */
    int (*start)(struct boardsim_chip* chip, int read, uint64_t now);
    /* The data bytes of a write message: how many it acknowledged (fewer
     * than `count` ends the transfer). */
    size_t (*write)(struct boardsim_chip* chip, const uint8_t* bytes, size_t count, uint64_t now);
    /* The bytes of a read message: fills `out`, returns how many it gave
     * (the rest read as 0xff). */
    size_t (*read)(struct boardsim_chip* chip, uint8_t* out, size_t count, uint64_t now);
    /* A repeated start for another chip, and the stop, of a transfer the
     * chip took part in. */
    void (*start_for_other)(struct boardsim_chip* chip, uint64_t now);
    void (*stop)(struct boardsim_chip* chip, uint64_t now);
    /* Board time reached what call_at asked; `now` is that time. */
    void (*timer)(struct boardsim_chip* chip, uint64_t now);
    /* Its --dump text into `out`; the text's length (when not below `size`
     * the board asks again with room for it). */
    size_t (*dump)(struct boardsim_chip* chip, uint64_t now, char* out, size_t size);
    /* At the end of the run (keep a file): 0, or -1 with a line in `error`. */
    int (*finish)(struct boardsim_chip* chip, char* error, size_t size);
    /* Frees what configure made. */
    void (*release)(void* config);
};

/* NOLINTNEXTLINE(modernize-use-using,modernize-redundant-void-arg) */
typedef const struct boardsim_chip_ops* (*boardsim_chip_entry_function)(void);

#ifdef __cplusplus
}
#endif

#endif /* BOARDRT_SIM_CHIP_H */
