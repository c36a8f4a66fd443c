// lprunins driven by the scripted user: the in-use test, the removal of the monitor, its file
// and keys, and the messages of each outcome.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fault_control.h"
#include "rerun.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "uninstall.h"
#include "user_control.h"
#include "win/file.h"
#include "win/folders.h"
#include "win/monitor.h"
#include "win/registry.h"

namespace {

namespace ut = hxt::user::test;

class Uninstaller : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // Reset clears any scripted answers and recorded message boxes before this test queues its
        // own.
        ut::Reset();
        Install();
    }
    // The monitor with its port, file, spool folder and keys, as its set-up leaves them; the
    // pieces already there are kept.
    void Install()
    {
        char name[] = "LPRMON Port", env[] = "Windows 4.0", dll[] = "LPRMON.DLL";
        MONITOR_INFO_2A info{name, env, dll};
        if (!MonitorInstalled()) {
            ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
            ASSERT_TRUE(hxt::test::AddPort("10.0.0.7@LP", "LPRMON Port"));
        }
        char systemDir[MAX_PATH];
        GetSystemDirectoryA(systemDir, sizeof systemDir);
        // The DLL goes under the platform system folder as mapped into the sandbox, and its parent
        // folder is created first so the file can be written.
        file_ = hxt::sandbox::MapPath(std::string(systemDir) + "\\LPRMON.DLL");
        std::filesystem::create_directories(std::filesystem::path(file_).parent_path());
        // Only the file's existence matters to Remains, not its contents.
        std::ofstream(file_) << "module";
        spool_ = hxt::sandbox::MapPath(std::string("C:\\WINDOWS\\TEMP\\LPRMON"));
        std::filesystem::create_directories(spool_);
        // A leftover job file means the spool folder only counts as gone if its contents go with
        // it.
        std::ofstream(spool_ + "/00007.tmp") << "left from a job";
        // Creating the product key also creates its parent maker key, which Remains checks rather
        // than the product key.
        ASSERT_TRUE(MakeKey("Software\\Morva\\LPRMON Port"));
        ASSERT_TRUE(MakeKey("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sample1DeinstKey"));
    }
    // The pieces of the monitor still there.
    std::string Remains()
    {
        // Each remaining piece adds its name with a trailing space, in a fixed order. So "" means
        // nothing is left, and "file uninstall-entry " means exactly those two pieces stayed.
        std::string out;
        if (MonitorInstalled())
            out += "monitor ";
        if (std::filesystem::exists(file_))
            out += "file ";
        if (std::filesystem::exists(spool_))
            out += "spool-folder ";
        if (KeyExists("Software\\Morva"))
            out += "maker-key ";
        if (KeyExists("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sample1DeinstKey"))
            out += "uninstall-entry ";
        return out;
    }
    void TearDown() override
    {
        // The script error is read before Reset, which would otherwise clear it; a non-empty text
        // fails the test.
        EXPECT_EQ(ut::ScriptError(), "");
        ut::Reset();
        SandboxTest::TearDown();
    }
    static bool MakeKey(const char* path)
    {
        HKEY k = nullptr;
        // RegCreateKeyExA also opens a key that already exists, so MakeKey succeeds either way.
        // The handle is closed at once because only the key's existence matters.
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
            ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }
    static bool KeyExists(const char* path)
    {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }
    static bool MonitorInstalled()
    {
        HKEY k = nullptr;
        // The monitor counts as installed when its key exists under the spooler's Monitors key.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Monitors\\LPRMON Port", 0,
                          KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }
    // Clicks Uninstall, answers its message, tries a second click and leaves with Exit.
    std::u16string Run(const std::string& picture = "")
    {
        // The single OK answer is for the one message box expected. The two Do steps run in order:
        // the first saves an optional picture and presses Uninstall (1000). The second checks that
        // the button is now disabled, clicks it anyway, then leaves with OK.
        ut::AnswerMessageBox(IDOK);
        ut::Do([picture] {
            if (!picture.empty()) {
                std::filesystem::path dir = HXT_PICTURE_DIR;
                std::filesystem::create_directories(dir);
                EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), (dir / (picture + ".png")).string()));
            }
            ut::Press(1000);
        });
        ut::Do([] {
            EXPECT_FALSE(IsWindowEnabled(ut::Item(1000)));
            ut::Click(ut::Item(1000));  // disabled: nothing happens
            ut::Press(IDOK);
        });
        lprunins::CUninstallApp app;
        // Every outcome, including failures and the in-use refusal, must end with 0 and exactly
        // one message box. A second click that reached the removal again would show up as a second
        // box.
        EXPECT_EQ(app.Run(), 0);
        EXPECT_EQ(ut::MessageBoxes().size(), 1u);
        // Guards the index when the count check above has already failed.
        return ut::MessageBoxes().empty() ? u"" : ut::MessageBoxes()[0].text;
    }

    std::string file_, spool_;
};

const std::u16string kDeleted = u"LPRMON Port was deleted.";

TEST_F(Uninstaller, RemovesTheMonitorItsFileAndKeys)
{
    // A picture name saves the dialog as lprunins.png in HXT_PICTURE_DIR before Uninstall is
    // pressed.
    EXPECT_EQ(Run("lprunins"), u"LPRMON Port was deleted.");
    EXPECT_EQ(ut::MessageBoxes()[0].caption, u"Message");
    EXPECT_EQ(Remains(), "");
    EXPECT_FALSE(MonitorInstalled());
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_FALSE(KeyExists("Software\\Morva"));
    EXPECT_FALSE(KeyExists("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sample1DeinstKey"));
    // Only the product's own entry goes; the parent Uninstall key stays.
    EXPECT_TRUE(KeyExists("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
}

TEST_F(Uninstaller, APrinterOnAPortOfTheMonitorBlocksIt)
{
    // The monitor's port is the second of the printer's two ports, so the in-use check has to look
    // past the first port.
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"HXT Label", u"LPT1:,10.0.0.7@LP"));
    EXPECT_EQ(Run(), u"LPRMON Port is already being used.\nPlease disconnect LPRMON Port before uninstalling.");
    // The type also holds button flags, so only the icon bit is compared.
    EXPECT_EQ(ut::MessageBoxes()[0].type & MB_ICONERROR, UINT(MB_ICONERROR));
    EXPECT_TRUE(MonitorInstalled());
    EXPECT_TRUE(std::filesystem::exists(file_));
}

TEST_F(Uninstaller, AnotherProductKeepsTheMakersKey)
{
    ASSERT_TRUE(MakeKey("Software\\Morva\\Other Product"));
    // A printer on LPT1: alone uses no port of the monitor and does not block the removal.
    ASSERT_TRUE(hxt::test::AddPrinter(u"Plain", u"HXT Label", u"LPT1:"));
    EXPECT_EQ(Run(), u"LPRMON Port was deleted.");
    EXPECT_FALSE(KeyExists("Software\\Morva\\LPRMON Port"));
    EXPECT_TRUE(KeyExists("Software\\Morva\\Other Product"));
}

TEST_F(Uninstaller, AMissingMonitorIsReported)
{
    // Without its uninstall entry nothing says that a removal is unfinished.
    char name[] = "LPRMON Port";
    ASSERT_TRUE(DeleteMonitorA(nullptr, nullptr, name));
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sample1DeinstKey"),
              ERROR_SUCCESS);
    EXPECT_EQ(Run(), u"LPRMON Port does not exist");
    EXPECT_TRUE(std::filesystem::exists(file_));
}

TEST_F(Uninstaller, ARemovalLeftUnfinishedIsFinishedByTheNextRun)
{
    // The monitor is gone, its uninstall entry is not: the rest goes.
    char name[] = "LPRMON Port";
    ASSERT_TRUE(DeleteMonitorA(nullptr, nullptr, name));
    // The remaining uninstall entry marks the earlier removal as unfinished, so no missing-monitor
    // message is shown and the other pieces are deleted.
    EXPECT_EQ(Run(), kDeleted);
    EXPECT_EQ(Remains(), "");
}

TEST_F(Uninstaller, EveryFailedStepIsReportedAndASecondRunRemovesTheRest)
{
    // The scenario runs twice: once failing registry saves, and once failing file steps.
    for (bool registry : {true, false}) {
        auto arm = [registry](long n) {
            registry ? hxt::test::FailNthRegistrySave(n) : hxt::test::FailNthFileStep(n);
        };
        Install();
        // With 0 no step fails and the run must succeed; the counters then give how many saves or
        // steps a full removal takes.
        arm(0);
        ut::Reset();
        ASSERT_EQ(Run(), kDeleted);
        const long steps = registry ? hxt::test::RegistrySaves() : hxt::test::FileSteps();
        // At least three steps of each kind are required, so the loop below cannot pass with
        // nothing to fail.
        ASSERT_GE(steps, 3) << registry;
        for (long n = 1; n <= steps; ++n) {
            Install();
            ut::Reset();
            // Exactly the nth step fails, each time from a fresh install. With 4 steps, for
            // example, n runs from 1 to 4.
            arm(n);
            std::u16string first = Run();
            // Failures are disarmed before Remains and the second run, so neither one sees an
            // injected failure.
            arm(0);
            const std::string left = Remains();
            // A run that still reports success despite the failed step must have left nothing
            // behind.
            if (first == kDeleted) {
                EXPECT_EQ(left, "") << (registry ? "registry save " : "file step ") << n;
                continue;
            }
            EXPECT_NE(left, "") << (registry ? "registry save " : "file step ") << n;
            // Each line names a failed step and its error.
            std::u16string rest = first + u"\n";
            for (size_t end; (end = rest.find(u'\n')) != std::u16string::npos; rest.erase(0, end + 1)) {
                const std::u16string line = rest.substr(0, end);
                // Each line must have the form "Delete … failure.(error code=N)".
                EXPECT_TRUE(line.rfind(u"Delete ", 0) == 0 && line.find(u" failure.(error code=") != std::u16string::npos &&
                            line.back() == u')')
                    << (registry ? "registry save " : "file step ") << n;
            }
            ut::Reset();
            // After any single failure, one more run must finish the removal.
            EXPECT_EQ(Run(), kDeleted) << (registry ? "registry save " : "file step ") << n;
            EXPECT_EQ(Remains(), "") << (registry ? "registry save " : "file step ") << n;
        }
    }
}

TEST_F(Uninstaller, AFileThatStaysIsNoSuccess)
{
    std::filesystem::remove(file_);
    // A non-empty folder in the DLL's place cannot be deleted as a file. The file step fails,
    // while the monitor is still removed.
    std::filesystem::create_directories(std::filesystem::path(file_) / "inside");
    std::u16string text = Run();
    EXPECT_EQ(text.rfind(u"Delete file failure.(error code=", 0), 0u);
    EXPECT_FALSE(MonitorInstalled());
}

TEST_F(Uninstaller, AUserWhoMayNotDeleteTheFileIsToldSoAndASecondRunFinishes)
{
    const char kNobody[] = "HXT_LPRUNINS_AS_NOBODY";
    // Root could delete the file regardless of the folder's mode, so the test reruns itself as an
    // unprivileged user. The variable marks the rerun, so a rerun that is still root fails instead
    // of looping.
    if (geteuid() == 0) {
        ASSERT_EQ(std::getenv(kNobody), nullptr) << "still root";
        RerunAsNobody(kNobody);
        return;
    }
    // The system folder is not this user's to change: the file stays, and so does the entry.
    const std::string system = std::filesystem::path(file_).parent_path().string();
    // Mode 0555 takes away write permission on the folder, so deleting the DLL inside it is
    // refused with access-denied (5).
    ASSERT_EQ(chmod(system.c_str(), 0555), 0);
    EXPECT_EQ(Run(), u"Delete file failure.(error code=5)");
    // The uninstall entry stays with the file, which is what lets the second run finish the
    // removal.
    EXPECT_EQ(Remains(), "file uninstall-entry ");
    // Write permission is restored before the second run.
    ASSERT_EQ(chmod(system.c_str(), 0755), 0);
    ut::Reset();
    EXPECT_EQ(Run(), kDeleted);
    EXPECT_EQ(Remains(), "");
}

}  // namespace
