/*
 * Tests the setup-related Win32 calls inside a sandbox: private profile (INI) files, SZDD
 * expansion and LZ copies, version resources, VerFindFile and VerInstallFile, short path names,
 * WININIT.INI processing at a simulated restart, system folders and version, window lookup across
 * programs, and the current directory. Windows paths such as C:\WINDOWS are mapped into the
 * sandbox root by the fixture's Put, Get, There and Host helpers. The setup test state, holding
 * files marked in use, the reported version, refused exits and the recorded exit requests, is
 * cleared by hxt::setup::test::Reset before and after each test. Some tests start probe programs
 * and poll for what they create.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "probe_runner.h"
#include "sandbox_fixture.h"
#include "setup_control.h"
#include "win/inifile.h"
#include "win/lzexpand.h"
#include "win/sysinfo.h"
#include "win/user.h"
#include "win/winver.h"

namespace {

class SetupArea : public hxt::test::SandboxTest {
protected:
    // The base sandbox is set up before Reset, so Reset runs with the new sandbox in place.
    void SetUp() override
    {
        SandboxTest::SetUp();
        hxt::setup::test::Reset();
    }
    // Reset runs before the base teardown, while the sandbox still exists.
    void TearDown() override
    {
        hxt::setup::test::Reset();
        SandboxTest::TearDown();
    }
    // Copies raw bytes into a std::string, so binary content can be passed to Put or compared.
    static std::string Bytes(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }
    // Reads one INI value with "DEF" as the default and returns exactly the n characters the call
    // reports, so a missing key or file yields "DEF".
    std::string Ini(const char* section, const char* key, const char* file)
    {
        char buf[256];
        DWORD n = GetPrivateProfileStringA(section, key, "DEF", buf, sizeof buf, file);
        return std::string(buf, n);
    }
};

TEST_F(SetupArea, IniReadsWithoutRegardToCaseAndWritesInPlace)
{
    // The value line carries spaces around the name, the "=" and the value, and a trailing space.
    Put("C:\\WINDOWS\\SETUP.INI", "; comment\r\n[Flow]\r\nTitle = Package Setup \r\nOther=1\r\n\r\n[Next]\r\nA=\"q\"\r\n");
    // Section and key match regardless of case. The bare file name SETUP.INI is looked up in
    // C:\WINDOWS, and the surrounding spaces are trimmed on reading.
    EXPECT_EQ(Ini("flow", "TITLE", "SETUP.INI"), "Package Setup");
    // The quotes around q are removed on reading.
    EXPECT_EQ(Ini("Next", "a", "C:\\WINDOWS\\setup.ini"), "q");
    EXPECT_EQ(Ini("Flow", "Missing", "SETUP.INI"), "DEF");
    EXPECT_EQ(Ini("Flow", "Title", "NOFILE.INI"), "DEF");

    ASSERT_TRUE(WritePrivateProfileStringA("flow", "New", "x y", "SETUP.INI"));
    ASSERT_TRUE(WritePrivateProfileStringA("Flow", "other", "2", "SETUP.INI"));
    // A null value deletes the key A from [Next].
    ASSERT_TRUE(WritePrivateProfileStringA("Next", "A", nullptr, "SETUP.INI"));
    ASSERT_TRUE(WritePrivateProfileStringA("Third", "k", "v", "SETUP.INI"));
    // Edits stay in place. "other" replaces Other in its own line, now spelled as written. New
    // goes after the last key of [Flow], before the blank line. [Next] keeps its header once A is
    // gone. The missing [Third] is appended at the end after a blank line. Untouched lines keep
    // their spacing.
    EXPECT_EQ(Get("C:\\WINDOWS\\SETUP.INI"),
              "; comment\r\n[Flow]\r\nTitle = Package Setup \r\nother=2\r\nNew=x y\r\n\r\n[Next]\r\n\r\n[Third]\r\nk=v\r\n");
    // A null key deletes the whole [Next] section, so the next listing holds only Flow and Third.
    ASSERT_TRUE(WritePrivateProfileStringA("Next", nullptr, nullptr, "SETUP.INI"));
    char list[64];
    // With null section and key, the buffer gets every section name, each terminated by a NUL:
    // "Flow", "Third", 11 bytes in all.
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, "SETUP.INI");
    EXPECT_EQ(std::string(list, n), std::string("Flow\0Third\0", 11));
    // With a null key, the keys of [Flow] are listed in file order.
    n = GetPrivateProfileStringA("Flow", nullptr, "", list, sizeof list, "SETUP.INI");
    EXPECT_EQ(std::string(list, n), std::string("Title\0other\0New\0", 16));
    EXPECT_EQ(GetPrivateProfileIntA("Flow", "other", 9, "SETUP.INI"), 2u);
    // WriteProfileStringA writes to WIN.INI in C:\WINDOWS, creating it with one section here.
    ASSERT_TRUE(WriteProfileStringA("windows", "load", "a.exe"));
    EXPECT_EQ(Get("C:\\WINDOWS\\WIN.INI"), "[windows]\r\nload=a.exe\r\n");
}

TEST_F(SetupArea, SzddExpansionOfHandMadeStreams)
{
    // Builds a stream of the fixed header bytes followed by the expanded length as a little-endian
    // 32-bit number, then the compressed body.
    auto szdd = [](std::vector<uint8_t> body, uint32_t length) {
        std::vector<uint8_t> b = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 'T',
                                  uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
        for (uint8_t c : body)
            b.push_back(c);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool ok;
        std::string out;
    } cases[] = {
        // Literals A B C, then 6 bytes from window position 0xFF0 (where A was written).
        {"match", szdd({0x07, 'A', 'B', 'C', 0xF0, 0xF3}, 9), true, "ABCABCABC"},
        // The window starts as blanks: 3 bytes from position 0.
        {"blank window", szdd({0x00, 0x00, 0x00}, 3), true, "   "},
        {"empty", szdd({}, 0), true, ""},
        {"cut inside a match", szdd({0x07, 'A', 'B', 'C', 0xF0}, 9), false, ""},
        {"shorter than its header", szdd({0x07, 'A', 'B', 'C'}, 9), false, ""},
        {"longer than its header", szdd({0x07, 'A', 'B', 'C', 0xF0, 0xF3}, 4), false, ""},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> out;
        // The output is compared only for streams that must expand.
        EXPECT_EQ(hxt::setup::ExpandSzdd(c.file.data(), c.file.size(), &out), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.what;
        }
    }

    // Through LZCopy: a compressed file is expanded, a plain one copied.
    Put("C:\\WINDOWS\\SYSTEM\\a.bpt", Bytes(cases[0].file));
    Put("C:\\WINDOWS\\SYSTEM\\b.txt", "plain");
    Put("C:\\WINDOWS\\SYSTEM\\bad.bpt", Bytes(cases[3].file));
    struct Copy {
        const char* from;
        LONG result;
        std::string out;
    } copies[] = {{"C:\\WINDOWS\\SYSTEM\\a.bpt", 9, "ABCABCABC"},
                  {"C:\\WINDOWS\\SYSTEM\\b.txt", 5, "plain"},
                  {"C:\\WINDOWS\\SYSTEM\\bad.bpt", LZERROR_READ, ""}};
    for (const auto& c : copies) {
        OFSTRUCT o1, o2;
        std::string from = c.from, to = "C:\\WINDOWS\\out.bin";
        // Both handles must be positive for the copy to be tested. The target is created anew for
        // each entry, so Get sees only this copy's output.
        INT s = LZOpenFileA(from.data(), &o1, OF_READ);
        INT d = LZOpenFileA(to.data(), &o2, OF_CREATE);
        ASSERT_GT(s, 0);
        ASSERT_GT(d, 0);
        // LZCopy returns the number of bytes written: 9 when expanded, 5 for the plain file copied
        // as it is, and LZERROR_READ when the stream is cut.
        EXPECT_EQ(LZCopy(s, d), c.result) << c.from;
        LZClose(s);
        LZClose(d);
        EXPECT_EQ(Get(to), c.out) << c.from;
    }
    OFSTRUCT o;
    std::string missing = "C:\\WINDOWS\\none.bpt";
    // Opening a file that does not exist gives a negative result.
    EXPECT_LT(LZOpenFileA(missing.data(), &o, OF_READ), 0);
}

TEST_F(SetupArea, VersionDataIsFoundInsideAFile)
{
    // Makes a version resource with file version 4.0 build 955 and one string. It is then buried
    // between unrelated bytes, so the reader has to search for it inside the file.
    auto block = hxt::setup::test::VersionBlock(0x00040000, 955, {{"FileVersion", "4.00.955"}});
    Put("C:\\WINDOWS\\SYSTEM\\LPT.VXD", "LE header and code" + Bytes(block) + "more code");
    Put("C:\\WINDOWS\\SYSTEM\\PLAIN.VXD", "no version here");
    DWORD handle = 1;
    // The path is given in lowercase while the file was written in uppercase. The size must exceed
    // the block alone, and the handle is set to 0 from its starting 1.
    DWORD size = GetFileVersionInfoSizeA("C:\\WINDOWS\\SYSTEM\\lpt.vxd", &handle);
    ASSERT_GT(size, block.size());
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfoA("C:\\WINDOWS\\SYSTEM\\lpt.vxd", 0, size, data.data()));
    void* value = nullptr;
    UINT len = 0;
    // The path "\" gives the fixed file info block.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", &value, &len));
    ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00040000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 955u);
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904e4\\FileVersion", &value, &len));
    EXPECT_STREQ(static_cast<char*>(value), "4.00.955");
    // The translation value is 4 bytes long.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", &value, &len));
    EXPECT_EQ(len, 4u);
    EXPECT_FALSE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904E4\\Missing", &value, &len));

    // A file without a version block fails with ERROR_RESOURCE_DATA_NOT_FOUND. A missing file also
    // gives size 0.
    EXPECT_EQ(GetFileVersionInfoSizeA("C:\\WINDOWS\\SYSTEM\\PLAIN.VXD", &handle), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
    EXPECT_EQ(GetFileVersionInfoSizeA("C:\\WINDOWS\\SYSTEM\\NONE.VXD", &handle), 0u);
}

TEST_F(SetupArea, VerFindFileAndVerInstallFile)
{
    // Builds a version block with major version 4.0 and the given build number in the low part, so
    // 900 is older than 950, which is older than 1000.
    auto v = [](uint32_t ls) { return Bytes(hxt::setup::test::VersionBlock(0x00040000, ls)); };
    Put("C:\\WINDOWS\\SYSTEM\\lpt.vxd", "old" + v(950));
    Put("C:\\WINDOWS\\SYSTEM\\new.upd", "new" + v(1000));
    Put("C:\\WINDOWS\\SYSTEM\\older.upd", "older" + v(900));
    Put("C:\\WINDOWS\\stray.vxd", "x");
    char cur[MAX_PATH], dest[MAX_PATH];
    UINT curLen = MAX_PATH, destLen = MAX_PATH;
    // A shared file already in the system folder is found there, and both current and destination
    // folders are C:\WINDOWS\SYSTEM, with result 0.
    EXPECT_EQ(VerFindFileA(VFFF_ISSHAREDFILE, "lpt.vxd", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", cur, &curLen, dest,
                           &destLen),
              0u);
    EXPECT_STREQ(cur, "C:\\WINDOWS\\SYSTEM");
    EXPECT_STREQ(dest, "C:\\WINDOWS\\SYSTEM");
    curLen = destLen = MAX_PATH;
    // stray.vxd exists only in C:\WINDOWS, not the SYSTEM destination, so the call reports that
    // current and destination differ.
    EXPECT_EQ(VerFindFileA(VFFF_ISSHAREDFILE, "stray.vxd", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", cur, &curLen, dest,
                           &destLen),
              DWORD(VFF_CURNEDEST));
    EXPECT_STREQ(cur, "C:\\WINDOWS");
    // The in-use mark is set with the path in a different case than the file's, and it still
    // applies.
    hxt::setup::test::SetFileInUse("C:\\WINDOWS\\SYSTEM\\LPT.VXD", true);
    curLen = destLen = MAX_PATH;
    EXPECT_EQ(VerFindFileA(VFFF_ISSHAREDFILE, "lpt.vxd", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", cur, &curLen, dest,
                           &destLen),
              DWORD(VFF_FILEINUSE));

    char tmp[MAX_PATH];
    UINT tmpLen = MAX_PATH;
    // The target is in use, so the new file is left under a temporary name returned in tmp, and
    // the old file is kept.
    DWORD r = VerInstallFileA(VIFF_DONTDELETEOLD, "new.upd", "lpt.vxd", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\SYSTEM",
                              "C:\\WINDOWS\\SYSTEM", tmp, &tmpLen);
    EXPECT_EQ(r, VIF_FILEINUSE | VIF_TEMPFILE);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\" + std::string(tmp)).substr(0, 3), "new");
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\lpt.vxd").substr(0, 3), "old");
    // The in-use mark also makes deleting the target fail with ERROR_SHARING_VIOLATION.
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\lpt.vxd"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

    hxt::setup::test::SetFileInUse("C:\\WINDOWS\\SYSTEM\\LPT.VXD", false);
    tmpLen = MAX_PATH;
    // Without a force flag, a source of build 900 is refused against the installed 950 and
    // reported as older, again leaving a temporary file.
    EXPECT_EQ(VerInstallFileA(0, "older.upd", "lpt.vxd", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\SYSTEM", "", tmp, &tmpLen),
              VIF_SRCOLD | VIF_TEMPFILE);
    // A newer source replaces the target and the call returns 0. The source file stays in place,
    // as checked below.
    EXPECT_EQ(VerInstallFileA(0, "new.upd", "lpt.vxd", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\SYSTEM", "", tmp, &tmpLen),
              0u);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\lpt.vxd").substr(0, 3), "new");
    EXPECT_TRUE(There("C:\\WINDOWS\\SYSTEM\\new.upd"));
    // A source that does not exist cannot be read.
    EXPECT_EQ(VerInstallFileA(0, "none.upd", "lpt.vxd", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\SYSTEM", "", tmp, &tmpLen),
              VIF_CANNOTREADSRC);
}

TEST_F(SetupArea, ShortNamesOfExistingPaths)
{
    Put("C:\\WINDOWS\\INF\\MorvaQELLPT.INF", "x");
    Put("C:\\WINDOWS\\INF\\QELLPT.INF", "x");
    Put("C:\\WINDOWS\\SYSTEM\\qelpt.inf", "x");
    Put("C:\\Program Files\\Long Name.txt", "x");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\WINDOWS\\INF\\MorvaQELLPT.INF", "C:\\WINDOWS\\INF\\MORVAQ~1.INF"},
        {"c:\\windows\\inf\\qellpt.inf", "C:\\WINDOWS\\INF\\QELLPT.INF"},
        {"C:\\WINDOWS\\SYSTEM\\qelpt.inf", "C:\\WINDOWS\\SYSTEM\\QELPT.INF"},
        {"C:\\Program Files\\Long Name.txt", "C:\\PROGRA~1\\LONGNA~1.TXT"},
    };
    for (const auto& c : cases) {
        char out[MAX_PATH];
        DWORD n = GetShortPathNameA(c.in, out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.out) << c.in;
    }
    char small[4];
    // The buffer of 4 is too small, so the call returns the size needed: 25 characters plus the
    // terminator, 26.
    EXPECT_EQ(GetShortPathNameA("C:\\WINDOWS\\INF\\QELLPT.INF", small, sizeof small), 26u);
    // A path that does not exist gives 0 and ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetShortPathNameA("C:\\WINDOWS\\INF\\NONE.INF", small, sizeof small), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(SetupArea, RestartCarriesOutWininitAndEndsFilesInUse)
{
    Put("C:\\WINDOWS\\SYSTEM\\LPT.VXD", "system");
    Put("C:\\WINDOWS\\SYSTEM\\QELPT.UPD", "replacement");
    Put("C:\\WINDOWS\\SYSTEM\\KXLPT.VXD", "maker");
    Put("C:\\WINDOWS\\old.txt", "old");
    // Only the [rename] section is carried out: the NUL line in [Other] must not delete LPT.VXD.
    // In [rename], "target=source" moves the source onto the target, and NUL (in any case) deletes
    // the file named. The relative old.txt is expected to resolve to C:\WINDOWS.
    Put("C:\\WINDOWS\\WININIT.INI",
        "[Other]\r\nNUL=C:\\WINDOWS\\SYSTEM\\LPT.VXD\r\n[rename]\r\nC:\\WINDOWS\\SYSTEM\\LPT.VXD=C:\\WINDOWS\\SYSTEM\\QELPT.UPD\r\n"
        "nul=C:\\WINDOWS\\SYSTEM\\KXLPT.VXD\r\nNUL=old.txt\r\n");
    hxt::setup::test::SetFileInUse("C:\\WINDOWS\\SYSTEM\\KXLPT.VXD", true);
    // The file marked in use cannot be deleted before the restart.
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\KXLPT.VXD"));
    auto done = hxt::setup::test::SimulateRestart();
    // The three entries of [rename] are each reported as done.
    EXPECT_EQ(done.size(), 3u);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), "replacement");
    EXPECT_FALSE(There("C:\\WINDOWS\\SYSTEM\\QELPT.UPD"));
    EXPECT_FALSE(There("C:\\WINDOWS\\SYSTEM\\KXLPT.VXD"));
    EXPECT_FALSE(There("C:\\WINDOWS\\old.txt"));
    EXPECT_FALSE(There("C:\\WINDOWS\\WININIT.INI"));
    // WININIT.INI is gone after the restart and WININIT.BAK is there.
    EXPECT_TRUE(There("C:\\WINDOWS\\WININIT.BAK"));
    Put("C:\\WINDOWS\\SYSTEM\\KXLPT.VXD", "again");
    // The restart also clears the in-use mark, so a new file of that name can be deleted.
    EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\KXLPT.VXD"));
}

TEST_F(SetupArea, SystemFoldersVersionAndSession)
{
    char dir[MAX_PATH];
    // The return is the length without the terminator: 10 for C:\WINDOWS, and 17 for the system
    // folder below.
    EXPECT_EQ(GetWindowsDirectoryA(dir, sizeof dir), 10u);
    EXPECT_STREQ(dir, "C:\\WINDOWS");
    EXPECT_EQ(GetSystemDirectoryA(dir, sizeof dir), 17u);
    EXPECT_STREQ(dir, "C:\\WINDOWS\\SYSTEM");
    // With a 5-character buffer, the call returns the size needed including the terminator, 18.
    EXPECT_EQ(GetSystemDirectoryA(dir, 5), 18u);
    OSVERSIONINFOA v{};
    // The call refuses a structure whose size field is not set.
    EXPECT_FALSE(GetVersionExA(&v));
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(&v));
    EXPECT_EQ(v.dwMajorVersion, 4u);
    EXPECT_EQ(v.dwMinorVersion, 0u);
    EXPECT_EQ(v.dwPlatformId, DWORD(VER_PLATFORM_WIN32_WINDOWS));
    EXPECT_STREQ(v.szCSDVersion, "");
    // The version the calls report can be changed for a test. Only the low 16 bits of the build
    // number are compared.
    hxt::setup::test::SetWindowsVersion(4, 0, 1111, " B");
    ASSERT_TRUE(GetVersionExA(&v));
    EXPECT_STREQ(v.szCSDVersion, " B");
    EXPECT_EQ(v.dwBuildNumber & 0xFFFF, 1111u);

    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    hxt::setup::test::RefuseExitWindows(true);
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
    // Both requests are recorded, the refused one too.
    EXPECT_EQ(hxt::setup::test::ExitWindowsRequests(), (std::vector<UINT>{EWX_REBOOT, EWX_REBOOT}));

    Put("C:\\WINDOWS\\WIN.INI", "");
    EXPECT_TRUE(CreateDirectoryA("C:\\WINDOWS\\QEPORT", nullptr));
    EXPECT_FALSE(CreateDirectoryA("C:\\WINDOWS\\QEPORT", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    Put("C:\\a.txt", "a");
    // With fail-if-exists set to TRUE, the second copy onto the same target fails, and the first
    // copy's content is kept.
    EXPECT_TRUE(CopyFileA("C:\\a.txt", "C:\\WINDOWS\\QEPORT\\b.txt", TRUE));
    EXPECT_FALSE(CopyFileA("C:\\a.txt", "C:\\WINDOWS\\QEPORT\\b.txt", TRUE));
    EXPECT_EQ(Get("C:\\WINDOWS\\QEPORT\\b.txt"), "a");

    // A known write time reads back as its date.
    tm when{};
    // tm counts years from 1900 and months from 0, so this is 7 March 1999, 12:00. timegm reads it
    // as UTC.
    when.tm_year = 99;
    when.tm_mon = 2;
    when.tm_mday = 7;
    when.tm_hour = 12;
    // The same time is given for access and modification.
    timespec times[2] = {{timegm(&when), 0}, {timegm(&when), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Host("C:\\a.txt").c_str(), times, 0), 0);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA("C:\\a.txt", GetFileExInfoStandard, &data));
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&data.ftLastWriteTime, &st));
    EXPECT_EQ(st.wYear, 1999);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wDay, 7);
    // The hour read back is 12, as set through timegm.
    EXPECT_EQ(st.wHour, 12);
}

TEST_F(SetupArea, WindowsOfAnotherProgramAreFound)
{
    // The probe opens a window of this class and title in a separate process.
    pid_t pid = hxt::test::StartProbe({"window", "InstallShield_Win", "Package Setup"}, root());
    ASSERT_GT(pid, 0);
    bool seen = false;
    // Polls up to 500 times at 10 ms, about 5 seconds, for the window. The class is given in
    // lowercase and still matches.
    for (int i = 0; i < 500 && !seen; ++i) {
        seen = FindWindowA("installshield_win", "Package Setup") != nullptr;
        if (!seen)
            usleep(10000);
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(FindWindowA("InstallShield_Win", "Other Title"), nullptr);
    // A null class matches any class with that title.
    EXPECT_NE(FindWindowA(nullptr, "Package Setup"), nullptr);
    // The test expects the probe to exit with 0 once this file appears, after which its window
    // must no longer be found.
    std::ofstream(root() + "/probe-close") << "";
    EXPECT_EQ(hxt::test::WaitProbe(pid), 0);
    EXPECT_EQ(FindWindowA("InstallShield_Win", "Package Setup"), nullptr);
}

}  // namespace

// This test is outside the anonymous namespace but uses the same fixture.
TEST_F(SetupArea, AProgramStartedInsideTheSandboxHasThatFolderAsItsCurrentOne)
{
    std::filesystem::create_directories(Host("D:\\NetWare\\Disk 1"));
    // The host folder for drive C is made so it exists as a chdir target.
    std::filesystem::create_directories(root() + "/c");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    struct Case {
        std::string host;
        const char* expected;
    } cases[] = {
        {Host("D:\\NetWare\\Disk 1"), "D:\\NetWare\\Disk 1"},
        {root() + "/c", "C:\\"},
        {root(), "C:\\"},  // the sandbox's own folder is no drive
        {previous, "C:\\"},  // outside the sandbox
    };
    // Reset comes after each chdir and before the query, so the current directory is taken from
    // the new host folder. Only a folder inside a drive's mapping is shown under that drive. The
    // sandbox root and folders outside it fall back to C:\.
    for (const auto& c : cases) {
        ASSERT_EQ(chdir(c.host.c_str()), 0) << c.host;
        hxt::setup::test::Reset();
        char buf[MAX_PATH];
        DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
        EXPECT_EQ(std::string(buf, n), c.expected) << c.host;
    }
    // The host directory is restored and the state reset, so later tests start from the original
    // folder.
    ASSERT_EQ(chdir(previous), 0);
    hxt::setup::test::Reset();
}
