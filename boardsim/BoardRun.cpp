// SPDX-License-Identifier: MIT
// The boardsim command's side of a run: one board for every process the
// program starts.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BoardConfig.h"
#include "Capture.h"
#include "FakeBoard.h"
#include "SharedBoard.h"

namespace boardrt::sim {

namespace {

pid_t child = -1;

void passOn(int signal)
{
    if (child > 0) {
        kill(child, signal);
    }
}

int fail(const std::string& message)
{
    fprintf(stderr, "boardsim: %s\n", message.c_str());
    return 125;
}

// A descriptor for the whole run, above the low numbers and left open
// across exec, so every process of the run writes the same log.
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

bool writeFile(const std::string& path, const std::string& text, std::string& error)
{
    FILE* out = fopen(path.c_str(), "w");
    if (out == nullptr) {
        error = path + ": " + strerror(errno);
        return false;
    }
    fputs(text.c_str(), out);
    if (fclose(out) != 0) {
        error = path + ": " + strerror(errno);
        return false;
    }
    return true;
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
    std::string path;
    BoardLock* lock = makeSharedLock(board.stateSize(), path, error);
    if (lock == nullptr) {
        return fail(error);
    }
    board.share(lock, true);
    setenv(sharedBoardVariable, path.c_str(), 1);

    if (!config.logPath.empty()) {
        int fd = config.logPath == "-"
                     ? 2
                     : open(config.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        int kept = fd >= 0 ? runDescriptor(fd) : -1;
        if (kept < 0) {
            return fail("cannot open the log BOARD_LOG='" + config.logPath +
                        "': " + strerror(errno));
        }
        setenv("BOARDSIM_LOG_FD", std::to_string(kept).c_str(), 1);
    }
    if (!config.capturePath.empty()) {
        Capture capture;
        if (!capture.open(config.capturePath, true, error)) {
            return fail("cannot write the capture BOARD_PCAP='" + config.capturePath +
                        "': " + error);
        }
    }

    struct sigaction action = {};
    action.sa_handler = passOn;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signal, &action, nullptr);
    }
    fflush(nullptr);
    child = fork();
    if (child < 0) {
        return fail(std::string("cannot start the program: ") + strerror(errno));
    }
    if (child == 0) {
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            sigaction(signal, &plain, nullptr);
        }
        execvp(argv[0], argv);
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

    if (!config.dumpPath.empty() && !writeFile(config.dumpPath, board.dump(), error)) {
        fprintf(stderr, "boardsim: --dump %s\n", error.c_str());
        return result != 0 ? result : 1;
    }
    if (!board.finish(error)) {
        fprintf(stderr, "boardsim: %s\n", error.c_str());
        return result != 0 ? result : 1;
    }
    return result;
}

}  // namespace boardrt::sim
