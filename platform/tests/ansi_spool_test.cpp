// The Windows folders and the spooler's ANSI calls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/spool_ansi.h"
#include "win/folders.h"
#include "win/kernel.h"

namespace {

using namespace hxt::test;

// The A forms report the folder's length: the full size with the NUL when the buffer is too small,
// and only the characters once it fits.
TEST(Folders, WindowsAndSystemFolders)
{
    char small[8];
    EXPECT_EQ(GetSystemDirectoryA(small, sizeof small), 20u);  // the size needed, with the NUL
    char folder[64];
    // 19 characters are copied, one fewer than the 20 asked for above, because the NUL is not
    // counted on success.
    EXPECT_EQ(GetSystemDirectoryA(folder, sizeof folder), 19u);
    EXPECT_STREQ(folder, "C:\\WINDOWS\\SYSTEM32");
    EXPECT_EQ(GetWindowsDirectoryA(folder, sizeof folder), 10u);
    EXPECT_STREQ(folder, "C:\\WINDOWS");
}

class AnsiSpooler : public SandboxTest {};

TEST_F(AnsiSpooler, PrintersAreListedInTheSpoolersOrderWithTheirPorts)
{
    ASSERT_TRUE(AddPrinter(u"Zebra", u"HXL", u"LPT1:"));
    ASSERT_TRUE(AddPrinter(u"Étiquettes", u"HXL", u"COM2:"));
    // count starts at 7, so the check below shows that the failed sizing call sets it to 0 and
    // does not leave it as it was.
    DWORD needed = 0, count = 7;
    // With no buffer the call fails and puts in needed the bytes for both PRINTER_INFO_2A records
    // and their strings, which sizes the second call.
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, 0u);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count));
    ASSERT_EQ(count, 2u);
    const auto* p = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    EXPECT_STREQ(p[0].pPrinterName, "Zebra");
    EXPECT_STREQ(p[0].pPortName, "LPT1:");
    EXPECT_STREQ(p[1].pPrinterName, "\xC9tiquettes");  // in the ANSI code page
    EXPECT_STREQ(p[1].pPortName, "COM2:");

    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA("\xC9tiquettes", &h, nullptr));
    char doc[] = "NIC Setup Utility Data", type[] = "RAW";
    DOC_INFO_1A info{doc, nullptr, type};
    ASSERT_NE(StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    // A second StartDocPrinterA on a handle whose job is already started, here at level 3, returns
    // 0.
    EXPECT_EQ(StartDocPrinterA(h, 3, reinterpret_cast<LPBYTE>(&info)), 0u);
    DWORD written = 0;
    char data[] = "x";
    EXPECT_TRUE(WritePrinter(h, data, 1, &written));
    EXPECT_TRUE(EndDocPrinter(h));
    EXPECT_TRUE(ClosePrinter(h));
    // The job is found under the printer's Unicode name, though the printer was opened by its ANSI
    // name.
    std::vector<SpoolJob> jobs = PrintedJobs(u"Étiquettes");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].document, u"NIC Setup Utility Data");
    EXPECT_FALSE(OpenPrinterA("Nobody", &h, nullptr));
}

}  // namespace
