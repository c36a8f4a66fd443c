// Programs run by tests: found on PATH or among the build's programs (HXT_BIN), started
// with an argument vector and no shell. Each run returns the program's exit status, -1 when
// it could not run or did not exit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace hxt::test {

// The program's path on PATH; empty when it is not there.
inline std::string FindProgram(const char* name)
{
    const char* path = getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

// Runs args[0] (a path). Its standard output goes to the file stdoutFile when one is
// named; otherwise what it writes to stdout and stderr together is caught into `output`
// when given, or dropped.
inline int RunCommand(std::vector<std::string> args, std::string* output = nullptr, const std::string& stdoutFile = "")
{
    if (args.empty())
        return -1;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    const bool catching = stdoutFile.empty();
    if (catching && pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (catching) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    std::string out;
    if (catching) {
        close(fds[1]);
        char buf[4096];
        ssize_t n;
        while (spawned == 0 && (n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, size_t(n));
        close(fds[0]);
    }
    if (output)
        *output = out;
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts args[0] (a path) without waiting for it; what it writes to stdout and stderr goes to
// the file log. -1 when it could not start.
inline pid_t StartCommand(const std::vector<std::string>& args, const std::string& log = "/dev/null")
{
    if (args.empty())
        return -1;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits at most `limit` for a program StartCommand started; its exit status, or -1 when it
// did not exit in time (it is then killed) or could not be waited for.
inline int WaitCommand(pid_t pid, std::chrono::milliseconds limit)
{
    if (pid <= 0)
        return -1;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether this build runs under the address sanitizer, which holds freed memory back and
// shadows the rest: a measured program's peak size means nothing there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Runs a command (its output to /dev/null) and waits for it; what it used (CPU time, its
// largest resident size) in use. True when it exited with status 0.
inline bool RunMeasured(std::vector<std::string> args, rusage* use)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    pid_t got = -1;
    while (pid > 0 && (got = wait4(pid, &status, 0, use)) < 0 && errno == EINTR) {
    }
    return pid > 0 && got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs one of the build's programs (from HXT_BIN); output as for RunCommand.
inline int RunProgram(const std::string& name, std::vector<std::string> args, std::string* output = nullptr)
{
    const char* bin = getenv("HXT_BIN");
    if (!bin)
        return -1;
    args.insert(args.begin(), std::string(bin) + "/" + name);
    return RunCommand(std::move(args), output);
}

}  // namespace hxt::test
