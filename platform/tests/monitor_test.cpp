/*
 * Drives the print spooler through an installed test port monitor and records what reaches the
 * port. The Monitors fixture resets the port's records, installs the "Test Port" monitor, adds
 * port TEST1: and a printer named "Label" on it. After each test the fixture shuts the spooler
 * down. Tests open printer handles, run jobs through StartDocPrinter, WritePrinter and
 * EndDocPrinter, and then compare the port's recorded jobs and calls with the spooler's own job
 * records. Failures are injected into single port calls to check how errors reach the caller.
 * SpoolerJobs covers a printer made with AddPrinterW and reading a finished job back through a job
 * handle.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sandbox_fixture.h"
#include "spool_control.h"
#include "test_port_control.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/monitor.h"
#include "win/spool.h"

namespace {

namespace port = hxt::test::port;

class Monitors : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        port::Reset();
        Install("Test Port", "hxttestport.dll");
        ASSERT_TRUE(hxt::test::AddPort("TEST1:", "Test Port"));
        ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"HXT Label", u"TEST1:"));
    }
    void TearDown() override
    {
        // The spooler is shut down before the port's records are reset, so that calls made during
        // shutdown, such as ClosePort, do not land in the next test's records.
        hxt::test::ShutdownSpooler();
        port::Reset();
        SandboxTest::TearDown();
    }
    static void Install(const char* name, const char* dll)
    {
        // The info struct takes non-const char pointers, so the names are first copied into local
        // strings.
        std::string n = name, d = dll;
        MONITOR_INFO_2A info{n.data(), nullptr, d.data()};
        ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
    }
    static HANDLE Open(DWORD access = PRINTER_ACCESS_USE)
    {
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
        HANDLE h = nullptr;
        // EXPECT rather than ASSERT, because gtest's ASSERT can only be used in functions that
        // return void.
        EXPECT_TRUE(OpenPrinterA("Label", &h, &defaults));
        return h;
    }
    static DWORD Start(HANDLE h, const char* doc, DWORD mode = 0)
    {
        std::string d = doc, type = "RAW";
        DOC_INFO_2A info{d.data(), nullptr, type.data(), mode, 0};
        // The first three fields of DOC_INFO_2A match DOC_INFO_1A, so the same struct serves level
        // 1 when no mode is given and level 2 otherwise.
        return StartDocPrinterA(h, mode ? 2 : 1, reinterpret_cast<LPBYTE>(&info));
    }
};

TEST_F(Monitors, StackedLanguageMonitorPassesTheJobThroughUnchanged)
{
    Install("Stub Language Monitor", "hxtstublm.dll");
    // The printer's driver names the language monitor.
    DRIVER_INFO_3W driver{3, const_cast<LPWSTR>(u"HXT Label"), nullptr, const_cast<LPWSTR>(u"HXTDRV.DLL")};
    driver.pMonitorName = const_cast<LPWSTR>(u"Stub Language Monitor");
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)));
    std::string job;
    // The job carries every byte value from 0 to 255 plus a PJL line, so any change made by the
    // language monitor would show in the comparison.
    for (int i = 0; i < 256; ++i)
        job += char(i);
    job += "\x1b%-12345X@PJL JOB\r\n";
    HANDLE h = Open();
    DWORD id = Start(h, "Labels");
    ASSERT_NE(id, 0u);
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, job.data(), DWORD(job.size()), &written));
    EXPECT_EQ(written, job.size());
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);

    std::vector<port::PrintedJob> jobs = port::Jobs("TEST1:");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].bytes, job);
    EXPECT_EQ(jobs[0].jobId, id);
    EXPECT_EQ(jobs[0].document, "Labels");
    // The port receives the job at level 1, the level the test passed to StartDocPrinter.
    EXPECT_EQ(jobs[0].level, 1u);
    EXPECT_TRUE(jobs[0].ended);
    // The spooler keeps the job as well.
    auto spooled = hxt::test::PrintedJobs(u"Label");
    ASSERT_EQ(spooled.size(), 1u);
    EXPECT_EQ(std::string(spooled[0].bytes.begin(), spooled[0].bytes.end()), job);
    // The port was opened once, through the language monitor, and stays open between jobs.
    EXPECT_EQ(port::CallsOf("OpenPort").size(), 1u);
    EXPECT_TRUE(port::CallsOf("ClosePort").empty());
    // ClosePort is called only once the spooler shuts down.
    hxt::test::ShutdownSpooler();
    EXPECT_EQ(port::CallsOf("ClosePort").size(), 1u);
}

TEST_F(Monitors, PrinterAnswersAStatusQueryOnADirectChannel)
{
    // Only the USTATUS reply is scripted. The STATUS reply checked below is not set by this test.
    port::ScriptReply("USTATUS", "@PJL INFO USTATUS\r\nDEVICE=ON\r\n\f");
    HANDLE h = Open();
    // DI_CHANNEL opens the job at level 2 as a two-way channel, so ReadPrinter can return the
    // port's replies.
    ASSERT_NE(Start(h, "Query", DI_CHANNEL), 0u);
    std::string query = "\x1b%-12345X@PJL INFO STATUS \r\n\x1b%-12345X";
    DWORD n = 0;
    ASSERT_TRUE(WritePrinter(h, query.data(), DWORD(query.size()), &n));
    char reply[256] = {};
    ASSERT_TRUE(ReadPrinter(h, reply, sizeof reply, &n));
    EXPECT_EQ(std::string(reply, n), "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f");
    std::string ustatus = "@PJL INFO USTATUS\r\n";
    ASSERT_TRUE(WritePrinter(h, ustatus.data(), DWORD(ustatus.size()), &n));
    ASSERT_TRUE(ReadPrinter(h, reply, sizeof reply, &n));
    EXPECT_EQ(std::string(reply, n), "@PJL INFO USTATUS\r\nDEVICE=ON\r\n\f");
    ASSERT_TRUE(ReadPrinter(h, reply, sizeof reply, &n));
    // A read that returns zero bytes means no reply is pending; it does not mean failure.
    EXPECT_EQ(n, 0u);  // nothing more to say
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    auto start = port::CallsOf("StartDocPort");
    ASSERT_EQ(start.size(), 1u);
    // The port receives mode=1, the value of DI_CHANNEL, so the mode is passed through unchanged.
    EXPECT_NE(start[0].detail.find("level=2 doc=Query type=RAW mode=1"), std::string::npos) << start[0].detail;
}

TEST_F(Monitors, PortFailuresReachTheCaller)
{
    HANDLE h = Open();
    // The injected failure hits one call only: the next Start succeeds.
    port::FailCall("StartDocPort", 21u);
    EXPECT_EQ(Start(h, "one"), 0u);
    EXPECT_EQ(GetLastError(), DWORD(21u));
    ASSERT_NE(Start(h, "two"), 0u);
    // A write the port fails: the spooler keeps the job's bytes whole, the failure reaches the
    // caller at the job's end, and the job stays queued to be sent again.
    port::FailCall("WritePort", ERROR_PORT_FAILURE);
    // n starts at 7 so the check shows that WritePrinter overwrote it.
    DWORD n = 7;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>("abc"), 3, &n));
    EXPECT_EQ(n, 3u);
    EXPECT_FALSE(EndDocPrinter(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PORT_FAILURE));
    std::vector<hxt::test::SpoolJob> spooled = hxt::test::PrintedJobs(u"Label");
    ASSERT_FALSE(spooled.empty());
    EXPECT_EQ(std::string(spooled.back().bytes.begin(), spooled.back().bytes.end()), "abc");
    EXPECT_TRUE(spooled.back().failed && !spooled.back().removed);
    ASSERT_NE(Start(h, "four"), 0u);
    port::FailCall("EndDocPort", ERROR_PORT_FAILURE);
    EXPECT_FALSE(EndDocPrinter(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PORT_FAILURE));
    // A plain job after the failures goes through.
    ASSERT_NE(Start(h, "three"), 0u);
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>("xyz"), 3, &n));
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    std::vector<port::PrintedJob> jobs = port::Jobs("TEST1:");
    // "one" failed at StartDocPort and never became a port job, so the port holds "two", "four"
    // and "three" in that order.
    ASSERT_EQ(jobs.size(), 3u);  // "two" and "four" reached the port, then failed there
    EXPECT_EQ(jobs[2].bytes, "xyz");
}

TEST_F(Monitors, AccessRightsDecideWhatAHandleMayDo)
{
    // A use-only handle may not change the printer's status.
    HANDLE h = Open(0);  // no rights asked: use only
    EXPECT_FALSE(SetPrinterA(h, 0, reinterpret_cast<LPBYTE>(uintptr_t(PRINTER_STATUS_OFFLINE)),
                             PRINTER_CONTROL_SET_STATUS));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    ClosePrinter(h);

    h = Open(PRINTER_ACCESS_ADMINISTER);
    // A handle opened only to administer may neither start a document nor write.
    EXPECT_EQ(Start(h, "refused"), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    DWORD n = 0;
    EXPECT_FALSE(WritePrinter(h, const_cast<char*>("abc"), 3, &n));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    ClosePrinter(h);

    h = Open(PRINTER_ALL_ACCESS);
    ASSERT_TRUE(SetPrinterA(h, 0, reinterpret_cast<LPBYTE>(uintptr_t(PRINTER_STATUS_PAPER_OUT)),
                            PRINTER_CONTROL_SET_STATUS));
    DWORD need = 0;
    // The first call, with no buffer, only reports the size that is needed.
    GetPrinterW(h, 2, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), need, &need));
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->Status, DWORD(PRINTER_STATUS_PAPER_OUT));
    ClosePrinter(h);
}

TEST_F(Monitors, MonitorsAndPortsAreListedAndAMonitorInUseStays)
{
    DWORD need = 0, count = 0;
    // Without a buffer the call fails with ERROR_INSUFFICIENT_BUFFER and sets need, which sizes
    // the buffer for the second call.
    EXPECT_FALSE(EnumMonitorsA(nullptr, 2, nullptr, 0, &need, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(EnumMonitorsA(nullptr, 2, buf.data(), need, &need, &count));
    // SetUp installed only "Test Port", so it is the only monitor listed.
    ASSERT_EQ(count, 1u);
    auto* m = reinterpret_cast<MONITOR_INFO_2A*>(buf.data());
    EXPECT_STREQ(m->pName, "Test Port");
    EXPECT_STREQ(m->pDLLName, "hxttestport.dll");

    ASSERT_TRUE(hxt::test::AddPort("TEST2:", "Test Port"));
    EnumPortsA(nullptr, 2, nullptr, 0, &need, &count);
    buf.assign(need, 0);
    ASSERT_TRUE(EnumPortsA(nullptr, 2, buf.data(), need, &need, &count));
    ASSERT_EQ(count, 2u);
    auto* p = reinterpret_cast<PORT_INFO_2A*>(buf.data());
    // Ports are listed in the order they were added.
    EXPECT_STREQ(p[0].pPortName, "TEST1:");
    EXPECT_STREQ(p[1].pPortName, "TEST2:");
    EXPECT_STREQ(p[1].pMonitorName, "Test Port");
    EXPECT_EQ(p[1].fPortType, DWORD(PORT_TYPE_WRITE | PORT_TYPE_READ));
    EnumPortsA(nullptr, 1, nullptr, 0, &need, &count);
    buf.assign(need, 0);
    ASSERT_TRUE(EnumPortsA(nullptr, 1, buf.data(), need, &need, &count));
    EXPECT_STREQ(reinterpret_cast<PORT_INFO_1A*>(buf.data())[1].pName, "TEST2:");

    HANDLE h = Open();
    ASSERT_NE(Start(h, "job"), 0u);
    char name[] = "Test Port";
    // The open job keeps the monitor in use, so it cannot be deleted.
    EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, name));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_MONITOR_IN_USE));
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    hxt::test::ShutdownSpooler();
    // The monitor can be deleted only after the spooler has shut down.
    EXPECT_TRUE(DeleteMonitorA(nullptr, nullptr, name));
    EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, name));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINT_MONITOR));
}

}  // namespace

namespace {

class SpoolerJobs : public hxt::test::SandboxTest {};

TEST_F(SpoolerJobs, PrinterMadeWithAddPrinterAndItsJobReadThroughAJobHandle)
{
    std::u16string name = u"Plain", port = u"FILE:", driver = u"hxtdrv";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    // AddPrinterW returns an open handle to the new printer, which the job below uses.
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINTER_ALREADY_EXISTS));

    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Page"), nullptr, nullptr};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(id, 0u);
    std::string data(1000, 'q');
    DWORD n = 0;
    ASSERT_TRUE(WritePrinter(h, data.data(), DWORD(data.size()), &n));
    ASSERT_TRUE(EndDocPrinter(h));

    DWORD need = 0, count = 0;
    // Arguments are first job 0, up to 10 jobs, level 1. With no buffer, the call only reports the
    // needed size.
    EXPECT_FALSE(EnumJobsW(h, 0, 10, 1, nullptr, 0, &need, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> list(need);
    ASSERT_TRUE(EnumJobsW(h, 0, 10, 1, list.data(), need, &need, &count));
    ASSERT_EQ(count, 1u);
    const auto* job = reinterpret_cast<const JOB_INFO_1W*>(list.data());
    EXPECT_EQ(job->JobId, id);
    EXPECT_EQ(job->Status, DWORD(JOB_STATUS_PRINTED));
    EXPECT_EQ(std::u16string(job->pDocument), u"Page");
    ClosePrinter(h);

    HANDLE reader = nullptr;
    // A handle named "<printer>,Job <id>" opens a finished job for reading its bytes.
    std::u16string jobName = u"Plain,Job " + hxt::Utf8ToUtf16(std::to_string(id));
    ASSERT_TRUE(OpenPrinterW(jobName.c_str(), &reader, nullptr));
    std::string back;
    char chunk[300];
    // 1000 bytes arrive as 300 + 300 + 300 + 100. A read of zero bytes ends the loop.
    while (ReadPrinter(reader, chunk, sizeof chunk, &n) && n)
        back.append(chunk, n);
    EXPECT_EQ(back, data);
    ClosePrinter(reader);
    EXPECT_FALSE(OpenPrinterW(u"Plain,Job 999999", &reader, nullptr));
}

}  // namespace
