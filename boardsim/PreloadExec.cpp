// SPDX-License-Identifier: MIT
// The preload's exec and spawn calls: every program a run starts stays on
// the board. Before a program starts, its environment gets back what the
// run needs even when the caller dropped it (`env -i PROGRAM`, an envp of
// its own): the board module in LD_PRELOAD and the run's BOARD_* and
// BOARDSIM_* variables, with the values this process started with. A
// program the preload cannot reach (statically linked, another machine,
// set-ID) is refused with boardsim's line and EACCES (a shell then exits
// 126) instead of running on the host; a "#!" script is checked through its
// interpreter.
//
// exec may be called in a vfork child, which runs in its parent's memory:
// after load time nothing here allocates or takes a lock. The run's
// variables are copied and the C library's definitions looked up in a
// constructor, and a new environment is built on the caller's stack (for
// posix_spawn, in the parent, before its child starts).
#include <alloca.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>

#include "BoardPaths.h"
#include "FakeBoard.h"
#include "Preload.h"
#include "ProgramCheck.h"
#include "SharedBoard.h"

extern char** environ;

namespace {

using ExecveFn = int (*)(const char*, char* const[], char* const[]);
using FexecveFn = int (*)(int, char* const[], char* const[]);
using ExecveatFn = int (*)(int, const char*, char* const[], char* const[], int);
using SpawnFn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                        const posix_spawnattr_t*, char* const[], char* const[]);
using ExitFn = void (*)(int);
using SystemFn = int (*)(const char*);
using PopenFn = FILE* (*)(const char*, const char*);

// The C library's definitions, looked up before any exec can come.
struct {
    ExecveFn execve = nullptr;
    ExecveFn execvpe = nullptr;
    FexecveFn fexecve = nullptr;
    ExecveatFn execveat = nullptr;  // nullptr: a C library without it
    SpawnFn posixSpawn = nullptr;
    SpawnFn posixSpawnp = nullptr;
    ExitFn exit = nullptr;
    ExitFn exitNow = nullptr;  // _Exit
    SystemFn system = nullptr;
    PopenFn popen = nullptr;
} real;

// The C library's definition of `name`: the next one after this library's,
// or, when the C library itself was preloaded ahead of this one
// (LD_PRELOAD=libc.so.6:...), the first one in the process. nullptr when
// there is none but this library's.
void* cLibrary(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        symbol = dlsym(RTLD_DEFAULT, name);
        Dl_info found = {};
        Dl_info self = {};
        if (symbol != nullptr && dladdr(symbol, &found) != 0 &&
            dladdr(reinterpret_cast<void*>(&cLibrary), &self) != 0 &&
            found.dli_fbase == self.dli_fbase) {
            symbol = nullptr;
        }
    }
    return symbol;
}

template <typename Fn>
void lookUpOne(Fn& fn, const char* name, bool needed = true)
{
    fn = reinterpret_cast<Fn>(cLibrary(name));
    if (fn == nullptr && needed) {
        fprintf(stderr, "boardsim: no %s in the C library\n", name);
        abort();
    }
}

void lookUp()
{
    if (real.execve == nullptr) {
        lookUpOne(real.execvpe, "execvpe");
        lookUpOne(real.fexecve, "fexecve");
        lookUpOne(real.execveat, "execveat", false);
        lookUpOne(real.posixSpawn, "posix_spawn");
        lookUpOne(real.posixSpawnp, "posix_spawnp");
        lookUpOne(real.exit, "_exit");
        lookUpOne(real.exitNow, "_Exit");
        lookUpOne(real.system, "system");
        lookUpOne(real.popen, "popen");
        lookUpOne(real.execve, "execve");
    }
}

constexpr char preloadVariable[] = "LD_PRELOAD=";
constexpr size_t preloadVariableLength = sizeof preloadVariable - 1;

// One entry of LD_PRELOAD's list (the loader splits it at blanks and colons).
struct Entry {
    const char* text;
    size_t length;
};

// What the run needs, as the process started with it.
struct Run {
    bool taken = false;
    char** variables = nullptr;  // "NAME=value" of every BOARD_* and BOARDSIM_*
    size_t count = 0;
    Entry* entries = nullptr;  // LD_PRELOAD's entries
    size_t entryCount = 0;
    size_t boardEntry = 0;         // the one that is this library
    const char* shared = nullptr;  // the shared board's name, or nullptr
} run;

bool startsWith(const char* text, const char* start)
{
    return strncmp(text, start, strlen(start)) == 0;
}

bool isRunVariable(const char* entry)
{
    return startsWith(entry, "BOARD_") || startsWith(entry, "BOARDSIM_");
}

// The value of `name` (with its "=") in `env`, or nullptr.
const char* valueIn(char* const* env, const char* name)
{
    const size_t length = strlen(name);
    for (; env != nullptr && *env != nullptr; ++env) {
        if (strncmp(*env, name, length) == 0) {
            return *env + length;
        }
    }
    return nullptr;
}

bool isSeparator(char c)
{
    return c == ':' || c == ' ' || c == '\t' || c == '\n';
}

// Whether the LD_PRELOAD list `list` holds `entry`.
bool holds(const char* list, const Entry& entry)
{
    for (const char* at = list; at != nullptr && *at != '\0';) {
        while (isSeparator(*at)) {
            ++at;
        }
        const char* end = at;
        while (*end != '\0' && !isSeparator(*end)) {
            ++end;
        }
        if (static_cast<size_t>(end - at) == entry.length &&
            memcmp(at, entry.text, entry.length) == 0) {
            return true;
        }
        at = end;
    }
    return false;
}

const char* baseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Whether the LD_PRELOAD entry names `module` (the loader's name for this
// library: the entry itself, or its full path when it was a bare name).
bool namesModule(const Entry& entry, const char* module)
{
    std::string text(entry.text, entry.length);
    return text == module || (text.find('/') == std::string::npos && text == baseName(module));
}

void takeLoaderList(const char* list)
{
    // This library, as the loader named it.
    Dl_info self = {};
    const char* module =
        dladdr(reinterpret_cast<void*>(&takeLoaderList), &self) != 0 && self.dli_fname != nullptr
            ? self.dli_fname
            : nullptr;
    char* copy = strdup(list != nullptr ? list : "");
    const size_t most = strlen(copy) / 2 + 2;
    run.entries = new Entry[most];
    bool found = false;
    for (char* at = copy; *at != '\0';) {
        while (isSeparator(*at)) {
            ++at;
        }
        char* end = at;
        while (*end != '\0' && !isSeparator(*end)) {
            ++end;
        }
        if (end != at) {
            const Entry entry = {at, static_cast<size_t>(end - at)};
            if (!found && module != nullptr && namesModule(entry, module)) {
                run.boardEntry = run.entryCount;
                found = true;
            }
            run.entries[run.entryCount++] = entry;
        }
        at = end;
    }
    if (!found && module != nullptr && run.entryCount < most) {
        // Loaded some other way: its children get it through LD_PRELOAD.
        run.boardEntry = run.entryCount;
        run.entries[run.entryCount++] = {module, strlen(module)};
    }
}

// The run's variables as the process started with them, taken before the
// program can change its environment.
__attribute__((constructor)) void takeRun()
{
    lookUp();
    size_t count = 0;
    for (char** env = environ; env != nullptr && *env != nullptr; ++env) {
        count += isRunVariable(*env) ? 1 : 0;
    }
    run.variables = new char*[count + 1];
    for (char** env = environ; env != nullptr && *env != nullptr; ++env) {
        if (isRunVariable(*env)) {
            run.variables[run.count++] = strdup(*env);
        }
    }
    takeLoaderList(getenv("LD_PRELOAD"));
    std::string sharedName = std::string(boardrt::sim::sharedBoardVariable) + "=";
    if (const char* shared = valueIn(environ, sharedName.c_str())) {
        run.shared = strdup(shared);
    }
    run.taken = true;
}

// A caller that names a shared board other than this run's starts a run of
// its own (a boardsim command inside the run): its environment is its own.
bool startsOwnRun(char* const* env)
{
    char name[64];
    const size_t length = strlen(boardrt::sim::sharedBoardVariable);
    if (length + 2 > sizeof name) {
        return false;
    }
    memcpy(name, boardrt::sim::sharedBoardVariable, length);
    name[length] = '=';
    name[length + 1] = '\0';
    const char* shared = valueIn(env, name);
    return shared != nullptr && (run.shared == nullptr || strcmp(shared, run.shared) != 0);
}

// Room for the LD_PRELOAD a program started from `callers` gets, or 0
// when the caller's list already holds every entry of the run's.
size_t preloadRoom(const char* callers)
{
    size_t room = 0;
    for (size_t i = 0; i < run.entryCount; ++i) {
        if (!holds(callers, run.entries[i])) {
            room += run.entries[i].length + 1;
        }
    }
    if (room == 0) {
        return 0;
    }
    return room + preloadVariableLength + (callers != nullptr ? strlen(callers) : 0) + 2;
}

// The run's LD_PRELOAD around the caller's entries: the run's entries that
// came before the board module (a sanitizer runtime must stay first), the
// caller's list, then the board module and those after it.
void writePreload(char* text, const char* callers)
{
    char* at = text;
    memcpy(at, preloadVariable, preloadVariableLength);
    at += preloadVariableLength;
    auto add = [&at, text](const char* words, size_t length) {
        if (length == 0) {
            return;
        }
        if (at != text + preloadVariableLength) {
            *at++ = ':';
        }
        memcpy(at, words, length);
        at += length;
    };
    for (size_t i = 0; i < run.boardEntry; ++i) {
        if (!holds(callers, run.entries[i])) {
            add(run.entries[i].text, run.entries[i].length);
        }
    }
    if (callers != nullptr) {
        add(callers, strlen(callers));
    }
    for (size_t i = run.boardEntry; i < run.entryCount; ++i) {
        if (!holds(callers, run.entries[i])) {
            add(run.entries[i].text, run.entries[i].length);
        }
    }
    *at = '\0';
}

// Calls `start` with the environment a program started with `env` gets in
// this run. Built on this frame's stack: nothing allocated.
template <typename Start>
auto inRunEnvironment(char* const* env, Start start)
{
    if (!run.taken || startsOwnRun(env)) {
        return start(env);
    }
    size_t count = 0;
    for (char* const* e = env; e != nullptr && *e != nullptr; ++e) {
        ++count;
    }
    auto** made = static_cast<char**>(alloca((count + run.count + 2) * sizeof(char*)));
    size_t used = 0;
    const char* callersEntry = nullptr;
    for (char* const* e = env; e != nullptr && *e != nullptr; ++e) {
        if (isRunVariable(*e)) {
            continue;  // the run's own values follow
        }
        if (startsWith(*e, preloadVariable)) {
            if (callersEntry == nullptr) {
                callersEntry = *e;  // the loader reads the first
            }
            continue;
        }
        made[used++] = *e;
    }
    for (size_t i = 0; i < run.count; ++i) {
        made[used++] = run.variables[i];
    }
    const char* callers = callersEntry != nullptr ? callersEntry + preloadVariableLength : nullptr;
    if (const size_t room = preloadRoom(callers); room > 0) {
        auto* text = static_cast<char*>(alloca(room));
        writePreload(text, callers);
        made[used++] = text;
    } else if (callersEntry != nullptr) {
        made[used++] = const_cast<char*>(callersEntry);
    }
    made[used] = nullptr;
    return start(made);
}

// Whether the program (dir, path, flags) cannot take the preload; then its
// line is on standard error.
bool refused(int dir, const char* path, int flags)
{
    static const char prefix[] = "boardsim: ";
    char line[PATH_MAX + 256];
    memcpy(line, prefix, sizeof prefix - 1);
    if (boardrt::sim::takesPreload(dir, path, flags, line + sizeof prefix - 1,
                                   sizeof line - sizeof prefix)) {
        return false;
    }
    size_t length = strlen(line);
    line[length++] = '\n';
    const int saved = errno;
    syscall(SYS_write, 2, line, length);
    errno = saved;
    return true;
}

// A program starts: what each board descriptor has set (the chip it
// addresses) goes where the new program adopts it from, the memory file
// behind the descriptor. A vfork child does this too (Python's subprocess
// execs from one): it only reads its parent's board, under the board's lock,
// and writes into those files. When it replaces this one, the sysfs view's
// folder this process made goes too: the new program knows nothing of it.
void starting(bool replacing)
{
    if (boardrt::sim::FakeBoard* board = boardrt::sim::preload::boardIfSetUp()) {
        board->keepForExec();
    }
    if (replacing) {
        boardrt::sim::preload::leaveSysfs();
    }
}

// refused() before an exec, and starting() when it goes ahead.
bool refusedOrLeaving(int dir, const char* path, int flags)
{
    if (refused(dir, path, flags)) {
        return true;
    }
    starting(true);
    return false;
}

// The same for a program found along PATH, as execvp finds it.
bool refusedOnPath(const char* file)
{
    char found[PATH_MAX];
    return boardrt::sim::findProgram(file, getenv("PATH"), found, sizeof found) &&
           refused(AT_FDCWD, found, 0);
}

int execWith(const char* path, char* const argv[], char* const envp[])
{
    lookUp();
    if (refusedOrLeaving(AT_FDCWD, path, 0)) {
        errno = EACCES;
        return -1;
    }
    return inRunEnvironment(envp, [&](char* const* env) { return real.execve(path, argv, env); });
}

int execPathWith(const char* file, char* const argv[], char* const envp[])
{
    lookUp();
    if (refusedOnPath(file)) {
        errno = EACCES;
        return -1;
    }
    starting(true);
    return inRunEnvironment(envp, [&](char* const* env) { return real.execvpe(file, argv, env); });
}

// The arguments from `first` up to the null one (which is taken too).
size_t countArguments(const char* first, va_list args)
{
    if (first == nullptr) {
        return 0;
    }
    va_list copy;
    va_copy(copy, args);
    size_t count = 1;
    while (va_arg(copy, char*) != nullptr) {
        ++count;
    }
    va_end(copy);
    return count;
}

void takeArguments(const char* first, va_list args, char** argv, size_t count)
{
    argv[0] = const_cast<char*>(first);
    if (first == nullptr) {
        return;
    }
    for (size_t i = 1; i < count; ++i) {
        argv[i] = va_arg(args, char*);
    }
    argv[count] = va_arg(args, char*);  // the null one
}

}  // namespace

extern "C" {

BOARD_EXPORT int execve(const char* path, char* const argv[], char* const envp[])
{
    return execWith(path, argv, envp);
}

BOARD_EXPORT int execv(const char* path, char* const argv[])
{
    return execWith(path, argv, environ);
}

BOARD_EXPORT int execvp(const char* file, char* const argv[])
{
    return execPathWith(file, argv, environ);
}

BOARD_EXPORT int execvpe(const char* file, char* const argv[], char* const envp[])
{
    return execPathWith(file, argv, envp);
}

BOARD_EXPORT int execl(const char* path, const char* arg, ...)
{
    va_list args;
    va_start(args, arg);
    const size_t count = countArguments(arg, args);
    auto** argv = static_cast<char**>(alloca((count + 1) * sizeof(char*)));
    takeArguments(arg, args, argv, count);
    va_end(args);
    return execWith(path, argv, environ);
}

BOARD_EXPORT int execlp(const char* file, const char* arg, ...)
{
    va_list args;
    va_start(args, arg);
    const size_t count = countArguments(arg, args);
    auto** argv = static_cast<char**>(alloca((count + 1) * sizeof(char*)));
    takeArguments(arg, args, argv, count);
    va_end(args);
    return execPathWith(file, argv, environ);
}

BOARD_EXPORT int execle(const char* path, const char* arg, ...)
{
    va_list args;
    va_start(args, arg);
    const size_t count = countArguments(arg, args);
    auto** argv = static_cast<char**>(alloca((count + 1) * sizeof(char*)));
    takeArguments(arg, args, argv, count);
    char* const* envp = va_arg(args, char* const*);
    va_end(args);
    return execWith(path, argv, envp);
}

BOARD_EXPORT int fexecve(int fd, char* const argv[], char* const envp[])
{
    lookUp();
    if (refusedOrLeaving(fd, "", AT_EMPTY_PATH)) {
        errno = EACCES;
        return -1;
    }
    return inRunEnvironment(envp, [&](char* const* env) { return real.fexecve(fd, argv, env); });
}

BOARD_EXPORT int execveat(int dir, const char* path, char* const argv[], char* const envp[],
                          int flags)
{
    lookUp();
    if (refusedOrLeaving(dir, path, flags)) {
        errno = EACCES;
        return -1;
    }
    return inRunEnvironment(envp, [&](char* const* env) {
        if (real.execveat != nullptr) {
            return real.execveat(dir, path, argv, env, flags);
        }
        return static_cast<int>(syscall(SYS_execveat, dir, path, argv, env, flags));
    });
}

BOARD_EXPORT int posix_spawn(pid_t* pid, const char* path,
                             const posix_spawn_file_actions_t* actions,
                             const posix_spawnattr_t* attributes, char* const argv[],
                             char* const envp[])
{
    lookUp();
    if (refused(AT_FDCWD, path, 0)) {
        return EACCES;
    }
    starting(false);
    return inRunEnvironment(envp, [&](char* const* env) {
        return real.posixSpawn(pid, path, actions, attributes, argv, env);
    });
}

BOARD_EXPORT int posix_spawnp(pid_t* pid, const char* file,
                              const posix_spawn_file_actions_t* actions,
                              const posix_spawnattr_t* attributes, char* const argv[],
                              char* const envp[])
{
    lookUp();
    if (refusedOnPath(file)) {
        return EACCES;
    }
    starting(false);
    return inRunEnvironment(envp, [&](char* const* env) {
        return real.posixSpawnp(pid, file, actions, attributes, argv, env);
    });
}

// posix_spawn's file actions open their paths in the child, inside the C
// library, past the board. An open of a board file is made here instead,
// close-on-exec, and duplicated onto its number in the child; the board
// descriptor goes when the actions are destroyed. Its error, if any, is
// addopen's.
namespace {

struct ActionOpen {
    const posix_spawn_file_actions_t* actions;
    int fd;
};
constexpr int maxActionOpens = 64;
static ActionOpen actionOpens[maxActionOpens];
static pthread_mutex_t actionOpensLock = PTHREAD_MUTEX_INITIALIZER;

static bool namesBoardFile(const char* path, int flags)
{
    char resolved[boardrt::sim::pathBytes];
    return path != nullptr &&
           boardrt::sim::resolvePath(AT_FDCWD, path, (flags & O_NOFOLLOW) == 0, resolved,
                                     sizeof resolved) &&
           boardrt::sim::classifyBoardPath(resolved) != boardrt::sim::BoardPathKind::Host;
}

}  // namespace

BOARD_EXPORT int posix_spawn_file_actions_addopen(posix_spawn_file_actions_t* actions, int fd,
                                                  const char* path, int flags, mode_t mode)
{
    using Fn = int (*)(posix_spawn_file_actions_t*, int, const char*, int, mode_t);
    static Fn fn = boardrt::sim::preload::next<Fn>("posix_spawn_file_actions_addopen");
    if (fd < 0 || boardrt::sim::preload::board() == nullptr || !namesBoardFile(path, flags)) {
        return fn(actions, fd, path, flags, mode);
    }
    const int saved = errno;
    const int opened = open(path, flags | O_CLOEXEC, mode);
    if (opened < 0) {
        const int error = errno;
        errno = saved;
        return error;
    }
    const int result = posix_spawn_file_actions_adddup2(actions, opened, fd);
    pthread_mutex_lock(&actionOpensLock);
    ActionOpen* slot = nullptr;
    for (ActionOpen& entry : actionOpens) {
        if (entry.actions == nullptr) {
            slot = &entry;
            break;
        }
    }
    if (result == 0 && slot != nullptr) {
        *slot = {actions, opened};
    }
    pthread_mutex_unlock(&actionOpensLock);
    if (result != 0 || slot == nullptr) {
        close(opened);
        return result != 0 ? result : fn(actions, fd, path, flags, mode);
    }
    return 0;
}

BOARD_EXPORT int posix_spawn_file_actions_destroy(posix_spawn_file_actions_t* actions)
{
    using Fn = int (*)(posix_spawn_file_actions_t*);
    static Fn fn = boardrt::sim::preload::next<Fn>("posix_spawn_file_actions_destroy");
    pthread_mutex_lock(&actionOpensLock);
    for (ActionOpen& entry : actionOpens) {
        if (entry.actions == actions) {
            close(entry.fd);
            entry = {};
        }
    }
    pthread_mutex_unlock(&actionOpensLock);
    return fn(actions);
}

// system() and popen() start /bin/sh by the C library's own spawn, which
// passes none of the calls above: the shell takes the preload and checks
// its own exec, and the board descriptors it inherits are kept first.
BOARD_EXPORT int system(const char* command)
{
    lookUp();
    starting(false);
    return real.system(command);
}

BOARD_EXPORT FILE* popen(const char* command, const char* mode)
{
    lookUp();
    starting(false);
    return real.popen(command, mode);
}

// A process that ends without exit() (os._exit, a vfork child, a signal
// handler) still takes its own sysfs folder with it.
BOARD_EXPORT void _exit(int status)
{
    lookUp();
    boardrt::sim::preload::leaveSysfs();
    real.exit(status);
    __builtin_unreachable();
}

BOARD_EXPORT void _Exit(int status)
{
    lookUp();
    boardrt::sim::preload::leaveSysfs();
    real.exitNow(status);
    __builtin_unreachable();
}

}  // extern "C"
