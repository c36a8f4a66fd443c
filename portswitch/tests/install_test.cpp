// The install on its own: which ports and LPT.VXD versions it switches, the names of the new
// keys, the second install and the files it puts in place.
#include "switch_fixture.h"

namespace portrest::test {
namespace {

// Fixture for running one install on its own; each test checks the files, the WININIT.INI text and
// the registry keys it leaves behind.
class PortInstall : public SwitcherTest {
protected:
    // One install as the program runs it after its window and folder exist.
    bool RunInstall()
    {
        // Resets the switcher's state first, so a test that calls RunInstall twice, or once per
        // case in a loop, starts each install from the same state.
        ResetSwitcher();
        Switcher().mode = kModeInst;
        // The backup of the system's LPT.VXD is written as lpt.org in this folder, so the folder
        // is made before the install runs.
        std::filesystem::create_directories(Host("C:\\WINDOWS\\QEPORT"));
        return InstallPortDriver();
    }
};

TEST_F(PortInstall, SwitchesThePortAndRecordsIt)
{
    ASSERT_TRUE(RunInstall());
    EXPECT_EQ(Get("C:\\WINDOWS\\QEPORT\\lpt.org"), systemLpt_);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), replacement_);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\KXLPT.VXD"), "kxlpt.vxd, the maker's port driver");
    std::string inf = kInf;
    // The 20 characters replaced are exactly 1="QEL Port Disk",,0. Both INF copies are expected to
    // carry that disk entry followed by ,C:\WINDOWS\SYSTEM and to be otherwise equal to kInf.
    inf.replace(inf.find("1=\"QEL Port Disk\",,0"), 20, "1=\"QEL Port Disk\",,0,C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\QELPT.INF"), inf);
    EXPECT_EQ(Get("C:\\WINDOWS\\INF\\QELLPT.INF"), inf);
    // The install is expected to leave no WININIT.INI when LPT.VXD is not in use and could be
    // replaced at once.
    EXPECT_EQ(Wininit(), "<missing>");

    // The new class key gets the maker's driver and INF. DRIVERDATE is expected to come from the
    // date of the INF copied into INF.
    Values cls = {{"PORTDRIVER", "kxlpt.vxd"},
                  {"DRIVERDESC", "QEL Printer Port"},
                  {"INFPATH", "QELLPT.INF"},
                  {"DRIVERDATE", FileDate("C:\\WINDOWS\\INF\\QELLPT.INF")},
                  {"INFSECTION", "QelLptPort"}};
    EXPECT_EQ(Read(std::string(kPorts) + "0002"), cls);
    Values lpt;
    // Read returns value names in upper case, so the fixture's names are upper-cased before
    // comparing. Class key 0000 itself is left as it was.
    for (const auto& [n, v] : lptClass_)
        lpt[Upper(n)] = v;
    EXPECT_EQ(Read(std::string(kPorts) + "0000"), lpt);

    // The backup key is expected to hold the node's values as they were before the switch. The
    // live node is then rewritten to point at the new class key Ports\0002.
    Values node, backup;
    for (const auto& [n, v] : lptNode_)
        backup[Upper(n)] = node[Upper(n)] = v;
    node["DEVICEDESC"] = node["FRIENDLYNAME"] = "QEL Printer Port";
    node["MFG"] = "MORVA";
    node["DRIVER"] = "Ports\\0002";
    EXPECT_EQ(Read(kNode), node);
    EXPECT_EQ(Read(kBackup), backup);
    // Subkeys such as LogConfig are copied into the backup along with the node's own values.
    EXPECT_EQ(Read(std::string(kBackup) + "\\LogConfig"), (Values{{"BOOT", "0378-037A"}}));
    // KXPTRST "0" marks the port as switched and not yet restored. HDKEYOLD and HDKEYNEW pair the
    // live node with its backup instance.
    EXPECT_EQ(Read(kMakerKey),
              (Values{{"KXPTRST", "0"}, {"HDKEYOLD", "BIOS\\*PNP0400\\0D"}, {"HDKEYNEW", "BIOS\\*PNP0400\\0F"}}));
}

TEST_F(PortInstall, LptVxdInUseIsReplacedAtTheNextStart)
{
    // When LPT.VXD is in use the install cannot overwrite it. It stages the replacement as
    // qelpt.upd and queues a rename for the next start. The backup is still taken at once.
    hxt::setup::test::SetFileInUse("C:\\WINDOWS\\SYSTEM\\LPT.VXD", true);
    ASSERT_TRUE(RunInstall());
    EXPECT_EQ(Get("C:\\WINDOWS\\QEPORT\\lpt.org"), systemLpt_);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), systemLpt_);
    EXPECT_EQ(Wininit(), "[rename]\r\nC:\\WINDOWS\\SYSTEM\\lpt.vxd=C:\\WINDOWS\\SYSTEM\\qelpt.upd\r\n");
    hxt::setup::test::SimulateRestart();
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), replacement_);
}

TEST_F(PortInstall, VersionGateOnLptVxd)
{
    struct Case {
        const char* what;
        std::string file;
        const char* portDriver;
        bool ok;
    } cases[] = {
        {"4.0.0.950", "v" + Version(0x00040000, 950), "lpt.vxd", true},
        {"4.0.0.955 on lpt.vxd", "v" + Version(0x00040000, 955), "lpt.vxd", true},
        {"4.0.0.955 on kxlpt.vxd", "v" + Version(0x00040000, 955), "kxlpt.vxd", false},
        {"4.0.0.950 on kxlpt.vxd", "v" + Version(0x00040000, 950), "KXLPT.VXD", true},
        {"4.0.0.956", "v" + Version(0x00040000, 956), "lpt.vxd", false},
        {"4.10.x.y", "v" + Version(0x0004000A, 1998), "lpt.vxd", false},
        {"4.0.1.0", "v" + Version(0x00040000, 0x00010000), "lpt.vxd", false},
        {"no version data", "plain bytes", "lpt.vxd", false},
        {"port on epxlpt.vxd", "v" + Version(0x00040000, 950), "epxlpt.vxd", false},
        {"port on 1284", "v" + Version(0x00040000, 950), "1284", false},
        {"port on another driver", "v" + Version(0x00040000, 950), "other.vxd", false},
    };
    for (const auto& c : cases) {
        Put("C:\\WINDOWS\\SYSTEM\\LPT.VXD", c.file);
        SetText(HKEY_LOCAL_MACHINE, std::string(kPorts) + "0000", "PortDriver", c.portDriver);
        // Deletes the maker key so that a record left by an earlier case cannot block this one or
        // hide a missing write.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kMakerKey);
        EXPECT_EQ(RunInstall(), c.ok) << c.what;
        // A refused case must leave LPT.VXD untouched and write no HDKEYOLD. Reading a missing
        // value gives an empty string.
        if (!c.ok) {
            EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), c.file) << c.what;
            EXPECT_EQ(Read(kMakerKey)["HDKEYOLD"], "") << c.what;
        }
        // Undoes what an accepted case did: the backup file, the rewritten node, the backup key
        // and class key 0002. This lets the next case run as a first install.
        std::filesystem::remove(Host("C:\\WINDOWS\\QEPORT\\lpt.org"));
        SetKey(kNode, lptNode_);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kBackup);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kPorts) + "0002").c_str());
    }
}

TEST_F(PortInstall, RestoredMarkBlocksTheInstall)
{
    // KXPTRST "1" marks a restore already done. The install then refuses, and the registry file
    // must stay byte for byte the same.
    SetKey(kMakerKey, {{"KXPTRST", "1"}, {"HdKeyOld", ""}, {"HdKeyNew", ""}});
    std::string before = RegistryFile();
    EXPECT_FALSE(RunInstall());
    EXPECT_EQ(RegistryFile(), before);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), systemLpt_);
}

TEST_F(PortInstall, NoLpt1AmongTheHardwareIds)
{
    // With the node's port named LPT2 no LPT1 port is found. The install fails before it writes a
    // class key.
    SetText(HKEY_LOCAL_MACHINE, kNode, "PORTNAME", "LPT2");
    EXPECT_FALSE(RunInstall());
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), systemLpt_);
    EXPECT_FALSE(Exists(std::string(kPorts) + "0002"));
}

TEST_F(PortInstall, SecondInstallRefreshesFilesOnly)
{
    ASSERT_TRUE(RunInstall());
    Values maker = Read(kMakerKey), node = Read(kNode);
    auto subkeys = Subkeys("Enum\\BIOS\\*PNP0400");
    // A later package brings a newer driver and the old LPT.VXD is back in place.
    Put("C:\\WINDOWS\\SYSTEM\\qelpt.bpt", Szdd("kxlpt.vxd, second edition"));
    Put("C:\\WINDOWS\\SYSTEM\\LPT.VXD", "v" + Version(0x00040000, 950));
    std::filesystem::remove(Host("C:\\WINDOWS\\INF\\QELLPT.INF"));
    ASSERT_TRUE(RunInstall());
    // The second run finds the port already on the maker's driver. It refreshes the files only:
    // the maker key, the node, the BIOS instances and the class keys stay as the first run left
    // them.
    EXPECT_EQ(Switcher().portState, kKxlptVxd);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\KXLPT.VXD"), "kxlpt.vxd, second edition");
    EXPECT_TRUE(There("C:\\WINDOWS\\INF\\QELLPT.INF"));
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), replacement_);
    EXPECT_EQ(Get("C:\\WINDOWS\\QEPORT\\lpt.org"), systemLpt_);  // no new backup
    EXPECT_EQ(Read(kMakerKey), maker);
    EXPECT_EQ(Read(kNode), node);
    EXPECT_EQ(Subkeys("Enum\\BIOS\\*PNP0400"), subkeys);
    EXPECT_FALSE(Exists(std::string(kPorts) + "0003"));

    // In use, the replacement on the port is not taken for the system's driver.
    Put("C:\\WINDOWS\\SYSTEM\\LPT.VXD", "v" + Version(0x00040000, 950));
    // Even with LPT.VXD in use, the backup already present is kept and not rewritten from the file
    // in place.
    hxt::setup::test::SetFileInUse("C:\\WINDOWS\\SYSTEM\\LPT.VXD", true);
    ASSERT_TRUE(RunInstall());
    EXPECT_EQ(Get("C:\\WINDOWS\\QEPORT\\lpt.org"), systemLpt_);
}

TEST_F(PortInstall, ServicePackBOrCPutsTheInfIntoOther)
{
    // With a service pack B version string and an INF\OTHER folder present, the INF goes into
    // OTHER instead of INF.
    hxt::setup::test::SetWindowsVersion(4, 0, 1111, " b");
    std::filesystem::create_directories(Host("C:\\WINDOWS\\INF\\OTHER"));
    ASSERT_TRUE(RunInstall());
    EXPECT_TRUE(There("C:\\WINDOWS\\INF\\OTHER\\QELLPT.INF"));
    EXPECT_FALSE(There("C:\\WINDOWS\\INF\\QELLPT.INF"));
}

// Class keys are named by the next decimal value, padded to four digits. Instance keys use the
// next hex value of the same device's instances, keeping the case of the digits. After FF the
// count wraps to 00, and names already taken are skipped, so 00 taken gives 01.
TEST_F(PortInstall, NamesOfTheNewKeys)
{
    struct Case {
        const char* what;
        std::vector<std::string> siblings;  // under the class Ports, or instances on BIOS
        bool instance;
        const char* expected;
    } cases[] = {
        {"next class key", {"0000", "0001", "0002"}, false, "0003"},
        {"by value, not as text", {"0000", "9999", "10000"}, false, "10001"},
        {"9999 gives 10000", {"0000", "9999"}, false, "10000"},
        {"names that are no number are passed over", {"0000", "0004", "Backup"}, false, "0005"},
        {"0D, 0E give 0F", {"0D", "0E"}, true, "0F"},
        {"0F gives 10", {"0D", "0F"}, true, "10"},
        {"the greatest counts", {"0D", "09"}, true, "0E"},
        {"9 gives A", {"0D", "19"}, true, "1A"},
        {"hex by value", {"0D", "0F", "100"}, true, "101"},
        {"lower-case digits count", {"0D", "0e"}, true, "0f"},
        {"all F over to zeros, taken names skipped", {"0D", "FF", "00"}, true, "01"},
    };
    for (const auto& c : cases) {
        std::string parent = c.instance ? "Enum\\BIOS" : "System\\CurrentControlSet\\Services\\Class\\Ports";
        // Deletes the parent so that siblings from the previous case do not count.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, parent.c_str());
        for (const auto& s : c.siblings)
            SetText(HKEY_LOCAL_MACHINE, c.instance ? parent + "\\*PNP0400\\" + s : parent + "\\" + s, "x", "y");
        if (c.instance)
            SetText(HKEY_LOCAL_MACHINE, parent + "\\*PNP0501\\0C", "x", "y");
        std::string key = c.instance ? parent + "\\*PNP0400\\0D" : parent + "\\0000", out;
        ASSERT_TRUE(NextKeyName(key, c.instance, &out)) << c.what;
        EXPECT_EQ(out, (c.instance ? parent + "\\*PNP0400\\" : parent + "\\") + c.expected) << c.what;
    }
    std::string out;
    // A key under a bus that was never created yields no name.
    EXPECT_FALSE(NextKeyName("Enum\\NOBUS\\DEV\\0000", true, &out));
}

TEST_F(PortInstall, BackupHoldsEverySubkeyLevel)
{
    // A node whose subkeys have subkeys of their own: the backup holds them all, so the
    // restore can bring the whole node back.
    SetKey(std::string(kNode) + "\\LogConfig\\Alt\\Deep", {{"Range", "0278"}});
    SetKey(std::string(kNode) + "\\Empty\\Child", {{"v", "1"}});
    ASSERT_TRUE(RunInstall());
    EXPECT_EQ(Read(std::string(kBackup) + "\\LogConfig\\Alt\\Deep"), (Values{{"RANGE", "0278"}}));
    EXPECT_EQ(Read(std::string(kBackup) + "\\Empty\\Child"), (Values{{"V", "1"}}));

    // Deeper than the restore copies back: the install refuses rather than record a
    // backup that is not whole.
    std::string deep = kNode;
    // Nests ten levels under the node and puts a value at the deepest one. The install must refuse
    // rather than record a backup the restore could not bring back whole.
    for (int i = 0; i < 10; ++i)
        deep += "\\L" + std::to_string(i);
    SetKey(deep, {{"v", "1"}});
    // Undoes the first successful install so that the second run starts as a fresh one, without
    // its maker key or 0F instance.
    SetKey(kNode, lptNode_);
    SetText(HKEY_LOCAL_MACHINE, std::string(kPorts) + "0000", "PortDriver", "lpt.vxd");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kMakerKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Enum\\BIOS\\*PNP0400\\0F");
    EXPECT_FALSE(RunInstall());
    EXPECT_EQ(Read(kMakerKey)["HDKEYOLD"], "");
    EXPECT_EQ(Read(kNode)["MFG"], "(Standard port types)");
}

TEST_F(PortInstall, RefusedReplacementLeavesNoTemporaryFile)
{
    // The system's LPT.VXD is newer than the package's: the version library refuses and
    // keeps its temporary copy, which the install deletes.
    Put("C:\\WINDOWS\\SYSTEM\\LPT.VXD", "v" + Version(0x00040000, 955));
    // The staged qelpt.upd is older (900) than the system's file (955), so the replacement is
    // refused. No .TMP file may be left in the system folder.
    Put("C:\\WINDOWS\\SYSTEM\\qelpt.upd", "older" + Version(0x00040000, 900));
    EXPECT_FALSE(RunInstall());
    for (const auto& e : std::filesystem::directory_iterator(Host("C:\\WINDOWS\\SYSTEM")))
        EXPECT_NE(Upper(e.path().extension().string()), ".TMP") << e.path();
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), "v" + Version(0x00040000, 955));
}

// The backup is only taken from the system's own driver. An existing lpt.org is kept, and when
// LPT.VXD is already the package's copy and no backup exists, none is made from it.
TEST_F(PortInstall, BackupIsNeverOverwrittenNorTakenFromThePackage)
{
    // A backup from an earlier try stays as it is.
    Put("C:\\WINDOWS\\QEPORT\\lpt.org", systemLpt_);
    Put("C:\\WINDOWS\\SYSTEM\\LPT.VXD", replacement_);
    ASSERT_TRUE(RunInstall());
    EXPECT_EQ(Get("C:\\WINDOWS\\QEPORT\\lpt.org"), systemLpt_);

    // The package's own copy in place and no backup: none is made from it.
    std::filesystem::remove(Host("C:\\WINDOWS\\QEPORT\\lpt.org"));
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kMakerKey);
    SetKey(kNode, lptNode_);
    // The install still succeeds without a backup, leaving LPT.VXD as the package's copy.
    ASSERT_TRUE(RunInstall());
    EXPECT_FALSE(There("C:\\WINDOWS\\QEPORT\\lpt.org"));
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), replacement_);
}

}  // namespace
}  // namespace portrest::test
