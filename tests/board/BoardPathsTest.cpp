// SPDX-License-Identifier: MIT
// Path resolution for the board: spellings of a path, from the working
// folder or a directory descriptor, through real symlinks in a temporary
// folder, against the path the kernel would reach; and which resolved
// paths are the board's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "BoardPaths.h"
#include "FakeBoard.h"

namespace boardrt::sim {
namespace {

// Checks the two steps that decide whether a path belongs to the board. The first turns a path and
// its starting point into the absolute path the kernel would reach, or declines and leaves it to
// the host; the second sorts a resolved path into a kind. The resolving cases are table rows run
// against one temporary tree, built before the first of them and removed after the last. Rows
// write the tree's root as "@", since its name is known only at run time.
const std::string bus = i2cPath;

// Where a relative path starts.
enum class From {
    Cwd,        // AT_FDCWD, the working folder being the temporary one
    CwdDev,     // AT_FDCWD, in /dev
    Dir,        // a descriptor of the temporary folder
    DirDev,     // a descriptor of /dev
    DirReal,    // a descriptor of the temporary folder's real/
    DirFile,    // a descriptor of a plain file
    DirClosed,  // a descriptor not open
};

struct Spelling {
    const char* what;
    From from;
    std::string path;  // "@" at the start stands for the temporary folder
    // False leaves a symlink in the last place as it is, as lstat does; links earlier in the path
    // are followed either way.
    bool followLast;
    std::string resolved;  // "@" as above; empty: left to the host
};

// GoogleTest finds this operator through the argument's namespace and uses it to show a failing
// row by name.
std::ostream& operator<<(std::ostream& out, const Spelling& s)
{
    return out << s.what;
}

// The temporary folder, made once for every case:
//   real/sub/            folders
//   file                 a plain file
//   dev -> /dev          bus -> the bus      relbus -> dev/<bus's name>
//   chain1 -> bus        chain2 -> chain1    up -> real/sub
//   loop -> loop         hops/lN -> lN+1 (N < 40), hops/l40 -> the bus
class Resolve : public testing::TestWithParam<Spelling> {
public:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char made[] = "/tmp/board-paths-XXXXXX";
        ASSERT_NE(mkdtemp(made), nullptr);
        char real[PATH_MAX];
        // A link left in the root would make the expected paths wrong and would add to the links
        // followed, pushing the 40-link case over the limit.
        ASSERT_NE(realpath(made, real), nullptr);  // /tmp itself may be a link
        root = real;
        const std::string busName = bus.substr(bus.rfind('/') + 1);
        ASSERT_EQ(mkdir((root + "/real").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/real/sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/hops").c_str(), 0755), 0);
        int fd = open((root + "/file").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
        // symlink does not check its target, so the bus need not exist on the host. A relative
        // target starts from the link's own folder: relbus leads to dev/, itself a link to /dev,
        // and so reaches the bus through two links.
        const std::pair<std::string, std::string> links[] = {
            {"dev", "/dev"},   {"bus", bus},         {"relbus", "dev/" + busName},
            {"chain1", "bus"}, {"chain2", "chain1"}, {"up", "real/sub"},
            {"loop", "loop"},  {"hops/l40", bus},
        };
        for (const auto& [name, target] : links) {
            ASSERT_EQ(symlink(target.c_str(), (root + "/" + name).c_str()), 0) << name;
        }
        // Makes l0 to l39, the last pointing at the l40 made above. From l1 there are 40 links to
        // follow, 39 to reach l40 and then l40 itself; from l0 there are 41, one more than Linux
        // allows.
        for (int i = 0; i < 40; ++i) {
            const std::string next = "l" + std::to_string(i + 1);
            const std::string name = root + "/hops/l" + std::to_string(i);
            ASSERT_EQ(symlink(next.c_str(), name.c_str()), 0);
        }
    }

    static void TearDownTestSuite()
    {
        // The root stays empty if the folder could not be made, and then there is nothing to
        // remove.
        if (!root.empty()) {
            // rm -rf removes symlinks themselves without entering them, so the links to /dev and
            // to the bus leave their targets alone.
            std::string command = "rm -rf '" + root + "'";
            EXPECT_EQ(system(command.c_str()), 0);
        }
    }

    // Static because the suite's set-up runs before any case object exists; the cases only read
    // it.
    static std::string root;
};

std::string Resolve::root;

// Only a leading "@" is replaced: with the root /tmp/x, "@/bus" gives /tmp/x/bus and "@" gives
// /tmp/x. Other text, the empty string included, comes back unchanged.
std::string expand(const std::string& text, const std::string& root)
{
    return !text.empty() && text[0] == '@' ? root + text.substr(1) : text;
}

// The working folder while one case runs.
class InFolder {
public:
    explicit InFolder(const std::string& folder)
    {
        // An empty saved name marks a failed getcwd, and the destructor then does not try to go
        // back.
        if (getcwd(saved, sizeof saved) == nullptr) {
            saved[0] = '\0';
        }
        // EXPECT and not ASSERT, because a fatal assertion returns from its function in a way a
        // constructor does not allow.
        EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
    }
    ~InFolder()
    {
        if (saved[0] != '\0') {
            EXPECT_EQ(chdir(saved), 0);
        }
    }

private:
    char saved[PATH_MAX];
};

TEST_P(Resolve, AsTheKernelWould)
{
    const Spelling& s = GetParam();
    const std::string path = expand(s.path, root);
    // Descriptor cases keep the temporary folder as working folder. A row such as "../dev/" from
    // real/ therefore reaches the bus only if the descriptor is the start; from the working folder
    // it would name a dev beside the temporary folder.
    std::string folder = root;
    int dir = AT_FDCWD;
    switch (s.from) {
    case From::Cwd:
        break;
    case From::CwdDev:
        folder = "/dev";
        break;
    case From::Dir:
        dir = open(root.c_str(), O_RDONLY | O_DIRECTORY);
        break;
    case From::DirDev:
        // O_PATH gives a descriptor that marks a place but cannot be read, so this kind of start
        // is covered beside the O_RDONLY ones.
        dir = open("/dev", O_PATH | O_DIRECTORY);
        break;
    case From::DirReal:
        dir = open((root + "/real").c_str(), O_RDONLY | O_DIRECTORY);
        break;
    case From::DirFile:
        dir = open((root + "/file").c_str(), O_RDONLY);
        break;
    case From::DirClosed:
        dir = 999;
        break;
    }
    // AT_FDCWD is itself negative, so it is let through by name before a negative result is taken
    // as a failed open.
    ASSERT_TRUE(dir == AT_FDCWD || dir >= 0);
    // The destructor goes back even when an ASSERT below ends the case early, so the next case
    // does not start in this folder.
    InFolder in(folder);

    char out[pathBytes];
    // EDOM belongs to the maths functions, so a failed lookup that leaks its own error into errno
    // is noticed.
    errno = EDOM;
    const bool resolved = resolvePath(dir, path.c_str(), s.followLast, out, sizeof out);
    EXPECT_EQ(errno, EDOM) << "errno is left as it was";
    if (s.resolved.empty()) {
        EXPECT_FALSE(resolved) << "resolved to " << out;
    } else {
        ASSERT_TRUE(resolved);
        EXPECT_EQ(out, expand(s.resolved, root));
    }
    // AT_FDCWD is no descriptor and 999 was not opened here, so neither is closed.
    if (dir >= 0 && s.from != From::DirClosed) {
        close(dir);
    }
}

// Must stay below bus: objects at namespace scope in one file are initialised in the order they
// are defined.
const std::string busName = bus.substr(bus.rfind('/') + 1);
// One slash and pathBytes letters, too long for a buffer of pathBytes even without the terminator.
const std::string tooLong = "/" + std::string(pathBytes, 'a');

// Dot-dot applies after links are followed: @/up/../.. goes to real/sub, then real, then the
// temporary folder, where merely cutting the text would end one folder higher. Below the bus,
// which is not a folder, ".." and a trailing slash stay in the result. Below the board's sysfs
// folders ".." is worked out, so i2c-2/../i2c-2 becomes i2c-2.
INSTANTIATE_TEST_SUITE_P(
    Spellings, Resolve,
    testing::Values(
        // Spellings of the bus itself, and the board's names the host may
        // also have: nothing of the host is looked at below them.
        Spelling{"plain", From::Cwd, bus, true, bus},
        Spelling{"doubled slash", From::Cwd, "/dev//" + busName, true, bus},
        Spelling{"dot", From::Cwd, "/dev/./" + busName, true, bus},
        Spelling{"leading double slash", From::Cwd, "/" + bus, true, bus},
        Spelling{"dot-dot back into dev", From::Cwd, "/dev/../dev/" + busName, true, bus},
        Spelling{"dot-dot at the root", From::Cwd, "/../.." + bus, true, bus},
        Spelling{"no follow of the board's own name", From::Cwd, bus, false, bus},
        Spelling{"bus folder", From::Cwd, "/dev/i2c/2", true, "/dev/i2c/2"},
        Spelling{"bus folder, its own spelling", From::Cwd, "/dev/i2c//./2/", true, "/dev/i2c/2/"},
        Spelling{"below the bus", From::Cwd, bus + "/", true, bus + "/"},
        Spelling{"dot below the bus", From::Cwd, bus + "/.", true, bus + "/"},
        Spelling{"dot-dot below the bus", From::Cwd, bus + "/../" + busName, true,
                 bus + "/../" + busName},
        Spelling{"sysfs", From::Cwd, "/sys/class/i2c-dev//i2c-2/./name", true,
                 "/sys/class/i2c-dev/i2c-2/name"},
        Spelling{"sysfs dot-dot", From::Cwd, "/sys/class/i2c-dev/i2c-2/../i2c-2", true,
                 "/sys/class/i2c-dev/i2c-2"},
        Spelling{"gpio", From::Cwd, "/sys/devices/virtual/misc/gpio/pin/../mode/gpio3", true,
                 "/sys/devices/virtual/misc/gpio/mode/gpio3"},
        Spelling{"absent bus list through /proc/self", From::Cwd, "/proc/self/../bus/i2c", true,
                 "/proc/bus/i2c"},
        // Symlinks.
        Spelling{"symlink to the bus", From::Cwd, "@/bus", true, bus},
        Spelling{"relative symlink through a linked folder", From::Cwd, "@/relbus", true, bus},
        Spelling{"chain of symlinks", From::Cwd, "@/chain2", true, bus},
        Spelling{"last symlink not followed", From::Cwd, "@/bus", false, "@/bus"},
        Spelling{"linked folder followed without the last", From::Cwd, "@/dev/" + busName, false,
                 bus},
        Spelling{"dot-dot after a symlink is its target's", From::Cwd, "@/up/../..", true, "@"},
        Spelling{"linked folder, then its parent", From::Cwd, "@/dev/./../dev//hwi2c", true,
                 "/dev/hwi2c"},
        Spelling{"40 symlinks", From::Cwd, "@/hops/l1", true, bus},
        Spelling{"41 symlinks: ELOOP", From::Cwd, "@/hops/l0", true, ""},
        Spelling{"symlink loop", From::Cwd, "@/loop", true, ""},
        // Relative paths.
        Spelling{"relative to the working folder", From::Cwd, "bus", true, bus},
        Spelling{"relative, in /dev", From::CwdDev, busName, true, bus},
        Spelling{"relative, dot in /dev", From::CwdDev, "./" + busName, true, bus},
        Spelling{"relative to a descriptor of /dev", From::DirDev, busName, true, bus},
        Spelling{"relative to a descriptor, up and through a link", From::DirReal,
                 "../dev/" + busName, true, bus},
        Spelling{"relative to a descriptor, a plain name", From::Dir, "real/sub", true,
                 "@/real/sub"},
        Spelling{"absolute with a descriptor", From::DirReal, bus, true, bus},
        // Left to the host, which fails them.
        Spelling{"descriptor of a plain file: ENOTDIR", From::DirFile, busName, true, ""},
        Spelling{"descriptor not open: EBADF", From::DirClosed, busName, true, ""},
        Spelling{"empty path: ENOENT", From::Cwd, "", true, ""},
        Spelling{"too long: ENAMETOOLONG", From::Cwd, tooLong, true, ""},
        Spelling{"missing folder on the way: ENOENT", From::Cwd, "@/nothere/../bus", true, ""},
        Spelling{"below a plain file: ENOTDIR", From::Cwd, "@/file/x", true, ""},
        // A last name the host lacks is kept as written.
        Spelling{"missing last name", From::Cwd, "@/real//nothere", true, "@/real/nothere"}));

TEST(ResolveLimits, KeepsToTheRoomGiven)
{
    // The result, /dev/hwi2c, has 10 characters and needs 11 bytes with its terminator, so 8 are
    // too few and 12 are enough. Too little room must be a failure, since a cut path could name
    // another file.
    char out[8];
    EXPECT_FALSE(resolvePath(AT_FDCWD, "/dev/hwi2c", true, out, sizeof out));
    char fits[12];
    ASSERT_TRUE(resolvePath(AT_FDCWD, "/dev//hwi2c", true, fits, sizeof fits));
    EXPECT_STREQ(fits, "/dev/hwi2c");
}

TEST(ResolveLimits, DescriptorOfARemovedFolderIsLeftToTheHost)
{
    char made[] = "/tmp/board-paths-gone-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    int dir = open(made, O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    // The descriptor stays valid after this, but no path leads to its folder any more, so a name
    // relative to it cannot be made absolute.
    ASSERT_EQ(rmdir(made), 0);
    char out[pathBytes];
    EXPECT_FALSE(resolvePath(dir, "x", true, out, sizeof out));
    close(dir);
}

struct Classified {
    const char* path;
    BoardPathKind kind;
};

class Classify : public testing::TestWithParam<Classified> {};

TEST_P(Classify, ResolvedPath)
{
    // GoogleTest prints a null char pointer as (null), so the row with nullptr can still be
    // reported if it fails.
    EXPECT_EQ(classifyBoardPath(GetParam().path), GetParam().kind) << GetParam().path;
}

// The near misses show that names must match whole and from the root: /dev/i2c2, /sys/bus/i2cx and
// /tmp/dev/i2c-2 are all the host's. The gpio folder itself is the host's too, while the pin and
// mode files below it are devices. A bus number is a device whether or not the board has that bus,
// which lets the board refuse it instead of the host opening its own.
INSTANTIATE_TEST_SUITE_P(
    Paths, Classify,
    testing::Values(Classified{i2cPath, BoardPathKind::Device},
                    Classified{"/dev/i2c-7", BoardPathKind::Device},
                    Classified{"/dev/i2c-2/", BoardPathKind::Device},
                    Classified{"/dev/hwi2c", BoardPathKind::Device},
                    Classified{"/proc/adc0", BoardPathKind::Device},
                    Classified{"/sys/devices/virtual/misc/gpio/pin/gpio3", BoardPathKind::Device},
                    Classified{"/sys/devices/virtual/misc/gpio/mode/gpio23", BoardPathKind::Device},
                    Classified{"/dev/i2c", BoardPathKind::BusFolder},
                    Classified{"/dev/i2c/2", BoardPathKind::BusFolder},
                    Classified{"/sys/class/i2c-dev", BoardPathKind::Sysfs},
                    Classified{"/sys/class/i2c-dev/i2c-2/name", BoardPathKind::Sysfs},
                    Classified{"/proc/bus/i2c", BoardPathKind::Absent},
                    Classified{"/proc/bus/i2c/0", BoardPathKind::Absent},
                    Classified{"/sys/bus/i2c/devices/i2c-2", BoardPathKind::Sysfs},
                    Classified{"/sys/devices/platform/boardsim/i2c-2/name", BoardPathKind::Sysfs},
                    Classified{"/sys/bus/i2cx", BoardPathKind::Host},
                    Classified{"/sys/devices/platform/serial8250", BoardPathKind::Host},
                    Classified{"/dev/i2c2", BoardPathKind::Host},
                    Classified{"/dev/hwi2c0", BoardPathKind::Host},
                    Classified{"/sys/class/i2c-devx", BoardPathKind::Host},
                    Classified{"/sys/devices/virtual/misc/gpio", BoardPathKind::Host},
                    Classified{"/proc/bus/input", BoardPathKind::Host},
                    Classified{"/dev/null", BoardPathKind::Host},
                    Classified{"/tmp/dev/i2c-2", BoardPathKind::Host},
                    Classified{nullptr, BoardPathKind::Host}));

}  // namespace
}  // namespace boardrt::sim
