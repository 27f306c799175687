// SPDX-License-Identifier: MIT
// i2c-probe: the edge cases of an i2c-dev bus, one "NAME: result" line each.
//
//   i2c-probe DEVICE CLOCK EEPROM ABSENT
//
// DEVICE is the bus (/dev/i2c-N); CLOCK a DS1307-family clock chip whose RAM
// (registers 0x08 to 0x3f) the probe writes and reads; EEPROM a 256-byte
// EEPROM with two address bytes; ABSENT an address where nothing answers.
// Every result is a value or an errno name, with no times and no memory
// addresses, so two runs (and two kernels) can be compared line by line.
// Each probe sets up the chip state it reads, so one probe's result does not
// hang on another's.
//
// Exit status: 0 when every probe ran (whatever it answered), 1 when the bus
// cannot be opened, 2 for a bad command line.
#define _GNU_SOURCE  // pread
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

static const char* device;
static int fd = -1;
static unsigned clock_chip, eeprom_chip, absent_chip;

// The names of the errors a bus can give; anything else as its number.
static const char* error_name(int e)
{
    static char other[24];
    switch (e) {
    case EPERM:
        return "EPERM";
    case ENOENT:
        return "ENOENT";
    case EIO:
        return "EIO";
    case ENXIO:
        return "ENXIO";
    case EBADF:
        return "EBADF";
    case EAGAIN:
        return "EAGAIN";
    case ENOMEM:
        return "ENOMEM";
    case EACCES:
        return "EACCES";
    case EFAULT:
        return "EFAULT";
    case EBUSY:
        return "EBUSY";
    case ENODEV:
        return "ENODEV";
    case EINVAL:
        return "EINVAL";
    case ENOTTY:
        return "ENOTTY";
    case ESPIPE:
        return "ESPIPE";
    case ENOSYS:
        return "ENOSYS";
    case EPROTO:
        return "EPROTO";
    case EBADMSG:
        return "EBADMSG";
    case EOVERFLOW:
        return "EOVERFLOW";
    case EOPNOTSUPP:
        return "EOPNOTSUPP";
    case ETIMEDOUT:
        return "ETIMEDOUT";
    case EREMOTEIO:
        return "EREMOTEIO";
    case EMSGSIZE:
        return "EMSGSIZE";
    default:
        snprintf(other, sizeof other, "errno %d", e);
        return other;
    }
}

// say NAME FORMAT...: one line "NAME: ...".
static void say(const char* name, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    printf("%s: ", name);
    vprintf(format, ap);
    putchar('\n');
    va_end(ap);
    fflush(stdout);
}

// A call's return as the line gives it: the number, or the errno's name.
static void say_rc(const char* name, long rc)
{
    if (rc < 0) {
        say(name, "%s", error_name(errno));
    } else {
        say(name, "%ld", rc);
    }
}

// Bytes as "N: xx xx ..." (N of them).
static const char* hex(const unsigned char* p, unsigned n)
{
    static char text[3 * 40 + 16];
    int at = snprintf(text, sizeof text, "%u:", n);
    for (unsigned i = 0; i < n && i < 40; i++) {
        at += snprintf(text + at, sizeof text - (size_t)at, " %02x", p[i]);
    }
    return text;
}

// A short digest of many bytes (FNV-1a), for reads too long to print.
static uint32_t digest(const unsigned char* p, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) {
        h = (h ^ p[i]) * 16777619u;
    }
    return h;
}

static int address(unsigned chip)
{
    return ioctl(fd, I2C_SLAVE, (unsigned long)chip);
}

static long rdwr(struct i2c_msg* msgs, unsigned n)
{
    struct i2c_rdwr_ioctl_data d = {msgs, n};
    return ioctl(fd, I2C_RDWR, &d);
}

static long smbus(int read_write, int command, int size, union i2c_smbus_data* data)
{
    struct i2c_smbus_ioctl_data d = {(__u8)read_write, (__u8)command, (__u32)size, data};
    return ioctl(fd, I2C_SMBUS, &d);
}

// The clock's RAM from register REG: N bytes written, or read back.
static void ram_write(unsigned reg, const unsigned char* bytes, unsigned n)
{
    unsigned char buf[64];
    buf[0] = (unsigned char)reg;
    memcpy(buf + 1, bytes, n);
    struct i2c_msg m = {(__u16)clock_chip, 0, (__u16)(n + 1), buf};
    if (rdwr(&m, 1) != 1) {
        say("setup", "writing the clock's RAM at 0x%02x failed: %s", reg, error_name(errno));
    }
}

static void ram_fill(unsigned reg, unsigned n, unsigned char first)
{
    unsigned char bytes[60];
    for (unsigned i = 0; i < n; i++) {
        bytes[i] = (unsigned char)(first + i);
    }
    ram_write(reg, bytes, n);
}

// "N: bytes" of the clock's RAM, or the error.
static const char* ram_read(unsigned reg, unsigned n)
{
    static char text[200];
    unsigned char r = (unsigned char)reg, buf[64];
    struct i2c_msg m[2] = {{(__u16)clock_chip, 0, 1, &r},
                           {(__u16)clock_chip, I2C_M_RD, (__u16)n, buf}};
    if (rdwr(m, 2) != 2) {
        snprintf(text, sizeof text, "%s", error_name(errno));
    } else {
        snprintf(text, sizeof text, "%s", hex(buf, n));
    }
    return text;
}

// ---- open modes, lseek, fstat ----

static void probe_open_modes(void)
{
    unsigned char b[2] = {0x10, 0x42};
    int ro = open(device, O_RDONLY);
    if (ro < 0) {
        say("open.rdonly", "%s", error_name(errno));
    } else {
        ioctl(ro, I2C_SLAVE, (unsigned long)clock_chip);
        say_rc("open.rdonly.write", write(ro, b, 2));
        say_rc("open.rdonly.read", read(ro, b, 1));
        say_rc("open.rdonly.ioctl-slave", ioctl(ro, I2C_SLAVE, (unsigned long)clock_chip));
        close(ro);
    }
    int wo = open(device, O_WRONLY);
    if (wo < 0) {
        say("open.wronly", "%s", error_name(errno));
    } else {
        ioctl(wo, I2C_SLAVE, (unsigned long)clock_chip);
        say_rc("open.wronly.read", read(wo, b, 1));
        say_rc("open.wronly.write", write(wo, b, 2));
        close(wo);
    }
    say_rc("lseek.set-0", (long)lseek(fd, 0, SEEK_SET));
    say_rc("lseek.cur-0", (long)lseek(fd, 0, SEEK_CUR));
    say_rc("lseek.end-5", (long)lseek(fd, 5, SEEK_END));
    say_rc("pread", pread(fd, b, 1, 0));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        say("fstat", "%s", error_name(errno));
    } else {
        say("fstat", "%s major %u", S_ISCHR(st.st_mode) ? "char" : "not char", major(st.st_rdev));
    }
}

// ---- the simple requests ----

static void probe_requests(void)
{
    unsigned long funcs = 0;
    long rc = ioctl(fd, I2C_FUNCS, &funcs);
    if (rc < 0) {
        say("funcs", "%s", error_name(errno));
    } else {
        say("funcs", "0x%08lx", funcs);
    }
    say_rc("funcs.null", ioctl(fd, I2C_FUNCS, NULL));

    static const struct {
        const char* name;
        unsigned long request;
        unsigned long value;
    } cases[] = {
        {"slave.0x00", I2C_SLAVE, 0x00},
        {"slave.0x77", I2C_SLAVE, 0x77},
        {"slave.0x7f", I2C_SLAVE, 0x7f},
        {"slave.0x80", I2C_SLAVE, 0x80},
        {"slave.0x3ff", I2C_SLAVE, 0x3ff},
        {"slave.0x400", I2C_SLAVE, 0x400},
        {"slave-force.0x7f", I2C_SLAVE_FORCE, 0x7f},
        {"slave-force.0x80", I2C_SLAVE_FORCE, 0x80},
        {"slave-force.0x400", I2C_SLAVE_FORCE, 0x400},
        {"tenbit.1", I2C_TENBIT, 1},
        {"tenbit.slave.0x3ff", I2C_SLAVE, 0x3ff},
        {"tenbit.slave.0x400", I2C_SLAVE, 0x400},
        {"tenbit.slave-force.0x400", I2C_SLAVE_FORCE, 0x400},
        {"tenbit.2", I2C_TENBIT, 2},
        {"tenbit.0", I2C_TENBIT, 0},
        {"pec.1", I2C_PEC, 1},
        {"pec.7", I2C_PEC, 7},
        {"pec.0", I2C_PEC, 0},
        {"retries.3", I2C_RETRIES, 3},
        {"retries.0x80000000", I2C_RETRIES, 0x80000000ul},
        {"timeout.100", I2C_TIMEOUT, 100},
        {"timeout.0x80000000", I2C_TIMEOUT, 0x80000000ul},
        {"unknown.0x709", 0x709, 0},
        {"unknown.0x721", 0x721, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        say_rc(cases[i].name, ioctl(fd, cases[i].request, cases[i].value));
    }
    say_rc("slave.clock", address(clock_chip));
}

// ---- read() and write() ----

static void probe_read_write(void)
{
    static unsigned char big[9000];
    address(clock_chip);
    ram_fill(0x10, 4, 0xa0);
    unsigned char b[4] = {0x10};
    say_rc("write.clock.pointer", write(fd, b, 1));
    memset(b, 0, sizeof b);
    long rc = read(fd, b, 4);
    say("read.clock.4", "%s", rc < 0 ? error_name(errno) : hex(b, (unsigned)rc));
    say_rc("read.0", read(fd, b, 0));
    say_rc("write.0", write(fd, b, 0));

    address(absent_chip);
    say_rc("read.absent", read(fd, b, 1));
    say_rc("write.absent", write(fd, b, 1));

    // The counts are clamped to 8192: a write of 9000 bytes to the EEPROM
    // (two address bytes, then data running round its memory), a read of 9000.
    address(eeprom_chip);
    for (size_t i = 0; i < sizeof big; i++) {
        big[i] = (unsigned char)(i * 7 + 3);
    }
    big[0] = 0;
    big[1] = 0;
    say_rc("write.9000", write(fd, big, sizeof big));
    unsigned char zero[2] = {0, 0};
    rc = write(fd, zero, 2);
    memset(big, 0, sizeof big);
    rc = read(fd, big, sizeof big);
    if (rc < 0) {
        say("read.9000", "%s", error_name(errno));
    } else {
        say("read.9000", "%ld digest %08x", rc, (unsigned)digest(big, (size_t)rc));
    }
    say_rc("read.9000.tail-untouched", rc >= 0 && big[8192] == 0 ? 1 : 0);
}

// ---- I2C_RDWR ----

static void probe_rdwr(void)
{
    static unsigned char big[8193];
    struct i2c_msg m[43];
    unsigned char regs[43];
    address(clock_chip);

    struct i2c_rdwr_ioctl_data null_msgs = {NULL, 1};
    say_rc("rdwr.null-data", ioctl(fd, I2C_RDWR, NULL));
    say_rc("rdwr.null-msgs", ioctl(fd, I2C_RDWR, &null_msgs));
    unsigned counts[] = {0, 1, 42, 43};
    for (size_t c = 0; c < sizeof counts / sizeof counts[0]; c++) {
        for (unsigned i = 0; i < counts[c]; i++) {
            regs[i] = (unsigned char)(0x10 + i % 8);
            m[i] = (struct i2c_msg){(__u16)clock_chip, 0, 1, &regs[i]};
        }
        char name[32];
        snprintf(name, sizeof name, "rdwr.msgs-%u", counts[c]);
        say_rc(name, rdwr(m, counts[c]));
    }

    // Message lengths: 0 both ways, 8192 and 8193 reads of the EEPROM.
    m[0] = (struct i2c_msg){(__u16)clock_chip, 0, 0, regs};
    say_rc("rdwr.write-len-0", rdwr(m, 1));
    m[0] = (struct i2c_msg){(__u16)clock_chip, I2C_M_RD, 0, regs};
    say_rc("rdwr.read-len-0", rdwr(m, 1));
    unsigned char ee[2] = {0, 0};
    m[0] = (struct i2c_msg){(__u16)eeprom_chip, 0, 2, ee};
    m[1] = (struct i2c_msg){(__u16)eeprom_chip, I2C_M_RD, 8192, big};
    memset(big, 0, sizeof big);
    long rc = rdwr(m, 2);
    if (rc < 0) {
        say("rdwr.read-len-8192", "%s", error_name(errno));
    } else {
        say("rdwr.read-len-8192", "%ld digest %08x", rc, (unsigned)digest(big, 8192));
    }
    m[1].len = 8193;
    say_rc("rdwr.read-len-8193", rdwr(m, 2));
    m[0] = (struct i2c_msg){(__u16)eeprom_chip, 0, 8193, big};
    say_rc("rdwr.write-len-8193", rdwr(m, 1));

    // A combined write and read of the clock's RAM.
    ram_fill(0x10, 4, 0x30);
    say("rdwr.write-read", "%s", ram_read(0x10, 4));

    // Absent chips: alone, and after a message that went through.
    unsigned char r = 0x10, b[4];
    m[0] = (struct i2c_msg){(__u16)absent_chip, 0, 1, &r};
    say_rc("rdwr.absent.write", rdwr(m, 1));
    m[0] = (struct i2c_msg){(__u16)absent_chip, I2C_M_RD, 1, b};
    say_rc("rdwr.absent.read", rdwr(m, 1));
    m[0] = (struct i2c_msg){(__u16)clock_chip, 0, 1, &r};
    m[1] = (struct i2c_msg){(__u16)absent_chip, I2C_M_RD, 1, b};
    say_rc("rdwr.present-then-absent", rdwr(m, 2));

    // A 7-bit message to addresses past 0x7f, and ten-bit messages.
    m[0] = (struct i2c_msg){0x80, 0, 1, &r};
    say_rc("rdwr.7bit-0x80", rdwr(m, 1));
    m[0] = (struct i2c_msg){0x3ff, 0, 1, &r};
    say_rc("rdwr.7bit-0x3ff", rdwr(m, 1));
    m[0] = (struct i2c_msg){0x150, I2C_M_TEN, 1, &r};
    say_rc("rdwr.tenbit-0x150.write", rdwr(m, 1));
    m[0] = (struct i2c_msg){0x150, I2C_M_TEN | I2C_M_RD, 1, b};
    say_rc("rdwr.tenbit-0x150.read", rdwr(m, 1));
    m[0] = (struct i2c_msg){(__u16)clock_chip, I2C_M_TEN, 1, &r};
    say_rc("rdwr.tenbit-clock-address", rdwr(m, 1));
    m[0] = (struct i2c_msg){0x400, I2C_M_TEN, 1, &r};
    say_rc("rdwr.tenbit-0x400", rdwr(m, 1));

    // Protocol mangling: a second message without a start carries on the
    // first one's write; a NAK ignored.
    unsigned char on = 0x77;
    ram_fill(0x10, 1, 0x00);
    m[0] = (struct i2c_msg){(__u16)clock_chip, 0, 1, &r};
    m[1] = (struct i2c_msg){(__u16)clock_chip, I2C_M_NOSTART, 1, &on};
    say_rc("rdwr.nostart", rdwr(m, 2));
    say("rdwr.nostart.ram", "%s", ram_read(0x10, 1));
    m[0] = (struct i2c_msg){(__u16)absent_chip, I2C_M_IGNORE_NAK, 1, &r};
    say_rc("rdwr.ignore-nak.absent", rdwr(m, 1));
}

// ---- I2C_M_RECV_LEN ----

static void probe_recv_len(void)
{
    static const struct {
        const char* name;
        unsigned char chip_length;  // the first byte the chip sends
        __u16 flags, len;
        unsigned char buf0;  // the caller's extra bytes beyond the length
    } cases[] = {
        {"recv-len.4", 4, I2C_M_RD | I2C_M_RECV_LEN, 33, 1},
        {"recv-len.1", 1, I2C_M_RD | I2C_M_RECV_LEN, 33, 1},
        {"recv-len.32", 32, I2C_M_RD | I2C_M_RECV_LEN, 33, 1},
        {"recv-len.0", 0, I2C_M_RD | I2C_M_RECV_LEN, 33, 1},
        {"recv-len.33", 33, I2C_M_RD | I2C_M_RECV_LEN, 34, 1},
        {"recv-len.len-32", 4, I2C_M_RD | I2C_M_RECV_LEN, 32, 1},
        {"recv-len.buf0-0", 4, I2C_M_RD | I2C_M_RECV_LEN, 33, 0},
        {"recv-len.buf0-2", 4, I2C_M_RD | I2C_M_RECV_LEN, 34, 2},
        {"recv-len.write", 4, I2C_M_RECV_LEN, 33, 1},
    };
    address(clock_chip);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        unsigned char reg = 0x08, buf[40];
        ram_write(0x08, &cases[i].chip_length, 1);
        ram_fill(0x09, 34, 0x40);
        memset(buf, 0xee, sizeof buf);
        buf[0] = cases[i].buf0;
        struct i2c_msg m[2] = {{(__u16)clock_chip, 0, 1, &reg},
                               {(__u16)clock_chip, cases[i].flags, cases[i].len, buf}};
        long rc = rdwr(m, 2);
        if (rc < 0) {
            say(cases[i].name, "%s len %u buf %02x %02x %02x", error_name(errno), m[1].len, buf[0],
                buf[1], buf[2]);
        } else {
            say(cases[i].name, "%ld len %u %s", rc, m[1].len, hex(buf, 1u + buf[0]));
        }
    }
}

// ---- I2C_SMBUS ----

static void say_smbus_data(const char* name, long rc, int size, const union i2c_smbus_data* d)
{
    if (rc < 0) {
        say(name, "%s", error_name(errno));
    } else if (size == I2C_SMBUS_BYTE || size == I2C_SMBUS_BYTE_DATA) {
        say(name, "0x%02x", d->byte);
    } else if (size == I2C_SMBUS_WORD_DATA || size == I2C_SMBUS_PROC_CALL) {
        say(name, "0x%04x", d->word);
    } else {
        say(name, "%s", hex(d->block + 1, d->block[0] <= 33 ? d->block[0] : 33));
    }
}

static void probe_smbus_simple(void)
{
    union i2c_smbus_data d;
    address(clock_chip);
    say_rc("smbus.quick.write", smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, NULL));
    say_rc("smbus.quick.read", smbus(I2C_SMBUS_READ, 0, I2C_SMBUS_QUICK, NULL));

    ram_fill(0x10, 8, 0x50);
    say_rc("smbus.byte.write", smbus(I2C_SMBUS_WRITE, 0x12, I2C_SMBUS_BYTE, NULL));
    long rc = smbus(I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &d);
    say_smbus_data("smbus.byte.read", rc, I2C_SMBUS_BYTE, &d);

    d.byte = 0x5a;
    say_rc("smbus.byte-data.write", smbus(I2C_SMBUS_WRITE, 0x10, I2C_SMBUS_BYTE_DATA, &d));
    rc = smbus(I2C_SMBUS_READ, 0x10, I2C_SMBUS_BYTE_DATA, &d);
    say_smbus_data("smbus.byte-data.read", rc, I2C_SMBUS_BYTE_DATA, &d);
    say_rc("smbus.byte-data.read-null", smbus(I2C_SMBUS_READ, 0x10, I2C_SMBUS_BYTE_DATA, NULL));

    d.word = 0x1234;
    say_rc("smbus.word-data.write", smbus(I2C_SMBUS_WRITE, 0x12, I2C_SMBUS_WORD_DATA, &d));
    rc = smbus(I2C_SMBUS_READ, 0x12, I2C_SMBUS_WORD_DATA, &d);
    say_smbus_data("smbus.word-data.read", rc, I2C_SMBUS_WORD_DATA, &d);
    say("smbus.word-data.ram", "%s", ram_read(0x12, 2));

    // A process call writes the word at 0x14 and reads the next two bytes.
    ram_fill(0x14, 4, 0x60);
    d.word = 0xbeef;
    rc = smbus(I2C_SMBUS_WRITE, 0x14, I2C_SMBUS_PROC_CALL, &d);
    say_smbus_data("smbus.proc-call", rc, I2C_SMBUS_PROC_CALL, &d);
    say("smbus.proc-call.ram", "%s", ram_read(0x14, 4));

    // Arguments i2c-dev itself refuses.
    say_rc("smbus.size-9", smbus(I2C_SMBUS_READ, 0x10, 9, &d));
    say_rc("smbus.read-write-2", smbus(2, 0x10, I2C_SMBUS_BYTE_DATA, &d));

    // An absent chip.
    address(absent_chip);
    say_rc("smbus.absent.quick", smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, NULL));
    rc = smbus(I2C_SMBUS_READ, 0x10, I2C_SMBUS_BYTE_DATA, &d);
    say_smbus_data("smbus.absent.byte-data", rc, I2C_SMBUS_BYTE_DATA, &d);

    // A ten-bit address where nothing answers.
    ioctl(fd, I2C_TENBIT, 1ul);
    address(0x150);
    say_rc("smbus.tenbit-0x150.quick", smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, NULL));
    ioctl(fd, I2C_TENBIT, 0ul);
}

static void probe_smbus_blocks(void)
{
    static const unsigned lengths[] = {0, 1, 32, 33};
    union i2c_smbus_data d;
    char name[48];
    address(clock_chip);

    // Block writes of each length, and what the chip got.
    static const struct {
        const char* name;
        int size;
    } writes[] = {
        {"block", I2C_SMBUS_BLOCK_DATA},
        {"i2c-block", I2C_SMBUS_I2C_BLOCK_DATA},
        {"i2c-block-broken", I2C_SMBUS_I2C_BLOCK_BROKEN},
    };
    for (size_t w = 0; w < sizeof writes / sizeof writes[0]; w++) {
        for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; i++) {
            ram_fill(0x08, 34, 0x00);
            d.block[0] = (unsigned char)lengths[i];
            for (unsigned k = 1; k <= 33; k++) {
                d.block[k] = (unsigned char)(0x80 + k);
            }
            snprintf(name, sizeof name, "smbus.%s.write-%u", writes[w].name, lengths[i]);
            say_rc(name, smbus(I2C_SMBUS_WRITE, 0x08, writes[w].size, &d));
            snprintf(name, sizeof name, "smbus.%s.write-%u.ram", writes[w].name, lengths[i]);
            say(name, "%s", ram_read(0x08, 3));
        }
    }

    // SMBus block reads: the chip's first byte is the length.
    for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; i++) {
        unsigned char len = (unsigned char)lengths[i];
        ram_write(0x08, &len, 1);
        ram_fill(0x09, 34, 0x40);
        memset(&d, 0xee, sizeof d);
        snprintf(name, sizeof name, "smbus.block.read-%u", lengths[i]);
        long rc = smbus(I2C_SMBUS_READ, 0x08, I2C_SMBUS_BLOCK_DATA, &d);
        if (rc < 0) {
            say(name, "%s block[0] %02x", error_name(errno), d.block[0]);
        } else {
            say_smbus_data(name, rc, I2C_SMBUS_BLOCK_DATA, &d);
        }
    }

    // I2C block reads: the caller's length (size 8), always 32 (size 6).
    ram_fill(0x08, 34, 0x20);
    for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; i++) {
        memset(&d, 0xee, sizeof d);
        d.block[0] = (unsigned char)lengths[i];
        snprintf(name, sizeof name, "smbus.i2c-block.read-%u", lengths[i]);
        long rc = smbus(I2C_SMBUS_READ, 0x08, I2C_SMBUS_I2C_BLOCK_DATA, &d);
        say_smbus_data(name, rc, I2C_SMBUS_I2C_BLOCK_DATA, &d);
    }
    memset(&d, 0xee, sizeof d);
    d.block[0] = 5;
    long rc = smbus(I2C_SMBUS_READ, 0x08, I2C_SMBUS_I2C_BLOCK_BROKEN, &d);
    say_smbus_data("smbus.i2c-block-broken.read-5", rc, I2C_SMBUS_I2C_BLOCK_BROKEN, &d);

    // Block process calls: a block written at 0x08, then the block at the
    // pointer after it (0x08 + 1 + length) read back.
    for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; i++) {
        unsigned char back = 3;
        ram_fill(0x08, 40, 0x90);
        ram_write(0x08 + 1 + (lengths[i] > 32 ? 0 : lengths[i]), &back, 1);
        memset(&d, 0xee, sizeof d);
        d.block[0] = (unsigned char)lengths[i];
        for (unsigned k = 1; k <= 33; k++) {
            d.block[k] = (unsigned char)(0xc0 + k);
        }
        snprintf(name, sizeof name, "smbus.block-proc-call.write-%u", lengths[i]);
        rc = smbus(I2C_SMBUS_WRITE, 0x08, I2C_SMBUS_BLOCK_PROC_CALL, &d);
        say_smbus_data(name, rc, I2C_SMBUS_BLOCK_PROC_CALL, &d);
    }
}

// ---- PEC ----

static void probe_pec(void)
{
    union i2c_smbus_data d;
    unsigned char b[2];
    address(clock_chip);
    ram_fill(0x38, 8, 0x11);
    ioctl(fd, I2C_PEC, 1ul);
    say_rc("pec.quick", smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, NULL));
    d.byte = 0x42;
    say_rc("pec.byte-data.write", smbus(I2C_SMBUS_WRITE, 0x38, I2C_SMBUS_BYTE_DATA, &d));
    long rc = smbus(I2C_SMBUS_READ, 0x38, I2C_SMBUS_BYTE_DATA, &d);
    say_smbus_data("pec.byte-data.read", rc, I2C_SMBUS_BYTE_DATA, &d);
    d.word = 0x5678;
    say_rc("pec.word-data.write", smbus(I2C_SMBUS_WRITE, 0x3a, I2C_SMBUS_WORD_DATA, &d));
    rc = smbus(I2C_SMBUS_READ, 0x3a, I2C_SMBUS_WORD_DATA, &d);
    say_smbus_data("pec.word-data.read", rc, I2C_SMBUS_WORD_DATA, &d);
    memset(&d, 0xee, sizeof d);
    d.block[0] = 2;
    rc = smbus(I2C_SMBUS_READ, 0x38, I2C_SMBUS_I2C_BLOCK_DATA, &d);
    say_smbus_data("pec.i2c-block.read-2", rc, I2C_SMBUS_I2C_BLOCK_DATA, &d);
    unsigned char two = 2;
    ram_write(0x3d, &two, 1);
    rc = smbus(I2C_SMBUS_READ, 0x3d, I2C_SMBUS_BLOCK_DATA, &d);
    say_smbus_data("pec.block.read-2", rc, I2C_SMBUS_BLOCK_DATA, &d);
    b[0] = 0x38;
    rc = write(fd, b, 1);
    if (rc == 1) {
        rc = read(fd, b, 1);
    }
    say("pec.read", "%s", rc < 0 ? error_name(errno) : hex(b, (unsigned)rc));
    ioctl(fd, I2C_PEC, 0ul);
    // The PEC bytes the writes sent land in the next registers.
    say("pec.ram", "%s", ram_read(0x38, 5));
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: i2c-probe DEVICE CLOCK EEPROM ABSENT (addresses 0x03..0x77)\n");
        return 2;
    }
    unsigned* chips[] = {&clock_chip, &eeprom_chip, &absent_chip};
    for (int i = 0; i < 3; i++) {
        char* end;
        unsigned long a = strtoul(argv[2 + i], &end, 0);
        if (*argv[2 + i] == '\0' || *end != '\0' || a < 0x03 || a > 0x77) {
            fprintf(stderr, "i2c-probe: '%s' is not a 7-bit address from 0x03 to 0x77\n",
                    argv[2 + i]);
            return 2;
        }
        *chips[i] = (unsigned)a;
    }
    device = argv[1];
    fd = open(device, O_RDWR);
    if (fd < 0) {
        say("open", "%s", error_name(errno));
        return 1;
    }
    probe_open_modes();
    probe_requests();
    probe_read_write();
    probe_rdwr();
    probe_recv_len();
    probe_smbus_simple();
    probe_smbus_blocks();
    probe_pec();
    close(fd);
    return 0;
}
