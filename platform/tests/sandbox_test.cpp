#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sandbox_fixture.h"

using hxt::sandbox::MapPath;

class Sandbox : public hxt::test::SandboxTest {};

TEST_F(Sandbox, MapsDrivesAndKernelPaths)
{
    EXPECT_EQ(MapPath(std::string("C:\\WINDOWS\\SYSTEM\\x.dll")), root() + "/c/WINDOWS/SYSTEM/x.dll");
    EXPECT_EQ(MapPath(std::string("\\??\\d:\\forms\\a.olf")), root() + "/d/forms/a.olf");
    EXPECT_EQ(MapPath(std::string("%TEMP%\\KV51")), root() + "/c/WINDOWS/TEMP/KV51");
    EXPECT_EQ(MapPath(std::string("\\\\server\\share\\x")), "");
    EXPECT_EQ(MapPath(std::string("C:\\a\\..\\..\\..\\b")), root() + "/c/b");
}

TEST_F(Sandbox, MatchesExistingEntriesIgnoringCase)
{
    std::string host = MapPath(std::string("C:\\Windows\\Temp\\File.TXT"));
    ASSERT_TRUE(hxt::sandbox::MakeParents(host));
    std::ofstream(host) << "x";
    EXPECT_EQ(MapPath(std::string("c:\\WINDOWS\\TEMP\\file.txt")), host);
}

TEST_F(Sandbox, ShortNamesMapToTheirEntries)
{
    std::string host = MapPath(std::string("C:\\WINDOWS\\INF\\MorvaQELLPT.INF"));
    ASSERT_TRUE(hxt::sandbox::MakeParents(host));
    std::ofstream(host) << "x";
    std::ofstream(MapPath(std::string("C:\\WINDOWS\\INF\\MorvaQELZZ.INF"))) << "y";
    EXPECT_EQ(MapPath(std::string("C:\\WINDOWS\\INF\\MORVAQ~1.INF")), host);
    EXPECT_EQ(MapPath(std::string("c:\\windows\\inf\\morvaq~2.inf")), root() + "/c/WINDOWS/INF/MorvaQELZZ.INF");
    // A short name of no entry keeps its own spelling.
    EXPECT_EQ(MapPath(std::string("C:\\WINDOWS\\INF\\MORVAQ~3.INF")), root() + "/c/WINDOWS/INF/MORVAQ~3.INF");
}


namespace {

extern "C" char** environ;

class SandboxHelper : public hxt::test::SandboxTest {};

// A test killed outright (a test's time limit ends it with SIGKILL) leaves no sandbox behind:
// the watcher removes it once the process is gone. The killed test is this program's helper
// below, run as a program of its own with TMPDIR inside this test's sandbox.
TEST_F(Sandbox, AKilledTestLeavesNoSandbox)
{
    namespace fs = std::filesystem;
    const std::string tmp = root() + "/tmp", report = root() + "/report.txt";
    fs::create_directories(tmp);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=SandboxHelper.WaitsToBeKilled";
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    std::vector<std::string> vars{"TMPDIR=" + tmp, "HXT_SANDBOX_REPORT=" + report};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) vars.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Bounded waits: for the helper's sandbox, then for its removal.
    auto waitFor = [](auto done) {
        for (int i = 0; i < 3000 && !done(); ++i) usleep(10 * 1000);
        return done();
    };
    const bool made = waitFor([&] { return fs::exists(report); });
    std::string sandbox;
    std::getline(std::ifstream(report), sandbox);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(made) << "the helper made no sandbox";
    EXPECT_EQ(fs::path(sandbox).parent_path(), fs::path(tmp));
    EXPECT_TRUE(waitFor([&] { return fs::is_empty(tmp); })) << sandbox << " is left";
}

TEST_F(SandboxHelper, WaitsToBeKilled)
{
    const char* report = getenv("HXT_SANDBOX_REPORT");
    if (!report) GTEST_SKIP() << "run by Sandbox.AKilledTestLeavesNoSandbox";
    std::filesystem::create_directories(root() + "/a/b");
    std::ofstream(root() + "/a/b/file") << "kept until the end";
    const std::string part = std::string(report) + ".part";
    std::ofstream(part) << root() << "\n";
    std::filesystem::rename(part, report);
    for (;;) pause();  // until the test kills it (or its own time limit does)
}

}  // namespace
