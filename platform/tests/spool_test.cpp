/*
 * Tests the spooler through its Windows-style printer calls inside a sandbox: printers are added
 * by a test helper, opened by name, described at level 2, given per-printer data, and printed to
 * with StartDocPrinterW, WritePrinter and EndDocPrinter, after which `PrintedJobs` reads the
 * stored jobs back. Several tests fork a second process, or run a helper program, sharing one job
 * store, whose lock is an exclusive flock on the spool folder. The fixture clears the stored jobs
 * and resets the byte limit before each test, and resets the limit and the lock wait after it, so
 * settings made by one test do not reach the next.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/kernel.h"
#include "win/process.h"
#include "win/spool.h"

namespace {

class Spooler : public hxt::test::SandboxTest {
protected:
    // Each test starts with no stored jobs and with the byte limit reset to -1.
    void SetUp() override
    {
        SandboxTest::SetUp();
        hxt::test::ClearPrintedJobs();
        hxt::test::LimitSpoolBytes(-1);
    }
    void TearDown() override
    {
        // Also resets the lock wait, which two tests shorten.
        hxt::test::LimitSpoolBytes(-1);
        hxt::test::SetStoreLockWait(0);
        SandboxTest::TearDown();
    }
    // Level-2 information, sized first.
    static std::vector<BYTE> Info2(HANDLE h)
    {
        DWORD needed = 0;
        GetPrinterW(h, 2, nullptr, 0, &needed);
        std::vector<BYTE> buf(needed);
        EXPECT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
        return buf;
    }
    // The returned reference points into `buf`, which must outlive it.
    static const PRINTER_INFO_2W& AsInfo2(const std::vector<BYTE>& buf)
    {
        return *reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
    }
    // Records a failed open and then returns a null handle.
    HANDLE Open(const char16_t* name)
    {
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(name, &h, nullptr));
        return h;
    }
};

// Builds a device mode of `sizeof(DEVMODEW) + extra` bytes, every byte set to `fill`, then sets
// `dmSize` and `dmDriverExtra` so the sizes match the buffer. For example, DevMode(40, 0x11) is a
// DEVMODEW plus 40 driver bytes of 0x11.
std::vector<BYTE> DevMode(WORD extra, BYTE fill)
{
    std::vector<BYTE> dm(sizeof(DEVMODEW) + extra, fill);
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    d->dmSize = sizeof(DEVMODEW);
    d->dmDriverExtra = extra;
    return dm;
}

}  // namespace

TEST_F(Spooler, GetPrinterSizesThenFillsLevelTwo)
{
    std::vector<BYTE> dm = DevMode(40, 0x11);
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:", dm.data(), dm.size()));
    // Opened in lower case: the name "Label" is matched without regard to case.
    HANDLE h = Open(u"label");
    DWORD needed = 0;
    SetLastError(0);
    EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // `needed` exceeds the structure plus the device mode because the name strings are packed in
    // too.
    ASSERT_GT(needed, sizeof(PRINTER_INFO_2W) + dm.size());
    std::vector<BYTE> buf(needed);
    // One byte short still fails.
    EXPECT_FALSE(GetPrinterW(h, 2, buf.data(), needed - 1, &needed));
    ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    EXPECT_EQ(std::u16string(info->pPrinterName), u"Label");
    EXPECT_EQ(std::u16string(info->pPortName), u"LPT1:");
    EXPECT_EQ(std::u16string(info->pDriverName), u"hxtdrv");
    ASSERT_NE(info->pDevMode, nullptr);
    const BYTE* p = reinterpret_cast<const BYTE*>(info->pDevMode);
    ASSERT_GE(p, buf.data());
    ASSERT_LE(p + dm.size(), buf.data() + buf.size());
    // The device mode, driver-extra bytes included, is copied byte for byte into the caller's
    // buffer.
    EXPECT_EQ(std::memcmp(p, dm.data(), dm.size()), 0);
    ClosePrinter(h);
}

TEST_F(Spooler, PrinterWithoutDevmodeAndUnknownPrinters)
{
    // Added without a device mode.
    ASSERT_TRUE(hxt::test::AddPrinter(u"Plain", u"hxtdrv", u"FILE:"));
    HANDLE h = Open(u"Plain");
    std::vector<BYTE> buf = Info2(h);
    EXPECT_EQ(AsInfo2(buf).pDevMode, nullptr);
    ClosePrinter(h);
    HANDLE none = nullptr;
    EXPECT_FALSE(OpenPrinterW(u"Nobody", &none, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    std::vector<BYTE> bad = DevMode(40, 0);
    // The size given is one byte less than `dmSize + dmDriverExtra`, so the add is refused.
    EXPECT_FALSE(hxt::test::AddPrinter(u"Bad", u"hxtdrv", u"LPT1:", bad.data(), bad.size() - 1))
        << "a device mode larger than its buffer";
}

TEST_F(Spooler, ConnectionNamesWithBackslashes)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"\\\\srv\\Label", u"hxtdrv", u"LPT1:"));
    // Server and printer parts both differ in case from the added name.
    HANDLE h = Open(u"\\\\SRV\\label");
    std::vector<BYTE> buf = Info2(h);
    // The name comes back as it was added.
    EXPECT_EQ(std::u16string(AsInfo2(buf).pPrinterName), u"\\\\srv\\Label");
    ClosePrinter(h);
    HANDLE other = nullptr;
    // The server part alone does not open the printer.
    EXPECT_FALSE(OpenPrinterW(u"srv", &other, nullptr));
}

TEST_F(Spooler, SetPrinterReplacesTheDevmode)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    HANDLE h = Open(u"Label");
    std::vector<BYTE> dm = DevMode(8, 0x22);
    // Only `pDevMode` is set; every other field is zero or null.
    PRINTER_INFO_2W info{};
    info.pDevMode = reinterpret_cast<DEVMODEW*>(dm.data());
    ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(&info), 0));
    std::vector<BYTE> buf = Info2(h);
    const DEVMODEW* got = AsInfo2(buf).pDevMode;
    ASSERT_NE(got, nullptr);
    // The whole new device mode, its 8 extra bytes of 0x22 included, is what level 2 now returns.
    EXPECT_EQ(std::memcmp(got, dm.data(), dm.size()), 0);
    ClosePrinter(h);
}

TEST_F(Spooler, PrinterDataTwoCallSizing)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    HANDLE h = Open(u"Label");
    const BYTE data[3] = {9, 8, 7};
    ASSERT_EQ(SetPrinterDataW(h, u"PaperSize", REG_BINARY, data, 3), ERROR_SUCCESS);
    DWORD type = 0, needed = 0;
    // With no buffer the call returns ERROR_MORE_DATA and the size, 3.
    EXPECT_EQ(GetPrinterDataW(h, u"PaperSize", &type, nullptr, 0, &needed), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(needed, 3u);
    BYTE out[3];
    // The value name is also matched without regard to case.
    EXPECT_EQ(GetPrinterDataW(h, u"papersize", &type, out, 3, &needed), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(GetPrinterDataW(h, u"Missing", &type, out, 3, &needed), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(DeletePrinterDataW(h, u"PaperSize"), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(GetPrinterDataW(h, u"PaperSize", &type, out, 3, &needed), DWORD(ERROR_FILE_NOT_FOUND));
    ClosePrinter(h);
    // The handle no longer works after ClosePrinter.
    EXPECT_EQ(GetPrinterDataW(h, u"PaperSize", &type, out, 3, &needed), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(Spooler, JobsCaptureTheirBytes)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    HANDLE h = Open(u"Label");
    DWORD written = 0;
    char abc[] = "abc";
    // Writing before StartDocPrinterW fails.
    EXPECT_FALSE(WritePrinter(h, abc, 3, &written)) << "no job open";
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc one"), nullptr, nullptr};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WritePrinter(h, abc, 3, &written));
    EXPECT_EQ(written, 3u);
    // A limit of 2 bytes set in the middle of the job.
    hxt::test::LimitSpoolBytes(2);
    EXPECT_FALSE(WritePrinter(h, abc, 3, &written));
    // The short write still reports the 2 bytes it kept.
    EXPECT_EQ(written, 2u) << "the spooler took fewer bytes";
    // The job can still be ended normally after the short write.
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    auto jobs = hxt::test::PrintedJobs(u"Label");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, id);
    EXPECT_EQ(jobs[0].document, u"Doc one");
    // 3 bytes from the first write plus the 2 kept from the second.
    EXPECT_EQ(std::string(jobs[0].bytes.begin(), jobs[0].bytes.end()), "abcab");
    EXPECT_TRUE(jobs[0].finished);
    EXPECT_FALSE(jobs[0].aborted);
}

TEST_F(Spooler, JobPrintedByAnotherProgramIsReadBack)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    std::string line = "hxtprobe print Label \"HXL job bytes\"";
    PROCESS_INFORMATION pi{};
    // Runs the helper program, which prints "HXL job bytes" to "Label" from another process.
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    // Starts at 99, so a failed GetExitCodeProcess cannot pass the check of exit code 0 below.
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(code, 0u);
    auto jobs = hxt::test::PrintedJobs(u"Label");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].document, u"probe job");
    EXPECT_EQ(std::string(jobs[0].bytes.begin(), jobs[0].bytes.end()), "HXL job bytes");
    EXPECT_TRUE(jobs[0].finished);

    HANDLE h = Open(u"Label");  // our own job gets the next id of the shared counter
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"mine"), nullptr, nullptr};
    // The id after the helper's job shows that both processes draw ids from one counter.
    EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)), jobs[0].id + 1);
    EXPECT_TRUE(AbortPrinter(h));
    ClosePrinter(h);
    jobs = hxt::test::PrintedJobs(u"Label");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_TRUE(jobs[1].aborted);
}

// Two programs change one job's description at once: every change is written, and the
// description stays whole.
TEST_F(Spooler, TwoProgramsChangeOneJobAtOnce)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    HANDLE h = Open(u"Label");
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"shared"), nullptr, nullptr};
    const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
    ASSERT_NE(id, 0u);
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, const_cast<char*>("abc"), 3, &written));
    ASSERT_TRUE(EndDocPrinter(h));
    // Sets the job's status text 300 times and returns how many of those SetJobW calls failed.
    auto change = [&](const char16_t* text) {
        int failures = 0;
        for (int i = 0; i < 300; ++i) {
            JOB_INFO_1W info{};
            info.pStatus = const_cast<LPWSTR>(text);
            failures += !SetJobW(h, id, 1, reinterpret_cast<LPBYTE>(&info), 0);
        }
        return failures;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(change(u"from the other program") == 0 ? 0 : 1);
    const int failures = change(u"from this one");
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ClosePrinter(h);
    auto jobs = hxt::test::PrintedJobs(u"Label");
    ASSERT_EQ(jobs.size(), 1u);
    // The description still reads back with its document name and as ended, after 600 racing
    // changes.
    EXPECT_EQ(jobs[0].document, u"shared");
    EXPECT_TRUE(jobs[0].finished);
}

// Two programs print into one store at once, each job made, written and ended, and each
// marked by both programs meanwhile: no id is handed out twice, no job or description is
// lost, and every job keeps its own bytes.
TEST_F(Spooler, TwoProgramsPrintingAtOnceGetIdsOfTheirOwn)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    constexpr int kJobs = 150;
    // Each program's jobs: "<program>:<n>" as document and bytes; every job's status set by
    // the printing program and by the other, which may find it before or after its end.
    auto print = [&](char program) {
        int failures = 0;
        HANDLE h = nullptr;
        if (!OpenPrinterW(u"Label", &h, nullptr))
            return kJobs;
        for (int n = 0; n < kJobs; ++n) {
            const std::string text = std::string(1, program) + ":" + std::to_string(n);
            const std::u16string name(text.begin(), text.end());
            DOC_INFO_1W doc{const_cast<LPWSTR>(name.c_str()), nullptr, nullptr};
            const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
            DWORD written = 0;
            JOB_INFO_1W info{};
            info.pStatus = const_cast<LPWSTR>(u"seen");
            // Short-circuit: the first step that fails counts the job once and skips the rest.
            failures += !id || !WritePrinter(h, const_cast<char*>(text.data()), DWORD(text.size()), &written) ||
                        !SetJobW(h, id, 1, reinterpret_cast<LPBYTE>(&info), 0) || !EndDocPrinter(h);
            // The other program's newest job, whatever its state.
            SetJobW(h, id + 1, 1, reinterpret_cast<LPBYTE>(&info), 0);
            SetJobW(h, id - 1, 1, reinterpret_cast<LPBYTE>(&info), 0);
        }
        ClosePrinter(h);
        return failures;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(print('b') == 0 ? 0 : 1);
    const int failures = print('a');
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    auto jobs = hxt::test::PrintedJobs(u"Label");
    // 150 jobs from each of the two processes.
    EXPECT_EQ(jobs.size(), size_t(2 * kJobs));
    std::vector<DWORD> ids;
    std::vector<std::string> documents;
    for (const auto& j : jobs) {
        const std::string document(j.document.begin(), j.document.end());
        // A job's bytes equal its own document name, so no data from another job got mixed in.
        EXPECT_EQ(std::string(j.bytes.begin(), j.bytes.end()), document) << "job " << j.id;
        EXPECT_TRUE(j.finished && !j.aborted) << "job " << j.id;
        EXPECT_EQ(j.statusText, u"seen") << "job " << j.id;
        ids.push_back(j.id);
        documents.push_back(document);
    }
    std::sort(ids.begin(), ids.end());
    // After sorting, any id handed out twice shows up as two equal neighbours.
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end()) == ids.end()) << "an id was handed out twice";
    std::sort(documents.begin(), documents.end());
    // Document names are also unique, so no job was written over another.
    EXPECT_TRUE(std::adjacent_find(documents.begin(), documents.end()) == documents.end());
}

// A counter behind the jobs in the store (an older store's, or one that wrapped): a new job
// passes over the ids in use, and no job is made over another.
TEST_F(Spooler, NewJobIsNeverMadeOverAnExistingOne)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    HANDLE h = Open(u"Label");
    std::vector<DWORD> ids;
    for (const char* text : {"first", "second"}) {
        const std::string t = text;
        const std::u16string name(t.begin(), t.end());
        DOC_INFO_1W doc{const_cast<LPWSTR>(name.c_str()), nullptr, nullptr};
        ids.push_back(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)));
        DWORD written = 0;
        ASSERT_TRUE(WritePrinter(h, const_cast<char*>(text), DWORD(t.size()), &written));
        ASSERT_TRUE(EndDocPrinter(h));
    }
    // Moves the shared counter back to the first job's id, which is already in use.
    FILE* counter = std::fopen((root() + "/spool/next-id").c_str(), "w");
    ASSERT_TRUE(counter);
    std::fprintf(counter, "%u", unsigned(ids[0]));
    std::fclose(counter);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"third"), nullptr, nullptr};
    const DWORD third = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
    // The new job skips both ids in use.
    EXPECT_GT(third, ids[1]);
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>("third"), 5, &written));
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    auto jobs = hxt::test::PrintedJobs(u"Label");
    ASSERT_EQ(jobs.size(), 3u);
    const char* expected[] = {"first", "second", "third"};
    for (size_t i = 0; i < jobs.size(); ++i) {
        // The three jobs are expected in id order, each with its own name and bytes.
        EXPECT_EQ(std::string(jobs[i].document.begin(), jobs[i].document.end()), expected[i]);
        EXPECT_EQ(std::string(jobs[i].bytes.begin(), jobs[i].bytes.end()), expected[i]);
    }
}

// A program stops while it holds the store's lock: a job start waits for it a bounded time,
// then fails and leaves nothing; once that program is killed (kill -9) jobs start again.
TEST_F(Spooler, StoreLockOfAStuckProgramIsWaitedForABoundedTime)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    HANDLE h = Open(u"Label");
    const std::string folder = root() + "/spool";
    std::filesystem::create_directories(folder);
    // Shortens the store lock wait for this test.
    hxt::test::SetStoreLockWait(300);
    // The child writes one byte into this pipe once it holds the lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Takes the same exclusive lock the store uses: flock on the spool folder. Then it sleeps
        // until it is killed.
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0 && flock(fd, LOCK_EX) == 0)
            (void)!write(ready[1], "r", 1);
        while (true)
            pause();
    }
    pollfd held{ready[0], POLLIN, 0};
    // Waits up to 10000 ms for the child to report that it holds the lock.
    const bool holding = ::poll(&held, 1, 10000) == 1;
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"waits"), nullptr, nullptr};
    // Without the lock held the start is skipped, and the ASSERT below reports that case.
    const DWORD blocked = holding ? StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)) : 1;
    // Read right away, before kill and waitpid run.
    const DWORD error = GetLastError();
    // The child's death drops its flock.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Asserted only after the child has been killed and reaped, so a failure leaves no stuck
    // process behind.
    ASSERT_TRUE(holding) << "the other program did not take the lock";
    EXPECT_EQ(blocked, 0u);
    EXPECT_EQ(error, DWORD(ERROR_WRITE_FAULT));
    // The failed start left no job in the store.
    EXPECT_TRUE(hxt::test::PrintedJobs(u"Label").empty());
    // With the lock free, a job starts again on the same handle.
    const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    EXPECT_EQ(hxt::test::PrintedJobs(u"Label").size(), 1u);
}

// A job ends while a stuck program holds the store's lock for longer than the wait: its
// program hears that it failed, and once the lock is free the job is written as aborted, not
// left open for good nor kept as printed.
TEST_F(Spooler, JobEndingWhileAStuckProgramHoldsTheStoreLockIsAbortedLater)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    HANDLE h = Open(u"Label");
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"ends"), nullptr, nullptr};
    const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
    ASSERT_NE(id, 0u);
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>("label"), 5, &written));
    // Shorter than the time this process keeps the lock below.
    hxt::test::SetStoreLockWait(200);
    // A separate open of the folder takes its own flock, which conflicts with the spooler's lock
    // even within this one process.
    const int stuck = ::open((root() + "/spool").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(stuck, LOCK_EX), 0);
    // Ends the job while the lock is held.
    const BOOL ended = EndDocPrinter(h);
    const DWORD error = GetLastError();
    ::close(stuck);
    ClosePrinter(h);
    EXPECT_FALSE(ended);
    EXPECT_EQ(error, DWORD(ERROR_WRITE_FAULT));
    std::vector<hxt::test::SpoolJob> jobs;
    // The abort is written later, so the store is read every 10 ms for up to 20 s until the job
    // shows as ended.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20); std::chrono::steady_clock::now() < end;) {
        jobs = hxt::test::PrintedJobs(u"Label");
        if (jobs.size() == 1 && jobs[0].finished)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].finished && jobs[0].aborted) << "the job was left open or kept as printed";
}

// A job deleted while its program writes it leaves the queue, and its data go, with its end.
TEST_F(Spooler, JobDeletedWhileItIsWrittenLeavesTheQueueAtItsEnd)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    HANDLE h = Open(u"Label");
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"deleted"), nullptr, nullptr};
    const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
    ASSERT_NE(id, 0u);
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>("label"), 5, &written));
    // Deletes the job while it is still open for writing.
    EXPECT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE));
    // Ending the deleted job still succeeds.
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    for (const hxt::test::SpoolJob& j : hxt::test::PrintedJobs(u"Label"))
        EXPECT_TRUE(j.removed && j.bytes.empty()) << "job " << j.id << " deleting " << j.deleting;
    // The job's data file is gone.
    EXPECT_NE(access((root() + "/spool/" + std::to_string(id) + ".spl").c_str(), F_OK), 0);
}

// A program killed while it wrote a job's description leaves its new file: the spooler's next
// start removes it, and leaves a live program's alone.
TEST_F(Spooler, StartRemovesWhatAKilledProgramLeftHalfWritten)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    HANDLE h = Open(u"Label");
    ClosePrinter(h);
    // A reaped child gives the pid of a program that is gone.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);  // a program that is gone
    const std::string folder = root() + "/spool/";
    // Half-written description files are named `<id>.shd.<pid>.<n>.tmp`: one from the dead child,
    // one from this live process.
    const std::string dead = "7.shd." + std::to_string(child) + ".1.tmp";
    const std::string live = "7.shd." + std::to_string(getpid()) + ".2.tmp";
    // A job's data file made by a program killed before it wrote the job's description.
    const std::string dataOnly = "12345678.spl";
    for (const std::string& name : {dead, live, dataOnly})
        if (FILE* f = std::fopen((folder + name).c_str(), "w")) {
            // Partial content, as a write cut short would leave it.
            std::fputs("printer=La", f);
            std::fclose(f);
        }
    // The cleanup happens when the spooler starts.
    hxt::test::RestartSpooler();
    h = Open(u"Label");
    ClosePrinter(h);
    // The dead program's temporary file is removed.
    EXPECT_NE(access((folder + dead).c_str(), F_OK), 0);
    // The live program's file is kept.
    EXPECT_EQ(access((folder + live).c_str(), F_OK), 0);
    EXPECT_NE(access((folder + dataOnly).c_str(), F_OK), 0) << "a data file without its job was left";
    // None of the leftover files becomes a job.
    EXPECT_TRUE(hxt::test::PrintedJobs(u"Label").empty());
}
