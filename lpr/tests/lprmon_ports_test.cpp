// The monitor's entry, port list, settings and administration calls, and its dialogs driven
// by the scripted user.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/socket.h>

#include "lprmon_fixture.h"
#include "user_control.h"
#include "win/codepage.h"
#include "win/user.h"

namespace lprtest {
namespace {

namespace ut = hxt::user::test;

// Around every test, HXT_BIN is pointed at the spooler library directory and restored afterwards.
// Helpers list ports, add ports through the monitor's table, and map the monitor's Windows paths
// to host paths.
class LprPorts : public LprMonitorTest {
protected:
    void SetUp() override
    {
        LprMonitorTest::SetUp();
        ut::Reset();
        // If HXT_BIN was unset, TearDown restores it as an empty string, not as unset.
        const char* bin = std::getenv("HXT_BIN");
        savedBin_ = bin ? bin : "";
        // The spooler library by name: the real one beside the monitor when it is built,
        // else the test's stand-in.
        setenv("HXT_BIN", SPOOLSS_DOUBLE_DIR, 1);
    }
    void TearDown() override
    {
        // Checked before Reset clears it, so an error in the scripted dialog steps fails this
        // test.
        EXPECT_EQ(ut::ScriptError(), "");
        ut::Reset();
        setenv("HXT_BIN", savedBin_.c_str(), 1);
        LprMonitorTest::TearDown();
    }
    // Two-call pattern: the first call, with no buffer, must fail and report the size needed. A
    // needed size of zero means no ports, and the empty list is returned without a second call.
    std::vector<std::string> Level1()
    {
        DWORD needed = 0, count = 0;
        EXPECT_FALSE(table_.pfnEnumPorts(nullptr, 1, nullptr, 0, &needed, &count));
        std::vector<BYTE> buf(needed);
        std::vector<std::string> names;
        if (!needed)
            return names;
        EXPECT_TRUE(table_.pfnEnumPorts(nullptr, 1, buf.data(), needed, &needed, &count));
        for (DWORD i = 0; i < count; ++i)
            names.push_back(reinterpret_cast<PORT_INFO_1A*>(buf.data())[i].pName);
        return names;
    }
    // The monitor name is copied into a std::string because pfnAddPort takes a non-const pointer.
    // Any name other than the monitor's own is refused with ERROR_INVALID_PARAMETER, as a later
    // test shows.
    BOOL AddPort(HWND owner = nullptr, const char* monitor = "LPRMON Port")
    {
        std::string m = monitor;
        return table_.pfnAddPort(nullptr, owner, m.data());
    }
    // Directory creation errors are swallowed through the error_code; a failure then shows up in
    // SavePicture instead.
    static std::string PicturePath(const std::string& name)
    {
        std::filesystem::path dir = HXT_PICTURE_DIR;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        return (dir / (name + ".png")).string();
    }
    // Maps the monitor's Windows-style path into the sandbox so std::filesystem can inspect the
    // file.
    static std::string Host(const std::string& windowsPath) { return hxt::sandbox::MapPath(windowsPath); }

    std::string savedBin_;
};

TEST_F(LprPorts, TableHoldsThePortMonitorsEntries)
{
    Load();
    EXPECT_NE(table_.pfnEnumPorts, nullptr);
    EXPECT_NE(table_.pfnOpenPort, nullptr);
    // OpenPortEx, GetPrinterDataFromPort and SetPortTimeOuts stay null; ReadPort exists but fails.
    EXPECT_EQ(table_.pfnOpenPortEx, nullptr);
    EXPECT_NE(table_.pfnStartDocPort, nullptr);
    EXPECT_NE(table_.pfnWritePort, nullptr);
    EXPECT_NE(table_.pfnReadPort, nullptr);
    EXPECT_NE(table_.pfnEndDocPort, nullptr);
    EXPECT_NE(table_.pfnClosePort, nullptr);
    EXPECT_NE(table_.pfnAddPort, nullptr);
    EXPECT_NE(table_.pfnConfigurePort, nullptr);
    EXPECT_NE(table_.pfnDeletePort, nullptr);
    EXPECT_EQ(table_.pfnGetPrinterDataFromPort, nullptr);
    EXPECT_EQ(table_.pfnSetPortTimeOuts, nullptr);
    BYTE b[4];
    // n starts at 5 so the test proves ReadPort zeroes the count when it fails.
    DWORD n = 5;
    EXPECT_FALSE(table_.pfnReadPort(nullptr, b, sizeof b, &n));
    EXPECT_EQ(n, 0u);
}

// Port names are "HOST@QUEUE" in upper case, as is the registry key. The Printer Name value inside
// the key keeps the case it was given.
TEST_F(LprPorts, PortsAreListedUpperCasedAtBothLevels)
{
    AddRegistryPort("print-server.lan", "raw_1");
    AddRegistryPort("10.0.0.7", "lp");
    Load();
    EXPECT_EQ(Level1(), (std::vector<std::string>{"PRINT-SERVER.LAN@RAW_1", "10.0.0.7@LP"}));
    EXPECT_EQ(ReadText("Ports\\PRINT-SERVER.LAN@RAW_1", "Printer Name"), "raw_1");

    // count starts at 7 to show that the failed size query resets it to 0.
    DWORD needed = 0, count = 7;
    EXPECT_FALSE(table_.pfnEnumPorts(nullptr, 2, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, 0u);
    const size_t strings = (22 + 1) + (11 + 1) + 2 * 2 * sizeof("LPRMON Port");
    EXPECT_EQ(needed, 2 * sizeof(PORT_INFO_2A) + strings);
    std::vector<BYTE> buf(needed);
    // One byte short of the reported size still fails.
    EXPECT_FALSE(table_.pfnEnumPorts(nullptr, 2, buf.data(), needed - 1, &needed, &count));
    ASSERT_TRUE(table_.pfnEnumPorts(nullptr, 2, buf.data(), needed, &needed, &count));
    ASSERT_EQ(count, 2u);
    auto* info = reinterpret_cast<PORT_INFO_2A*>(buf.data());
    EXPECT_STREQ(info[0].pPortName, "PRINT-SERVER.LAN@RAW_1");
    EXPECT_STREQ(info[1].pPortName, "10.0.0.7@LP");
    EXPECT_STREQ(info[1].pMonitorName, "LPRMON Port");
    EXPECT_STREQ(info[1].pDescription, "LPRMON Port");
    EXPECT_EQ(info[1].fPortType, DWORD(PORT_TYPE_WRITE));
    EXPECT_EQ(info[1].Reserved, 0u);

    // Only levels 1 and 2 return data. Level 3 fails with ERROR_INVALID_LEVEL, while level 0
    // succeeds with no buffer and still counts the ports.
    EXPECT_FALSE(table_.pfnEnumPorts(nullptr, 3, buf.data(), needed, &needed, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
    EXPECT_TRUE(table_.pfnEnumPorts(nullptr, 0, nullptr, 0, &needed, &count));
    EXPECT_EQ(count, 2u);
}

// OpenPort compares names without case, but DeletePort needs the exact upper-case name.
// DebugString holds the name of the last administration call.
TEST_F(LprPorts, OpenIgnoresCaseDeleteDoesNot)
{
    AddRegistryPort("host", "lp", 1, 30);
    Load();
    HANDLE h = nullptr;
    char lower[] = "host@lp", unknown[] = "other@lp";
    EXPECT_TRUE(table_.pfnOpenPort(lower, &h));
    EXPECT_NE(h, nullptr);
    EXPECT_FALSE(table_.pfnOpenPort(unknown, &h));
    EXPECT_TRUE(table_.pfnClosePort(Open("HOST@LP")));
    EXPECT_EQ(ReadText("", "DebugString"), "ClosePort\n");
    // The lower-case name is refused, and the key is left in place.
    EXPECT_FALSE(table_.pfnDeletePort(nullptr, nullptr, lower));
    EXPECT_TRUE(KeyExists("Ports\\HOST@LP"));
    char upper[] = "HOST@LP";
    EXPECT_TRUE(table_.pfnDeletePort(nullptr, nullptr, upper));
    EXPECT_EQ(ReadText("", "DebugString"), "DeletePort\n");
    EXPECT_FALSE(KeyExists("Ports\\HOST@LP\\Timeouts"));
    EXPECT_FALSE(KeyExists("Ports\\HOST@LP"));
    EXPECT_TRUE(Level1().empty());
    // No ports at all: nothing to delete, and the registry keeps what it has.
    AddRegistryPort("left", "lp");
    // The monitor's list is empty now, and LEFT@LP exists only in the registry after the last
    // load. The delete finds nothing and leaves that key alone.
    EXPECT_FALSE(table_.pfnDeletePort(nullptr, nullptr, upper));
    EXPECT_TRUE(KeyExists("Ports\\LEFT@LP"));
}

// At startup the monitor deletes .tmp files in its private directory whose names are five or six
// digits. The four-digit "0017" and "report" stay, and so does a matching name in the shared temp
// directory.
TEST_F(LprPorts, StartUpRemovesOnlyItsOwnLeftoverSpoolFiles)
{
    std::filesystem::create_directories(Host(PrivateFile("")));
    for (const char* name : {"00017.tmp", "123456.tmp", "report.tmp", "0017.tmp"})
        std::ofstream(Host(PrivateFile(name))) << "x";
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string shared = Host(std::string(temp) + "00018.tmp");  // another program's file
    std::ofstream(shared) << "x";
    Load();
    EXPECT_FALSE(std::filesystem::exists(Host(PrivateFile("00017.tmp"))));
    EXPECT_FALSE(std::filesystem::exists(Host(PrivateFile("123456.tmp"))));
    EXPECT_TRUE(std::filesystem::exists(Host(PrivateFile("report.tmp"))));
    EXPECT_TRUE(std::filesystem::exists(Host(PrivateFile("0017.tmp"))));
    EXPECT_TRUE(std::filesystem::exists(shared));
}

TEST_F(LprPorts, JobStartChecksThePrinterAndMakesTheSpoolFile)
{
    AddRegistryPort("host", "lp", 1);
    Load();
    DWORD job = SpoolJob();
    HANDLE port = Open("HOST@LP");
    ASSERT_TRUE(Start(port, job));
    char name[16];
    // The spool file is named after the job id, zero-padded to five digits. That is the shape the
    // startup sweep removes.
    std::snprintf(name, sizeof name, "%05u.tmp", unsigned(job));
    EXPECT_TRUE(std::filesystem::exists(Host(PrivateFile(name))));
    ASSERT_TRUE(table_.pfnEndDocPort(port));  // no data: no connection, the file goes
    EXPECT_FALSE(std::filesystem::exists(Host(PrivateFile(name))));

    // A printer that bypasses the spooler cannot use the port.
    ASSERT_TRUE(SetDwordAt("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Label", "Attributes",
                           PRINTER_ATTRIBUTE_DIRECT));
    // Once the printer is marked direct, Start is refused even on the same open handle.
    EXPECT_FALSE(Start(port, SpoolJob()));
}

// After data is written, the port counts a connection. AddPort and DeletePort then fail with
// ERROR_BUSY until EndDocPort releases it.
TEST_F(LprPorts, AdministrationIsBusyWhileAConnectionIsCounted)
{
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp");
    Load();
    HANDLE port = Open("127.0.0.1@LP");
    ASSERT_TRUE(Start(port, SpoolJob()));
    ASSERT_TRUE(Write(port, "part"));
    EXPECT_FALSE(AddPort());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    char name[] = "127.0.0.1@LP";
    EXPECT_FALSE(table_.pfnDeletePort(nullptr, nullptr, name));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    ASSERT_TRUE(table_.pfnEndDocPort(port));
    EXPECT_TRUE(table_.pfnDeletePort(nullptr, nullptr, name));
    // Another monitor's name is refused as an invalid parameter, not as busy.
    EXPECT_FALSE(AddPort(nullptr, "Local Port"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(LprPorts, AddDialogMakesThePortWithItsDefaults)
{
    Load();
    // Blocks queued with ut::Do run in order as steps of the dialogs shown by the next AddPort
    // call. The dialog title is 12 characters and the queue field starts as "lp".
    ut::Do([] {
        EXPECT_EQ(GetWindowTextLengthW(ut::ActiveDialog()), 12);
        EXPECT_EQ(ut::Item(213) ? GetWindowTextLengthW(ut::Item(213)) : -1, 2);  // "lp"
        ut::Replace(ut::Item(211), u"192.168.001.010");
        ut::Replace(ut::Item(213), u"raw_1");
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("lprmon-add-port")));
    });
    ut::Do([] { ut::PressOk(); });
    ASSERT_TRUE(AddPort()) << GetLastError() << " " << ReadText("", "DebugString");
    EXPECT_EQ(Level1(), std::vector<std::string>{"192.168.1.10@RAW_1"});
    std::string key = "Ports\\192.168.1.10@RAW_1";
    EXPECT_EQ(ReadText(key, "Server Name"), "192.168.1.10");
    EXPECT_EQ(ReadText(key, "Printer Name"), "raw_1");
    EXPECT_TRUE(KeyExists(key + "\\Timeouts"));
    // A new port sends in byte-count mode.
    HKEY k = nullptr;
    // TransferMode is a DWORD, so it is read directly rather than through ReadText. mode starts at
    // 7 to prove the value was written.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kRoot) + "\\" + key).c_str(), 0, KEY_READ, &k),
              ERROR_SUCCESS);
    DWORD mode = 7, size = sizeof mode;
    EXPECT_EQ(RegQueryValueExA(k, "TransferMode", nullptr, nullptr, reinterpret_cast<BYTE*>(&mode), &size),
              ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(mode, 1u);
    // rfind with position 0 is a prefix test; what follows the prefix varies between runs.
    EXPECT_EQ(ReadText("", "DebugString").rfind("AddPort Return 1, AttachThreadError = ", 0), 0u);
    // The same port again is refused with the message, and nothing is added.
    ut::Do([] {
        ut::Replace(ut::Item(211), u"192.168.1.10");
        ut::Replace(ut::Item(213), u"RAW_1");
    });
    ut::Do([] { ut::PressOk(); });
    // The answer is queued before the call because the message box appears during AddPort.
    ut::AnswerMessageBox(IDOK);
    EXPECT_FALSE(AddPort());
    ASSERT_FALSE(ut::MessageBoxes().empty());
    EXPECT_EQ(ut::MessageBoxes().back().text, u"Port 192.168.1.10@RAW_1 is already used.");
    EXPECT_EQ(ut::MessageBoxes().back().caption, u"LPRMON Port");
    EXPECT_EQ(Level1().size(), 1u);
    // Cancel adds nothing.
    ut::Do([] { ut::PressCancel(); });
    EXPECT_FALSE(AddPort());
    EXPECT_EQ(Level1().size(), 1u);
}

// With LogLevel 1, each add step writes "addDoc n", except 7 and 8. The steps stop at 9 because
// the new port's settings reset LogLevel.
TEST_F(LprPorts, AddPortTracesItsStepsUntilItResetsTheLogLevel)
{
    ASSERT_TRUE(SetDword("", "LogLevel", 1));
    Load();
    ut::Do([] {
        ut::Replace(ut::Item(211), u"10.0.0.9");
        ut::PressOk();
    });
    ASSERT_TRUE(AddPort());
    std::string expected;
    for (int step = 1; step <= 9; ++step)
        if (step != 7 && step != 8)
            expected += "addDoc " + std::to_string(step) + "\r\n";
    EXPECT_EQ(TraceLog(), expected);  // the port's settings set LogLevel back to 0
}

// Each case enters values and presses OK. The error box is answered, the dialog stays open for the
// next case, and the last block cancels. So one message is expected per case, each with
// MB_ICONERROR, and no port is added.
TEST_F(LprPorts, AddDialogRefusesBadHostsAndQueues)
{
    Load();
    struct Case {
        const char16_t* host;
        const char16_t* queue;
        const char16_t* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {u"", u"lp", u"This is not a valid host name or IP address."},
        {u"192.168.1", u"lp", u"This is not a valid host name or IP address."},
        {u"192.168.1.256", u"lp", u"This is not a valid host name or IP address."},
        {u"print-.lan", u"lp", u"This is not a valid host name or IP address."},
        {u"9net.lan", u"lp", u"This is not a valid host name or IP address."},
        {u"host.", u"lp", u"This is not a valid host name or IP address."},
        {u"a.1b", u"lp", u"This is not a valid host name or IP address."},
        {u"print-server.lan", u"1lp", u"This is not a valid printer name."},
        {u"print-server.lan", u"lp-1", u"This is not a valid printer name."},
        {u"print-server.lan", u"", u"This is not a valid printer name."},
    };
    for (const Case& c : cases) {
        ut::Do([&] {
            ut::Replace(ut::Item(211), c.host);
            ut::Replace(ut::Item(213), c.queue);
            ut::PressOk();
        });
    }
    ut::Do([] {
        // 63 characters fit the host field, a 64th does not.
        ut::Replace(ut::Item(211), std::u16string(64, u'h'));
        // The host field truncates input at 63 characters.
        EXPECT_EQ(GetWindowTextLengthW(ut::Item(211)), 63);
        ut::PressCancel();
    });
    // One IDOK answer is queued for each message box expected during the single AddPort call.
    for (size_t i = 0; i < std::size(cases); ++i)
        ut::AnswerMessageBox(IDOK);
    EXPECT_FALSE(AddPort());
    ASSERT_EQ(ut::MessageBoxes().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ut::MessageBoxes()[i].text, cases[i].message) << i;
        EXPECT_EQ(ut::MessageBoxes()[i].type & MB_ICONERROR, UINT(MB_ICONERROR));
    }
    EXPECT_TRUE(Level1().empty());
}

// F1 in the Add dialog calls help on PRINTMAN.HLP with HELP_CONTEXT 2200, and closing the dialog
// sends HELP_QUIT. F1 in the Configure dialog makes no help call.
TEST_F(LprPorts, F1OpensThePrinterHelpInTheAddDialogOnly)
{
    AddRegistryPort("host", "lp");
    Load();
    ut::Do([] {
        SetFocus(ut::Item(211));
        ut::Key(VK_F1);
    });
    // Button 214 opens the About dialog, which the next block saves and closes.
    ut::Do([] { ut::Press(214); });  // About
    ut::Do([] {
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("lprmon-about")));
        ut::PressOk();
    });
    ut::Do([] { ut::PressCancel(); });
    EXPECT_FALSE(AddPort());
    ASSERT_GE(ut::HelpCalls().size(), 1u);
    EXPECT_EQ(ut::HelpCalls()[0].file, u"PRINTMAN.HLP");
    EXPECT_EQ(ut::HelpCalls()[0].command, UINT(HELP_CONTEXT));
    EXPECT_EQ(ut::HelpCalls()[0].data, ULONG_PTR(2200));
    EXPECT_EQ(ut::HelpCalls().back().command, UINT(HELP_QUIT));

    // The count is taken here so Configure's F1 can be shown to add no calls.
    size_t before = ut::HelpCalls().size();
    ut::Do([] {
        ut::Key(VK_F1);
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("lprmon-configure")));
        ut::PressCancel();
    });
    char name[] = "host@lp";
    EXPECT_TRUE(table_.pfnConfigurePort(nullptr, nullptr, name));
    EXPECT_EQ(ut::HelpCalls().size(), before);
}

// Checkbox 222 starts unchecked for this port, and checking it stores TransferMode 1.
// ConfigurePort also finds the port despite the mixed-case name.
TEST_F(LprPorts, ConfigureSwitchesTheTransferModeOfAListedPortOnly)
{
    AddRegistryPort("host", "lp");
    Load();
    ut::Do([] {
        EXPECT_EQ(IsDlgButtonChecked(ut::ActiveDialog(), 222), UINT(BST_UNCHECKED));
        ut::Click(ut::Item(222));
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("lprmon-configure-byte-count")));
        ut::PressOk();
    });
    char name[] = "host@LP";
    ASSERT_TRUE(table_.pfnConfigurePort(nullptr, nullptr, name));
    EXPECT_EQ(ReadText("", "DebugString"), "ConfigurePort\n");
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kRoot) + "\\Ports\\HOST@LP").c_str(), 0, KEY_READ, &k),
              ERROR_SUCCESS);
    DWORD mode = 0, size = sizeof mode;
    EXPECT_EQ(RegQueryValueExA(k, "TransferMode", nullptr, nullptr, reinterpret_cast<BYTE*>(&mode), &size),
              ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(mode, 1u);
    // A name that is no port of the monitor opens no key.
    char other[] = "..\\..\\Elsewhere";
    // A name that is not in the port list is refused before any key is opened. So the ".." parts
    // never reach a registry path.
    EXPECT_FALSE(table_.pfnConfigurePort(nullptr, nullptr, other));
    EXPECT_FALSE(KeyExists("Ports\\..\\..\\Elsewhere"));
}

// A job holds its port from its start to its end: deleting the port waits for it.
TEST_F(LprPorts, DeleteIsRefusedWhileAJobHoldsThePort)
{
    char name[] = "127.0.0.1@LP";
    {
        // A stream job retrying against a server that is down: not yet connected.
        hxt::test::ScopedVirtualClock clock;
        // The socket s is held until the end of this block and closed there.
        const int s = lprtest::RedirectToSilentPort();
        ASSERT_GE(s, 0);
        AddRegistryPort("127.0.0.1", "lp", 0);
        Load();
        DWORD job = SpoolJob();
        HANDLE port = Open(name);
        ASSERT_TRUE(Start(port, job));
        // Write runs on its own thread because it keeps retrying the connection.
        // WaitForSleepingThreads waits until it sleeps between attempts.
        Background write([&] { return Write(port, "data"); });
        ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
        EXPECT_FALSE(table_.pfnDeletePort(nullptr, nullptr, name));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
        // Deleting the job ends the retries. The loop advances the virtual clock 2 seconds at a
        // time until the write returns.
        ASSERT_TRUE(ControlJob(job, JOB_CONTROL_DELETE));
        while (!write.done()) {
            hxt::test::WaitForSleepingThreads(1, 50);
            hxt::test::AdvanceClock(2000);
        }
        DWORD error = 0;
        EXPECT_FALSE(write.Join(&error));
        EXPECT_EQ(error, 63u);  // the job was deleted: its end is reported
        // EndDocPort fails for the deleted job but still releases the port, so the delete now
        // succeeds.
        EXPECT_FALSE(table_.pfnEndDocPort(port));
        EXPECT_TRUE(table_.pfnDeletePort(nullptr, nullptr, name));
        ::close(s);
    }
    // A byte-count job spooling: the connection comes only at its end.
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp", 1);
    // Initialize starts the monitor again without reloading it, and picks up the byte-count port.
    Initialize();
    HANDLE port = Open(name);
    ASSERT_TRUE(Start(port, SpoolJob()));
    ASSERT_TRUE(Write(port, "spooled"));
    // Byte-count mode has no connection yet, but the running job alone keeps the port busy.
    EXPECT_FALSE(table_.pfnDeletePort(nullptr, nullptr, name));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    EXPECT_TRUE(KeyExists("Ports\\127.0.0.1@LP"));
    ASSERT_TRUE(table_.pfnEndDocPort(port));
    ASSERT_TRUE(lpd.WaitEnded(1));
    EXPECT_EQ(lpd.Connections()[0].data, std::string("spooled") + '\0');
    EXPECT_TRUE(table_.pfnDeletePort(nullptr, nullptr, name));
    EXPECT_FALSE(KeyExists("Ports\\127.0.0.1@LP"));
}

// A new start of the monitor while a job spools keeps the job's record until its end.
TEST_F(LprPorts, RestartKeepsTheRecordOfARunningJob)
{
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp", 1);
    AddRegistryPort("127.0.0.1", "gone", 1);
    Load();
    HANDLE kept = Open("127.0.0.1@LP"), dropped = Open("127.0.0.1@GONE");
    ASSERT_TRUE(Start(kept, SpoolJob()));
    ASSERT_TRUE(Start(dropped, SpoolJob()));
    ASSERT_TRUE(Write(kept, "first"));
    ASSERT_TRUE(Write(dropped, "second"));
    // The port "gone" leaves the registry; the monitor starts again.
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kRoot) + "\\Ports\\127.0.0.1@GONE").c_str()),
              ERROR_SUCCESS);
    // After the restart, GONE is no longer listed, yet its running job still sends to queue
    // "gone".
    Initialize();
    EXPECT_EQ(Level1(), std::vector<std::string>{"127.0.0.1@LP"});
    // Both jobs end on the records they started with.
    ASSERT_TRUE(Write(kept, " job"));
    ASSERT_TRUE(table_.pfnEndDocPort(kept));
    ASSERT_TRUE(table_.pfnEndDocPort(dropped));
    ASSERT_TRUE(lpd.WaitEnded(2));
    auto c = lpd.Connections();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].data, std::string("first job") + '\0');
    EXPECT_EQ(c[1].receiveCommand, "\x02gone\n");
    EXPECT_EQ(c[1].data, std::string("second") + '\0');
    // The dropped record is gone with its job; the kept one is still the port.
    EXPECT_FALSE(table_.pfnEndDocPort(dropped));
    EXPECT_EQ(Level1(), std::vector<std::string>{"127.0.0.1@LP"});
    // The handle is the record itself, so opening the kept port returns the same handle.
    EXPECT_EQ(Open("127.0.0.1@LP"), kept);
}

// Open ports with no job: a new start of the monitor keeps their records, and a port that
// left (the registry, DeletePort) lives on for its open handle until the spooler closes it,
// so that no handle ever names a freed record, nor another port's.
TEST_F(LprPorts, OpenHandlesKeepTheirRecordsAndAClosedGoneOneIsRefused)
{
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp", 1);
    AddRegistryPort("127.0.0.1", "lp2", 1);
    Load();
    HANDLE one = Open("127.0.0.1@LP"), two = Open("127.0.0.1@LP2");
    // After the restart, opening LP2 again returns the same handle, and that second open is paired
    // by the ClosePort below.
    Initialize();  // a second start, as a spooler that loaded the module twice would make
    EXPECT_EQ(Open("127.0.0.1@LP2"), two);
    EXPECT_TRUE(table_.pfnClosePort(two));  // the second open of it
    // Ports added after the start take fresh records, never the address of an open one.
    AddRegistryPort("127.0.0.1", "lp3", 1);
    AddRegistryPort("127.0.0.1", "lp4", 1);
    Initialize();
    HANDLE three = Open("127.0.0.1@LP3"), four = Open("127.0.0.1@LP4");
    EXPECT_NE(three, one);
    EXPECT_NE(three, two);
    EXPECT_NE(four, one);
    EXPECT_NE(four, two);
    // Two runs before one, so the connections arrive in the order lp2, lp.
    for (HANDLE port : {two, one}) {
        ASSERT_TRUE(Start(port, SpoolJob()));
        ASSERT_TRUE(Write(port, port == one ? "for lp" : "for lp2"));
        ASSERT_TRUE(table_.pfnEndDocPort(port));
    }
    ASSERT_TRUE(lpd.WaitEnded(2));
    auto c = lpd.Connections();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].receiveCommand, "\x02lp2\n");
    EXPECT_EQ(c[1].receiveCommand, "\x02lp\n");
    EXPECT_EQ(c[1].data, std::string("for lp") + '\0');

    // A port deleted while open: no longer listed, its handle starts no job; once closed, the
    // handle is refused.
    char name[] = "127.0.0.1@LP";
    // A port with no job can be deleted while open. Its handle then starts no job, and after
    // ClosePort even EndDocPort is refused.
    ASSERT_TRUE(table_.pfnDeletePort(nullptr, nullptr, name));
    EXPECT_EQ(Level1(), (std::vector<std::string>{"127.0.0.1@LP2", "127.0.0.1@LP3", "127.0.0.1@LP4"}));
    EXPECT_FALSE(Start(one, SpoolJob()));
    EXPECT_TRUE(table_.pfnClosePort(one));
    EXPECT_FALSE(Start(one, SpoolJob()));
    EXPECT_FALSE(table_.pfnEndDocPort(one));
    for (HANDLE port : {two, three, four})
        EXPECT_TRUE(table_.pfnClosePort(port));
}

}  // namespace
}  // namespace lprtest
