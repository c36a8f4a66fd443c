/*
 * Checks the PJL language monitor DLL, first loaded directly over the test port monitor and then
 * through the spooler. The PjlMonitor fixture initialises both monitors and opens the port through
 * lm_, passing lower_ as the lower monitor's table. It then drives job starts, writes, reads and
 * closes. The port control logs every lower call, so tests can check their order, sizes and
 * details. A virtual clock makes the reader thread's polls deterministic: a test waits until the
 * expected number of threads sleep on the clock and then advances it, while Eventually waits in
 * real time for the effect on the other thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "clock_control.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "test_port_control.h"
#include "win/kernel.h"
#include "win/module.h"
#include "win/monitor.h"
#include "win/registry.h"
#include "win/spool.h"

namespace {

namespace port = hxt::test::port;

// The block the monitor writes before each job's data goes out in three lower writes of 16, 103
// and 9 bytes. The 103 is the four USTATUS lines of 24, 26, 27 and 26 bytes.
const std::string kUstatusBlock = std::string("\x1b%-12345X@PJL \r\n") +
                                  "@PJL USTATUS JOB = ON \r\n@PJL USTATUS PAGE = OFF \r\n"
                                  "@PJL USTATUS DEVICE = ON \r\n@PJL USTATUS TIMED = 30 \r\n" +
                                  "\x1b%-12345X";
// Registry key the monitor is initialised with. SetUp creates it empty, so missing intervals fall
// back to their defaults and get written back.
const char kRoot[] = "System\\CurrentControlSet\\Control\\Print\\Monitors\\PJL Language Monitor";

// Code 40022 maps to PAPER_JAM plus USER_INTERVENTION, as in the token tests.
std::string Jam() { return "@PJL USTATUS DEVICE\r\nCODE=40022\r\nDISPLAY=\"JAM\"\r\nONLINE=TRUE\r\n\f"; }
// Code 10001 with ONLINE=TRUE maps to no status bits, which clears an earlier error.
std::string Ready() { return "@PJL USTATUS DEVICE\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f"; }

// Waits in real time for a condition that another thread brings about.
bool Eventually(const std::function<bool()>& done)
{
    // Up to 1000 tries 5 ms apart, about five seconds, then one last check.
    for (int i = 0; i < 1000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Counts the lower port's logged calls with this name since the last port::Reset.
size_t Count(const char* call) { return port::CallsOf(call).size(); }

class PjlMonitor : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // The virtual clock is switched on before the monitor loads, so its timed waits only end
        // when a test advances the clock.
        hxt::test::UseVirtualClock();
        port::Reset();
        // A printer on TEST1: must exist, because a job start opens its printer by name.
        ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"HXT Label", u"TEST1:"));
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        pjlmon_ = LoadLibraryA("pjlmon.dll");
        lowerModule_ = LoadLibraryA("hxttestport.dll");
        ASSERT_NE(pjlmon_, nullptr);
        ASSERT_NE(lowerModule_, nullptr);
        // pjlmon's initialiser is looked up by ordinal 1, the lower monitor's by name.
        auto init = hxt::module::ProcAs<PFN_INITIALIZEMONITOREX>(GetProcAddress(pjlmon_, MAKEINTRESOURCEA(1)));
        auto lowerInit = hxt::module::ProcAs<PFN_INITIALIZEMONITOREX>(GetProcAddress(lowerModule_, "InitializeMonitorEx"));
        ASSERT_NE(init, nullptr);
        std::string root = kRoot;
        // The root goes in as a writable buffer, since the signature takes a non-const pointer.
        ASSERT_TRUE(init(root.data(), &lm_));
        // lower_ is the table pjlmon gets in every OpenPortEx, so tests can null its entries
        // first.
        ASSERT_TRUE(lowerInit(nullptr, &lower_));
    }
    void TearDown() override
    {
        if (open_)
            Close();
        FreeLibrary(pjlmon_);
        FreeLibrary(lowerModule_);
        hxt::test::UseRealClock();
        port::Reset();
        SandboxTest::TearDown();
    }
    BOOL Open(const char* name = "TEST1:")
    {
        std::string n = name, printer = "Label";
        BOOL ok = lm_.pfnOpenPortEx(n.data(), printer.data(), &h_, &lower_);
        // open_ stays true once any open succeeded, so TearDown closes the port exactly once.
        open_ = open_ || ok;
        return ok;
    }
    void Close()
    {
        EXPECT_TRUE(lm_.pfnClosePort(h_));
        open_ = false;
    }
    // The DOC_INFO_2A layout is passed even at level 1, whose first fields match DOC_INFO_1A.
    // Level and mode are varied in JobStartFailures.
    BOOL Start(DWORD level = 1, DWORD mode = DI_CHANNEL_WRITE, DWORD job = 7)
    {
        char doc[] = "Labels", type[] = "RAW", printer[] = "Label";
        DOC_INFO_2A info{doc, nullptr, type, mode, job};
        return lm_.pfnStartDocPort(h_, printer, job, level, reinterpret_cast<LPBYTE>(&info));
    }
    BOOL Write(const std::string& data)
    {
        DWORD n = 0;
        // A copy is needed because pfnWritePort takes a non-const buffer.
        std::string copy = data;
        return lm_.pfnWritePort(h_, reinterpret_cast<LPBYTE>(copy.data()), DWORD(copy.size()), &n);
    }
    static DWORD PrinterStatus()
    {
        HANDLE p = nullptr;
        EXPECT_TRUE(OpenPrinterW(u"Label", &p, nullptr));
        DWORD need = 0;
        // The first call only reports the needed size in need.
        GetPrinterW(p, 2, nullptr, 0, &need);
        std::vector<BYTE> buf(need);
        EXPECT_TRUE(GetPrinterW(p, 2, buf.data(), need, &need));
        ClosePrinter(p);
        return reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->Status;
    }
    // Moves the clock to the reader thread's next poll and waits until that poll's dummy job
    // has ended (the printer has a reply waiting, so the read returns at once).
    // The printer's reply, then a poll during a job: the reader thread reads it.
    void PollDuringJob(const std::string& reply)
    {
        // The read count is taken before the reply is sent, so a poll that reads can be told apart
        // from earlier reads.
        size_t reads = Count("ReadPort");
        port::Send("TEST1:", reply);
        ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
        // 30000 ms is the default interval the reader thread sleeps while a job is running.
        hxt::test::AdvanceClock(30000);
        ASSERT_TRUE(Eventually([&] { return Count("ReadPort") > reads; }));
    }

    void PollBetweenJobs(DWORD interval)
    {
        // Between jobs, a poll wraps its read in a dummy job, so a new EndDocPort marks the poll
        // as finished.
        size_t ends = Count("EndDocPort");
        ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
        hxt::test::AdvanceClock(interval);
        ASSERT_TRUE(Eventually([&] { return Count("EndDocPort") > ends; }));
    }

    HMODULE pjlmon_ = nullptr;
    HMODULE lowerModule_ = nullptr;
    MONITOR lm_{};
    MONITOR lower_{};
    HANDLE h_ = nullptr;
    bool open_ = false;
};

TEST_F(PjlMonitor, TableHoldsTheEntriesOfALanguageMonitor)
{
    // A language monitor fills only the port and job entries. Port enumeration, configuration and
    // time-out entries stay null.
    EXPECT_EQ(lm_.pfnEnumPorts, nullptr);
    EXPECT_EQ(lm_.pfnOpenPort, nullptr);
    EXPECT_NE(lm_.pfnOpenPortEx, nullptr);
    EXPECT_NE(lm_.pfnGetPrinterDataFromPort, nullptr);
    EXPECT_EQ(lm_.pfnAddPort, nullptr);
    EXPECT_EQ(lm_.pfnSetPortTimeOuts, nullptr);
}

TEST_F(PjlMonitor, UstatusBlockComesBeforeEachJobsDataAndOneThreadRuns)
{
    ASSERT_TRUE(Open());
    for (const char* data : {"FIRST JOB", "SECOND JOB"}) {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Write(data));
        ASSERT_TRUE(lm_.pfnEndDocPort(h_));
    }
    EXPECT_EQ(port::Written("TEST1:"), kUstatusBlock + "FIRST JOB" + kUstatusBlock + "SECOND JOB");
    // The three commands are three writes, then the data.
    auto writes = port::CallsOf("WritePort");
    // Eight writes: three block writes plus one data write for each of the two jobs.
    ASSERT_EQ(writes.size(), 8u);
    EXPECT_EQ(writes[0].detail, "16");
    EXPECT_EQ(writes[1].detail, "103");
    EXPECT_EQ(writes[2].detail, "9");
    // One reader thread: the only thread asleep besides none of the test's.
    ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
    // Gives any second thread time to fall asleep before the count is taken again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(hxt::test::SleepingThreads(), 1u);
    // The job start showed PRINTING, its end took it away again.
    EXPECT_EQ(PrinterStatus(), 0u);
}

TEST_F(PjlMonitor, PollsBetweenJobsUseDummyJobsAndReportTheStatus)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Write("JOB"));
    ASSERT_TRUE(lm_.pfnEndDocPort(h_));
    port::Send("TEST1:", Jam());
    // The jam reply is queued before the poll, so the dummy job's read returns at once.
    PollBetweenJobs(30000);
    EXPECT_EQ(PrinterStatus(), DWORD(PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_USER_INTERVENTION));
    auto starts = port::CallsOf("StartDocPort");
    ASSERT_EQ(starts.size(), 2u);
    // The dummy job uses job id 9999, level 2, document "Dummy Read Port", type RAW and mode 1.
    EXPECT_NE(starts[1].detail.find("job=9999 level=2 doc=Dummy Read Port type=RAW mode=1"), std::string::npos)
        << starts[1].detail;
    // The thread reads at most 4096 bytes with a 2000 ms read time-out.
    auto reads = port::CallsOf("ReadPort");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].detail, "4096");
    EXPECT_EQ(port::ReadTimeout("TEST1:"), 2000u);
    // The printer got well again: the next poll (idle interval, 5 s) clears the status.
    port::Send("TEST1:", Ready());
    PollBetweenJobs(5000);
    EXPECT_EQ(PrinterStatus(), 0u);

    // A missing interval in the registry was written back with its default.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(key, "PRINTINGTIMEOUT", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    // 30000 is the default PRINTINGTIMEOUT.
    EXPECT_EQ(value, 30000u);
    RegCloseKey(key);
}

TEST_F(PjlMonitor, DummyJobsNeverOverlapARealJob)
{
    ASSERT_TRUE(Open());
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Write("DATA"));
        // A poll during the job reads without a job of its own.
        PollDuringJob(Ready());
        // An ASSERT failing inside a helper only leaves the helper, so the test checks for it
        // here.
        ASSERT_FALSE(HasFatalFailure());
        // The reader thread must be back asleep before the job ends, or its next poll could race
        // the EndDocPort.
        ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
        ASSERT_TRUE(lm_.pfnEndDocPort(h_));
        port::Send("TEST1:", Ready());
        PollBetweenJobs(30000);
    }
    // In the lower port's log every job start is followed by its end before the next start.
    bool inJob = false;
    int dummies = 0;
    for (const port::Call& c : port::Calls()) {
        if (c.name == "StartDocPort") {
            EXPECT_FALSE(inJob) << "a job started inside another";
            inJob = true;
            dummies += c.detail.find("job=9999") != std::string::npos;
        } else if (c.name == "EndDocPort") {
            EXPECT_TRUE(inJob);
            inJob = false;
        }
    }
    // One dummy job for each of the three polls between jobs; the polls during jobs add none.
    EXPECT_EQ(dummies, 3);
}

TEST_F(PjlMonitor, ReadsAskTheLowerPortForMultiplesOf64)
{
    ASSERT_TRUE(Open());
    BYTE buffer[200];
    DWORD n = 5;
    // Fails because no job has started on the port yet.
    EXPECT_FALSE(lm_.pfnReadPort(h_, buffer, 100, &n));  // before the first job start
    ASSERT_TRUE(Start());
    // Request sizes are rounded down to a multiple of 64 before reaching the lower port. Here 63
    // rounds to 0, so the call succeeds with n = 0 and never calls the lower ReadPort.
    EXPECT_TRUE(lm_.pfnReadPort(h_, buffer, 63, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Count("ReadPort"), 0u);
    port::Send("TEST1:", std::string(150, 'r'));
    // 100 rounds down to 64, so 64 of the 150 queued bytes come back.
    EXPECT_TRUE(lm_.pfnReadPort(h_, buffer, 100, &n));
    EXPECT_EQ(n, 64u);
    // 200 rounds down to 192, and the 86 bytes still queued come back.
    EXPECT_TRUE(lm_.pfnReadPort(h_, buffer, 200, &n));
    EXPECT_EQ(n, 86u);
    auto reads = port::CallsOf("ReadPort");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].detail, "64");
    EXPECT_EQ(reads[1].detail, "192");
    ASSERT_TRUE(lm_.pfnEndDocPort(h_));
}

TEST_F(PjlMonitor, ReadDuringAHeldWriteReturnsAtOnce)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Write("first"));  // the USTATUS block is out
    port::HoldWrites(true);
    // The writer thread blocks inside the lower WritePort. WaitForHeld(1) makes sure it is there
    // before the read is tried.
    std::thread writer([&] { EXPECT_TRUE(Write("held data")); });
    ASSERT_TRUE(port::WaitForHeld(1));
    BYTE buffer[128];
    DWORD n = 9;
    // While a write is in progress, the read returns TRUE with n = 0 and skips the lower port.
    EXPECT_TRUE(lm_.pfnReadPort(h_, buffer, sizeof buffer, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Count("ReadPort"), 0u);
    port::HoldWrites(false);
    writer.join();
    ASSERT_TRUE(lm_.pfnEndDocPort(h_));
}

TEST_F(PjlMonitor, CloseEndsWithinItsBoundWhileTheLowerReadHangs)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Write("JOB"));
    ASSERT_TRUE(lm_.pfnEndDocPort(h_));
    port::HoldReads(true);
    ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
    hxt::test::AdvanceClock(30000);
    // The reader thread is stuck in a lower read, so it cannot notice the close.
    ASSERT_TRUE(port::WaitForHeld(1));  // the reader thread is stuck inside the lower read

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        EXPECT_TRUE(lm_.pfnClosePort(h_));
        closed = true;
    });
    // The closer waits for the thread on the clock; 60 s later it gives up waiting.
    ASSERT_TRUE(hxt::test::WaitForSleepingThreads(2));
    EXPECT_FALSE(closed);
    hxt::test::AdvanceClock(60000);
    closer.join();
    // The handle is gone after this close, so TearDown must not close it again.
    open_ = false;
    EXPECT_TRUE(closed);
    EXPECT_EQ(Count("ClosePort"), 0u);  // the thread still uses the lower port

    // When the lower read returns, the thread closes the lower port once and frees the port.
    port::Send("TEST1:", Ready());
    port::HoldReads(false);
    ASSERT_TRUE(Eventually([] { return Count("ClosePort") == 1; }));
    ASSERT_TRUE(Eventually([] { return hxt::test::SleepingThreads() == 0; }));
    // The name gets a fresh port.
    ASSERT_TRUE(Open());
}

// The spooler unloads the monitor while a reader thread is stuck in a lower read: the
// module's code stays until the thread has left it.
TEST_F(PjlMonitor, UnloadWaitsForAReaderThreadStuckInARead)
{
    // Runs once with the close already given up and once with the port still open at unload.
    for (bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "after the close gave up waiting" : "with the port still open");
        ASSERT_TRUE(Open());
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Write("JOB"));
        ASSERT_TRUE(lm_.pfnEndDocPort(h_));
        port::HoldReads(true);
        ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
        hxt::test::AdvanceClock(30000);
        ASSERT_TRUE(port::WaitForHeld(1));
        if (closeFirst) {
            std::thread closer([&] { EXPECT_TRUE(lm_.pfnClosePort(h_)); });
            ASSERT_TRUE(hxt::test::WaitForSleepingThreads(2));
            hxt::test::AdvanceClock(60000);
            closer.join();
        }
        // The fixture's handle is no longer closed by TearDown in either case.
        open_ = false;
        std::atomic<bool> unloaded{false};
        std::thread unloader([&] {
            EXPECT_TRUE(FreeLibrary(pjlmon_));
            unloaded = true;
        });
        // An open port's thread gets the close's 60 s first.
        ASSERT_TRUE(hxt::test::WaitForSleepingThreads(2));
        if (!closeFirst)
            hxt::test::AdvanceClock(60000);
        // The unload is still held up by the stuck reader thread.
        ASSERT_TRUE(hxt::test::WaitForSleepingThreads(2));
        EXPECT_FALSE(unloaded);
        EXPECT_EQ(Count("ClosePort"), 0u);
        // The read returns: the thread closes the lower port and ends; then the module goes.
        port::Send("TEST1:", Ready());
        port::HoldReads(false);
        unloader.join();
        EXPECT_TRUE(unloaded);
        EXPECT_EQ(Count("ClosePort"), 1u);
        EXPECT_EQ(hxt::test::SleepingThreads(), 0u);
        // Loaded again, it starts afresh.
        port::Reset();
        pjlmon_ = LoadLibraryA("pjlmon.dll");
        ASSERT_NE(pjlmon_, nullptr);
        auto init = hxt::module::ProcAs<PFN_INITIALIZEMONITOREX>(GetProcAddress(pjlmon_, MAKEINTRESOURCEA(1)));
        std::string root = kRoot;
        ASSERT_TRUE(init(root.data(), &lm_));
    }
}

// A successful data write keeps PRINTING and TONER_LOW of the status and drops the rest.
TEST_F(PjlMonitor, ADataWriteClearsTheErrorsAPollReported)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Write("DATA"));
    PollDuringJob(Jam());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
    // During a job the polled jam bits come on top of PRINTING.
    EXPECT_EQ(PrinterStatus(),
              DWORD(PRINTER_STATUS_PRINTING | PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_USER_INTERVENTION));
    // This write succeeds, so the jam bits go away and only PRINTING is left.
    ASSERT_TRUE(Write("MORE"));
    EXPECT_EQ(PrinterStatus(), DWORD(PRINTER_STATUS_PRINTING));
    ASSERT_TRUE(lm_.pfnEndDocPort(h_));
}

// During a job, on line, after a poll that read: the next poll comes after PRINTINGTIMEOUT.
TEST_F(PjlMonitor, PollsDuringAJobComeAtThePrintingInterval)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // The printing interval differs from the 30000 ms default, so advancing by it proves that
    // value was read.
    DWORD printing = 20000, idle = 100000000;  // an idle interval the test never reaches
    RegSetValueExA(key, "PRINTINGTIMEOUT", 0, REG_DWORD, reinterpret_cast<BYTE*>(&printing), sizeof printing);
    RegSetValueExA(key, "IDLETIMEOUT", 0, REG_DWORD, reinterpret_cast<BYTE*>(&idle), sizeof idle);
    RegCloseKey(key);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Write("DATA"));
    const size_t reads = Count("ReadPort");
    PollDuringJob(Ready());
    ASSERT_FALSE(HasFatalFailure());
    port::Send("TEST1:", Ready());
    ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
    hxt::test::AdvanceClock(printing);
    // One read came from PollDuringJob. A second read after advancing by only the printing
    // interval shows that interval was used.
    EXPECT_TRUE(Eventually([&] { return Count("ReadPort") > reads + 1; }));
    ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
    ASSERT_TRUE(lm_.pfnEndDocPort(h_));
}

TEST_F(PjlMonitor, CloseStopsAnIdleThreadAndClosesTheLowerPortOnce)
{
    ASSERT_TRUE(Open());
    std::string second = "TEST1:";
    HANDLE other = nullptr;
    char printer[] = "Label";
    // The port is already open, so a second open of the same name fails with ERROR_BUSY.
    EXPECT_FALSE(lm_.pfnOpenPortEx(second.data(), printer, &other, &lower_));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Write("JOB"));
    ASSERT_TRUE(lm_.pfnEndDocPort(h_));
    ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
    Close();
    // Closing an idle port wakes and ends the reader thread and closes the lower port exactly
    // once.
    EXPECT_EQ(Count("ClosePort"), 1u);
    EXPECT_EQ(hxt::test::SleepingThreads(), 0u);
    ASSERT_TRUE(Open());
}

TEST_F(PjlMonitor, FailedLowerOpenLeavesThePortOpenableAgain)
{
    // Only the next lower OpenPort fails. Its error reaches the caller, and the port is not left
    // marked as open.
    port::FailCall("OpenPort", ERROR_PORT_FAILURE);
    EXPECT_FALSE(Open());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PORT_FAILURE));
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Write("after"));
    EXPECT_TRUE(lm_.pfnEndDocPort(h_));
}

TEST_F(PjlMonitor, JobStartFailures)
{
    ASSERT_TRUE(Open());
    // Level 2 with mode 3 is refused with ERROR_BAD_UNIT.
    EXPECT_FALSE(Start(2, 3));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_UNIT));
    port::FailCall("StartDocPort", ERROR_PORT_FAILURE);
    // A failing lower StartDocPort is reported as ERROR_COUNTER_TIMEOUT, not as the lower error.
    EXPECT_FALSE(Start());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_COUNTER_TIMEOUT));
    // A level 2 start with DI_CHANNEL succeeds and leaves a job running.
    ASSERT_TRUE(Start(2, DI_CHANNEL));
    // A second start while that job runs fails with ERROR_BUSY.
    EXPECT_FALSE(Start());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    port::FailCall("WritePort", ERROR_PORT_FAILURE, 4);
    // The write fails while the lower WritePort is set to fail. The job can still be ended.
    EXPECT_FALSE(Write("lost"));
    EXPECT_TRUE(lm_.pfnEndDocPort(h_));
}

// A job start for a printer that does not exist yet retries opening it after 2000 ms pauses on the
// clock. The printer is added before the third pause ends, so the third retry succeeds.
TEST_F(PjlMonitor, PrinterOpenedOnTheThirdRetry)
{
    ASSERT_TRUE(Open());
    std::atomic<int> result{-1};
    std::thread starter([&] {
        char doc[] = "x", printer[] = "Late";
        DOC_INFO_1A info{doc, nullptr, nullptr};
        result = lm_.pfnStartDocPort(h_, printer, 3, 1, reinterpret_cast<LPBYTE>(&info));
    });
    for (int pause = 0; pause < 3; ++pause) {
        ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
        if (pause == 2) {
            ASSERT_TRUE(hxt::test::AddPrinter(u"Late", u"HXT Label", u"TEST1:"));
        }
        hxt::test::AdvanceClock(2000);
        if (pause < 2) {
            // The next pause begins once the retry has failed.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    starter.join();
    EXPECT_EQ(result, TRUE);
    EXPECT_TRUE(lm_.pfnEndDocPort(h_));
}

TEST_F(PjlMonitor, PortWithoutPrinterDataIsNotPjl)
{
    // Without a lower GetPrinterDataFromPort the port is not treated as PJL: no USTATUS block is
    // written, printer data requests fail and no reader thread runs.
    lower_.pfnGetPrinterDataFromPort = nullptr;
    ASSERT_TRUE(Open());
    for (int job = 0; job < 2; ++job) {
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Write("PLAIN"));
        char value[] = "x";
        DWORD got = 0;
        EXPECT_FALSE(lm_.pfnGetPrinterDataFromPort(h_, 1, value, nullptr, 0, nullptr, 0, &got));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        ASSERT_TRUE(lm_.pfnEndDocPort(h_));
    }
    EXPECT_EQ(port::Written("TEST1:"), "PLAINPLAIN");
    EXPECT_EQ(hxt::test::SleepingThreads(), 0u);
}

TEST_F(PjlMonitor, PrinterDataPassesDownOnlyDuringAJob)
{
    ASSERT_TRUE(Open());
    char value[] = "HeadShading";
    DWORD got = 0;
    // Fails outside a job, and also fails during a job for control code 0. Only the call with code
    // 5 during a job reaches the lower port.
    EXPECT_FALSE(lm_.pfnGetPrinterDataFromPort(h_, 5, value, nullptr, 0, nullptr, 0, &got));
    ASSERT_TRUE(Start());
    EXPECT_FALSE(lm_.pfnGetPrinterDataFromPort(h_, 0, value, nullptr, 0, nullptr, 0, &got));
    EXPECT_TRUE(lm_.pfnGetPrinterDataFromPort(h_, 5, value, nullptr, 0, nullptr, 0, &got));
    EXPECT_EQ(Count("GetPrinterDataFromPort"), 1u);
    ASSERT_TRUE(lm_.pfnEndDocPort(h_));
}

// The whole path: the spooler loads pjlmon over the test port monitor for a printer.
class PjlThroughTheSpooler : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        hxt::test::UseVirtualClock();
        port::Reset();
        // Registers the test port monitor and pjlmon with the spooler under these names.
        for (auto [name, dll] : {std::pair{"Test Port", "hxttestport.dll"}, std::pair{"PJL Language Monitor", "pjlmon.dll"}}) {
            std::string n = name, d = dll;
            MONITOR_INFO_2A info{n.data(), nullptr, d.data()};
            ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
        }
        ASSERT_TRUE(hxt::test::AddPort("TEST1:", "Test Port"));
        ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"HXT Label", u"TEST1:"));
        // Makes pjlmon the printer's language monitor, so the spooler routes the printer's jobs
        // through it.
        ASSERT_TRUE(hxt::test::SetLanguageMonitor(u"Label", "PJL Language Monitor"));
    }
    void TearDown() override
    {
        hxt::test::ShutdownSpooler();
        hxt::test::UseRealClock();
        port::Reset();
        SandboxTest::TearDown();
    }
};

TEST_F(PjlThroughTheSpooler, JobGetsTheUstatusBlockAndStatusReachesThePrinter)
{
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Label", &h, nullptr));
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Labels"), nullptr, const_cast<LPWSTR>(u"RAW")};
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    std::string data = "\x1b%-12345X@PJL ENTER LANGUAGE = HXL\r\nPAGE";
    DWORD n = 0;
    ASSERT_TRUE(WritePrinter(h, data.data(), DWORD(data.size()), &n));
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    auto jobs = port::Jobs("TEST1:");
    ASSERT_EQ(jobs.size(), 1u);
    // The port receives the USTATUS block in front of the application's data.
    EXPECT_EQ(jobs[0].bytes, kUstatusBlock + data);
    // The spooler's own copy of the job holds what the application wrote.
    auto spooled = hxt::test::PrintedJobs(u"Label");
    ASSERT_EQ(spooled.size(), 1u);
    EXPECT_EQ(std::string(spooled[0].bytes.begin(), spooled[0].bytes.end()), data);

    // Code 41234 with ONLINE=FALSE maps to PAPER_OUT, USER_INTERVENTION and OFFLINE, as in the
    // token tests.
    port::Send("TEST1:", "@PJL USTATUS DEVICE\r\nCODE=41234\r\nONLINE=FALSE\r\n\f");
    size_t ends = port::CallsOf("EndDocPort").size();
    ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
    hxt::test::AdvanceClock(30000);
    // A poll between jobs ends its dummy job, after which the status has been reported to the
    // spooler.
    ASSERT_TRUE(Eventually([&] { return port::CallsOf("EndDocPort").size() > ends; }));
    HANDLE p = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Label", &p, nullptr));
    DWORD need = 0;
    GetPrinterW(p, 2, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(GetPrinterW(p, 2, buf.data(), need, &need));
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->Status,
              DWORD(PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_USER_INTERVENTION | PRINTER_STATUS_OFFLINE));
    ClosePrinter(p);
}

}  // namespace
