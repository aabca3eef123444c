/*
 * Builds the set of process functions that the installer works through, on top of POSIX calls.
 * Starting, checking and killing share one table of pids, held by the closures themselves, so it
 * lives as long as any of them does. Checking and killing act only on pids that this table's start
 * function entered, and only until they are reaped. Waiting for an exit needs no entry and works
 * for a process that isn't a child. The elevated run is set only when pkexec is found on PATH.
 */
#include "updater/Platform.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace updater {

namespace {

// In bytes, counted from the end of the error output.
constexpr std::size_t errorsKept = 64 * 1024;

// A pid enters as false and turns true once waitpid has nothing more to give for it. From then on
// the system may give the number to another process, so it must not be signalled again.
struct ProcessTable
{
    std::mutex mutex;
    std::map<int, bool> ended; // pid -> reaped
};

// An interrupted sleep resumes with the time left. 1500 ms becomes 1 s and 500,000,000 ns.
void pauseMs(int ms)
{
    if (ms <= 0)
        return;
    timespec wanted{ms / 1000, long(ms % 1000) * 1000000L};
    timespec left{};
    while (nanosleep(&wanted, &left) != 0 && errno == EINTR)
        wanted = left;
}

// Signal 0 only tests for the pid. A refusal for lack of rights means that the process exists, so
// ESRCH alone counts as gone.
bool processGone(int pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// True once the process has ended, false at the timeout. With zero or negative seconds it looks
// once without waiting. A pid of 0 or less counts as ended and never reaches kill(), where it
// would mean a process group.
bool waitForProcessExit(int pid, int seconds)
{
    if (pid <= 0)
        return true;
    const int timeoutMs = seconds > 0 ? seconds * 1000 : 0;
#ifdef SYS_pidfd_open
    // The descriptor stays tied to this one process even if its number is reused. Where the call
    // fails for a reason other than ESRCH, the polling loop below takes over.
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0 && errno == ESRCH)
        return true;
    if (fd >= 0) {
        pollfd entry{fd, POLLIN, 0};
        int ready;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            // Taken anew on each round, so that signals can't stretch the wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            ready = poll(&entry, 1, int(std::max<long long>(0, left.count())));
        } while (ready < 0 && errno == EINTR);
        close(fd);
        return ready > 0;
    }
#endif
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!processGone(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pauseMs(50);
    }
    return true;
}

// Every descriptor the installer opens closes on exec, so the program gets
// only its standard streams, and `errorStream` as its error stream when
// given.
int spawnProgram(const std::string &program, const std::vector<std::string> &arguments, bool newSession,
                 const std::string &workingFolder, int errorStream = -1)
{
    std::vector<std::string> storage;
    storage.push_back(program);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // The pointers lead into `storage`, which must not grow after this.
    for (std::string &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    if (errorStream >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorStream, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (newSession)
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno; 0 stands for no process.
    return failed == 0 ? int(pid) : 0;
}

std::string findOnPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    if (!path)
        return {};
    std::string folders(path);
    std::size_t start = 0;
    // Empty parts are skipped: "/usr/bin::/bin" tries two folders.
    while (start <= folders.size()) {
        const std::size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

} // namespace

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

Platform systemPlatform()
{
    auto table = std::make_shared<ProcessTable>();
    Platform platform;
    platform.waitForExit = waitForProcessExit;
    platform.startProcess = [table](const std::string &program, const std::vector<std::string> &arguments) {
        std::error_code error;
        const std::string folder = std::filesystem::path(program).parent_path().string();
        if (access(program.c_str(), X_OK) != 0)
            return 0;
        const int pid = spawnProgram(program, arguments, true, folder);
        if (pid > 0) {
            const std::lock_guard<std::mutex> lock(table->mutex);
            // Also resets the entry of an earlier, reaped process with the same number.
            table->ended[pid] = false;
        }
        return pid;
    };
    platform.isRunning = [table](int pid) {
        const std::lock_guard<std::mutex> lock(table->mutex);
        const auto it = table->ended.find(pid);
        if (it == table->ended.end() || it->second)
            return false;
        int status = 0;
        const pid_t reaped = waitpid(pid, &status, WNOHANG);
        // 0 means still running; the pid or an error ends the entry.
        if (reaped == 0)
            return true;
        it->second = true;
        return false;
    };
    platform.kill = [table](int pid) {
        const std::lock_guard<std::mutex> lock(table->mutex);
        const auto it = table->ended.find(pid);
        if (it == table->ended.end() || it->second)
            return;
        ::kill(pid, SIGKILL);
        // The lock is held while this waits, up to about 3 seconds. If the time runs out the entry
        // stays false, and a later check can still reap the process.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t reaped = waitpid(pid, &status, WNOHANG);
            if (reaped == pid || reaped < 0) {
                it->second = true;
                return;
            }
            pauseMs(20);
        }
    };
    platform.sleepMs = pauseMs;
    const std::string pkexec = findOnPath("pkexec");
    if (!pkexec.empty()) {
        platform.runElevated = [pkexec](const std::string &program, const std::string &mode,
                                        const std::string &planPath, std::string &errors) {
            errors.clear();
            int stream[2];
            if (::pipe2(stream, O_CLOEXEC) != 0)
                return 1;
            // The parent's write end has to be closed after this, or the read loop would never
            // meet the end of the stream.
            const int pid = spawnProgram(pkexec, {program, mode, planPath}, false, std::string(), stream[1]);
            ::close(stream[1]);
            // Read to the end, keeping the last part only: the elevated copy
            // writes its reason last.
            char buffer[4096];
            // The pipe is drained before waitpid, since a child blocked on a full pipe would never
            // exit.
            while (pid > 0) {
                const ssize_t got = ::read(stream[0], buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                errors.append(buffer, std::size_t(got));
                // With 65,000 bytes held and 4,096 more read, the first 3,560 go.
                if (errors.size() > errorsKept)
                    errors.erase(0, errors.size() - errorsKept);
            }
            ::close(stream[0]);
            if (pid <= 0)
                return 1;
            int status = 0;
            while (waitpid(pid, &status, 0) < 0) {
                if (errno != EINTR)
                    return 1;
            }
            // An end by signal gives 1, like a failed start.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        };
    }
    return platform;
}

} // namespace updater
