/* SPDX-License-Identifier: MIT */
/* Starts a program by one of the C library's ways, for the tests of the
   preload's exec and spawn calls:

     exec_ways WAY [-i] [-a BUS ADDRESS] PROGRAM [ARGUMENT...]

   WAY is execve, execv, execvp, execvpe, execl, execlp, execle, fexecve,
   execveat, posix_spawn, posix_spawnp, system or popen; with -i the program
   gets an empty environment (an empty envp, or a cleared environ for the
   ways without one); with -a it inherits BUS as descriptor 3, addressed to
   the chip at ADDRESS (I2C_SLAVE) by this program. A spawned program's exit status becomes this one's; a
   start that fails prints "WAY: REASON" and ends with 126 for EACCES (as a
   shell does), 127 otherwise. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static const char* way;

static int failed(int error)
{
    fprintf(stderr, "%s: %s\n", way, strerror(error));
    return error == EACCES ? 126 : 127;
}

static int statusOf(int status)
{
    if (status < 0) {
        return failed(errno);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static int spawned(int error, pid_t pid)
{
    int status = 0;
    if (error != 0) {
        return failed(error);
    }
    if (waitpid(pid, &status, 0) < 0) {
        return failed(errno);
    }
    return statusOf(status);
}

int main(int argc, char** argv)
{
    char* empty[] = {NULL};
    char* a[7] = {NULL};
    char** env = environ;
    char** args;
    char line[4096] = "";
    int first = 2;
    int i;
    pid_t pid = 0;

    if (argc < 3) {
        fprintf(stderr, "usage: exec_ways WAY [-i] [-a BUS ADDRESS] PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    way = argv[1];
    if (strcmp(argv[2], "-i") == 0) {
        env = empty;
        first = 3;
        if (argc < 4) {
            return 2;
        }
    }
    if (first + 3 < argc && strcmp(argv[first], "-a") == 0) {
        int bus = open(argv[first + 1], O_RDWR);
        if (bus < 0 || ioctl(bus, 0x0703, strtoul(argv[first + 2], NULL, 0)) != 0 ||
            (bus != 3 && (dup2(bus, 3) != 3 || close(bus) != 0))) {
            return failed(errno);
        }
        first += 3;
    }
    args = argv + first;
    for (i = 0; i < 6 && args[i] != NULL; ++i) {
        a[i] = args[i];
    }
    for (i = 0; args[i] != NULL; ++i) {
        if (strlen(line) + strlen(args[i]) + 2 >= sizeof line) {
            return 2;
        }
        strcat(line, i > 0 ? " " : "");
        strcat(line, args[i]);
    }
    if (env == empty && (strcmp(way, "execv") == 0 || strcmp(way, "execvp") == 0 ||
                         strcmp(way, "execl") == 0 || strcmp(way, "execlp") == 0)) {
        clearenv();
    }
    fflush(stdout);

    if (strcmp(way, "execve") == 0) {
        execve(args[0], args, env);
    } else if (strcmp(way, "execv") == 0) {
        execv(args[0], args);
    } else if (strcmp(way, "execvp") == 0) {
        execvp(args[0], args);
    } else if (strcmp(way, "execvpe") == 0) {
        execvpe(args[0], args, env);
    } else if (strcmp(way, "execl") == 0) {
        execl(args[0], a[0], a[1], a[2], a[3], a[4], a[5], (char*)NULL);
    } else if (strcmp(way, "execlp") == 0) {
        execlp(args[0], a[0], a[1], a[2], a[3], a[4], a[5], (char*)NULL);
    } else if (strcmp(way, "execle") == 0) {
        execle(args[0], a[0], a[1], a[2], a[3], a[4], a[5], (char*)NULL, env);
    } else if (strcmp(way, "fexecve") == 0) {
        int fd = open(args[0], O_RDONLY);
        if (fd < 0) {
            return failed(errno);
        }
        fexecve(fd, args, env);
    } else if (strcmp(way, "execveat") == 0) {
        char folder[4096];
        char name[4096];
        int dir;
        snprintf(folder, sizeof folder, "%s", args[0]);
        snprintf(name, sizeof name, "%s", args[0]);
        dir = open(dirname(folder), O_RDONLY | O_DIRECTORY);
        if (dir < 0) {
            return failed(errno);
        }
        execveat(dir, basename(name), args, env, 0);
    } else if (strcmp(way, "posix_spawn") == 0) {
        return spawned(posix_spawn(&pid, args[0], NULL, NULL, args, env), pid);
    } else if (strcmp(way, "posix_spawnp") == 0) {
        return spawned(posix_spawnp(&pid, args[0], NULL, NULL, args, env), pid);
    } else if (strcmp(way, "system") == 0) {
        return statusOf(system(line));
    } else if (strcmp(way, "popen") == 0) {
        FILE* from = popen(line, "r");
        char buffer[256];
        size_t n;
        if (from == NULL) {
            return failed(errno);
        }
        while ((n = fread(buffer, 1, sizeof buffer, from)) > 0) {
            fwrite(buffer, 1, n, stdout);
        }
        return statusOf(pclose(from));
    } else {
        fprintf(stderr, "exec_ways: no way '%s'\n", way);
        return 2;
    }
    return failed(errno);
}
