/*
 * Drives the file, temporary-name, disk-space and registry calls through the sandbox, which maps
 * each Windows path onto a host path that the tests then inspect directly with stat or streams.
 * The Files fixture wraps the native create call with case-insensitive, synchronous opening, and
 * it gives host-side helpers to plant, read and probe files. Several tests set hxt::test controls
 * (a write limit, an nth-step failure, an in-use mark, drive sizes) and check that a failing call
 * reports an error and leaves the earlier file state in place. One test must not run as root, so
 * it reruns itself as another user.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fault_control.h"
#include "rerun.h"
#include "file_control.h"
#include "win/registry.h"
#include "sandbox_fixture.h"
#include "win/file.h"
#include "win/kernel.h"
#include "win/ntfile.h"
#include "win/sysinfo.h"
#include "win/codepage.h"

using hxt::sandbox::MapPath;

class Files : public hxt::test::SandboxTest {
protected:
    // Builds the object attributes that ZwCreateFile needs and always adds synchronous I/O, so
    // reads and writes without an offset move a file position. info receives io.Information, such
    // as FILE_CREATED or FILE_SUPERSEDED.
    static NTSTATUS Create(const char16_t* name, ACCESS_MASK access, ULONG disposition, ULONG options, HANDLE* h,
                           ULONG_PTR* info = nullptr)
    {
        UNICODE_STRING us;
        RtlInitUnicodeString(&us, name);
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
        IO_STATUS_BLOCK io{};
        NTSTATUS s = ZwCreateFile(h, access, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, disposition,
                                  options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
        if (info)
            *info = io.Information;
        return s;
    }
    static bool Exists(const std::string& host)
    {
        struct stat st {};
        return stat(host.c_str(), &st) == 0;
    }
    static void Put(const std::string& windowsPath, const std::string& text)
    {
        // Writes through the host path, so planting a file does not go through the calls under
        // test. An ASSERT failure here returns only from Put, though it still fails the test.
        std::string host = MapPath(windowsPath);
        ASSERT_TRUE(hxt::sandbox::MakeParents(host));
        std::ofstream(host, std::ios::binary) << text;
    }
    static std::string Slurp(const std::string& host)
    {
        // A missing file reads as an empty string, the same result an emptied file gives.
        std::ifstream in(host, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(Files, KernelDispositionsAndSequentialIo)
{
    HANDLE h = nullptr;
    ULONG_PTR info = 0;
    // FILE_OPEN on a missing file and any create under a missing folder get different statuses.
    EXPECT_EQ(Create(u"\\??\\c:\\f.bin", GENERIC_READ, FILE_OPEN, 0, &h), NTSTATUS(STATUS_OBJECT_NAME_NOT_FOUND));
    EXPECT_EQ(Create(u"\\??\\c:\\nofolder\\f.bin", GENERIC_WRITE, FILE_SUPERSEDE, 0, &h),
              NTSTATUS(STATUS_OBJECT_PATH_NOT_FOUND));
    EXPECT_EQ(Create(u"c:\\f.bin", GENERIC_WRITE, FILE_SUPERSEDE, 0, &h), NTSTATUS(STATUS_OBJECT_NAME_INVALID));
    ASSERT_EQ(Create(u"\\??\\c:\\F.bin", GENERIC_WRITE | GENERIC_READ, FILE_SUPERSEDE, 0, &h, &info), STATUS_SUCCESS);
    EXPECT_EQ(info, ULONG_PTR(FILE_CREATED));
    IO_STATUS_BLOCK io{};
    ASSERT_EQ(ZwWriteFile(h, nullptr, nullptr, nullptr, &io, "abcdef", 6, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(io.Information, 6u);
    LARGE_INTEGER at{};
    at.QuadPart = 2;
    char buf[8] = {};
    // Reads 2 bytes at offset 2 of "abcdef", giving "cd" and leaving the position at 4.
    ASSERT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &io, buf, 2, &at, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(std::string(buf, 2), "cd");
    // Without an offset the next read continues where the last stopped.
    ASSERT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &io, buf, 8, nullptr, nullptr), STATUS_SUCCESS);
    // From position 4 only "ef" is left, so 2 of the 8 requested bytes come back, and the next
    // read reaches the end.
    EXPECT_EQ(io.Information, 2u);
    EXPECT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &io, buf, 8, nullptr, nullptr), NTSTATUS(STATUS_END_OF_FILE));
    FILE_STANDARD_INFORMATION st{};
    ASSERT_EQ(ZwQueryInformationFile(h, &io, &st, sizeof st, FileStandardInformation), STATUS_SUCCESS);
    EXPECT_EQ(st.EndOfFile.QuadPart, 6);
    EXPECT_EQ(ZwClose(h), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(h), NTSTATUS(STATUS_INVALID_HANDLE));

    // The name matches without regard to case; create refuses an existing file, supersede replaces it.
    EXPECT_EQ(Create(u"\\??\\C:\\f.BIN", GENERIC_WRITE, FILE_CREATE, 0, &h), NTSTATUS(STATUS_OBJECT_NAME_COLLISION));
    ASSERT_EQ(Create(u"\\??\\C:\\f.BIN", GENERIC_WRITE, FILE_SUPERSEDE, 0, &h, &info), STATUS_SUCCESS);
    EXPECT_EQ(info, ULONG_PTR(FILE_SUPERSEDED));
    ZwClose(h);
    // The host file, created as F.bin, is empty because nothing was written after the supersede.
    EXPECT_EQ(Slurp(MapPath(std::string("c:\\F.bin"))), "");
}

TEST_F(Files, DeleteOnCloseAndDisposition)
{
    HANDLE dir = nullptr, a = nullptr, b = nullptr;
    // FILE_OPEN_IF with FILE_DIRECTORY_FILE makes the folder if it is missing; the handle is
    // closed at once, since only the folder is needed.
    ASSERT_EQ(Create(u"\\??\\c:\\priv", FILE_LIST_DIRECTORY, FILE_OPEN_IF, FILE_DIRECTORY_FILE, &dir), STATUS_SUCCESS);
    ZwClose(dir);
    ASSERT_EQ(Create(u"\\??\\c:\\priv\\side", GENERIC_WRITE | GENERIC_READ, FILE_CREATE,
                     FILE_DELETE_ON_CLOSE | FILE_NON_DIRECTORY_FILE, &a),
              STATUS_SUCCESS);
    ASSERT_EQ(Create(u"\\??\\c:\\priv\\kept", GENERIC_WRITE, FILE_CREATE, 0, &b), STATUS_SUCCESS);
    std::string side = MapPath(std::string("c:\\priv\\side"));
    std::string kept = MapPath(std::string("c:\\priv\\kept"));
    EXPECT_TRUE(Exists(side));
    ZwClose(a);
    EXPECT_FALSE(Exists(side));
    IO_STATUS_BLOCK io{};
    FILE_DISPOSITION_INFORMATION del{1};
    // Setting the disposition only marks kept; the file stays until its handle is closed.
    ASSERT_EQ(ZwSetInformationFile(b, &io, &del, sizeof del, FileDispositionInformation), STATUS_SUCCESS);
    EXPECT_TRUE(Exists(kept));
    ZwClose(b);
    EXPECT_FALSE(Exists(kept));
}

TEST_F(Files, FullDiskCutsWritesShort)
{
    HANDLE h = nullptr;
    ASSERT_EQ(Create(u"\\??\\c:\\full", GENERIC_WRITE, FILE_SUPERSEDE, 0, &h), STATUS_SUCCESS);
    IO_STATUS_BLOCK io{};
    {
        // With a 4-byte limit the first write stores "abcd" and reports disk full with the short
        // count, and the next write stores nothing. After the scope, "gh" is appended at the file
        // position, giving "abcdgh".
        hxt::test::ScopedWriteLimit limit(4);
        EXPECT_EQ(ZwWriteFile(h, nullptr, nullptr, nullptr, &io, "abcdef", 6, nullptr, nullptr),
                  NTSTATUS(STATUS_DISK_FULL));
        EXPECT_EQ(io.Information, 4u);
        EXPECT_EQ(ZwWriteFile(h, nullptr, nullptr, nullptr, &io, "x", 1, nullptr, nullptr), NTSTATUS(STATUS_DISK_FULL));
        EXPECT_EQ(io.Information, 0u);
    }
    EXPECT_EQ(ZwWriteFile(h, nullptr, nullptr, nullptr, &io, "gh", 2, nullptr, nullptr), STATUS_SUCCESS);
    ZwClose(h);
    EXPECT_EQ(Slurp(MapPath(std::string("c:\\full"))), "abcdgh");
}

TEST_F(Files, UserModeCalls)
{
    EXPECT_EQ(_lopen("C:\\none.txt", OF_READ), HFILE_ERROR);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    HFILE f = _lcreat("C:\\a.txt", 0);
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_EQ(_lwrite(f, "hello", 5), 5u);
    // From offset 1 the read gets the 4 remaining bytes, "ello", though 8 were asked for.
    EXPECT_EQ(_llseek(f, 1, FILE_BEGIN), 1);
    char buf[8] = {};
    EXPECT_EQ(_lread(f, buf, 8), 4u);
    EXPECT_EQ(std::string(buf, 4), "ello");
    EXPECT_EQ(_llseek(f, 0, FILE_END), 5);
    // At offset 5, moving back 9 would reach -4, so the seek fails.
    EXPECT_EQ(_llseek(f, -9, FILE_CURRENT), HFILE_ERROR);
    EXPECT_EQ(_lclose(f), 0);
    EXPECT_EQ(_lclose(f), HFILE_ERROR);
    EXPECT_EQ(_lopen("\\\\server\\share\\a.txt", OF_READ), HFILE_ERROR);

    HANDLE h = CreateFileA("C:\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 5u);
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, buf, 8, &got, nullptr));
    EXPECT_EQ(got, 5u);
    // At the end of the file a read still succeeds but returns 0 bytes.
    EXPECT_TRUE(ReadFile(h, buf, 8, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(CreateFileA("C:\\a.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    EXPECT_EQ(GetFileAttributesA("C:\\a.txt"), DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA("C:\\A.TXT"));
    EXPECT_EQ(GetFileAttributesA("C:\\a.txt"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Files, TemporaryFileNames)
{
    char path[MAX_PATH];
    EXPECT_EQ(GetTempPathA(2, path), 17u);
    ASSERT_EQ(GetTempPathA(sizeof path, path), 16u);
    EXPECT_STREQ(path, "C:\\WINDOWS\\TEMP\\");
    char a[MAX_PATH], b[MAX_PATH];
    // With unique 0 a new name is generated and the file is created, so two calls give two
    // different existing files. The check needs only EMF after the folder.
    UINT na = GetTempFileNameA(path, "EMFX", 0, a);
    UINT nb = GetTempFileNameA(path, "EMFX", 0, b);
    ASSERT_NE(na, 0u);
    ASSERT_NE(nb, 0u);
    EXPECT_NE(std::string(a), std::string(b));
    EXPECT_EQ(std::string(a).rfind("C:\\WINDOWS\\TEMP\\EMF", 0), 0u);
    EXPECT_TRUE(Exists(MapPath(std::string(a))));
    // A nonzero unique value is used as given and written in hex after the prefix: 0x1A2B gives
    // x1A2B.TMP.
    EXPECT_EQ(GetTempFileNameA(path, "x", 0x1A2B, a), 0x1A2Bu);
    EXPECT_STREQ(a, "C:\\WINDOWS\\TEMP\\x1A2B.TMP");
}

TEST_F(Files, DelayedMovesHappenAtTheNextStartInOrder)
{
    {
        Put("C:\\new.sys", "new");
        Put("C:\\old.sys", "old");
    }
    // Deleting the old copy, then moving the new one into its place, as an installer does.
    ASSERT_TRUE(MoveFileExA("C:\\old.sys", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExA("C:\\new.sys", "C:\\old.sys", MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(Slurp(MapPath(std::string("C:\\old.sys"))), "old");
    EXPECT_TRUE(Exists(MapPath(std::string("C:\\new.sys"))));
    // The restart carries out both pending steps in the order given: the delete frees the name,
    // then new.sys moves onto it.
    EXPECT_EQ(hxt::test::RestartSystem(), 2u);
    EXPECT_EQ(Slurp(MapPath(std::string("C:\\old.sys"))), "new");
    EXPECT_FALSE(Exists(MapPath(std::string("C:\\new.sys"))));
    EXPECT_EQ(hxt::test::RestartSystem(), 0u);  // done once only
    // Without the delay flag a NULL target is refused.
    EXPECT_FALSE(MoveFileExA("C:\\old.sys", nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Files, CopyKeepsTheLastWriteTimeAndRefusesAnExistingTarget)
{
    Put("C:\\a.dll", "image");
    HANDLE h = CreateFileA("C:\\a.dll", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // 2001-01-01 00:00:00 UTC in 100 ns since 1601.
    const uint64_t t2001 = 126227808000000000ull;
    FILETIME old = {DWORD(t2001), DWORD(t2001 >> 32)};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
    FILETIME back{};
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
    EXPECT_EQ(CompareFileTime(&back, &old), 0);
    CloseHandle(h);

    // TRUE makes the copy fail if the target exists, which b.dll does not yet.
    ASSERT_TRUE(CopyFileW(u"C:\\a.dll", u"C:\\b.dll", TRUE));
    EXPECT_EQ(Slurp(MapPath(std::string("C:\\b.dll"))), "image");
    EXPECT_FALSE(CopyFileA("C:\\a.dll", "C:\\b.dll", TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    WIN32_FIND_DATAA found{};
    HANDLE f = FindFirstFileA("C:\\b.dll", &found);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The copy carries the source's last-write time, and its size is the 5 bytes of "image".
    EXPECT_EQ(CompareFileTime(&found.ftLastWriteTime, &old), 0);
    EXPECT_EQ(found.nFileSizeLow, 5u);
    FindClose(f);
    // One 100 ns tick later compares as greater (1), and the reverse compares as -1.
    FILETIME later = {DWORD(t2001 + 1), DWORD((t2001 + 1) >> 32)};
    EXPECT_EQ(CompareFileTime(&later, &old), 1);
    EXPECT_EQ(CompareFileTime(&old, &later), -1);

    // A failed copy (a full disk) leaves the old target whole.
    Put("C:\\big.dat", std::string(1000, 'x'));
    {
        // A 10-byte limit cuts the 1000-byte copy short, so the copy reports disk full and b.dll
        // keeps "image".
        hxt::test::ScopedWriteLimit limit(10);
        EXPECT_FALSE(CopyFileA("C:\\big.dat", "C:\\b.dll", FALSE));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    }
    EXPECT_EQ(Slurp(MapPath(std::string("C:\\b.dll"))), "image");
    EXPECT_FALSE(CopyFileA("C:\\none.dat", "C:\\c.dll", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, FindMatchesWildcardsWithoutRegardToCase)
{
    ASSERT_TRUE(hxt::sandbox::MakeParents(MapPath(std::string("C:\\Forms\\x"))));
    for (const char* name : {"ONE.FRM", "two.frm", "three.txt", "README"})
        Put(std::string("C:\\Forms\\") + name, name);
    // Each expected list is in byte order, with upper-case names first. *.* also matches README,
    // which has no dot.
    struct Case {
        const char16_t* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {u"C:\\FORMS\\*.frm", {"ONE.FRM", "two.frm"}},
        {u"C:\\forms\\t??.*", {"two.frm"}},
        {u"C:\\Forms\\*.*", {"ONE.FRM", "README", "three.txt", "two.frm"}},
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAW data{};
        HANDLE f = FindFirstFileW(c.pattern, &data);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        std::vector<std::string> names;
        do {
            names.push_back(hxt::Utf16ToUtf8(data.cFileName));
        } while (FindNextFileW(f, &data));
        // The loop ends when FindNextFileW fails with ERROR_NO_MORE_FILES, the normal end of a
        // search.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(f));
        EXPECT_EQ(names, c.names);
    }
    WIN32_FIND_DATAA data{};
    // A pattern that matches nothing in an existing folder gives file-not-found; a missing folder
    // gives path-not-found.
    EXPECT_EQ(FindFirstFileA("C:\\Forms\\*.bmp", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileA("C:\\NoFolder\\*.*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(Files, DriveSizesAreTheHostsOrTheSetOnes)
{
    ULONGLONG freeBytes = 0, total = 0;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &freeBytes, &total, nullptr));
    EXPECT_GT(total, 0u);
    EXPECT_LE(freeBytes, total);
    // D gets 5 << 20 = 5 MiB free of 100 << 20 = 100 MiB. The cluster form must multiply back to
    // the same free bytes.
    hxt::test::SetDriveSpace('d', 5u << 20, 100u << 20);
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"D:\\", &freeBytes, &total, nullptr));
    EXPECT_EQ(freeBytes, 5u << 20);
    EXPECT_EQ(total, 100u << 20);
    DWORD spc = 0, bps = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA("D:\\", &spc, &bps, &freeClusters, &clusters));
    EXPECT_EQ(ULONGLONG(spc) * bps * freeClusters, 5u << 20);
    hxt::test::SetDriveSpace('D', 0, 0);
    // A path whose drive is not a letter gives no sizes.
    EXPECT_FALSE(GetDiskFreeSpaceExA("?:\\", &freeBytes, &total, nullptr));
}

TEST_F(Files, WideTemporaryNames)
{
    WCHAR folder[MAX_PATH], name[MAX_PATH];
    ASSERT_EQ(GetTempPathW(256, folder), 16u);
    // 256 is 0x100, so the name is HSD100.TMP.
    EXPECT_EQ(GetTempFileNameW(folder, u"HSD", 256, name), 256u);
    EXPECT_EQ(std::u16string(name), u"C:\\WINDOWS\\TEMP\\HSD100.TMP");
}

TEST_F(Files, CopyRefusesATargetInUse)
{
    Put("C:\\new.vxd", "new");
    Put("C:\\lpt.vxd", "loaded");
    // Marks the host file as in use, so a copy over it is refused with a sharing violation and its
    // content stays.
    hxt::sandbox::SetInUse(MapPath(std::string("C:\\lpt.vxd")), true);
    EXPECT_FALSE(CopyFileA("C:\\new.vxd", "C:\\lpt.vxd", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Slurp(MapPath(std::string("C:\\lpt.vxd"))), "loaded");
    // A source in use is read as any other.
    EXPECT_TRUE(CopyFileA("C:\\lpt.vxd", "C:\\copy.vxd", FALSE));
    EXPECT_EQ(Slurp(MapPath(std::string("C:\\copy.vxd"))), "loaded");
    hxt::sandbox::ClearInUse();
    EXPECT_TRUE(CopyFileA("C:\\new.vxd", "C:\\lpt.vxd", FALSE));
}

TEST_F(Files, InjectedFailuresOfFileStepsAndRegistrySaves)
{
    // Each step that changes a file counts: creating, moving, copying, deleting.
    Put("C:\\a.txt", "a");
    // 0 turns injected failures off. The steps counted from here are those that one copy, one move
    // and one delete take.
    hxt::test::FailNthFileStep(0);
    ASSERT_TRUE(CopyFileA("C:\\a.txt", "C:\\b.txt", FALSE));
    ASSERT_TRUE(MoveFileExA("C:\\b.txt", "C:\\c.txt", 0));
    ASSERT_TRUE(DeleteFileA("C:\\c.txt"));
    const long steps = hxt::test::FileSteps();
    EXPECT_GE(steps, 3);
    // Reading counts for nothing.
    HANDLE h = CreateFileA("C:\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(hxt::test::FileSteps(), steps);
    // Fails each counted step in turn. The && stops at the first call that fails, and every run
    // must fail somewhere.
    for (long n = 1; n <= steps; ++n) {
        // The targets are removed on the host, so the removal adds no step and each run starts
        // from the same state.
        std::remove(MapPath(std::string("C:\\b.txt")).c_str());
        std::remove(MapPath(std::string("C:\\c.txt")).c_str());
        hxt::test::FailNthFileStep(n);
        bool ok = CopyFileA("C:\\a.txt", "C:\\b.txt", FALSE) && MoveFileExA("C:\\b.txt", "C:\\c.txt", 0) &&
                  DeleteFileA("C:\\c.txt");
        EXPECT_FALSE(ok) << n;
    }
    hxt::test::FailNthFileStep(0);

    // The n-th registry save fails and its change is not kept.
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The second save fails: "two" gets ERROR_WRITE_FAULT and is not kept, while the first and
    // third saves go through, three saves in all.
    hxt::test::FailNthRegistrySave(2);
    EXPECT_EQ(RegSetValueExA(k, "one", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(k, "two", 0, REG_SZ, reinterpret_cast<const BYTE*>("2"), 2), ERROR_WRITE_FAULT);
    EXPECT_EQ(RegSetValueExA(k, "three", 0, REG_SZ, reinterpret_cast<const BYTE*>("3"), 2), ERROR_SUCCESS);
    EXPECT_EQ(hxt::test::RegistrySaves(), 3);
    hxt::test::FailNthRegistrySave(0);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "one", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(k, "two", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(k, "three", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(k);
}


TEST_F(Files, EveryHostStepThatFailsIsReportedAndLeavesTheOldState)
{
    // A copy, step by step (create, write, mode, time, rename): each failure leaves the old
    // target as it was and no part file; the one that succeeds keeps the source's mode and time.
    Put("C:\\src.bin", "source bytes");
    Put("C:\\dst.bin", "old target");
    const std::string src = MapPath(std::string("C:\\src.bin")), dst = MapPath(std::string("C:\\dst.bin"));
    // A mode and times that differ from the defaults, so a copy that keeps them can be told from
    // one that does not.
    ASSERT_EQ(chmod(src.c_str(), 0640), 0);
    // The first entry is the access time and the second the modification time, 1000000000 s and
    // 500 ns, which are checked on the target below.
    timespec when[2] = {{1000000000, 0}, {1000000000, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), when, 0), 0);
    hxt::test::FailNthFileStep(0);
    // Counting the steps of a copy to a fresh name gives the number of runs in the loop below.
    ASSERT_TRUE(CopyFileA("C:\\src.bin", "C:\\probe.bin", FALSE));
    const long steps = hxt::test::FileSteps();
    EXPECT_GE(steps, 5);
    for (long n = 1; n <= steps; ++n) {
        hxt::test::FailNthFileStep(n);
        // The last error is reset, so a failure that sets no error is caught.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CopyFileA("C:\\src.bin", "C:\\dst.bin", FALSE)) << n;
        EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS)) << n;
        // Failures are turned off before the target is read back, so the check itself cannot be
        // made to fail.
        hxt::test::FailNthFileStep(0);
        EXPECT_EQ(Get("C:\\dst.bin"), "old target") << n;
        EXPECT_FALSE(Exists(dst + ".copy-part")) << n;
    }
    ASSERT_TRUE(CopyFileA("C:\\src.bin", "C:\\dst.bin", FALSE));
    struct stat st {};
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);

    // A new file has the mode the umask gives.
    const mode_t mask = umask(027);
    HANDLE h = CreateFileA("C:\\new.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    umask(mask);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ASSERT_EQ(stat(MapPath(std::string("C:\\new.bin")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A delete whose unlink fails says so, and the file stays; so does a failed time-set.
    hxt::test::FailNthFileStep(2);  // 1: the open for deletion, 2: the unlink
    EXPECT_FALSE(DeleteFileA("C:\\dst.bin"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Exists(dst));
    h = CreateFileA("C:\\dst.bin", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME t{1, 1};
    // The time-set's only counted step fails, so it returns false with access denied.
    hxt::test::FailNthFileStep(1);
    EXPECT_FALSE(SetFileTime(h, nullptr, nullptr, &t));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    hxt::test::FailNthFileStep(0);
    CloseHandle(h);

    // A folder that holds a file is no removed folder.
    std::filesystem::create_directories(MapPath(std::string("C:\\full\\x")));
    EXPECT_FALSE(RemoveDirectoryA("C:\\full"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));

}

TEST_F(Files, AUserWhoMayNotChangeTheFolderIsToldTheDeleteFailed)
{
    const char kNobody[] = "HXT_FILES_AS_NOBODY";
    // Root may delete in a folder without write permission, so as root the test reruns itself as
    // another user and returns. The variable marks that rerun, and finding it set while still root
    // fails the test instead of rerunning again.
    if (geteuid() == 0) {
        ASSERT_EQ(std::getenv(kNobody), nullptr) << "still root";
        RerunAsNobody(kNobody);
        return;
    }
    const std::string folder = MapPath(std::string("C:\\locked"));
    std::filesystem::create_directories(folder);
    Put("C:\\locked\\kept.bin", "kept");
    // 0555 takes write permission off the folder, so both the delete and the move out of it fail,
    // and the file keeps its content.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    EXPECT_FALSE(DeleteFileA("C:\\locked\\kept.bin"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(MoveFileExA("C:\\locked\\kept.bin", "C:\\moved.bin", 0));
    EXPECT_EQ(Get("C:\\locked\\kept.bin"), "kept");
    // Write permission is given back so the folder's content can be removed afterward.
    chmod(folder.c_str(), 0755);
}
