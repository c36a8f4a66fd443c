// Starts the probe program (a second program of the same sandbox) straight from the host.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace hxt::test {

inline pid_t StartProbe(std::vector<std::string> args, const std::string& root)
{
    const char* bin = std::getenv("HXT_BIN");
    std::string path = std::string(bin ? bin : ".") + "/hxtprobe";
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string env = "HXT_ROOT=" + root;
    std::vector<char*> envp{env.data(), nullptr};
    pid_t pid = -1;
    return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

// The probe's exit code, -1 when it did not start or did not exit.
inline int WaitProbe(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunProbe(std::vector<std::string> args, const std::string& root)
{
    return WaitProbe(StartProbe(std::move(args), root));
}

// Starts this test program again on the tests of a --gtest_filter expression, with the
// variables of env ("NAME=value") in front of this program's own environment (HXT_ROOT among
// them replaces this program's), its output as the file actions say. posix_spawn's result.
inline int SpawnSelf(const std::string& filter, std::vector<std::string> env, const posix_spawn_file_actions_t* actions,
                     pid_t* pid)
{
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string flag = "--gtest_filter=" + filter;
    std::vector<char*> argv{self.data(), flag.data(), nullptr};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HXT_ROOT=", 9) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    return posix_spawn(pid, self.c_str(), actions, nullptr, argv.data(), envp.data());
}

// SpawnSelf without waiting: what it writes goes to the file at `log`. Its process id, -1
// when it could not start.
inline pid_t StartSelf(const std::string& filter, std::vector<std::string> env, const std::string& log)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = SpawnSelf(filter, std::move(env), &actions, &pid);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// How a program started by StartSelf ended: its exit code, 128 + the signal that killed it,
// -1 when it could not be waited for.
inline int WaitSelf(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// StartSelf and WaitSelf: how it ended (as WaitSelf says; -1 when it could not start), and what
// it wrote to the file at `log` in `output`.
inline int RunSelfToLog(const std::string& filter, std::vector<std::string> env, const std::string& log,
                        std::string* output)
{
    const pid_t pid = StartSelf(filter, std::move(env), log);
    const int status = pid < 0 ? -1 : WaitSelf(pid);
    std::ifstream said(log, std::ios::binary);
    output->assign(std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>());
    return status;
}

// SpawnSelf and wait: what it writes goes to output; its exit status, -1 when it could not run
// or did not exit.
inline int RunSelf(const std::string& filter, std::vector<std::string> env, std::string* output)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = SpawnSelf(filter, std::move(env), &actions, &pid);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        output->append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace hxt::test
