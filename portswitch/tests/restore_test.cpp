// The restore, and the whole round: install, restart, help-mode restore, uninstall after it,
// restart, with the registry, the files and WININIT.INI after each step.
#include "switch_fixture.h"
#include "win/sysinfo.h"

namespace portrest::test {
namespace {

const std::u16string kPortChanged =
    u"Setting of the printer port was modified.\n\nThe system is going reboot to validate the setting.\n\nEject the "
    u"floppy disk and click [OK] button.";

class Restore : public SwitcherTest {
protected:
    Values Upcased(const Values& v)
    {
        Values out;
        for (const auto& [n, x] : v)
            out[Upper(n)] = x;
        return out;
    }
    // The install as the program runs it, its prompt answered with OK.
    void Installed()
    {
        MakeWindow("Shell_TrayWnd", "");
        hxt::user::test::AnswerMessageBox(IDOK);
        InstallRun run;
        ASSERT_TRUE(run.Waiting());
        ASSERT_TRUE(run.Tick());
        ASSERT_TRUE(run.Ends());
    }
};

TEST_F(Restore, InstallRestartHelpRestoreUninstallRestart)
{
    const std::string sys = "C:\\WINDOWS\\SYSTEM\\";
    // Windows has LPT.VXD loaded.
    hxt::setup::test::SetFileInUse(sys + "LPT.VXD", true);
    std::string machine = RegistryFile();

    // 1. Install: LPT.VXD is backed up and replaced at the next start; the port is switched.
    Installed();
    ASSERT_EQ(hxt::user::test::MessageBoxes().size(), 1u);
    EXPECT_EQ(hxt::setup::test::ExitWindowsRequests(), std::vector<UINT>{EWX_REBOOT});
    EXPECT_EQ(Wininit(), "[rename]\r\nC:\\WINDOWS\\SYSTEM\\lpt.vxd=C:\\WINDOWS\\SYSTEM\\qelpt.upd\r\n");
    EXPECT_EQ(Get("C:\\WINDOWS\\QEPORT\\lpt.org"), systemLpt_);
    EXPECT_EQ(Get(sys + "LPT.VXD"), systemLpt_);
    EXPECT_EQ(Read(kNode)["DRIVER"], "Ports\\0002");
    EXPECT_EQ(Read(kNode)["MFG"], "MORVA");
    EXPECT_EQ(Read(std::string(kPorts) + "0002")["PORTDRIVER"], "kxlpt.vxd");
    EXPECT_EQ(Read(kBackup), Upcased(lptNode_));
    EXPECT_EQ(Read(kMakerKey),
              (Values{{"KXPTRST", "0"}, {"HDKEYOLD", "BIOS\\*PNP0400\\0D"}, {"HDKEYNEW", "BIOS\\*PNP0400\\0F"}}));

    // 2. Restart: the replacement takes its place; the maker's driver is loaded now.
    EXPECT_EQ(hxt::setup::test::SimulateRestart().size(), 1u);
    EXPECT_EQ(Get(sys + "LPT.VXD"), replacement_);
    EXPECT_EQ(Wininit(), "<missing>");
    hxt::setup::test::SetFileInUse(sys + "KXLPT.VXD", true);
    Put(sys + "QEPORT.HLP", "help");
    Put(sys + "KXUITBL.GID", "index");

    // 3. Help-mode restore: the node comes back from its backup, the maker's class key and
    //    backup go, LPT.VXD is the system's again, the loaded driver goes at the next start.
    hxt::user::test::Reset();
    EXPECT_EQ(Run("help"), 0);
    EXPECT_TRUE(hxt::user::test::MessageBoxes().empty());
    EXPECT_EQ(Read(kNode), Upcased(lptNode_));
    EXPECT_EQ(Read(std::string(kNode) + "\\LogConfig"), (Values{{"BOOT", "0378-037A"}}));
    EXPECT_FALSE(Exists(kBackup));
    EXPECT_FALSE(Exists(std::string(kPorts) + "0002"));
    EXPECT_EQ(Read(std::string(kPorts) + "0000"), Upcased(lptClass_));
    EXPECT_EQ(Subkeys("Enum\\BIOS\\*PNP0400"), std::vector<std::string>{"0D"});
    EXPECT_EQ(Get(sys + "LPT.VXD"), systemLpt_);
    EXPECT_FALSE(There("C:\\WINDOWS\\QEPORT\\LPT.ORG"));
    EXPECT_FALSE(There("C:\\WINDOWS\\INF\\QELLPT.INF"));
    EXPECT_FALSE(There(sys + "QELPT.INF"));
    EXPECT_FALSE(There(sys + "QEPORT.HLP"));
    EXPECT_FALSE(There(sys + "KXUITBL.GID"));
    EXPECT_TRUE(There(sys + "KXLPT.VXD"));
    EXPECT_TRUE(There(sys + "PORTREST.EXE"));
    EXPECT_EQ(Wininit(), "[rename]\r\nNUL=C:\\WINDOWS\\SYSTEM\\KXLPT.VXD\r\n");
    EXPECT_EQ(Read(kMakerKey),
              (Values{{"KXPTRST", "1"}, {"HDKEYOLD", "BIOS\\*PNP0400\\0D"}, {"HDKEYNEW", "BIOS\\*PNP0400\\0F"}}));

    // The mark now blocks another install.
    std::string afterHelp = RegistryFile();
    EXPECT_EQ(Run("inst"), 0);
    EXPECT_EQ(RegistryFile(), afterHelp);

    // 4. Uninstall with restart after the help-mode restore: only the maker key and the
    //    program go (the program is running: at the next start), then the restart notice.
    hxt::setup::test::SetFileInUse(sys + "PORTREST.EXE", true);
    hxt::user::test::Reset();
    hxt::user::test::AnswerMessageBox(IDOK);
    EXPECT_EQ(Run("uninst reboot"), 0);
    EXPECT_FALSE(Exists(kMakerKey));
    EXPECT_TRUE(Exists("SOFTWARE\\QEL"));
    EXPECT_EQ(Read(kNode), Upcased(lptNode_));
    EXPECT_EQ(Wininit(), "[rename]\r\nNUL=C:\\WINDOWS\\SYSTEM\\KXLPT.VXD\r\nNUL=C:\\WINDOWS\\SYSTEM\\PORTREST.EXE\r\n");
    const auto& boxes = hxt::user::test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kPortChanged);
    EXPECT_EQ(boxes[0].caption, u"Printer Setup");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(hxt::setup::test::ExitWindowsRequests(), (std::vector<UINT>{EWX_REBOOT, EWX_REBOOT}));

    // 5. Restart: the maker's files are gone, the machine is as it was but for SOFTWARE\QEL.
    EXPECT_EQ(hxt::setup::test::SimulateRestart().size(), 2u);
    EXPECT_FALSE(There(sys + "KXLPT.VXD"));
    EXPECT_FALSE(There(sys + "PORTREST.EXE"));
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QEL");
    EXPECT_EQ(Read(kNode), Upcased(lptNode_));
    EXPECT_EQ(Subkeys("System\\CurrentControlSet\\Services\\Class\\Ports"), (std::vector<std::string>{"0000", "0001"}));
}

TEST_F(Restore, UninstallRightAfterTheInstall)
{
    Installed();
    hxt::setup::test::SimulateRestart();
    hxt::user::test::Reset();
    EXPECT_EQ(Run("uninst"), 0);
    EXPECT_EQ(Read(kNode), Upcased(lptNode_));
    EXPECT_FALSE(Exists(kBackup));
    EXPECT_FALSE(Exists(kMakerKey));
    EXPECT_FALSE(There("C:\\WINDOWS\\SYSTEM\\PORTREST.EXE"));
    EXPECT_FALSE(There("C:\\WINDOWS\\SYSTEM\\KXLPT.VXD"));
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), systemLpt_);
    EXPECT_EQ(Wininit(), "<missing>");
    EXPECT_TRUE(hxt::user::test::MessageBoxes().empty());
    // "inst reboot" is refused and changes nothing; "inst" then starts afresh.
    std::string before = RegistryFile();
    EXPECT_EQ(Run("inst reboot"), 0);
    EXPECT_EQ(RegistryFile(), before);
    EXPECT_FALSE(Exists(kMakerKey));
    Installed();
    EXPECT_EQ(Read(kMakerKey),
              (Values{{"KXPTRST", "0"}, {"HDKEYOLD", "BIOS\\*PNP0400\\0D"}, {"HDKEYNEW", "BIOS\\*PNP0400\\0F"}}));
    EXPECT_EQ(Read(kNode)["DRIVER"], "Ports\\0002");
    EXPECT_EQ(Get("C:\\WINDOWS\\QEPORT\\LPT.ORG"), systemLpt_);
}

TEST_F(Restore, HelpWithRebootRemovesTheMakerTreeAndOffersTheRestart)
{
    Installed();
    hxt::setup::test::SimulateRestart();
    hxt::user::test::Reset();
    hxt::user::test::AnswerMessageBox(IDOK);
    hxt::setup::test::RefuseExitWindows(true);
    EXPECT_EQ(Run("help reboot"), 0);
    EXPECT_FALSE(Exists("SOFTWARE\\QEL"));
    EXPECT_EQ(Read(kNode), Upcased(lptNode_));
    const auto& boxes = hxt::user::test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, kPortChanged);
    EXPECT_EQ(boxes[1].text, u"Reboot the computer immediately to print correctly.");
    EXPECT_EQ(boxes[1].caption, u"Warning");
}

TEST_F(Restore, BadListsStopTheRestoreBeforeAnyChange)
{
    Installed();
    hxt::setup::test::SimulateRestart();
    struct Case {
        const char* what;
        const char* oldList;
        const char* newList;
    } cases[] = {
        {"empty item in the old list", "BIOS\\*PNP0400\\0D,,BIOS\\*PNP0501\\0E", "BIOS\\*PNP0400\\0F"},
        {"lists of different lengths", "BIOS\\*PNP0400\\0D,BIOS\\*PNP0501\\0E", "BIOS\\*PNP0400\\0F"},
        {"empty old list", "", "BIOS\\*PNP0400\\0F"},
        {"backup below its own old node", "BIOS\\*PNP0400\\0D", "BIOS\\*PNP0400\\0D\\LogConfig"},
        {"backup equal to its old node", "BIOS\\*PNP0400\\0D", "BIOS\\*PNP0400\\0D"},
        {"old node below its backup", "BIOS\\*PNP0400\\0F\\X\\Y", "BIOS\\*PNP0400\\0F"},
        {"backup below a later backup", "BIOS\\*PNP0501\\0E,BIOS\\*PNP0400\\0D", "BIOS\\*PNP0400\\0F,BIOS\\*PNP0400"},
        {"a whole device as an item", "BIOS\\*PNP0400", "BIOS\\*PNP0400\\0F"},
        {"a whole bus as a backup", "BIOS\\*PNP0400\\0D", "BIOS"},
        {"an empty part", "BIOS\\\\0D", "BIOS\\*PNP0400\\0F"},
        {"a trailing backslash", "BIOS\\*PNP0400\\0D", "BIOS\\*PNP0400\\0F\\"},
        {"a backup that does not open", "BIOS\\*PNP0400\\0D", "BIOS\\*PNP0400\\11"},
        {"a backup that is another live node", "BIOS\\*PNP0400\\0D", "BIOS\\*PNP0501\\0E"},
        {"a backup under another device", "BIOS\\*PNP0400\\0D", "BIOS\\*PNP0501\\0F"},
        {"a backup that is a live port of the same device", "BIOS\\*PNP0400\\0D", "BIOS\\*PNP0400\\0E"},
    };
    SetKey("Enum\\BIOS\\*PNP0501\\0F", Upcased(lptNode_));
    Values lpt2 = Upcased(lptNode_);
    lpt2["PORTNAME"] = "LPT2";
    SetKey("Enum\\BIOS\\*PNP0400\\0E", lpt2);
    SetText(HKEY_DYN_DATA, "Config Manager\\Enum\\C29A3E10", "HardWareKey", "BIOS\\*PNP0400\\0E");
    SetKey("Enum\\BIOS\\*PNP0400\\0D\\LogConfig\\X", {{"a", "b"}});
    SetKey("Enum\\BIOS\\*PNP0400\\0F\\X\\Y", {{"a", "b"}});
    for (const auto& c : cases) {
        SetText(HKEY_LOCAL_MACHINE, kMakerKey, "HdKeyOld", c.oldList);
        SetText(HKEY_LOCAL_MACHINE, kMakerKey, "HdKeyNew", c.newList);
        std::string before = RegistryFile();
        EXPECT_EQ(Run("uninst"), 0) << c.what;
        EXPECT_EQ(RegistryFile(), before) << c.what;
        EXPECT_TRUE(There("C:\\WINDOWS\\SYSTEM\\KXLPT.VXD")) << c.what;
        EXPECT_TRUE(There("C:\\WINDOWS\\SYSTEM\\PORTREST.EXE")) << c.what;
    }
}

TEST_F(Restore, NodeRebuiltByWindowsIsLeftAlone)
{
    Installed();
    hxt::setup::test::SimulateRestart();
    // Windows has rebuilt the node without the maker's marks.
    SetKey(kNode, lptNode_);
    Values rebuilt = Read(kNode);
    EXPECT_EQ(Run("uninst"), 0);
    EXPECT_EQ(Read(kNode), rebuilt);
    EXPECT_FALSE(Exists(kBackup));
    EXPECT_TRUE(Exists(std::string(kPorts) + "0000"));
    EXPECT_FALSE(Exists(kMakerKey));
}

TEST_F(Restore, EveryOwnNodeOnLpt1IsDeletedFromTheEnumTree)
{
    Installed();
    hxt::setup::test::SimulateRestart();
    // Two more nodes of the maker on LPT1 side by side, not live: the scan deletes both.
    Values own = Read(kNode);
    for (const char* n : {"0005", "0006"})
        SetKey(std::string(kPorts) + n, Read(std::string(kPorts) + "0002"));
    own["DRIVER"] = "Ports\\0005";
    SetKey("Enum\\LPTENUM\\QELPRINTER\\0000", own);
    own["DRIVER"] = "Ports\\0006";
    SetKey("Enum\\LPTENUM\\QELPRINTER\\0001", own);
    SetKey("Enum\\LPTENUM\\QELPRINTER\\0002", Upcased(lptNode_));
    EXPECT_EQ(Run("help"), 0);
    EXPECT_EQ(Subkeys("Enum\\LPTENUM\\QELPRINTER"), std::vector<std::string>{"0002"});
    EXPECT_FALSE(Exists(std::string(kPorts) + "0005"));
    EXPECT_FALSE(Exists(std::string(kPorts) + "0006"));
    EXPECT_EQ(Read(kNode), Upcased(lptNode_));
}

TEST_F(Restore, BackupDeeperThanTenLevelsComesBackWithTen)
{
    Installed();
    hxt::setup::test::SimulateRestart();
    std::string deep = kBackup;
    for (int i = 1; i <= 11; ++i) {
        deep += "\\L" + std::to_string(i);
        SetText(HKEY_LOCAL_MACHINE, deep, "level", std::to_string(i));
    }
    EXPECT_EQ(Run("help"), 0);
    std::string path = kNode;
    for (int i = 1; i <= 9; ++i)
        path += "\\L" + std::to_string(i);
    EXPECT_EQ(Read(path)["LEVEL"], "9");
    EXPECT_FALSE(Exists(path + "\\L10"));
}

TEST_F(Restore, NothingToRestore)
{
    std::string before = RegistryFile();
    EXPECT_EQ(Run("uninst"), 0);
    EXPECT_EQ(RegistryFile(), before);
    // A maker key without KXPTRST: an uninst with reboot does nothing.
    SetText(HKEY_LOCAL_MACHINE, kMakerKey, "HdKeyOld", "BIOS\\*PNP0400\\0D");
    before = RegistryFile();
    EXPECT_EQ(Run("uninst reboot"), 0);
    EXPECT_EQ(RegistryFile(), before);
    EXPECT_TRUE(hxt::user::test::MessageBoxes().empty());
}

TEST_F(Restore, LptVxdComesBackWhenItsBackupIsThere)
{
    // An uninstall that stopped after the live pass, retried: the node is no more the
    // maker's, yet the system's driver comes back from its backup.
    Installed();
    hxt::setup::test::SimulateRestart();
    std::string cls = std::string(kPorts) + "0002";
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, cls.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kNode);
    EXPECT_EQ(Run("uninst"), 0);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), systemLpt_);
    EXPECT_FALSE(There("C:\\WINDOWS\\QEPORT\\LPT.ORG"));
    EXPECT_EQ(Read(kNode), Upcased(lptNode_));

    // Without a backup LPT.VXD stays as it is, whatever the port runs.
    Put("C:\\WINDOWS\\SYSTEM\\LPT.VXD", "another driver" + Version(0x00040000, 950));
    Put("C:\\WINDOWS\\SYSTEM\\PORTREST.EXE", "the switcher");
    Installed();
    std::filesystem::remove(Host("C:\\WINDOWS\\QEPORT\\LPT.ORG"));
    Put("C:\\WINDOWS\\SYSTEM\\LPT.VXD", "a later driver");
    EXPECT_EQ(Run("uninst"), 0);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), "a later driver");
    EXPECT_FALSE(Exists(kMakerKey));
}

TEST_F(Restore, LptVxdOrItsBackupInUseAreLeftToTheNextStart)
{
    const std::string sys = "C:\\WINDOWS\\SYSTEM\\", org = "C:\\WINDOWS\\QEPORT\\LPT.ORG";
    // LPT.VXD in use: the copy is refused, the backup moves at the next start.
    Installed();
    hxt::setup::test::SetFileInUse(sys + "LPT.VXD", true);
    EXPECT_EQ(Run("uninst"), 0);
    EXPECT_EQ(Get(sys + "LPT.VXD"), replacement_);
    EXPECT_EQ(Wininit(), "[rename]\r\nC:\\WINDOWS\\SYSTEM\\LPT.VXD=C:\\WINDOWS\\QEPORT\\LPT.ORG\r\n");
    hxt::setup::test::SimulateRestart();
    EXPECT_EQ(Get(sys + "LPT.VXD"), systemLpt_);
    EXPECT_FALSE(There(org));

    // The backup in use: it is copied back at once and deleted at the next start.
    std::filesystem::remove(Host("C:\\WINDOWS\\WININIT.BAK"));
    Put(sys + "PORTREST.EXE", "the switcher");
    Installed();
    hxt::setup::test::SetFileInUse(org, true);
    EXPECT_EQ(Run("uninst"), 0);
    EXPECT_EQ(Get(sys + "LPT.VXD"), systemLpt_);
    EXPECT_EQ(Wininit(), "[rename]\r\nNUL=C:\\WINDOWS\\QEPORT\\LPT.ORG\r\n");
    hxt::setup::test::SimulateRestart();
    EXPECT_FALSE(There(org));
}

TEST_F(Restore, FilesOfThePackageByMode)
{
    const std::string sys = "C:\\WINDOWS\\SYSTEM\\";
    for (const char* mode : {"uninst", "help"}) {
        Installed();
        for (const char* f : {"QEPORT.HLP", "QEPORT.CNT", "KXUITBL.GID"})
            Put(sys + f, "x");
        Put(sys + "PORTREST.EXE", "the switcher");
        EXPECT_EQ(Run(mode), 0);
        EXPECT_FALSE(There(sys + "QEPORT.HLP")) << mode;
        EXPECT_FALSE(There(sys + "QEPORT.CNT")) << mode;
        // The help index is the help mode's only.
        EXPECT_EQ(There(sys + "KXUITBL.GID"), std::string(mode) == "uninst") << mode;
        EXPECT_EQ(There(sys + "PORTREST.EXE"), std::string(mode) == "help") << mode;
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QEL");
    }
}

TEST_F(Restore, VariantInfOnlyWhenAKeyOfOursNamesIt)
{
    const std::string variant = "C:\\WINDOWS\\INF\\MorvaQELLPT.INF";
    // Not named by any key of ours: the variant INF stays.
    Installed();
    Put(variant, "variant");
    EXPECT_EQ(Run("uninst"), 0);
    EXPECT_TRUE(There(variant));

    // A node of ours whose class key names the variant INF is ours, and the file goes.
    Put("C:\\WINDOWS\\SYSTEM\\PORTREST.EXE", "the switcher");
    Installed();
    char shortName[MAX_PATH];
    ASSERT_GT(GetShortPathNameA(variant.c_str(), shortName, sizeof shortName), 0u);
    std::string name = shortName;
    SetText(HKEY_LOCAL_MACHINE, std::string(kPorts) + "0002", "InfPath", name.substr(name.rfind('\\') + 1));
    EXPECT_EQ(Run("uninst"), 0);
    EXPECT_FALSE(There(variant));
    EXPECT_FALSE(Exists(std::string(kPorts) + "0002"));
    EXPECT_EQ(Read(kNode), Upcased(lptNode_));
}

TEST_F(Restore, EnumScanOwnershipAndItsStopRule)
{
    Installed();
    hxt::setup::test::SimulateRestart();
    Values own = Read(kNode);
    Values cls = Read(std::string(kPorts) + "0002");
    auto ownNode = [&](const std::string& path, const char* classNumber) {
        SetKey(std::string(kPorts) + classNumber, cls);
        Values v = own;
        v["DRIVER"] = std::string("Ports\\") + classNumber;
        SetKey(path, v);
    };
    // Not ours: a FriendlyName without the maker's mark.
    ownNode("Enum\\LPTENUM\\QELA\\0000", "0005");
    SetText(HKEY_LOCAL_MACHINE, "Enum\\LPTENUM\\QELA\\0000", "FriendlyName", "Printer Port (LPT1)");
    // After an instance that cannot be read, the rest of that device's instances is passed over.
    SetKey("Enum\\LPTENUM\\QELB\\0000", {{"DeviceDesc", "no other values"}});
    ownNode("Enum\\LPTENUM\\QELB\\0001", "0006");
    // The next device is scanned again.
    ownNode("Enum\\LPTENUM\\QELC\\0000", "0007");
    EXPECT_EQ(Run("help"), 0);
    EXPECT_TRUE(Exists("Enum\\LPTENUM\\QELA\\0000"));
    EXPECT_TRUE(Exists(std::string(kPorts) + "0005"));
    EXPECT_TRUE(Exists("Enum\\LPTENUM\\QELB\\0001"));
    EXPECT_TRUE(Exists(std::string(kPorts) + "0006"));
    EXPECT_FALSE(Exists("Enum\\LPTENUM\\QELC\\0000"));
    EXPECT_FALSE(Exists(std::string(kPorts) + "0007"));
}

}  // namespace
}  // namespace portrest::test
