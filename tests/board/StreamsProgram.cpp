// SPDX-License-Identifier: MIT
// Run under the boardsim command with these register chips on the bus:
// 0x50 (256 registers), 0x51 (16 registers: a write to register 0x20 is not
// acknowledged), 0x52 (one 16-bit register 0x1234 without auto-increment,
// so each read message starts again at its MSB), and 0x53 and 0x54, whose
// writes and reads fail with EIO after the first. Checks
// vectored, positioned and stdio calls on a bus descriptor against what
// i2c-dev does, one case per argument: writev, readv, segments, positioned,
// stdio, fdopen, fileno, reuse. Prints one line per failure; exits 0 when
// all held.
#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const std::string& what)
{
    if (!ok) {
        printf("FAIL %s (errno %d %s)\n", what.c_str(), errno, strerror(errno));
        ++failures;
    }
}

const char* bus = BOARDRT_I2C_DEVICE;
constexpr unsigned long selectAddress = 0x0703;  // I2C_SLAVE
constexpr int wide = 0x50;                       // 256 registers
constexpr int small = 0x51;                      // 16 registers
constexpr int word = 0x52;                       // one 16-bit register, 0x1234
constexpr int nobody = 0x33;                     // no chip
constexpr int oneWrite = 0x53;                   // writes fail after the first
constexpr int oneRead = 0x54;                    // reads fail after the first

using Bytes = std::vector<uint8_t>;

// Called through a pointer, so that the plain pread is reached as well as
// the fortified one the compiler picks for a buffer of known size.
ssize_t (*volatile plainPread)(int, void*, size_t, off_t) = pread;

std::string hex(const Bytes& bytes)
{
    std::string text;
    for (uint8_t b : bytes) {
        char two[4];
        snprintf(two, sizeof two, "%02x ", b);
        text += two;
    }
    return text;
}

// A bus descriptor with `address` selected.
int openChip(int address, int flags = O_RDWR)
{
    int fd = open(bus, flags);
    check(fd >= 0 && ioctl(fd, selectAddress, address) == 0, "open and select the chip");
    return fd;
}

// `count` registers of chip `address` from `reg` on, through a descriptor
// of their own (empty when they cannot be read).
Bytes registers(int address, uint8_t reg, size_t count)
{
    int fd = openChip(address);
    Bytes out(count);
    if (write(fd, &reg, 1) != 1 || read(fd, out.data(), count) != static_cast<ssize_t>(count)) {
        out.clear();
    }
    close(fd);
    return out;
}

void setRegisters(int address, uint8_t reg, const Bytes& values)
{
    Bytes bytes{reg};
    bytes.insert(bytes.end(), values.begin(), values.end());
    int fd = openChip(address);
    check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
          "set registers");
    close(fd);
}

std::vector<struct iovec> segmentsOf(std::vector<Bytes>& buffers)
{
    std::vector<struct iovec> segments;
    for (Bytes& b : buffers) {
        segments.push_back({b.empty() ? nullptr : b.data(), b.size()});
    }
    return segments;
}

// Each segment is a write of its own: a register pointer and its value per
// segment, not one stream of bytes.
void writevCase()
{
    struct Case {
        const char* what;
        int address;
        std::vector<Bytes> segments;
        ssize_t result;
        int error;    // errno after the call (0: left as it was)
        uint8_t reg;  // registers then read back from here
        Bytes expected;
    };
    const Case cases[] = {
        {"three segments, three transfers",
         wide,
         {{0x10, 0xaa}, {0x11, 0xbb}, {0x12, 0xcc}},
         6,
         0,
         0x10,
         {0xaa, 0xbb, 0xcc, 0x00}},
        {"empty segments between are skipped",
         wide,
         {{0x20, 0x21}, {}, {}, {0x22, 0x23}},
         4,
         0,
         0x20,
         {0x21, 0x00, 0x23}},
        {"a failed segment ends the call with what moved",
         small,
         {{0x01, 0xa1}, {0x20, 0xb2}, {0x02, 0xc3}},
         2,
         0,
         0x01,
         {0xa1, 0x00}},
        {"nothing moved: the segment's error", nobody, {{0x01, 0x02}}, -1, ENXIO, 0, {}},
        // The kernel hands the device a zero-length write for a leading
        // empty segment: the chip's one good write goes on it.
        {"a leading empty segment is a write of its own",
         oneWrite,
         {{}, {0x01, 0x02}},
         -1,
         EIO,
         0,
         {}},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> buffers = c.segments;
        std::vector<struct iovec> segments = segmentsOf(buffers);
        int fd = openChip(c.address);
        errno = 0;
        const ssize_t result = writev(fd, segments.data(), static_cast<int>(segments.size()));
        const int error = errno;
        close(fd);
        check(result == c.result && error == c.error,
              std::string("writev: ") + c.what + ": returned " + std::to_string(result));
        if (!c.expected.empty()) {
            const Bytes got = registers(c.address, c.reg, c.expected.size());
            check(got == c.expected, std::string("writev: ") + c.what + ": the chip holds " +
                                         hex(got) + "instead of " + hex(c.expected));
        }
    }
}

// Each segment is filled by a read of its own.
void readvCase()
{
    // The word register restarts at its MSB with each read message.
    int fd = openChip(word);
    const uint8_t pointer = 0;
    check(write(fd, &pointer, 1) == 1, "readv: set the pointer");
    std::vector<Bytes> buffers = {Bytes(3), Bytes(3)};
    std::vector<struct iovec> segments = segmentsOf(buffers);
    check(readv(fd, segments.data(), 2) == 6, "readv: two segments");
    const Bytes one = {0x12, 0x34, 0x12};
    check(buffers[0] == one && buffers[1] == one,
          "readv: each segment from its own read, got " + hex(buffers[0]) + "| " + hex(buffers[1]));
    close(fd);

    // A read moves at most 8192 bytes: the short segment ends the call.
    fd = openChip(wide);
    buffers = {Bytes(9000), Bytes(4)};
    segments = segmentsOf(buffers);
    check(readv(fd, segments.data(), 2) == 8192, "readv: a short segment ends the call");
    close(fd);

    // A leading empty segment is a zero-length read of its own.
    fd = openChip(oneRead);
    buffers = {Bytes(), Bytes(2)};
    segments = segmentsOf(buffers);
    errno = 0;
    check(readv(fd, segments.data(), 2) == -1 && errno == EIO,
          "readv: a leading empty segment is a read of its own");
    close(fd);

    fd = openChip(nobody);
    buffers = {Bytes(2)};
    segments = segmentsOf(buffers);
    errno = 0;
    check(readv(fd, segments.data(), 1) == -1 && errno == ENXIO, "readv: no chip gives ENXIO");
    close(fd);
}

// The segment array is checked as the kernel checks it, before any segment
// is moved.
void segmentsCase()
{
    setRegisters(wide, 0x70, {0x00});
    static uint8_t bytes[2] = {0x70, 0x5a};
    static struct iovec many[IOV_MAX + 1];
    for (struct iovec& s : many) {
        s = {bytes, sizeof bytes};
    }
    struct Case {
        const char* what;
        const struct iovec* segments;
        int count;
        ssize_t result;
        int error;
        bool reachesChip;
    };
    // A length that is negative as a ssize_t, and a range past the top of
    // user space; a pointer in the first page passes the array's check and
    // fails only when its own segment is moved.
    static const struct iovec negative[] = {{bytes, 2}, {bytes, ~size_t(0) / 2 + 1}};
    static const struct iovec tooHigh[] = {{bytes, 2},
                                           {reinterpret_cast<void*>(UINTPTR_MAX - 4095), 16}};
    static const struct iovec lowPointer[] = {{bytes, 2}, {reinterpret_cast<void*>(16), 4}};
    static const struct iovec empty[] = {{bytes, 0}, {nullptr, 0}};
    const Case cases[] = {
        {"no segments", nullptr, 0, 0, 0, false},
        {"only empty segments", empty, 2, 0, 0, false},
        {"a null array", nullptr, 1, -1, EFAULT, false},
        {"a negative count", many, -1, -1, EINVAL, false},
        {"more than IOV_MAX", many, IOV_MAX + 1, -1, EINVAL, false},
        {"a negative length", negative, 2, -1, EINVAL, false},
        {"a segment past user space", tooHigh, 2, -1, EFAULT, false},
        {"a bad pointer in the second segment", lowPointer, 2, 2, 0, true},
    };
    for (const Case& c : cases) {
        for (const bool reading : {false, true}) {
            const std::string what =
                std::string(reading ? "readv: " : "writev: ") + "segments: " + c.what;
            setRegisters(wide, 0x70, {0x00});
            bytes[0] = 0x70;
            bytes[1] = 0x5a;
            int fd = openChip(wide);
            errno = 0;
            const ssize_t result =
                reading ? readv(fd, c.segments, c.count) : writev(fd, c.segments, c.count);
            const int error = errno;
            close(fd);
            check(result == c.result && error == c.error,
                  what + ": returned " + std::to_string(result));
            if (!reading) {
                const bool reached = registers(wide, 0x70, 1) == Bytes{0x5a};
                check(reached == c.reachesChip,
                      what + (reached ? ": reached" : ": missed") + " the chip");
            }
        }
    }
}

// The positioned calls on a bus are its read and write with the offset
// ignored, as the kernel takes them on i2c-dev (which is not opened
// non-seekable): a negative offset is EINVAL; lseek alone is ESPIPE.
void positionedCase()
{
    setRegisters(wide, 0x40, {0x00});
    int fd = openChip(wide);
    uint8_t buffer[2] = {0x40, 0xee};
    struct iovec segment = {buffer, sizeof buffer};
    struct Call {
        const char* what;
        long (*call)(int, struct iovec*);
        long result;  // -1: fails with `error`
        int error;
    };
    const Call calls[] = {
        {"pwrite", [](int f, struct iovec* s) { return long(pwrite(f, s->iov_base, 2, 0)); }, 2, 0},
        {"pwrite64", [](int f, struct iovec* s) { return long(pwrite64(f, s->iov_base, 2, 5)); }, 2,
         0},
        {"pread (fortified: __pread_chk)",
         [](int f, struct iovec*) {
             uint8_t known[2];
             volatile size_t count = sizeof known;  // not constant: the checking form
             return long(pread(f, known, count, 0));
         },
         2, 0},
        {"pread (plain)",
         [](int f, struct iovec* s) { return long(plainPread(f, s->iov_base, 2, 7)); }, 2, 0},
        {"pread at -1",
         [](int f, struct iovec* s) { return long(plainPread(f, s->iov_base, 2, -1)); }, -1,
         EINVAL},
        {"pread64 (fortified: __pread64_chk)",
         [](int f, struct iovec*) {
             uint8_t known[2];
             volatile size_t count = sizeof known;  // not constant: the checking form
             return long(pread64(f, known, count, 0));
         },
         2, 0},
        {"preadv", [](int f, struct iovec* s) { return long(preadv(f, s, 1, 0)); }, 2, 0},
        {"preadv at -5", [](int f, struct iovec* s) { return long(preadv(f, s, 1, -5)); }, -1,
         EINVAL},
        {"preadv2 at 0", [](int f, struct iovec* s) { return long(preadv2(f, s, 1, 0, 0)); }, 2, 0},
        {"pwritev2 here with RWF_NOWAIT",
         [](int f, struct iovec* s) { return long(pwritev2(f, s, 1, -1, RWF_NOWAIT)); }, -1,
         EOPNOTSUPP},
        {"lseek SEEK_SET", [](int f, struct iovec*) { return long(lseek(f, 0, SEEK_SET)); }, -1,
         ESPIPE},
        {"lseek SEEK_CUR", [](int f, struct iovec*) { return long(lseek(f, 0, SEEK_CUR)); }, -1,
         ESPIPE},
        {"lseek SEEK_END", [](int f, struct iovec*) { return long(lseek(f, 10, SEEK_END)); }, -1,
         ESPIPE},
        {"lseek64", [](int f, struct iovec*) { return long(lseek64(f, 0, SEEK_CUR)); }, -1, ESPIPE},
        {"lseek with an unknown whence", [](int f, struct iovec*) { return long(lseek(f, 0, 7)); },
         -1, EINVAL},
    };
    for (const Call& c : calls) {
        errno = 0;
        buffer[0] = 0x40;
        buffer[1] = 0xee;
        const long result = c.call(fd, &segment);
        check(result == c.result && (c.result >= 0 || errno == c.error),
              std::string(c.what) + ": returned " + std::to_string(result));
    }
    check(registers(wide, 0x40, 1) == Bytes{0xee}, "pwrite did not reach the chip");
    {
        // pwritev of the same bytes, with the register put back first.
        setRegisters(wide, 0x40, {0x00});
        buffer[0] = 0x40;
        buffer[1] = 0xee;
        check(pwritev(fd, &segment, 1, 3) == 2 && registers(wide, 0x40, 1) == Bytes{0xee},
              "pwritev did not reach the chip");
        setRegisters(wide, 0x40, {0x00});
        buffer[0] = 0x40;
        buffer[1] = 0xee;
    }

    // At the current position (-1): a writev and a readv.
    errno = 0;
    check(pwritev2(fd, &segment, 1, -1, 0) == 2, "pwritev2 at the current position");
    check(registers(wide, 0x40, 1) == Bytes{0xee}, "pwritev2 at -1 did not reach the chip");
    const uint8_t pointer = 0x40;
    uint8_t got[1] = {};
    struct iovec into = {got, 1};
    check(write(fd, &pointer, 1) == 1 && preadv2(fd, &into, 1, -1, 0) == 1 && got[0] == 0xee,
          "preadv2 at the current position");
    close(fd);

    // Other files are passed on: a regular file, and the board's bus clock.
    char path[] = "/tmp/boardsim-streams-XXXXXX";
    int file = mkstemp(path);
    check(file >= 0 && write(file, "abc", 3) == 3, "a regular file");
    char middle = 0;
    check(pread(file, &middle, 1, 1) == 1 && middle == 'b', "pread of a regular file");
    check(lseek(file, 0, SEEK_END) == 3, "lseek of a regular file");
    close(file);
    unlink(path);
    int busClock = open("/dev/hwi2c", O_RDWR);
    check(busClock >= 0 && lseek(busClock, 0, SEEK_SET) == 0, "lseek of /dev/hwi2c passes on");
    close(busClock);
}

// A stream on a bus: buffered bytes reach the chip when stdio writes them
// (fflush, a full buffer, fclose), reads fill the buffer from the chip.
void stdioCase()
{
    setRegisters(wide, 0x30, {0x00, 0x00, 0x00});
    FILE* file = fopen(bus, "r+");
    check(file != nullptr, "fopen");
    if (file == nullptr) {
        return;
    }
    check(ioctl(fileno(file), selectAddress, wide) == 0, "stdio: select");
    check(fputc(0x30, file) == 0x30 && fputc(0x5a, file) == 0x5a, "stdio: fputc");
    check(registers(wide, 0x30, 1) == Bytes{0x00}, "stdio: unflushed bytes reached the chip");
    check(fflush(file) == 0, "stdio: fflush");
    check(registers(wide, 0x30, 1) == Bytes{0x5a}, "stdio: fflush did not reach the chip");

    // The register pointer, then a read from it.
    setRegisters(wide, 0x31, {0x6b, 0x7c});
    check(fputc(0x30, file) == 0x30 && fflush(file) == 0, "stdio: pointer");
    uint8_t got[3] = {};
    check(fread(got, 1, 3, file) == 3, "stdio: fread");
    check(Bytes(got, got + 3) == Bytes({0x5a, 0x6b, 0x7c}),
          "stdio: fread got " + hex(Bytes(got, got + 3)));

    errno = 0;
    check(fseek(file, 0, SEEK_SET) == -1 && errno == ESPIPE, "stdio: fseek");
    errno = 0;
    check(ftell(file) == -1 && errno == ESPIPE, "stdio: ftell");
    fclose(file);

    // More than a buffer: the full part goes before any flush, the rest at
    // fclose.
    setRegisters(wide, 0x50, {0x00});
    file = fopen(bus, "w");
    check(file != nullptr && ioctl(fileno(file), selectAddress, wide) == 0, "stdio: fopen w");
    Bytes big(4096, 0x77);
    big[0] = 0x40;  // pointer
    big.push_back(0x50);
    big.push_back(0x99);
    check(fwrite(big.data(), 1, big.size(), file) == big.size(), "stdio: fwrite");
    check(registers(wide, 0x41, 1) == Bytes{0x77}, "stdio: a full buffer did not reach the chip");
    check(fclose(file) == 0, "stdio: fclose");
    check(registers(wide, 0x50, 1) == Bytes{0x99}, "stdio: fclose did not flush");
}

// fdopen of a bus descriptor: the stream uses it, and closes it.
void fdopenCase()
{
    int fd = openChip(wide);
    FILE* file = fdopen(fd, "r+");
    check(file != nullptr && fileno(file) == fd, "fdopen");
    if (file != nullptr) {
        const uint8_t bytes[] = {0x60, 0x61};
        check(fwrite(bytes, 1, 2, file) == 2 && fflush(file) == 0, "fdopen: fwrite");
        check(registers(wide, 0x60, 1) == Bytes{0x61}, "fdopen: the chip did not get it");
        check(fclose(file) == 0, "fdopen: fclose");
        errno = 0;
        check(fcntl(fd, F_GETFD) == -1 && errno == EBADF, "fdopen: fclose left it open");
    }

    // A mode the descriptor does not allow.
    fd = openChip(wide, O_RDONLY);
    errno = 0;
    check(fdopen(fd, "w") == nullptr && errno == EINVAL, "fdopen: w on a read-only descriptor");
    check(ioctl(fd, selectAddress, wide) == 0, "fdopen: a refused mode closed it");
    close(fd);
}

// fileno() of a fopen'd bus is the board's descriptor: its ioctl calls are
// the bus's.
void filenoCase()
{
    FILE* file = fopen(bus, "r");
    check(file != nullptr && fileno(file) >= 0, "fileno");
    if (file == nullptr) {
        return;
    }
    check(ioctl(fileno(file), selectAddress, word) == 0, "fileno: I2C_SLAVE");
    errno = 0;
    check(ioctl(fileno(file), selectAddress, 0x80) == -1 && errno == EINVAL,
          "fileno: I2C_SLAVE 0x80 is refused by the bus");
    uint8_t got[2] = {};
    check(fread(got, 1, 2, file) == 2 && got[0] == 0x12 && got[1] == 0x34, "fileno: fread");
    fclose(file);
}

// After fclose, a file that takes the stream's number is that file, not the
// chip.
void reuseCase()
{
    setRegisters(wide, 0x00, {0, 0, 0, 0, 0, 0});
    FILE* file = fopen(bus, "r+");
    check(file != nullptr, "reuse: fopen");
    if (file == nullptr) {
        return;
    }
    const int number = fileno(file);
    check(ioctl(number, selectAddress, wide) == 0, "reuse: select");
    fclose(file);
    const std::string path = "/tmp/boardsim-streams-" + std::to_string(getpid());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    check(fd == number, "reuse: the file took another number");
    check(write(fd, "\0hello", 6) == 6, "reuse: write");
    struct stat status = {};
    check(fstat(fd, &status) == 0 && status.st_size == 6, "reuse: the file did not get it");
    close(fd);
    unlink(path.c_str());
    check(registers(wide, 0x01, 5) == Bytes(5, 0), "reuse: the chip got the file's bytes");
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    struct Entry {
        const char* name;
        void (*run)();
    };
    const Entry entries[] = {{"writev", writevCase},     {"readv", readvCase},
                             {"segments", segmentsCase}, {"positioned", positionedCase},
                             {"stdio", stdioCase},       {"fdopen", fdopenCase},
                             {"fileno", filenoCase},     {"reuse", reuseCase}};
    for (const Entry& e : entries) {
        if (mode == e.name) {
            e.run();
            return failures == 0 ? 0 : 1;
        }
    }
    fprintf(stderr, "usage: %s writev|readv|segments|positioned|stdio|fdopen|fileno|reuse\n",
            argv[0]);
    return 2;
}
