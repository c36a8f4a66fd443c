/*
 * Checks the engine calls inside a sandbox that maps Windows paths onto host folders: loading
 * images by Windows name, tagged memory and the shared last-error value, bitmap and device
 * surfaces tied to a device, palettes, and writes to a spooled printer. The fixture takes the
 * build folder from HXT_BIN before each test. Counters from hxt::test for live images, blocks and
 * surfaces let each test check that its releases bring the counts back down.
 */
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "eng_control.h"
#include "engine.h"
#include "memory_control.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/eng.h"

namespace {

class Engine : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        const char* bin = getenv("HXT_BIN");
        // An unset or empty HXT_BIN stops the test in SetUp, since the image test copies
        // libhxtplatform.so out of that folder.
        ASSERT_TRUE(bin && *bin);
        bin_ = bin;
    }
    std::string bin_;
};

}  // namespace

TEST_F(Engine, ImagesByWindowsNameFromTheMappedFolderThenTheBuild)
{
    // In the build folder: lib<name>.so, the name lower-cased, the extension dropped.
    HANDLE own = EngLoadImage(const_cast<LPWSTR>(u"C:\\WINDOWS\\SYSTEM32\\HXTPLATFORM.DLL"));
    ASSERT_NE(own, nullptr);
    // The image loaded by its system path resolves to the library this test is linked with, so the
    // entry point is the very EngAllocMem the test calls.
    EXPECT_EQ(EngFindImageProcAddress(own, const_cast<LPSTR>("EngAllocMem")), reinterpret_cast<void*>(&EngAllocMem));
    EXPECT_EQ(EngFindImageProcAddress(own, const_cast<LPSTR>("NoSuchEntry")), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    HANDLE bare = EngLoadImage(const_cast<LPWSTR>(u"hxtplatform.dll"));
    EXPECT_NE(bare, nullptr) << "a bare name is looked up in the build folder";

    // An image in the mapped folder comes first.
    std::string folder = hxt::sandbox::MapPath(std::string("C:\\Drivers\\3"));
    std::filesystem::create_directories(folder);
    // Copy.DLL below follows the same naming rule, so the mapped folder must hold libcopy.so.
    std::filesystem::copy_file(bin_ + "/libhxtplatform.so", folder + "/libcopy.so");
    HANDLE copy = EngLoadImage(const_cast<LPWSTR>(u"c:\\drivers\\3\\Copy.DLL"));
    ASSERT_NE(copy, nullptr);
    void* there = EngFindImageProcAddress(copy, const_cast<LPSTR>("EngAllocMem"));
    EXPECT_NE(there, nullptr);
    // A different address shows that the copy was loaded as an image of its own and not matched to
    // the one already in memory.
    EXPECT_NE(there, reinterpret_cast<void*>(&EngAllocMem)) << "the folder's own copy";

    EXPECT_EQ(EngLoadImage(const_cast<LPWSTR>(u"C:\\Drivers\\3\\missing.dll")), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(EngLoadImage(const_cast<LPWSTR>(u"C:\\Drivers\\3\\")), nullptr);
    // Three handles stay open (own, bare and copy), and the refused loads added none.
    EXPECT_EQ(hxt::test::LoadedImages(), 3u);
    for (HANDLE h : {own, bare, copy})
        EngUnloadImage(h);
    EXPECT_EQ(hxt::test::LoadedImages(), 0u);
    EXPECT_EQ(EngFindImageProcAddress(own, const_cast<LPSTR>("EngAllocMem")), nullptr) << "unloaded";
}

TEST_F(Engine, TaggedMemory)
{
    const ULONG tag = MakePoolTag("Test");
    size_t before = hxt::test::LiveBlocks(hxt::test::MemKind::Engine);
    auto* p = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, 64, tag));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p[i], 0);
    EXPECT_EQ(hxt::test::LiveBlocksWithTag(tag), 1u);
    EXPECT_EQ(hxt::test::LiveBlocks(hxt::test::MemKind::Engine), before + 1);
    {
        // Inside this scope the allocation is made to fail and returns null; it adds no block to
        // the tag's count.
        hxt::test::ScopedAllocationFailure fail(1);
        EXPECT_EQ(EngAllocMem(0, 8, tag), nullptr);
    }
    EngFreeMem(p);
    EngFreeMem(nullptr);
    EXPECT_EQ(hxt::test::LiveBlocksWithTag(tag), 0u);
    // The engine's last error and the Win32 one are a single value, checked in both directions.
    EngSetLastError(1234);
    EXPECT_EQ(GetLastError(), 1234u);
    SetLastError(5);
    EXPECT_EQ(EngGetLastError(), 5u);
}

TEST_F(Engine, BitmapsAndDeviceSurfaces)
{
    BYTE bits[12 * 3] = {};
    // Both bitmaps are 3x3 at 24 bits with a 12-byte stride: a row of 3 pixels needs 9 bytes,
    // padded to 12, so the bits cover 12 * 3 = 36 bytes.
    HSURF top = reinterpret_cast<HSURF>(EngCreateBitmap({3, 3}, 12, BMF_24BPP, BMF_TOPDOWN, bits));
    HSURF up = reinterpret_cast<HSURF>(EngCreateBitmap({3, 3}, 12, BMF_24BPP, 0, nullptr));
    ASSERT_TRUE(top && up);
    SURFOBJ* t = EngLockSurface(top);
    EXPECT_EQ(t->pvScan0, bits);
    EXPECT_EQ(t->lDelta, 12);
    EXPECT_EQ(t->iType, STYPE_BITMAP);
    EXPECT_EQ(t->cjBits, 36u);
    SURFOBJ* u = EngLockSurface(up);
    // A bottom-up bitmap starts at its last row: pvScan0 is pvBits + (3 - 1) * 12 = 24, and each
    // row steps back 12 bytes.
    EXPECT_EQ(u->pvScan0, static_cast<BYTE*>(u->pvBits) + 24);
    EXPECT_EQ(u->lDelta, -12);
    // A stride of 8 is below the 9 bytes a row needs, 99 is no known format, and a zero width
    // gives no bitmap.
    EXPECT_EQ(EngCreateBitmap({3, 3}, 8, BMF_24BPP, 0, bits), nullptr) << "row shorter than 3 pixels";
    EXPECT_EQ(EngCreateBitmap({3, 3}, 12, 99, 0, bits), nullptr);
    EXPECT_EQ(EngCreateBitmap({0, 3}, 12, BMF_24BPP, 0, bits), nullptr);

    int driverSurface = 0;
    HSURF dev = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(&driverSurface), {100, 20}, BMF_24BPP);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(EngLockSurface(dev)->dhsurf, reinterpret_cast<DHSURF>(&driverSurface));
    EXPECT_EQ(EngLockSurface(dev)->iType, STYPE_DEVICE);
    EXPECT_TRUE(EngMarkBandingSurface(dev));
    EXPECT_TRUE(hxt::test::IsBandingSurface(dev));

    // The device's dhpdev is set before the association, because EngAssociateSurface copies it
    // into the surface.
    HDEV hdev = hxt::eng::CreateDevice(u"C:\\drv\\x.dll");
    int record = 0;
    hxt::eng::DeviceOf(hdev)->dhpdev = reinterpret_cast<DHPDEV>(&record);
    EXPECT_FALSE(EngAssociateSurface(dev, nullptr, 0));
    ASSERT_TRUE(EngAssociateSurface(dev, hdev, HOOK_BITBLT | HOOK_TEXTOUT));
    EXPECT_EQ(EngLockSurface(dev)->dhpdev, reinterpret_cast<DHPDEV>(&record));
    EXPECT_EQ(hxt::test::SurfaceHooks(dev), FLONG(HOOK_BITBLT | HOOK_TEXTOUT));
    EXPECT_EQ(std::u16string(EngGetDriverName(hdev)), u"C:\\drv\\x.dll");
    // The abort flag is reached through the device that the surface was associated with.
    EXPECT_FALSE(EngCheckAbort(EngLockSurface(dev)));
    hxt::test::SetDeviceAborted(hdev, true);
    EXPECT_TRUE(EngCheckAbort(EngLockSurface(dev)));

    EXPECT_EQ(hxt::test::LiveSurfaces(), 3u);
    for (HSURF s : {top, up, dev})
        EXPECT_TRUE(EngDeleteSurface(s));
    EXPECT_FALSE(EngDeleteSurface(top));
    EXPECT_EQ(hxt::test::LiveSurfaces(), 0u);
    hxt::eng::DestroyDevice(hdev);
    EXPECT_EQ(EngGetDriverName(hdev), nullptr);
}

TEST_F(Engine, PalettesAndPrinterWrites)
{
    HPALETTE pal = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(EngCreatePalette(0, 0, nullptr, 0, 0, 0), nullptr);
    EXPECT_TRUE(EngDeletePalette(pal));
    EXPECT_FALSE(EngDeletePalette(pal));

    // Jobs from earlier tests are cleared, so the count below is this test's alone.
    hxt::test::ClearPrintedJobs();
    ASSERT_TRUE(hxt::test::AddPrinter(u"P", u"hxtdrv", u"LPT1:"));
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"P", &h, nullptr));
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)), 0u);
    char data[] = "HXL";
    DWORD written = 0;
    EXPECT_TRUE(EngWritePrinter(h, data, 3, &written));
    EndDocPrinter(h);
    DWORD needed = 0;
    // With no buffer the call fails but reports the size that a level-2 record needs.
    EXPECT_FALSE(EngGetPrinter(h, 2, nullptr, 0, &needed));
    EXPECT_GT(needed, 0u);
    DWORD type = 0;
    EXPECT_EQ(EngGetPrinterData(h, const_cast<LPWSTR>(u"None"), &type, nullptr, 0, &needed), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ClosePrinter(h);
    ASSERT_EQ(hxt::test::PrintedJobs(u"P").size(), 1u);
    EXPECT_EQ(hxt::test::PrintedJobs(u"P")[0].bytes.size(), 3u);
}
