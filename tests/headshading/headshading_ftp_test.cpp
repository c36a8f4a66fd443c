// The head-shading fetch against a real FTP server (the tests' own card server on pyftpdlib)
// with Debian's FTP client: both layouts stored as HeadShadingData and read back by the
// rendering driver's device set-up in a program of its own; and every way a fetch fails.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog_helpers.h"
#include "ftp_card.h"
#include "headshadingpage.h"
#include "printerstore.h"
#include "process_control.h"
#include "program.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "uistate.h"
#include "user_control.h"
#include "win/codepage.h"
#include "win/commctrl.h"
#include "win/sandbox.h"
#include "win/spool.h"

namespace {

namespace ut = hxt::user::test;
namespace fs = std::filesystem;

using hxt::test::CardServer;

// The layout the card server serves by default; every other file in these tests is derived from a
// fresh copy of it, so a test that alters bytes never changes what another one sees.
std::vector<BYTE> NormalFile() { return hxt::test::CardHeadShadingFile(); }

// The same block as the card may send it: one row, four bytes, the block from byte 16.
std::vector<BYTE> ShiftedFile(const std::vector<BYTE>& normal)
{
    // The sizes fit together: the 12-byte first row, four filler bytes, then the 14656-byte block
    // make 16 + 14656 = 14672 bytes, 20 fewer than the normal layout's 36 + 14656 = 14692.
    std::vector<BYTE> b(14672);
    std::memcpy(b.data(), normal.data(), 12);
    std::memcpy(b.data() + 12, "ABCD", 4);
    // Offset 36 is where the block starts in the normal layout, after its three 12-byte rows.
    std::memcpy(b.data() + 16, normal.data() + 36, 14656);
    return b;
}

// The normal file with row 0 in all three rows: what is stored.
std::vector<BYTE> Stored(std::vector<BYTE> b)
{
    // The rows sit at 0, 12 and 24; copying row 0 over the other two gives what a successful fetch
    // must leave in HeadShadingData. The argument is taken by value, so the caller's vector keeps
    // its own rows.
    std::memcpy(b.data() + 12, b.data(), 12);
    std::memcpy(b.data() + 24, b.data(), 12);
    return b;
}

class HeadShadingFtp : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        // The skip comes before any set-up, and gtest still runs TearDown after it, which is why
        // TearDown checks state_ and printer_ for null.
        if (const std::string missing = hxt::test::FtpCardMissing(); !missing.empty()) GTEST_SKIP() << missing;
        SandboxTest::SetUp();
        setenv("HXT_ROOT", root().c_str(), 1);
        ut::Reset();
        hxt::ui::SetHelperModule(nullptr);
        ASSERT_TRUE(hxt::test::AddPrinter(u"HXT", u"HXT Label", u"LPT1:", nullptr, 0));
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"HXT"), &printer_, nullptr));
        // The fetch reads its host from this state and reports through hsSuccess, so every test
        // needs it before calling Fetch.
        state_ = CreateUiState(printer_, nullptr);
        ASSERT_NE(state_, nullptr);
        serverDir_ = root() + "/card";
        fs::create_directories(serverDir_);
    }
    void TearDown() override
    {
        // Stop is reached even when a test never started the server or has already stopped it.
        server_.Stop();
        if (state_) DestroyUiState(state_);
        if (printer_) ClosePrinter(printer_);
        ut::Reset();
        // Clears the "ftp" double that AnEmptyOrForeignHostNeverStartsTheClient installs, so it
        // cannot reach a later test.
        hxt::test::ClearProgramDoubles();
        SandboxTest::TearDown();
    }
    void Fetch(const std::u16string& host)
    {
        // std::u16string::copy writes no terminator and copies at most 63 characters, so the
        // buffer is zeroed first and a longer host is cut to its first 63.
        std::fill(std::begin(state_->hsHost), std::end(state_->hsHost), u'\0');
        host.copy(state_->hsHost, 63);
        FetchHeadShadingByFtp(state_);
    }
    std::u16string Loopback(int port) { return u"127.0.0.1:" + hxt::Utf8ToUtf16(std::to_string(port)); }
    // What the driver's device set-up keeps, from a program of its own.
    std::string DriverReadBack()
    {
        std::string out;
        // A nonzero exit fails the expectation, but whatever was printed is still returned, so the
        // comparison that follows also reports.
        EXPECT_EQ(hxt::test::RunProgram("hs_readback", {"HXT"}, &out), 0);
        return out;
    }
    DWORD Dword(LPCWSTR name)
    {
        DWORD type = 0, needed = 0, v = 0;
        // GetPrinterDataW returns nonzero on failure; 0xDEAD then stands in for a read value so
        // that no expected size can match it.
        if (GetPrinterDataW(printer_, const_cast<LPWSTR>(name), &type, reinterpret_cast<LPBYTE>(&v), 4, &needed))
            return 0xDEADu;
        return v;
    }
    // Nothing of a fetch is left in the temporary folder.
    void ExpectTempClean()
    {
        // The trailing file name is only there so that parent_path yields the mapped temporary
        // folder.
        const fs::path temp = hxt::sandbox::MapPath(std::string("C:\\WINDOWS\\TEMP\\x"));
        for (const auto& e : fs::directory_iterator(temp.parent_path())) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "HSG100.TMP") << "left behind: " << name;  // only a stale file a test put there
        }
    }
    std::string StoredBytes()
    {
        std::vector<BYTE> data;
        // A missing record reads as an empty string, which the tests that expect nothing stored
        // compare against.
        if (!ReadDataPair(printer_, PDI_HEADSHADINGDATA, data)) return "";
        return std::string(data.begin(), data.end());
    }
    HANDLE printer_ = nullptr;
    UISTATE* state_ = nullptr;
    CardServer server_;
    std::string serverDir_;
};

std::string Text(const std::vector<BYTE>& b) { return std::string(b.begin(), b.end()); }

// Equal bytes, or where they first differ (binary data is not printed).
::testing::AssertionResult Same(const std::string& got, const std::string& want)
{
    if (got == want) return ::testing::AssertionSuccess();
    // i ends as the length of the common prefix: "abc" against "abd" reports "3 bytes against 3,
    // first difference at 2".
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return ::testing::AssertionFailure() << got.size() << " bytes against " << want.size() << ", first difference at " << i;
}

TEST_F(HeadShadingFtp, BothLayoutsAreStoredWholeAndReachTheDriver)
{
    const auto normal = NormalFile();
    ASSERT_TRUE(server_.Start(serverDir_, normal)) << "the card's FTP server did not start";
    Fetch(Loopback(server_.port()));
    EXPECT_EQ(state_->hsSuccess, 1);
    EXPECT_EQ(Dword(u"HeadShadingSize"), DWORD(-20));  // 20 chunks of 768 bytes, the last 100
    EXPECT_EQ(Dword(u"HeadShadingSize20"), 100u);
    // The record is checked twice: once in the printer store, and once as the driver's device
    // set-up keeps it in a separate process.
    EXPECT_TRUE(Same(StoredBytes(), Text(Stored(normal))));
    EXPECT_TRUE(Same(DriverReadBack(), Text(Stored(normal))));
    ExpectTempClean();
    // The server must stop before it is restarted on the same folder with the next file.
    server_.Stop();

    auto other = normal;
    // Inverting from byte 100 on makes the second record differ from the first while leaving the
    // leading bytes, byte 56 included, as they were.
    for (size_t i = 100; i < other.size(); ++i) other[i] = BYTE(255 - other[i]);
    ASSERT_TRUE(server_.Start(serverDir_, ShiftedFile(other)));
    // A space between address and port instead of a colon, so both host forms are exercised.
    Fetch(u"127.0.0.1 " + hxt::Utf8ToUtf16(std::to_string(server_.port())));
    EXPECT_EQ(state_->hsSuccess, 1);
    const std::string expected = Text(Stored(other));
    // The 14672-byte shifted file is stored in the normal layout: 14692 bytes, the same size as in
    // the first half.
    EXPECT_EQ(StoredBytes().size(), 14692u);
    EXPECT_TRUE(Same(StoredBytes(), expected));
    EXPECT_TRUE(Same(DriverReadBack(), expected));
    ExpectTempClean();
}

TEST_F(HeadShadingFtp, FailedFetchesStoreNothingAndKeepThePreviousData)
{
    // A record is written before any fetch, so each failure below must leave exactly these bytes.
    const auto previous = Stored(NormalFile());
    ASSERT_TRUE(WriteDataPair(printer_, PDI_HEADSHADINGDATA, previous.data(), DWORD(previous.size())));
    auto noMarker = NormalFile();
    // Byte 56 is the one changed in the file the fetch must reject as having no marker.
    noMarker[56] = 'd';
    auto shortFile = NormalFile();
    // 14000 bytes is short of the 14692 a whole file has.
    shortFile.resize(14000);
    for (const auto& [what, file] : {std::pair<const char*, std::vector<BYTE>>{"no marker", noMarker},
                                     {"cut short", shortFile}}) {
        ASSERT_TRUE(server_.Start(serverDir_, file));
        Fetch(Loopback(server_.port()));
        EXPECT_EQ(state_->hsSuccess, 0) << what;
        server_.Stop();
    }
    // Port 1 on the loopback address has no listener, so the connection is refused.
    Fetch(u"127.0.0.1:1");  // the server down: nobody listens
    EXPECT_EQ(state_->hsSuccess, 0);
    Fetch(u"");  // no host: refused before the client starts
    EXPECT_EQ(state_->hsSuccess, 0);
    // Four failed fetches in a row must all have left the record written at the start.
    EXPECT_TRUE(Same(StoredBytes(), Text(previous)));
    EXPECT_TRUE(Same(DriverReadBack(), Text(previous)));
    ExpectTempClean();
}

TEST_F(HeadShadingFtp, AWrongPasswordIsRefusedAndThePasswordIsASetting)
{
    ASSERT_TRUE(server_.Start(serverDir_, NormalFile()));
    const std::u16string wrong = u"autre";
    // The size counts the terminator at two bytes per UTF-16 unit: "autre" gives (5 + 1) * 2 = 12.
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(kHsFtpPasswordValue), REG_SZ,
                              reinterpret_cast<LPBYTE>(const_cast<char16_t*>(wrong.c_str())),
                              DWORD((wrong.size() + 1) * 2)),
              DWORD(ERROR_SUCCESS));
    // The stored UTF-16 value comes back as the narrow password the client will use.
    EXPECT_EQ(ReadHeadShadingFtpSettings(printer_).password, "autre");
    Fetch(Loopback(server_.port()));
    EXPECT_EQ(state_->hsSuccess, 0);
    // No record existed beforehand, so an empty string shows that the refused login stored
    // nothing.
    EXPECT_EQ(StoredBytes(), "");
    ExpectTempClean();
}

TEST_F(HeadShadingFtp, AStalledServerIsEndedByTheTimeOut)
{
    EXPECT_EQ(ReadHeadShadingFtpSettings(printer_).timeoutMs, 60000u);  // the default
    // 1500 ms replaces the 60000 ms default read just above.
    DWORD timeout = 1500;
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(kHsFtpTimeoutValue), REG_DWORD,
                              reinterpret_cast<LPBYTE>(&timeout), 4),
              DWORD(ERROR_SUCCESS));
    // The third argument starts the server stalled, as the test name says.
    ASSERT_TRUE(server_.Start(serverDir_, NormalFile(), true));
    const auto start = std::chrono::steady_clock::now();
    Fetch(Loopback(server_.port()));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(state_->hsSuccess, 0);
    // The lower bound leaves 100 ms of slack under the 1500 ms setting; the upper bound, far below
    // the 60000 ms default, shows the stored setting is the one in force.
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_EQ(StoredBytes(), "");
    ExpectTempClean();
}

TEST_F(HeadShadingFtp, AStaleFileOfAnEarlierFetchIsNotTakenForAReply)
{
    // A complete file where an earlier fetch left its data, and the card not answering.
    const std::string stale = hxt::sandbox::MapPath(std::string("C:\\WINDOWS\\TEMP\\HSG100.TMP"));
    fs::create_directories(fs::path(stale).parent_path());
    hxt::test::WriteBytes(stale, NormalFile());
    // Nobody listens on port 1, so the only complete file present is the stale one; success must
    // stay 0 regardless.
    Fetch(u"127.0.0.1:1");
    EXPECT_EQ(state_->hsSuccess, 0);
    EXPECT_EQ(StoredBytes(), "");
    // ExpectTempClean tolerates HSG100.TMP, so the stale file may remain; any other file fails.
    ExpectTempClean();
}

TEST_F(HeadShadingFtp, AnEmptyOrForeignHostNeverStartsTheClient)
{
    const std::string ran = root() + "/client-ran";
    // The ftp client is replaced by a shell that only writes a marker file; "sh" fills $0, so the
    // marker's existence shows the client was started.
    hxt::test::SetProgramDouble("ftp", {"/bin/sh", "-c", "echo ran > '" + ran + "'", "sh"});
    // Empty, blanks only, an embedded newline, a leading dash and a port above 65535: each must be
    // turned down before the client starts.
    for (const char16_t* host : {u"", u"  ", u"host\nquit", u"-d 127.0.0.1", u"127.0.0.1:99999"}) {
        Fetch(host);
        EXPECT_FALSE(fs::exists(ran)) << hxt::Utf16ToUtf8(host);
    }
    // A well-formed host starts the double, which writes no file, so the fetch still fails.
    Fetch(u"127.0.0.1:1");
    EXPECT_TRUE(fs::exists(ran));  // a good host does start it
    EXPECT_EQ(state_->hsSuccess, 0);
}

TEST_F(HeadShadingFtp, TheProgressDialogStartsWithCancelDisabled)
{
    // Made without a message loop, it shows its start before the posted fetch runs.
    fs::create_directories(HXT_PICTURE_DIR);
    // A modeless dialog with no message loop, so it shows its start state before the posted fetch
    // runs.
    HWND progress = CreateDialogParamW(hxt::ui::HelperModule(), MAKEINTRESOURCEW(kProgressDialog), nullptr,
                                       ProgressDlgProc, LPARAM(state_));
    ASSERT_NE(progress, nullptr);
    // The dialog stores its Cancel button in hsCancel, where the fetch can enable it later.
    EXPECT_EQ(state_->hsCancel, GetDlgItem(progress, IDCANCEL));
    EXPECT_FALSE(IsWindowEnabled(state_->hsCancel));
    // Control 20106 is queried as a progress bar, which must start at position 0.
    EXPECT_EQ(SendDlgItemMessageW(progress, 20106, PBM_GETPOS, 0, 0), 0);
    WCHAR caption[64] = {};
    GetWindowTextW(progress, caption, 64);
    EXPECT_EQ(std::u16string(caption), u"Estompage de tête");
    EXPECT_TRUE(ut::SavePicture(progress, std::string(HXT_PICTURE_DIR) + "/headshading-progress.png"));
    DestroyWindow(progress);
}

TEST_F(HeadShadingFtp, TheDialogsFetchAndTellTheUser)
{
    ASSERT_TRUE(server_.Start(serverDir_, NormalFile()));
    const std::u16string host = Loopback(server_.port());
    bool addressEnabled = false;
    std::u16string port, note;
    // These actions are registered before the modal dialog opens and run against it through
    // ut::Item and ut::ActiveDialog.
    ut::Do([&] {
        WCHAR t[256] = {};
        // The comma operator reads the text into t and then copies it; t is reused for the next
        // control.
        GetWindowTextW(ut::Item(20100), t, 256), port = t;
        GetWindowTextW(ut::Item(20103), t, 256), note = t;
        addressEnabled = IsWindowEnabled(ut::Item(20101));
        // The address box is filled with the live server's host before 20102 starts the fetch.
        ut::Replace(ut::Item(20101), host);
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), "" + std::string(HXT_PICTURE_DIR) + "/headshading-dialog.png"));
        ut::Press(20102);
    });
    // Created before DialogBoxParamW, so the folder exists by the time the registered action saves
    // its picture.
    fs::create_directories(HXT_PICTURE_DIR);
    EXPECT_EQ(DialogBoxParamW(hxt::ui::HelperModule(), MAKEINTRESOURCEW(kHeadShadingDialog), nullptr,
                              HeadShadingDlgProc, LPARAM(state_)),
              IDOK);
    EXPECT_EQ(port, u"[TCP/IP]");
    EXPECT_EQ(note.substr(0, 24), u"Selon le paramètre de po");
    EXPECT_TRUE(addressEnabled);
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    EXPECT_EQ(ut::MessageBoxes()[0].text, u"Données estompage de tête reçues.");
    EXPECT_TRUE(Same(StoredBytes(), Text(Stored(NormalFile()))));

    // The card down: the warning, and dialog 63 stays until cancelled.
    server_.Stop();
    // Clears the recorded message boxes and actions, so the count below covers only this second
    // run.
    ut::Reset();
    ut::Do([&] {
        ut::Replace(ut::Item(20101), u"127.0.0.1:1");
        // The warning box is answered in advance, so the fetch's failure does not block the queued
        // actions.
        ut::AnswerMessageBox(IDOK);
        ut::Press(20102);
    });
    // Runs after the warning is answered, while dialog 63 is still open, and cancels it, which
    // makes DialogBoxParamW return IDCANCEL.
    ut::Do([&] {
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), std::string(HXT_PICTURE_DIR) + "/headshading-refused.png"));
        ut::PressCancel();
    });
    EXPECT_EQ(DialogBoxParamW(hxt::ui::HelperModule(), MAKEINTRESOURCEW(kHeadShadingDialog), nullptr,
                              HeadShadingDlgProc, LPARAM(state_)),
              IDCANCEL);
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    EXPECT_EQ(ut::MessageBoxes()[0].text, u"Données estompage de tête non reçues.");
    EXPECT_EQ(ut::MessageBoxes()[0].type & MB_ICONWARNING, UINT(MB_ICONWARNING));
}

}  // namespace
