/*
 * Drives the module loader through a sample library found in the HXT_BIN folder. It covers loading
 * by Windows-style names in any case, export lookup by name and ordinal, and DllMain's attach and
 * detach counted against FreeLibrary's references. It also covers load failures and their codes,
 * Windows paths mapped into the fixture's root() folder, resource lookup, and the Windows path
 * that GetModuleFileName reports.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "sandbox_fixture.h"
#include "win/codepage.h"
#include "win/module.h"

namespace {

using AddFn = LONG (*)(LONG, LONG);
using TwiceFn = LONG (*)(LONG);

class ModuleTest : public hxt::test::SandboxTest {};

TEST_F(ModuleTest, LoadsByWindowsNameAndResolvesNamesAndOrdinals)
{
    // The name differs in case from the file and carries ".DLL", yet it resolves to
    // libhxtmodsample.so.
    HMODULE m = LoadLibraryA("HxtModSample.DLL");
    ASSERT_NE(m, nullptr);
    auto add = hxt::module::ProcAs<AddFn>(GetProcAddress(m, "SampleAdd"));
    // The sample's ordinal table maps 1 to SampleAdd and 7 to SampleTwice, so the name and ordinal
    // 1 must give one address.
    auto add1 = hxt::module::ProcAs<AddFn>(GetProcAddress(m, MAKEINTRESOURCEA(1)));
    auto twice = hxt::module::ProcAs<TwiceFn>(GetProcAddress(m, MAKEINTRESOURCEA(7)));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add, add1);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(twice(21), 42);

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m, "Missing"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    // No ordinal 2 is listed, and MAKEINTRESOURCEA(0) is a null pointer; both must fail.
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(2)), nullptr);
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(0)), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(ModuleTest, DllMainRunsAtFirstLoadAndLastFree)
{
    HMODULE a = LoadLibraryA("hxtmodsample.dll");
    // An uppercase name with no extension, given to the wide call, reaches the same module, which
    // now holds two references.
    HMODULE b = LoadLibraryW(u"HXTMODSAMPLE");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a, b);
    // Data symbols come through GetProcAddress too, which lets the test read the sample's
    // counters.
    auto* attach = reinterpret_cast<int*>(GetProcAddress(a, "g_attachCount"));
    auto* detach = reinterpret_cast<int*>(GetProcAddress(a, "g_detachCount"));
    ASSERT_NE(attach, nullptr);
    int attached = *attach, detached = *detach;
    EXPECT_GE(attached, 1);
    // Dropping one of the two references must not run DllMain's detach.
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(*detach, detached);
    // Hold the image with a plain reference so the counters stay readable after the last free.
    HMODULE keep = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(attach), &keep));
    EXPECT_EQ(keep, a);
    // The loader's last reference goes here, so the detach count rises by one. Afterwards the
    // handle is refused by FreeLibrary even though the reference from GetModuleHandleExA keeps the
    // counters readable.
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(*detach, detached + 1);
    EXPECT_FALSE(FreeLibrary(a));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(ModuleTest, UnknownModuleFails)
{
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("nosuchmodule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    // An empty name and a null name fail as well; their error codes are not checked.
    EXPECT_EQ(LoadLibraryA(""), nullptr);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}

// A file that is no image, an image whose library is missing and a missing file each fail
// with their own error, whatever their names say.
TEST_F(ModuleTest, AFailedLoadSaysWhy)
{
    const char* bin = std::getenv("HXT_BIN");
    ASSERT_NE(bin, nullptr);
    // The folder's name is the host's message text for ENOMEM, so an error text quoting the path
    // carries those words; each case must still get its own code.
    const std::string folder = root() + "/Cannot allocate memory";
    std::filesystem::create_directories(folder);
    { std::ofstream(folder + "/notimage.dll") << "not an image at all\n"; }
    { std::ofstream(folder + "/short.dll") << "x"; }
    // An image of the build that needs the platform library, that name changed to one no
    // folder holds.
    std::ifstream in(std::string(bin) + "/liblprmon.so", std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), {});
    // Example: "libhxtplatform.so" becomes "libXxtplatform.so". One byte changes, so the image
    // keeps its length and layout.
    const size_t at = image.find("libhxtplatform.so");
    if (at != std::string::npos) {
        image[at + 3] = 'X';
        std::ofstream(folder + "/needsmissing.dll", std::ios::binary) << image;
    }
    struct Case {
        std::string file;
        DWORD error;
    };
    std::vector<Case> cases = {{folder + "/notimage.dll", ERROR_BAD_EXE_FORMAT},
                               {folder + "/short.dll", ERROR_BAD_EXE_FORMAT},
                               {folder + "/missing.dll", ERROR_MOD_NOT_FOUND}};
    if (at != std::string::npos) cases.push_back({folder + "/needsmissing.dll", ERROR_MOD_NOT_FOUND});
    for (const Case& c : cases) {
        SetLastError(0);
        // The host loader must refuse each file first. LoadFailure then classifies it, and a
        // one-byte file counts as a bad image just like the text file.
        EXPECT_EQ(dlopen(c.file.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr) << c.file;
        EXPECT_EQ(hxt::module::LoadFailure(c.file), c.error) << c.file;
    }
    // When that library was not built, the case is skipped with a note rather than a failure.
    if (at == std::string::npos)
        std::printf("liblprmon.so is not built: an image whose library is missing was not tried\n");
}

TEST_F(ModuleTest, WindowsFolderMapsIntoSandbox)
{
    const char* bin = std::getenv("HXT_BIN");
    ASSERT_NE(bin, nullptr);
    std::filesystem::create_directories(root() + "/c/drivers");
    std::string copy = root() + "/c/drivers/libhxtmodsample.so";
    std::filesystem::copy_file(std::string(bin) + "/libhxtmodsample.so", copy);
    // The drive and folders map to lowercase folders under root(), and "HxtModSample.dll" to
    // "libhxtmodsample.so"; a bare name falls back to the HXT_BIN folder.
    EXPECT_EQ(hxt::module::ResolveModulePath("C:\\DRIVERS\\HxtModSample.dll", nullptr), copy);
    EXPECT_EQ(hxt::module::ResolveModulePath("hxtmodsample.dll", nullptr), std::string(bin) + "/libhxtmodsample.so");
}

TEST_F(ModuleTest, ResourcesByIdAndType)
{
    HMODULE m = LoadLibraryA("hxtmodsample.dll");
    ASSERT_NE(m, nullptr);
    // The type is spelled in a case unlike the table's "SAMPLEBLOB" and still matches.
    HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(101), "SampleBlob");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SizeofResource(m, r), 5u);
    auto* p = static_cast<const BYTE*>(LockResource(LoadResource(m, r)));
    ASSERT_NE(p, nullptr);
    // The blob holds 1 to 5, so its fifth byte is 5.
    EXPECT_EQ(p[4], 5);

    // "#101" given as a string is read as id 101.
    HRSRC t = FindResourceW(m, u"#101", u"SAMPLETEXT");
    ASSERT_NE(t, nullptr);
    // The text resource is 6 bytes: "sample" without its NUL.
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(m, t)), "sample", SizeofResource(m, t)), 0);

    // The type exists but has no id 102, which must be told apart from the unknown type below.
    EXPECT_EQ(FindResourceA(m, MAKEINTRESOURCEA(102), "SAMPLEBLOB"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceA(m, MAKEINTRESOURCEA(101), "NOTYPE"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(SizeofResource(m, nullptr), 0u);
    EXPECT_EQ(LoadResource(m, nullptr), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
}

}  // namespace

TEST_F(ModuleTest, FileNameIsTheWindowsPathAndLoadsTheSameModule)
{
    HMODULE m = LoadLibraryA("HxtModSample.DLL");
    ASSERT_NE(m, nullptr);
    WCHAR path[260] = {};
    DWORD n = GetModuleFileNameW(m, path, 260);
    // The path keeps the case the module was asked for and sits in a fixed system folder.
    EXPECT_EQ(std::u16string(path), u"C:\\WINDOWS\\SYSTEM32\\HxtModSample.DLL");
    // The returned count leaves out the terminating NUL.
    EXPECT_EQ(n, std::u16string(path).size());
    // Loading by the reported path gives the same handle and adds a reference, which is freed
    // below.
    HMODULE again = LoadLibraryW(path);
    EXPECT_EQ(again, m);

    // A short buffer gets the path cut with its NUL, its size and ERROR_INSUFFICIENT_BUFFER.
    WCHAR shortBuf[8];
    SetLastError(0);
    // With 8 characters of room, 7 are copied plus a NUL, and the buffer size 8 is returned.
    EXPECT_EQ(GetModuleFileNameW(m, shortBuf, 8), 8u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(shortBuf), u"C:\\WIND");
    char ansi[260] = {};
    EXPECT_EQ(GetModuleFileNameA(m, ansi, sizeof ansi), n);
    EXPECT_STREQ(ansi, "C:\\WINDOWS\\SYSTEM32\\HxtModSample.DLL");
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(m));

    // The program itself.
    ASSERT_GT(GetModuleFileNameW(nullptr, path, 260), 0u);
    // The program's own image reports its name under the same system folder.
    EXPECT_EQ(std::u16string(path), u"C:\\WINDOWS\\SYSTEM32\\platform_module_tests.exe");
}

TEST_F(ModuleTest, FileNameOfAModuleLoadedUnderAWindowsFolderIsThatPath)
{
    // The folder holds no copy: the module is found by name beside the caller, and keeps the
    // path it was asked for.
    const char* windowsPath = "C:\\WINNT\\System32\\spool\\DRIVERS\\W32X86\\3\\HXTMODSAMPLE.DLL";
    HMODULE m = LoadLibraryA(windowsPath);
    ASSERT_NE(m, nullptr);
    WCHAR path[260] = {};
    ASSERT_GT(GetModuleFileNameW(m, path, 260), 0u);
    EXPECT_EQ(hxt::Utf16ToUtf8(path), windowsPath);
    HMODULE again = LoadLibraryW(path);
    EXPECT_EQ(again, m);
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(m));
}
