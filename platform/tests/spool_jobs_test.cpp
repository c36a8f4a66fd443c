// The spooler's job control, printer list, installed drivers and the user's right to change
// printers.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/kernel.h"
#include "win/sandbox.h"
#include "win/spool.h"

namespace {

// Fixture: each test gets a fresh sandbox with a printer named "Label" on driver "HXT Label" and
// port "LPT1:", and `printer_` already open on it with default access.
class SpoolCalls : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"HXT Label", u"LPT1:"));
        // Opened with no defaults; `WithoutTheRightToChangePrintersWritesFail` relies on this
        // handle still allowing data writes once the right is given back.
        ASSERT_TRUE(OpenPrinterW(u"Label", &printer_, nullptr));
    }
    void TearDown() override
    {
        // Gives the right back before the base teardown, so a test that revoked it leaves no
        // changed state behind for the next test.
        hxt::test::AllowPrinterAdministration(true);
        ClosePrinter(printer_);
        SandboxTest::TearDown();
    }
    // Prints a whole three-byte document "abc" under the name `doc` and returns the job id from
    // StartDocPrinterW. A failed step is recorded but does not stop the test.
    DWORD Print(const char16_t* doc)
    {
        // DOC_INFO_1W holds non-const pointers, so the literal is cast; output file and datatype
        // are left null.
        DOC_INFO_1W info{const_cast<LPWSTR>(doc), nullptr, nullptr};
        const DWORD id = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
        EXPECT_NE(id, 0u);
        DWORD written = 0;
        char data[] = "abc";
        EXPECT_TRUE(WritePrinter(printer_, data, 3, &written));
        EXPECT_TRUE(EndDocPrinter(printer_));
        return id;
    }
    // Reads a job at level 1 in two calls: a sizing call that must fail and report `needed`, then
    // the real one. Returns an empty buffer when the job is unknown or the second call fails;
    // callers check `empty()` before casting to JOB_INFO_1W.
    std::vector<BYTE> Job(DWORD id)
    {
        DWORD needed = 0;
        EXPECT_FALSE(GetJobW(printer_, id, 1, nullptr, 0, &needed));
        std::vector<BYTE> b(needed);
        if (!needed || !GetJobW(printer_, id, 1, b.data(), needed, &needed)) return {};
        return b;
    }
    // Counts the jobs still queued (first 100 from position 0) at level 1.
    DWORD Queued()
    {
        DWORD needed = 0, count = 0;
        // The sizing call's result is ignored; it only fills `needed`.
        EnumJobsW(printer_, 0, 100, 1, nullptr, 0, &needed, &count);
        // One extra byte keeps `data()` valid even when `needed` is 0 and the queue is empty.
        std::vector<BYTE> b(needed + 1);
        EXPECT_TRUE(EnumJobsW(printer_, 0, 100, 1, b.data(), needed, &needed, &count));
        return count;
    }
    HANDLE printer_ = nullptr;
};

// Status text, pause and resume, and cancel through SetJobW on the jobs of `Print`, plus the calls
// it refuses.
TEST_F(SpoolCalls, SetJobStatusTextPauseAndCancel)
{
    const DWORD first = Print(u"Labels"), second = Print(u"Tags");
    std::vector<BYTE> b = Job(first);
    ASSERT_FALSE(b.empty());
    auto* info = reinterpret_cast<JOB_INFO_1W*>(b.data());
    EXPECT_EQ(info->JobId, first);
    // A fresh job has no status text.
    EXPECT_EQ(info->pStatus, nullptr);
    EXPECT_TRUE(std::u16string(info->pDocument) == u"Labels");

    // Level 1: the status text, read back by another handle.
    info->pStatus = const_cast<LPWSTR>(u"Envoi au serveur");
    // A null document name in the level-1 data leaves the stored name alone, as the read-back of
    // "Labels" shows.
    info->pDocument = nullptr;
    // Command 0: only the level-1 fields are applied.
    ASSERT_TRUE(SetJobW(printer_, first, 1, b.data(), 0));
    b = Job(first);
    info = reinterpret_cast<JOB_INFO_1W*>(b.data());
    ASSERT_NE(info->pStatus, nullptr);
    EXPECT_TRUE(std::u16string(info->pStatus) == u"Envoi au serveur");
    EXPECT_TRUE(std::u16string(info->pDocument) == u"Labels");

    // Level 0 with a command and no data changes only the state.
    ASSERT_TRUE(SetJobW(printer_, second, 0, nullptr, JOB_CONTROL_PAUSE));
    b = Job(second);
    EXPECT_TRUE(reinterpret_cast<JOB_INFO_1W*>(b.data())->Status & JOB_STATUS_PAUSED);
    ASSERT_TRUE(SetJobW(printer_, second, 0, nullptr, JOB_CONTROL_RESUME));
    b = Job(second);
    EXPECT_FALSE(reinterpret_cast<JOB_INFO_1W*>(b.data())->Status & JOB_STATUS_PAUSED);

    // Cancel: off the queue, still among the jobs a test reads.
    EXPECT_EQ(Queued(), 2u);
    ASSERT_TRUE(SetJobW(printer_, first, 0, nullptr, JOB_CONTROL_CANCEL));
    EXPECT_EQ(Queued(), 1u);
    b = Job(first);  // still answers, as deleted
    ASSERT_FALSE(b.empty());
    // Masks both bits so the check needs DELETED set and PAUSED clear.
    EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(b.data())->Status & (JOB_STATUS_DELETED | JOB_STATUS_PAUSED),
              DWORD(JOB_STATUS_DELETED));
    // A cancelled job refuses further commands with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(SetJobW(printer_, first, 0, nullptr, JOB_CONTROL_RESUME));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The test-side job list keeps the cancelled job, marked removed and still carrying its status
    // text.
    const auto jobs = hxt::test::PrintedJobs(u"Label");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_TRUE(jobs[0].removed);
    EXPECT_TRUE(jobs[0].statusText == u"Envoi au serveur");

    // Bad calls.
    EXPECT_FALSE(SetJobW(printer_, 9999, 0, nullptr, JOB_CONTROL_CANCEL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // An unknown command value fails; its error code is not checked.
    EXPECT_FALSE(SetJobW(printer_, second, 0, nullptr, 77));
    // Level 2 is refused with ERROR_INVALID_LEVEL.
    EXPECT_FALSE(SetJobW(printer_, second, 2, b.data(), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
}

TEST_F(SpoolCalls, EnumPrintersWGivesEveryPrinterAtBothLevels)
{
    // A zeroed 220-byte device mode whose `dmSize` covers the whole buffer, with 3 copies, to be
    // returned for "Second" only.
    std::vector<BYTE> dm(220, 0);
    reinterpret_cast<DEVMODEW*>(dm.data())->dmSize = 220;
    reinterpret_cast<DEVMODEW*>(dm.data())->dmCopies = 3;
    ASSERT_TRUE(hxt::test::AddPrinter(u"Second", u"Other", u"LPT2:", dm.data(), dm.size()));
    for (DWORD level : {1u, 2u}) {
        DWORD needed = 0, count = 0;
        // The sizing call with no buffer fails with ERROR_INSUFFICIENT_BUFFER and sets `needed`.
        EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, nullptr, 0, &needed, &count));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        std::vector<BYTE> b(needed);
        ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, b.data(), needed, &needed, &count));
        ASSERT_EQ(count, 2u);
        if (level == 1) {
            auto* p = reinterpret_cast<PRINTER_INFO_1W*>(b.data());
            EXPECT_TRUE(std::u16string(p[0].pName) == u"Label");
            EXPECT_TRUE(std::u16string(p[1].pName) == u"Second");
            // Level 1 carries only names here; the rest of the loop checks level 2.
            continue;
        }
        auto* p = reinterpret_cast<PRINTER_INFO_2W*>(b.data());
        EXPECT_TRUE(std::u16string(p[0].pPrinterName) == u"Label");
        EXPECT_TRUE(std::u16string(p[0].pPortName) == u"LPT1:");
        // "Label" was added without a device mode, so none comes back.
        EXPECT_EQ(p[0].pDevMode, nullptr);
        EXPECT_TRUE(std::u16string(p[1].pDriverName) == u"Other");
        ASSERT_NE(p[1].pDevMode, nullptr);
        EXPECT_EQ(p[1].pDevMode->dmCopies, 3);
        // Every pointer lies in the caller's buffer.
        for (const void* q : {static_cast<const void*>(p[1].pPrinterName), static_cast<const void*>(p[1].pDevMode)})
            EXPECT_TRUE(q >= b.data() && q < b.data() + b.size());
    }
    DWORD needed = 0, count = 0;
    // Level 3 is not served.
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 3, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
}

TEST_F(SpoolCalls, InstalledDriverGivesItsFilesAndLanguageMonitor)
{
    // Not installed: the name, the environment and the printer's help file.
    DWORD needed = 0;
    // Before AddPrinterDriverW the driver answers only with its name; monitor and driver path are
    // null.
    EXPECT_FALSE(GetPrinterDriverW(printer_, nullptr, 3, nullptr, 0, &needed));
    std::vector<BYTE> b(needed);
    ASSERT_TRUE(GetPrinterDriverW(printer_, nullptr, 3, b.data(), needed, &needed));
    auto* d = reinterpret_cast<DRIVER_INFO_3W*>(b.data());
    EXPECT_TRUE(std::u16string(d->pName) == u"HXT Label");
    EXPECT_EQ(d->pMonitorName, nullptr);
    EXPECT_EQ(d->pDriverPath, nullptr);

    // A list of two names ended by an extra null: "HXTUI.DLL" is 9 characters plus its null, so
    // the second name starts at index 10, and "VAYO3.DLL" ends with its null at 19, leaving the
    // final null at 20.
    const char16_t files[] = u"HXTUI.DLL\0VAYO3.DLL\0";
    // Fields in order: version 3, name, null environment, driver path, data file, config file,
    // help file, dependent files, language monitor, default datatype.
    DRIVER_INFO_3W in{3, const_cast<LPWSTR>(u"HXT Label"), nullptr, const_cast<LPWSTR>(u"HXTDRV.DLL"),
                      const_cast<LPWSTR>(u"HXT.PPD"), const_cast<LPWSTR>(u"HXTUI.DLL"),
                      const_cast<LPWSTR>(u"HXT_NTUI.HLP"), const_cast<LPWSTR>(files),
                      const_cast<LPWSTR>(u"PJL Language Monitor"), const_cast<LPWSTR>(u"RAW")};
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&in)));
    EXPECT_FALSE(GetPrinterDriverW(printer_, nullptr, 3, nullptr, 0, &needed));
    b.assign(needed, 0);
    ASSERT_TRUE(GetPrinterDriverW(printer_, nullptr, 3, b.data(), needed, &needed));
    d = reinterpret_cast<DRIVER_INFO_3W*>(b.data());
    // The environment left null on input comes back filled in.
    EXPECT_TRUE(std::u16string(d->pEnvironment) == u"Windows NT x86");
    EXPECT_TRUE(std::u16string(d->pDriverPath) == u"HXTDRV.DLL");
    EXPECT_TRUE(std::u16string(d->pConfigFile) == u"HXTUI.DLL");
    EXPECT_TRUE(std::u16string(d->pHelpFile) == u"HXT_NTUI.HLP");
    EXPECT_TRUE(std::u16string(d->pMonitorName) == u"PJL Language Monitor");
    ASSERT_NE(d->pDependentFiles, nullptr);
    EXPECT_TRUE(std::u16string(d->pDependentFiles) == u"HXTUI.DLL");
    // Index 10 and index 20 follow the layout worked out for `files`.
    EXPECT_TRUE(std::u16string(d->pDependentFiles + 10) == u"VAYO3.DLL");
    EXPECT_EQ(d->pDependentFiles[20], 0);
    // Level 2 stops at the configuration file.
    EXPECT_FALSE(GetPrinterDriverW(printer_, nullptr, 2, nullptr, 0, &needed));
    b.assign(needed, 0);
    ASSERT_TRUE(GetPrinterDriverW(printer_, nullptr, 2, b.data(), needed, &needed));
    EXPECT_TRUE(std::u16string(reinterpret_cast<DRIVER_INFO_2W*>(b.data())->pDataFile) == u"HXT.PPD");

    // Without a driver path the add fails; level 2 is refused with ERROR_INVALID_LEVEL, the only
    // error checked here.
    in.pDriverPath = nullptr;
    EXPECT_FALSE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&in)));
    EXPECT_FALSE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&in)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));

    // The driver folder is there once asked for.
    WCHAR folder[260];
    // `sizeof folder` passes the size in bytes, 520, not the count of WCHARs.
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder,
                                           &needed));
    // MapPath turns the returned Windows path into its place in the sandbox.
    EXPECT_TRUE(std::filesystem::is_directory(hxt::sandbox::MapPath(std::u16string(folder))));
}

TEST_F(SpoolCalls, WithoutTheRightToChangePrintersWritesFail)
{
    // Revoked for this test only; TearDown gives it back.
    hxt::test::AllowPrinterAdministration(false);
    const DWORD one = 1;
    // SetPrinterDataW and DeletePrinterDataW return the error code instead of a BOOL.
    EXPECT_EQ(SetPrinterDataW(printer_, u"Permission", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(DeletePrinterDataW(printer_, u"Permission"), DWORD(ERROR_ACCESS_DENIED));
    // Asking for full access at open is refused, while the open in SetUp, with no defaults,
    // succeeded.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    EXPECT_FALSE(OpenPrinterW(u"Label", &h, &all));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    DEVMODEW dm{};
    dm.dmSize = 220;
    PRINTER_INFO_2W info{};
    info.pDevMode = &dm;
    // Replacing the device mode through level 2 is refused too.
    EXPECT_FALSE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&info), 0));
    // Printing stays allowed.
    Print(u"Labels");

    // With the right back, the same write and the full-access open succeed.
    hxt::test::AllowPrinterAdministration(true);
    EXPECT_EQ(SetPrinterDataW(printer_, u"Permission", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              DWORD(ERROR_SUCCESS));
    ASSERT_TRUE(OpenPrinterW(u"Label", &h, &all));
    ClosePrinter(h);
}

// What a killed run left (a job still open by a program that is gone, with its partial data)
// and a job aborted on a full disk that kept its data: at the spooler's next start the first
// is aborted, and both give up their data; a job that a live program writes stays as it is.
TEST_F(SpoolCalls, StartSweepsUpWhatAKilledRunLeft)
{
    // A child that exits at once and is reaped gives a pid that names no running program.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string spool = hxt::sandbox::Root() + "/spool/";
    std::filesystem::create_directories(spool);
    // Leaves a job behind by hand: a description file `<id>.shd` with printer, document, state and
    // an optional owner line, and a 4096-byte data file `<id>.spl`.
    auto leave = [&](int id, const std::string& state, const std::string& owner) {
        std::ofstream(spool + std::to_string(id) + ".shd")
            << "printer=Label\ndocument=Left " << id << "\nstate=" << state << "\n" << owner;
        std::ofstream(spool + std::to_string(id) + ".spl") << std::string(4096, 'x');
    };
    // Open, owned by the dead child.
    leave(90, "open", "owner=" + std::to_string(gone) + "\n");
    // Open with no owner line.
    leave(91, "open", "");  // written before jobs named their program
    // Already aborted, data still there.
    leave(92, "aborted", "");
    DOC_INFO_1W info{const_cast<LPWSTR>(u"Live"), nullptr, nullptr};
    // A job of this live process, left open across the restart.
    const DWORD live = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(live, 0u);
    DWORD written = 0;
    char data[] = "abc";
    ASSERT_TRUE(WritePrinter(printer_, data, 3, &written));

    hxt::test::RestartSpooler();
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Label", &h, nullptr));
    ClosePrinter(h);
    const std::vector<hxt::test::SpoolJob> jobs = hxt::test::PrintedJobs(u"Label");
    // The three left jobs plus the live one.
    EXPECT_EQ(jobs.size(), 4u);
    for (const hxt::test::SpoolJob& j : jobs) {
        SCOPED_TRACE(j.id);
        if (j.id == live) {
            // The live job is not ended by the restart and keeps its three bytes.
            EXPECT_FALSE(j.finished);
            EXPECT_EQ(std::string(j.bytes.begin(), j.bytes.end()), "abc");
            continue;
        }
        // Jobs 90, 91 and 92 are all ended as aborted and their data files are cut to zero bytes.
        EXPECT_TRUE(j.finished && j.aborted);
        EXPECT_EQ(std::filesystem::file_size(spool + std::to_string(j.id) + ".spl"), 0u) << "its data stay";
    }
    // The live job can still be ended normally after the restart.
    EXPECT_TRUE(EndDocPrinter(printer_));
}

// A job's data file is kept open from write to write: every piece reaches it in order, and
// once the file is removed (the spool folder cleared under the job) writes fail instead of
// going nowhere, as they did when each write opened the file by name.
TEST_F(SpoolCalls, WritesAfterTheJobFileIsRemovedFail)
{
    DOC_INFO_1W info{const_cast<LPWSTR>(u"Kept open"), nullptr, nullptr};
    const DWORD id = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(id, 0u);
    std::string expected;
    // 300 writes "0,", "1,", … "299,", each appended to `expected`.
    for (int i = 0; i < 300; ++i) {
        std::string piece = std::to_string(i) + ",";
        DWORD written = 0;
        ASSERT_TRUE(WritePrinter(printer_, piece.data(), DWORD(piece.size()), &written));
        expected += piece;
    }
    const std::string file = hxt::sandbox::Root() + "/spool/" + std::to_string(id) + ".spl";
    std::ifstream in(file, std::ios::binary);
    // The data file holds every piece in the order written.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
    // Removes the data file while the job is still open.
    ASSERT_TRUE(std::filesystem::remove(file));
    char more[] = "lost";
    DWORD written = 0;
    EXPECT_FALSE(WritePrinter(printer_, more, 4, &written));
    // A second write also fails, and no new file appears under the old name.
    EXPECT_FALSE(WritePrinter(printer_, more, 4, &written)) << "nor is the file made again";
    EXPECT_FALSE(std::filesystem::exists(file));
    // Ends the open job so the handle is left without one.
    AbortPrinter(printer_);
}

}  // namespace
