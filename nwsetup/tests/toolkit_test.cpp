// The setup toolkit's symbols, INF reading, copy list costing and copying, folders and the
// system-library rule, as nwsetup uses them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_control.h"
#include "sandbox_fixture.h"
#include "setup_control.h"
#include "system_control.h"
#include "user_control.h"
#include "win/module.h"
#include "win/sandbox.h"
#include "win/security.h"
#include "win/setupkit.h"
#include "win/sysinfo.h"

namespace {

// Each test starts in a fresh sandbox with the system identity, the set-up toolkit and the
// user-interface fakes reset. TearDown also ends the install and zeroes the space of drives C and
// D, so the free-space figures one test sets never reach the next.
class Toolkit : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        hxt::test::ResetSystemIdentity();
        hxt::setup::test::Reset();
        hxt::user::test::Reset();
    }
    void TearDown() override
    {
        // TerminateInstall runs before the resets, while the toolkit state the test left is still
        // in place.
        TerminateInstall();
        hxt::setup::test::Reset();
        hxt::user::test::Reset();
        hxt::test::SetDriveSpace('C', 0, 0);
        hxt::test::SetDriveSpace('D', 0, 0);
        hxt::test::ResetSystemIdentity();
        SandboxTest::TearDown();
    }
    // Reads item n of a list into a 64-byte buffer; items count from 1, and an item past the end
    // reads as empty, as item 4 of a three-item list does below.
    static std::string Item(const char* list, int n)
    {
        char buf[64];
        CbGetListItem(list, USHORT(n), buf, sizeof buf);
        return buf;
    }
};

TEST_F(Toolkit, SymbolsAndLists)
{
    char buf[8];
    EXPECT_TRUE(FSetSymbolValue("EditTextIn", "C:\\NWPRUTIL"));
    // The 11 returned is the full length of "C:\NWPRUTIL", while the 8-byte buffer holds only its
    // first 7 characters and the terminator.
    EXPECT_EQ(CbGetSymbolValue("edittextin", buf, sizeof buf), 11u);  // names ignore case, text cut
    EXPECT_STREQ(buf, "C:\\NWPR");
    EXPECT_EQ(CbGetSymbolValue("Missing", buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    for (const char* v : {"ON", "ON", "OFF"})
        EXPECT_TRUE(FAddListItem("CheckItemsState", v));
    EXPECT_EQ(UsGetListLength("CheckItemsState"), 3);
    // Items run from 1 to the list's length: item 3 can be replaced, but item 4, item 0 and any
    // item of a list never made cannot.
    EXPECT_TRUE(FReplaceListItem("CheckItemsState", 3, "ON"));
    EXPECT_FALSE(FReplaceListItem("CheckItemsState", 4, "ON"));
    EXPECT_FALSE(FReplaceListItem("CheckItemsState", 0, "ON"));
    EXPECT_FALSE(FReplaceListItem("NoList", 1, "ON"));
    EXPECT_EQ(Item("CheckItemsState", 3), "ON");
    EXPECT_EQ(Item("CheckItemsState", 4), "");
    // A list can be removed only once, and a removed list reads as length 0.
    EXPECT_TRUE(FRemoveSymbol("CheckItemsState"));
    EXPECT_FALSE(FRemoveSymbol("CheckItemsState"));
    EXPECT_EQ(UsGetListLength("CheckItemsState"), 0);
}

TEST_F(Toolkit, MalformedInfIsRefused)
{
    for (const char* inf : {"1, a.exe\r\n",                    // a file before any section
                            "[S]\r\n1, a.exe, SIZE=-4\r\n",    // a negative size
                            "[S]\r\nx, a.exe\r\n",             // no disk number
                            "[S]\r\n1, a.exe, COLOUR=3\r\n",   // an unknown field
                            "[S\r\n1, a.exe\r\n",
                            "[S]\r\n1, SYSTEM\\NWCALLS.DLL\r\n",        // a folder in the name
                            "[S]\r\n1, ..\\a.exe\r\n",                   // a step up at the source
                            "[S]\r\n1, C:a.exe\r\n",                      // a drive
                            "[S]\r\n1, sub/a.exe\r\n",                    // a folder, the other way
                            "[S]\r\n1, a.exe, RENAME=..\\..\\b.exe\r\n",  // a step up at the destination
                            "[S]\r\n1, a.exe, RENAME=D:\\b.exe\r\n",     // a drive at the destination
                            "[S]\r\n1, ..\r\n"}) {
        Put("C:\\SRC\\bad.inf", inf);
        EXPECT_FALSE(FOpenInf("C:\\SRC\\bad.inf", FALSE, FALSE)) << inf;
    }
    // A file that does not exist is refused just like a malformed one.
    EXPECT_FALSE(FOpenInf("C:\\SRC\\none.inf", FALSE, FALSE));
}

TEST_F(Toolkit, CostPerDriveWithExtraCostsAndFreeSpace)
{
    Put("C:\\SRC\\s.inf",
        "; the utility\r\n[App]\r\n1, big.exe, SIZE=10000\r\n1, small.txt ; its size: the file's\r\n"
        "[Win]\r\n1, lib.dll, SIZE=4096\r\n");
    Put("C:\\SRC\\small.txt", std::string(5, 'x'));
    ASSERT_TRUE(FOpenInf("C:\\SRC\\s.inf", FALSE, FALSE));
    // D has 12288 bytes free and C has 1 MiB free; the second figure, 1 GiB, is each drive's total
    // size.
    hxt::test::SetDriveSpace('D', 12288, 1 << 30);
    hxt::test::SetDriveSpace('C', 1 << 20, 1 << 30);
    ResetCopyList();
    ASSERT_TRUE(FAddSectionFilesToCopyList("App", "C:\\SRC\\", "D:\\UTIL"));
    // "win" finds the [Win] section, and a source without a trailing backslash or a destination
    // with one is accepted, so section names ignore case and either form of folder works.
    ASSERT_TRUE(FAddSectionFilesToCopyList("win", "C:\\SRC", "C:\\WINDOWS\\"));
    // A section the INF does not hold adds nothing and fails.
    EXPECT_FALSE(FAddSectionFilesToCopyList("None", "C:\\SRC", "C:\\WINDOWS"));
    // Extra holds one entry per drive letter from A to Z, so index 2 (item 3) is C's extra 10240
    // bytes.
    for (int i = 0; i < 26; ++i)
        FAddListItem("Extra", i == 2 ? "10240" : "0");
    // D: 12288 (three clusters) + 4096 = 16384 needed, 12288 free; C: 4096 + 10240.
    EXPECT_EQ(LcbGetCopyListCost("Extra", "Cost", "Need"), 4096);
    // Traced through: on D, big.exe's 10000 bytes take 12288 and small.txt's 5 bytes take 4096,
    // which makes 16384. C needs 4096 + 10240 = 14336, and the 4096 returned is D's shortfall.
    EXPECT_EQ(Item("Cost", 4), "16384");
    EXPECT_EQ(Item("Cost", 3), "14336");
    EXPECT_EQ(Item("Cost", 1), "0");
    EXPECT_EQ(Item("Need", 4), "4096");
    EXPECT_EQ(Item("Need", 3), "0");
    EXPECT_EQ(UsGetListLength("Cost"), 26);
    FReplaceListItem("Extra", 1, "lots");
    // A non-numeric entry in Extra makes the cost -1, and the Need list may be left out.
    EXPECT_EQ(LcbGetCopyListCost("Extra", "Cost", nullptr), -1);

    // Sizes no disk holds stay the largest count, on one drive and summed over two.
    Put("C:\\SRC\\huge.inf", "[Huge]\r\n1, a.bin, SIZE=9223372036854775807\r\n1, b.bin, SIZE=9223372036854775000\r\n");
    ASSERT_TRUE(FOpenInf("C:\\SRC\\huge.inf", FALSE, FALSE));
    ResetCopyList();
    ASSERT_TRUE(FAddSectionFilesToCopyList("Huge", "C:\\SRC", "D:\\UTIL"));
    FReplaceListItem("Extra", 1, "9223372036854775807");
    // The return value is capped at 0x7FFFFFFF, but the Cost list holds the 64-bit maximum both
    // for D's two near-maximum sizes summed and for A's extra, rather than a wrapped sum.
    EXPECT_EQ(LcbGetCopyListCost("Extra", "Cost", "Need"), 0x7FFFFFFF);
    EXPECT_EQ(Item("Cost", 4), "9223372036854775807");
    EXPECT_EQ(Item("Cost", 1), "9223372036854775807");
}

TEST_F(Toolkit, CopyListCopiesExpandsAndAsksForMissingFiles)
{
    // b.ex_ is a compressed source that is copied under the name b.exe.
    Put("C:\\SRC\\s.inf", "[App]\r\n1, a.txt\r\n1, b.ex_, RENAME=b.exe\r\n");
    Put("C:\\SRC\\a.txt", "alpha");
    // SZDD: "SZDD\x88\xF0\x27\x33" 'A' missing char, length 3, then one flag byte of literals.
    Put("C:\\SRC\\b.ex_", std::string("SZDD\x88\xF0\x27\x33\x41\x00\x03\x00\x00\x00\x07" "abc", 18));
    // The sources are aged 400 days, so a copy stamped with the current time would not match its
    // source.
    for (const char* f : {"C:\\SRC\\a.txt", "C:\\SRC\\b.ex_"}) {
        auto t = std::filesystem::last_write_time(Host(f));
        std::filesystem::last_write_time(Host(f), t - std::chrono::hours(24 * 400));
    }
    ASSERT_TRUE(FOpenInf("C:\\SRC\\s.inf", FALSE, FALSE));
    ResetCopyList();
    // Neither C:\NEW nor C:\NEW\DEEP exists yet, so the copy has to create both.
    ASSERT_TRUE(FAddSectionFilesToCopyList("App", "C:\\SRC", "C:\\NEW\\DEEP"));
    EXPECT_EQ(GrcCopyFilesInCopyList(nullptr), grcOkay);
    EXPECT_EQ(Get("C:\\NEW\\DEEP\\a.txt"), "alpha");
    EXPECT_EQ(Get("C:\\NEW\\DEEP\\b.exe"), "abc");
    // The copies keep their sources' last-write times.
    for (const char* f : {"a.txt", "b.exe"}) {
        std::string src = std::string("C:\\SRC\\") + (std::string(f) == "b.exe" ? "b.ex_" : f);
        EXPECT_EQ(std::filesystem::last_write_time(Host(std::string("C:\\NEW\\DEEP\\") + f)),
                  std::filesystem::last_write_time(Host(src)))
            << f;
    }

    // With a.txt gone the toolkit asks for its disk, and the Cancel answered in advance turns the
    // whole copy into grcUserQuit after exactly one box.
    std::filesystem::remove(Host("C:\\SRC\\a.txt"));
    hxt::user::test::AnswerMessageBox(IDCANCEL);
    EXPECT_EQ(GrcCopyFilesInCopyList(nullptr), grcUserQuit);
    ASSERT_EQ(hxt::user::test::MessageBoxes().size(), 1u);
    EXPECT_EQ(hxt::user::test::MessageBoxes()[0].text,
              u"Setup cannot find the file C:\\SRC\\a.txt.\n\nInsert the disk that holds it.");
    EXPECT_EQ(Get("C:\\NEW\\DEEP\\a.txt"), "alpha");  // what was there is kept
}

TEST_F(Toolkit, FolderNames)
{
    // dir is what FValidDir must answer and path is what FValidPath must answer. Only names with a
    // folder below a drive's root pass as paths, while a bare drive, a root or a doubled trailing
    // backslash pass only as directories.
    struct Row {
        const char* text;
        bool dir, path;
    } rows[] = {
        {"C:\\NWPRUTIL", true, true}, {"D:\\UTIL\\\\", true, false}, {"C:\\", true, false}, {"C:", true, false},
        {"C:\\A\\\\B", false, false}, {"C:\\A?B", false, false},  {"NWPRUTIL", false, false},
        {"C:NWPRUTIL", false, false}, {"1:\\A", false, false},    {"C:\\A\\..", false, false},
        {"", false, false},           {"C:\\Program Files\\Kvix", true, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(FValidDir(r.text) != FALSE, r.dir) << r.text;
        EXPECT_EQ(FValidPath(r.text) != FALSE, r.path) << r.text;
    }
    // A trailing backslash is accepted, and both missing levels are created.
    EXPECT_TRUE(FCreateDir("C:\\ONE\\TWO\\"));
    EXPECT_TRUE(FDirExists("C:\\ONE\\TWO"));
    EXPECT_FALSE(FCreateDir("C:\\ONE\\T?O"));
    Put("C:\\DISK\\B\\setup.exe", "x");
    Put("C:\\DISK\\A\\C\\setup.exe", "x");
    char found[64];
    // The name match ignores case, and the copy under A\C is reported rather than the one under B.
    // The 21 returned is the length of "C:\DISK\A\C\setup.exe".
    EXPECT_EQ(CbFindFileInTree("SETUP.EXE", "C:\\DISK", found, sizeof found), 21u);
    EXPECT_STREQ(found, "C:\\DISK\\A\\C\\setup.exe");
    EXPECT_EQ(CbFindFileInTree("login.exe", "C:\\DISK", found, sizeof found), 0u);
    // The drive is marked as 'a' and queried as 'A', and 'c' below finds C's space, so drive
    // letters ignore case.
    hxt::setup::test::SetRemovableDrive('a', true);
    EXPECT_TRUE(FIsRemoveDrive('A'));
    EXPECT_FALSE(FIsRemoveDrive('C'));
    hxt::test::SetDriveSpace('C', 5000, 1 << 20);
    EXPECT_EQ(LcbFreeDrive('c'), 5000);
}

TEST_F(Toolkit, SystemLibraryWithAFolderResolvesThereOnly)
{
    // A library named with its folder loads from that folder only. ADVAPI32.DLL loads from SYSTEM,
    // but the same name under NWPRUTIL fails with ERROR_MOD_NOT_FOUND, and so does MSCUISTF.DLL in
    // the Windows folder.
    HMODULE system = LoadLibraryA("C:\\WINDOWS\\SYSTEM\\ADVAPI32.DLL");
    ASSERT_NE(system, nullptr);
    EXPECT_NE(GetProcAddress(system, "RegOpenKeyExA"), nullptr);
    EXPECT_EQ(LoadLibraryA("C:\\NWPRUTIL\\ADVAPI32.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryA("C:\\WINDOWS\\MSCUISTF.DLL"), nullptr);
    // A copy placed in that folder is the one loaded.
    std::string platformCopy = hxt::module::ResolveModulePath("C:\\WINDOWS\\SYSTEM\\mscuistf.dll", nullptr);
    ASSERT_FALSE(platformCopy.empty());
    std::filesystem::create_directories(Host("C:\\NWPRUTIL"));
    std::filesystem::copy_file(platformCopy, Host("C:\\NWPRUTIL") + "/libmscuistf.so");
    EXPECT_EQ(hxt::module::ResolveModulePath("C:\\NWPRUTIL\\MSCUISTF.DLL", nullptr),
              Host("C:\\NWPRUTIL") + "/libmscuistf.so");
    FreeLibrary(system);
}

TEST_F(Toolkit, RestartOnWindowsNtNeedsTheShutdownPrivilege)
{
    // Version 4.0, build 1381, platform 2 makes this Windows NT, where a reboot is refused while
    // the shutdown privilege is not enabled.
    hxt::setup::test::SetWindowsVersion(4, 0, 1381, "", 2);
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRIVILEGE_NOT_HELD));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES p{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &p.Privileges[0].Luid));
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr));  // opened for query only
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(token);
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr));
    // A successful AdjustTokenPrivileges also sets the last error to ERROR_SUCCESS, which confirms
    // that every requested privilege was enabled and that ExitWindowsEx may now reboot.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    LUID none{};
    // A privilege name the system does not know fails the lookup with ERROR_NO_SUCH_PRIVILEGE.
    EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &none));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SUCH_PRIVILEGE));
    CloseHandle(token);
}

}  // namespace
