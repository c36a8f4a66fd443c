#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "clock_control.h"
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
// clock through lmwatch's pauses and, when it answers, clears "ThreadSts" once "KillReq"
// is 1.
class MonitorStandIn {
public:
    explicit MonitorStandIn(bool answers)
    {
        thread_ = std::thread([this, answers] {
            while (!stop_) {
                if (!hxt::test::WaitForSleepingThreads(1, 50))
                    continue;
                DWORD kill = 0;
                if (answers && ReadDword("KillReq", &kill) && kill == 1)
                    SetDword("ThreadSts", 0);
                hxt::test::AdvanceClock(5000);
                ++pauses_;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
        MonitorStandIn monitor(true);
        r = dlg.OnPowerBroadcast(PBT_APMQUERYSUSPEND, 0);
    }
    EXPECT_EQ(r, TRUE);
    DWORD kill = 0, sts = 1;
    ASSERT_TRUE(ReadDword("KillReq", &kill));
    EXPECT_EQ(kill, 1u);
    ASSERT_TRUE(ReadDword("ThreadSts", &sts));
    EXPECT_EQ(sts, 0u);
}

TEST_F(Watcher, SuspendIsRefusedWhenTheThreadNeverStops)
{
    SetDword("ThreadSts", 1);
    CWatcherDlg dlg(nullptr);
    DWORD start = GetTickCount();
    LRESULT r;
    int pauses;
    {
        MonitorStandIn monitor(false);
        r = dlg.OnPowerBroadcast(PBT_APMQUERYSUSPEND, 0);
        pauses = monitor.Pauses();
    }
    EXPECT_EQ(r, LRESULT(BROADCAST_QUERY_DENY));
    // Ten reads five seconds apart.
    EXPECT_EQ(pauses, 10);
    EXPECT_EQ(GetTickCount() - start, 50000u);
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
        MonitorStandIn monitor(true);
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
        MonitorStandIn monitor(true);
        result = dlg.DoModal();
    }
    EXPECT_EQ(result, 55);
    EXPECT_TRUE(open);
    ASSERT_EQ(ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(ui::MessageBoxes()[0].text, u"スレッドは終了した。");
}

TEST_F(Watcher, OnlyOneCopyRuns)
{
    HANDLE first = CreateMutexA(nullptr, FALSE, kInstanceMutexName);
    ASSERT_NE(first, nullptr);
    // In this program: the second copy ends without running its dialog.
    bool ran = false;
    ui::Do([&] { ran = true; });
    CWatcherApp app(nullptr);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_FALSE(ran);
    ui::Reset();

    // The real program, started while this copy holds the mark, ends at once.
    char line[] = "lmwatch";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    hxt::test::UseRealClock();
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(first);
}

}  // namespace
