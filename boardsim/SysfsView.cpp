// SPDX-License-Identifier: MIT
// The board's part of /sys: its entries, a file's contents by path, and the
// scratch folder that holds them.
#include "SysfsView.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "I2cBus.h"

namespace boardrt::sim {

namespace {

// i2c-dev's character device major.
constexpr int i2cDevMajor = 89;

// Path components of `path`, empty ones and "." left out.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    // The bound lets `at` equal the size: "a/" then gives one last empty part, which is dropped,
    // and `end + 1` passes the size and ends the loop.
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(at, end - at);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string path;
    for (const std::string& part : parts) {
        // No slash goes before the first part, so {"class", "i2c-dev"} gives "class/i2c-dev", the
        // form in which entry paths are compared.
        path += (path.empty() ? "" : "/") + part;
    }
    return path;
}

}  // namespace

std::string sysfsNameText(const I2cBus& bus)
{
    return "boardsim " + bus.path() + "\n";
}

// Paths are relative to /sys. Each folder stands before what lies in it, an order that
// SysfsView::make() needs to create them and remove() needs, reversed, to delete them.
std::vector<SysfsEntry> sysfsEntries(const std::vector<I2cBus*>& buses)
{
    using Type = SysfsEntry::Type;
    const std::string adapters = sysfsAdapters + strlen("/sys/");
    std::vector<SysfsEntry> entries = {
        {Type::Folder, "bus", ""},
        {Type::Folder, "bus/i2c", ""},
        {Type::Folder, "bus/i2c/devices", ""},
        {Type::Folder, "bus/i2c/drivers", ""},
        {Type::Folder, "class", ""},
        {Type::Folder, "class/i2c-dev", ""},
        {Type::Folder, "devices", ""},
        {Type::Folder, "devices/platform", ""},
        {Type::Folder, adapters, ""},
    };
    for (const I2cBus* bus : buses) {
        // Without a number there is no i2c-N name to list the bus under.
        if (bus->number() < 0) {
            continue;
        }
        const std::string n = std::to_string(bus->number());
        const std::string adapter = adapters + "/i2c-" + n;
        const std::string node = adapter + "/i2c-dev/i2c-" + n;
        const std::string name = sysfsNameText(*bus);
        // The minor number is the bus number, so bus 1 gets "89:1" in dev. Each link target counts
        // its ".." from the folder that holds the link, and the counts hold only while `adapters`
        // is three names deep: a change of depth means changing them too.
        const std::vector<SysfsEntry> more = {
            {Type::Folder, adapter, ""},
            {Type::File, adapter + "/name", name},
            {Type::File, adapter + "/uevent", ""},
            {Type::Link, adapter + "/subsystem", "../../../../bus/i2c"},
            {Type::Link, adapter + "/device", "../../boardsim"},
            {Type::Folder, adapter + "/power", ""},
            {Type::Folder, adapter + "/i2c-dev", ""},
            {Type::Folder, node, ""},
            {Type::File, node + "/dev", std::to_string(i2cDevMajor) + ":" + n + "\n"},
            {Type::File, node + "/name", name},
            {Type::File, node + "/uevent",
             "MAJOR=" + std::to_string(i2cDevMajor) + "\nMINOR=" + n + "\nDEVNAME=i2c-" + n + "\n"},
            {Type::Link, node + "/subsystem", "../../../../../../class/i2c-dev"},
            {Type::Link, node + "/device", "../../../i2c-" + n},
            {Type::Folder, node + "/power", ""},
            {Type::Link, "class/i2c-dev/i2c-" + n, "../../" + node},
            {Type::Link, "bus/i2c/devices/i2c-" + n, "../../../" + adapter},
        };
        entries.insert(entries.end(), more.begin(), more.end());
    }
    return entries;
}

// Finds a file's contents without touching the disk, following the links in the entry list. With a
// bus 1, /sys/class/i2c-dev/i2c-1/name reaches the link class/i2c-dev/i2c-1, goes up twice to the
// top, then down through the adapter's folders to the node's name file. `text` is set only when
// the result is true.
bool sysfsFileText(const std::vector<I2cBus*>& buses, const char* resolved, std::string& text)
{
    if (resolved == nullptr || strncmp(resolved, "/sys/", 5) != 0) {
        return false;
    }
    const std::vector<SysfsEntry> entries = sysfsEntries(buses);
    auto find = [&entries](const std::string& path) -> const SysfsEntry* {
        for (const SysfsEntry& entry : entries) {
            if (entry.path == path) {
                return &entry;
            }
        }
        return nullptr;
    };
    // The walk over the names, a link's target put in front of what is left.
    std::vector<std::string> left = components(resolved + 5);
    std::vector<std::string> at;
    int links = 0;
    while (!left.empty()) {
        const std::string part = left.front();
        left.erase(left.begin());
        // At the top, ".." stays at the top.
        if (part == "..") {
            if (!at.empty()) {
                at.pop_back();
            }
            continue;
        }
        at.push_back(part);
        const SysfsEntry* entry = find(joined(at));
        if (entry == nullptr) {
            return false;
        }
        if (entry->type == SysfsEntry::Type::Link) {
            // Ends a walk caught in a circle of links; 40 is also the number Linux allows in one
            // path.
            if (++links > 40) {
                return false;
            }
            // A target is relative to the folder holding the link, so the link's own name goes
            // first. Targets must stay relative, since components() would drop a leading slash.
            at.pop_back();
            std::vector<std::string> target = components(entry->text);
            left.insert(left.begin(), target.begin(), target.end());
        } else if (entry->type == SysfsEntry::Type::File) {
            // A file has nothing beneath it, so names left over mean there is no such path.
            if (!left.empty()) {
                return false;
            }
            text = entry->text;
            return true;
        }
    }
    // The path ended on a folder, which has no contents to give.
    return false;
}

// Replaces any earlier view with a new folder. On failure what was made so far is removed, and
// errno still holds the cause.
bool SysfsView::make(const std::vector<I2cBus*>& buses, std::string& error)
{
    // Straight to the kernel: inside the preload, the C library's calls are
    // the board's.
    remove();
    // remove() leaves the list filled, so it is emptied here, after that call has used it.
    made_.clear();
    const char* tmp = getenv("TMPDIR");
    // A TMPDIR that is empty or relative is passed over for /tmp. mkdtemp writes the final name
    // over the X's in place.
    std::string pattern =
        std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/boardsim-sysfs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        // Kept at once, because building the message may change errno.
        const int why = errno;
        error = "cannot make the sysfs view's folder " + pattern + ": " + strerror(why);
        errno = why;
        return false;
    }
    // Set only once the folder exists: an empty `folder_` tells remove() there is nothing to
    // delete.
    folder_ = pattern;
    made_.push_back({folder_, true});
    for (const SysfsEntry& entry : sysfsEntries(buses)) {
        const std::string path = folder_ + "/" + entry.path;
        bool done = false;
        switch (entry.type) {
        case SysfsEntry::Type::Folder:
            done = syscall(SYS_mkdirat, AT_FDCWD, path.c_str(), 0755) == 0;
            break;
        case SysfsEntry::Type::Link:
            done = syscall(SYS_symlinkat, entry.text.c_str(), AT_FDCWD, path.c_str()) == 0;
            break;
        case SysfsEntry::Type::File: {
            const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path.c_str(),
                                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444));
            if (fd < 0) {
                break;
            }
            // Listed before the write, so that a file left incomplete is removed as well.
            made_.push_back({path, false});
            // A short write counts as failure; an empty uevent passes as 0 bytes of 0.
            done = syscall(SYS_write, fd, entry.text.data(), entry.text.size()) ==
                   static_cast<long>(entry.text.size());
            const int why = errno;
            syscall(SYS_close, fd);
            errno = why;
            break;
        }
        }
        if (!done) {
            const int why = errno;
            error = "cannot make " + path + ": " + strerror(why);
            remove();
            errno = why;
            return false;
        }
        if (entry.type != SysfsEntry::Type::File) {
            made_.push_back({path, entry.type == SysfsEntry::Type::Folder});
        }
    }
    return true;
}

void SysfsView::remove()
{
    if (folder_.empty()) {
        return;
    }
    // Backwards, since a folder must be empty before it can be removed. The test comes before the
    // decrement, so three entries are visited as 2, 1, 0 and the unsigned index stops there. An
    // entry that cannot be removed does not stop the rest.
    for (size_t i = made_.size(); i-- > 0;) {
        syscall(SYS_unlinkat, AT_FDCWD, made_[i].path.c_str(), made_[i].folder ? AT_REMOVEDIR : 0);
    }
    // Marked gone without freeing anything (this may be a signal handler):
    // the next make() starts the list again.
    folder_.clear();
}

}  // namespace boardrt::sim
