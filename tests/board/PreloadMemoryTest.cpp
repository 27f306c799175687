// SPDX-License-Identifier: MIT
// The preloaded board keeps a bounded record, so a run of any length stays
// flat: rtc-test for a thousand passes and for a million passes must reach
// the same resident memory, within 1 MiB.
//
//   preload_memory_test RTC_TEST LIBBOARDSIM
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Peak resident memory of one run, in KiB; -1 when the run failed to start.
long peakKib(const char* program, const char* preload, long passes)
{
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("BOARD_PASSES", std::to_string(passes).c_str(), 1);
        setenv("LD_PRELOAD", preload, 1);
        execl(program, program, "24", "3", "14", "9", "5", "7", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFSIGNALED(status) ||
        WTERMSIG(status) != SIGTERM) {
        return -1;  // the board ends a good run with SIGTERM
    }
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: preload_memory_test RTC_TEST LIBBOARDSIM\n");
        return 2;
    }
    long shortRun = peakKib(argv[1], argv[2], 1000);
    long longRun = peakKib(argv[1], argv[2], 1000000);
    printf("peak resident memory: %ld KiB after 1000 passes, %ld KiB after 1000000\n", shortRun,
           longRun);
    if (shortRun < 0 || longRun < 0) {
        printf("FAILED: a run did not end as the board ends it\n");
        return 1;
    }
    if (longRun - shortRun >= 1024) {
        printf("FAILED: grew by %ld KiB\n", longRun - shortRun);
        return 1;
    }
    return 0;
}
