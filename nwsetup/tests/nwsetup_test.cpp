// The Novell client libraries replaced at the next start, the uninstall with Program Manager's
// group, and the running-utility test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <algorithm>

#include "file_control.h"
#include "nwsetup.h"
#include "sandbox_fixture.h"
#include "setup_control.h"
#include "user_control.h"
#include "win/sandbox.h"
#include "win/sysinfo.h"
#include "win/user.h"

namespace nwsetup {
namespace {

// Calls the set-up functions directly instead of going through WinMain. InitSetupState runs last
// in SetUp, after the controls are reset and the Windows folders exist, so it reads the Windows 95
// platform and C:\WINDOWS.
class NwSetup : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        hxt::user::test::Reset();
        hxt::setup::test::Reset();
        Put("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=\r\nrun=\r\n");
        std::filesystem::create_directories(Host("C:\\WINDOWS\\SYSTEM"));
        InitSetupState();
    }
    void TearDown() override
    {
        hxt::user::test::Reset();
        hxt::setup::test::Reset();
        SandboxTest::TearDown();
    }
    static std::string Version(uint32_t ms, uint32_t ls)
    {
        auto b = hxt::setup::test::VersionBlock(ms, ls);
        return std::string(b.begin(), b.end());
    }
    // Moves a file's write time back by whole days from its current value: 5 days is 120 hours
    // earlier.
    void Age(const std::string& p, int days)
    {
        auto t = std::filesystem::last_write_time(Host(p));
        std::filesystem::last_write_time(Host(p), t - std::chrono::hours(24 * days));
    }
};

TEST_F(NwSetup, ClientLibrariesAreReplacedByVersionThenByDate)
{
    // Each row is one library. The shipped copy goes in the Windows folder and a system copy, when
    // given, goes in SYSTEM; replaced says whether the shipped copy stays and is scheduled.
    struct Row {
        const char* name;
        std::string shipped, system;  // "" system: none there
        int shippedAge, systemAge;     // days back
        bool replaced;
    } rows[] = {
        {"NWNET.DLL", "n" + Version(0x00040000, 20), "s" + Version(0x00040000, 10), 5, 0, true},  // newer version, older date
        {"NWPSRV.DLL", "n" + Version(0x00040000, 10), "s" + Version(0x00040000, 20), 0, 5, false},  // older version, newer date
        {"NWLOCALE.DLL", "n" + Version(0x00040000, 10), "s" + Version(0x00040000, 10), 0, 5, false},  // equal: keep
        {"NWCALLS.DLL", "no version", "s" + Version(0x00040000, 10), 0, 5, true},  // dates: shipped newer
        {"NWIPXSPX.DLL", "n" + Version(0x00040000, 10), "", 0, 0, true},  // nothing in the system folder
    };
    // Age follows each Put, so the two copies differ by exactly the given days.
    for (const auto& r : rows) {
        Put(std::string("C:\\WINDOWS\\") + r.name, r.shipped);
        Age(std::string("C:\\WINDOWS\\") + r.name, r.shippedAge);
        if (!r.system.empty()) {
            Put(std::string("C:\\WINDOWS\\SYSTEM\\") + r.name, r.system);
            Age(std::string("C:\\WINDOWS\\SYSTEM\\") + r.name, r.systemAge);
        }
    }
    // With clientPresent at its reset value, CALWIN16.DLL is outside the rows handled, so it stays
    // where it is.
    Put("C:\\WINDOWS\\CALWIN16.DLL", "not in the range without the client");
    ReplaceNovellDlls();
    EXPECT_TRUE(Installer().restartNeeded);
    // Replaced rows wait in the Windows folder for the next start; kept rows are deleted from it.
    for (const auto& r : rows)
        EXPECT_EQ(There(std::string("C:\\WINDOWS\\") + r.name), r.replaced) << r.name;
    EXPECT_TRUE(There("C:\\WINDOWS\\CALWIN16.DLL"));
    // On Windows 95 the replacement goes into WININIT.INI's [rename] section as target=source, one
    // line per replaced row in the order of the rows.
    EXPECT_EQ(Get("C:\\WINDOWS\\WININIT.INI"),
              "[rename]\r\nC:\\WINDOWS\\SYSTEM\\NWNET.DLL=C:\\WINDOWS\\NWNET.DLL\r\n"
              "C:\\WINDOWS\\SYSTEM\\NWCALLS.DLL=C:\\WINDOWS\\NWCALLS.DLL\r\n"
              "C:\\WINDOWS\\SYSTEM\\NWIPXSPX.DLL=C:\\WINDOWS\\NWIPXSPX.DLL\r\n");
    // SimulateRestart carries out the [rename] lines; the kept rows still hold the system copy.
    hxt::setup::test::SimulateRestart();
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\NWNET.DLL"), rows[0].shipped);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\NWPSRV.DLL"), rows[1].system);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\NWLOCALE.DLL"), rows[2].system);
}

// With equal versions the shipped copy is deleted, no WININIT.INI is written and restartNeeded
// stays false.
TEST_F(NwSetup, NothingNewerNoRestart)
{
    Put("C:\\WINDOWS\\SYSTEM\\NWNET.DLL", "s" + Version(0x00040000, 10));
    Put("C:\\WINDOWS\\NWNET.DLL", "n" + Version(0x00040000, 10));
    ReplaceNovellDlls();
    EXPECT_FALSE(Installer().restartNeeded);
    EXPECT_FALSE(There("C:\\WINDOWS\\NWNET.DLL"));
    EXPECT_FALSE(There("C:\\WINDOWS\\WININIT.INI"));
}

// Installed lays out an installed utility: its files, its NLS folder, a config file in the Windows
// folder and its Program Manager group. It also adds an Accessories group, which the uninstall
// must leave alone.
class NwUninstall : public NwSetup {
protected:
    void Installed()
    {
        for (const char* f : {"nwprutil.exe", "nwprutil.hlp", "readme.txt", "NWNET.DLL"})
            Put(std::string("C:\\NWPRUTIL\\") + f, "x");
        for (const char* f : {"UNI_1252.001", "1252_UNI.001", "UNI_COL.001", "UNI_MON.001"})
            Put(std::string("C:\\NWPRUTIL\\NLS\\") + f, "x");
        Put("C:\\WINDOWS\\nwprutil.cfg", "cfg");
        ASSERT_TRUE(ProgmanExecute("[CreateGroup(Kvix NetWare Utility)][ShowGroup(Kvix NetWare Utility,1)]"
                                   "[AddItem(C:\\NWPRUTIL\\nwprutil.exe,Kvix NetWare Utility)]"
                                   "[AddItem(C:\\NWPRUTIL\\nwprutil.hlp,Kvix NetWare Utility Help)]"));
        ASSERT_TRUE(ProgmanExecute("[CreateGroup(Accessories)]"));
    }
};

TEST_F(NwUninstall, RemovesFilesFoldersAndTheProgramGroup)
{
    Installed();
    auto groups = hxt::setup::test::ProgmanGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].items.size(), 2u);
    // The answer is queued before the call that shows the confirmation.
    hxt::user::test::AnswerMessageBox(IDYES);
    EXPECT_EQ(UninstallUtility(), kUninstalled);
    EXPECT_FALSE(There("C:\\NWPRUTIL"));
    EXPECT_FALSE(There("C:\\WINDOWS\\nwprutil.cfg"));
    groups = hxt::setup::test::ProgmanGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Accessories");
    // The uninstall rewrites WIN.INI's [windows] section, which comes back with run= ahead of
    // load=.
    EXPECT_EQ(Get("C:\\WINDOWS\\WIN.INI"), "[windows]\r\nrun=\r\nload=\r\n");
    ASSERT_EQ(hxt::user::test::MessageBoxes().size(), 1u);
    EXPECT_EQ(hxt::user::test::MessageBoxes()[0].text, u"Uninstall NetWare Utility Files?");
}

// A file of the user's own keeps the folder in place. The utility's files still go, an Error box
// follows the question, and the result is kUninstallIncomplete.
TEST_F(NwUninstall, AFolderLeftBehindIsAFailure)
{
    Installed();
    Put("C:\\NWPRUTIL\\user notes.txt", "the user's own file");
    hxt::user::test::AnswerMessageBox(IDYES);
    hxt::user::test::AnswerMessageBox(IDOK);
    EXPECT_EQ(UninstallUtility(), kUninstallIncomplete);
    EXPECT_TRUE(There("C:\\NWPRUTIL\\user notes.txt"));
    EXPECT_FALSE(There("C:\\NWPRUTIL\\nwprutil.exe"));
    const auto& boxes = hxt::user::test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, u"Specified directory could not be removed because it is not empty or is not found!");
    EXPECT_EQ(boxes[1].caption, u"Error");
}

// Results in turn for no folder, a folder without the utility, and a No to the question.
TEST_F(NwUninstall, NoFolderNotInstalledAbortedAndRunning)
{
    EXPECT_EQ(UninstallUtility(), kNoSuchFolder);
    std::filesystem::create_directories(Host("C:\\NWPRUTIL"));
    EXPECT_EQ(UninstallUtility(), kNotInstalledHere);
    Installed();
    hxt::user::test::AnswerMessageBox(IDNO);
    EXPECT_EQ(UninstallUtility(), kUninstallAborted);
    EXPECT_TRUE(There("C:\\NWPRUTIL\\nwprutil.exe"));

    // The utility runs: retry while it does, cancel stops.
    hxt::setup::test::SetFileInUse("C:\\NWPRUTIL\\nwprutil.exe", true);
    // On the reset platform, Windows 95, a file in use counts as the utility running.
    EXPECT_TRUE(IsUtilityRunning("C:\\NWPRUTIL\\nwprutil.exe"));
    // The first answer confirms the uninstall; the second cancels the prompt shown while the
    // utility is running.
    hxt::user::test::AnswerMessageBox(IDYES);
    hxt::user::test::AnswerMessageBox(IDCANCEL);
    EXPECT_EQ(UninstallUtility(), kUninstallAborted);
    EXPECT_TRUE(There("C:\\NWPRUTIL\\nwprutil.exe"));
    hxt::setup::test::SetFileInUse("C:\\NWPRUTIL\\nwprutil.exe", false);
    EXPECT_FALSE(IsUtilityRunning("C:\\NWPRUTIL\\nwprutil.exe"));
    EXPECT_FALSE(IsUtilityRunning("C:\\NWPRUTIL\\none.exe"));
}

// Program Manager rejects a command for a group that does not exist, so ProgmanExecute shows the
// "DdeClientTransaction Failed" box and returns false.
TEST_F(NwUninstall, UnknownProgmanCommandsFail)
{
    hxt::user::test::AnswerMessageBox(IDOK);
    EXPECT_FALSE(ProgmanExecute("[DeleteGroup(No Such Group)]"));
    ASSERT_EQ(hxt::user::test::MessageBoxes().size(), 1u);
    EXPECT_EQ(hxt::user::test::MessageBoxes()[0].text, u"DdeClientTransaction Failed");
}

// With the group already deleted, no DDE failure boxes appear: the question is the only box, and
// Accessories remains.
TEST_F(NwUninstall, AGroupAlreadyGoneSkipsItsCommands)
{
    Installed();
    ASSERT_TRUE(ProgmanExecute("[DeleteGroup(Kvix NetWare Utility)]"));
    hxt::user::test::AnswerMessageBox(IDYES);
    EXPECT_EQ(UninstallUtility(), kUninstalled);
    ASSERT_EQ(hxt::user::test::MessageBoxes().size(), 1u);  // the question only, no DDE failures
    ASSERT_EQ(hxt::setup::test::ProgmanGroups().size(), 1u);
}

TEST_F(NwUninstall, OnWindowsNtTheUtilityRunsWhenItsWindowIsThere)
{
    hxt::setup::test::SetWindowsVersion(4, 0, 1381, "Service Pack 6", 2);
    // InitSetupState is called again after SetWindowsVersion so that the platform reads as NT.
    InitSetupState();
    Installed();
    const std::string exe = "C:\\NWPRUTIL\\nwprutil.exe";
    // The file in use says nothing on NT: its window does.
    hxt::setup::test::SetFileInUse(exe, true);
    EXPECT_FALSE(IsUtilityRunning(exe));
    // On NT the check needs a window of class NwprUtilWClass titled "Kvix NetWare Utility"; the
    // window with another title shows that the class alone is not enough.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "NwprUtilWClass";
    RegisterClassA(&wc);
    HWND other = CreateWindowExA(0, "NwprUtilWClass", "Another title", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    EXPECT_FALSE(IsUtilityRunning(exe));
    HWND w = CreateWindowExA(0, "NwprUtilWClass", "Kvix NetWare Utility", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
    EXPECT_TRUE(IsUtilityRunning(exe));
    EXPECT_FALSE(IsUtilityRunning("C:\\NWPRUTIL\\none.exe"));
    // Once both windows are gone the result is false again, even though the file is still in use.
    DestroyWindow(w);
    DestroyWindow(other);
    EXPECT_FALSE(IsUtilityRunning(exe));
    UnregisterClassA("NwprUtilWClass", nullptr);
}

// With the client present, the replaced rows differ by platform: CLXWIN16.DLL is replaced only on
// NT, and NWNET.DLL through NWCALLS.DLL are replaced on neither.
TEST_F(NwSetup, ClientRowsByPlatform)
{
    struct Case {
        const char* what;
        bool nt;
        std::vector<std::string> replaced;
    } cases[] = {
        {"Windows 95 with the client", false,
         {"CALWIN16.DLL", "CLNWIN16.DLL", "NCPWIN16.DLL", "LOCWIN16.DLL", "NETWIN16.DLL", "NWIPXSPX.DLL",
          "PRTWIN16.DLL"}},
        {"Windows NT with the client", true,
         {"CALWIN16.DLL", "CLNWIN16.DLL", "NCPWIN16.DLL", "LOCWIN16.DLL", "NETWIN16.DLL", "NWIPXSPX.DLL",
          "PRTWIN16.DLL", "CLXWIN16.DLL"}},
    };
    // Twelve names, each given a "new" copy in the Windows folder.
    const char* all[] = {"NWNET.DLL",    "NWPSRV.DLL",   "NWLOCALE.DLL", "NWCALLS.DLL",  "CALWIN16.DLL",
                         "CLNWIN16.DLL", "NCPWIN16.DLL", "LOCWIN16.DLL", "NETWIN16.DLL", "NWIPXSPX.DLL",
                         "PRTWIN16.DLL", "CLXWIN16.DLL"};
    for (const auto& c : cases) {
        // The Windows version stays set for later cases; the Windows 95 case comes first and uses
        // the platform left by the reset.
        if (c.nt)
            hxt::setup::test::SetWindowsVersion(4, 0, 1381, "Service Pack 6", 2);
        InitSetupState();
        // Set after InitSetupState, which resets it.
        Installer().clientPresent = true;
        for (const char* f : all)
            Put(Installer().windowsDir + f, std::string("new ") + f);
        // The program has them loaded: on Windows NT the list of delayed moves is read first.
        ASSERT_TRUE(LoadRegistryCalls());
        EXPECT_TRUE(ReplaceNovellDlls()) << c.what;
        ReleaseRegistryCalls();
        for (const char* f : all) {
            bool expected = std::find(c.replaced.begin(), c.replaced.end(), f) != c.replaced.end();
            // A replaced row waits in the Windows folder; one out of the range stays untouched there too.
            EXPECT_TRUE(There(Installer().windowsDir + f)) << c.what << " " << f;
            // Only Windows 95 writes WININIT.INI, and there each replaced row appears as a source
            // path.
            if (!c.nt) {
                std::string scheduled = Get("C:\\WINDOWS\\WININIT.INI");
                EXPECT_EQ(scheduled.find(std::string("=C:\\WINDOWS\\") + f) != std::string::npos, expected)
                    << c.what << " " << f;
            }
        }
        if (c.nt) {
            // The delayed moves: each replaced row twice (delete the old, move the new).
            hxt::test::RestartSystem();
            for (const char* f : all)
                EXPECT_EQ(Get(Installer().systemDir + f) == std::string("new ") + f,
                          std::find(c.replaced.begin(), c.replaced.end(), f) != c.replaced.end())
                    << c.what << " " << f;
        }
        // WININIT.INI is removed between cases.
        std::filesystem::remove(Host("C:\\WINDOWS\\WININIT.INI"));
    }
}

}  // namespace
}  // namespace nwsetup
