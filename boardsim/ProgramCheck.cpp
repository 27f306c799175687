// SPDX-License-Identifier: MIT
// Whether a program can take the board's preload: its ELF header (class,
// machine, a dynamic loader named in PT_INTERP), its set-ID bits, and for a
// "#!" script its interpreter's. Raw system calls and buffers on the stack
// only, so that it runs inside the preload's exec calls (a vfork child
// included) without reaching the board or the allocator.
#include "ProgramCheck.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace boardrt::sim {

namespace {

#if defined(__x86_64__)
constexpr int hostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int hostMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr int hostMachine = EM_ARM;
#elif defined(__i386__)
constexpr int hostMachine = EM_386;
#else
constexpr int hostMachine = -1;  // not checked
#endif
constexpr unsigned char hostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char hostData =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// A "#!" line names an interpreter, which may itself be a script: the
// kernel follows a few of them.
constexpr int maxScriptDepth = 4;
// What the kernel reads of a file to tell its kind (BINPRM_BUF_SIZE).
constexpr size_t headLength = 256;

// A line built into the caller's buffer, cut to fit.
class Line {
public:
    Line(char* text, size_t size) : text_(text), size_(size)
    {
        if (size_ > 0) {
            text_[0] = '\0';
        }
    }

    Line& operator<<(const char* words)
    {
        for (; *words != '\0' && used_ + 1 < size_; ++words) {
            text_[used_++] = *words;
        }
        if (size_ > 0) {
            text_[used_] = '\0';
        }
        return *this;
    }

    Line& operator<<(unsigned number)
    {
        char digits[12];
        size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        char reversed[12];
        for (size_t i = 0; i < n; ++i) {
            reversed[i] = digits[n - 1 - i];
        }
        reversed[n] = '\0';
        return *this << reversed;
    }

private:
    char* text_;
    size_t size_;
    size_t used_ = 0;
};

const char* machineName(unsigned machine)
{
    switch (machine) {
    case EM_X86_64:
        return "x86-64";
    case EM_386:
        return "x86 (32-bit)";
    case EM_ARM:
        return "ARM (32-bit)";
    case EM_AARCH64:
        return "AArch64";
    case EM_RISCV:
        return "RISC-V";
    default:
        return nullptr;
    }
}

void nameMachine(Line& line, unsigned machine)
{
    if (const char* name = machineName(machine)) {
        line << name;
    } else {
        line << "machine " << machine;
    }
}

// `count` bytes at `offset`, or false.
bool readAt(int fd, void* buffer, size_t count, uint64_t offset)
{
    if (offset > static_cast<uint64_t>(LONG_MAX) - count ||
        syscall(SYS_lseek, fd, static_cast<long>(offset), SEEK_SET) < 0) {
        return false;
    }
    auto* at = static_cast<char*>(buffer);
    while (count > 0) {
        const long n = syscall(SYS_read, fd, at, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

uint16_t fromFile(uint16_t value, unsigned char data)
{
    return data == hostData ? value : static_cast<uint16_t>(value << 8 | value >> 8);
}

// A dynamically linked ELF program names its loader in a PT_INTERP header;
// the loader is what reads LD_PRELOAD.
template <typename Header, typename ProgramHeader>
bool namesLoader(int fd, const Header& header)
{
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ProgramHeader ph;
        const uint64_t at =
            static_cast<uint64_t>(header.e_phoff) + static_cast<uint64_t>(i) * header.e_phentsize;
        if (!readAt(fd, &ph, sizeof ph, at)) {
            return true;  // not a whole header: exec says what is wrong
        }
        if (ph.p_type == PT_INTERP) {
            return true;
        }
    }
    return false;
}

// The dynamic loader of this process, which reads LD_PRELOAD also when it
// is run as a program (ld.so PROGRAM) though it names no loader itself:
// its device and inode, taken at load time (0 when unknown).
struct {
    uint64_t device = 0;
    uint64_t inode = 0;
} loader;

__attribute__((constructor)) void findLoader()
{
    Dl_info info = {};
    const unsigned long base = getauxval(AT_BASE);
    struct statx st;
    if (base != 0 && dladdr(reinterpret_cast<void*>(base), &info) != 0 &&
        info.dli_fname != nullptr &&
        syscall(SYS_statx, AT_FDCWD, info.dli_fname, AT_STATX_SYNC_AS_STAT, STATX_INO, &st) == 0) {
        loader.device = makedev(st.stx_dev_major, st.stx_dev_minor);
        loader.inode = st.stx_ino;
    }
}

bool isLoader(const struct statx& st)
{
    return loader.inode != 0 && st.stx_ino == loader.inode &&
           makedev(st.stx_dev_major, st.stx_dev_minor) == loader.device;
}

bool check(int dir, const char* path, int atFlags, char* text, size_t size, int depth);

// The ELF program (or script) open on `fd` (`st` its status), shown as
// `shown`.
bool checkContents(int fd, const struct statx& st, const char* shown, char* text, size_t size,
                   int depth)
{
    unsigned char head[headLength];
    long got = 0;
    do {
        got = syscall(SYS_read, fd, head, sizeof head);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return true;
    }
    const size_t length = static_cast<size_t>(got);
    if (length >= 2 && head[0] == '#' && head[1] == '!') {
        // The interpreter: after blanks, up to the next blank or the line's end.
        size_t start = 2;
        while (start < length && (head[start] == ' ' || head[start] == '\t')) {
            ++start;
        }
        size_t end = start;
        while (end < length && head[end] != ' ' && head[end] != '\t' && head[end] != '\n' &&
               head[end] != '\0') {
            ++end;
        }
        if (end == start || depth >= maxScriptDepth) {
            return true;
        }
        char interpreter[headLength];
        memcpy(interpreter, head + start, end - start);
        interpreter[end - start] = '\0';
        return check(AT_FDCWD, interpreter, 0, text, size, depth + 1);
    }
    if (length < EI_NIDENT || memcmp(head, ELFMAG, SELFMAG) != 0) {
        return true;  // neither: exec decides
    }
    Line line(text, size);
    if (head[EI_CLASS] != hostClass) {
        line << shown << " is a " << (head[EI_CLASS] == ELFCLASS32 ? "32" : "64")
             << "-bit program, this boardsim a " << (hostClass == ELFCLASS32 ? "32" : "64")
             << "-bit one: the board module cannot be loaded into it";
        return false;
    }
    const unsigned char data = head[EI_DATA];
    bool dynamic = true;
    uint16_t machine = 0;
    if (hostClass == ELFCLASS64) {
        Elf64_Ehdr header;
        if (!readAt(fd, &header, sizeof header, 0)) {
            return true;
        }
        machine = fromFile(header.e_machine, data);
        dynamic = data != hostData || namesLoader<Elf64_Ehdr, Elf64_Phdr>(fd, header);
    } else {
        Elf32_Ehdr header;
        if (!readAt(fd, &header, sizeof header, 0)) {
            return true;
        }
        machine = fromFile(header.e_machine, data);
        dynamic = data != hostData || namesLoader<Elf32_Ehdr, Elf32_Phdr>(fd, header);
    }
    if (hostMachine >= 0 && machine != hostMachine) {
        line << shown << " is built for ";
        nameMachine(line, machine);
        line << ", not for this ";
        nameMachine(line, static_cast<unsigned>(hostMachine));
        line << " machine: the board module cannot be loaded into it";
        return false;
    }
    if (!dynamic && !isLoader(st)) {
        line << shown
             << " is statically linked: the board module cannot be preloaded into it (link it "
                "dynamically, or build it on the board's link seam)";
        return false;
    }
    return true;
}

bool check(int dir, const char* path, int atFlags, char* text, size_t size, int depth)
{
    const bool itself = (atFlags & AT_EMPTY_PATH) != 0 && path != nullptr && path[0] == '\0';
    const bool noFollow = !itself && (atFlags & AT_SYMLINK_NOFOLLOW) != 0;
    if (path == nullptr) {
        return true;
    }
    // A program given by its descriptor is read again through /proc (the
    // descriptor may be O_PATH, and its offset is the caller's); it is named
    // by what the descriptor points at.
    char self[32];
    char shown[PATH_MAX];
    const char* opened = path;
    int openDir = dir;
    if (itself) {
        Line(self, sizeof self) << "/proc/self/fd/" << static_cast<unsigned>(dir);
        opened = self;
        openDir = AT_FDCWD;
        const long n = syscall(SYS_readlinkat, AT_FDCWD, self, shown, sizeof shown - 1);
        if (n > 0) {
            shown[n] = '\0';
        } else {
            Line(shown, sizeof shown) << self;
        }
    } else if (dir != AT_FDCWD && path[0] != '/') {
        // Relative to a folder's descriptor: named from that folder.
        Line(self, sizeof self) << "/proc/self/fd/" << static_cast<unsigned>(dir);
        const long n = syscall(SYS_readlinkat, AT_FDCWD, self, shown, sizeof shown - 1);
        shown[n > 0 ? n : 0] = '\0';
        Line(shown + strlen(shown), sizeof shown - strlen(shown)) << (n > 0 ? "/" : "") << path;
    } else {
        Line(shown, sizeof shown) << path;
    }

    struct statx st;
    if (syscall(SYS_statx, openDir, opened,
                AT_STATX_SYNC_AS_STAT | (noFollow ? AT_SYMLINK_NOFOLLOW : 0),
                STATX_MODE | STATX_INO, &st) != 0 ||
        !S_ISREG(st.stx_mode)) {
        return true;  // missing, or not a file: exec gives the error
    }
    if ((st.stx_mode & S_ISUID) != 0 || ((st.stx_mode & S_ISGID) != 0 && (st.stx_mode & S_IXGRP))) {
        Line(text, size) << shown << " is set-" << ((st.stx_mode & S_ISUID) != 0 ? "user" : "group")
                         << "-ID: the dynamic loader ignores LD_PRELOAD for it, so it would run "
                            "without the board";
        return false;
    }
    const int fd = static_cast<int>(
        syscall(SYS_openat, openDir, opened, O_RDONLY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0)));
    if (fd < 0) {
        return true;  // unreadable (execute-only): exec decides
    }
    const bool takes = checkContents(fd, st, shown, text, size, depth);
    syscall(SYS_close, fd);
    return takes;
}

}  // namespace

bool takesPreload(int dir, const char* path, int atFlags, char* line, size_t size)
{
    const int saved = errno;
    const bool takes = check(dir, path, atFlags, line, size, 0);
    errno = saved;
    return takes;
}

bool findProgram(const char* name, const char* searchPath, char* found, size_t size)
{
    const int saved = errno;
    if (name == nullptr || name[0] == '\0' || size == 0) {
        return false;
    }
    const size_t nameLength = strlen(name);
    if (strchr(name, '/') != nullptr) {
        if (nameLength >= size) {
            return false;
        }
        memcpy(found, name, nameLength + 1);
        return true;
    }
    const char* dirs = searchPath != nullptr ? searchPath : "/bin:/usr/bin";
    bool have = false;
    for (const char* at = dirs; !have; ++at) {
        const char* end = strchr(at, ':');
        const size_t dirLength = end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
        // An empty folder in the list is the working folder.
        const char* dir = dirLength == 0 ? "." : at;
        const size_t length = dirLength == 0 ? 1 : dirLength;
        if (length + 1 + nameLength < size) {
            memcpy(found, dir, length);
            found[length] = '/';
            memcpy(found + length + 1, name, nameLength + 1);
            struct statx st;
            have =
                syscall(SYS_statx, AT_FDCWD, found, AT_STATX_SYNC_AS_STAT, STATX_MODE, &st) == 0 &&
                S_ISREG(st.stx_mode) && syscall(SYS_faccessat, AT_FDCWD, found, X_OK) == 0;
        }
        if (end == nullptr) {
            break;
        }
        at = end;
    }
    errno = saved;
    return have;
}

}  // namespace boardrt::sim
