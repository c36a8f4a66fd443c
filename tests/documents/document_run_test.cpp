// hxtsample --document as a person runs it, with the real converter (Ghostscript, which makes
// PostScript PDF): interrupted while gs converts, the run ends gs, removes its private folders
// (the sandbox and the converter's folder, with gs's own temporary files) and ends by the
// signal, writing nothing; killed outright, its gs dies with it and the next run sweeps what
// it left; a document with a PostScript error, a temporary folder without room, a document
// that loops forever and damaged PDF files are each told in words, print nothing and leave
// nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/file.h>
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

bool HaveConverters() { return !hxt::test::FindProgram("gs").empty(); }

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
    if (!HaveConverters()) GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt";
    fs::create_directories(tmp);
    const std::string bad = root() + "/bad.ps", busy = root() + "/busy.ps";
    { std::ofstream(bad) << "%!PS\nnewpath 0 0 moveto 9 9 lineto stroke showpage\nshowpage\n/a 1 def a frobnicate showpage\n"; }
    WriteStrokes(busy, 1, 8000);  // its PDF is larger than the file size limit below
    struct Case {
        const char* what;
        std::string doc;
        rlim_t fileLimit;
        const char* says;
    } cases[] = {
        {"a PostScript error", bad, 0, "/undefined in frobnicate (a PostScript error in the document; correct"},
        {"no room for temporary files", busy, 16 * 1024, "the temporary folder "},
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

TEST_P(InterruptedDocument, EndsGhostscriptAndLeavesNothing)
{
    if (!HaveConverters()) GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const int signal = GetParam();
    const std::string doc = root() + "/slow.ps", tmp = root() + "/tmp", out = root() + "/slow.job";
    { std::ofstream(doc) << "%!PS\n{ 1 pop } loop\n"; }
    fs::create_directories(tmp);
    const pid_t run = StartSample({"--document", doc, "--out", out}, tmp, root() + "/err.txt");
    ASSERT_GT(run, 0);

    // Wait, bounded, for gs to be converting; then interrupt the run.
    pid_t converter = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!converter && Clock::now() < deadline && waitpid(run, nullptr, WNOHANG) == 0) {
        converter = ChildNamed(run, "gs");
        if (!converter) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!converter) {
        kill(run, SIGKILL);
        waitpid(run, nullptr, 0);
        FAIL() << "gs never ran";
    }
    ASSERT_EQ(kill(run, signal), 0);
    const int status = WaitFor(run, std::chrono::seconds(30));
    ASSERT_NE(status, -1) << "the run did not end after the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_FALSE(Alive(converter)) << "gs " << converter << " still runs";
    if (Alive(converter)) kill(converter, SIGKILL);
    const std::vector<std::string> left = Left(tmp);
    EXPECT_TRUE(left.empty()) << left.size() << " left, first " << left.front();
    EXPECT_FALSE(fs::exists(out));
}

// Waits, bounded, for a process to be gone (or a zombie nobody waits for).
bool Gone(pid_t pid)
{
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Alive(pid) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !Alive(pid);
}

// Killed outright (kill -9, the out-of-memory killer) while gs converts a document that loops
// forever, the run takes gs with it; its folders stay in TMPDIR until the next run, which
// removes them and leaves a folder of a run still going alone.
TEST_F(DocumentRun, AKilledRunTakesGhostscriptAlongAndTheNextRunSweepsItsFolders)
{
    if (!HaveConverters()) GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const std::string doc = root() + "/loop.ps", tmp = root() + "/tmp", err = root() + "/err.txt";
    { std::ofstream(doc) << "%!PS\n{ 1 pop } loop\n"; }
    fs::create_directories(tmp);
    pid_t converters[2] = {0, 0};
    for (pid_t& converter : converters) {
        const pid_t run = StartSample({"--document", doc, "--out", root() + "/loop.job"}, tmp, err);
        ASSERT_GT(run, 0);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!converter && Clock::now() < deadline && waitpid(run, nullptr, WNOHANG) == 0) {
            converter = ChildNamed(run, "gs");
            if (!converter) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(kill(run, SIGKILL), 0);
        waitpid(run, nullptr, 0);
        ASSERT_NE(converter, 0) << "gs never ran";
        EXPECT_TRUE(Gone(converter)) << "gs " << converter << " runs on after its run was killed";
        if (Alive(converter)) kill(converter, SIGKILL);
    }
    EXPECT_FALSE(Left(tmp).empty()) << "a killed run leaves its folders";
    // A folder of a run that still goes (its lock held) stays.
    const std::string live = tmp + "/hxtdoc-LIVE01";
    fs::create_directories(live);
    const int lock = open((live + "/.run-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const std::string ok = root() + "/ok.ps";
    { std::ofstream(ok) << "%!PS\nnewpath 10 10 moveto 200 300 lineto stroke showpage\n"; }
    const pid_t next = StartSample({"--document", ok, "--out", root() + "/ok.job"}, tmp, err);
    ASSERT_GT(next, 0);
    const int status = WaitFor(next, std::chrono::seconds(60));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(err);
    EXPECT_EQ(Left(tmp), (std::vector<std::string>{live, live + "/.run-lock"}));
    close(lock);
}

// What cannot print whole prints nothing: each is named with what is wrong, the run ends with
// status 1, writes no job, leaves no converter running and nothing in TMPDIR.
TEST_F(DocumentRun, DamagedAndEndlessDocumentsAreNamedAndPrintNothing)
{
    if (!HaveConverters()) GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt", ps = root() + "/three.ps";
    fs::create_directories(tmp);
    { std::ofstream(ps) << "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                           "1 1 3 { 72 700 moveto (Page ) show 3 string cvs show showpage } for\n"; }
    const std::string pdf = root() + "/three.pdf";
    ASSERT_EQ(hxt::test::RunCommand({hxt::test::FindProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "-sDEVICE=pdfwrite", "-dCompressPages=true", "-o", pdf, ps}),
              0);
    const std::string whole = Slurp(pdf);
    // Cut in two.
    const std::string cut = root() + "/cut.pdf";
    { std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2); }
    // The second page's drawing damaged inside its compressed stream (gs writes the pages'
    // streams first, in order).
    std::string bytes = whole;
    size_t at = bytes.find(">>\nstream\n");
    if (at != std::string::npos) at = bytes.find(">>\nstream\n", at + 10);
    ASSERT_NE(at, std::string::npos);
    for (size_t i = 0; i < 12; ++i) bytes[at + 14 + i] = char(0xFF);
    const std::string damaged = root() + "/damaged.pdf";
    { std::ofstream(damaged, std::ios::binary) << bytes; }
    const std::string loop = root() + "/loop.ps";
    { std::ofstream(loop) << "%!PS\n{ 1 pop } loop\n"; }
    struct Case {
        const char* what;
        std::string doc;
        std::string says;
    } cases[] = {
        {"a cut PDF", cut, " is damaged ("},
        {"a damaged page", damaged, "page 2 of " + damaged + " is damaged ("},
        {"a document that loops", loop, " seconds on " + loop + " and was stopped (the document may loop forever)"},
    };
    setenv("HXT_CONVERT_SECONDS", "3", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t pid = StartSample({"--document", c.doc, "--out", root() + "/out.job"}, tmp, err);
        ASSERT_GT(pid, 0);
        const int status = WaitFor(pid, std::chrono::seconds(60));
        const std::string said = Slurp(err);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << ": " << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find("pages,"), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(root() + "/out.job"));
        EXPECT_TRUE(Left(tmp).empty()) << Left(tmp).front();
        EXPECT_EQ(ChildNamed(pid, "gs"), 0);
    }
    unsetenv("HXT_CONVERT_SECONDS");
}

// A PostScript file without a "%!" first line prints, as Ghostscript prints it.
TEST_F(DocumentRun, PostScriptWithoutItsFirstLinePrints)
{
    if (!HaveConverters()) GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const std::string doc = root() + "/bare.ps", tmp = root() + "/tmp", err = root() + "/err.txt";
    fs::create_directories(tmp);
    { std::ofstream(doc) << "newpath 10 10 moveto 200 300 lineto 5 setlinewidth stroke showpage\n"; }
    const pid_t pid = StartSample({"--document", doc, "--out", root() + "/bare.job"}, tmp, err);
    ASSERT_GT(pid, 0);
    const int status = WaitFor(pid, std::chrono::seconds(60));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(err);
    EXPECT_TRUE(fs::exists(root() + "/bare.job"));
    EXPECT_TRUE(Left(tmp).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedDocument, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace

namespace {

class DamagedSandbox : public hxt::test::SandboxTest {};

// A sandbox whose registry file was damaged (a value cut short) makes the run name the file
// and the damage, not a job that was not printed.
TEST_F(DamagedSandbox, TheRegistryFileAndItsDamageAreNamed)
{
    const std::string file = root() + "/registry.txt";
    { std::ofstream(file, std::ios::binary) << "HXTREG 1 3\n[HKEY_LOCAL_MACHINE\\Software]\n\"Blob\"=3:DEA"; }
    std::string said;
    setenv("HXT_ROOT", root().c_str(), 1);
    EXPECT_EQ(hxt::test::RunProgram("hxtsample", {"--out", root() + "/out.job"}, &said), 1) << said;
    unsetenv("HXT_ROOT");
    EXPECT_NE(said.find("the sandbox's registry file " + file + " is damaged (line 3: "), std::string::npos) << said;
    EXPECT_EQ(said.find("no job was printed"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(root() + "/out.job"));
}

}  // namespace

namespace {

class FullTemporaryFolder : public hxt::test::SandboxTest {};

// A TMPDIR that fills up while Ghostscript writes the PDF of a document, with more than 1 MiB
// left when the run looks, is named as a folder without room, not blamed on the document. The
// folder is a 4 MiB tmpfs in a mount namespace of the test's own (skipped where one cannot be
// made), filled to 1.6 MiB below its end.
TEST_F(FullTemporaryFolder, IsNamedAsSuchWithRoomLeft)
{
    const std::string unshare = hxt::test::FindProgram("unshare"), sh = hxt::test::FindProgram("sh");
    const char* bin = getenv("HXT_BIN");
    if (!HaveConverters() || unshare.empty() || sh.empty() || !bin)
        GTEST_SKIP() << "needs gs, unshare and sh (Debian packages ghostscript, util-linux, dash)";
    const std::string full = root() + "/full";
    fs::create_directories(full);
    if (hxt::test::RunCommand({unshare, "-rm", sh, "-c", "mount -t tmpfs -o size=4m tmpfs \"$0\"", full}) != 0)
        GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
    // A page of an image of random pixels: its PDF holds them, 900 KB, more than is left.
    const std::string doc = root() + "/image.ps";
    {
        std::ofstream f(doc);
        f << "%!PS\n/s 900 string def 500 500 scale 300 1000 8 [300 0 0 1000 0 0] "
             "{currentfile s readhexstring pop} false 3 colorimage\n";
        uint32_t x = 12345;
        static const char hex[] = "0123456789abcdef";
        for (int i = 0; i < 300 * 1000 * 3; ++i) {
            x = x * 1103515245u + 12345u;
            f << hex[(x >> 16) & 15] << hex[(x >> 24) & 15] << (i % 60 == 59 ? "\n" : "");
        }
        f << "\nshowpage\n";
    }
    std::string said;
    const int rc = hxt::test::RunCommand(
        {unshare, "-rm", sh, "-c",
         "mount -t tmpfs -o size=4m tmpfs \"$0\" && dd if=/dev/zero of=\"$0/fill\" bs=1k count=2400 2>/dev/null && "
         "TMPDIR=\"$0\" \"$1\" --document \"$2\" --out \"$3\"; echo \"status $?\"",
         full, std::string(bin) + "/hxtsample", doc, root() + "/out.job"},
        &said);
    ASSERT_EQ(rc, 0) << said;
    EXPECT_NE(said.find("status 1"), std::string::npos) << said;
    EXPECT_NE(said.find("the temporary folder " + full + " has no room (its disk is full or a file size limit was "
                        "reached); free space there, or set TMPDIR to a folder with room"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("PostScript error"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(root() + "/out.job"));
}

}  // namespace
