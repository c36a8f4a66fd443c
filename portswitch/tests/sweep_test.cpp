// Failure sweeps: each registry save and each file step of an install, and of an uninstall,
// fails in turn; the uninstall that follows (a clean one after a failed one) brings the
// machine back to what it was before the first install, key by key and byte by byte.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fault_control.h"
#include "switch_fixture.h"
#include "win/file.h"
#include "win/sysinfo.h"

namespace portrest::test {
namespace {

enum class Fault { kRegistrySave, kFileStep };

class Sweep : public SwitcherTest {
protected:
    // A fresh Windows 95 machine under its own root, for one run of a sweep.
    void FreshMachine()
    {
        Arm(Fault::kRegistrySave, 0);
        Arm(Fault::kFileStep, 0);
        hxt::sandbox::SetRoot(root() + "/run" + std::to_string(++runs_));
        hxt::setup::test::Reset();
        BuildMachine();
    }
    static void Arm(Fault f, long n)
    {
        if (f == Fault::kRegistrySave)
            hxt::test::FailNthRegistrySave(n);
        else
            hxt::test::FailNthFileStep(n);
    }
    static long Count(Fault f)
    {
        return f == Fault::kRegistrySave ? hxt::test::RegistrySaves() : hxt::test::FileSteps();
    }
    static const char* Name(Fault f) { return f == Fault::kRegistrySave ? "registry save" : "file step"; }
    // The last save of an install crosses out the note of its copies' temporary files, which
    // it makes once none is left: the install stands when that save fails or is killed, and
    // the next run crosses the note out. A second install then finds the package's LPT.VXD on
    // a switched port, which the version gate refuses.
    bool NoteOnly(Fault f, long n, long steps)
    {
        if (f != Fault::kRegistrySave || n != steps)
            return false;
        EXPECT_EQ(Read(kMakerKey).count("HDKEYCOPYING"), 1u) << "the last save is not the note's";
        return true;
    }
    // The install as the program runs it once its window and folder exist.
    bool Install()
    {
        ResetSwitcher();
        Switcher().mode = kModeInst;
        std::filesystem::create_directories(Host("C:\\WINDOWS\\QEPORT"));
        return InstallPortDriver();
    }
    // An install killed at a registry save or a file step: nothing after it runs, no rollback
    // either.
    void KilledInstall(Fault f, long n)
    {
        EXPECT_TRUE(hxt::test::EndedAtStep(
            hxt::test::StatusOfRunEndedAt(f == Fault::kRegistrySave, n, [&] { Install(); })))
            << Name(f) << " " << n;
    }
    // The uninstall, and the start of Windows that carries out what it left to WININIT.INI.
    void Uninstall()
    {
        EXPECT_EQ(Run("uninst"), 0);
        if (There("C:\\WINDOWS\\WININIT.INI"))
            hxt::setup::test::SimulateRestart();
    }

    // The package's files that are still there and that WININIT.INI does not name.
    std::string Unscheduled()
    {
        const std::string wininit = Upper(Wininit());
        std::string out;
        for (const char* file : {"C:\\WINDOWS\\SYSTEM\\KXLPT.VXD", "C:\\WINDOWS\\SYSTEM\\QELPT.INF",
                                 "C:\\WINDOWS\\INF\\QELLPT.INF", "C:\\WINDOWS\\QEPORT\\LPT.ORG",
                                 "C:\\WINDOWS\\SYSTEM\\PORTREST.EXE"}) {
            if (!There(file))
                continue;
            if (wininit.find("=" + Upper(file) + "\r\n") == std::string::npos &&
                wininit.find("=" + Upper(ShortOf(file)) + "\r\n") == std::string::npos)
                out += std::string(file) + "\n";
        }
        return out;
    }
    static std::string ShortOf(const std::string& file)
    {
        char buf[MAX_PATH] = "";
        DWORD n = GetShortPathNameA(file.c_str(), buf, sizeof buf);
        return n && n < sizeof buf ? std::string(buf, n) : file;
    }

private:
    int runs_ = 0;
};

TEST_F(Sweep, EveryFailedInstallStepIsUndoneByTheUninstall)
{
    for (Fault f : {Fault::kRegistrySave, Fault::kFileStep}) {
        FreshMachine();
        Arm(f, 0);
        ASSERT_TRUE(Install());
        const long steps = Count(f);
        ASSERT_GT(steps, 5) << Name(f);
        for (long n = 1; n <= steps; ++n) {
            // The failed install, then the uninstall.
            FreshMachine();
            Machine before = MachineDump();
            Arm(f, n);
            bool installed = Install();
            EXPECT_EQ(installed, NoteOnly(f, n, steps)) << Name(f) << " " << n;
            Arm(f, 0);
            Uninstall();
            EXPECT_EQ(Differences(before, MachineDump()), "") << Name(f) << " " << n << " failed, then uninst";
            EXPECT_FALSE(Exists(kMakerKey)) << Name(f) << " " << n;

            // The failed install, a second try that succeeds, then the uninstall: the
            // system's driver is not lost and no orphan key is left.
            FreshMachine();
            before = MachineDump();
            Arm(f, n);
            Install();
            Arm(f, 0);
            bool noteOnly = NoteOnly(f, n, steps);
            ASSERT_EQ(Install(), !noteOnly) << Name(f) << " " << n;
            EXPECT_EQ(Get("C:\\WINDOWS\\QEPORT\\LPT.ORG"), systemLpt_) << Name(f) << " " << n;
            EXPECT_EQ(Subkeys("System\\CurrentControlSet\\Services\\Class\\Ports"),
                      (std::vector<std::string>{"0000", "0001", "0002"}))
                << Name(f) << " " << n;
            Uninstall();
            EXPECT_EQ(Differences(before, MachineDump()), "") << Name(f) << " " << n << " failed, retried, then uninst";
        }
    }
}

// The machine without its files' times: each run has a machine of its own, made at its own
// time (the times that the uninstall keeps are compared by the sweeps above).
hxt::test::Machine WithoutFileTimes(hxt::test::Machine m)
{
    for (auto& [k, v] : m)
        if (k.rfind("FILE ", 0) == 0 && v.rfind("written ", 0) == 0)
            v = v.substr(v.find(" mode "));
    return m;
}

TEST_F(Sweep, AFailedInstallIsRepairedByARetry)
{
    // A clean install's machine, to compare with.
    FreshMachine();
    ASSERT_TRUE(Install());
    const Machine clean = WithoutFileTimes(MachineDump());
    for (Fault f : {Fault::kRegistrySave, Fault::kFileStep}) {
        FreshMachine();
        Arm(f, 0);
        ASSERT_TRUE(Install());
        const long steps = Count(f);
        for (long n = 1; n <= steps; ++n) {
            FreshMachine();
            Arm(f, n);
            bool installed = Install();
            bool noteOnly = NoteOnly(f, n, steps);
            EXPECT_EQ(installed, noteOnly) << Name(f) << " " << n;
            Arm(f, 0);
            ASSERT_EQ(Install(), !noteOnly) << Name(f) << " " << n;
            EXPECT_EQ(Differences(clean, WithoutFileTimes(MachineDump())), "")
                << Name(f) << " " << n << " failed, then retried";
        }
    }
}

// The kill sweep in parts (a kind of step, every other step of it), so that each part stays
// within its limit on a busy machine: every step is two killed installs, a retry, two
// uninstalls and machines compared.
constexpr long kKillParts = 2;

struct KillPart {
    Fault fault;
    long part;  // the steps n with (n - 1) % kKillParts == part
};

class KillSweep : public Sweep, public ::testing::WithParamInterface<KillPart> {};

INSTANTIATE_TEST_SUITE_P(Parts, KillSweep,
                         ::testing::Values(KillPart{Fault::kRegistrySave, 0}, KillPart{Fault::kRegistrySave, 1},
                                           KillPart{Fault::kFileStep, 0}, KillPart{Fault::kFileStep, 1}),
                         [](const ::testing::TestParamInfo<KillPart>& info) {
                             return std::string(info.param.fault == Fault::kRegistrySave ? "RegistrySaves"
                                                                                          : "FileSteps") +
                                    (info.param.part == 0 ? "Odd" : "Even");
                         });

// An install killed at a registry save or a file step (nothing after it runs, no rollback
// either): the uninstall that follows brings the machine back, and a retried install gives
// the machine a clean install gives, with no temporary file of the killed one left. Another
// program's file among the names of the version library's temporary files stays.
TEST_P(KillSweep, AnInstallKilledAtAnyStepIsUndoneByTheUninstall)
{
    const std::string foreignTemp = "C:\\WINDOWS\\SYSTEM\\VER0001.TMP";
    auto freshMachine = [&] {
        FreshMachine();
        Put(foreignTemp, "another program's file on its way");
    };
    // A clean install's machine, to compare a retried one with.
    freshMachine();
    ASSERT_TRUE(Install());
    const Machine clean = WithoutFileTimes(MachineDump());
    const Fault f = GetParam().fault;
    freshMachine();
    Arm(f, 0);
    ASSERT_TRUE(Install());
    const long steps = Count(f);
    for (long n = 1 + GetParam().part; n <= steps; n += kKillParts) {
        freshMachine();
        Machine before = MachineDump();
        KilledInstall(f, n);
        Uninstall();
        EXPECT_EQ(Differences(before, MachineDump()), "") << Name(f) << " " << n << " killed, then uninst";

        freshMachine();
        before = MachineDump();
        KilledInstall(f, n);
        bool noteOnly = NoteOnly(f, n, steps);
        ASSERT_EQ(Install(), !noteOnly) << Name(f) << " " << n << " killed, then retried";
        EXPECT_EQ(Differences(clean, WithoutFileTimes(MachineDump())), "")
            << Name(f) << " " << n << " killed, then retried";
        Uninstall();
        EXPECT_EQ(Differences(before, MachineDump()), "") << Name(f) << " " << n << " killed, retried, then uninst";
    }
}

// A killed install's temporary file that cannot be deleted: a retried install fails without
// a change until it can, and the uninstall leaves it to the next start of Windows.
TEST_F(Sweep, ALeftoverThatCannotGoNowIsNotForgotten)
{
    const std::string leftover = "C:\\WINDOWS\\SYSTEM\\kxlpt.vxd.new";
    long n = 0;  // the file step at which a kill leaves the driver's expansion behind
    for (long k = 1; k < 100 && !n; ++k) {
        FreshMachine();
        KilledInstall(Fault::kFileStep, k);
        if (There(leftover))
            n = k;
    }
    ASSERT_NE(n, 0);

    FreshMachine();
    KilledInstall(Fault::kFileStep, n);
    const Machine killed = MachineDump();
    hxt::setup::test::SetFileInUse(leftover, true);
    EXPECT_FALSE(Install());
    EXPECT_EQ(Differences(killed, MachineDump()), "");
    hxt::setup::test::SetFileInUse(leftover, false);
    ASSERT_TRUE(Install());
    EXPECT_FALSE(There(leftover));
    EXPECT_EQ(Read(kMakerKey).count("HDKEYCOPYING"), 0u);

    FreshMachine();
    const Machine before = MachineDump();
    KilledInstall(Fault::kFileStep, n);
    hxt::setup::test::SetFileInUse(leftover, true);
    EXPECT_EQ(Run("uninst"), 0);
    EXPECT_NE(Upper(Wininit()).find("NUL=" + Upper(leftover) + "\r\n"), std::string::npos) << Wininit();
    hxt::setup::test::SetFileInUse(leftover, false);
    hxt::setup::test::SimulateRestart();
    EXPECT_EQ(Differences(before, MachineDump()), "");
}

// An install killed with its temporary files left, then an uninstall killed at each file
// step and registry save: the next uninstall and the start of Windows give back the machine.
TEST_F(Sweep, AnUninstallKilledAfterAKilledInstallIsFinishedByTheNext)
{
    FreshMachine();
    Arm(Fault::kFileStep, 0);
    ASSERT_TRUE(Install());
    const long installSteps = Count(Fault::kFileStep);
    // The steps at which a killed install leaves temporary files behind.
    std::vector<long> killedAt;
    for (long k = 1; k <= installSteps; ++k) {
        FreshMachine();
        KilledInstall(Fault::kFileStep, k);
        if (Read(kMakerKey).count("HDKEYCOPYING"))
            killedAt.push_back(k);
    }
    ASSERT_FALSE(killedAt.empty());
    // The first such step leaves the least, the last the most.
    for (long k : {killedAt.front(), killedAt.back()})
        for (Fault f : {Fault::kRegistrySave, Fault::kFileStep}) {
            FreshMachine();
            KilledInstall(Fault::kFileStep, k);
            Arm(f, 0);
            EXPECT_EQ(Run("uninst"), 0);
            const long steps = Count(f);
            for (long n = 1; n <= steps; ++n) {
                FreshMachine();
                const Machine before = MachineDump();
                KilledInstall(Fault::kFileStep, k);
                EXPECT_TRUE(hxt::test::EndedAtStep(
                    hxt::test::StatusOfRunEndedAt(f == Fault::kRegistrySave, n, [&] { Run("uninst"); })))
                    << "install " << k << ", " << Name(f) << " " << n;
                Uninstall();
                EXPECT_EQ(Differences(before, MachineDump()), "")
                    << "install killed at file step " << k << ", uninst at " << Name(f) << " " << n;
            }
        }
}

// A help-mode restore after a killed install removes its temporary files too, and with them
// the note of the copies, from the maker key it keeps.
TEST_F(Sweep, AHelpRestoreRemovesAKilledInstallsTemporaryFiles)
{
    FreshMachine();
    Arm(Fault::kFileStep, 0);
    ASSERT_TRUE(Install());
    const long steps = Count(Fault::kFileStep);
    for (long n = 1; n <= steps; ++n) {
        FreshMachine();
        const Machine before = MachineDump();
        KilledInstall(Fault::kFileStep, n);
        EXPECT_EQ(Run("help"), 0);
        if (There("C:\\WINDOWS\\WININIT.INI"))
            hxt::setup::test::SimulateRestart();
        EXPECT_EQ(Read(kMakerKey).count("HDKEYCOPYING"), 0u) << n;
        Machine after = MachineDump();
        for (auto it = after.begin(); it != after.end();)
            it = it->first.rfind("HKLM\\SOFTWARE\\QEL", 0) == 0 ? after.erase(it) : std::next(it);
        EXPECT_EQ(Differences(before, after), "") << "file step " << n << " killed, then help";
    }
}

// An uninstall killed at a registry save: the next one finishes it.
TEST_F(Sweep, AnUninstallKilledAtAnySaveIsFinishedByTheNext)
{
    FreshMachine();
    ASSERT_TRUE(Install());
    Arm(Fault::kRegistrySave, 0);
    EXPECT_EQ(Run("uninst"), 0);
    const long steps = Count(Fault::kRegistrySave);
    ASSERT_GT(steps, 3);
    for (long n = 1; n <= steps; ++n) {
        FreshMachine();
        const Machine before = MachineDump();
        ASSERT_TRUE(Install()) << n;
        EXPECT_TRUE(hxt::test::EndedAtStep(hxt::test::StatusOfRunEndedAt(true, n, [&] { Run("uninst"); }))) << n;
        Uninstall();
        EXPECT_EQ(Differences(before, MachineDump()), "") << "registry save " << n << " killed, then uninst";
    }
}

TEST_F(Sweep, EveryFailedUninstallStepIsFinishedByACleanRetry)
{
    for (Fault f : {Fault::kRegistrySave, Fault::kFileStep}) {
        FreshMachine();
        ASSERT_TRUE(Install());
        Arm(f, 0);
        EXPECT_EQ(Run("uninst"), 0);
        const long steps = Count(f);
        ASSERT_GT(steps, 3) << Name(f);
        for (long n = 1; n <= steps; ++n) {
            FreshMachine();
            Machine before = MachineDump();
            ASSERT_TRUE(Install()) << Name(f) << " " << n;
            Arm(f, n);
            EXPECT_EQ(Run("uninst"), 0);
            Arm(f, 0);
            // Once the maker key is gone nothing is left to a retry: every file of the package
            // is gone or Windows deletes it at its next start.
            if (!Exists(kMakerKey)) {
                EXPECT_EQ(Unscheduled(), "") << Name(f) << " " << n;
            }
            Uninstall();
            EXPECT_EQ(Differences(before, MachineDump()), "") << Name(f) << " " << n;
            EXPECT_FALSE(Exists(kMakerKey)) << Name(f) << " " << n;
        }
    }
}

TEST_F(Sweep, AStaleBackupGivesWayToTheSystemsDriverInPlace)
{
    // An earlier run left the backup of an older driver; the system has its own driver since.
    FreshMachine();
    Put("C:\\WINDOWS\\QEPORT\\LPT.ORG", "LPT.VXD of an older system" + Version(0x00040000, 900));
    std::filesystem::permissions(Host("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), std::filesystem::perms(0644));
    Machine before = MachineDump();
    ASSERT_TRUE(Install());
    EXPECT_EQ(Get("C:\\WINDOWS\\QEPORT\\LPT.ORG"), systemLpt_);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), replacement_);
    Uninstall();
    // The driver put back is the system's, with its time and mode; the stale backup is gone.
    before.erase("FILE /WINDOWS/QEPORT/LPT.ORG");
    EXPECT_EQ(Differences(before, MachineDump()), "");
}

TEST_F(Sweep, TheRestartIsOfferedOnlyOnceTheRestoreIsFinished)
{
    // help reboot: the maker key is marked restored, then SOFTWARE\QEL goes; uninst reboot
    // after it: the maker key goes. Each save fails in turn, then a clean retry finishes.
    const std::u16string prompt =
        u"Setting of the printer port was modified.\n\nThe system is going reboot to validate the setting.\n\n"
        u"Eject the floppy disk and click [OK] button.";
    auto offered = [&] {
        for (const auto& b : hxt::user::test::MessageBoxes())
            if (b.text == prompt)
                return true;
        return false;
    };
    for (const char* line : {"help reboot", "uninst reboot"}) {
        const bool afterHelp = std::string(line) == "uninst reboot";
        auto prepare = [&] {
            FreshMachine();
            ASSERT_TRUE(Install());
            if (afterHelp) {
                EXPECT_EQ(Run("help"), 0);
            }
            hxt::user::test::Reset();
        };
        prepare();
        Arm(Fault::kRegistrySave, 0);
        EXPECT_EQ(Run(line), 0);
        const long saves = Count(Fault::kRegistrySave);
        ASSERT_GT(saves, 0) << line;
        for (long n = 1; n <= saves; ++n) {
            prepare();
            Arm(Fault::kRegistrySave, n);
            EXPECT_EQ(Run(line), 0);
            Arm(Fault::kRegistrySave, 0);
            const char* gone = afterHelp ? kMakerKey : "SOFTWARE\\QEL";
            if (offered()) {
                EXPECT_FALSE(Exists(gone)) << line << " " << n;
                continue;
            }
            hxt::user::test::Reset();
            EXPECT_EQ(Run(line), 0);
            EXPECT_TRUE(offered()) << line << " " << n;
            EXPECT_FALSE(Exists(gone)) << line << " " << n;
        }
    }
}

TEST_F(Sweep, UnderATightUmaskTheSystemsDriverComesBackWithItsMode)
{
    struct Umask {
        mode_t old = umask(077);
        ~Umask() { umask(old); }
    } tight;
    FreshMachine();
    std::filesystem::permissions(Host("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), std::filesystem::perms(0644));
    const Machine before = MachineDump();
    ASSERT_TRUE(Install());
    struct stat st {};
    ASSERT_EQ(stat(Host("C:\\WINDOWS\\QEPORT\\LPT.ORG").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    Uninstall();
    EXPECT_EQ(Differences(before, MachineDump()), "");
}

TEST_F(Sweep, ABackupLeftToBeDeletedAtTheNextStartIsKeptByANewInstall)
{
    // An uninstall that could not delete the backup (in use) leaves that to the next start;
    // an install before that start backs the driver up again and takes the deletion back.
    FreshMachine();
    Machine before = MachineDump();
    ASSERT_TRUE(Install());
    hxt::setup::test::SetFileInUse("C:\\WINDOWS\\QEPORT\\LPT.ORG", true);
    EXPECT_EQ(Run("uninst"), 0);
    hxt::setup::test::SetFileInUse("C:\\WINDOWS\\QEPORT\\LPT.ORG", false);
    ASSERT_NE(Wininit().find("NUL=C:\\WINDOWS\\QEPORT\\LPT.ORG"), std::string::npos);
    Put("C:\\WINDOWS\\SYSTEM\\PORTREST.EXE", "the switcher");
    ASSERT_TRUE(Install());
    EXPECT_EQ(Wininit().find("NUL=C:\\WINDOWS\\QEPORT\\LPT.ORG"), std::string::npos);
    hxt::setup::test::SimulateRestart();
    EXPECT_EQ(Get("C:\\WINDOWS\\QEPORT\\LPT.ORG"), systemLpt_);
    Uninstall();
    EXPECT_EQ(Differences(before, MachineDump()), "");
}

TEST_F(Sweep, MissingOrDamagedPackageFilesLeaveNothingBehind)
{
    std::string inf = kInf;
    std::string noDesc = inf.substr(0, inf.find("*PNP0400.DeviceDesc=")), otherDesc = inf;
    otherDesc.replace(otherDesc.find("\"QEL Printer Port\""), 18, "\"Morva Printer Port\"");
    std::string truncated = Szdd("kxlpt.vxd, the maker's port driver").substr(0, 20);
    struct Case {
        const char* what;
        const char* file;
        const char* bytes;  // nullptr: missing
        std::string content;
    } cases[] = {
        {"no port INF", "C:\\WINDOWS\\SYSTEM\\QELPTI.BPT", nullptr, ""},
        {"no maker's driver", "C:\\WINDOWS\\SYSTEM\\qelpt.bpt", nullptr, ""},
        {"no replacement LPT.VXD", "C:\\WINDOWS\\SYSTEM\\qelpt.upd", nullptr, ""},
        {"maker's driver cut short", "C:\\WINDOWS\\SYSTEM\\qelpt.bpt", "", truncated},
        {"replacement cut short", "C:\\WINDOWS\\SYSTEM\\qelpt.upd", "", truncated},
        {"port INF of no text", "C:\\WINDOWS\\SYSTEM\\QELPTI.BPT", "", std::string("\x00\xFF\x13[", 4)},
        {"INF without the description", "C:\\WINDOWS\\SYSTEM\\QELPTI.BPT", "", noDesc},
        {"INF with another maker's description", "C:\\WINDOWS\\SYSTEM\\QELPTI.BPT", "", otherDesc},
    };
    for (const auto& c : cases) {
        FreshMachine();
        if (c.bytes)
            Put(c.file, c.content);
        else
            std::filesystem::remove(Host(c.file));
        Machine before = MachineDump();
        EXPECT_FALSE(Install()) << c.what;
        EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), systemLpt_) << c.what;
        Uninstall();
        EXPECT_EQ(Differences(before, MachineDump()), "") << c.what;
    }
}

}  // namespace
}  // namespace portrest::test
