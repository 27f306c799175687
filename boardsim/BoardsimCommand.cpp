// SPDX-License-Identifier: MIT
// boardsim: runs a program on the simulated board, by preloading the board
// library into it. Options are a short form of the BOARD_* settings; any
// setting already in the environment is kept unless an option replaces it.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char usage[] =
    "usage: boardsim [OPTION...] -- PROGRAM [ARGUMENT...]\n"
    "Runs PROGRAM on the simulated board: /dev/i2c-2 with a clock chip at 0x68,\n"
    "/dev/hwi2c, the GPIO and ADC files, and a clock that moves with usleep.\n"
    "  --rtc YYYY-MM-DDTHH:MM:SS  the chip's time (BOARD_RTC)\n"
    "  --regs HEX...              the chip's registers from 0 on (BOARD_RTC_REGS)\n"
    "  --time SECONDS             the wall clock's start (BOARD_TIME)\n"
    "  --passes N                 stop the program at its sleep after N sleeps (BOARD_PASSES)\n"
    "  --signal NAME              the stopping signal: TERM, INT, KILL, HUP (BOARD_STOP_SIGNAL)\n"
    "  --log FILE                 one line per board call; - for standard error (BOARD_LOG)\n"
    "  --real-sleep               sleeps also take real time (BOARD_REAL_SLEEP)\n"
    "  --fault NAME               no-chip, no-device, no-gpio, busy, read-fail, write-fail\n"
    "  --set NAME=VALUE           any BOARD_* setting (see the board's README)\n";

[[noreturn]] void fail(const std::string& message)
{
    fprintf(stderr, "boardsim: %s\n%s", message.c_str(), usage);
    exit(125);
}

void set(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);
}

// Adds `entry` to a setting that holds a list.
void append(const char* name, const std::string& entry, const char* separator)
{
    const char* old = getenv(name);
    set(name, old != nullptr && *old != '\0' ? std::string(old) + separator + entry : entry);
}

void applyFault(const std::string& fault)
{
    if (fault == "no-chip") {
        set("BOARD_RTC_ABSENT", "1");
    } else if (fault == "no-device") {
        append("BOARD_ABSENT", "/dev/i2c-2", ":");
    } else if (fault == "no-gpio") {
        append("BOARD_ABSENT", "/sys/devices/virtual/misc/gpio/", ":");
    } else if (fault == "busy") {
        append("BOARD_IOCTL_FAIL", "0x703:EBUSY", ",");
    } else if (fault == "read-fail") {
        set("BOARD_READ_FAIL", "EIO");
    } else if (fault == "write-fail") {
        set("BOARD_WRITE_FAIL", "EIO");
    } else {
        fail("unknown fault '" + fault + "'");
    }
}

// The board library: BOARDSIM_LIBRARY, else beside this program as built,
// else in its folder of the installation.
std::string libraryPath(const char* self)
{
    if (const char* path = getenv("BOARDSIM_LIBRARY")) {
        return path;
    }
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(self);
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    for (const char* candidate : {"libboardsim.so", BOARDSIM_INSTALLED_MODULE}) {
        std::string path = dir + candidate;
        if (access(path.c_str(), R_OK) == 0) {
            return path;
        }
    }
    fail("libboardsim.so not found beside " + dir + " (set BOARDSIM_LIBRARY)");
}

}  // namespace

int main(int argc, char** argv)
{
    int i = 1;
    auto value = [&](const char* option) -> std::string {
        if (i + 1 >= argc) {
            fail(std::string(option) + " needs a value");
        }
        return argv[++i];
    };
    for (; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (option == "-h" || option == "--help") {
            fputs(usage, stdout);
            return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
        } else if (option == "--rtc") {
            set("BOARD_RTC", value("--rtc"));
        } else if (option == "--regs") {
            std::string regs = value("--regs");
            while (i + 1 < argc && argv[i + 1][0] != '-') {
                regs += std::string(" ") + argv[++i];
            }
            set("BOARD_RTC_REGS", regs);
        } else if (option == "--time") {
            set("BOARD_TIME", value("--time"));
        } else if (option == "--passes") {
            set("BOARD_PASSES", value("--passes"));
        } else if (option == "--signal") {
            set("BOARD_STOP_SIGNAL", value("--signal"));
        } else if (option == "--log") {
            set("BOARD_LOG", value("--log"));
        } else if (option == "--real-sleep") {
            set("BOARD_REAL_SLEEP", "1");
        } else if (option == "--fault") {
            applyFault(value("--fault"));
        } else if (option == "--set") {
            std::string setting = value("--set");
            size_t equals = setting.find('=');
            if (setting.compare(0, 6, "BOARD_") != 0 || equals == std::string::npos) {
                fail("--set takes BOARD_NAME=VALUE, not '" + setting + "'");
            }
            set(setting.substr(0, equals).c_str(), setting.substr(equals + 1));
        } else {
            fail("unknown option '" + option + "'");
        }
    }
    if (i >= argc) {
        fail("no program to run");
    }
    std::string preload = libraryPath(argv[0]);
    if (const char* old = getenv("LD_PRELOAD"); old != nullptr && *old != '\0') {
        preload += std::string(":") + old;
    }
    set("LD_PRELOAD", preload);
    execvp(argv[i], argv + i);
    fprintf(stderr, "boardsim: cannot run %s: %s\n", argv[i], strerror(errno));
    return errno == ENOENT ? 127 : 126;
}
