// SPDX-License-Identifier: MIT
// Run on the preloaded board: every spelling of the bus (a doubled slash,
// "/./", "..", a symlink, a name relative to /dev) opened every way (open,
// openat from the working folder, openat from a directory descriptor,
// fopen) reaches the board's bus, where I2C_FUNCS and a read of the clock
// chip work; /dev/i2c/N and a path below the bus get the board's errors,
// and the sysfs files are the board's however they are reached. Prints one
// line per failure; exits 0 when all held.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int failures = 0;

void fail(const std::string& what, const std::string& why)
{
    printf("FAIL %s: %s\n", what.c_str(), why.c_str());
    ++failures;
}

constexpr unsigned long functionsRequest = 0x0705;  // I2C_FUNCS
constexpr unsigned long selectAddress = 0x0703;     // I2C_SLAVE
constexpr int clock = 0x68;

const std::string bus = BOARDRT_I2C_DEVICE;
const std::string busName = bus.substr(bus.rfind('/') + 1);           // i2c-N
const std::string busNumber = busName.substr(busName.find('-') + 1);  // N
std::string scratch;  // a temporary folder with symlinks into /dev

enum class Way { Open, OpenAtCwd, OpenAtDir, Fopen };
const struct {
    Way way;
    const char* name;
} ways[] = {
    {Way::Open, "open"},
    {Way::OpenAtCwd, "openat(AT_FDCWD)"},
    {Way::OpenAtDir, "openat(folder descriptor)"},
    {Way::Fopen, "fopen"},
};

// A path and the folder it is taken from (the working folder, or the
// descriptor openat gets); "@" stands for the scratch folder.
struct Spelling {
    const char* what;
    std::string folder;
    std::string path;
};

std::string expand(const std::string& text)
{
    return !text.empty() && text[0] == '@' ? scratch + text.substr(1) : text;
}

// Opens `s` the given way; the descriptor (and the stream, for fopen), or
// -1 with errno.
int openAs(Way way, const Spelling& s, int flags, FILE** stream)
{
    const std::string folder = expand(s.folder);
    const std::string path = expand(s.path);
    *stream = nullptr;
    if (chdir(way == Way::OpenAtDir ? "/" : folder.c_str()) != 0) {
        return -1;
    }
    switch (way) {
    case Way::Open:
        return open(path.c_str(), flags);
    case Way::OpenAtCwd:
        return openat(AT_FDCWD, path.c_str(), flags);
    case Way::OpenAtDir: {
        int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (dir < 0) {
            return -1;
        }
        int fd = openat(dir, path.c_str(), flags);
        const int error = errno;
        close(dir);
        errno = error;
        return fd;
    }
    case Way::Fopen:
        *stream = fopen(path.c_str(), (flags & O_ACCMODE) == O_RDONLY ? "r" : "r+");
        return *stream == nullptr ? -1 : fileno(*stream);
    }
    return -1;
}

void closeAs(int fd, FILE* stream)
{
    if (stream != nullptr) {
        fclose(stream);
    } else if (fd >= 0) {
        close(fd);
    }
}

// The board's bus: I2C_FUNCS answers, and the clock chip gives a byte.
void reachesTheBus(const Spelling& s)
{
    for (const auto& w : ways) {
        const std::string what = std::string(s.what) + " (" + s.path + "), " + w.name;
        FILE* stream = nullptr;
        int fd = openAs(w.way, s, O_RDWR, &stream);
        if (fd < 0) {
            fail(what, std::string("not opened: ") + strerror(errno));
            continue;
        }
        unsigned long functions = 0;
        unsigned char byte = 0;
        if (ioctl(fd, functionsRequest, &functions) != 0 || functions == 0) {
            fail(what, std::string("I2C_FUNCS: ") + strerror(errno));
        } else if (ioctl(fd, selectAddress, clock) != 0) {
            fail(what, std::string("I2C_SLAVE 0x68: ") + strerror(errno));
        } else if (read(fd, &byte, 1) != 1) {
            fail(what, std::string("read from 0x68: ") + strerror(errno));
        }
        closeAs(fd, stream);
    }
}

// Not opened, with the error the board (or the kernel) gives.
void refused(const Spelling& s, int flags, int error)
{
    for (const auto& w : ways) {
        if (w.way == Way::Fopen && (flags & O_NOFOLLOW) != 0) {
            continue;  // fopen has no O_NOFOLLOW
        }
        const std::string what = std::string(s.what) + " (" + s.path + "), " + w.name;
        FILE* stream = nullptr;
        errno = 0;
        int fd = openAs(w.way, s, flags, &stream);
        if (fd >= 0) {
            fail(what, "opened");
            closeAs(fd, stream);
        } else if (errno != error) {
            fail(what, std::string("wanted ") + strerror(error) + ", got " + strerror(errno));
        }
    }
}

// The file holds `text`.
void holds(const Spelling& s, const std::string& text)
{
    for (const auto& w : ways) {
        const std::string what = std::string(s.what) + " (" + s.path + "), " + w.name;
        FILE* stream = nullptr;
        int fd = openAs(w.way, s, O_RDONLY, &stream);
        if (fd < 0) {
            fail(what, std::string("not opened: ") + strerror(errno));
            continue;
        }
        char got[256] = {};
        const ssize_t n = stream != nullptr
                              ? static_cast<ssize_t>(fread(got, 1, sizeof got - 1, stream))
                              : read(fd, got, sizeof got - 1);
        if (n < 0 || std::string(got, static_cast<size_t>(n)) != text) {
            fail(what, "holds '" + std::string(got) + "'");
        }
        closeAs(fd, stream);
    }
}

bool makeScratch()
{
    char made[] = "/tmp/path-spellings-XXXXXX";
    if (mkdtemp(made) == nullptr) {
        return false;
    }
    scratch = made;
    return symlink(bus.c_str(), (scratch + "/bus").c_str()) == 0 &&
           symlink("/dev", (scratch + "/dev").c_str()) == 0 &&
           symlink(("dev/" + busName).c_str(), (scratch + "/relbus").c_str()) == 0;
}

void removeScratch()
{
    for (const char* name : {"bus", "dev", "relbus"}) {
        unlink((scratch + "/" + name).c_str());
    }
    rmdir(scratch.c_str());
}

}  // namespace

int main()
{
    if (!makeScratch()) {
        printf("FAIL no scratch folder: %s\n", strerror(errno));
        return 1;
    }
    const Spelling spellings[] = {
        {"plain", "/", bus},
        {"doubled slash", "/", "/dev//" + busName},
        {"dot", "/", "/dev/./" + busName},
        {"leading double slash", "/", "/" + bus},
        {"dot-dot", "/", "/dev/../dev/" + busName},
        {"relative to /dev", "/dev", busName},
        {"dot-dot relative to /dev", "/dev", "../dev/./" + busName},
        {"symlink", "/", "@/bus"},
        {"relative symlink", "@", "bus"},
        {"symlink through a linked folder", "@", "relbus"},
        {"name in a linked folder", "@", "dev/" + busName},
    };
    for (const Spelling& s : spellings) {
        reachesTheBus(s);
    }

    // The board's namespace hides the host's: /dev/i2c is no folder on the
    // board, its bus no folder either; a symlink not followed is the host's.
    refused({"bus folder", "/", "/dev/i2c/" + busNumber}, O_RDWR, ENOENT);
    refused({"bus folder from /dev", "/dev", "i2c//" + busNumber}, O_RDWR, ENOENT);
    refused({"below the bus", "/", bus + "/"}, O_RDWR, ENOTDIR);
    refused({"symlink with O_NOFOLLOW", "@", "bus"}, O_RDWR | O_NOFOLLOW, ELOOP);

    const std::string name = "boardsim " + bus + "\n";
    holds({"sysfs name", "/", "/sys/class/i2c-dev/" + busName + "/name"}, name);
    holds({"sysfs name, doubled slash", "/", "/sys//class/i2c-dev/./" + busName + "/name"}, name);
    holds({"sysfs name relative to /sys/class", "/sys/class", "i2c-dev/" + busName + "/name"},
          name);

    removeScratch();
    return failures == 0 ? 0 : 1;
}
