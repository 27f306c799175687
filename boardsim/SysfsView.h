// SPDX-License-Identifier: MIT
// The board's view of /sys/class/i2c-dev: a folder per bus (i2c-N) holding
// its adapter's name, written into a scratch folder that stands in for the
// real one. The boardsim command makes it for the whole run; the preload
// alone makes one at a process's first look.
#pragma once

#include <string>
#include <vector>

namespace boardrt::sim {

class I2cBus;

// What /sys/class/i2c-dev/i2c-N/name holds for `bus`.
std::string sysfsNameText(const I2cBus& bus);

class SysfsView {
public:
    SysfsView() = default;
    SysfsView(const SysfsView&) = delete;
    SysfsView& operator=(const SysfsView&) = delete;
    // What make() made goes with the view.
    ~SysfsView() { remove(); }

    // A new scratch folder (under $TMPDIR, else /tmp) with the view of
    // `buses`; false with the reason in `error`.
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
    std::string folder_;
    std::vector<std::string> files_;    // in the order made
    std::vector<std::string> folders_;  // the scratch folder first
};

}  // namespace boardrt::sim
