// hxtsample --document interrupted while pstoedit converts: the run ends pstoedit, removes its
// private folders (the sandbox and the converters' folder, with pstoedit's own temporary
// files) and ends by the signal, writing nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program.h"
#include "sandbox_fixture.h"

// The test's own environment, copied below into the child's environment, less two variables.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The pid of a process named `name` whose parent is `parent`, or 0.
pid_t ChildNamed(pid_t parent, const std::string& name)
{
    // Each numeric entry under /proc is one process; every other entry is skipped.
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "stat");
        std::string line;
        if (!std::getline(f, line)) continue;
        // The command name sits in parentheses and may itself hold spaces or parentheses, so the
        // name ends at the last ')' rather than the first.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        // Skipping ") " leaves the state letter first and the parent pid second.
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        // The name compared is the command name the kernel records in stat, so `name` must match
        // it exactly.
        if (ppid == parent && line.substr(open + 1, close - open - 1) == name) return pid_t(std::stol(pid));
    }
    return 0;
}

// True while the process exists and is not a zombie; a process already reaped has no stat file and
// counts as gone.
bool Alive(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return false;
    const size_t close = line.rfind(')');
    // The state letter follows ") "; 'Z' marks a process that has ended but is not yet reaped.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

class InterruptedDocument : public hxt::test::SandboxTest, public testing::WithParamInterface<int> {};

TEST_P(InterruptedDocument, EndsPstoeditAndLeavesNothing)
{
    if (hxt::test::FindProgram("pstoedit").empty() || hxt::test::FindProgram("gs").empty())
        GTEST_SKIP() << "needs gs and pstoedit (Debian packages ghostscript and pstoedit)";
    // HXT_BIN names the folder holding hxtsample.
    const char* bin = getenv("HXT_BIN");
    ASSERT_TRUE(bin);
    const int signal = GetParam();
    // Pages of many strokes keep pstoedit busy for tens of seconds.
    const std::string doc = root() + "/slow.ps", tmp = root() + "/tmp", out = root() + "/slow.job";
    {
        std::ofstream f(doc);
        f << "%!PS\n";
        for (int page = 0; page < 3; ++page) {
            for (int i = 0; i < 20000; ++i)
                f << "newpath " << i % 500 << ' ' << i * 7 % 700 << " moveto " << i * 3 % 500 << ' ' << i * 11 % 700
                  << " lineto stroke\n";
            f << "showpage\n";
        }
    }
    fs::create_directories(tmp);

    // Every variable passes but HXT_ROOT and TMPDIR, so all private folders of the run land under
    // tmp, which must be empty at the end.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("HXT_ROOT=", 0) != 0 && v.rfind("TMPDIR=", 0) != 0) vars.push_back(v);
    }
    vars.push_back("TMPDIR=" + tmp);  // no HXT_ROOT: the run makes a private sandbox there
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {std::string(bin) + "/hxtsample", "--document", doc, "--out", out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child execs hxtsample directly; _exit(127) on a failed exec keeps the child from running
    // the test's exit handlers.
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    // Wait, bounded, for pstoedit to be converting; then interrupt the run.
    pid_t converter = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // Polling every 20 ms stops when pstoedit appears, when the run ends on its own, or after 60
    // seconds.
    while (!converter && Clock::now() < deadline && waitpid(run, nullptr, WNOHANG) == 0) {
        converter = ChildNamed(run, "pstoedit");
        if (!converter) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The run is killed and reaped before failing, so no process outlives the test.
    if (!converter) {
        kill(run, SIGKILL);
        waitpid(run, nullptr, 0);
        FAIL() << "pstoedit never ran";
    }
    // Only the run gets the signal; ending pstoedit is left to it.
    ASSERT_EQ(kill(run, signal), 0);
    int status = 0;
    pid_t done = 0;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while ((done = waitpid(run, &status, WNOHANG)) == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done != run) {
        kill(run, SIGKILL);
        waitpid(run, &status, 0);
        FAIL() << "the run did not end after the signal";
    }
    // The run must end by the same signal, not by an exit status.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_FALSE(Alive(converter)) << "pstoedit " << converter << " still runs";
    // A pstoedit still alive is ended here, so it cannot outlive the test.
    if (Alive(converter)) kill(converter, SIGKILL);
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(tmp)) left.push_back(e.path().string());
    // The message, and with it left.front(), is built only on failure, when left holds at least
    // one path.
    EXPECT_TRUE(left.empty()) << left.size() << " left, first " << left.front();
    EXPECT_FALSE(fs::exists(out));
}

// One case for each signal, named Interrupt and Terminate.
INSTANTIATE_TEST_SUITE_P(Signals, InterruptedDocument, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace
