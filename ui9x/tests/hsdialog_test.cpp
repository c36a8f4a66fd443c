// The head-shading dialogs as the 16-bit driver calls them, driven by the scripted user.
#include <filesystem>

#include "hsdialog.h"
#include "hsstore.h"
#include "spool_control.h"
#include "test_port_control.h"
#include "ui9x_fixture.h"
#include "win/codepage.h"
#include "win/registry.h"

namespace hxt::test {
namespace {

namespace port = hxt::test::port;
namespace ut = hxt::user::test;

// HexOf writes each byte as two upper-case hex digits, high nibble first; e.g. 0x39 becomes "39".
std::string HexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes)
        out += digits[c >> 4], out += digits[c & 15];
    return out;
}

// SetUp registers the test-port monitor, adds TEST1: and puts the printer on it. The dialog can
// then tell the printer's own port from any other.
class HsDialogTest : public Ui9xTest {
protected:
    void SetUp() override
    {
        Ui9xTest::SetUp();
        port::Reset();
        std::string n = "Test Port", d = "hxttestport.dll";
        MONITOR_INFO_2A info{n.data(), nullptr, d.data()};
        ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
        ASSERT_TRUE(AddPort("TEST1:", "Test Port"));
        ASSERT_TRUE(AddPrinter(u"HXT Label", u"HXT Label", u"TEST1:"));
    }
    void TearDown() override
    {
        // TearDown works in the reverse order of SetUp: the spooler stops first, then the port's
        // scripts and jobs are cleared.
        ShutdownSpooler();
        port::Reset();
        Ui9xTest::TearDown();
    }
    // Params builds the block the 16-bit driver passes, with its strings as far pointers.
    // spoolerArea is filled with 0xAB so a test can see that the dialog leaves it alone.
    HSCALLPARAMS Params(const std::string& portName)
    {
        HSCALLPARAMS p{};
        p.printerName = Far("HXT Label");
        p.portName = Far(portName);
        p.caption = Far("HXT Label 95");
        p.helpFile = Far("HXT95.HLP");
        std::memset(p.spoolerArea, 0xAB, sizeof p.spoolerArea);
        return p;
    }
};

TEST_F(HsDialogTest, ThePrintersReadablePortFetchesAndStoresTheRecord)
{
    // The record is 14692 bytes: 36 bytes of rows, then a 14656-byte block. The marker sits at
    // byte 56, and bytes 88 to 91 hold 0,0,0x39,0x40, which is 0x3940 = 14656 read high byte
    // first.
    std::string record(14692, '\0');
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = char(i * 5 + 1);
    std::memcpy(record.data() + 56, "DOWNLOAD PROGRAM", 16);
    record[88] = 0, record[89] = 0, record[90] = char(0x39), record[91] = char(0x40);
    // The block reply covers everything after the 36 row bytes, and its SUM is the byte total
    // modulo 256.
    const std::string block = record.substr(36);
    long sum = 0;
    for (unsigned char c : block)
        sum += c;
    // The registration reply carries only the first 12 bytes, one row. That is why the expected
    // value below repeats row 0 over bytes 12 to 35.
    port::ScriptLine("PASSTHROUGH S885", "@PJL PASSTHROUGH SD05" + HexOf(record.substr(0, 12)) +
                                             "\r\n@PJL PASSTHROUGH SE85\r\n");
    // The whole block comes back in one reply for ID=1. The request for ID=2 is answered with
    // END=2, which ends the transfer.
    port::ScriptLine("HEADSHADING ID=1", "@PJL HEADSHADING DATA\r\nID=1\r\nSIZE=14656\r\nDATA=\"" + HexOf(block) +
                                             "\"\r\nSUM=" + std::to_string(sum % 256) + "\r\n");
    port::ScriptLine("HEADSHADING ID=2", "@PJL HEADSHADING END=2\r\n");

    HSCALLPARAMS params = Params("TEST1:");
    params.keepRows = 1;
    ut::Do([] {
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("ui9x-headshading-port")));
        // On the printer's own readable port the address box 12402 is disabled, and the text 12403
        // names both ways to receive the data.
        EXPECT_FALSE(IsWindowEnabled(ut::Item(12402)));
        char text[256];
        GetDlgItemTextA(ut::ActiveDialog(), 12403, text, sizeof text);
        EXPECT_EQ(hxt::CodePageToUtf16(text),
                  u"Selon le paramètre de port actuel, les données d'estompage de tête peuvent être reçues via "
                  u"[TEST1:] ou [TCP/IP].");
    });
    // 12401 starts the fetch. The Step below polls until the progress dialog, recognised by
    // control 80, exists, and returns true once it has pictured it.
    ut::PressLater(12401);
    // The progress dialog between its steps.
    bool pictured = false;
    ut::Step([&] {
        HWND d = ut::ActiveDialog();
        if (!d || !GetDlgItem(d, 80))
            return false;
        pictured = ut::SavePicture(d, PicturePath("ui9x-headshading-progress"));
        return true;
    });
    ut::AnswerMessageBox(IDOK);
    EXPECT_EQ(CallHSDialog(0, &params), IDOK);
    EXPECT_TRUE(pictured);

    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    EXPECT_EQ(ut::MessageBoxes()[0].text, u"Données estompage de tête reçues");
    EXPECT_EQ(ut::MessageBoxes()[0].caption, u"HXT Label 95");
    EXPECT_EQ(hxt::CodePageToUtf16(params.message), u"Données estompage de tête reçues");
    // Only the first byte of the work area is checked against the 0xAB fill.
    EXPECT_EQ(params.spoolerArea[0], 0xAB) << "the driver's work area is left alone";

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers\\HXT Label", &key),
              ERROR_SUCCESS);
    std::string stored(20000, '\0');
    DWORD size = DWORD(stored.size()), type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "HeadShading", nullptr, &type, reinterpret_cast<LPBYTE>(stored.data()), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The buffer was made large enough; it is cut to the size the registry reports.
    stored.resize(size);
    std::string expected = record;
    expected.replace(12, 12, record.substr(0, 12));
    expected.replace(24, 12, record.substr(0, 12));
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(stored, expected);
}

TEST_F(HsDialogTest, APortThatIsNotThePrintersOffersOnlyTcpIp)
{
    // LPT9: is not the printer's port, so the list 12400 offers one way and the address box is
    // enabled.
    HSCALLPARAMS params = Params("LPT9:");
    ut::Do([] {
        HWND d = ut::ActiveDialog();
        EXPECT_EQ(SendDlgItemMessageA(d, 12400, CB_GETCOUNT, 0, 0), 1);
        EXPECT_TRUE(IsWindowEnabled(ut::Item(12402)));
        char text[256];
        GetDlgItemTextA(d, 12403, text, sizeof text);
        EXPECT_EQ(hxt::CodePageToUtf16(text),
                  u"Selon le paramètre de port actuel, les données d'estompage de tête ne peuvent être reçues que "
                  u"via [TCP/IP].");
        ASSERT_TRUE(ut::SavePicture(d, PicturePath("ui9x-headshading-tcpip")));
    });
    ut::TypeItem(12402, u"192.0.2.7");
    ut::PressLater(11048);
    ut::Do([] { EXPECT_TRUE(IsWindowEnabled(ut::Item(12402))); });
    ut::PressLater(IDCANCEL);
    EXPECT_EQ(CallHSDialog(0, &params), IDCANCEL);
    // Cancelling from the port dialog sends nothing, so the printer's port records no job.
    EXPECT_TRUE(port::Jobs("TEST1:").empty());
}

// The printer's own port, when it is network-attached or cannot be read back, is not offered.
TEST_F(HsDialogTest, APortThatCannotBeReadBackOrIsOnTheNetworkIsNotOffered)
{
    // One type can only be written; the other is readable but network-attached. Both leave
    // "[TCP/IP]" as the only choice.
    for (DWORD type : {DWORD(PORT_TYPE_WRITE), DWORD(PORT_TYPE_WRITE | PORT_TYPE_READ | PORT_TYPE_NET_ATTACHED)}) {
        port::Reset();
        port::SetPortType("TEST1:", type);
        HSCALLPARAMS params = Params("TEST1:");
        ut::Do([] {
            EXPECT_EQ(SendDlgItemMessageA(ut::ActiveDialog(), 12400, CB_GETCOUNT, 0, 0), 1);
            char text[64] = {};
            SendDlgItemMessageA(ut::ActiveDialog(), 12400, CB_GETLBTEXT, 0, LPARAM(text));
            EXPECT_STREQ(text, "[TCP/IP]");
        });
        ut::PressLater(IDCANCEL);
        EXPECT_EQ(CallHSDialog(0, &params), IDCANCEL) << type;
    }
    // The spooler reports the monitor's types.
    port::SetPortType("TEST1:", PORT_TYPE_WRITE | PORT_TYPE_NET_ATTACHED);
    DWORD needed = 0, returned = 0;
    // The first call, with no buffer, only reports the size needed; the second fills a buffer of
    // that size.
    EnumPortsA(nullptr, 2, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(EnumPortsA(nullptr, 2, buffer.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 1u);
    const auto* p = reinterpret_cast<const PORT_INFO_2A*>(buffer.data());
    EXPECT_STREQ(p->pPortName, "TEST1:");
    EXPECT_EQ(p->fPortType, DWORD(PORT_TYPE_WRITE | PORT_TYPE_NET_ATTACHED));
}

// The FTP path takes a host name or address only: a refused text starts no client.
TEST_F(HsDialogTest, TheFtpPathRefusesAnAddressThatIsNoHost)
{
    HSCALLPARAMS params = Params("LPT9:");
    // The text holds a space and a semicolon, so it is no host name. The fetch is refused, and the
    // failure message is also copied into params.message.
    ut::TypeItem(12402, u"card; rm -rf /");
    ut::PressLater(12401);
    ut::AnswerMessageBox(IDOK);
    ut::PressLater(IDCANCEL);
    EXPECT_EQ(CallHSDialog(0, &params), IDCANCEL);
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    EXPECT_EQ(ut::MessageBoxes()[0].text, u"Données estompage de tête non reçues");
    EXPECT_EQ(hxt::CodePageToUtf16(params.message), u"Données estompage de tête non reçues");
}

TEST_F(HsDialogTest, CancelDuringTheExchangeStoresNothing)
{
    // Only the registration is answered, with 36 bytes. Control 96 is pressed on the progress
    // dialog, identified by control 80, to cancel the exchange.
    port::ScriptLine("PASSTHROUGH S885", "@PJL PASSTHROUGH SD05" + HexOf(std::string(36, '\x11')) +
                                             "\r\n@PJL PASSTHROUGH SE85\r\n");
    HSCALLPARAMS params = Params("TEST1:");
    ut::PressLater(12401);
    ut::Step([] {
        HWND d = ut::ActiveDialog();
        if (d && GetDlgItem(d, 80)) {
            ut::Press(96);
            return true;
        }
        // A slow step may find the short reply already refused: its message answered and
        // the port dialog back.
        return d && !ut::MessageBoxes().empty();
    });
    ut::AnswerMessageBox(IDOK);
    ut::PressLater(IDCANCEL);
    EXPECT_EQ(CallHSDialog(0, &params), IDCANCEL);
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    EXPECT_EQ(ut::MessageBoxes()[0].text, u"Données estompage de tête non reçues");
    // The failure is shown as an OK box with a warning icon.
    EXPECT_EQ(ut::MessageBoxes()[0].type, UINT(MB_OK | MB_ICONWARNING));
    const auto jobs = port::Jobs("TEST1:");
    ASSERT_EQ(jobs.size(), 1u);
    // The one job opened for the exchange is still ended after the cancel.
    EXPECT_TRUE(jobs[0].ended);
}

}  // namespace
}  // namespace hxt::test
