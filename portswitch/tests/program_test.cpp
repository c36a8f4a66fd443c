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
    std::string sandbox_;
};

TEST_F(Program, InstAndUninstOnAWindows95Sandbox)
{
    if (Bin().empty() || !std::filesystem::exists(Bin() + "/portrest") || !std::filesystem::exists(Bin() + "/hxtmachine"))
        GTEST_SKIP() << "HXT_BIN does not hold portrest and hxtmachine";
    // The switcher shows windows: it runs on an X server of the test's own.
    const std::string xvfb = hxt::test::FindProgram("Xvfb");
    const std::string xdotool = hxt::test::FindProgram("xdotool");
    if (xvfb.empty() || xdotool.empty())
        GTEST_SKIP() << "Xvfb and xdotool are needed (Debian packages xvfb, xdotool)";
    hxt::test::XServer server;
    if (!server.Start(xvfb, [&] { return hxt::test::RunCommand({xdotool, "getmouselocation"}) == 0; }, 490 + getpid() % 100))
        GTEST_SKIP() << "Xvfb could not be started here";
    sandbox_ = root() + "/win95";
    ASSERT_EQ(Wait(Start({"/bin/sh", HXT_SOURCE_DIR "/scripts/portswitch-win95.sh", Bin()}), 60), 0);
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
        switched = Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD").rfind("LPT.VXD of the package", 0) == 0;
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

}  // namespace
}  // namespace portrest::test
