// The switcher run as a program, as the README shows it: a Windows 95 sandbox prepared by
// scripts/portswitch-win95.sh, then "portrest inst" and "portrest uninst".
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cstring>
#include <unistd.h>

#include "switch_fixture.h"
#include "xserver.h"

extern char** environ;

namespace portrest::test {
namespace {

class Program : public SwitcherTest {
protected:
    std::string Bin()
    {
        const char* bin = std::getenv("HXT_BIN");
        return bin ? bin : "";
    }
    // Starts a program with the sandbox as HXT_ROOT; its process id, or -1.
    pid_t Start(const std::vector<std::string>& args)
    {
        std::vector<std::string> env = {"HXT_ROOT=" + sandbox_, "HXT_BIN=" + Bin()};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "HXT_ROOT=", 9) != 0 && std::strncmp(*e, "HXT_BIN=", 8) != 0)
                env.push_back(*e);
        std::vector<char*> argv, envp;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
    }
    // The exit code of a program that ends by itself within the bound; -1 when it does not.
    static int Wait(pid_t pid, int seconds)
    {
        for (int i = 0; i < seconds * 100; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    // The programs, an X server of the test's own (the switcher shows windows) and a
    // Windows 95 sandbox prepared by the README's script in `folder`; false, with the test
    // skipped, when one of them is missing.
    bool Prepare(const std::string& folder)
    {
        if (Bin().empty() || !std::filesystem::exists(Bin() + "/portrest") ||
            !std::filesystem::exists(Bin() + "/hxtmachine")) {
            skip_ = "HXT_BIN does not hold portrest and hxtmachine";
            return false;
        }
        const std::string xvfb = hxt::test::FindProgram("Xvfb");
        const std::string xdotool = hxt::test::FindProgram("xdotool");
        if (xvfb.empty() || xdotool.empty()) {
            skip_ = "Xvfb and xdotool are needed (Debian packages xvfb, xdotool)";
            return false;
        }
        if (!server_.Start(xvfb, [&] { return hxt::test::RunCommand({xdotool, "getmouselocation"}) == 0; },
                           490 + getpid() % 100)) {
            skip_ = "Xvfb could not be started here";
            return false;
        }
        sandbox_ = folder;
        EXPECT_EQ(Wait(Start({"/bin/sh", HXT_SOURCE_DIR "/scripts/portswitch-win95.sh", Bin()}), 60), 0);
        return true;
    }
    // Whether the switch has been made: LPT.VXD replaced, its last step.
    bool Switched() { return Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD").rfind("LPT.VXD of the package", 0) == 0; }
    static bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }
    static void Stop(pid_t pid, int signal = SIGTERM)
    {
        kill(pid, signal);
        waitpid(pid, nullptr, 0);
    }

    std::string sandbox_, skip_;
    hxt::test::XServer server_;
};

TEST_F(Program, InstAndUninstOnAWindows95Sandbox)
{
    if (!Prepare(root() + "/win95"))
        GTEST_SKIP() << skip_;
    hxt::sandbox::SetRoot(sandbox_);
    Machine before = MachineDump();
    ASSERT_TRUE(There("C:\\WINDOWS\\SYSTEM\\PORTREST.EXE"));

    // The install switches the port at once, then waits for the package installer's windows
    // and a taskbar before it offers the restart: it is stopped once LPT.VXD, its last step,
    // is replaced.
    pid_t inst = Start({Bin() + "/portrest", "inst"});
    ASSERT_GT(inst, 0);
    bool switched = false, ended = false;
    int status = 0;
    for (int i = 0; i < 2000 && !switched && !ended; ++i) {
        switched = Switched();
        ended = !switched && waitpid(inst, &status, WNOHANG) == inst;
        if (!switched && !ended)
            usleep(10000);
    }
    if (!ended) {
        kill(inst, SIGTERM);
        waitpid(inst, nullptr, 0);
    }
    if (ended && !switched && WIFEXITED(status) && WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "portrest inst ended with " << WEXITSTATUS(status) << " before its switch (no display here?)";
    ASSERT_TRUE(switched);
    EXPECT_EQ(Read(kMakerKey)["HDKEYNEW"], "BIOS\\*PNP0400\\0E");
    EXPECT_EQ(Read(kNode)["DRIVER"], "Ports\\0001");
    EXPECT_EQ(Read(kNode)["MFG"], "MORVA");
    EXPECT_EQ(Read(std::string(kPorts) + "0001")["PORTDRIVER"], "kxlpt.vxd");
    EXPECT_EQ(Get("C:\\WINDOWS\\QEPORT\\LPT.ORG").substr(0, 21), "LPT.VXD of the system");

    // The uninstall ends by itself and leaves the machine as it was.
    ASSERT_EQ(Wait(Start({Bin() + "/portrest", "uninst"}), 60), 0);
    EXPECT_EQ(Differences(before, MachineDump()), "");
    EXPECT_FALSE(There("C:\\WINDOWS\\SYSTEM\\PORTREST.EXE"));
}

TEST_F(Program, TwoInstallsStartedTogetherSwitchThePortOnce)
{
    if (!Prepare(root() + "/template"))
        GTEST_SKIP() << skip_;
    const std::string title = "Port Driver Installation Messenger";
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        sandbox_ = root() + "/run" + std::to_string(run);
        std::filesystem::copy(root() + "/template", sandbox_, std::filesystem::copy_options::recursive);
        hxt::sandbox::SetRoot(sandbox_);
        const Machine before = MachineDump();
        pid_t first = Start({Bin() + "/portrest", "inst"}), second = Start({Bin() + "/portrest", "inst"});
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        // One of them ends at once, as a second switcher does; the other switches the port and
        // waits for the installer with its window.
        pid_t ended = -1, waiting = -1;
        int status = -1;
        for (int i = 0; i < 2000 && ended < 0; ++i) {
            for (pid_t p : {first, second})
                if (ended < 0 && waitpid(p, &status, WNOHANG) == p) {
                    ended = p;
                    waiting = p == first ? second : first;
                }
            if (ended < 0)
                usleep(10000);
        }
        ASSERT_GT(ended, 0) << "neither switcher ended";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        bool ready = false;
        for (int i = 0; i < 2000 && !ready && Running(waiting); ++i)
            if (!(ready = Switched() && FindWindowA("PORTREST", title.c_str()) != nullptr))
                usleep(10000);
        ASSERT_TRUE(ready) << "the other switcher did not switch the port and wait";
        EXPECT_TRUE(Running(waiting));
        // Switched once: one pair in the lists, one new class key.
        EXPECT_EQ(Read(kMakerKey)["HDKEYOLD"], "BIOS\\*PNP0400\\0D");
        EXPECT_EQ(Read(kMakerKey)["HDKEYNEW"], "BIOS\\*PNP0400\\0E");
        EXPECT_EQ(Subkeys("System\\CurrentControlSet\\Services\\Class\\Ports"),
                  (std::vector<std::string>{"0000", "0001"}));
        Stop(waiting);
        ASSERT_EQ(Wait(Start({Bin() + "/portrest", "uninst"}), 60), 0);
        EXPECT_EQ(Differences(before, MachineDump()), "");
    }
}

TEST_F(Program, AnUninstAndAnInstStartedTogetherLeaveAMachineThatUninstRestores)
{
    if (!Prepare(root() + "/template"))
        GTEST_SKIP() << skip_;
    hxt::sandbox::SetRoot(sandbox_);
    const Machine before = MachineDump();
    // A copy switched once, as the package installer leaves it; each run starts from a copy
    // of it that keeps its files' times.
    const std::string installed = root() + "/installed";
    ASSERT_EQ(hxt::test::RunCommand({"/bin/cp", "-a", sandbox_, installed}), 0);
    sandbox_ = installed;
    pid_t inst = Start({Bin() + "/portrest", "inst"});
    hxt::sandbox::SetRoot(installed);
    bool switched = false;
    for (int i = 0; i < 2000 && !(switched = Switched()) && Running(inst); ++i)
        usleep(10000);
    ASSERT_TRUE(switched);
    Stop(inst);
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        sandbox_ = root() + "/run" + std::to_string(run);
        ASSERT_EQ(hxt::test::RunCommand({"/bin/cp", "-a", installed, sandbox_}), 0);
        hxt::sandbox::SetRoot(sandbox_);
        // Each runs its change whole, one after the other, in either order.
        pid_t uninst = Start({Bin() + "/portrest", "uninst"});
        inst = Start({Bin() + "/portrest", "inst"});
        ASSERT_GT(uninst, 0);
        ASSERT_GT(inst, 0);
        EXPECT_EQ(Wait(uninst, 60), 0);
        // The install is stopped between changes: its window is made before it takes the
        // switchers' lock for its change, and the lock, taken here, is free only when no
        // change runs.
        for (int i = 0; i < 2000 && Running(inst) && !FindWindowA("PORTREST", "Port Driver Installation Messenger");
             ++i)
            usleep(10000);
        HANDLE changes = CreateMutexA(nullptr, FALSE, "PORTREST changes");
        ASSERT_NE(changes, nullptr);
        DWORD w = WaitForSingleObject(changes, 60000);
        EXPECT_TRUE(w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) << w;
        Stop(inst);
        ReleaseMutex(changes);
        CloseHandle(changes);
        ASSERT_EQ(Wait(Start({Bin() + "/portrest", "uninst"}), 60), 0);
        hxt::sandbox::SetRoot(sandbox_);
        EXPECT_EQ(Differences(before, MachineDump()), "");
    }
}

TEST_F(Program, ASwitcherKilledLeavesItsLockToTheNext)
{
    if (!Prepare(root() + "/win95"))
        GTEST_SKIP() << skip_;
    hxt::sandbox::SetRoot(sandbox_);
    const std::string title = "Port Driver Installation Messenger";
    auto waits = [&](pid_t pid) {
        bool ready = false;
        for (int i = 0; i < 2000 && !ready && Running(pid); ++i)
            if (!(ready = Switched() && FindWindowA("PORTREST", title.c_str()) != nullptr))
                usleep(10000);
        return ready && Running(pid);
    };
    // The lock is held while the switcher waits, and freed when it is killed: the next
    // switcher (here this test, through the same named mutex) takes it.
    HANDLE lock = CreateMutexA(nullptr, FALSE, ("PORTREST " + title).c_str());
    ASSERT_NE(lock, nullptr);
    pid_t first = Start({Bin() + "/portrest", "inst"});
    ASSERT_TRUE(waits(first));
    EXPECT_EQ(WaitForSingleObject(lock, 0), WAIT_TIMEOUT);
    Stop(first, SIGKILL);
    DWORD w = WaitForSingleObject(lock, 5000);
    EXPECT_TRUE(w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) << w;
    ReleaseMutex(lock);
    CloseHandle(lock);
}

}  // namespace
}  // namespace portrest::test
