// The reachability probe inside a network namespace the test makes: loopback answers the
// echo, a host routed into loopback without its address stays silent, and then the real ping program is started.
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "clock_control.h"
#include "lprmon.h"
#include "process_control.h"
#include "sandbox_fixture.h"
#include "win/registry.h"

extern char** environ;

namespace {

bool Spawn(std::vector<std::string> argv)
{
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr char kRoot[] = "System\\CurrentControlSet\\Control\\Print\\Monitors\\LPRMON Port";

class Probe : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        if (unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "network namespaces are not allowed here (" << std::strerror(errno) << ")";
        // 10.9.9.9 is routed into loopback without being an address of it: silent.
        if (!Spawn({"ip", "link", "set", "lo", "up"}) || !Spawn({"ip", "route", "add", "10.9.9.9/32", "dev", "lo"}))
            GTEST_SKIP() << "the namespace's links could not be set up with ip (iproute2)";
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        SOCKET raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        if (raw == INVALID_SOCKET) {
            WSACleanup();
            GTEST_SKIP() << "raw ICMP sockets are not allowed here";
        }
        closesocket(raw);
        // The monitor's trace log, so that the probe's steps can be seen.
        lprmon::Monitor& m = lprmon::M();
        InitializeCriticalSection(&m.lock);
        InitializeCriticalSection(&m.listLock);
        m.locksReady = true;
        m.registryRoot = kRoot;
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        DWORD on = 1;
        RegSetValueExA(k, "LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
        RegCloseKey(k);
        lprmon::BuildLogPath();
        started_ = true;
    }
    void TearDown() override
    {
        if (started_) {
            lprmon::Monitor& m = lprmon::M();
            m.locksReady = false;
            DeleteCriticalSection(&m.lock);
            DeleteCriticalSection(&m.listLock);
            WSACleanup();
        }
        SandboxTest::TearDown();
    }
    static std::string Log()
    {
        std::ifstream f(hxt::sandbox::MapPath(lprmon::M().logPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    static LprPortRecord At(const char* dotted)
    {
        LprPortRecord r;
        r.printerAddress = uint32_t(inet_addr(dotted));
        return r;
    }
    bool started_ = false;
};

TEST_F(Probe, LoopbackAnswersTheEcho)
{
    EXPECT_TRUE(lprmon::IcmpEcho("127.0.0.2"));
    lprmon::ProbePrinter(At("127.0.0.2"), "Ping3");
    std::string log = Log();
    EXPECT_NE(log.find("PingCall 9\r\n"), std::string::npos);
    EXPECT_NE(log.find("InternetChksum 3\r\n"), std::string::npos);
    EXPECT_EQ(log.find("Ping3"), std::string::npos);
}

TEST_F(Probe, AnUnresolvedAddressIsNotProbed)
{
    LprPortRecord r;
    r.printerAddress = lprmon::kUnresolved;
    lprmon::ProbePrinter(r, "Ping3");
    EXPECT_EQ(Log(), "");
}

TEST_F(Probe, ASilentHostGetsThePingProgramAfterTwentySeconds)
{
    // The system's ping, recorded by a stand-in: one echo of one byte to the printer.
    const char* bin = std::getenv("HXT_BIN");
    hxt::test::SetProgramDouble("ping", {std::string(bin ? bin : ".") + "/hxtprobe", "record"});
    hxt::test::ScopedVirtualClock clock;
    std::atomic<bool> done{false};
    std::thread probe([&] {
        lprmon::ProbePrinter(At("10.9.9.9"), "Ping3");
        done = true;
    });
    ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
    hxt::test::AdvanceClock(19000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    hxt::test::AdvanceClock(1000);
    probe.join();
    std::string log = Log();
    EXPECT_NE(log.find("PingCall 8\r\n"), std::string::npos);
    EXPECT_NE(log.find("Ping3\r\n"), std::string::npos);
    // The program is not waited for: its record comes when it has run.
    std::string record = root() + "/probe-record.txt", args;
    for (int i = 0; i < 1000 && args.find("--stdin--") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream f(record, std::ios::binary);
        args.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    hxt::test::ClearProgramDoubles();
    // "ping.exe -n 1 -l 1 10.9.9.9" as the platform hands it to the Linux ping.
    EXPECT_EQ(args.substr(0, args.find("--stdin--")), "-c\n1\n-s\n1\n10.9.9.9\n");
}

}  // namespace
