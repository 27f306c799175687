// SPDX-License-Identifier: MIT
// The board's part of /sys as Linux 6.1 lays it out for its I2C buses: per
// bus N an adapter folder below /sys/devices/platform/boardsim (name,
// uevent, subsystem, device, power, and i2c-dev/i2c-N with dev, name,
// uevent, subsystem, device, power), reached by the links
// /sys/class/i2c-dev/i2c-N and /sys/bus/i2c/devices/i2c-N. Links are
// relative, as the kernel's are.
//
// The view is a list of entries; SysfsView writes it into a scratch folder
// that stands for /sys (the boardsim command makes one for the whole run;
// the preload alone makes one at a process's first look that needs a
// folder), and sysfsFileText answers a file's contents without one.
#pragma once

#include <string>
#include <vector>

namespace boardrt::sim {

class I2cBus;

// The folder the board's adapters sit in.
constexpr char sysfsAdapters[] = "/sys/devices/platform/boardsim";

// What an adapter's `name` holds for `bus`.
std::string sysfsNameText(const I2cBus& bus);

// One entry of the view, its path relative to /sys.
struct SysfsEntry {
    enum class Type { Folder, File, Link };
    Type type;
    std::string path;
    std::string text;  // a file's contents, a link's target
};

// The view of `buses`, every folder before what it holds.
std::vector<SysfsEntry> sysfsEntries(const std::vector<I2cBus*>& buses);

// The contents of the view's file at `resolved` (an absolute path below
// /sys, its links followed as the kernel follows them): false when it is
// no file of the view.
bool sysfsFileText(const std::vector<I2cBus*>& buses, const char* resolved, std::string& text);

class SysfsView {
public:
    SysfsView() = default;
    SysfsView(const SysfsView&) = delete;
    SysfsView& operator=(const SysfsView&) = delete;
    // What make() made goes with the view.
    ~SysfsView() { remove(); }

    // A new scratch folder (under $TMPDIR, else /tmp) standing for /sys,
    // holding the view of `buses`; false with the reason in `error`.
    bool make(const std::vector<I2cBus*>& buses, std::string& error);
    // The folder, or "" before make() and after remove().
    const std::string& folder() const { return folder_; }
    // Removes what make() made. Raw system calls on paths kept since then,
    // nothing allocated: safe at any exit, a signal handler's included.
    void remove();
    // Lets go of a folder another process made (a child's copy of its
    // parent's view), leaving it in place.
    void forget() { folder_.clear(); }

private:
    struct Made {
        std::string path;
        bool folder;
    };
    std::string folder_;
    std::vector<Made> made_;  // in the order made, the scratch folder first
};

}  // namespace boardrt::sim
