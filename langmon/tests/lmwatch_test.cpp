#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clock_control.h"
#include "program.h"
#include "sandbox_fixture.h"
#include "user_control.h"
#include "watcher.h"
#include "win/kernel.h"
#include "win/process.h"
#include "win/registry.h"

namespace {

namespace ui = hxt::user::test;

void SetDword(const char* name, DWORD value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kWatchedMonitorKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

bool ReadDword(const char* name, DWORD* value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWatchedMonitorKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof *value;
    bool ok = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// The language monitor's side of the handshake, on a thread of the test: it moves the
// clock through each of lmwatch's pauses, exactly to the pause's end, and counts them. With
// answerAt k it clears "ThreadSts" during the k-th pause once "KillReq" is 1 (0: never).
class MonitorStandIn {
public:
    explicit MonitorStandIn(int answerAt)
    {
        thread_ = std::thread([this, answerAt] {
            while (!stop_) {
                uint64_t left = 0;
                if (!hxt::test::WaitForPendingSleep(&left, 50))
                    continue;
                int pause = ++pauses_;
                DWORD kill = 0;
                if (answerAt && pause >= answerAt && ReadDword("KillReq", &kill) && kill == 1)
                    SetDword("ThreadSts", 0);
                hxt::test::AdvanceClock(left);
            }
        });
    }
    ~MonitorStandIn()
    {
        stop_ = true;
        thread_.join();
    }
    int Pauses() const { return pauses_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> pauses_{0};
    std::thread thread_;
};

class Watcher : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        hxt::test::UseVirtualClock();
        ui::Reset();
    }
    void TearDown() override
    {
        ui::Reset();
        hxt::test::UseRealClock();
        SandboxTest::TearDown();
    }
    // A live device node whose first hardware id is `id`.
    static void AddDevice(DWORD node, const std::string& id)
    {
        char name[9];
        std::snprintf(name, sizeof name, "%08X", node);
        HKEY live = nullptr, dev = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_DYN_DATA, (std::string("Config Manager\\Enum\\") + name).c_str(), &live),
                  ERROR_SUCCESS);
        std::string hw = id + "\\0000";
        RegSetValueExA(live, "HardWareKey", 0, REG_SZ, reinterpret_cast<const BYTE*>(hw.c_str()), DWORD(hw.size() + 1));
        RegCloseKey(live);
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, ("Enum\\" + hw).c_str(), &dev), ERROR_SUCCESS);
        std::string ids = id + ",*PNP0400";
        RegSetValueExA(dev, "HardwareID", 0, REG_SZ, reinterpret_cast<const BYTE*>(ids.c_str()), DWORD(ids.size() + 1));
        RegCloseKey(dev);
    }
};

TEST_F(Watcher, SuspendIsGrantedAtOnceWhenNoThreadRuns)
{
    CWatcherDlg dlg(nullptr);
    DWORD start = GetTickCount();
    EXPECT_EQ(dlg.OnPowerBroadcast(PBT_APMQUERYSUSPEND, 0), TRUE);  // no key at all
    SetDword("ThreadSts", 0);
    EXPECT_EQ(dlg.OnPowerBroadcast(PBT_APMQUERYSUSPEND, 0), TRUE);
    SetDword("ThreadSts", 1);
    EXPECT_EQ(dlg.OnPowerBroadcast(PBT_APMSUSPEND, 0), TRUE);  // only the query is examined
    DWORD kill = 0;
    EXPECT_FALSE(ReadDword("KillReq", &kill));
    EXPECT_EQ(GetTickCount(), start);
}

TEST_F(Watcher, SuspendWaitsForTheThreadToStop)
{
    SetDword("ThreadSts", 1);
    CWatcherDlg dlg(nullptr);
    LRESULT r;
    {
        MonitorStandIn monitor(1);
        r = dlg.OnPowerBroadcast(PBT_APMQUERYSUSPEND, 0);
    }
    EXPECT_EQ(r, TRUE);
    DWORD kill = 0, sts = 1;
    ASSERT_TRUE(ReadDword("KillReq", &kill));
    EXPECT_EQ(kill, 1u);
    ASSERT_TRUE(ReadDword("ThreadSts", &sts));
    EXPECT_EQ(sts, 0u);
}

TEST_F(Watcher, SuspendWaitsTenReadsFiveSecondsApart)
{
    // The monitor clears "ThreadSts" during the pause after the watcher's n-th read: the tenth
    // read is the last one, so an answer in the tenth pause comes too late.
    struct Case {
        int answerAt;
        LRESULT result;
        int pauses;
    };
    for (const Case& c : {Case{1, TRUE, 1}, Case{9, TRUE, 9}, Case{10, LRESULT(BROADCAST_QUERY_DENY), 10},
                          Case{0, LRESULT(BROADCAST_QUERY_DENY), 10}}) {
        SCOPED_TRACE("answer in pause " + std::to_string(c.answerAt));
        SetDword("ThreadSts", 1);
        SetDword("KillReq", 0);
        CWatcherDlg dlg(nullptr);
        DWORD start = GetTickCount();
        LRESULT r;
        int pauses;
        {
            MonitorStandIn monitor(c.answerAt);
            r = dlg.OnPowerBroadcast(PBT_APMQUERYSUSPEND, 0);
            pauses = monitor.Pauses();
        }
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(GetTickCount() - start, DWORD(c.pauses) * 5000u);
        DWORD kill = 0;
        ASSERT_TRUE(ReadDword("KillReq", &kill));
        EXPECT_EQ(kill, 1u);
    }
}

TEST_F(Watcher, QueryRemoveOfAWatchedPrinterStopsTheThreadAndEndsTheProgram)
{
    AddDevice(0x11, "LPTENUM\\MORVAR-410C2F86");
    AddDevice(0x22, "LPTENUM\\OTHER-1234");
    SetDword("ThreadSts", 1);
    CWatcherDlg dlg(nullptr);
    LRESULT other = 0;
    bool openAfterOthers = false;
    ui::Do([&] {
        DEV_BROADCAST_DEVNODE foreign{sizeof foreign, DBT_DEVTYP_DEVNODE, 0, 0x22};
        other = SendMessageA(dlg.Window(), WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, reinterpret_cast<LPARAM>(&foreign));
        DEV_BROADCAST_HDR volume{sizeof volume, DBT_DEVTYP_VOLUME, 0};
        SendMessageA(dlg.Window(), WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, reinterpret_cast<LPARAM>(&volume));
        DEV_BROADCAST_DEVNODE watched{sizeof watched, DBT_DEVTYP_DEVNODE, 0, 0x11};
        SendMessageA(dlg.Window(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&watched));
        openAfterOthers = IsWindow(dlg.Window());
        DWORD kill = 0;
        EXPECT_FALSE(ReadDword("KillReq", &kill));
    });
    ui::Do([&] {
        DEV_BROADCAST_DEVNODE watched{sizeof watched, DBT_DEVTYP_DEVNODE, 0, 0x11};
        SendMessageA(dlg.Window(), WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, reinterpret_cast<LPARAM>(&watched));
    });
    INT_PTR result;
    {
        MonitorStandIn monitor(1);
        result = dlg.DoModal();
    }
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(openAfterOthers);
    EXPECT_EQ(other, TRUE);  // the default processing's answer: the removal is not refused
    DWORD kill = 0;
    ASSERT_TRUE(ReadDword("KillReq", &kill));
    EXPECT_EQ(kill, 1u);
}

TEST_F(Watcher, CancelStopsTheThreadAndSaysSoButTheProgramStays)
{
    SetDword("ThreadSts", 1);
    CWatcherDlg dlg(nullptr);
    bool open = false;
    ui::AnswerMessageBox(IDOK);
    ui::Do([&] { SendMessageA(dlg.Window(), WM_COMMAND, IDCANCEL, 0); });
    ui::Do([&] {
        open = IsWindow(dlg.Window());
        EndDialog(dlg.Window(), 55);
    });
    INT_PTR result;
    {
        MonitorStandIn monitor(1);
        result = dlg.DoModal();
    }
    EXPECT_EQ(result, 55);
    EXPECT_TRUE(open);
    ASSERT_EQ(ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(ui::MessageBoxes()[0].text, u"スレッドは終了した。");
}

// The real program in this test's sandbox: started, sent the system's events, stopped.
class WatcherProgram : public Watcher {
protected:
    using Clock = std::chrono::steady_clock;
    void SetUp() override
    {
        Watcher::SetUp();
        hxt::test::UseRealClock();
        const char* old = getenv("HXT_ROOT");
        oldRoot_ = old ? old : "";
        setenv("HXT_ROOT", root().c_str(), 1);
        std::filesystem::create_directories(root() + "/system");
    }
    void TearDown() override
    {
        for (pid_t pid : started_)
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        if (oldRoot_.empty())
            unsetenv("HXT_ROOT");
        else
            setenv("HXT_ROOT", oldRoot_.c_str(), 1);
        Watcher::TearDown();
    }
    pid_t Start(const std::string& log)
    {
        const char* bin = getenv("HXT_BIN");
        if (!bin)
            return -1;
        pid_t pid = hxt::test::StartCommand({std::string(bin) + "/lmwatch"}, root() + "/" + log);
        if (pid > 0)
            started_.push_back(pid);
        return pid;
    }
    // Waits (bounded) until this process can open the program's single-copy mark.
    static bool MarkHeld(std::chrono::seconds limit)
    {
        for (auto until = Clock::now() + limit; Clock::now() < until;) {
            if (HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, kInstanceMutexName)) {
                CloseHandle(h);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Send(const std::string& line) { std::ofstream(root() + "/system/events", std::ios::app) << line << "\n"; }
    std::string Answers() const
    {
        std::ifstream in(root() + "/system/answers");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Waits (bounded) for the program's answer to an event line; while waiting, `meanwhile` runs
    // (the language monitor's side). "" when none came.
    std::string AnswerTo(const std::string& line, std::chrono::seconds limit, const std::function<void()>& meanwhile = {})
    {
        const std::string key = ": " + line + " -> ";
        for (auto until = Clock::now() + limit; Clock::now() < until;) {
            const std::string all = Answers();
            if (size_t at = all.find(key); at != std::string::npos)
                return all.substr(at + key.size(), all.find('\n', at) - at - key.size());
            if (meanwhile)
                meanwhile();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }
    // The monitor's side: it stops its thread once asked.
    static void StopWhenAsked()
    {
        DWORD kill = 0;
        if (ReadDword("KillReq", &kill) && kill == 1)
            SetDword("ThreadSts", 0);
    }
    static int ExitOf(pid_t pid, std::chrono::seconds limit) { return hxt::test::WaitCommand(pid, limit); }
    std::string Log(const std::string& name) const
    {
        std::ifstream in(root() + "/" + name);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

    std::vector<pid_t> started_;
    std::string oldRoot_;
};

TEST_F(Watcher, OnlyOneCopyRuns)
{
    // In this program: while the mark is held, a second copy ends without running its dialog
    // and keeps no handle to the mark.
    HANDLE first = CreateMutexA(nullptr, FALSE, kInstanceMutexName);
    ASSERT_NE(first, nullptr);
    {
        bool ran = false;
        ui::Do([&] { ran = true; });
        CWatcherApp app(nullptr);
        app.InitInstance();
        EXPECT_FALSE(ran);
        EXPECT_TRUE(ui::StepsLeft());
        ui::Reset();
    }
    CloseHandle(first);
    HANDLE again = CreateMutexA(nullptr, FALSE, kInstanceMutexName);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));  // nobody holds it any more
    CloseHandle(again);

    // The only copy runs its unseen 0 x 0 dialog and holds the mark while it runs.
    bool held = false, unseen = false;
    ui::Do([&] {
        HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, kInstanceMutexName);
        held = h != nullptr;
        if (h)
            CloseHandle(h);
        HWND dlg = ui::ActiveDialog();
        RECT r{1, 1, 1, 1};
        unseen = dlg && GetWindowRect(dlg, &r) && r.right == r.left && r.bottom == r.top;
        EndDialog(dlg, IDOK);
    });
    {
        CWatcherApp app(nullptr);
        app.InitInstance();
    }
    EXPECT_TRUE(held);
    EXPECT_TRUE(unseen);
    EXPECT_FALSE(ui::StepsLeft());
}

TEST_F(WatcherProgram, OnlyOneCopyRunsAcrossPrograms)
{
    const pid_t a = Start("a.log");
    ASSERT_GT(a, 0);
    ASSERT_TRUE(MarkHeld(std::chrono::seconds(20))) << "the first copy did not start";
    // It waits: it answers an event sent after the mark appeared.
    Send("power resumesuspend");
    EXPECT_EQ(AnswerTo("power resumesuspend", std::chrono::seconds(20)), "0x00000001");

    // A second copy ends at once with status 0, answering nothing; the first one stays.
    const pid_t b = Start("b.log");
    ASSERT_GT(b, 0);
    EXPECT_EQ(ExitOf(b, std::chrono::seconds(20)), 0);
    EXPECT_TRUE(Running(a));
    Send("power suspend");
    EXPECT_EQ(AnswerTo("power suspend", std::chrono::seconds(20)), "0x00000001");
    const std::string answers = Answers();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), '\n'), 2) << answers;

    // The system ends: WM_ENDSESSION, and the program ends; the mark is free again.
    kill(a, SIGTERM);
    EXPECT_EQ(ExitOf(a, std::chrono::seconds(20)), 0);
    EXPECT_EQ(AnswerTo("SIGTERM", std::chrono::seconds(1)), "ended");
    HANDLE free = CreateMutexA(nullptr, FALSE, kInstanceMutexName);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(free);

    // While this process holds the mark, the program ends at once.
    HANDLE mark = CreateMutexA(nullptr, FALSE, kInstanceMutexName);
    const pid_t c = Start("c.log");
    EXPECT_EQ(ExitOf(c, std::chrono::seconds(20)), 0);
    CloseHandle(mark);
}

// A line that is no event (64 KiB with NUL and control bytes, a known word with more after
// it) is passed over with a line in the program's log; a recognised one is answered as
// recognised, its words alone.
TEST_F(WatcherProgram, OnlyRecognisedEventsAreAnswered)
{
    const pid_t a = Start("a.log");
    ASSERT_GT(a, 0);
    ASSERT_TRUE(MarkHeld(std::chrono::seconds(20)));
    std::string hostile = "power resumesuspend ";
    for (int i = 0; hostile.size() < 65536; ++i)
        if (i % 32 != '\n')
            hostile += char(i % 32);
    hostile += 'x';  // it ends in no blank that the reading could drop
    Send(hostile);
    Send("power suspend 1 extra");
    Send("  power   resumesuspend  ");
    EXPECT_EQ(AnswerTo("power resumesuspend", std::chrono::seconds(20)), "0x00000001");
    const std::string answers = Answers();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), '\n'), 1) << answers.size() << " bytes of answers";
    EXPECT_LT(answers.size(), 100u);
    for (char c : answers)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << int(c) << " in the answers";
    const std::string log = Log("a.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_NE(log.find("a line of " + std::to_string(hostile.size()) + " bytes in the system's events is no event"),
              std::string::npos)
        << log;
    kill(a, SIGTERM);
    EXPECT_EQ(ExitOf(a, std::chrono::seconds(20)), 0);
}

TEST_F(WatcherProgram, ReactsToPowerAndRemovalMessagesFromAnotherProgram)
{
    AddDevice(0x11, "LPTENUM\\MORVAR-430CC47E");
    AddDevice(0x22, "LPTENUM\\OTHER-1234");
    const pid_t a = Start("a.log");
    ASSERT_GT(a, 0);
    ASSERT_TRUE(MarkHeld(std::chrono::seconds(20)));

    // A suspend query while the status thread runs: the watcher asks it to stop, waits, and
    // grants the suspend once it stopped.
    SetDword("ThreadSts", 1);
    Send("power querysuspend");
    EXPECT_EQ(AnswerTo("power querysuspend", std::chrono::seconds(40), StopWhenAsked), "0x00000001")
        << Answers() << Log("a.log");
    DWORD value = 0;
    ASSERT_TRUE(ReadDword("KillReq", &value));
    EXPECT_EQ(value, 1u);

    // Another device, and a record that is not a device node: the watcher stays, asks nothing.
    SetDword("ThreadSts", 1);
    SetDword("KillReq", 0);
    Send("devicechange queryremove devnode 0x22");
    Send("devicechange queryremove");
    EXPECT_EQ(AnswerTo("devicechange queryremove devnode 0x22", std::chrono::seconds(20)), "0x00000001");
    EXPECT_EQ(AnswerTo("devicechange queryremove", std::chrono::seconds(20)), "0x00000001");
    ASSERT_TRUE(ReadDword("KillReq", &value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(Running(a));
    Send("nonsense 1 2");  // no event: passed over (the events are taken in order)

    // The watched printer is about to go: the thread is stopped and the program ends.
    Send("devicechange queryremove devnode 0x11");
    EXPECT_EQ(AnswerTo("devicechange queryremove devnode 0x11", std::chrono::seconds(40), StopWhenAsked), "0x00000001");
    EXPECT_EQ(Answers().find("nonsense"), std::string::npos) << Answers();
    EXPECT_NE(Log("a.log").find("a line of 12 bytes in the system's events is no event"), std::string::npos)
        << Log("a.log");
    EXPECT_EQ(ExitOf(a, std::chrono::seconds(20)), 0) << Answers() << Log("a.log") << Log("registry.txt");
    ASSERT_TRUE(ReadDword("KillReq", &value));
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(ReadDword("ThreadSts", &value));
    EXPECT_EQ(value, 0u);
}

}  // namespace
