// SPDX-License-Identifier: MIT
// The boardsim command's side of a run: one board for every process the
// program starts, the run's settings in a file of its own, and the files
// the run writes checked before the program starts and written whole after
// it ends.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "BoardConfig.h"
#include "Capture.h"
#include "FakeBoard.h"
#include "ModelFile.h"
#include "Settings.h"
#include "SharedBoard.h"
#include "SysfsView.h"

extern char** environ;

namespace boardrt::sim {

namespace {

pid_t child = -1;

// Only a signal sent to the command by a process (kill: si_code SI_USER,
// sigqueue, tkill) is passed on. One from the terminal (Ctrl-C, Ctrl-\, a
// hang-up) goes to the whole foreground process group, the program in it
// too: passed on, the program would get it twice.
void passOn(int signal, siginfo_t* info, void*)
{
    if (child > 0 && info != nullptr && info->si_code <= 0 && info->si_pid != child) {
        kill(child, signal);
    }
}

int fail(const std::string& message)
{
    fprintf(stderr, "boardsim: %s\n", message.c_str());
    return 125;
}

// A descriptor for the whole run, above the low numbers and left open
// across exec, so every process of the run can reach it.
int runDescriptor(int fd)
{
    int high = fcntl(fd, F_DUPFD, 100);
    if (high < 0) {
        high = fcntl(fd, F_DUPFD, 3);  // a descriptor limit below 100
    }
    if (high >= 0 && fd > 2) {
        close(fd);
    }
    return high;
}

bool writeAllTo(int fd, const std::string& text, int& error)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            error = put < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// --- the files a run writes --------------------------------------------------

enum class Role { log, capture, dump, chipFile };

struct Output {
    Output(Role r, std::string w, std::string p) : role(r), what(std::move(w)), path(std::move(p))
    {
    }

    Role role;
    std::string what;      // as messages name it: "--dump /w/dump", "file=mem.bin"
    std::string path;      // "" for standard output (--dump -)
    std::string resolved;  // every link followed
    struct stat status = {};
    bool exists = false;
    int standard = -1;      // 1 or 2 when it is the command's standard output or error
    std::string temporary;  // the capture as the run writes it, renamed at the end
};

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

const char* standardName(int fd)
{
    return fd == 1 ? "standard output" : "standard error";
}

// Each file the run will write, checked: where it is, that it can be
// written, that no two of them are one file. False with the line to print.
bool planOutputs(const BoardConfig& config, std::vector<Output>& outputs, std::string& error)
{
    if (!config.logPath.empty() && config.logPath != "-") {
        outputs.push_back({Role::log, "--log " + config.logPath, config.logPath});
    }
    if (!config.capturePath.empty()) {
        outputs.push_back({Role::capture, "--pcap " + config.capturePath, config.capturePath});
    }
    if (config.dumpPath == "-") {
        Output out{Role::dump, "--dump -", ""};
        out.standard = 1;
        outputs.push_back(out);
    } else if (!config.dumpPath.empty()) {
        outputs.push_back({Role::dump, "--dump " + config.dumpPath, config.dumpPath});
    }
    for (const DeviceConfig& device : config.devices) {
        for (const auto& [key, value] : device.options) {
            if (device.model == "eeprom" && key == "file") {
                outputs.push_back({Role::chipFile, "file=" + value, value});
            }
        }
    }

    struct stat standard[3] = {};
    bool standardOpen[3] = {};
    for (int fd : {1, 2}) {
        standardOpen[fd] = fstat(fd, &standard[fd]) == 0;
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        Output& out = outputs[i];
        if (out.path.empty()) {
            continue;
        }
        int why = 0;
        out.resolved = resolvedPath(out.path, why);
        if (out.resolved.empty() && out.role == Role::log) {
            continue;  // the log's own open names the reason
        }
        if (out.resolved.empty()) {
            error = out.what + ": " + strerror(why);
            return false;
        }
        out.exists = stat(out.resolved.c_str(), &out.status) == 0;
        if (out.exists && S_ISDIR(out.status.st_mode)) {
            error = out.what + ": " + strerror(EISDIR);
            return false;
        }
        for (int fd : {1, 2}) {
            if (out.standard < 0 && out.exists && standardOpen[fd] &&
                sameFile(out.status, standard[fd])) {
                out.standard = fd;
            }
        }
        const bool regular = !out.exists || S_ISREG(out.status.st_mode);
        if (out.standard >= 0 && (out.role == Role::capture || out.role == Role::chipFile) &&
            regular) {
            error = out.what + ": the run's " + standardName(out.standard) +
                    ", where the program's own output goes";
            return false;
        }
        if (regular && out.standard < 0 && out.role != Role::log &&
            !canReplaceFile(out.resolved, why)) {
            error = out.what + ": " + strerror(why);
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            const Output& earlier = outputs[j];
            if (earlier.resolved.empty()) {
                continue;
            }
            const bool bothDevices = out.exists && earlier.exists && S_ISCHR(out.status.st_mode) &&
                                     S_ISCHR(earlier.status.st_mode);
            if (!bothDevices &&
                (out.resolved == earlier.resolved ||
                 (out.exists && earlier.exists && sameFile(out.status, earlier.status)))) {
                error = out.what + ": the same file as " + earlier.what;
                return false;
            }
        }
    }
    return true;
}

// The capture as the run writes it: a new file beside the one asked for
// (renamed over it at the end), or the file itself when it is not a
// regular one (a FIFO, /dev/null).
bool startCapture(Output& out, std::string& error)
{
    std::string path = out.resolved;
    if (!out.exists || S_ISREG(out.status.st_mode)) {
        const size_t slash = out.resolved.find_last_of('/');
        for (int attempt = 0; attempt < 100; ++attempt) {
            path = out.resolved.substr(0, slash + 1) + "." + out.resolved.substr(slash + 1) +
                   ".boardsim-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                if (out.exists) {
                    fchmod(fd, out.status.st_mode & 07777);
                }
                close(fd);
                out.temporary = path;
                break;
            }
            if (errno != EEXIST) {
                error = out.what + ": " + strerror(errno);
                return false;
            }
        }
    }
    Capture capture;
    if (!capture.open(path, true, error)) {
        error = out.what + ": " + error;
        return false;
    }
    return true;
}

// The --dump text into its file: through the command's own descriptor when
// it is standard output or error (after what the program wrote there), into
// a device or FIFO as it is, else replacing the file whole.
bool writeDump(const Output& out, const std::string& text, std::string& error)
{
    int why = 0;
    if (out.standard >= 0) {
        if (!writeAllTo(out.standard, text, why)) {
            error = out.what + ": " + strerror(why);
            return false;
        }
        return true;
    }
    if (out.exists && !S_ISREG(out.status.st_mode)) {
        const int fd = open(out.resolved.c_str(), O_WRONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && writeAllTo(fd, text, why);
        if (fd < 0) {
            why = errno;
        }
        if (fd >= 0 && close(fd) != 0 && ok) {
            why = errno;
            error = out.what + ": " + strerror(why);
            return false;
        }
        if (!ok) {
            error = out.what + ": " + strerror(why);
        }
        return ok;
    }
    if (!writeModelFile(out.resolved, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                        why)) {
        error = out.what + ": " + strerror(why);
        return false;
    }
    return true;
}

// The capture's file in place of the old one; the first record any process
// could not write is the capture's failure (it then ends with the last
// whole record before it).
bool finishCapture(const Output& out, const BoardLock* lock, std::string& error)
{
    const int lost = __atomic_load_n(&lock->captureError, __ATOMIC_SEQ_CST);
    bool ok = lost == 0;
    if (!ok) {
        error = out.what + ": " + strerror(lost);
    }
    if (!out.temporary.empty()) {
        const int fd = open(out.temporary.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (fsync(fd) != 0 && ok) {
                error = out.what + ": " + strerror(errno);
                ok = false;
            }
            close(fd);
        }
        if (rename(out.temporary.c_str(), out.resolved.c_str()) != 0) {
            if (ok) {
                error = out.what + ": " + strerror(errno);
            }
            ok = false;
            unlink(out.temporary.c_str());
        }
    }
    return ok;
}

// --- the settings of the run ----------------------------------------------------

// The run's settings file: a sealed memory file, left open across exec.
// "" with a line in `error` when it cannot be made.
std::string settingsFile(const std::vector<std::string>& entries, std::string& error)
{
    int fd = memfd_create("boardsim-settings", MFD_ALLOW_SEALING);
    int why = 0;
    if (fd < 0 || !writeAllTo(fd, joinEntries(entries), why) ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        error = std::string("cannot make the run's settings: ") + strerror(why != 0 ? why : errno);
        return "";
    }
    // Moved up, its low number closed even when it is 0, 1 or 2 (a closed
    // standard descriptor it took must stay closed for the program).
    const int low = fd;
    fd = runDescriptor(low);
    if (fd < 0) {
        error = std::string("cannot keep the run's settings: ") + strerror(errno);
        return "";
    }
    if (low <= 2) {
        close(low);
    }
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
}

bool startsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Entries of the command's environment the run's processes do not get: the
// settings (they travel in the settings file) and what an enclosing run
// left (a run started inside a run is a board of its own).
bool leftOut(const char* entry)
{
    for (const char* name : {sharedBoardVariable, runSettingsVariable, runLogEntry,
                             "BOARDSIM_LOG_FD", "BOARDSIM_SYSFS"}) {
        if (startsWith(entry, name) && entry[strlen(name)] == '=') {
            return true;
        }
    }
    return startsWith(entry, "BOARD_");
}

}  // namespace

FakeBoard& theBoard()
{
    static FakeBoard* board = new FakeBoard(HostCalls{::open, ::close, ::fcntl});
    return *board;
}

int runOnBoard(const BoardConfig& config, char** argv)
{
    FakeBoard& board = theBoard();
    std::string error;
    if (!board.configure(config, error)) {
        return fail(error);
    }
    // The clocks before the shared block is first written: every process
    // of the run takes its time from there (the wall clock from --time or
    // the host's, the monotonic clocks on from the host's).
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    board.setWallClock(config.wallSeconds ? *config.wallSeconds : now.tv_sec,
                       config.wallSeconds ? 0 : now.tv_nsec / 1000);
    clock_gettime(CLOCK_MONOTONIC, &now);
    board.setMonotonicStart(static_cast<uint64_t>(now.tv_sec) * 1000000u +
                            static_cast<uint64_t>(now.tv_nsec / 1000));

    std::vector<Output> outputs;
    if (!planOutputs(config, outputs, error)) {
        return fail(error);
    }
    std::string sharedPath;
    BoardLock* lock = makeSharedLock(board.stateSize(), board.stateLayout(), sharedPath, error);
    if (lock == nullptr) {
        return fail(error);
    }
    board.share(lock, true);

    std::vector<std::string> entries;
    Output* capture = nullptr;
    for (Output& out : outputs) {
        capture = out.role == Role::capture ? &out : capture;
    }
    auto dropCapture = [&]() {
        if (capture != nullptr && !capture->temporary.empty()) {
            unlink(capture->temporary.c_str());
        }
    };
    if (!config.logPath.empty()) {
        int standard = config.logPath == "-" ? 2 : -1;
        for (const Output& out : outputs) {
            standard = out.role == Role::log && out.standard >= 0 ? out.standard : standard;
        }
        // Standard output or error as the log: its descriptor, so that what
        // is there already (an appended file) stays.
        const int fd = standard >= 0 ? standard
                                     : open(config.logPath.c_str(),
                                            O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        const int kept = fd >= 0 ? runDescriptor(fd) : -1;
        if (kept >= 0 && standard < 0 && fd <= 2) {
            close(fd);  // a closed standard descriptor stays closed for the program
        }
        struct stat status;
        if (kept < 0 || fstat(kept, &status) != 0) {
            return fail("cannot open the log BOARD_LOG='" + config.logPath +
                        "': " + strerror(errno));
        }
        entries.push_back(std::string(runLogEntry) + "=" + std::to_string(kept) + " " +
                          std::to_string(status.st_dev) + " " + std::to_string(status.st_ino));
    }
    if (capture != nullptr && !startCapture(*capture, error)) {
        dropCapture();
        return fail(error);
    }

    entries.push_back(std::string(sharedBoardVariable) + "=" + sharedPath);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!startsWith(*entry, "BOARD_")) {
            continue;
        }
        if (capture != nullptr && !capture->temporary.empty() &&
            startsWith(*entry, "BOARD_PCAP=")) {
            entries.push_back("BOARD_PCAP=" + capture->temporary);
        } else {
            entries.push_back(*entry);
        }
    }
    const std::string settings = settingsFile(entries, error);
    if (settings.empty()) {
        dropCapture();
        return fail(error);
    }
    std::vector<std::string> childEnvironment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!leftOut(*entry)) {
            childEnvironment.push_back(*entry);
        }
    }
    // The shared block in the environment too: a program's exec calls know
    // their run by it.
    childEnvironment.push_back(std::string(sharedBoardVariable) + "=" + sharedPath);
    childEnvironment.push_back(std::string(runSettingsVariable) + "=" + settings);
    // The sysfs view for exactly the run: made before the program starts,
    // gone when the run is over, however the program ended.
    SysfsView sysfs;
    if (!sysfs.make(board.buses(), error)) {
        dropCapture();
        return fail(error);
    }
    childEnvironment.push_back("BOARDSIM_SYSFS=" + sysfs.folder());
    std::vector<char*> childEntries;
    childEntries.reserve(childEnvironment.size() + 1);
    for (std::string& entry : childEnvironment) {
        childEntries.push_back(entry.data());
    }
    childEntries.push_back(nullptr);

    struct sigaction action = {};
    action.sa_sigaction = passOn;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signal, &action, nullptr);
    }
    fflush(nullptr);
    child = fork();
    if (child < 0) {
        dropCapture();
        return fail(std::string("cannot start the program: ") + strerror(errno));
    }
    if (child == 0) {
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            sigaction(signal, &plain, nullptr);
        }
        execvpe(argv[0], argv, childEntries.data());
        const int why = errno;
        fprintf(stderr, "boardsim: cannot run %s: %s\n", argv[0], strerror(why));
        _exit(why == ENOENT ? 127 : 126);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const int result = WIFEXITED(status)     ? WEXITSTATUS(status)
                       : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                             : 1;

    // Every file is written, whichever of them fails: one line each.
    bool ok = true;
    auto report = [&](const std::string& line) {
        fprintf(stderr, "boardsim: %s\n", line.c_str());
        ok = false;
    };
    for (const Output& out : outputs) {
        if (out.role == Role::dump && !writeDump(out, board.dump(), error)) {
            report(error);
        }
    }
    error.clear();
    if (!board.finish(error)) {
        report(error);
    }
    if (capture != nullptr && !finishCapture(*capture, lock, error)) {
        report(error);
    }
    return result != 0 || ok ? result : 1;
}

}  // namespace boardrt::sim
