// lprmon against Debian's BSD lpd, run inside a network, mount and host-name namespace of the
// test's own: a private /etc (an overlay), spool folder and /run, so nothing of the host's
// is touched. The queue prints into a file, which must hold the job's bytes.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "files.h"
#include "lprmon_fixture.h"
#include "print_stack.h"
#include "program.h"
#include "user_control.h"
#include "win/spool.h"

namespace lprtest {
namespace {

namespace fs = std::filesystem;

bool Spawn(std::vector<std::string> args)
{
    std::string path = args[0][0] == '/' ? args[0] : hxt::test::FindProgram(args[0].c_str());
    if (path.empty())
        return false;
    args[0] = path;
    return hxt::test::RunCommand(args) == 0;
}

// A file of the host, outside the sandbox.
bool WriteHostFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return bool(f);
}

class BsdLpd : public LprMonitorTest {
protected:
    void SetUp() override
    {
        LprMonitorTest::SetUp();
        if (access("/usr/sbin/lpd", X_OK) != 0)
            GTEST_SKIP() << "lpd is not installed (Debian package lpr)";
        if (unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWUTS) != 0)
            GTEST_SKIP() << "namespaces are not allowed here (" << std::strerror(errno) << ")";
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        // lpd lets in the local host: the namespace's host name is what 127.0.0.1 resolves to.
        ASSERT_EQ(sethostname("localhost", 9), 0);
        if (!Spawn({"ip", "link", "set", "lo", "up"}))
            GTEST_SKIP() << "the namespace's loopback could not be set up with ip (iproute2)";
        dir_ = root() + "/lpd";
        for (const char* sub : {"/upper", "/work", "/spool/lp", "/run"})
            fs::create_directories(dir_ + sub);
        std::string options = "lowerdir=/etc,upperdir=" + dir_ + "/upper,workdir=" + dir_ + "/work";
        if (mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0)
            GTEST_SKIP() << "an overlay over /etc cannot be mounted here (" << std::strerror(errno) << ")";
        out_ = dir_ + "/out";
        ASSERT_TRUE(WriteHostFile("/etc/printcap", "lp:lp=" + out_ + ":sd=/var/spool/lpd/lp:sh:sf:mx#0:lf=" + dir_ + "/log:\n"));
        ASSERT_TRUE(WriteHostFile("/etc/hosts.lpd", "localhost\n127.0.0.1\n"));
        ASSERT_TRUE(WriteHostFile(out_, ""));
        ASSERT_TRUE(WriteHostFile(dir_ + "/log", ""));
        ASSERT_EQ(mount((dir_ + "/spool").c_str(), "/var/spool/lpd", nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(mount((dir_ + "/run").c_str(), "/run", nullptr, MS_BIND, nullptr), 0);
        for (const std::string& p : {dir_ + "/spool", dir_ + "/spool/lp", out_, dir_ + "/log"}) {
            ASSERT_EQ(chown(p.c_str(), 1, 7), 0);  // daemon:lp, as the package keeps its spool
            chmod(p.c_str(), fs::is_directory(p) ? 02775 : 0664);
        }
        ASSERT_TRUE(Spawn({"/usr/sbin/lpd", "-b", "127.0.0.1"}));
        for (int i = 0; i < 100 && !pid_; ++i) {
            std::ifstream f("/run/lpd.pid");
            f >> pid_;
            if (!pid_)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!pid_)
            GTEST_SKIP() << "lpd did not start";
    }
    void TearDown() override
    {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
        LprMonitorTest::TearDown();
    }
    std::string dir_, out_;
    pid_t pid_ = 0;
};

TEST_F(BsdLpd, ByteCountJobIsPrintedIntoTheQueuesFile)
{
    AddRegistryPort("127.0.0.1", "lp", 1);
    Load();
    std::string job;
    for (int i = 0; i < 6000; ++i)
        job += char(i * 7 % 251);
    DWORD id = SpoolJob(u"Labels for lpd");
    HANDLE port = Open("127.0.0.1@LP");
    ASSERT_TRUE(Start(port, id));
    ASSERT_TRUE(Write(port, job.substr(0, 2500)));
    ASSERT_TRUE(Write(port, job.substr(2500)));
    ASSERT_TRUE(table_.pfnEndDocPort(port));
    std::vector<uint8_t> printed;
    for (int i = 0; i < 200 && printed.size() < job.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        printed = hxt::test::ReadFile(out_);
    }
    EXPECT_TRUE(std::string(printed.begin(), printed.end()) == job)
        << "the queue's file holds " << printed.size() << " bytes of " << job.size();
}

// A port as a person adds it, then a job of the rendering driver printed through the spooler
// with the PJL language monitor over the LPR monitor: lpd's file holds the job as it left the
// driver, and the spooler's end of the job succeeds.
TEST_F(BsdLpd, NewPortsJobThroughThePjlMonitorIsPrintedWhole)
{
    const std::string jobFile = root() + "/sample.job";
    ASSERT_EQ(hxt::test::RunProgram("hxtsample", {"--out", jobFile}), 0);
    std::vector<uint8_t> job = hxt::test::ReadFile(jobFile);
    ASSERT_GT(job.size(), 1000u);

    namespace ut = hxt::user::test;
    Load();
    ut::Reset();
    ut::Do([] {
        ut::Replace(ut::Item(211), u"127.0.0.1");  // the queue keeps its "lp"
        ut::PressOk();
    });
    const char* bin = std::getenv("HXT_BIN");
    std::string savedBin = bin ? bin : "";
    setenv("HXT_BIN", SPOOLSS_DOUBLE_DIR, 1);  // the Add dialog's port check
    char monitor[] = "LPRMON Port";
    BOOL added = table_.pfnAddPort(nullptr, nullptr, monitor);
    setenv("HXT_BIN", savedBin.c_str(), 1);
    ASSERT_TRUE(added);
    EXPECT_EQ(ut::ScriptError(), "");
    ut::Reset();
    FreeLibrary(module_);
    module_ = nullptr;

    lprstack::AddMonitors();
    ASSERT_FALSE(HasFatalFailure());
    lprstack::AddPrinter(u"Sample", u"127.0.0.1@LP");
    ASSERT_FALSE(HasFatalFailure());
    lprstack::PrintAndShutDown(u"Sample", job);
    ASSERT_FALSE(HasFatalFailure());

    std::vector<uint8_t> printed;
    for (int i = 0; i < 200 && printed.size() < job.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        printed = hxt::test::ReadFile(out_);
    }
    EXPECT_TRUE(printed == job) << "the queue's file holds " << printed.size() << " bytes of " << job.size();
}

}  // namespace
}  // namespace lprtest
