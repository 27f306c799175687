// SPDX-License-Identifier: MIT
// The "regs" chip model through its chip interface: the register pointer,
// auto-increment and the wrap point, word registers, read-only bits, its
// options and the state block that processes hand each other.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChipScript.h"
#include "RegisterFileModel.h"

using namespace chipscript;
using boardrt::sim::registerFileModel;

// Drives the register-file chip with scripted bus traffic and compares the transcript it leaves,
// one table of cases per topic. A case gives the chip's options, a script built from whole
// messages or single bus steps, and the expected lines: "ack" for the address, "acked N" for the
// data bytes accepted (register address bytes included) and "read ..." for the bytes returned. The
// register pointer and the contents last from step to step within a script, so the order of the
// steps matters. The other tests compare refusal texts and dumps, and replay scripts while the
// chip's state moves to another instance.
TEST(RegisterFileModel, PointerAndAutoIncrement)
{
    // The wrap point only redirects a pointer that stands on it. With size=8,wrap=3 a read from 2
    // gives 02 03 00 01, while a read from 5 is already past it and gives 05 06 07 00. Writes
    // follow the same path: with wrap=1, aa goes to register 1, bb to 0 and cc to 1 again, so cc
    // replaces aa. A refused register address must leave the old pointer: after 0x03 is set, 0x20
    // in 16 registers gets no acknowledge and the next read still returns 33.
    runCases(registerFileModel,
             {
                 {"a write stores from the pointer, a combined read reads back",
                  "size=16",
                  join({put({0x05, 0x42, 0x43}), putGet({0x05}, 2)}),
                  {"ack", "acked 3", "ack", "acked 1", "ack", "read 42 43"}},
                 {"a read with no pointer write goes on from the pointer (0 at power-on)",
                  "size=16,init=00112233",
                  join({get(2), get(2)}),
                  {"ack", "read 00 11", "ack", "read 22 33"}},
                 {"a pointer write alone, then a read of its own",
                  "size=16,init=00112233",
                  join({put({0x02}), get(1)}),
                  {"ack", "acked 1", "ack", "read 22"}},
                 {"after a write the pointer is on the register past the last written",
                  "size=16,init=00112233",
                  join({put({0x01, 0xaa}), get(1)}),
                  {"ack", "acked 2", "ack", "read 22"}},
                 {"past the last register the pointer goes back to 0",
                  "size=4,init=01020304",
                  putGet({0x02}, 6),
                  {"ack", "acked 1", "ack", "read 03 04 01 02 03 04"}},
                 {"after the wrap register the pointer goes back to 0",
                  "size=8,wrap=3,init=0001020304050607",
                  putGet({0x02}, 4),
                  {"ack", "acked 1", "ack", "read 02 03 00 01"}},
                 {"registers past the wrap point run to the end, then 0",
                  "size=8,wrap=3,init=0001020304050607",
                  putGet({0x05}, 4),
                  {"ack", "acked 1", "ack", "read 05 06 07 00"}},
                 {"writes wrap as reads do",
                  "size=4,wrap=1",
                  join({put({0x01, 0xaa, 0xbb, 0xcc}), putGet({0x00}, 4)}),
                  {"ack", "acked 4", "ack", "acked 1", "ack", "read bb cc bb cc"}},
                 {"without auto-increment the pointer stays on its register",
                  "size=4,auto-increment=no,init=0a0b0c0d",
                  join({putGet({0x01}, 3), put({0x02, 0x11, 0x22}), putGet({0x02}, 1), get(1)}),
                  {"ack", "acked 1", "ack", "read 0b 0b 0b", "ack", "acked 3", "ack", "acked 1",
                   "ack", "read 22", "ack", "read 22"}},
                 {"two register-address bytes, high first",
                  "size=300,addr-width=2",
                  join({put({0x01, 0x02, 0x77}), putGet({0x01, 0x02}, 1), putGet({0x00, 0x02}, 1)}),
                  {"ack", "acked 3", "ack", "acked 2", "ack", "read 77", "ack", "acked 2", "ack",
                   "read 00"}},
                 {"a write shorter than the register address leaves the pointer",
                  "size=300,addr-width=2,init=000102",
                  join({put({0x00, 0x02}), put({0x00}), get(1)}),
                  {"ack", "acked 2", "ack", "acked 1", "ack", "read 02"}},
                 {"a register address past the registers is not acknowledged; the pointer stays",
                  "size=16,init=00112233",
                  join({put({0x03}), put({0x20, 0x55}), get(1)}),
                  {"ack", "acked 1", "ack", "acked 0", "ack", "read 33"}},
                 {"the same with two address bytes: the second gets no acknowledge",
                  "size=16,addr-width=2",
                  put({0x00, 0x10, 0x55}),
                  {"ack", "acked 1"}},
                 {"the highest register of a full 256 is reachable",
                  "size=256",
                  join({put({0xff, 0x9c}), putGet({0xff}, 2)}),
                  {"ack", "acked 2", "ack", "acked 1", "ack", "read 9c 00"}},
             });
}

// Width 2 makes the pointer count registers, not bytes: it moves on only once both bytes of a
// register have passed, and the byte position inside a register starts afresh with each message or
// repeated start.
TEST(RegisterFileModel, WordRegistersMsbFirst)
{
    // In the case with pieces the cuts fall inside the address and inside a register. Bytes 00 and
    // 01 make register 1, 12 34 fill it, and 56 lands in the high half of register 2, so reading
    // from register 1 gives 12, then 34 56 00. After a one-byte read of a1 the pointer is still on
    // register 0, so the next three-byte read starts again with a1.
    runCases(registerFileModel,
             {
                 {"a sensor's word register without auto-increment repeats MSB, LSB",
                  "size=4,width=2,auto-increment=no,init=1900",
                  join({putGet({0x00}, 4), get(2)}),
                  {"ack", "acked 1", "ack", "read 19 00 19 00", "ack", "read 19 00"}},
                 {"with auto-increment a read runs on to the next register",
                  "size=4,width=2,init=1900a1b2",
                  putGet({0x00}, 6),
                  {"ack", "acked 1", "ack", "read 19 00 a1 b2 00 00"}},
                 {"a word write, MSB first",
                  "size=4,width=2,auto-increment=no",
                  join({put({0x01, 0x12, 0x34}), putGet({0x01}, 2)}),
                  {"ack", "acked 3", "ack", "acked 1", "ack", "read 12 34"}},
                 {"a write of one byte stores the MSB only",
                  "size=4,width=2,auto-increment=no,init=000012340000",
                  join({put({0x01, 0x56}), putGet({0x01}, 2)}),
                  {"ack", "acked 2", "ack", "acked 1", "ack", "read 56 34"}},
                 {"each message starts at the MSB, even after half a register",
                  "size=2,width=2,init=a1b2c3d4",
                  join({get(1), get(3)}),
                  {"ack", "read a1", "ack", "read a1 b2 c3"}},
                 {"a repeated start after half a register begins at its MSB again",
                  "size=2,width=2,auto-increment=no,init=a1b2c3d4",
                  join({startRead(), take(1), startRead(), take(2), stop()}),
                  {"ack", "read a1", "ack", "read a1 b2"}},
                 {"a message's bytes may come in pieces",
                  "size=4,width=2,addr-width=2",
                  join({startWrite(), data({0x00}), data({0x01, 0x12}), data({0x34, 0x56}), stop(),
                        startWrite(), data({0x00, 0x01}), startRead(), take(1), take(3), stop()}),
                  {"ack", "acked 1", "acked 2", "acked 2", "ack", "acked 2", "ack", "read 12",
                   "read 34 56 00"}},
             });
}

// Protected bits never show up as a missing acknowledge. The master sees every byte accepted, and
// only reading back reveals which bits changed.
TEST(RegisterFileModel, ReadOnlyRegistersAndMasks)
{
    // A masked write keeps the old bits outside the mask and takes the new ones inside it.
    // Register 1 holds ff with mask 0f and is written 00, which leaves f0; register 3 holds 00
    // with mask f0 and is written ff, which gives f0. The word case works on all 16 bits: a000
    // written with ffff under 0fff becomes afff. A read-only register still uses up its byte, so
    // the following bytes reach the registers after it.
    runCases(registerFileModel,
             {
                 {"read-only registers keep their value; the bytes are acknowledged",
                  "size=4,readonly=1+3,init=00112233",
                  join({put({0x00, 0xaa, 0xbb, 0xcc, 0xdd}), putGet({0x00}, 4)}),
                  {"ack", "acked 5", "ack", "acked 1", "ack", "read aa 11 cc 33"}},
                 {"a range of read-only registers in hex",
                  "size=32,readonly=0x10-0x1f",
                  join({put({0x0f, 0x01, 0x02}), putGet({0x0f}, 2)}),
                  {"ack", "acked 3", "ack", "acked 1", "ack", "read 01 00"}},
                 {"a mask: only its bits take the written value",
                  "size=4,mask=1:0x0f+2-3:0xf0,init=00ffff00",
                  join({put({0x00, 0x00, 0x00, 0x00, 0xff}), putGet({0x00}, 4)}),
                  {"ack", "acked 5", "ack", "acked 1", "ack", "read 00 f0 0f f0"}},
                 {"a mask of a word register covers both bytes",
                  "size=2,width=2,mask=0:0x0fff,init=a000",
                  join({put({0x00, 0xff, 0xff}), putGet({0x00}, 2)}),
                  {"ack", "acked 3", "ack", "acked 1", "ack", "read af ff"}},
             });
}

// One temporary file serves three checks in a fixed order: contents that fit exactly, the same
// contents in too small a chip, and the same path once the file is gone.
TEST(RegisterFileModel, InitialContentsFromAFile)
{
    // mkstemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/regs-init-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const uint8_t contents[] = {0x19, 0x00, 0x4b, 0x00};
    ASSERT_EQ(write(fd, contents, sizeof contents), 4);
    close(fd);
    const std::string file = path;

    // Two registers of two bytes hold exactly the four bytes of the file, the largest contents
    // this size accepts.
    auto chip = make(registerFileModel, "size=2,width=2,init-file=" + file);
    ASSERT_NE(chip, nullptr);
    // No pointer write comes first: a new chip starts at register 0, so four bytes cover both
    // registers.
    EXPECT_EQ(Runner(*chip).run(get(4)), (std::vector<std::string>{"ack", "read 19 00 4b 00"}));

    // The limit is counted in bytes, size times width: 1 * 2 = 2, against the 4 in the file.
    EXPECT_EQ(refusal(registerFileModel, "size=1,width=2,init-file=" + file),
              "init-file=" + file + ": 4 bytes, more than the 2 of size=1,width=2");
    // The file has to go before the next check, which expects the system's text for a missing file
    // at this very path.
    unlink(path);
    EXPECT_EQ(refusal(registerFileModel, "init-file=" + file),
              "init-file=" + file + ": No such file or directory");
}

// Each case compares the whole message, so a change of wording or of the list of known options has
// to be made here too.
TEST(RegisterFileModel, RefusesMalformedOptions)
{
    // Some cases depend on which check speaks first. A size of 257 is within 1..65536 but beyond
    // one address byte, so it gets the message about addr-width. A comma ends an option, which is
    // why readonly=0,2 complains about an option named '2'; lists use '+'. Registers named by
    // readonly and by mask are counted together, so readonly=2,mask=2:0xff names register 2 twice.
    const struct {
        const char* options;
        const char* error;
    } cases[] = {
        {"colour=red",
         "unknown option 'colour' (known: size, width, addr-width, auto-increment, wrap, init, "
         "init-file, readonly, mask)"},
        {"size=0", "size=0: not a number in 1..65536"},
        {"size=257",
         "size=257: one address byte reaches 256 registers (addr-width=2 reaches 65536)"},
        {"size=65537,addr-width=2", "size=65537: not a number in 1..65536"},
        {"width=3", "width=3: not a number in 1..2"},
        {"addr-width=0", "addr-width=0: not a number in 1..2"},
        {"auto-increment=maybe",
         "auto-increment=maybe: not one of yes, no (on, off, 1, 0, true, false)"},
        {"size=4,wrap=4", "wrap=4: not a number in 0..3"},
        {"size=2,init=010203", "init: 3 bytes, more than the 2 of size=2"},
        {"size=2,width=2,init=010203", "init: 3 bytes, not whole registers of width=2"},
        {"init=1g", "init=1g: not hex bytes (two digits a byte, e.g. 1900)"},
        {"init=00,init-file=/nonexistent", "init and init-file: give one"},
        {"size=4,readonly=4", "readonly=4: register 0x4 not below size=4"},
        {"size=4,readonly=0-9", "readonly=0-9: register 0x9 not below size=4"},
        {"size=4,readonly=3-1", "readonly=3-1: range 3-1 runs backwards"},
        {"readonly=0,2",
         "unknown option '2' (known: size, width, addr-width, auto-increment, "
         "wrap, init, init-file, readonly, mask)"},
        {"readonly=0+x", "readonly=0+x: 'x' is not a register or FIRST-LAST (e.g. readonly=0+2-3)"},
        {"readonly=0++1",
         "readonly=0++1: '' is not a register or FIRST-LAST (e.g. readonly=0+2-3)"},
        {"readonly=1-2-3",
         "readonly=1-2-3: '1-2-3' is not a register or FIRST-LAST (e.g. readonly=0+2-3)"},
        {"readonly=", "readonly= needs a value"},
        {"mask=1", "mask=1: '1' is not REG:BITS or FIRST-LAST:BITS (e.g. mask=1:0x7f+3:0x0f)"},
        {"mask=1:0x100", "mask=1:0x100: bits 0x100 wider than width=1"},
        {"width=2,mask=1:0x10000", "mask=1:0x10000: bits 0x10000 wider than width=2"},
        {"mask=1:0x7f+0-1:0x0f", "mask=1:0x7f+0-1:0x0f: register 0x1 named twice"},
        {"readonly=2,mask=2:0xff", "mask=2:0xff: register 0x2 named twice"},
        {"size=4,size=8", "size given twice"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(registerFileModel, c.options), c.error) << c.options;
    }
}

// A line always covers sixteen bytes, so it holds sixteen byte registers or eight word registers,
// and its label is the number of its first register.
TEST(RegisterFileModel, DumpsSixteenBytesALine)
{
    // Nine word registers make 18 bytes: eight registers fill the first line and the ninth stands
    // alone under 08, a register number and not a byte offset. In the case of 18 registers, init
    // gives only 17 bytes and the last one shows as 00.
    const struct {
        const char* options;
        const char* dump;
    } cases[] = {
        {"size=4,init=19000102", "00: 19 00 01 02\n"},
        {"size=18,init=000102030405060708090a0b0c0d0e0f10",
         "00: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n"
         "10: 10 00\n"},
        {"size=9,width=2,init=1900",
         "00: 1900 0000 0000 0000 0000 0000 0000 0000\n"
         "08: 0000\n"},
    };
    for (const auto& c : cases) {
        auto chip = make(registerFileModel, c.options);
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->dump(0), c.dump) << c.options;
    }
    // More than 256 registers: four digits.
    auto big = make(registerFileModel, "size=272,addr-width=2");
    ASSERT_NE(big, nullptr);
    const std::string dump = big->dump(0);
    EXPECT_EQ(dump.substr(0, 6), "0000: ");
    // Register 0x100 starts a line of its own, since 256 is a multiple of 16.
    EXPECT_NE(dump.find("\n0100: 00"), std::string::npos);
    // 272 registers at 16 a line make 17 lines, each ended by a newline, the last one included.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 17);
}

// The scripts are chosen so that the pointer, the contents and any half-finished register or
// address all matter to what follows.
TEST(RegisterFileModel, StateCarriesOverToAnotherInstance)
{
    // In the first case aa and bb go to registers 4 and 5, the wrap point sends cc to 0, and the
    // next read begins at 1, so a lost pointer or a lost write shows. In the 300-register case
    // 0x12b is both read-only and the last register: 22 is dropped there and 33 goes on to
    // register 0. The last case splits the address 0x0009, which 8 registers refuse only at its
    // second byte.
    const struct {
        const char* options;
        Script script;
    } cases[] = {
        {"size=8,wrap=5,init=0001020304050607",
         join({put({0x04, 0xaa, 0xbb, 0xcc}), get(3), putGet({0x06}, 4), get(2)})},
        {"size=4,width=2,auto-increment=no,mask=1:0x0ff0,init=1900",
         join({putGet({0x00}, 3), put({0x01, 0xff, 0xff}), get(3), putGet({0x01}, 2)})},
        {"size=300,addr-width=2,readonly=0x12b+7",
         join({put({0x01, 0x2a, 0x11, 0x22, 0x33}), putGet({0x01, 0x2b}, 3), put({0x09, 0x00}),
               get(1)})},
        {"size=16", join({put({0x20, 0x01}), get(2)})},
        // Messages in pieces: the handover falls inside a register and
        // inside a two-byte register address.
        {"size=4,width=2,addr-width=2,init=a1b2c3d4",
         join({startRead(), take(1), take(2), stop(), startWrite(), data({0x00}), data({0x03}),
               data({0x77}), stop(), startWrite(), data({0x00}), data({0x01}), stop(), get(1)})},
        {"size=8,addr-width=2",
         join({startWrite(), data({0x00}), data({0x09, 0x01}), stop(), get(1)})},
    };
    for (const auto& c : cases) {
        // Names the options in any failure reported from inside the helper, which would otherwise
        // not tell which case it was running.
        SCOPED_TRACE(c.options);
        expectStateCarries(registerFileModel, c.options, c.script);
    }
}
