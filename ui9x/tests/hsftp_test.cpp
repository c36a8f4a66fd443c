// The head-shading dialog's FTP path against the card's real FTP server with Debian's client.
#include <filesystem>

#include "ftp_card.h"
#include "hsdialog.h"
#include "spool_control.h"
#include "ui9x_fixture.h"
#include "win/codepage.h"
#include "win/registry.h"

namespace hxt::test {
namespace {

namespace ut = hxt::user::test;

// Each test starts the card's FTP server over a fresh card directory, runs the head-shading dialog
// against it, and reads back what reached the printer's registry key.
class HsFtpTest : public Ui9xTest {
protected:
    void SetUp() override
    {
        // FtpCardMissing gives an empty string when the server can run; any other text becomes the
        // skip reason, and the base SetUp is then never reached.
        if (const std::string missing = FtpCardMissing(); !missing.empty())
            GTEST_SKIP() << missing;
        Ui9xTest::SetUp();
        ASSERT_TRUE(AddPrinter(u"HXT Label", u"HXT Label", u"LPT1:"));
        cardDir_ = root() + "/card";
        std::filesystem::create_directories(cardDir_);
    }
    void TearDown() override
    {
        server_.Stop();
        // The skip check comes after Stop because a skipped test never ran the base SetUp, so the
        // spooler shutdown and the base TearDown must not run for it.
        if (IsSkipped())
            return;
        ShutdownSpooler();
        Ui9xTest::TearDown();
    }
    // Receives over TCP/IP from the card; the dialog's result and the user's message.
    int Fetch(std::u16string& message)
    {
        HSCALLPARAMS p{};
        p.printerName = Far("HXT Label");
        p.portName = Far("LPT9:");  // not the printer's port: TCP/IP only
        p.caption = Far("HXT Label 95");
        p.helpFile = Far("HXT95.HLP");
        // The typed address points at the local server's port, so the fetch reaches server_ and
        // not the printer's port.
        ut::TypeItem(12402, hxt::Utf8ToUtf16("127.0.0.1:" + std::to_string(server_.port())));
        ut::PressLater(12401);
        ut::AnswerMessageBox(IDOK);
        ut::PressLater(IDCANCEL);  // only reached when the fetch failed
        // The dialog returns IDOK after a stored fetch; after a failure, the queued Cancel closes
        // it with IDCANCEL, as the two tests expect.
        const int result = CallHSDialog(0, &p);
        // Only the last message box counts; when no box was shown, the message is empty.
        message = ut::MessageBoxes().empty() ? u"" : ut::MessageBoxes().back().text;
        return result;
    }
    // Reads the HeadShading value of the printer's key; a missing key, a failed query or a type
    // other than REG_BINARY all give an empty string.
    std::string Stored()
    {
        HKEY key = nullptr;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers\\HXT Label", &key) !=
            ERROR_SUCCESS)
            return "";
        // 20000 bytes holds the 14692-byte record; the query sets size to the bytes it wrote, and
        // substr trims the buffer to that count.
        std::string stored(20000, '\0');
        DWORD size = DWORD(stored.size()), type = 0;
        const LONG rc =
            RegQueryValueExA(key, "HeadShading", nullptr, &type, reinterpret_cast<LPBYTE>(stored.data()), &size);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS && type == REG_BINARY ? stored.substr(0, size) : "";
    }
    CardServer server_;
    std::string cardDir_;
};

TEST_F(HsFtpTest, ACompleteFileIsStored)
{
    const auto file = CardHeadShadingFile();
    ASSERT_TRUE(server_.Start(cardDir_, file)) << "the card's FTP server did not start";
    std::u16string message;
    EXPECT_EQ(Fetch(message), IDOK);
    EXPECT_EQ(message, u"Données estompage de tête reçues");
    std::string expected(file.begin(), file.end());
    // Bytes 12 to 23 here, and bytes 24 to 35 on the next line, are each overwritten with a copy
    // of bytes 0 to 11.
    expected.replace(12, 12, expected.substr(0, 12));  // registration row 0 in all three rows
    expected.replace(24, 12, expected.substr(0, 12));
    const std::string stored = Stored();
    // The size is checked on its own because the content comparison that follows prints no
    // difference when it fails.
    EXPECT_EQ(stored.size(), 14692u);
    EXPECT_TRUE(stored == expected) << "the stored record differs from the card's file";
}

TEST_F(HsFtpTest, AShortFileStoresNothing)
{
    auto file = CardHeadShadingFile();
    // 14000 bytes is short of the 14692 a complete record holds, so the fetch must fail.
    file.resize(14000);
    ASSERT_TRUE(server_.Start(cardDir_, file)) << "the card's FTP server did not start";
    std::u16string message;
    EXPECT_EQ(Fetch(message), IDCANCEL);
    EXPECT_EQ(message, u"Données estompage de tête non reçues");
    // No binary HeadShading value may exist after a failed fetch.
    EXPECT_EQ(Stored(), "");
}

}  // namespace
}  // namespace hxt::test
