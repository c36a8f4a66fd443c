#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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
    void SetUp() override
    {
        SandboxTest::SetUp();
        hxt::test::ClearPrintedJobs();
        hxt::test::LimitSpoolBytes(-1);
    }
    void TearDown() override
    {
        hxt::test::LimitSpoolBytes(-1);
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
    static const PRINTER_INFO_2W& AsInfo2(const std::vector<BYTE>& buf)
    {
        return *reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
    }
    HANDLE Open(const char16_t* name)
    {
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(name, &h, nullptr));
        return h;
    }
};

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
    HANDLE h = Open(u"label");
    DWORD needed = 0;
    SetLastError(0);
    EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GT(needed, sizeof(PRINTER_INFO_2W) + dm.size());
    std::vector<BYTE> buf(needed);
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
    EXPECT_EQ(std::memcmp(p, dm.data(), dm.size()), 0);
    ClosePrinter(h);
}

TEST_F(Spooler, PrinterWithoutDevmodeAndUnknownPrinters)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Plain", u"hxtdrv", u"FILE:"));
    HANDLE h = Open(u"Plain");
    std::vector<BYTE> buf = Info2(h);
    EXPECT_EQ(AsInfo2(buf).pDevMode, nullptr);
    ClosePrinter(h);
    HANDLE none = nullptr;
    EXPECT_FALSE(OpenPrinterW(u"Nobody", &none, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    std::vector<BYTE> bad = DevMode(40, 0);
    EXPECT_FALSE(hxt::test::AddPrinter(u"Bad", u"hxtdrv", u"LPT1:", bad.data(), bad.size() - 1))
        << "a device mode larger than its buffer";
}

TEST_F(Spooler, ConnectionNamesWithBackslashes)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"\\\\srv\\Label", u"hxtdrv", u"LPT1:"));
    HANDLE h = Open(u"\\\\SRV\\label");
    std::vector<BYTE> buf = Info2(h);
    EXPECT_EQ(std::u16string(AsInfo2(buf).pPrinterName), u"\\\\srv\\Label");
    ClosePrinter(h);
    HANDLE other = nullptr;
    EXPECT_FALSE(OpenPrinterW(u"srv", &other, nullptr));
}

TEST_F(Spooler, SetPrinterReplacesTheDevmode)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    HANDLE h = Open(u"Label");
    std::vector<BYTE> dm = DevMode(8, 0x22);
    PRINTER_INFO_2W info{};
    info.pDevMode = reinterpret_cast<DEVMODEW*>(dm.data());
    ASSERT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(&info), 0));
    std::vector<BYTE> buf = Info2(h);
    const DEVMODEW* got = AsInfo2(buf).pDevMode;
    ASSERT_NE(got, nullptr);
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
    EXPECT_EQ(GetPrinterDataW(h, u"PaperSize", &type, nullptr, 0, &needed), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(needed, 3u);
    BYTE out[3];
    EXPECT_EQ(GetPrinterDataW(h, u"papersize", &type, out, 3, &needed), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(GetPrinterDataW(h, u"Missing", &type, out, 3, &needed), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(DeletePrinterDataW(h, u"PaperSize"), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(GetPrinterDataW(h, u"PaperSize", &type, out, 3, &needed), DWORD(ERROR_FILE_NOT_FOUND));
    ClosePrinter(h);
    EXPECT_EQ(GetPrinterDataW(h, u"PaperSize", &type, out, 3, &needed), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(Spooler, JobsCaptureTheirBytes)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    HANDLE h = Open(u"Label");
    DWORD written = 0;
    char abc[] = "abc";
    EXPECT_FALSE(WritePrinter(h, abc, 3, &written)) << "no job open";
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc one"), nullptr, nullptr};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WritePrinter(h, abc, 3, &written));
    EXPECT_EQ(written, 3u);
    hxt::test::LimitSpoolBytes(2);
    EXPECT_FALSE(WritePrinter(h, abc, 3, &written));
    EXPECT_EQ(written, 2u) << "the spooler took fewer bytes";
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    auto jobs = hxt::test::PrintedJobs(u"Label");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, id);
    EXPECT_EQ(jobs[0].document, u"Doc one");
    EXPECT_EQ(std::string(jobs[0].bytes.begin(), jobs[0].bytes.end()), "abcab");
    EXPECT_TRUE(jobs[0].finished);
    EXPECT_FALSE(jobs[0].aborted);
}

TEST_F(Spooler, JobPrintedByAnotherProgramIsReadBack)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    std::string line = "hxtprobe print Label \"HXL job bytes\"";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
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
    EXPECT_EQ(jobs[0].document, u"shared");
    EXPECT_TRUE(jobs[0].finished);
}

// A program killed while it wrote a job's description leaves its new file: the spooler's next
// start removes it, and leaves a live program's alone.
TEST_F(Spooler, StartRemovesWhatAKilledProgramLeftHalfWritten)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"hxtdrv", u"LPT1:"));
    HANDLE h = Open(u"Label");
    ClosePrinter(h);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);  // a program that is gone
    const std::string folder = root() + "/spool/";
    const std::string dead = "7.shd." + std::to_string(child) + ".1.tmp";
    const std::string live = "7.shd." + std::to_string(getpid()) + ".2.tmp";
    for (const std::string& name : {dead, live})
        if (FILE* f = std::fopen((folder + name).c_str(), "w")) {
            std::fputs("printer=La", f);
            std::fclose(f);
        }
    hxt::test::RestartSpooler();
    h = Open(u"Label");
    ClosePrinter(h);
    EXPECT_NE(access((folder + dead).c_str(), F_OK), 0);
    EXPECT_EQ(access((folder + live).c_str(), F_OK), 0);
    EXPECT_TRUE(hxt::test::PrintedJobs(u"Label").empty());
}
