// The sample printer as a user runs it: its job file, read back by the job reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "jobreader.h"
#include "program.h"
#include "sandbox_fixture.h"

extern char** environ;

namespace jr = hxt::jobreader;

namespace {

class SamplePrinter : public hxt::test::SandboxTest {
protected:
    // Runs hxtsample with arguments; its exit status.
    int Run(std::vector<std::string> args) { return hxt::test::RunProgram("hxtsample", std::move(args)); }
    std::vector<uint8_t> Read(const std::string& path) { return hxt::test::ReadFile(path); }
    std::string Out(const char* name) { return root() + "/" + name; }

    struct Result {
        int status;  // exit status, -1 when killed
        std::string err;
    };
    // Runs hxtsample in folder `cwd` with environment changes (nullopt unsets) and, when
    // fileLimit is set, files limited to that many bytes (a write beyond fails with EFBIG).
    Result RunIn(const std::string& cwd, std::vector<std::string> args,
                 const std::map<std::string, std::optional<std::string>>& env = {}, rlim_t fileLimit = 0)
    {
        Started s = StartIn(cwd, std::move(args), env, fileLimit);
        return Finish(s);
    }
    // A run under way: its process and the file that catches its stderr.
    struct Started {
        pid_t pid = -1;
        std::string errFile, problem;
    };
    Started StartIn(const std::string& cwd, std::vector<std::string> args,
                    const std::map<std::string, std::optional<std::string>>& env = {}, rlim_t fileLimit = 0,
                    const std::string& errName = "hxtsample.err")
    {
        const char* bin = getenv("HXT_BIN");
        if (!bin) return {-1, "", "HXT_BIN is not set"};
        const std::string program = std::string(bin) + "/hxtsample";
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> vars;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (!env.count(v.substr(0, v.find('=')))) vars.push_back(v);
        }
        for (const auto& [name, value] : env)
            if (value) vars.push_back(name + "=" + *value);
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        const std::string errFile = root() + "/" + errName;
        const int errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (errFd < 0) return {-1, "", "cannot open " + errFile};
        const pid_t pid = fork();
        if (pid == 0) {
            if (fileLimit) {
                const rlimit lim{fileLimit, fileLimit};
                setrlimit(RLIMIT_FSIZE, &lim);
                signal(SIGXFSZ, SIG_IGN);
            }
            if (dup2(errFd, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(127);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(errFd);
        if (pid < 0) return {-1, errFile, "cannot run " + program};
        return {pid, errFile, ""};
    }
    // Waits for the run to end (the test's own time limit bounds it).
    Result Finish(const Started& s)
    {
        if (s.pid < 0) return {-1, s.problem};
        int status = 0;
        while (waitpid(s.pid, &status, 0) < 0)
            if (errno != EINTR) return {-1, "lost the run"};
        const std::vector<uint8_t> err = Read(s.errFile);
        std::filesystem::remove(s.errFile);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(err.begin(), err.end())};
    }
    // What a folder holds, by name.
    std::vector<std::string> Listing(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SamplePrinter, DefaultsWriteAThreePageJob)
{
    ASSERT_EQ(Run({"--out", Out("sample.job")}), 0);
    jr::Job job = jr::ReadJob(Read(Out("sample.job")));
    ASSERT_TRUE(job.ok) << job.error;
    EXPECT_EQ(job.Find("startpage").size(), 3u);
    EXPECT_EQ(job.Find("endofjob").size(), 1u);
}

TEST_F(SamplePrinter, OptionsReachTheJobHeader)
{
    ASSERT_EQ(Run({"--out", Out("b.job"), "--encoding", "binary", "--paper", "envelope", "--copies", "3", "--mono",
                   "--zoom", "50"}),
              0);
    const std::vector<uint8_t> bytes = Read(Out("b.job"));
    const std::string text(bytes.begin(), bytes.end());
    for (const char* line : {"@PJL SET COPIES=3\r\n", "@PJL SET SHEETTYPE=ENVELOPE\r\n", "@PJL SET RENDERMODE=GRAYSCALE\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    jr::Job job = jr::ReadJob(bytes);
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_EQ(job.Find("scale").size(), 1u);
    EXPECT_TRUE(job.Find("scale")[0]->binary);
}

// Each bad input gets an exit status, a message that says what to change, and no file: the
// job file as it was, nothing in the current folder.
TEST_F(SamplePrinter, BadInputsAreRefusedWithAMessageAndWriteNothing)
{
    namespace fs = std::filesystem;
    const std::string run = Out("run"), previous = "an earlier good job";
    fs::create_directories(run);
    { std::ofstream(Out("plain")) << "a file"; }
    ASSERT_EQ(mkfifo(Out("fifo").c_str(), 0600), 0);
    { std::ofstream(Out("large.ps")) << "%!PS\n"; }
    fs::resize_file(Out("large.ps"), (uintmax_t(256) << 20) + 1);  // sparse
    fs::create_symlink(Out("sample.job"), Out("link.job"));
    const std::optional<std::string> unset;
    struct Case {
        std::vector<std::string> args;  // before --out, unless they name it
        std::map<std::string, std::optional<std::string>> env;
        int status;
        const char* says;
    } cases[] = {
        {{"--zoom", "0"}, {}, 2, "--zoom is 1 to 1000"},
        {{"--zoom", "1"}, {}, 2, "use --zoom-method 1, --zoom-method 3 or --vector"},
        {{"--zoom", "2", "--zoom-method", "2", "--raster"}, {}, 2, "use --zoom-method 1, --zoom-method 3 or --vector"},
        {{"--copies", "10000"}, {}, 2, "--copies is 1 to 9999"},
        {{"--inks", "5"}, {}, 2, "--inks is 4 or 6"},
        {{"--paper", "poster"}, {}, 2, "unknown paper 'poster'"},
        // Ids the paper table does not carry, and user papers without the sheet to size them.
        {{"--paper", "9"}, {}, 2, "paper 9 is not in the paper table"},
        {{"--paper", "9999"}, {}, 2, "paper 9999 is not in the paper table"},
        {{"--paper", "12345"}, {}, 2, "paper 12345 is not in the paper table"},
        {{"--paper", "257"}, {}, 2, "paper 257 is a user paper"},
        {{"--paper", "273"}, {}, 2, "paper 273 is a user paper"},
        // The job would replace the document it is printed from, here through a link.
        {{"--document", Out("sample.job"), "--out", Out("link.job")}, {}, 1, "are the same file"},
        {{"--out", Out("sample.job"), "--document", Out("link.job")}, {}, 1, "are the same file"},
        {{"--frobnicate"}, {}, 2, "unknown option '--frobnicate'"},
        {{}, {{"TMPDIR", Out("missing")}, {"HXT_ROOT", unset}}, 1, "set TMPDIR to an existing folder"},
        {{}, {{"TMPDIR", Out("plain")}, {"HXT_ROOT", unset}}, 1, "set TMPDIR to an existing folder"},
        {{}, {{"TMPDIR", "/proc"}, {"HXT_ROOT", unset}}, 1, "set TMPDIR to a writable folder"},
        {{"--out", root()}, {}, 1, "is a folder; give --out a file name"},
        {{"--out", Out("fifo")}, {}, 1, "is not a regular file; give --out a file name"},
        {{"--out", Out("plain/sample.job")}, {}, 1, "cannot make the folder"},
        {{"--document", "/dev/zero"}, {}, 1, "/dev/zero is a device, not a file; give a file"},
        {{"--document", Out("fifo")}, {}, 1, "fifo is not a regular file"},
        {{"--document", Out("large.ps")}, {}, 1, "is larger than 256 MiB, the most this program reads"},
    };
    for (Case& c : cases) {
        { std::ofstream(Out("sample.job")) << previous; }
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "--out") == args.end())
            args.insert(args.begin(), {"--out", Out("sample.job")});
        const std::string what = args.size() > 2 ? args[2] : (c.env.count("TMPDIR") ? *c.env.at("TMPDIR") : args[1]);
        const Result r = RunIn(run, args, c.env);
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << what << ": " << r.err;
        const std::vector<uint8_t> kept = Read(Out("sample.job"));
        EXPECT_EQ(std::string(kept.begin(), kept.end()), previous) << what;
        EXPECT_TRUE(Listing(run).empty()) << what << ": wrote into the current folder";
    }
    EXPECT_EQ(Listing(root()), (std::vector<std::string>{"fifo", "large.ps", "link.job", "plain", "run", "sample.job"}));
}

// A write that fails half-way leaves the earlier job in place and no part of the new one.
TEST_F(SamplePrinter, FailedWriteKeepsTheEarlierJob)
{
    namespace fs = std::filesystem;
    const std::string folder = Out("jobs"), job = folder + "/sample.job";
    fs::create_directories(folder);
    const std::string previous = "an earlier good job";
    { std::ofstream(job) << previous; }
    // The spooler's job file or the output file outgrows the limit; either way the run fails.
    const Result r = RunIn(folder, {"--out", job}, {}, 200 * 1024);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.err.find("cannot write " + job) != std::string::npos || r.err.find("failed") != std::string::npos)
        << r.err;
    const std::vector<uint8_t> kept = Read(job);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), previous);
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"sample.job"});

    // Without the limit the new job replaces it.
    ASSERT_EQ(RunIn(folder, {"--out", job}).status, 0);
    EXPECT_TRUE(jr::ReadJob(Read(job)).ok);
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"sample.job"});
}

// The spool folder's files and each job description's state ("1.shd: aborted").
std::vector<std::string> SpoolState(const std::string& spool)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(spool, ec)) {
        std::string name = e.path().filename().string(), line;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".shd") {
            std::ifstream f(e.path());
            std::string state = "?";
            while (std::getline(f, line))
                if (line.rfind("state=", 0) == 0) state = line.substr(6);
            name += ": " + state;
        }
        if (name != "next-id" && name.substr(name.size() - 4) != ".spl") out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Runs `body` in a child process in a mount namespace of its own with a tmpfs of `options`
// mounted on `folder`; what body wrote to its stream, or "skip: ..." when no tmpfs can be
// mounted here.
template <typename Body>
std::string InTmpfs(const std::string& folder, const char* options, Body body)
{
    std::filesystem::create_directories(folder);
    const std::string report = folder + ".report";
    const pid_t pid = fork();
    if (pid < 0) return "skip: cannot fork";
    if (pid == 0) {
        std::ofstream out(report);
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, options) != 0) {
            out << "skip: cannot mount a tmpfs (" << std::strerror(errno) << ")\n";
            out.close();
            _exit(0);
        }
        body(out);
        out.close();
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream in(report);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a program with HXT_ROOT `sandbox` and its stderr into `errFile`; its exit status, -1
// when it did not exit.
int RunInside(const std::string& program, std::vector<std::string> args, const std::string& sandbox,
              const std::string& errFile)
{
    const pid_t run = fork();
    if (run == 0) {
        const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        setenv("HXT_ROOT", sandbox.c_str(), 1);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(run, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A spooler that cannot store the job (a file size limit; a full disk, where a small tmpfs
// can be mounted in a mount namespace of the test's own): the run says what failed and what
// to change, and the job is recorded aborted, with no half-written description beside it.
TEST_F(SamplePrinter, AJobTheSpoolerCannotStoreFailsWithWhatToChange)
{
    namespace fs = std::filesystem;
    const std::string box = Out("box");
    fs::create_directories(box);
    const Result r = RunIn(root(), {"--out", Out("limited.job")}, {{"HXT_ROOT", box}}, 400 * 1024);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("failed: the spooler could not store the job in " + box), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("free space there, or set HXT_ROOT"), std::string::npos) << r.err;
    EXPECT_EQ(SpoolState(box + "/spool"), std::vector<std::string>{"1.shd: aborted"});
    EXPECT_FALSE(fs::exists(Out("limited.job")));

    // A full disk.
    const std::string disk = Out("disk");
    const char* bin = getenv("HXT_BIN");
    ASSERT_TRUE(bin);
    const std::string text = InTmpfs(disk, "size=512k", [&](std::ostream& out) {
        out << "status " << RunInside(std::string(bin) + "/hxtsample", {"--out", Out("full.job")}, disk, Out("disk.err"))
            << "\n";
        for (const std::string& f : SpoolState(disk + "/spool")) out << f << "\n";
    });
    if (text.rfind("skip:", 0) == 0) GTEST_SKIP() << text;
    EXPECT_EQ(text, "status 1\n1.shd: aborted\n");
    const std::vector<uint8_t> err = Read(Out("disk.err"));
    EXPECT_NE(std::string(err.begin(), err.end()).find("failed: the spooler could not store the job"), std::string::npos)
        << std::string(err.begin(), err.end());
    EXPECT_FALSE(fs::exists(Out("full.job")));
}

// A sandbox whose disk is full before a job starts: each try says why the document could
// not be started and leaves nothing in the spool folder (no empty job file, the job counter
// where it was); once there is room, the next job takes the id the tries did not use.
TEST_F(SamplePrinter, AFullSandboxStartsNoJobAndSaysWhy)
{
    namespace fs = std::filesystem;
    const std::string disk = Out("disk");
    const char* bin = getenv("HXT_BIN");
    ASSERT_TRUE(bin);
    const std::string program = std::string(bin) + "/hxtsample";
    const std::string text = InTmpfs(disk, "size=512k", [&](std::ostream& out) {
        auto spool = [&] {
            std::string files;
            for (const auto& e : fs::directory_iterator(disk + "/spool"))
                files += " " + e.path().filename().string();
            std::ifstream f(disk + "/spool/next-id");
            std::string next;
            std::getline(f, next);
            std::vector<std::string> sorted;
            std::istringstream in(files);
            for (std::string name; in >> name;) sorted.push_back(name);
            std::sort(sorted.begin(), sorted.end());
            std::string line = "next " + next + ":";
            for (const std::string& name : sorted) line += " " + name;
            return line;
        };
        out << "first " << RunInside(program, {"--vector", "--out", Out("first.job")}, disk, Out("first.err")) << "\n";
        out << spool() << "\n";
        // The rest of the disk filled.
        {
            std::ofstream fill(disk + "/fill", std::ios::binary);
            static const char block[65536] = {};
            while (fill.write(block, sizeof block)) {
            }
        }
        for (int i = 0; i < 2; ++i) {
            out << "full " << RunInside(program, {"--vector", "--out", Out("full.job")}, disk, Out("full.err")) << "\n";
            out << spool() << "\n";
        }
        fs::remove(disk + "/fill");
        out << "room " << RunInside(program, {"--vector", "--out", Out("room.job")}, disk, Out("room.err")) << "\n";
        out << spool() << "\n";
    });
    if (text.rfind("skip:", 0) == 0) GTEST_SKIP() << text;
    EXPECT_EQ(text, "first 0\nnext 2: 1.shd 1.spl next-id\n"
                    "full 1\nnext 2: 1.shd 1.spl next-id\nfull 1\nnext 2: 1.shd 1.spl next-id\n"
                    "room 0\nnext 3: 1.shd 1.spl 2.shd 2.spl next-id\n");
    const std::vector<uint8_t> err = Read(Out("full.err"));
    EXPECT_NE(std::string(err.begin(), err.end())
                  .find("the document could not be started: the spooler could not store the job in " + disk +
                        " (its disk is full"),
              std::string::npos)
        << std::string(err.begin(), err.end());
    EXPECT_FALSE(fs::exists(Out("full.job")));
    EXPECT_TRUE(fs::exists(Out("room.job")));
}

// --sheet-pictures naming a file, or a folder that cannot be made, says so, exits 1 and
// prints nothing.
TEST_F(SamplePrinter, SheetPicturesNeedAFolder)
{
    { std::ofstream(Out("a-file")) << "x"; }
    for (const std::string& where : {Out("a-file"), Out("a-file") + "/below"}) {
        SCOPED_TRACE(where);
        const Result r = RunIn(root(), {"--out", Out("sheet.job"), "--sheet-pictures", where});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("--sheet-pictures " + where + (where == Out("a-file") ? " is a file, not a folder"
                                                                                  : ": the folder cannot be made")),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(Out("sheet.job")));
    }
}

// A sandbox that holds the sample printer already, from an earlier run or from one running at
// the same time, is used as it is: two runs at once and two in a row each write their own
// whole job, the same bytes as the run alone in a fresh sandbox.
TEST_F(SamplePrinter, RunsSharingASandboxEachWriteTheirOwnJob)
{
    namespace fs = std::filesystem;
    const std::vector<std::string> raster = {"--raster", "--encoding", "binary"},
                                   vector = {"--vector", "--mono", "--copies", "2"};
    auto with = [](std::vector<std::string> a, const std::string& out) {
        a.insert(a.end(), {"--out", out});
        return a;
    };
    std::map<std::string, std::vector<uint8_t>> alone;
    for (const auto& [name, args] : {std::pair{"raster", raster}, std::pair{"vector", vector}}) {
        const std::string box = Out(("alone-" + std::string(name)).c_str());
        fs::create_directories(box);
        const Result r = RunIn(root(), with(args, box + "/job"), {{"HXT_ROOT", box}});
        ASSERT_EQ(r.status, 0) << r.err;
        alone[name] = Read(box + "/job");
        ASSERT_TRUE(jr::ReadJob(alone[name]).ok);
    }
    ASSERT_NE(alone["raster"], alone["vector"]);

    const std::string shared = Out("shared");
    fs::create_directories(shared);
    const std::map<std::string, std::optional<std::string>> env = {{"HXT_ROOT", shared}};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::string r = shared + "/raster" + std::to_string(round) + ".job";
        const std::string v = shared + "/vector" + std::to_string(round) + ".job";
        const Started a = StartIn(root(), with(raster, r), env, 0, "a.err");
        const Started b = StartIn(root(), with(vector, v), env, 0, "b.err");
        const Result ra = Finish(a), rb = Finish(b);
        EXPECT_EQ(ra.status, 0) << ra.err;
        EXPECT_EQ(rb.status, 0) << rb.err;
        EXPECT_TRUE(Read(r) == alone["raster"]) << "the raster run's job";
        EXPECT_TRUE(Read(v) == alone["vector"]) << "the vector run's job";
    }
    // And one after the other.
    for (const auto& [name, args] : {std::pair{"raster", raster}, std::pair{"vector", vector}}) {
        const std::string out = shared + "/" + name + "-again.job";
        const Result r = RunIn(root(), with(args, out), env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Read(out) == alone[name]) << name;
    }
}

// An output file the user may not write (read-only, or another user's) is refused as cp
// refuses it, not replaced by the rename its folder allows; a file of the user's own is.
// Run as a user who is not root: as root the test drops to nobody (setpriv).
TEST_F(SamplePrinter, AnOutputFileTheUserMayNotWriteIsRefused)
{
    namespace fs = std::filesystem;
    const char* bin = getenv("HXT_BIN");
    ASSERT_TRUE(bin);
    const bool root = geteuid() == 0;
    const std::string setpriv = hxt::test::FindProgram("setpriv");
    if (root && setpriv.empty()) GTEST_SKIP() << "running as root without setpriv to drop to another user";
    const uid_t user = root ? 65534 : geteuid();
    const std::string folder = Out("shared"), box = Out("box");
    for (const std::string& d : {folder, box}) {
        fs::create_directories(d);
        ASSERT_EQ(chmod(d.c_str(), 0777), 0);
    }
    ASSERT_EQ(chmod(this->root().c_str(), 0755), 0);
    auto put = [&](const std::string& name, uid_t owner, mode_t mode) {
        const std::string path = folder + "/" + name;
        { std::ofstream(path) << "kept"; }
        EXPECT_EQ(chown(path.c_str(), owner, gid_t(-1)) == 0 || !root, true);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    };
    auto run = [&](const std::string& out, std::string* said) {
        std::vector<std::string> args;
        if (root) args = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
        args.insert(args.end(), {"/usr/bin/env", "HXT_ROOT=" + box, std::string(bin) + "/hxtsample", "--out", out});
        return hxt::test::RunCommand(args, said);
    };
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
        bool refused;
    } cases[] = {{"readonly.job", user, 0444, true}, {"theirs.job", root ? 0 : user, 0644, root}, {"own.job", user, 0644, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = put(c.name, c.owner, c.mode);
        std::string said;
        const int status = run(path, &said);
        const std::vector<uint8_t> now = Read(path);
        if (c.refused) {
            EXPECT_EQ(status, 1) << said;
            EXPECT_NE(said.find("cannot write " + path + ": Permission denied"), std::string::npos) << said;
            EXPECT_EQ(std::string(now.begin(), now.end()), "kept");
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, c.owner);
            EXPECT_EQ(st.st_mode & 0777, c.mode);
        } else {
            EXPECT_EQ(status, 0) << said;
            EXPECT_TRUE(jr::ReadJob(now).ok) << said;
        }
    }
    // Nothing but the jobs: no temporary file left beside them.
    EXPECT_EQ(Listing(folder), (std::vector<std::string>{"own.job", "readonly.job", "theirs.job"}));
}

// Printer scaling below 3 % is refused; the other zoom methods take the same zoom.
TEST_F(SamplePrinter, SmallZoomWorksWithTheDriverScaling)
{
    ASSERT_EQ(Run({"--out", Out("z.job"), "--zoom", "2", "--zoom-method", "3"}), 0);
    jr::Job job = jr::ReadJob(Read(Out("z.job")));
    ASSERT_TRUE(job.ok) << job.error;
    EXPECT_EQ(job.Find("startpage").size(), 3u);
}

}  // namespace

namespace {

TEST_F(SamplePrinter, TheDocumentSheetShowsItsPagesAndItsDeviceModePrints)
{
    const std::string pictures = Out("sheet");
    ASSERT_EQ(Run({"--out", Out("sheet.job"), "--copies", "2", "--sheet-pictures", pictures}), 0);
    for (const char* page : {"document-sheet-1.png", "document-sheet-2.png"})
        EXPECT_TRUE(std::filesystem::file_size(pictures + "/" + page) > 1000) << page;
    jr::Job job = jr::ReadJob(Read(Out("sheet.job")));
    ASSERT_TRUE(job.ok) << job.error;
    EXPECT_EQ(job.PjlSetting("COPIES"), "2");  // the settings went through the sheet and came back
    EXPECT_EQ(job.Find("startpage").size(), 3u);
}

// The sheet lists the sample model's papers: one of them comes back as it went in, and a paper
// of the driver's table that the sheet does not list is refused before the sheet opens.
TEST_F(SamplePrinter, TheSheetKeepsItsPaperAndRefusesOneItDoesNotList)
{
    ASSERT_EQ(Run({"--out", Out("plain.job"), "--paper", "envelope"}), 0);
    ASSERT_EQ(Run({"--out", Out("env.job"), "--paper", "envelope", "--sheet-pictures", Out("env")}), 0);
    const jr::Job plain = jr::ReadJob(Read(Out("plain.job")));
    const jr::Job sheet = jr::ReadJob(Read(Out("env.job")));
    ASSERT_TRUE(plain.ok && sheet.ok);
    EXPECT_EQ(sheet.PjlSetting("PAPERWIDTH"), plain.PjlSetting("PAPERWIDTH"));
    EXPECT_EQ(sheet.PjlSetting("PAPERHEIGHT"), plain.PjlSetting("PAPERHEIGHT"));
    for (const char* paper : {"envelope-small", "envelope-long"}) {
        EXPECT_EQ(Run({"--out", Out("small.job"), "--paper", paper, "--sheet-pictures", Out("small")}), 1) << paper;
        EXPECT_FALSE(std::filesystem::exists(Out("small.job"))) << paper;
    }
}

}  // namespace
