// SPDX-License-Identifier: MIT
// Run on the preloaded board: the board's device and sysfs files as every
// path call sees them (stat, lstat, fstatat, statx, access, faccessat,
// euidaccess, readlink, readlinkat, realpath, open, opendir), a table of
// calls by paths; then the listings of /dev and sysfs (readdir, scandir,
// glob, rewinddir, seekdir), fstat of an open bus descriptor, and a working
// folder in sysfs (chdir, getcwd). Prints one
// line per failure; exits 0 when all held.
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Raised by fail() alone and read once, by main for the exit status, so a failed check does not
// stop the ones after it.
int failures = 0;

void fail(const std::string& what, const std::string& why)
{
    printf("FAIL %s: %s\n", what.c_str(), why.c_str());
    ++failures;
}

const std::string bus = BOARDRT_I2C_DEVICE;
// For "/dev/i2c-7" the last slash is at index 4, so the name is "i2c-7"; the number below is what
// follows its dash, 7. These constants build on one another and are initialised from top to
// bottom, so their order matters.
const std::string busName = bus.substr(bus.rfind('/') + 1);                 // i2c-N
const int busNumber = atoi(busName.substr(busName.find('-') + 1).c_str());  // N
// The class entry, itself a link; its real folder is adapter + "/i2c-dev/" + busName, which is why
// realpath and getcwd are expected to answer with the adapter's path.
const std::string node = "/sys/class/i2c-dev/" + busName;
const std::string adapter = "/sys/devices/platform/boardsim/" + busName;
// The text both "name" files must hold, newline included: for "/dev/i2c-7" it is "boardsim
// /dev/i2c-7" and a line end.
const std::string busName0 = "boardsim " + bus + "\n";

enum class Type { None, CharDevice, Folder, File, Link };

const char* typeName(Type type)
{
    switch (type) {
    case Type::None:
        return "nothing";
    case Type::CharDevice:
        return "a character device";
    case Type::Folder:
        return "a folder";
    case Type::File:
        return "a file";
    case Type::Link:
        return "a link";
    }
    return "?";
}

// Looks at the file type bits alone. A mode of another kind, such as a pipe or a block device,
// gives None, as does the zero mode of a stat structure nobody filled.
Type typeOf(mode_t mode)
{
    return S_ISCHR(mode)   ? Type::CharDevice
           : S_ISDIR(mode) ? Type::Folder
           : S_ISREG(mode) ? Type::File
           : S_ISLNK(mode) ? Type::Link
                           : Type::None;
}

// What a path is: followed and not, a link's target, a file's contents
// and real path; or the error every call gets.
struct Path {
    std::string path;
    // What a call that follows links must see; open, opendir and the access calls are judged by
    // this one too.
    Type followed = Type::None;
    // What a call that does not follow must see. It differs from `followed` only for a link named
    // without a trailing slash: node is a Link, but node + "/" is a Folder even for lstat, because
    // the slash makes the lookup go through the link.
    Type itself = Type::None;
    std::string target;  // a link's
    std::string text;    // a file's
    std::string real;    // realpath's answer
    // Zero for a path that exists. Otherwise the errno that the calls must give, and the target,
    // text and real path are not compared.
    int error = 0;
};

// Link targets are relative to the folder that holds the link. The one of node starts in
// /sys/class/i2c-dev, so "../../" leads to /sys and the rest to devices/platform/boardsim.
// "subsystem" lies six folders below /sys, hence its six "../". A new row needs an absolute path,
// since the calls made from "/" drop its first character.
const std::vector<Path> paths = {
    {bus, Type::CharDevice, Type::CharDevice, "", "", bus, 0},
    {"/dev/i2c-199", Type::None, Type::None, "", "", "", ENOENT},
    {bus + "/", Type::None, Type::None, "", "", "", ENOTDIR},
    {"/dev/i2c", Type::None, Type::None, "", "", "", ENOENT},
    {"/dev/i2c/" + std::to_string(busNumber), Type::None, Type::None, "", "", "", ENOENT},
    {"/proc/bus/i2c", Type::None, Type::None, "", "", "", ENOENT},
    {"/sys/class/i2c-dev", Type::Folder, Type::Folder, "", "", "/sys/class/i2c-dev", 0},
    {node, Type::Folder, Type::Link,
     "../../devices/platform/boardsim/" + busName + "/i2c-dev/" + busName, "",
     adapter + "/i2c-dev/" + busName, 0},
    {node + "/", Type::Folder, Type::Folder, "", "", adapter + "/i2c-dev/" + busName, 0},
    {node + "/name", Type::File, Type::File, "", busName0,
     adapter + "/i2c-dev/" + busName + "/name", 0},
    {node + "/dev", Type::File, Type::File, "", "89:" + std::to_string(busNumber) + "\n",
     adapter + "/i2c-dev/" + busName + "/dev", 0},
    {node + "/uevent", Type::File, Type::File, "",
     "MAJOR=89\nMINOR=" + std::to_string(busNumber) + "\nDEVNAME=" + busName + "\n",
     adapter + "/i2c-dev/" + busName + "/uevent", 0},
    {node + "/subsystem", Type::Folder, Type::Link, "../../../../../../class/i2c-dev", "",
     "/sys/class/i2c-dev", 0},
    {node + "/device", Type::Folder, Type::Link, "../../../" + busName, "", adapter, 0},
    {node + "/device/name", Type::File, Type::File, "", busName0, adapter + "/name", 0},
    {node + "/power", Type::Folder, Type::Folder, "", "",
     adapter + "/i2c-dev/" + busName + "/power", 0},
    {node + "/absent", Type::None, Type::None, "", "", "", ENOENT},
    {"/sys/bus/i2c/devices/" + busName, Type::Folder, Type::Link,
     "../../../devices/platform/boardsim/" + busName, "", adapter, 0},
    {"/sys/bus/i2c/devices/" + busName + "/name", Type::File, Type::File, "", busName0,
     adapter + "/name", 0},
    {adapter + "/subsystem", Type::Folder, Type::Link, "../../../../bus/i2c", "", "/sys/bus/i2c",
     0},
};

// The bus's device as stat shows it.
void checkDevice(const std::string& what, mode_t mode, dev_t rdev, uid_t uid)
{
    // The mask keeps the permission bits together with set-user-ID, set-group-ID and sticky, so
    // one of those being set fails the check as well.
    if ((mode & 07777) != 0600) {
        fail(what, "mode " + std::to_string(mode & 07777) + ", not 0600");
    }
    // 89 is the major number Linux gives I2C character devices; the minor is the bus number, so
    // /dev/i2c-7 must show 89:7.
    if (major(rdev) != 89 || static_cast<int>(minor(rdev)) != busNumber) {
        fail(what, "device " + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev)));
    }
    // The device must belong to whoever runs this program, not to a fixed user.
    if (uid != geteuid()) {
        fail(what, "owner " + std::to_string(uid));
    }
}

// A call's answer: the type it saw (stat-like) or its result, and errno.
struct Answer {
    // Negative means the call failed; zero or more means it worked, be it stat's 0, a descriptor
    // or readlink's length.
    int result;
    // Must be taken right after the call, before another library call can change errno.
    int error;
};

// Passes only when the call failed and failed with this very error. A call that works is reported
// as such, without looking at its errno.
void expectError(const std::string& what, const Answer& got, int error)
{
    if (got.result >= 0) {
        fail(what, "worked, wanted " + std::string(strerror(error)));
    } else if (got.error != error) {
        fail(what, std::string("wanted ") + strerror(error) + ", got " + strerror(got.error));
    }
}

// The stat-like calls, each followed or not.
struct StatCall {
    const char* name;
    // Chooses which of a Path's two types the answer is held against.
    bool follows;
    std::function<int(const char*, struct stat*)> call;
};

// Opened by main before the first check. The calls that use it pass p + 1, which turns
// "/dev/i2c-7" into "dev/i2c-7", a name relative to this folder.
int slash = -1;  // a descriptor of "/", for the calls relative to a folder

// Wrappers bring calls of different shapes to one signature, so that statusCalls can run them all
// in a single loop. The lambdas read `slash` when they are called, not when this table is built.
const std::vector<StatCall> statCalls = {
    {"stat", true, [](const char* p, struct stat* s) { return stat(p, s); }},
    {"lstat", false, [](const char* p, struct stat* s) { return lstat(p, s); }},
    {"fstatat", true, [](const char* p, struct stat* s) { return fstatat(AT_FDCWD, p, s, 0); }},
    {"fstatat nofollow", false,
     [](const char* p, struct stat* s) { return fstatat(AT_FDCWD, p, s, AT_SYMLINK_NOFOLLOW); }},
    {"fstatat from /", true,
     [](const char* p, struct stat* s) { return fstatat(slash, p + 1, s, 0); }},
    {"stat64", true,
     [](const char* p, struct stat* s) {
         struct stat64 wide;
         const int r = stat64(p, &wide);
         // Only the three fields that statusCalls and checkDevice look at are carried over; a
         // check of another field needs it copied here and in both statx wrappers.
         s->st_mode = wide.st_mode;
         s->st_rdev = wide.st_rdev;
         s->st_uid = wide.st_uid;
         return r;
     }},
    {"statx", true,
     [](const char* p, struct stat* s) {
         struct statx x;
         const int r = statx(AT_FDCWD, p, 0, STATX_BASIC_STATS, &x);
         s->st_mode = x.stx_mode;
         // statx reports major and minor apart; they are joined here because checkDevice takes a
         // dev_t and splits it again.
         s->st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
         s->st_uid = x.stx_uid;
         return r;
     }},
    {"statx nofollow", false,
     [](const char* p, struct stat* s) {
         struct statx x;
         const int r = statx(AT_FDCWD, p, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &x);
         s->st_mode = x.stx_mode;
         s->st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
         s->st_uid = x.stx_uid;
         return r;
     }},
};

void statusCalls(const Path& p)
{
    for (const StatCall& c : statCalls) {
        const std::string what = std::string(c.name) + " " + p.path;
        struct stat s = {};
        // Cleared so that an error left by an earlier call cannot pass for this one's.
        errno = 0;
        // Items in braces are evaluated from left to right, so the call is made before errno is
        // read. As arguments in parentheses the two would have no such order.
        const Answer got{c.call(p.path.c_str(), &s), errno};
        if (p.error != 0) {
            expectError(what, got, p.error);
            continue;
        }
        const Type want = c.follows ? p.followed : p.itself;
        if (got.result != 0) {
            fail(what, strerror(got.error));
        } else if (typeOf(s.st_mode) != want) {
            // The device's mode, number and owner are checked only once the type is right; for
            // folders, files and links the type is all that is compared.
            fail(what, std::string(typeName(typeOf(s.st_mode))) + ", wanted " + typeName(want));
        } else if (want == Type::CharDevice) {
            checkDevice(what, s.st_mode, s.st_rdev, s.st_uid);
        }
    }
}

void accessCalls(const Path& p)
{
    const struct {
        const char* name;
        std::function<int(const char*, int)> call;
    } calls[] = {
        {"access", [](const char* path, int mode) { return access(path, mode); }},
        {"faccessat",
         [](const char* path, int mode) { return faccessat(AT_FDCWD, path, mode, 0); }},
        {"faccessat from /",
         [](const char* path, int mode) { return faccessat(slash, path + 1, mode, AT_EACCESS); }},
        {"euidaccess", [](const char* path, int mode) { return euidaccess(path, mode); }},
    };
    for (const auto& c : calls) {
        // Execute permission is expected on folders alone, also when reached through a link,
        // because these calls follow links. A device or file must refuse X_OK with EACCES, even to
        // root, who still needs one execute bit on a file that is no folder.
        for (int mode : {F_OK, R_OK, X_OK}) {
            // The mode appears as its number: "access(4) /dev/i2c-7" is the R_OK check, (0) is
            // F_OK and (1) is X_OK.
            const std::string what =
                std::string(c.name) + "(" + std::to_string(mode) + ") " + p.path;
            errno = 0;
            const Answer got{c.call(p.path.c_str(), mode), errno};
            if (p.error != 0) {
                expectError(what, got, p.error);
            } else if (mode == X_OK && p.followed != Type::Folder) {
                expectError(what, got, EACCES);  // nobody runs a device or a sysfs file
            } else if (got.result != 0) {
                fail(what, strerror(got.error));
            }
        }
    }
}

void linkCalls(const Path& p)
{
    const struct {
        const char* name;
        std::function<ssize_t(const char*, char*, size_t)> call;
    } calls[] = {
        {"readlink", [](const char* path, char* b, size_t n) { return readlink(path, b, n); }},
        {"readlinkat from /",
         [](const char* path, char* b, size_t n) { return readlinkat(slash, path + 1, b, n); }},
    };
    for (const auto& c : calls) {
        const std::string what = std::string(c.name) + " " + p.path;
        char target[PATH_MAX] = {};
        errno = 0;
        // readlink does not end its answer with a null byte. The buffer starts zeroed and one byte
        // is held back from the call, so the target is a proper string whatever its length.
        const ssize_t n = c.call(p.path.c_str(), target, sizeof target - 1);
        const Answer got{static_cast<int>(n), errno};
        if (p.error != 0) {
            expectError(what, got, p.error);
        } else if (p.itself != Type::Link) {
            // A path that exists but is no link gives EINVAL. This covers node + "/" too, which
            // names the folder behind the link.
            expectError(what, got, EINVAL);
        } else if (n < 0) {
            fail(what, strerror(got.error));
        } else if (target != p.target) {
            fail(what, std::string("'") + target + "', wanted '" + p.target + "'");
        }
    }
    const std::string what = "realpath " + p.path;
    char real[PATH_MAX];
    errno = 0;
    const char* got = realpath(p.path.c_str(), real);
    if (p.error != 0) {
        // realpath answers with a pointer, so it is turned into the 0 or -1 that expectError
        // understands.
        expectError(what, {got != nullptr ? 0 : -1, errno}, p.error);
    } else if (got == nullptr) {
        fail(what, strerror(errno));
    } else if (real != p.real) {
        fail(what, std::string("'") + real + "', wanted '" + p.real + "'");
    }
}

void openCalls(const Path& p)
{
    const std::string what = "open " + p.path;
    errno = 0;
    const int fd = open(p.path.c_str(), O_RDONLY);
    if (p.error != 0) {
        expectError(what, {fd, errno}, p.error);
    } else if (fd < 0) {
        fail(what, strerror(errno));
    } else if (p.followed == Type::File) {
        // Zeroed and read one byte short, so the text is terminated. A single read must bring the
        // whole contents; a file with more than 255 bytes would need a larger buffer here.
        char text[256] = {};
        const ssize_t n = read(fd, text, sizeof text - 1);
        if (n < 0 || text != p.text) {
            fail(what, std::string("read '") + text + "', wanted '" + p.text + "'");
        }
    }
    // Outside the branches above, so that a descriptor is also closed when the open worked
    // although an error was wanted.
    if (fd >= 0) {
        close(fd);
    }
    const std::string listing = "opendir " + p.path;
    errno = 0;
    DIR* dir = opendir(p.path.c_str());
    // A link to a folder counts as a folder here, since opendir follows it. An existing device or
    // file must give ENOTDIR, and an absent path its own error.
    if (p.followed == Type::Folder) {
        if (dir == nullptr) {
            fail(listing, strerror(errno));
        }
    } else {
        expectError(listing, {dir != nullptr ? 0 : -1, errno}, p.error != 0 ? p.error : ENOTDIR);
    }
    if (dir != nullptr) {
        closedir(dir);
    }
}

// The names a listing of `folder` shows, and their types.
std::vector<std::pair<std::string, unsigned char>> listed(const std::string& folder)
{
    // Sorted by name before they are returned, as readdir promises no order; listings() compares
    // one of these lists item by item. A folder that cannot be opened is reported and gives an
    // empty list.
    std::vector<std::pair<std::string, unsigned char>> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        fail("opendir " + folder, strerror(errno));
        return names;
    }
    while (const struct dirent* entry = readdir(dir)) {
        // The name is copied into a string because the next readdir may overwrite the entry. The
        // type is the entry's own, so a link shows as DT_LNK whatever it leads to.
        names.emplace_back(entry->d_name, entry->d_type);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool has(const std::vector<std::pair<std::string, unsigned char>>& names, const std::string& name,
         unsigned char type)
{
    // Name and type must both match: a bus listed with another type counts as not listed.
    return std::find(names.begin(), names.end(), std::make_pair(name, type)) != names.end();
}

void listings()
{
    // /dev: the host's entries and the board's buses, no other i2c-*.
    const auto dev = listed("/dev");
    if (!has(dev, busName, DT_CHR)) {
        fail("readdir /dev", busName + " not listed as a character device");
    }
    if (!has(dev, "null", DT_CHR)) {
        fail("readdir /dev", "the host's null not listed");
    }
    // Each name starting with "i2c-" must stat as a device of major 89. The stat comes first in
    // the condition, so `s` is read only after it has been filled.
    for (const auto& entry : dev) {
        struct stat s;
        if (entry.first.compare(0, 4, "i2c-") == 0 &&
            (stat(("/dev/" + entry.first).c_str(), &s) != 0 || major(s.st_rdev) != 89)) {
            fail("readdir /dev", entry.first + " listed but no bus of the board's");
        }
    }
    // readdir64, rewinddir, and seekdir back to a board entry.
    DIR* dir = opendir("/dev");
    // Sets, so that the two passes are compared by the names they hold and not by their order.
    std::set<std::string> first;
    long before = -1;
    long atBus = 0;
    bool seen = false;
    for (;;) {
        // The position is taken before the read, because seekdir must return to the place from
        // which the next read gives this entry. Taken afterwards, it would lead to the entry
        // behind it.
        const long here = telldir(dir);
        const struct dirent64* entry = readdir64(dir);
        if (entry == nullptr) {
            break;
        }
        first.insert(entry->d_name);
        if (entry->d_name == busName) {
            atBus = here;
            seen = true;
        }
        before = here;
    }
    (void)before;
    // The loop above left the stream at its end; without this the second pass would find nothing.
    rewinddir(dir);
    std::set<std::string> second;
    while (const struct dirent64* entry = readdir64(dir)) {
        second.insert(entry->d_name);
    }
    if (!seen || first != second) {
        fail("readdir64 /dev", "the bus missing, or another listing after rewinddir");
    }
    // The second pass also ended at the end of the stream, so a bus entry read now can only come
    // from the seek to the stored position.
    seekdir(dir, atBus);
    const struct dirent64* again = readdir64(dir);
    if (again == nullptr || again->d_name != busName) {
        fail("seekdir /dev", "the bus's position did not give it again");
    }
    closedir(dir);
    // fdopendir of a descriptor of /dev.
    DIR* fromFd = fdopendir(open("/dev", O_RDONLY | O_DIRECTORY));
    bool inFd = false;
    // When there is no stream the condition is null at once, so the loop is skipped and the check
    // below reports it.
    while (const struct dirent* entry = fromFd != nullptr ? readdir(fromFd) : nullptr) {
        inFd = inFd || entry->d_name == busName;
    }
    if (fromFd == nullptr || !inFd) {
        fail("fdopendir /dev", "the bus not listed");
    }
    if (fromFd != nullptr) {
        closedir(fromFd);
    }
    // scandir, with a filter and an order.
    struct dirent** names = nullptr;
    // scandir allocates the array and each entry in it, and both are freed here. On failure it
    // returns -1: the loop does not run, `names` is still null, and freeing null does nothing.
    const int count = scandir(
        "/dev", &names,
        [](const struct dirent* e) -> int { return strncmp(e->d_name, "i2c-", 4) == 0; },
        alphasort);
    bool inScan = false;
    for (int i = 0; i < count; ++i) {
        // The name has to be compared before the entry is freed on the next line.
        inScan = inScan || names[i]->d_name == busName;
        free(names[i]);
    }
    free(names);
    if (count < 1 || !inScan) {
        fail("scandir /dev", "the bus not listed (" + std::to_string(count) + " entries)");
    }
    // glob, in /dev and through sysfs.
    const struct {
        std::string pattern;
        std::string want;
    } globs[] = {
        {"/dev/i2c-*", bus},
        {"/sys/class/i2c-dev/*", node},
        {"/sys/class/i2c-dev/*/name", node + "/name"},
        {"/sys/bus/i2c/devices/i2c-*", "/sys/bus/i2c/devices/" + busName},
    };
    for (const auto& g : globs) {
        // Zeroed for each pattern, so that globfree below has a defined structure to work on even
        // when glob found nothing.
        glob_t found = {};
        const int result = glob(g.pattern.c_str(), 0, nullptr, &found);
        bool matched = false;
        // The matches are looked at only if glob returned 0. Other matches may stand beside the
        // wanted one; it is enough that it is among them.
        for (size_t i = 0; result == 0 && i < found.gl_pathc; ++i) {
            matched = matched || found.gl_pathv[i] == g.want;
        }
        if (!matched) {
            fail("glob " + g.pattern, g.want + " not found (" + std::to_string(result) + ")");
        }
        globfree(&found);
    }
    // The sysfs folders hold what Linux 6.1 has there.
    const auto classes = listed("/sys/class/i2c-dev");
    if (!has(classes, busName, DT_LNK)) {
        fail("readdir /sys/class/i2c-dev", busName + " not listed as a link");
    }
    std::vector<std::string> inNode;
    for (const auto& entry : listed(node)) {
        inNode.push_back(entry.first);
    }
    const std::vector<std::string> linux61 = {".",    "..",    "dev",       "device",
                                              "name", "power", "subsystem", "uevent"};
    // An exact comparison: a missing, extra or renamed entry fails. The expected names must stay
    // in byte order, as listed() sorts them, with "dev" before "device".
    if (inNode != linux61) {
        std::string shown;
        for (const std::string& name : inNode) {
            shown += " " + name;
        }
        fail("readdir " + node, "holds" + shown);
    }
}

// An open bus descriptor is the device too.
void openBus()
{
    const int fd = open(bus.c_str(), O_RDWR);
    if (fd < 0) {
        fail("open " + bus, strerror(errno));
        return;
    }
    struct stat s = {};
    if (fstat(fd, &s) != 0 || !S_ISCHR(s.st_mode)) {
        fail("fstat of the bus", "no character device");
    } else {
        checkDevice("fstat of the bus", s.st_mode, s.st_rdev, s.st_uid);
    }
    struct stat t = {};
    // With AT_EMPTY_PATH an empty name means the descriptor itself. The answer is held against
    // `s`, filled by the fstat above, so that both calls agree on device number and inode.
    if (fstatat(fd, "", &t, AT_EMPTY_PATH) != 0 || t.st_rdev != s.st_rdev || t.st_ino != s.st_ino) {
        fail("fstatat(AT_EMPTY_PATH) of the bus", "not the device fstat shows");
    }
    struct statx x = {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &x) != 0 || !S_ISCHR(x.stx_mode) ||
        x.stx_rdev_major != 89 || static_cast<int>(x.stx_rdev_minor) != busNumber) {
        fail("statx(AT_EMPTY_PATH) of the bus", "no character device 89:N");
    }
    struct stat named = {};
    // Device and inode together identify a file, so a program that compares the path with its open
    // descriptor must find them equal.
    if (stat(bus.c_str(), &named) != 0 || named.st_ino != s.st_ino || named.st_dev != s.st_dev) {
        fail("stat and fstat of the bus", "not the same file");
    }
    close(fd);
}

// A working folder in sysfs: getcwd names it as the kernel would (links
// followed), and names relative to it are the board's.
void workingFolder()
{
    // Changes the folder of the whole process. The other checks use absolute paths or names
    // relative to `slash`, so they do not depend on it, and the end of this function goes back to
    // "/".
    if (chdir(node.c_str()) != 0) {
        fail("chdir " + node, strerror(errno));
        return;
    }
    char here[PATH_MAX] = {};
    const std::string want = adapter + "/i2c-dev/" + busName;
    // Entered through the link in /sys/class, the folder must be named by its real path below
    // /sys/devices. `here` starts zeroed, so the message can print it even if getcwd failed.
    if (getcwd(here, sizeof here) == nullptr || here != want) {
        fail("getcwd in " + node, std::string("'") + here + "', wanted '" + want + "'");
    }
    char text[64] = {};
    // Goes through the "device" link of the working folder to the adapter, so the text read must
    // be the adapter's name.
    const int fd = open("device/name", O_RDONLY);
    if (fd < 0 || read(fd, text, sizeof text - 1) <= 0 || text != busName0) {
        fail("open device/name in " + node, std::string("read '") + text + "'");
    }
    if (fd >= 0) {
        close(fd);
    }
    errno = 0;
    // The bus is a device, so the change must be refused. The braces again make the call come
    // before errno is read.
    expectError("chdir " + bus, {chdir(bus.c_str()), errno}, ENOTDIR);
    if (chdir("/") != 0) {
        fail("chdir /", strerror(errno));
    }
}

}  // namespace

int main()
{
    // Has to come before the loop, as some calls in each of the first three groups start from this
    // descriptor.
    slash = open("/", O_RDONLY | O_DIRECTORY);
    for (const Path& p : paths) {
        statusCalls(p);
        accessCalls(p);
        linkCalls(p);
        openCalls(p);
    }
    listings();
    openBus();
    workingFolder();
    close(slash);
    return failures == 0 ? 0 : 1;
}
