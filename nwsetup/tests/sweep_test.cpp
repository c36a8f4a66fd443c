// Failure sweeps of the set-up: each registry save and each file step of the install, and of
// the uninstall, fails in turn; a clean retry, a clean uninstall and the next start of
// Windows then leave the machine as it was before the first install, another product's
// libraries in the Windows and system folders included.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "fault_control.h"
#include "flow_fixture.h"
#include "machine_dump.h"

namespace nwsetup::test {
namespace {

enum class Fault { kRegistrySave, kFileStep };

class SetupSweep : public Flow {
protected:
    void SetUp() override
    {
        Flow::SetUp();
        Prepare();
    }
    bool nt_ = false;
    void TearDown() override
    {
        Arm(Fault::kRegistrySave, 0);
        Arm(Fault::kFileStep, 0);
        Flow::TearDown();
    }
    // A fresh machine under its own root, for one run of a sweep.
    void FreshMachine(bool nt = false)
    {
        Arm(Fault::kRegistrySave, 0);
        Arm(Fault::kFileStep, 0);
        hxt::sandbox::SetRoot(root() + "/run" + std::to_string(++runs_));
        BuildMachine();
        Prepare(nt);
    }
    // The system's and another product's libraries, with times and modes of their own. On
    // Windows 95: the shipped NWNET.DLL (4.0.0.20) waits in the Windows folder to replace the
    // system's older copy; the shipped NWCALLS.DLL (4.0.0.5) waits in the set-up's folder,
    // since another product keeps an NWCALLS.DLL in the Windows folder, to replace the
    // system's older copy. On Windows NT with the client the same for CALWIN16.DLL and
    // CLXWIN16.DLL (4.0.0.20), by delayed moves. The other product's NWPSRV.DLL in the system
    // folder is not shipped.
    void Prepare(bool nt = false)
    {
        nt_ = nt;
        if (nt) {
            hxt::setup::test::SetWindowsVersion(4, 0, 1381, "Service Pack 6", 2);
            NovellClient(true);
            HKEY key = nullptr;  // there on every Windows NT
            ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
        const char* replaced = nt ? "CALWIN16.DLL" : "NWNET.DLL";
        const char* kept = nt ? "CLXWIN16.DLL" : "NWCALLS.DLL";
        // An empty "load" key would be written again by every uninstall.
        Put("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=nwpopup.exe\r\nrun=\r\n");
        DefaultNls(nt ? "C:\\WINDOWS\\SYSTEM\\NLS" : "C:\\WINDOWS\\NLS");
        const std::string sys = "C:\\WINDOWS\\SYSTEM\\", win = "C:\\WINDOWS\\";
        Put(sys + replaced, "system's" + Version(0x00040000, 10));
        Put(sys + kept, "system's" + Version(0x00040000, 1));
        Put(win + kept, "other product's" + Version(0x00040000, 3));
        Put(sys + "NWPSRV.DLL", "other product's" + Version(0x00040000, 3));
        int hours = 100000;
        for (const std::string& f : {sys + replaced, sys + kept, win + kept, sys + "NWPSRV.DLL", win + "WIN.INI"}) {
            std::filesystem::permissions(Host(f), std::filesystem::perms(0644));
            std::filesystem::last_write_time(Host(f), std::filesystem::file_time_type(std::chrono::hours(hours += 10)));
        }
    }
    static void Arm(Fault f, long n)
    {
        if (f == Fault::kRegistrySave)
            hxt::test::FailNthRegistrySave(n);
        else
            hxt::test::FailNthFileStep(n);
    }
    static long Count(Fault f) { return f == Fault::kRegistrySave ? hxt::test::RegistrySaves() : hxt::test::FileSteps(); }
    static const char* Name(Fault f) { return f == Fault::kRegistrySave ? "registry save" : "file step"; }

    // The install through its dialogs; whether it said it succeeded.
    bool Install()
    {
        ut::Reset();
        ut::PressLater(kIdContinue);
        ut::PressLater(kIdContinue);
        ut::AnswerMessageBox(IDOK);  // installed, or failed
        ut::AnswerMessageBox(IDNO);  // restart later
        EXPECT_EQ(Run(), 0);
        const auto boxes = Boxes();
        return !boxes.empty() && boxes[0] == kSuccess;
    }
    // The uninstall as the custom-install dialog's button runs it; its result.
    int Uninstall()
    {
        ut::Reset();
        InitSetupState();
        ut::AnswerMessageBox(IDYES);
        // The program has them loaded while its dialogs run.
        EXPECT_TRUE(LoadRegistryCalls());
        int r = UninstallUtility();
        ReleaseRegistryCalls();
        // A finished uninstall has nothing to report (a failed look at the utility's file
        // may have asked to close it first).
        if (r == kUninstalled) {
            for (const auto& box : Boxes())
                EXPECT_TRUE(box.rfind(u"Uninstall: Uninstall NetWare", 0) == 0 ||
                            box.rfind(u"Uninstall Message: Kvix NetWare Utility is currently running", 0) == 0)
                    << std::string(box.begin(), box.end());
        }
        return r;
    }
    // The next start of Windows: WININIT.INI on Windows 95, the delayed moves on Windows NT.
    void Restart()
    {
        if (nt_)
            hxt::test::RestartSystem();
        else
            hxt::setup::test::SimulateRestart();
    }

private:
    int runs_ = 0;
};

TEST_F(SetupSweep, EveryFailedInstallStepIsMadeGoodByARetryAndTheUninstall)
{
    for (bool nt : {false, true})
    for (Fault f : {Fault::kRegistrySave, Fault::kFileStep}) {
        SCOPED_TRACE(nt ? "Windows NT" : "Windows 95");
        FreshMachine(nt);
        Arm(f, 0);
        ASSERT_TRUE(Install());
        const long steps = Count(f);
        if (f == Fault::kFileStep) {
            ASSERT_GT(steps, 20) << Name(f);
        }
        for (long n = 1; n <= steps; ++n) {
            FreshMachine(nt);
            const hxt::test::Machine before = hxt::test::MachineDump();
            Arm(f, n);
            EXPECT_FALSE(Install()) << Name(f) << " " << n << ": a failed step is no successful installation";
            Arm(f, 0);
            ASSERT_TRUE(Install()) << Name(f) << " " << n;
            EXPECT_EQ(Uninstall(), kUninstalled) << Name(f) << " " << n;
            Restart();
            EXPECT_EQ(hxt::test::Differences(before, hxt::test::MachineDump()), "")
                << Name(f) << " " << n << " failed, retried, uninstalled, restarted";
        }
    }
}

TEST_F(SetupSweep, EveryFailedUninstallStepIsFinishedByACleanRetry)
{
    for (bool nt : {false, true})
    for (Fault f : {Fault::kRegistrySave, Fault::kFileStep}) {
        SCOPED_TRACE(nt ? "Windows NT" : "Windows 95");
        FreshMachine(nt);
        ASSERT_TRUE(Install());
        Arm(f, 0);
        ASSERT_EQ(Uninstall(), kUninstalled);
        const long steps = Count(f);
        if (f == Fault::kFileStep) {
            ASSERT_GT(steps, 10) << Name(f);
        }
        bool folderLeft = false, noteLeft = false;
        for (long n = 1; n <= steps; ++n) {
            FreshMachine(nt);
            const hxt::test::Machine before = hxt::test::MachineDump();
            ASSERT_TRUE(Install()) << Name(f) << " " << n;
            Arm(f, n);
            int first = Uninstall();
            Arm(f, 0);
            if (first == kUninstalled) {
                // Said to be done: nothing of the set-up is left, nothing waits for the start.
                Restart();
                EXPECT_EQ(hxt::test::Differences(before, hxt::test::MachineDump()), "") << Name(f) << " " << n;
                continue;
            }
            EXPECT_EQ(first, kUninstallIncomplete) << Name(f) << " " << n;
            if (There("C:\\NWPRUTIL") && !There("C:\\NWPRUTIL\\nwprutil.exe") &&
                std::filesystem::is_empty(Host("C:\\NWPRUTIL"))) {
                // The removal of the emptied install folder failed, with its message; the file
                // that marks the installation is gone, and the retry finishes all the same.
                EXPECT_EQ(Boxes().back(), u"Error: Specified directory could not be removed because it is not empty "
                                          u"or is not found!");
                folderLeft = true;
            }
            if (!There("C:\\NWPRUTIL"))
                noteLeft = true;  // only the uninstall's own note stayed
            EXPECT_EQ(Uninstall(), kUninstalled) << Name(f) << " " << n;
            EXPECT_FALSE(There("C:\\NWPRUTIL")) << Name(f) << " " << n;
            Restart();
            EXPECT_EQ(hxt::test::Differences(before, hxt::test::MachineDump()), "")
                << Name(f) << " " << n << " failed, retried, restarted";
        }
        // The file sweep reaches the last two steps.
        EXPECT_EQ(folderLeft, f == Fault::kFileStep);
        EXPECT_EQ(noteLeft, f == Fault::kFileStep);
    }
}

// The kill sweeps, one test per system and kind of step, so that each stays within its limit
// on a busy machine (every step is a program killed, a retry and a machine compared).
struct KillCase {
    bool nt;
    Fault fault;
};

class SetupKillSweep : public SetupSweep, public ::testing::WithParamInterface<KillCase> {};

INSTANTIATE_TEST_SUITE_P(Systems, SetupKillSweep,
                         ::testing::Values(KillCase{false, Fault::kRegistrySave}, KillCase{false, Fault::kFileStep},
                                           KillCase{true, Fault::kRegistrySave}, KillCase{true, Fault::kFileStep}),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                             return std::string(info.param.nt ? "WindowsNt" : "Windows95") +
                                    (info.param.fault == Fault::kRegistrySave ? "RegistrySaves" : "FileSteps");
                         });

// An install killed at a file step or registry save (nothing after it runs): a retry and
// the uninstall give back the machine, another product's libraries included.
TEST_P(SetupKillSweep, AnInstallKilledAtAnyStepIsMadeGoodByARetryAndTheUninstall)
{
    const bool nt = GetParam().nt;
    const Fault f = GetParam().fault;
    FreshMachine(nt);
    Arm(f, 0);
    ASSERT_TRUE(Install());
    const long steps = Count(f);
    for (long n = 1; n <= steps; ++n) {
        FreshMachine(nt);
        const hxt::test::Machine before = hxt::test::MachineDump();
        EXPECT_TRUE(hxt::test::EndedAtStep(
            hxt::test::StatusOfRunEndedAt(f == Fault::kRegistrySave, n, [&] { Install(); })))
            << Name(f) << " " << n;
        ASSERT_TRUE(Install()) << Name(f) << " " << n;
        EXPECT_EQ(Uninstall(), kUninstalled) << Name(f) << " " << n;
        Restart();
        EXPECT_EQ(hxt::test::Differences(before, hxt::test::MachineDump()), "")
            << Name(f) << " " << n << " killed, retried, uninstalled, restarted";
    }
}

TEST_F(SetupSweep, AnUninstallBeforeTheRestartTakesBackTheReplacements)
{
    const hxt::test::Machine before = hxt::test::MachineDump();
    ASSERT_TRUE(Install());
    EXPECT_EQ(Get("C:\\WINDOWS\\WININIT.INI"), "[rename]\r\nC:\\WINDOWS\\SYSTEM\\NWNET.DLL=C:\\WINDOWS\\NWNET.DLL\r\n"
                                               "C:\\WINDOWS\\SYSTEM\\NWCALLS.DLL=C:\\WINDOWS\\NWSAVE\\NWCALLS.DLL\r\n");
    // Another product schedules its own work meanwhile.
    Put("C:\\WINDOWS\\WININIT.INI", Get("C:\\WINDOWS\\WININIT.INI") + "NUL=C:\\OTHER\\OLD.TMP\r\n");
    EXPECT_EQ(Uninstall(), kUninstalled);
    EXPECT_EQ(Get("C:\\WINDOWS\\WININIT.INI"), "[rename]\r\nNUL=C:\\OTHER\\OLD.TMP\r\n");
    EXPECT_FALSE(There("C:\\WINDOWS\\NWNET.DLL"));
    EXPECT_FALSE(There("C:\\WINDOWS\\NWSAVE"));
    std::filesystem::remove(Host("C:\\WINDOWS\\WININIT.INI"));
    EXPECT_EQ(hxt::test::Differences(before, hxt::test::MachineDump()), "");
}

TEST_F(SetupSweep, AnotherProductsReplacementOfTheSameLibraryStaysScheduled)
{
    // Another product has left its own NWNET.DLL to the next start, named in lower case, in a
    // WININIT.INI whose last line has no line break.
    const std::string other = "[rename]\r\nc:\\windows\\system\\nwnet.dll=C:\\OTHER\\NWNET.DLL";
    Put("C:\\WINDOWS\\WININIT.INI", other);
    const hxt::test::Machine before = hxt::test::MachineDump();
    ASSERT_TRUE(Install());
    EXPECT_NE(Get("C:\\WINDOWS\\WININIT.INI").find("=C:\\OTHER\\NWNET.DLL"), std::string::npos);
    EXPECT_EQ(Uninstall(), kUninstalled);
    // The line is kept whole; the file only gains the line break of its last line.
    EXPECT_EQ(Get("C:\\WINDOWS\\WININIT.INI"), other + "\r\n");
    EXPECT_EQ(hxt::test::Differences(before, hxt::test::MachineDump()), "changed FILE /WINDOWS/WININIT.INI\n");
}

TEST_F(SetupSweep, InstalledTwiceWithOrWithoutARestartBetweenThenUninstalled)
{
    for (bool nt : {false, true})
        for (bool restartBetween : {false, true}) {
            SCOPED_TRACE(std::string(nt ? "Windows NT" : "Windows 95") + (restartBetween ? ", restarted" : ""));
            FreshMachine(nt);
            const hxt::test::Machine before = hxt::test::MachineDump();
            ASSERT_TRUE(Install());
            if (restartBetween)
                Restart();
            ASSERT_TRUE(Install());
            EXPECT_EQ(Uninstall(), kUninstalled);
            Restart();
            hxt::test::Machine after = hxt::test::MachineDump();
            after.erase("FILE /WINDOWS/WININIT.BAK");  // what Windows 95 keeps of a WININIT.INI it ran
            EXPECT_EQ(hxt::test::Differences(before, after), "");
        }
}

TEST_F(SetupSweep, ReadOnlyLibrariesOfTheSystemAndOfAnotherProductComeBack)
{
    for (bool nt : {false, true}) {
        SCOPED_TRACE(nt ? "Windows NT" : "Windows 95");
        FreshMachine(nt);
        for (const char* f : {"C:\\WINDOWS\\SYSTEM\\NWNET.DLL", "C:\\WINDOWS\\NWCALLS.DLL", "C:\\WINDOWS\\SYSTEM\\CALWIN16.DLL",
                              "C:\\WINDOWS\\CLXWIN16.DLL"})
            if (There(f)) {
                std::filesystem::permissions(Host(f), std::filesystem::perms(0444));
            }
        const hxt::test::Machine before = hxt::test::MachineDump();
        bool installed = Install();
        if (installed) {
            Restart();
            EXPECT_EQ(Uninstall(), kUninstalled);
        }
        Restart();
        hxt::test::Machine after = hxt::test::MachineDump();
        after.erase("FILE /WINDOWS/WININIT.BAK");
        EXPECT_EQ(hxt::test::Differences(before, after), "") << (installed ? "installed" : "failed");
    }
}

TEST_F(SetupSweep, AnotherProductsDelayedMovesOfTheSameLibrariesStayOnWindowsNt)
{
    FreshMachine(true);
    // Another product has left to the next start the deletion of the system's CALWIN16.DLL
    // and a move over CLXWIN16.DLL.
    Put("C:\\OTHER\\CLXWIN16.DLL", "other product's new" + Version(0x00040000, 30));
    ASSERT_TRUE(MoveFileExA("C:\\WINDOWS\\SYSTEM\\CALWIN16.DLL", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExA("C:\\OTHER\\CLXWIN16.DLL", "C:\\WINDOWS\\SYSTEM\\CLXWIN16.DLL",
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    const hxt::test::Machine before = hxt::test::MachineDump();
    ASSERT_TRUE(Install());
    EXPECT_FALSE(There("C:\\WINDOWS\\CALWIN16.DLL"));
    EXPECT_EQ(Uninstall(), kUninstalled);
    EXPECT_EQ(hxt::test::Differences(before, hxt::test::MachineDump()), "");
    // The next start does what the other product asked for.
    hxt::test::RestartSystem();
    EXPECT_FALSE(There("C:\\WINDOWS\\SYSTEM\\CALWIN16.DLL"));
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\CLXWIN16.DLL"), "other product's new" + Version(0x00040000, 30));
}

TEST_F(SetupSweep, AFailedPutBackIsNoSuccess)
{
    ASSERT_TRUE(Install());
    Restart();  // the shipped NWNET.DLL replaces the system's
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\NWNET.DLL"), Get("C:\\DISK1\\NWNET.DLL"));
    hxt::setup::test::SetFileInUse("C:\\WINDOWS\\SYSTEM\\NWNET.DLL", true);
    EXPECT_EQ(Uninstall(), kUninstallIncomplete);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], u"Uninstall Message: Uninstall is not complete: C:\\WINDOWS\\SYSTEM\\NWNET.DLL could not be put "
                        u"back. Please close the programs that may use it, and uninstall again.");
    EXPECT_TRUE(There("C:\\NWPRUTIL\\nwprutil.exe"));
    EXPECT_TRUE(There("C:\\WINDOWS\\NWSAVE\\SYSTEM\\NWNET.DLL"));
    hxt::setup::test::SetFileInUse("C:\\WINDOWS\\SYSTEM\\NWNET.DLL", false);
    EXPECT_EQ(Uninstall(), kUninstalled);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\NWNET.DLL"), "system's" + Version(0x00040000, 10));
}

TEST_F(SetupSweep, AFileThatStaysKeepsTheInstallationForARetry)
{
    ASSERT_TRUE(Install());
    hxt::setup::test::SetFileInUse("C:\\NWPRUTIL\\readme.txt", true);
    EXPECT_EQ(Uninstall(), kUninstallIncomplete);
    EXPECT_EQ(Boxes().back(), u"Uninstall Message: Uninstall is not complete: C:\\NWPRUTIL\\readme.txt could not be "
                              u"removed. Please close the programs that may use it, and uninstall again.");
    EXPECT_TRUE(There("C:\\NWPRUTIL\\nwprutil.exe"));
    hxt::setup::test::SetFileInUse("C:\\NWPRUTIL\\readme.txt", false);
    EXPECT_EQ(Uninstall(), kUninstalled);
    EXPECT_FALSE(There("C:\\NWPRUTIL"));
}

TEST_F(SetupSweep, AFolderKeptForTheUsersFileIsRemovedOnceItIsEmpty)
{
    const hxt::test::Machine before = hxt::test::MachineDump();
    ASSERT_TRUE(Install());
    Put("C:\\NWPRUTIL\\MY NOTES.TXT", "the user's own");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Uninstall(), kUninstallIncomplete) << i;
        EXPECT_EQ(Boxes().back(), u"Error: Specified directory could not be removed because it is not empty "
                                  u"or is not found!")
            << i;
        EXPECT_EQ(Get("C:\\NWPRUTIL\\MY NOTES.TXT"), "the user's own");
    }
    // Another folder without the utility is still no installation.
    std::filesystem::create_directories(Host("C:\\OTHER"));
    ut::Reset();
    InitSetupState();
    Installer().installDir = "C:\\OTHER";
    EXPECT_EQ(UninstallUtility(), kNotInstalledHere);
    std::filesystem::remove(Host("C:\\OTHER"));

    std::filesystem::remove(Host("C:\\NWPRUTIL\\MY NOTES.TXT"));
    EXPECT_EQ(Uninstall(), kUninstalled);
    Restart();
    EXPECT_EQ(hxt::test::Differences(before, hxt::test::MachineDump()), "");
}

// An uninstall killed at a file step or registry save (nothing after it runs): the next one
// finishes it, and the next start leaves the machine as before the install.
TEST_P(SetupKillSweep, AnUninstallKilledAtAnyStepIsFinishedByTheNext)
{
    const bool nt = GetParam().nt;
    const Fault f = GetParam().fault;
    FreshMachine(nt);
    ASSERT_TRUE(Install());
    Arm(f, 0);
    ASSERT_EQ(Uninstall(), kUninstalled);
    const long steps = Count(f);
    for (long n = 1; n <= steps; ++n) {
        FreshMachine(nt);
        const hxt::test::Machine before = hxt::test::MachineDump();
        ASSERT_TRUE(Install()) << Name(f) << " " << n;
        EXPECT_TRUE(hxt::test::EndedAtStep(
            hxt::test::StatusOfRunEndedAt(f == Fault::kRegistrySave, n, [&] { Uninstall(); })))
            << Name(f) << " " << n;
        EXPECT_EQ(Uninstall(), kUninstalled) << Name(f) << " " << n;
        Restart();
        EXPECT_EQ(hxt::test::Differences(before, hxt::test::MachineDump()), "")
            << Name(f) << " " << n << " killed, uninstalled again, restarted";
    }
}

// An uninstall that stopped at the libraries' put-back, whose install folder the user then
// removed by hand: the retry still puts the libraries back and takes back what the next start
// would do, and says it is done only then.
TEST_F(SetupSweep, AnUninstallWhoseFolderWasRemovedByHandIsStillFinished)
{
    for (bool nt : {false, true}) {
        SCOPED_TRACE(nt ? "Windows NT" : "Windows 95");
        FreshMachine(nt);
        const hxt::test::Machine before = hxt::test::MachineDump();
        ASSERT_TRUE(Install());
        const std::string saved = nt ? "C:\\WINDOWS\\NWSAVE\\SYSTEM\\CALWIN16.DLL" : "C:\\WINDOWS\\NWSAVE\\NWCALLS.DLL";
        ASSERT_TRUE(There(saved));
        hxt::setup::test::SetFileInUse(saved, true);
        EXPECT_EQ(Uninstall(), kUninstallIncomplete);
        hxt::setup::test::SetFileInUse(saved, false);
        ASSERT_TRUE(There("C:\\WINDOWS\\NWSAVE"));
        std::filesystem::remove_all(Host("C:\\NWPRUTIL"));
        EXPECT_EQ(Uninstall(), kUninstalled);
        Restart();
        EXPECT_EQ(hxt::test::Differences(before, hxt::test::MachineDump()), "");
    }
}

}  // namespace
}  // namespace nwsetup::test
