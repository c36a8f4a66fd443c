// hxtsample --document as a person runs it, with the real converters: interrupted while
// pstoedit converts, the run ends pstoedit, removes its private folders (the sandbox and the
// converters' folder, with pstoedit's own temporary files) and ends by the signal, writing
// nothing; a document with a PostScript error, a temporary folder without room and a
// converter that reports what it could not carry are each told in words.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program.h"
#include "sandbox_fixture.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The pid of a process named `name` whose parent is `parent`, or 0.
pid_t ChildNamed(pid_t parent, const std::string& name)
{
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "stat");
        std::string line;
        if (!std::getline(f, line)) continue;
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && line.substr(open + 1, close - open - 1) == name) return pid_t(std::stol(pid));
    }
    return 0;
}

bool Alive(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool HaveConverters() { return !hxt::test::FindProgram("pstoedit").empty() && !hxt::test::FindProgram("gs").empty(); }

// Starts hxtsample with args, TMPDIR `tmp`, no HXT_ROOT (a private sandbox), PATH led by
// `pathFirst` when given, files limited to `fileLimit` bytes when set, stderr into `errFile`.
pid_t StartSample(std::vector<std::string> args, const std::string& tmp, const std::string& errFile,
                  const std::string& pathFirst = "", rlim_t fileLimit = 0)
{
    const char* bin = getenv("HXT_BIN");
    if (!bin) return -1;
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("HXT_ROOT=", 0) != 0 && v.rfind("TMPDIR=", 0) != 0 && v.rfind("PATH=", 0) != 0) vars.push_back(v);
    }
    const char* path = getenv("PATH");
    vars.push_back("PATH=" + (pathFirst.empty() ? "" : pathFirst + ":") + (path ? path : "/usr/bin:/bin"));
    vars.push_back("TMPDIR=" + tmp);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), std::string(bin) + "/hxtsample");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(127);
        if (fileLimit) {
            const rlimit lim{fileLimit, fileLimit};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Waits, bounded, for the run to end: its wait status, or -1 (then it is killed).
int WaitFor(pid_t pid, std::chrono::seconds limit)
{
    int status = 0;
    const auto end = Clock::now() + limit;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == pid) return status;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::string Slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Pages of many strokes: pstoedit converts them for tens of seconds.
void WriteStrokes(const std::string& path, int pages, int strokes)
{
    std::ofstream f(path);
    f << "%!PS\n";
    for (int page = 0; page < pages; ++page) {
        for (int i = 0; i < strokes; ++i)
            f << "newpath " << i % 500 << ' ' << i * 7 % 700 << " moveto " << i * 3 % 500 << ' ' << i * 11 % 700
              << " lineto stroke\n";
        f << "showpage\n";
    }
}

std::vector<std::string> Left(const std::string& folder)
{
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(folder)) left.push_back(e.path().string());
    return left;
}

class InterruptedDocument : public hxt::test::SandboxTest, public testing::WithParamInterface<int> {};
class DocumentRun : public hxt::test::SandboxTest {};

// Each failure says what failed and what to change; the run leaves nothing in TMPDIR.
TEST_F(DocumentRun, FailuresOfTheConvertersAreToldInWords)
{
    if (!HaveConverters()) GTEST_SKIP() << "needs gs and pstoedit (Debian packages ghostscript and pstoedit)";
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt";
    fs::create_directories(tmp);
    const std::string bad = root() + "/bad.ps", busy = root() + "/busy.ps";
    { std::ofstream(bad) << "%!PS\nnewpath 0 0 moveto 9 9 lineto stroke showpage\nshowpage\n/a 1 def a frobnicate showpage\n"; }
    WriteStrokes(busy, 1, 8000);  // its conversion writes megabytes of temporary files
    struct Case {
        const char* what;
        std::string doc;
        rlim_t fileLimit;
        const char* says;
    } cases[] = {
        {"a PostScript error", bad, 0, "/undefined in frobnicate (a PostScript error in the document; correct"},
        {"no room for temporary files", busy, 512 * 1024, "the temporary folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t pid = StartSample({"--document", c.doc, "--out", root() + "/out.job"}, tmp, err, "", c.fileLimit);
        ASSERT_GT(pid, 0);
        const int status = WaitFor(pid, std::chrono::seconds(90));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const std::string said = Slurp(err);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.fileLimit) {
            EXPECT_NE(said.find(tmp + " has no room (its disk is full or a file size limit was reached); free space "
                                      "there, or set TMPDIR to a folder with room"),
                      std::string::npos)
                << said;
        }
        EXPECT_TRUE(Left(tmp).empty()) << Left(tmp).front();
        EXPECT_FALSE(fs::exists(root() + "/out.job"));
    }
}

// A converter that reports images or clipping it could not carry: the run prints the job and
// says that those parts will not print. The pstoedit here is a test double ahead on PATH that
// hands over a page the real one made and reports a lost image.
TEST_F(DocumentRun, WhatTheConverterCouldNotCarryIsSaid)
{
    if (!HaveConverters() || hxt::test::FindProgram("sh").empty())
        GTEST_SKIP() << "needs gs and pstoedit (Debian packages ghostscript and pstoedit) and sh";
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt", fake = root() + "/fake";
    fs::create_directories(tmp);
    fs::create_directories(fake);
    const std::string doc = root() + "/one.ps", page = root() + "/made.emf";
    { std::ofstream(doc) << "%!PS\nnewpath 10 10 moveto 200 300 lineto stroke showpage\n"; }
    ASSERT_EQ(hxt::test::RunCommand({hxt::test::FindProgram("pstoedit"), "-q", "-f", "emf:-OO", doc, page}), 0);
    {
        std::ofstream f(fake + "/pstoedit");
        // The last argument names the pages (page%d.emf): the made page becomes page 1.
        f << "#!/bin/sh\nfor a; do out=$a; done\n"
          << "cp '" << page << "' \"$(printf '%s' \"$out\" | sed 's/%d/1/')\" || exit 1\n"
          << "echo 'Warning: image with a transfer function not supported by this backend' >&2\n";
    }
    ASSERT_EQ(chmod((fake + "/pstoedit").c_str(), 0755), 0);
    const pid_t pid = StartSample({"--document", doc, "--out", root() + "/out.job"}, tmp, err, fake);
    ASSERT_GT(pid, 0);
    const int status = WaitFor(pid, std::chrono::seconds(60));
    const std::string said = Slurp(err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << said;
    EXPECT_NE(said.find("those parts of the pages will not print (Warning: image with a transfer function"),
              std::string::npos)
        << said;
    EXPECT_TRUE(fs::exists(root() + "/out.job"));
    EXPECT_TRUE(Left(tmp).empty());
}

TEST_P(InterruptedDocument, EndsPstoeditAndLeavesNothing)
{
    if (!HaveConverters()) GTEST_SKIP() << "needs gs and pstoedit (Debian packages ghostscript and pstoedit)";
    const int signal = GetParam();
    const std::string doc = root() + "/slow.ps", tmp = root() + "/tmp", out = root() + "/slow.job";
    WriteStrokes(doc, 3, 20000);
    fs::create_directories(tmp);
    const pid_t run = StartSample({"--document", doc, "--out", out}, tmp, root() + "/err.txt");
    ASSERT_GT(run, 0);

    // Wait, bounded, for pstoedit to be converting; then interrupt the run.
    pid_t converter = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!converter && Clock::now() < deadline && waitpid(run, nullptr, WNOHANG) == 0) {
        converter = ChildNamed(run, "pstoedit");
        if (!converter) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!converter) {
        kill(run, SIGKILL);
        waitpid(run, nullptr, 0);
        FAIL() << "pstoedit never ran";
    }
    ASSERT_EQ(kill(run, signal), 0);
    const int status = WaitFor(run, std::chrono::seconds(30));
    ASSERT_NE(status, -1) << "the run did not end after the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_FALSE(Alive(converter)) << "pstoedit " << converter << " still runs";
    if (Alive(converter)) kill(converter, SIGKILL);
    const std::vector<std::string> left = Left(tmp);
    EXPECT_TRUE(left.empty()) << left.size() << " left, first " << left.front();
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedDocument, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace
