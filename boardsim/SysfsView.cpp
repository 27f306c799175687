// SPDX-License-Identifier: MIT
// The board's view of /sys/class/i2c-dev in a scratch folder.
#include "SysfsView.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "I2cBus.h"

namespace boardrt::sim {

std::string sysfsNameText(const I2cBus& bus)
{
    return "boardsim " + bus.path() + "\n";
}

bool SysfsView::make(const std::vector<I2cBus*>& buses, std::string& error)
{
    // Straight to the kernel: inside the preload, the C library's calls are
    // the board's.
    remove();
    files_.clear();
    folders_.clear();
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/boardsim-sysfs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        const int why = errno;
        error = "cannot make the sysfs view's folder " + pattern + ": " + strerror(why);
        errno = why;
        return false;
    }
    folder_ = pattern;
    folders_.push_back(folder_);
    for (const I2cBus* bus : buses) {
        if (bus->number() < 0) {
            continue;
        }
        const std::string dir = folder_ + "/i2c-" + std::to_string(bus->number());
        const std::string name = dir + "/name";
        const std::string text = sysfsNameText(*bus);
        if (syscall(SYS_mkdirat, AT_FDCWD, dir.c_str(), 0755) != 0) {
            const int why = errno;
            error = "cannot make " + dir + ": " + strerror(why);
            remove();
            errno = why;
            return false;
        }
        folders_.push_back(dir);
        const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, name.c_str(),
                                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0444));
        if (fd >= 0) {
            files_.push_back(name);
        }
        const bool written = fd >= 0 && syscall(SYS_write, fd, text.data(), text.size()) ==
                                            static_cast<long>(text.size());
        const int why = errno;
        if (fd >= 0) {
            syscall(SYS_close, fd);
        }
        if (!written) {
            error = "cannot write " + name + ": " + strerror(why);
            remove();
            errno = why;
            return false;
        }
    }
    return true;
}

void SysfsView::remove()
{
    if (folder_.empty()) {
        return;
    }
    for (const std::string& file : files_) {
        syscall(SYS_unlinkat, AT_FDCWD, file.c_str(), 0);
    }
    for (size_t i = folders_.size(); i-- > 0;) {
        syscall(SYS_unlinkat, AT_FDCWD, folders_[i].c_str(), AT_REMOVEDIR);
    }
    // Marked gone without freeing anything (this may be a signal handler):
    // the next make() starts the lists again.
    folder_.clear();
}

}  // namespace boardrt::sim
