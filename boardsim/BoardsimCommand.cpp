// SPDX-License-Identifier: MIT
// boardsim: runs a program on the simulated board, by preloading the board
// library into it. Options are a short form of the BOARD_* settings; any
// setting already in the environment is kept unless an option replaces it.
// Everything is checked before the program starts: the settings and device
// descriptions (as the board will read them), and that the program can take
// the preload at all.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boardrt/Version.h>

#include "ModelFile.h"
#include "ProgramCheck.h"
#include "Settings.h"
#include "SharedBoard.h"

extern char** environ;

namespace {

using boardrt::sim::BoardConfig;
using boardrt::sim::DeviceText;

const char synopsis[] = "boardsim [OPTION...] -- PROGRAM [ARGUMENT...]";

void printUsage()
{
    printf(
        "usage: %s\n"
        "       boardsim --help | --version\n"
        "Runs PROGRAM on the simulated board: %s with a clock chip at 0x68 and the\n"
        "chips you describe, /dev/hwi2c, the GPIO and ADC files, and a clock that\n"
        "moves with the program's sleeps. See boardsim(1).\n"
        "  --device [BUS:]ADDR=MODEL[,KEY=VALUE...]\n"
        "                             a chip (repeatable; MODEL rtc, regs, eeprom, none,\n"
        "                             or a chip library: a path with a slash)\n"
        "  --bus N[,KEY=VALUE...]     a bus, also without chips (repeatable;\n"
        "                             adapter=i2c|smbus, functionality=MASK,\n"
        "                             nak-error=ENXIO|EREMOTEIO|ENODEV)\n"
        "  --board FILE               chips and buses from a file, one description a line\n"
        "  --rtc YYYY-MM-DDTHH:MM:SS  the clock chip's time (BOARD_RTC)\n"
        "  --regs HEX...              the clock chip's registers from 0 on (BOARD_RTC_REGS)\n"
        "  --time SECONDS             the wall clock's start (BOARD_TIME)\n"
        "  --passes N                 stop the program at its sleep after N sleeps\n"
        "                             (BOARD_PASSES)\n"
        "  --signal NAME              the stopping signal: TERM, INT, KILL, HUP, ...\n"
        "                             (BOARD_STOP_SIGNAL)\n"
        "  --exit-after N             end the run with status 0 after N sleeps\n"
        "                             (BOARD_EXIT_AFTER)\n"
        "  --log FILE                 one line per board call; - for standard error\n"
        "                             (BOARD_LOG)\n"
        "  --pcap FILE                every I2C message into a capture file (BOARD_PCAP)\n"
        "  --dump FILE                each chip's contents at the end; - for standard\n"
        "                             output (BOARD_DUMP)\n"
        "  --chip-path DIR[:DIR...]   folders of chip libraries, MODEL as libMODEL.so\n"
        "                             (BOARD_CHIP_PATH)\n"
        "  --real-sleep               sleeps also take real time (BOARD_REAL_SLEEP)\n"
        "  --fault NAME               no-chip, no-device, no-gpio, busy, read-fail,\n"
        "                             write-fail\n"
        "  --set NAME=VALUE           any BOARD_* setting (see boardsim(1))\n"
        "  --version                  print the version and exit\n",
        synopsis, boardrt::sim::configuredBus());
}

[[noreturn]] void refuse(const std::string& message, int status = 125)
{
    fprintf(stderr, "boardsim: %s\n", message.c_str());
    exit(status);
}

// Ends a run whose only job was to print: status 0 only when every line
// reached standard output.
[[noreturn]] void exitAfterOutput()
{
    if (fflush(stdout) != 0 || ferror(stdout)) {
        refuse(std::string("write error: ") + strerror(errno != 0 ? errno : EIO), 1);
    }
    exit(0);
}

// Options that take a value, and the setting each one sets.
const struct {
    const char* option;
    const char* setting;  // nullptr: the command handles it
} valueOptions[] = {
    {"--device", nullptr},
    {"--bus", nullptr},
    {"--board", nullptr},
    {"--rtc", "BOARD_RTC"},
    {"--regs", "BOARD_RTC_REGS"},
    {"--time", "BOARD_TIME"},
    {"--passes", "BOARD_PASSES"},
    {"--signal", "BOARD_STOP_SIGNAL"},
    {"--exit-after", "BOARD_EXIT_AFTER"},
    {"--log", "BOARD_LOG"},
    {"--pcap", "BOARD_PCAP"},
    {"--dump", "BOARD_DUMP"},
    {"--chip-path", "BOARD_CHIP_PATH"},
    {"--fault", nullptr},
    {"--set", nullptr},
};
const char* const flagOptions[] = {"--real-sleep", "--help", "-h", "--version"};

std::vector<std::string> optionNames()
{
    std::vector<std::string> names;
    for (const auto& o : valueOptions) {
        names.push_back(o.option);
    }
    names.insert(names.end(), std::begin(flagOptions), std::end(flagOptions));
    return names;
}

// A word the way --regs takes it: one hex byte.
bool looksLikeHexByte(const char* word)
{
    std::string w = word;
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        w = w.substr(2);
    }
    return !w.empty() && w.size() <= 2 &&
           w.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// What the command line asked, before it reaches the environment.
struct Request {
    std::vector<DeviceText> devices;
    // setting -> how the user wrote it ("--passes 3"), for messages
    std::map<std::string, std::string> spelled;
    bool noDevice = false;
};

void setSetting(Request& request, const char* name, const std::string& value,
                const std::string& spelled)
{
    setenv(name, value.c_str(), 1);
    request.spelled[std::string(name) + "=" + value] = spelled;
}

// Adds `entry` to a setting that holds a list.
void append(const char* name, const std::string& entry, const char* separator)
{
    const char* old = getenv(name);
    const std::string value =
        old != nullptr && *old != '\0' ? std::string(old) + separator + entry : entry;
    setenv(name, value.c_str(), 1);
}

void applyFault(Request& request, const std::string& fault)
{
    const std::string spelled = "--fault " + fault;
    if (fault == "no-chip") {
        setSetting(request, "BOARD_RTC_ABSENT", "1", spelled);
    } else if (fault == "no-device") {
        request.noDevice = true;  // the bus is known once every option is read
    } else if (fault == "no-gpio") {
        append("BOARD_ABSENT", "/sys/devices/virtual/misc/gpio/", ":");
    } else if (fault == "busy") {
        append("BOARD_IOCTL_FAIL", "0x703:EBUSY", ",");
    } else if (fault == "read-fail") {
        setSetting(request, "BOARD_READ_FAIL", "EIO", spelled);
    } else if (fault == "write-fail") {
        setSetting(request, "BOARD_WRITE_FAIL", "EIO", spelled);
    } else {
        const std::vector<std::string> known = {"no-chip", "no-device", "no-gpio",
                                                "busy",    "read-fail", "write-fail"};
        const std::string near = boardrt::sim::nearestWord(fault, known);
        refuse("--fault " + fault + ": not one of no-chip, no-device, no-gpio, busy, read-fail, " +
               "write-fail" + (near.empty() ? "" : " (did you mean " + near + "?)"));
    }
}

// The board file, read once here: its descriptions travel in the run's
// settings. A folder is not a board without chips.
void readBoardFile(Request& request, const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        refuse("--board " + path + ": " + strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        refuse("--board " + path + ": " + strerror(EISDIR));
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            refuse("--board " + path + ": " + strerror(errno));
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    for (const auto& [line, description] : boardrt::sim::descriptionLines(text)) {
        request.devices.push_back({description, path + ":" + std::to_string(line)});
    }
}

std::string workingFolder()
{
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        refuse(std::string("cannot tell the working folder: ") + strerror(errno));
    }
    return cwd;
}

// Relative files of the run made absolute: every process of it, wherever
// it has gone, writes the same one.
void makeAbsolute(const char* name)
{
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0' || *value == '/' || strcmp(value, "-") == 0) {
        return;
    }
    setenv(name, (workingFolder() + "/" + value).c_str(), 1);
}

// Reads the options; returns the index of the program's name.
int readOptions(int argc, char** argv, Request& request)
{
    if (const char* listed = getenv("BOARD_DEVICES")) {
        for (const auto& [line, text] : boardrt::sim::descriptionLines(listed)) {
            request.devices.push_back({text, "BOARD_DEVICES: " + text});
        }
    }
    int i = 1;
    for (; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--") {
            if (i + 1 >= argc) {
                refuse(std::string("no program after --: write it as ") + synopsis);
            }
            return i + 1;
        }
        if (option.empty() || option[0] != '-' || option == "-") {
            refuse("'" + option + "' is not an option: write -- before the program, as in " +
                   "boardsim [OPTION...] -- " + option + " [ARGUMENT...]");
        }
        std::string value;
        bool inlineValue = false;
        if (const size_t equals = option.find('=');
            option.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            inlineValue = true;
        }
        auto takeValue = [&]() {
            if (!inlineValue) {
                if (i + 1 >= argc) {
                    refuse(option + " needs a value");
                }
                value = argv[++i];
            }
            return value;
        };

        if (option == "-h" || option == "--help") {
            printUsage();
            exitAfterOutput();
        } else if (option == "--version") {
            printf("boardsim (boardrt) %s\n", BOARDRT_VERSION);
            exitAfterOutput();
        } else if (option == "--real-sleep") {
            setSetting(request, "BOARD_REAL_SLEEP", "1", option);
        } else if (option == "--device") {
            takeValue();
            request.devices.push_back({value, "--device " + value});
        } else if (option == "--bus") {
            takeValue();
            request.devices.push_back({"bus " + value, "--bus " + value});
        } else if (option == "--board") {
            readBoardFile(request, takeValue());
        } else if (option == "--fault") {
            applyFault(request, takeValue());
        } else if (option == "--set") {
            const std::string setting = takeValue();
            const size_t equals = setting.find('=');
            if (setting.compare(0, 6, "BOARD_") != 0 || equals == std::string::npos) {
                refuse("--set takes BOARD_NAME=VALUE, not '" + setting + "'");
            }
            const std::string name = setting.substr(0, equals);
            if (name == "BOARD_DEVICES") {
                for (const auto& [line, text] :
                     boardrt::sim::descriptionLines(setting.substr(equals + 1))) {
                    request.devices.push_back({text, "--set BOARD_DEVICES: " + text});
                }
            } else {
                setenv(name.c_str(), setting.substr(equals + 1).c_str(), 1);
            }
        } else if (option == "--regs") {
            takeValue();
            while (!inlineValue && i + 1 < argc && looksLikeHexByte(argv[i + 1])) {
                value += std::string(" ") + argv[++i];
            }
            setSetting(request, "BOARD_RTC_REGS", value, "--regs " + value);
        } else {
            const char* setting = nullptr;
            for (const auto& o : valueOptions) {
                if (option == o.option) {
                    setting = o.setting;
                }
            }
            if (setting == nullptr) {
                const std::string near = boardrt::sim::nearestWord(option, optionNames());
                refuse("unknown option '" + option + "'" +
                       (near.empty() ? " (boardsim --help lists them)"
                                     : " (did you mean " + near + "?)"));
            }
            takeValue();
            setSetting(request, setting, value, option + " " + value);
        }
    }
    refuse(std::string("no program to run: write it after --, as in ") + synopsis);
}

// The settings as the board will read them; a problem is named as the
// user wrote it. Checked, the descriptions go on with their files made
// absolute, for processes that have gone elsewhere.
BoardConfig checkSettings(Request& request)
{
    if (request.noDevice) {
        const char* bus = getenv("BOARD_BUS");
        append("BOARD_ABSENT", bus != nullptr ? bus : boardrt::sim::configuredBus(), ":");
    }
    std::string devices;
    for (const DeviceText& d : request.devices) {
        devices += (devices.empty() ? "" : "\n") + d.text;
    }
    if (request.devices.empty()) {
        unsetenv("BOARD_DEVICES");
    } else {
        setenv("BOARD_DEVICES", devices.c_str(), 1);
    }
    for (const char* name : {"BOARD_LOG", "BOARD_PCAP", "BOARD_DUMP"}) {
        makeAbsolute(name);
    }
    // Each chip folder from where the command was started.
    if (const char* folders = getenv("BOARD_CHIP_PATH")) {
        std::string absolute;
        size_t from = 0;
        const std::string all = folders;
        while (from <= all.size()) {
            const size_t colon = std::min(all.find(':', from), all.size());
            std::string folder = all.substr(from, colon - from);
            if (!folder.empty() && folder[0] != '/') {
                folder = workingFolder() + "/" + folder;
            }
            absolute += (from == 0 ? "" : ":") + folder;
            from = colon + 1;
        }
        setenv("BOARD_CHIP_PATH", absolute.c_str(), 1);
    }
    BoardConfig config;
    std::string error;
    if (!boardrt::sim::parseSettings(environ, config, error, &request.devices)) {
        for (const auto& [setting, spelled] : request.spelled) {
            if (error.compare(0, setting.size() + 1, setting + ":") == 0) {
                error = spelled + error.substr(setting.size());
            }
        }
        refuse(error);
    }
    if (!request.devices.empty()) {
        const std::string folder = workingFolder();
        std::string absolute;
        for (const DeviceText& d : request.devices) {
            absolute +=
                (absolute.empty() ? "" : "\n") + boardrt::sim::withAbsoluteFiles(d.text, folder);
        }
        setenv("BOARD_DEVICES", absolute.c_str(), 1);
    }
    return config;
}

// --- can the program take the preload? -----------------------------------------

// The file execvp would run for `name`, or "" when there is none.
std::string findProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/bin:/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// Refuses, before anything starts, a program that would run without the
// board (see ProgramCheck.h): a "#!" script through its interpreter.
void checkProgram(const char* name)
{
    const std::string path = findProgram(name);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        refuse(std::string("cannot run ") + name + ": " + strerror(path.empty() ? ENOENT : errno),
               127);
    }
    char line[PATH_MAX + 256];
    if (!boardrt::sim::takesPreload(AT_FDCWD, path.c_str(), 0, line, sizeof line)) {
        refuse(line, 126);
    }
}

// --- the preload --------------------------------------------------------------

// The board library: BOARDSIM_LIBRARY, else beside this program as built,
// else in its folder of the installation; by its real path.
std::string libraryPath()
{
    std::string path;
    if (const char* chosen = getenv("BOARDSIM_LIBRARY")) {
        path = chosen;
    } else {
        char exe[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
        dir = dir.substr(0, dir.find_last_of('/') + 1);
        for (const char* candidate : {"libboardsim.so", BOARDSIM_INSTALLED_MODULE}) {
            if (access((dir + candidate).c_str(), R_OK) == 0) {
                path = dir + candidate;
                break;
            }
        }
        if (path.empty()) {
            refuse("libboardsim.so not found beside " + dir + " (set BOARDSIM_LIBRARY)");
        }
    }
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr) {
        refuse("the board module " + path + ": " + strerror(errno));
    }
    return real;
}

#ifdef BOARDSIM_SANITIZER_RUNTIME
// Whether the ELF program open on fd needs the library whose file is named
// `library` (a DT_NEEDED entry of its dynamic section: that name, or the
// name less its version's last parts, as libasan.so.8 for libasan.so.8.0.0).
template <typename Header, typename ProgramHeader, typename Dynamic>
bool needsLibrary(int fd, const std::string& library)
{
    Header header;
    if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        return false;
    }
    std::vector<ProgramHeader> loads;
    ProgramHeader dynamic{};
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ProgramHeader ph;
        const off_t at = static_cast<off_t>(header.e_phoff + i * header.e_phentsize);
        if (pread(fd, &ph, sizeof ph, at) != static_cast<ssize_t>(sizeof ph)) {
            return false;
        }
        if (ph.p_type == PT_LOAD) {
            loads.push_back(ph);
        } else if (ph.p_type == PT_DYNAMIC) {
            dynamic = ph;
        }
    }
    const size_t count = dynamic.p_filesz / sizeof(Dynamic);
    std::vector<Dynamic> entries(count < 4096 ? count : 4096);
    const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(Dynamic));
    if (entries.empty() || pread(fd, entries.data(), static_cast<size_t>(bytes),
                                 static_cast<off_t>(dynamic.p_offset)) != bytes) {
        return false;
    }
    off_t strings = -1;
    for (const Dynamic& entry : entries) {
        for (const ProgramHeader& load : loads) {
            if (entry.d_tag == DT_STRTAB && entry.d_un.d_ptr >= load.p_vaddr &&
                entry.d_un.d_ptr - load.p_vaddr < load.p_filesz) {
                strings = static_cast<off_t>(load.p_offset + (entry.d_un.d_ptr - load.p_vaddr));
            }
        }
    }
    for (const Dynamic& entry : entries) {
        char name[256] = {};
        if (strings >= 0 && entry.d_tag == DT_NEEDED &&
            pread(fd, name, sizeof name - 1, strings + static_cast<off_t>(entry.d_un.d_val)) > 0 &&
            library.compare(0, strlen(name), name) == 0 &&
            (library.size() == strlen(name) || library[strlen(name)] == '.')) {
            return true;
        }
    }
    return false;
}

// Whether `program` is built with the sanitizers, as this project's own
// programs are in this build: it needs their runtime itself.
bool sanitizedProgram(const char* program, const std::string& runtime)
{
    char path[PATH_MAX];
    const int fd = boardrt::sim::findProgram(program, getenv("PATH"), path, sizeof path)
                       ? open(path, O_RDONLY | O_CLOEXEC)
                       : -1;
    if (fd < 0) {
        return false;
    }
    const std::string library = runtime.substr(runtime.find_last_of('/') + 1);
    const bool sanitized = sizeof(void*) == 8
                               ? needsLibrary<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(fd, library)
                               : needsLibrary<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(fd, library);
    close(fd);
    return sanitized;
}

// A sanitizer's options: ours first, then the user's own, which win.
void sanitizerOptions(const char* variable, const std::string& ours)
{
    std::string options = ours;
    if (const char* user = getenv(variable); user != nullptr && *user != '\0') {
        options += (options.empty() ? "" : ":") + std::string(user);
    }
    if (!options.empty()) {
        setenv(variable, options.c_str(), 1);
    }
}
#endif

// The user's LD_PRELOAD entries first (a sanitizer runtime must be the
// first library), then the board. The loader splits the list at blanks
// and colons, so the module's path must hold neither. A module built with
// the sanitizers has their runtime put first of all, and their options set
// so that a program built without them (a shell, Python, i2c-tools) runs
// under it: no leak report for a program that keeps its memory to the end,
// and an undefined behaviour in the board ends the program.
void preloadBoard(const char* program)
{
    const std::string module = libraryPath();
    if (module.find_first_of(" \t\n:") != std::string::npos) {
        refuse("the board module's path '" + module +
               "' holds a blank or a colon, where the dynamic loader splits LD_PRELOAD: the "
               "program would run without the board (install boardsim under a path without "
               "them, or set BOARDSIM_LIBRARY to a copy at one)");
    }
    std::string preload = module;
    if (const char* old = getenv("LD_PRELOAD"); old != nullptr && *old != '\0') {
        preload = std::string(old) + ":" + module;
    }
#ifdef BOARDSIM_SANITIZER_RUNTIME
    const std::string runtime = BOARDSIM_SANITIZER_RUNTIME;
    if (access(runtime.c_str(), R_OK) != 0) {
        refuse("the sanitizer runtime the board module is built with, " + runtime + ": " +
               strerror(errno));
    }
    char first[PATH_MAX];
    if (realpath(preload.substr(0, preload.find_first_of(" \t\n:")).c_str(), first) == nullptr ||
        runtime != first) {
        preload = runtime + ":" + preload;
    }
    sanitizerOptions("ASAN_OPTIONS", sanitizedProgram(program, runtime) ? "" : "detect_leaks=0");
    sanitizerOptions("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1");
#else
    (void)program;
#endif
    setenv("LD_PRELOAD", preload.c_str(), 1);
}

// Starts the program on the board, one board for every process it starts,
// and returns the run's exit status.
int startProgram(const BoardConfig& config, char** argv)
{
    return boardrt::sim::runOnBoard(config, argv);
}

}  // namespace

int main(int argc, char** argv)
{
    // The chips' files are read once for the run: here, to check the
    // settings and set the board up; the run's processes take the contents
    // from the shared block.
    boardrt::sim::setModelFileReads(boardrt::sim::ModelFileReads::once);
    Request request;
    const int program = readOptions(argc, argv, request);
    const BoardConfig config = checkSettings(request);
    checkProgram(argv[program]);
    preloadBoard(argv[program]);
    return startProgram(config, argv + program);
}
