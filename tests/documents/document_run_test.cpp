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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "hand_pdf.h"
#include "jobreader.h"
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
// `pathFirst` when given, files limited to `fileLimit` bytes when set, stderr into `errFile`,
// in the folder `cwd` when given, its address space limited to `memoryLimit` bytes when set.
// A run under a limit keeps the font library's caches in a folder of its own beside `tmp`:
// the library, finding no memory to read the system's caches or no room to write its files,
// would scan the font folders again and, for root, put caches of no fonts in the system's
// place, for every program after it.
pid_t StartSample(std::vector<std::string> args, const std::string& tmp, const std::string& errFile,
                  const std::string& pathFirst = "", rlim_t fileLimit = 0, const std::string& cwd = "",
                  rlim_t memoryLimit = 0)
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
    if (fileLimit || memoryLimit) {
        const std::string fonts = tmp + ".fonts";
        fs::create_directories(fonts + "/cache");
        std::ofstream(fonts + "/fonts.conf")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
               "  <cachedir>"
            << fonts << "/cache</cachedir>\n  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
            << "</fontconfig>\n";
        vars.erase(std::remove_if(vars.begin(), vars.end(),
                                  [](const std::string& v) { return v.rfind("FONTCONFIG_FILE=", 0) == 0; }),
                   vars.end());
        vars.push_back("FONTCONFIG_FILE=" + fonts + "/fonts.conf");
    }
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
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        if (fileLimit) {
            const rlimit lim{fileLimit, fileLimit};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        if (memoryLimit) {
            const rlimit lim{memoryLimit, memoryLimit};
            setrlimit(RLIMIT_AS, &lim);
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
    // A document that deletes a file outside its own folder, which SAFER forbids: no full disk.
    const std::string keep = root() + "/keep.ps", kept = root() + "/kept.txt";
    { std::ofstream(kept) << "mine\n"; }
    { std::ofstream(keep) << "%!PS\n(" << kept << ") deletefile\nshowpage\n"; }
    struct Case {
        const char* what;
        std::string doc;
        rlim_t fileLimit;
        const char* says;
    } cases[] = {
        {"a PostScript error", bad, 0, "/undefined in frobnicate (a PostScript error in the document; correct"},
        {"no room for temporary files", busy, 16 * 1024, "the temporary folder "},
        {"a file SAFER keeps", keep, 0, "/ioerror in --deletefile-- (the system said: Permission denied) (a PostScript "},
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
        EXPECT_EQ(said.find("has no room") == std::string::npos, c.fileLimit == 0) << said;
        EXPECT_TRUE(Left(tmp).empty()) << Left(tmp).front();
        EXPECT_FALSE(fs::exists(root() + "/out.job"));
    }
    EXPECT_EQ(Slurp(kept), "mine\n");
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

// Whether folder holds a file whose name starts with prefix.
bool HoldsFileStarting(const std::string& folder, const std::string& prefix)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(prefix, 0) == 0) return true;
    return false;
}

// Interrupted once its pages have printed, while it writes the job (its new file beside the
// destination is there), the run either ends by the signal having written nothing and saying
// so, or (the signal came after the job was in place) ends with success: never a job file
// beside "nothing written".
TEST_F(DocumentRun, AnInterruptAfterThePagesPrintedWritesTheJobWholeOrNothing)
{
    if (!HaveConverters()) GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const std::string doc = root() + "/pages.ps", tmp = root() + "/tmp", out = root() + "/pages.job",
                      err = root() + "/err.txt";
    // Pages of coloured text: tens of megabytes of raster job.
    { std::ofstream(doc) << "%!PS\n/Helvetica findfont 30 scalefont setfont\n1 1 8 { /n exch def 0 1 40 { /i exch def "
                            "i 0.025 mul n 0.1 mul 0.5 setrgbcolor 20 i 18 mul moveto (Coloured text on a page) "
                            "show } for showpage } for\n"; }
    fs::create_directories(tmp);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fs::remove(out);
        const pid_t run = StartSample({"--document", doc, "--out", out}, tmp, err);
        ASSERT_GT(run, 0);
        // A run that ends before its new file is seen (a fast machine) is reaped here, and its
        // status kept: it ended without the signal.
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        int status = 0;
        pid_t ended = 0;
        while (!HoldsFileStarting(root(), ".pages.job.") && Clock::now() < deadline &&
               (ended = waitpid(run, &status, WNOHANG)) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (ended != run) {
            kill(run, SIGINT);
            status = WaitFor(run, std::chrono::seconds(60));
        }
        ASSERT_NE(status, -1) << "the run did not end after the signal";
        const std::string said = Slurp(err);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGINT);
            EXPECT_FALSE(fs::exists(out)) << "a job beside: " << said;
            EXPECT_NE(said.find("interrupted; nothing written"), std::string::npos) << said;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << said;
            EXPECT_TRUE(fs::exists(out));
            EXPECT_EQ(said.find("nothing written"), std::string::npos) << said;
        }
        EXPECT_FALSE(HoldsFileStarting(root(), ".pages.job.")) << "the new file is left";
        EXPECT_TRUE(Left(tmp).empty()) << Left(tmp).front();
    }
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

// A PostScript file without a "%!" first line prints, as Ghostscript prints it; so does an EPS
// figure, which has no showpage of its own and which Ghostscript shows as a page, and a file
// that ends the interpreter (quit) after its page.
TEST_F(DocumentRun, PostScriptWithoutItsFirstLineAndAFigurePrint)
{
    if (!HaveConverters()) GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt";
    fs::create_directories(tmp);
    const struct {
        const char* name;
        const char* bytes;
    } docs[] = {
        {"bare.ps", "newpath 10 10 moveto 200 300 lineto 5 setlinewidth stroke showpage\n"},
        {"figure.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 200\n"
                       "newpath 10 10 moveto 190 190 lineto 5 setlinewidth stroke\n"},
        {"quits.ps", "%!PS\nnewpath 10 10 moveto 200 300 lineto stroke showpage quit\n"},
        {"sysquits.ps", "%!PS\nnewpath 10 10 moveto 200 300 lineto stroke showpage systemdict /quit get exec\n"},
    };
    for (const auto& d : docs) {
        SCOPED_TRACE(d.name);
        const std::string doc = root() + "/" + d.name, job = root() + "/" + d.name + ".job";
        { std::ofstream(doc) << d.bytes; }
        const pid_t pid = StartSample({"--document", doc, "--out", job}, tmp, err);
        ASSERT_GT(pid, 0);
        const int status = WaitFor(pid, std::chrono::seconds(60));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(err);
        EXPECT_TRUE(fs::exists(job));
        EXPECT_TRUE(Left(tmp).empty());
    }
}

using hxt::test::HandPdf;

// A one-page PDF made by hand whose page's drawing lies in the file "drawing.txt" (/F).
std::string PdfDrawingElsewhere()
{
    return HandPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                    "<< /Length 0 /F (drawing.txt) >>\nstream\n\nendstream"});
}

// Every file below the folder whose name is one of `names`.
std::vector<std::string> Named(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (std::find(names.begin(), names.end(), e.path().filename().string()) != names.end())
            found.push_back(e.path().string());
    return found;
}

const char kOnePage[] = "%!PS\nnewpath 10 10 moveto 200 300 lineto 5 setlinewidth stroke showpage\n";

// kOnePage as PostScript in `ps` and as the PDF Ghostscript makes of it in `pdf`.
bool WriteOnePage(const std::string& ps, const std::string& pdf)
{
    { std::ofstream(ps) << kOnePage; }
    return hxt::test::RunCommand({hxt::test::FindProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                  "-sDEVICE=pdfwrite", "-o", pdf, ps}) == 0;
}

// A document's name is only ever its file's name, given from the folder it lies in: a name
// Ghostscript would read as a command ("%pipe%..."), as a file of arguments ("@..."), as an
// option ("-...") or with bytes that are not UTF-8 prints that file, or is refused as
// missing; nothing runs.
TEST_F(DocumentRun, NoNameMeansAnythingButTheFile)
{
    if (!HaveConverters()) GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt", job = root() + "/out.job";
    fs::create_directories(tmp);
    const std::string ps = root() + "/page.ps", pdf = root() + "/page.pdf";
    ASSERT_TRUE(WriteOnePage(ps, pdf));
    // If any name were read as anything else, one of these would be made.
    const std::vector<std::string> made = {"X", "Y", "Z", "W"};
    struct Case {
        const char* what;
        std::string folder, name, bytes;
        int status;
        std::string says;
    } cases[] = {
        {"a pipe, PostScript", "%pipe%touch X", "%pipe%touch X", kOnePage, 0, ""},
        {"a pipe, PDF", "%pipe%touch Y", "%pipe%touch Y", Slurp(pdf), 0, ""},
        {"a pipe to no file", "%pipe%touch Z", "%pipe%touch Z", "", 1, "cannot open %pipe%touch Z: No such file"},
        {"a file of arguments", "args", "@args", std::string(kOnePage) + "% -sOutputFile=%pipe%touch W\n", 0, ""},
        {"no file of arguments", "args", "@gone", "", 1, "cannot open @gone: No such file"},
        {"an option", "options", "-dNOSAFER", kOnePage, 0, ""},
        {"bytes that are not UTF-8", "latin1", "caf\xe9.ps", kOnePage, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = root() + "/" + c.folder;
        fs::create_directories(folder);
        if (!c.bytes.empty()) std::ofstream(folder + "/" + c.name, std::ios::binary) << c.bytes;
        const pid_t pid = StartSample({"--document", c.name, "--out", job}, tmp, err, "", 0, folder);
        ASSERT_GT(pid, 0);
        const int status = WaitFor(pid, std::chrono::seconds(90));
        const std::string said = Slurp(err);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status << ": " << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.status == 0) {
            EXPECT_EQ(said, "");
        }
        EXPECT_EQ(fs::exists(job), c.status == 0);
        EXPECT_EQ(Named(root(), made), std::vector<std::string>{});
        EXPECT_TRUE(Left(tmp).empty()) << Left(tmp).front();
        fs::remove(job);
    }
    // Nor does the temporary folder's name: "%d" in an output name is a page number to
    // Ghostscript.
    const std::string percent = root() + "/tmp%d";
    fs::create_directories(percent);
    const pid_t pid = StartSample({"--document", ps, "--out", job}, percent, err);
    ASSERT_GT(pid, 0);
    const int status = WaitFor(pid, std::chrono::seconds(90));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << Slurp(err);
    EXPECT_TRUE(fs::exists(job));
    EXPECT_TRUE(Left(percent).empty());
}

// A file is read as what its bytes are, whatever its name ends in and whatever its first lines
// mention: a PDF named as a web page, a picture or an XPS file prints as the PDF does, and
// PostScript whose comments name a PDF version prints as the PostScript does, job for job.
TEST_F(DocumentRun, AFileIsReadAsWhatItHoldsNotAsItsNameSays)
{
    if (!HaveConverters()) GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt";
    fs::create_directories(tmp);
    const std::string ps = root() + "/page.ps", pdf = root() + "/page.pdf";
    ASSERT_TRUE(WriteOnePage(ps, pdf));
    auto print = [&](const std::string& doc, std::string* job) {
        const std::string out = root() + "/out.job";
        fs::remove(out);
        const pid_t pid = StartSample({"--document", doc, "--out", out}, tmp, err);
        if (pid <= 0) return -1;
        const int status = WaitFor(pid, std::chrono::seconds(90));
        *job = Slurp(out);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string fromPdf, fromPs;
    ASSERT_EQ(print(pdf, &fromPdf), 0) << Slurp(err);
    ASSERT_EQ(print(ps, &fromPs), 0) << Slurp(err);
    ASSERT_FALSE(fromPdf.empty());
    const std::string mentions = std::string("%!PS-Adobe-3.0\n%%Title: pages made from %PDF-1.4 files\n") +
                                 (kOnePage + std::strlen("%!PS\n"));
    struct Case {
        std::string name, bytes;
        const std::string& job;
    } cases[] = {
        {"page.html", Slurp(pdf), fromPdf}, {"page.png", Slurp(pdf), fromPdf}, {"page.xps", Slurp(pdf), fromPdf},
        {"page", Slurp(pdf), fromPdf},      {"mentions.ps", mentions, fromPs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string doc = root() + "/" + c.name;
        std::ofstream(doc, std::ios::binary) << c.bytes;
        std::string job;
        EXPECT_EQ(print(doc, &job), 0) << Slurp(err);
        EXPECT_TRUE(job == c.job) << job.size() << " bytes against " << c.job.size();
        EXPECT_TRUE(Left(tmp).empty()) << Left(tmp).front();
    }
}

// A document in a folder whose whole path is longer than a path may be (reached through a
// link, by a name relative to it) prints, PDF and PostScript alike: it is read once, by the
// name the user gave.
TEST_F(DocumentRun, ADocumentDeeperThanAPathCanNamePrints)
{
    if (!HaveConverters()) GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt", job = root() + "/out.job";
    fs::create_directories(tmp);
    // Two links, each to ten folders of 250 letters: over 5000 bytes in all.
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "/" + std::string(250, char('a' + i));
    fs::create_directories(root() + "/first" + ten);
    fs::create_symlink(root() + "/first" + ten, root() + "/near");
    fs::create_directories(root() + "/near/second" + ten);
    fs::create_symlink(root() + "/near/second" + ten, root() + "/near/far");
    const std::string deep = root() + "/near/far";
    const std::string ps = root() + "/page.ps", pdf = root() + "/page.pdf";
    ASSERT_TRUE(WriteOnePage(ps, pdf));
    for (const char* name : {"page.ps", "page.pdf"}) {
        SCOPED_TRACE(name);
        fs::copy_file(root() + "/" + name, deep + "/" + name);
        const pid_t pid = StartSample({"--document", name, "--out", job}, tmp, err, "", 0, deep);
        ASSERT_GT(pid, 0);
        const int status = WaitFor(pid, std::chrono::seconds(90));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << Slurp(err);
        EXPECT_TRUE(fs::exists(job));
        EXPECT_TRUE(Left(tmp).empty()) << Left(tmp).front();
        fs::remove(job);
    }
}

// What holds no page of its own is refused with its reason, exit status 1 and no job: an
// empty file, a file of blanks, PostScript that draws but never shows its page (also when it
// ends the interpreter itself, or prints much before) or draws nothing, a PDF whose
// permissions forbid printing, a page whose drawing lies in another file.
TEST_F(DocumentRun, NothingPassesAsAPrintedPage)
{
    if (!HaveConverters()) GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt", job = root() + "/out.job";
    fs::create_directories(tmp);
    const std::string ps = root() + "/page.ps", locked = root() + "/locked.pdf";
    { std::ofstream(ps) << kOnePage; }
    // Its owner's password lets it be opened but not printed (permission bit 3 clear).
    ASSERT_EQ(hxt::test::RunCommand({hxt::test::FindProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "-sDEVICE=pdfwrite", "-sOwnerPassword=owner", "-dPermissions=-8",
                                     "-dEncryptionR=3", "-dKeyLength=128", "-o", locked, ps}),
              0);
    struct Case {
        const char* what;
        std::string name, bytes, says;
    } cases[] = {
        {"an empty file", "empty.ps", "", "empty.ps is empty: no page to print"},
        {"blanks", "blanks.ps", "  \n\t\r\n   \n", "blanks.ps holds only blank space: no page to print"},
        {"a page never shown", "unshown.ps",
         "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (never shown) show\n",
         "unshown.ps shows no page (a PostScript page is put out by showpage): no page to print"},
        {"nothing drawn", "comment.ps", "%!PS\n% nothing but this\n", "comment.ps shows no page"},
        {"drawn, then the interpreter ended", "quit.ps", "%!PS\nnewpath 10 10 moveto 200 300 lineto stroke quit\n",
         "quit.ps shows no page"},
        {"drawn, then the interpreter ended by its own quit", "sysquit.ps",
         "%!PS\nnewpath 10 10 moveto 200 300 lineto stroke systemdict /quit get exec\n", "sysquit.ps shows no page"},
        {"megabytes of output, then a page never shown", "talks.ps",
         "%!PS\n0 1 40000 { pop (a line of what the document prints as it goes along\\n) print } for\n"
         "newpath 10 10 moveto 200 300 lineto stroke\n",
         "talks.ps shows no page"},
        {"printing forbidden", "locked.pdf", Slurp(locked),
         "locked.pdf does not allow printing (its permissions forbid it); nothing printed"},
        {"drawing in another file", "elsewhere.pdf", PdfDrawingElsewhere(),
         "page 1 of " + root() + "/elsewhere.pdf draws what another file holds (drawing.txt), which is not read"},
        {"an annotation's appearance in another file", "annotation.pdf",
         HandPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
                  "<< /Type /Annot /Subtype /Square /Rect [10 10 190 190] /AP << /N 5 0 R >> >>",
                  "<< /Type /XObject /Subtype /Form /BBox [0 0 180 180] /Length 0 /F (look.txt) >>\nstream\n\nendstream"}),
         "page 1 of " + root() + "/annotation.pdf draws what another file holds (look.txt)"},
        {"a pattern's cell in another file", "pattern.pdf",
         HandPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Pattern << /P1 5 0 R >> >> "
                  "/Contents 4 0 R >>",
                  "<< /Length 38 >>\nstream\n/Pattern cs /P1 scn 10 10 180 180 re f\nendstream",
                  "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >> "
                  "/Length 0 /F (cell.txt) >>\nstream\n\nendstream"}),
         "page 1 of " + root() + "/pattern.pdf draws what another file holds (cell.txt)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string doc = root() + "/" + c.name;
        std::ofstream(doc, std::ios::binary) << c.bytes;
        const pid_t pid = StartSample({"--document", doc, "--out", job}, tmp, err);
        ASSERT_GT(pid, 0);
        const int status = WaitFor(pid, std::chrono::seconds(90));
        const std::string said = Slurp(err);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << ": " << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find("pages,"), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(job));
        EXPECT_TRUE(Left(tmp).empty()) << Left(tmp).front();
        fs::remove(job);
    }
}

// What the document library says of links that lead nowhere loses no ink: the document
// prints whole and the message is named in one line. Pages cut out of a file by qpdf leave
// such links behind.
TEST_F(DocumentRun, LinksThatLeadNowhereAreNoDamage)
{
    const std::string qpdf = hxt::test::FindProgram("qpdf");
    if (!HaveConverters() || qpdf.empty()) GTEST_SKIP() << "needs gs and qpdf (Debian packages ghostscript, qpdf)";
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt", job = root() + "/out.job";
    fs::create_directories(tmp);
    const std::string ps = root() + "/links.ps", whole = root() + "/links.pdf", cut = root() + "/cut.pdf";
    { std::ofstream(ps) << "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                           "72 700 moveto (See page 3) show\n"
                           "[ /Rect [70 690 300 720] /Page 3 /View [/XYZ null null null] /Subtype /Link /ANN pdfmark\n"
                           "[ /Rect [70 600 300 630] /Dest /nowhere /Subtype /Link /ANN pdfmark\n"
                           "showpage 72 700 moveto (Page 2) show showpage 72 700 moveto (Page 3) show showpage\n"; }
    ASSERT_EQ(hxt::test::RunCommand({hxt::test::FindProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "-sDEVICE=pdfwrite", "-o", whole, ps}),
              0);
    ASSERT_EQ(hxt::test::RunCommand({qpdf, "--empty", "--pages", whole, "1-2", "--", cut}), 0);
    const pid_t pid = StartSample({"--document", cut, "--out", job}, tmp, err);
    ASSERT_GT(pid, 0);
    const int status = WaitFor(pid, std::chrono::seconds(90));
    const std::string said = Slurp(err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << said;
    EXPECT_NE(said.find(cut + ": "), std::string::npos) << said;
    EXPECT_NE(said.find("undefined link destination"), std::string::npos) << said;
    EXPECT_NE(said.find(" (nothing of its drawing is lost; every page printed whole)\n"), std::string::npos) << said;
    // One line of the sample printer's own (the sanitizer build adds its report below).
    size_t lines = 0;
    for (size_t at = said.find("hxtsample: "); at != std::string::npos; at = said.find("hxtsample: ", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << said;
    EXPECT_TRUE(fs::exists(job));
    EXPECT_TRUE(Left(tmp).empty());
}

// A stream whose stated length is wrong is read to its end marker: the page prints as it does
// with the right length, job for job, and the message is named in one line.
TEST_F(DocumentRun, AStreamOfTheWrongLengthIsNoDamage)
{
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt";
    fs::create_directories(tmp);
    const std::string drawing = "0 0 1 rg 20 20 100 60 re f 1 0 0 RG 4 w 10 10 m 190 190 l S";
    auto pdf = [&](size_t length) {
        return HandPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                        "<< /Length " + std::to_string(length) + " >>\nstream\n" + drawing + "\nendstream"});
    };
    std::string jobs[2], said[2];
    int status[2] = {0, 0};
    const size_t lengths[2] = {drawing.size(), 12};
    for (int i = 0; i < 2; ++i) {
        const std::string doc = root() + "/length" + std::to_string(i) + ".pdf", job = doc + ".job";
        { std::ofstream(doc, std::ios::binary) << pdf(lengths[i]); }
        const pid_t pid = StartSample({"--document", doc, "--out", job}, tmp, err);
        ASSERT_GT(pid, 0);
        status[i] = WaitFor(pid, std::chrono::seconds(90));
        said[i] = Slurp(err);
        jobs[i] = Slurp(job);
    }
    ASSERT_TRUE(WIFEXITED(status[0]) && WEXITSTATUS(status[0]) == 0) << said[0];
    EXPECT_TRUE(WIFEXITED(status[1]) && WEXITSTATUS(status[1]) == 0) << status[1] << ": " << said[1];
    EXPECT_NE(said[1].find("length1.pdf: PDF stream Length incorrect (nothing of its drawing is lost; every page "
                           "printed whole)\n"),
              std::string::npos)
        << said[1];
    EXPECT_FALSE(jobs[0].empty());
    EXPECT_TRUE(jobs[1] == jobs[0]) << jobs[1].size() << " bytes against " << jobs[0].size();
    EXPECT_TRUE(Left(tmp).empty());
}

// A page of one picture, side x side pixels of one grey (12000: 432 MB raw, a few hundred KB
// compressed), after `before` pages of one box each.
std::string PdfOfAHugePicture(size_t side = 12000, int before = 0)
{
    const size_t row = side * 3;
    std::vector<unsigned char> line(row, 0x80), packed(compressBound(row * side));
    z_stream z{};
    deflateInit(&z, 9);
    z.next_out = packed.data();
    z.avail_out = uInt(packed.size());
    for (size_t y = 0; y < side; ++y) {
        z.next_in = line.data();
        z.avail_in = uInt(row);
        deflate(&z, y + 1 == side ? Z_FINISH : Z_NO_FLUSH);
    }
    const std::string data(reinterpret_cast<const char*>(packed.data()), z.total_out);
    deflateEnd(&z);
    // Objects 3 and 4 are the picture's page and its contents, 5 the picture, then a page and
    // its contents for each box.
    std::string kids = "3 0 R";
    for (int i = 0; i < before; ++i)
        kids = std::to_string(6 + 2 * i) + " 0 R " + kids;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(before + 1) + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /XObject << /Im 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length 29 >>\nstream\nq 300 0 0 300 0 0 cm /Im Do Q\nendstream",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " + std::to_string(side) +
            " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
            std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"};
    for (int i = 0; i < before; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents " + std::to_string(7 + 2 * i) +
                          " 0 R >>");
        objects.push_back("<< /Length 25 >>\nstream\n0 0 1 rg 20 20 200 100 re f\nendstream");
    }
    return HandPdf(objects);
}

// Memory that runs out while a page is drawn is said as such, not blamed on the file; the
// same document prints whole with room, and nothing is left of the run that ran out.
TEST_F(DocumentRun, MemoryThatRunsOutIsNotCalledDamage)
{
    if (hxt::test::kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under an address-space limit";
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt", job = root() + "/out.job";
    fs::create_directories(tmp);
    const std::string small = root() + "/small.pdf", huge = root() + "/huge.pdf";
    std::ofstream(small, std::ios::binary)
        << HandPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>",
                    "<< /Length 25 >>\nstream\n0 0 1 rg 20 20 200 100 re f\nendstream"});
    std::ofstream(huge, std::ios::binary) << PdfOfAHugePicture();
    auto run = [&](const std::string& doc, rlim_t limit, std::string* said) {
        fs::remove(job);
        const pid_t pid = StartSample({"--document", doc, "--out", job}, tmp, err, "", 0, "", limit);
        const int status = pid > 0 ? WaitFor(pid, std::chrono::seconds(120)) : -1;
        *said = Slurp(err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The least address space, to 8 MB, that a page of one box prints in.
    std::string said;
    rlim_t fits = rlim_t(2) << 30, fails = rlim_t(16) << 20;
    ASSERT_EQ(run(small, fits, &said), 0) << said;
    while (fits - fails > (rlim_t(8) << 20)) {
        const rlim_t mid = (fits + fails) / 2;
        (run(small, mid, &said) == 0 ? fits : fails) = mid;
    }
    // Some tens of megabytes more hold the job but not a picture of 432 MB to draw.
    EXPECT_EQ(run(huge, fits + (rlim_t(32) << 20), &said), 1) << said;
    EXPECT_NE(said.find("not enough memory"), std::string::npos) << said;
    EXPECT_EQ(said.find("damaged"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(job));
    EXPECT_TRUE(Left(tmp).empty());
    EXPECT_EQ(run(huge, 0, &said), 0) << said;
    EXPECT_TRUE(fs::exists(job));
}

// At every address-space limit from where the program loads to where it prints, a run ends
// by its own exit: with the whole job, or with nothing written, nothing left behind and a
// message that names memory, never damage. The limits are swept in steps of 4 MB around the
// least one a page of one box prints in; where the pages print, they print whole.
TEST_F(DocumentRun, EveryMemoryLimitPrintsWholeOrSaysMemory)
{
    if (hxt::test::kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under an address-space limit";
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt", job = root() + "/out.job";
    fs::create_directories(tmp);
    const std::string box = root() + "/box.pdf", picture = root() + "/picture.pdf", later = root() + "/later.pdf",
                      ps = root() + "/page.ps", strings = root() + "/strings.ps";
    std::ofstream(box, std::ios::binary)
        << HandPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>",
                    "<< /Length 25 >>\nstream\n0 0 1 rg 20 20 200 100 re f\nendstream"});
    // 27 MB of picture to draw, on the only page and on the last of four.
    std::ofstream(picture, std::ios::binary) << PdfOfAHugePicture(3000);
    std::ofstream(later, std::ios::binary) << PdfOfAHugePicture(3000, 3);
    std::ofstream(ps) << "%!PS\n0 0 1 setrgbcolor 72 72 200 100 rectfill showpage\n";
    // 64 MB of strings for Ghostscript to hold.
    std::ofstream(strings) << "%!PS\n[ 1 1 8 { pop 8000000 string } for ] pop\n72 72 200 100 rectfill showpage\n";
    struct Case {
        std::string document;
        std::vector<std::string> options;
    };
    std::vector<Case> cases = {{box, {}},
                               {picture, {}},
                               {later, {}},
                               {picture, {"--vector"}},
                               {picture, {"--zoom", "400", "--zoom-method", "1"}},
                               {picture, {"--mono"}}};
    if (HaveConverters()) {
        cases.push_back({ps, {}});
        cases.push_back({strings, {}});
    }
    auto run = [&](const Case& c, rlim_t limit, std::string* said) {
        fs::remove(job);
        std::vector<std::string> args = {"--document", c.document, "--out", job};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const pid_t pid = StartSample(args, tmp, err, "", 0, "", limit);
        const int status = pid > 0 ? WaitFor(pid, std::chrono::seconds(120)) : -1;
        *said = Slurp(err);
        return status;
    };
    std::string said;
    rlim_t fits = rlim_t(2) << 30, fails = rlim_t(16) << 20;
    ASSERT_EQ(run(cases[0], fits, &said), 0) << said;
    while (fits - fails > (rlim_t(4) << 20)) {
        const rlim_t mid = (fits + fails) / 2;
        (run(cases[0], mid, &said) == 0 ? fits : fails) = mid;
    }
    const rlim_t step = rlim_t(4) << 20;
    for (const Case& c : cases) {
        std::string name = fs::path(c.document).filename().string();
        for (const std::string& o : c.options) name += " " + o;
        bool printed = false;
        for (rlim_t limit = fits - 6 * step; limit <= fits + 24 * step && !printed; limit += step) {
            const int status = run(c, limit, &said);
            const std::string at = name + " at " + std::to_string(limit >> 20) + " MB: " + said;
            ASSERT_TRUE(WIFEXITED(status)) << at << " (ended by signal " << WTERMSIG(status) << ")";
            EXPECT_TRUE(Left(tmp).empty()) << at << Left(tmp).front();
            const int rc = WEXITSTATUS(status);
            if (rc == 127 && said.find("error while loading shared libraries") != std::string::npos) {
                EXPECT_FALSE(fs::exists(job)) << at;
                continue;
            }
            if (rc == 0) {
                printed = true;
                const hxt::jobreader::Job read = hxt::jobreader::ReadJob(Slurp(job));
                EXPECT_TRUE(read.ok) << at << read.error;
                continue;
            }
            EXPECT_EQ(rc, 1) << at;
            EXPECT_FALSE(fs::exists(job)) << at;
            EXPECT_NE(said.find("memory"), std::string::npos) << at;
            EXPECT_EQ(said.find("damaged"), std::string::npos) << at;
        }
        EXPECT_TRUE(printed) << name << " printed at no limit up to " << ((fits + 24 * step) >> 20) << " MB";
    }
}

// A damaged file whose own names say that memory ran out is damaged all the same.
TEST_F(DocumentRun, ADamagedFileThatSaysOutOfMemoryIsDamaged)
{
    const std::string tmp = root() + "/tmp", err = root() + "/err.txt", job = root() + "/out.job";
    fs::create_directories(tmp);
    const std::vector<std::string> pages = {
        // A colour space, a filter and a font of that name, none of which the file holds.
        "/out#20of#20memory cs 1 sc 0 0 100 100 re f",
        "q 100 0 0 100 0 0 cm /Im Do Q",
        "BT /malloc#20(99#20bytes)#20failed 12 Tf 10 10 Td (A) Tj ET",
    };
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string pdf = root() + "/says" + std::to_string(i) + ".pdf";
        std::ofstream(pdf, std::ios::binary) << HandPdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /XObject << /Im 5 0 R >> >> "
             "/Contents 4 0 R >>",
             "<< /Length " + std::to_string(pages[i].size()) + " >>\nstream\n" + pages[i] + "\nendstream",
             "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
             "/Filter /out#20of#20memory /Length 4 >>\nstream\nabcd\nendstream"});
        const pid_t pid = StartSample({"--document", pdf, "--out", job}, tmp, err);
        const int status = pid > 0 ? WaitFor(pid, std::chrono::seconds(60)) : -1;
        const std::string said = Slurp(err);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << pdf << ": " << said;
        EXPECT_NE(said.find("page 1 of " + pdf + " is damaged ("), std::string::npos) << said;
        EXPECT_EQ(said.find("not enough memory"), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(job));
        EXPECT_TRUE(Left(tmp).empty());
    }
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
// made), filled to 1.6 MiB below its end. So is one where the copy of a larger document for
// Ghostscript does not fit, which leaves nothing there.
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
    // A page of an image of random pixels made as it is drawn (the file is small, so that it is
    // Ghostscript that runs out of room): its PDF holds them, 900 KB, and pdfwrite's temporary
    // files as much again, more than is left.
    const std::string doc = root() + "/image.ps";
    { std::ofstream(doc) << "%!PS\n/s 900 string def 500 500 scale 300 1000 8 [300 0 0 1000 0 0] "
                            "{ 0 1 899 { s exch rand -16 bitshift 255 and put } for s } false 3 colorimage\nshowpage\n"; }
    // And a document larger than the room left, whose copy for Ghostscript does not fit.
    const std::string large = root() + "/large.ps";
    { std::ofstream(large) << "%!PS\n%" << std::string(2 << 20, 'x') << "\nnewpath 0 0 moveto 9 9 lineto stroke showpage\n"; }
    std::string said;
    const int rc = hxt::test::RunCommand(
        {unshare, "-rm", sh, "-c",
         "mount -t tmpfs -o size=4m tmpfs \"$0\" && dd if=/dev/zero of=\"$0/fill\" bs=1k count=2400 2>/dev/null && "
         "TMPDIR=\"$0\" \"$1\" --document \"$2\" --out \"$3\"; echo \"status $?\"; "
         "TMPDIR=\"$0\" \"$1\" --document \"$4\" --out \"$3\"; echo \"large status $?\"; ls -A \"$0\"",
         full, std::string(bin) + "/hxtsample", doc, root() + "/out.job", large},
        &said);
    ASSERT_EQ(rc, 0) << said;
    EXPECT_NE(said.find("status 1"), std::string::npos) << said;
    EXPECT_NE(said.find("hxtsample: cannot copy " + large + " for gs (Ghostscript): the temporary folder " + full +
                        " has no room"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("large status 1\nfill\n"), std::string::npos) << said;
    EXPECT_NE(said.find("gs (Ghostscript) cannot convert " + doc + ": "), std::string::npos) << said;
    EXPECT_NE(said.find("the temporary folder " + full + " has no room (its disk is full or a file size limit was "
                        "reached); free space there, or set TMPDIR to a folder with room"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("PostScript error"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(root() + "/out.job"));
}

// A job that does not fit where it goes (a 2 MiB tmpfs of a mount namespace of the test's own,
// 600 KiB left, for a job of more than a megabyte) fails with the disk's reason and exit 1,
// and leaves the earlier job there as it was and nothing beside it.
TEST_F(FullTemporaryFolder, AJobThatDoesNotFitKeepsTheEarlierOne)
{
    const std::string unshare = hxt::test::FindProgram("unshare"), sh = hxt::test::FindProgram("sh");
    const char* bin = getenv("HXT_BIN");
    if (unshare.empty() || sh.empty() || !bin)
        GTEST_SKIP() << "needs unshare and sh (Debian packages util-linux, dash)";
    const std::string full = root() + "/full", tmp = root() + "/tmp", earlier = root() + "/earlier.job";
    fs::create_directories(full);
    fs::create_directories(tmp);
    if (hxt::test::RunCommand({unshare, "-rm", sh, "-c", "mount -t tmpfs -o size=2m tmpfs \"$0\"", full}) != 0)
        GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
    { std::ofstream(earlier, std::ios::binary) << std::string(100000, 'e'); }
    std::string said;
    const int rc = hxt::test::RunCommand(
        {unshare, "-rm", sh, "-c",
         "mount -t tmpfs -o size=2m tmpfs \"$0\" && cp \"$3\" \"$0/out.job\" && "
         "dd if=/dev/zero of=\"$0/fill\" bs=1k count=1300 2>/dev/null && "
         "TMPDIR=\"$2\" \"$1\" --out \"$0/out.job\"; echo \"status $?\"; "
         "cmp \"$3\" \"$0/out.job\" && echo kept; ls -A \"$0\"",
         full, std::string(bin) + "/hxtsample", tmp, earlier},
        &said);
    ASSERT_EQ(rc, 0) << said;
    EXPECT_NE(said.find("hxtsample: cannot write " + full + "/out.job: No space left on device; the file is unchanged"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("status 1\nkept\nfill\nout.job\n"), std::string::npos) << said;
    EXPECT_TRUE(Left(tmp).empty()) << Left(tmp).front();
}

}  // namespace
