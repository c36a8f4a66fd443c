// Starts the probe program (a second program of the same sandbox) straight from the host.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace hxt::test
