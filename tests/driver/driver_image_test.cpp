// The driver image loaded by name and driven as the engine drives it: the function table,
// device records from merged device modes with and without printer data, raster and vector
// surfaces, reset and disable, the colour library bound by name, and cleanup on failure.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "common/printerdata.h"
#include "eng_control.h"
#include "htstate.h"
#include "memory_control.h"
#include "pdev.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/gdihost.h"
#include "win/sandbox.h"

namespace gh = hxt::gdihost;
using hxt::test::MemKind;

namespace {

// Every enable below names this printer; SetUp registers it with the sandbox under this name with
// the driver "hxtdrv" on port "LPT1:".
const char16_t kPrinter[] = u"Label Printer";

// A snapshot of live resources. Tests compare it against `baseline_` to show that a device, or a
// failed attempt at one, left nothing behind. The defaulted `operator==` compares all five counts.
struct Counts {
    size_t blocks, surfaces, palettes, images, devices;
    bool operator==(const Counts&) const = default;
};

Counts Now()
{
    return {hxt::test::LiveBlocks(MemKind::Any), hxt::test::LiveSurfaces(), hxt::test::LivePalettes(),
            hxt::test::LoadedImages(), hxt::test::LiveEngineDevices()};
}

// Lets gtest print both snapshots in full when an EXPECT_EQ on two Counts fails.
std::ostream& operator<<(std::ostream& o, const Counts& c)
{
    return o << "{blocks " << c.blocks << ", surfaces " << c.surfaces << ", palettes " << c.palettes << ", images "
             << c.images << ", devices " << c.devices << "}";
}

// The engine device's `dhpdev` is the driver's own PDEV record, so the tests can read and poke its
// fields directly.
PDEV* Record(gh::Device* d) { return reinterpret_cast<PDEV*>(d->dhpdev); }

// The printer's stored device mode differs from the job's (copies 2 against 5, cutter 2 against
// 1). This lets tests tell which side of the merge a value came from.
class DriverImage : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        // The sandbox comes up first: `root()`, the printer store and the allocation counters used
        // below all rest on it.
        SandboxTest::SetUp();
        const char* bin = getenv("HXT_BIN");
        ASSERT_TRUE(bin && *bin) << "HXT_BIN names the build's image folder";
        bin_ = bin;
        driver_ = gh::LoadDriver();
        ASSERT_NE(driver_, nullptr) << "libhxtdrv.so from " << bin_;
        SetBaseDevMode(&printerDm_, kPrinter);
        printerDm_.main.cutterUse = 2;
        printerDm_.dmPublic.dmCopies = 2;
        ASSERT_TRUE(hxt::test::AddPrinter(kPrinter, u"hxtdrv", u"LPT1:", &printerDm_, sizeof printerDm_));
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, nullptr));
        // Taken last, so the loaded driver image and the open printer count as the resting state
        // every test returns to.
        baseline_ = Now();
    }

    void TearDown() override
    {
        // Disarms any injected allocation failure before cleanup. A test that stopped at an ASSERT
        // with a failure armed would otherwise make the closing calls fail.
        hxt::test::FailNthAllocation(0);
        if (printer_)
            ClosePrinter(printer_);
        gh::UnloadDriver(driver_);
        if (colorDl_)
            dlclose(colorDl_);
        // `savedBin_` is set only when a test repointed HXT_BIN; the real build folder is put back
        // for later tests.
        if (!savedBin_.empty())
            setenv("HXT_BIN", savedBin_.c_str(), 1);
        SandboxTest::TearDown();
    }

    // Puts a colour-library stand-in into the driver's folder under the name the driver loads.
    void InstallColorImage(const std::string& lib)
    {
        // Maps the driver's default path into the sandbox and keeps everything before the last
        // '/', so the copy lands beside the driver image.
        std::string folder = hxt::sandbox::MapPath(std::u16string(gh::kDefaultDriverPath));
        folder = folder.substr(0, folder.rfind('/'));
        std::filesystem::create_directories(folder);
        std::string target = folder + "/libvayo3k.so";
        // Overwrites, so installing a second variant replaces the first under the same name.
        std::filesystem::copy_file(bin_ + "/lib" + lib + ".so", target, std::filesystem::copy_options::overwrite_existing);
        // Held open until TearDown so `ColorVar` can reach the library's counters and switches
        // through dlsym.
        colorDl_ = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(colorDl_, nullptr) << dlerror();
    }

    // No image is found anywhere: the build folder is hidden from the engine.
    void HideBuildImages()
    {
        // Remembered so TearDown restores HXT_BIN; the empty folder lives under `root()` and goes
        // with the sandbox.
        savedBin_ = bin_;
        std::string empty = root() + "/no-images";
        std::filesystem::create_directories(empty);
        setenv("HXT_BIN", empty.c_str(), 1);
    }

    // Returns a writable reference to a LONG global exported by the colour library. A missing
    // symbol fails the expectation and hands back a shared static, so callers neither crash nor
    // need a check.
    LONG& ColorVar(const char* name)
    {
        auto* v = static_cast<LONG*>(dlsym(colorDl_, name));
        EXPECT_NE(v, nullptr) << name;
        static LONG dummy;
        return v ? *v : dummy;
    }

    // The job's device mode: copies 5 and rotate 180 flagged, the printer's cutter not.
    DRIVERDEVMODE JobDevmode(bool raster)
    {
        // Only DM_COPIES is set in `dmFields`, and only rotate 180 in `presentFlags`. Cutter 1 is
        // therefore written but not flagged, and the merged record keeps the printer's 2. Raster
        // mode is 2 for raster and 1 for vector; output paper 9 arrives in the record as 756.
        DRIVERDEVMODE dm;
        SetBaseDevMode(&dm, kPrinter);
        dm.dmPublic.dmFields = DM_COPIES;
        dm.dmPublic.dmCopies = 5;
        dm.main.presentFlags = DMPRESENT_ROTATE180;
        dm.main.rotate180 = 2;
        dm.main.cutterUse = 1;
        dm.palette.rasterMode = raster ? 2 : 1;
        dm.palette.outputPaper = 9;
        return dm;
    }

    gh::Device* Enable(bool raster)
    {
        // Returns null when the driver refuses the enable, with the reason left in the last error.
        DRIVERDEVMODE dm = JobDevmode(raster);
        return gh::EnableDevice(driver_, printer_, kPrinter, &dm, sizeof dm, u"LPT1:");
    }

    void WritePrinterData()
    {
        // `carried8` gets the marker 0xABCD, so a test can tell these stored properties from the
        // defaults the driver falls back to.
        PRINTERPROPERTIES props = DefaultPrinterProperties(false, false, 1252);
        props.carried8 = 0xABCD;
        auto set = [this](std::string_view name, DWORD type, const BYTE* bytes, DWORD size) {
            std::u16string wide(name.begin(), name.end());
            return SetPrinterDataW(printer_, wide.c_str(), type, bytes, size) == ERROR_SUCCESS;
        };
        // The getter wraps GetPrinterDataW in the two-call pattern, first asking the size and then
        // the data, which WriteDataPair uses alongside the setter.
        const PrinterDataGetter get =
            TwoCallPrinterDataGetter([this](LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
                return GetPrinterDataW(printer_, name, type, data, size, needed);
            });
        ASSERT_TRUE(WriteDataPair(get, set, PDI_PRINTERDATA, reinterpret_cast<const BYTE*>(&props), sizeof props));
        // PrinterHT = 1 is stored too. The mode test expects PPF_DEVICE_HT in the record's device
        // flags exactly when printer data was written.
        DWORD ht = 1;
        ASSERT_EQ(SetPrinterDataW(printer_, u"PrinterHT", REG_DWORD, reinterpret_cast<BYTE*>(&ht), 4), ERROR_SUCCESS);
    }

    // `savedBin_` stays empty unless HXT_BIN was changed; `colorDl_` stays null unless a colour
    // library was installed.
    std::string bin_, savedBin_;
    gh::Driver* driver_ = nullptr;
    HANDLE printer_ = nullptr;
    DRIVERDEVMODE printerDm_;
    void* colorDl_ = nullptr;
    Counts baseline_{};
};

}  // namespace

TEST_F(DriverImage, EnableDriverHandsTheTable)
{
    // The driver reports version 0x20000 and exactly 28 function entries.
    EXPECT_EQ(driver_->table.iDriverVersion, 0x20000u);
    ASSERT_EQ(driver_->table.c, 28u);
    // The function indices in the exact order the table lists them. Each entry must also carry a
    // non-null function.
    const ULONG order[28] = {0, 7, 1, 2, 3, 4, 18, 20, 19, 23, 26, 27, 28, 32, 14, 15, 16, 12, 33, 35, 24, 25, 34, 37, 47, 53, 57, 58};
    for (ULONG i = 0; i < 28; ++i) {
        EXPECT_EQ(driver_->table.pdrvfn[i].iFunc, order[i]) << "entry " << i;
        EXPECT_NE(driver_->table.pdrvfn[i].pfn, nullptr) << "entry " << i;
    }
}

TEST_F(DriverImage, EnableDriverRefusesOldEnginesAndShortRecords)
{
    // Only the entry point is looked up, so the version and size checks run directly, without the
    // host's wrapper.
    auto enable = reinterpret_cast<PFN_DrvEnableDriver>(
        EngFindImageProcAddress(driver_->image, const_cast<LPSTR>("DrvEnableDriver")));
    ASSERT_NE(enable, nullptr);
    DRVENABLEDATA data{};
    // Versions below 0x20000 are refused, as are records of 11 or 12 bytes. The exact size is
    // accepted, and so is a newer engine with a larger record.
    const struct { ULONG version, size; BOOL ok; } cases[] = {
        {0x1FFFF, sizeof data, FALSE},
        {0x20000, 11, FALSE},
        {0x20000, 12, FALSE},  // a 32-bit record's size: the record here holds a 64-bit pointer
        {0x20000, sizeof data, TRUE},
        {0x30000, sizeof data + 8, TRUE},
    };
    for (const auto& c : cases) {
        // Cleared so a stale error from an earlier call cannot pass for the refusal's
        // ERROR_BAD_DRIVER_LEVEL.
        SetLastError(0);
        EXPECT_EQ(enable(c.version, c.size, &data), c.ok) << std::hex << c.version << " " << c.size;
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), ERROR_BAD_DRIVER_LEVEL);
        }
    }
    // The last case asked with 0x30000, yet the record holds 0x20000.
    EXPECT_EQ(data.iDriverVersion, 0x20000u) << "the driver answers with its own version";
}

TEST_F(DriverImage, ExportsNothingButTheEntryPoint)
{
    // Internal functions and helpers must not be reachable by name from the image; only
    // DrvEnableDriver is.
    for (const char* name : {"DrvEnablePDEV", "DrvDisablePDEV", "SetBaseDevMode", "HEAPALLOC", "bValidatePDEV"})
        EXPECT_EQ(EngFindImageProcAddress(driver_->image, const_cast<LPSTR>(name)), nullptr) << name;
}

struct ModeCase {
    bool raster;
    bool printerData;
};

// Runs each of the four raster/vector and with/without-printer-data pairings through the same
// enable, surface, reset and disable path.
class DriverModes : public DriverImage, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DriverModes, EnableSurfaceResetDisable)
{
    const ModeCase mode = GetParam();
    if (mode.printerData)
        WritePrinterData();
    if (mode.raster)
        InstallColorImage("testvayo3k");
    // Re-taken after the printer data and colour library are in place, so their own resources
    // belong to the baseline.
    baseline_ = Now();

    gh::Device* dev = Enable(mode.raster);
    ASSERT_NE(dev, nullptr) << "last error " << GetLastError();
    PDEV* pdev = Record(dev);
    // Both the leading and the trailing signature must hold kPdevSignature; the invalid-record
    // test breaks the trailing one.
    ASSERT_TRUE(pdev && pdev->signature == kPdevSignature && pdev->signature2 == kPdevSignature);
    // The record's `hdev` is filled when the engine completes the device, so matching it shows
    // that step ran.
    EXPECT_EQ(pdev->hdev, dev->hdev) << "completed";
    EXPECT_EQ(pdev->printer, printer_);
    EXPECT_EQ(std::u16string(pdev->logAddress), u"LPT1:");

    // The job's device mode merged into the printer's.
    const DRIVERDEVMODE& d = pdev->devmode;
    EXPECT_EQ(d.dmPublic.dmCopies, 5);
    EXPECT_EQ(d.main.rotate180, 2);
    EXPECT_EQ(d.main.cutterUse, 2) << "not flagged in the job: the printer's value";
    EXPECT_EQ(d.palette.rasterMode, mode.raster ? 2 : 1);
    // Output paper 9 from the job devmode becomes 756 in the merged record.
    EXPECT_EQ(d.palette.outputPaper, 756);
    EXPECT_EQ(pdev->rasterMode != 0, mode.raster);

    // The printer data, or the defaults.
    ASSERT_NE(pdev->printerProperties, nullptr);
    const auto* props = reinterpret_cast<const PRINTERPROPERTIES*>(pdev->printerProperties);
    // Without printer data, the record carries the defaults built with the same arguments as
    // WritePrinterData's base.
    EXPECT_EQ(props->carried8, mode.printerData ? 0xABCDu : DefaultPrinterProperties(false, false, 1252).carried8);
    EXPECT_EQ((props->deviceFlags & PPF_DEVICE_HT) != 0, mode.printerData);

    // Capabilities and palette handed to the engine.
    EXPECT_NE(dev->info.hpalDefault, nullptr);
    EXPECT_EQ(dev->info.hpalDefault, pdev->palette);
    EXPECT_EQ(dev->caps.ulTechnology, ULONG(DT_RASPRINTER));

    // The colour library, in raster mode only.
    if (mode.raster) {
        // Init ran once, and the library last saw the record's own `cmmInfo`, not a copy.
        EXPECT_EQ(ColorVar("TestVayoInitCalls"), 1);
        EXPECT_EQ(*static_cast<tagCMMInfo**>(dlsym(colorDl_, "TestVayoLastRecord")), &pdev->cmmInfo);
        EXPECT_NE(pdev->colorImage, nullptr);
        EXPECT_NE(pdev->vayo3Execution, nullptr);
        EXPECT_NE(pdev->vayo3Halftone, nullptr);
    } else {
        EXPECT_EQ(pdev->colorImage, nullptr);
    }

    ASSERT_TRUE(gh::EnableSurface(dev));
    SURFOBJ* so = gh::DeviceSurface(dev);
    ASSERT_NE(so, nullptr);
    // Both modes draw in 24 bits per pixel.
    EXPECT_EQ(so->iBitmapFormat, ULONG(BMF_24BPP));
    EXPECT_EQ(so->dhpdev, dev->dhpdev);
    // Raster draws into an unhooked bitmap whose bits the record owns. Vector gets a hooked device
    // surface that bands, sized to one band.
    if (mode.raster) {
        EXPECT_EQ(so->iType, STYPE_BITMAP);
        EXPECT_EQ(hxt::test::SurfaceHooks(dev->surface), 0u);
        EXPECT_EQ(so->pvBits, pdev->surfaceBits);
    } else {
        EXPECT_EQ(so->iType, STYPE_DEVICE);
        EXPECT_EQ(hxt::test::SurfaceHooks(dev->surface), 0x4EBu);
        EXPECT_TRUE(hxt::test::IsBandingSurface(dev->surface));
        EXPECT_EQ(so->sizlBitmap.cx, pdev->bandSize.cx);
        EXPECT_EQ(so->sizlBitmap.cy, pdev->bandSize.cy);
    }

    // A reset hands over to a new record, then the old one is disabled.
    gh::Device* next = Enable(mode.raster);
    ASSERT_NE(next, nullptr);
    // The reset hands state from the old record to the new. Both are then disabled, and the
    // snapshot must return to the baseline.
    EXPECT_TRUE(gh::ResetDevice(dev, next));
    gh::DisableDevice(dev);
    gh::DisableDevice(next);

    EXPECT_EQ(Now(), baseline_) << "every block, surface, palette and image released";
    EXPECT_EQ(hxt::test::LiveBlocksWithTag(kHeapTag), 0u);
    if (mode.raster) {
        // One close per record: `dev` and `next` each had the library initialised for them.
        EXPECT_EQ(ColorVar("TestVayoCloseCalls"), 2);
    }
}

// Test names read like "RasterWithPrinterData" from the lambda below.
INSTANTIATE_TEST_SUITE_P(, DriverModes,
                         ::testing::Values(ModeCase{true, false}, ModeCase{true, true}, ModeCase{false, false},
                                           ModeCase{false, true}),
                         [](const auto& info) {
                             return std::string(info.param.raster ? "Raster" : "Vector") +
                                    (info.param.printerData ? "WithPrinterData" : "WithoutPrinterData");
                         });

TEST_F(DriverImage, NoJobDevmodeTakesThePrinters)
{
    // With no job devmode (null, size 0) and no port, the record takes the printer's copies 2 and
    // cutter 2 and has no log address.
    gh::Device* dev = gh::EnableDevice(driver_, printer_, kPrinter, nullptr, 0);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(Record(dev)->devmode.dmPublic.dmCopies, 2);
    EXPECT_EQ(Record(dev)->devmode.main.cutterUse, 2);
    EXPECT_EQ(Record(dev)->logAddress, nullptr);
    gh::DisableDevice(dev);
    EXPECT_EQ(Now(), baseline_);
}

TEST_F(DriverImage, MissingColorImageFailsRasterEnable)
{
    // With HXT_BIN pointing at an empty folder, the raster enable cannot find the colour library.
    HideBuildImages();
    SetLastError(0);
    EXPECT_EQ(Enable(true), nullptr);
    // The failed raster enable reports ERROR_MOD_NOT_FOUND and must leave every count at the
    // baseline.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(Now(), baseline_);
    gh::Device* dev = Enable(false);
    ASSERT_NE(dev, nullptr) << "vector mode never loads the library";
    gh::DisableDevice(dev);
    EXPECT_EQ(Now(), baseline_);
}

TEST_F(DriverImage, MissingEntryPointFailsRasterEnable)
{
    // This library lacks the halftone entry point. The enable fails with ERROR_PROC_NOT_FOUND
    // before init is ever called.
    InstallColorImage("testvayo3k_nohalftone");
    baseline_ = Now();
    SetLastError(0);
    EXPECT_EQ(Enable(true), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(ColorVar("TestVayoInitCalls"), 0) << "every name is looked up before Vayo3Init";
    EXPECT_EQ(Now(), baseline_);
}

TEST_F(DriverImage, FailedInitFailsRasterEnableAndReleasesTheLibrary)
{
    InstallColorImage("testvayo3k");
    baseline_ = Now();
    // Writing 0 into the library's result switch makes its init report failure.
    ColorVar("TestVayoInitResult") = 0;
    SetLastError(0);
    EXPECT_EQ(Enable(true), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY)) << "the library's tables found no memory";
    EXPECT_EQ(ColorVar("TestVayoInitCalls"), 1);
    // Even when init fails, close is called once, and the snapshot returns to the baseline.
    EXPECT_EQ(ColorVar("TestVayoCloseCalls"), 1) << "what Vayo3Init prepared is released";
    EXPECT_EQ(Now(), baseline_);
}

TEST_F(DriverImage, EveryFailingAllocationDuringEnableLeavesNothing)
{
    InstallColorImage("testvayo3k");
    for (bool raster : {true, false}) {
        SCOPED_TRACE(raster ? "raster" : "vector");
        baseline_ = Now();
        gh::Device* dev = nullptr;
        long n = 1;
        // Arms a failure on allocation 1, 2, 3 and so on until an enable gets through. Each failed
        // attempt must report ERROR_NOT_ENOUGH_MEMORY and leave nothing live.
        for (; n < 1000 && !dev; ++n) {
            hxt::test::FailNthAllocation(n);
            SetLastError(0);
            dev = Enable(raster);
            // Disarmed straight after the enable, so the checks and later cleanup allocate
            // normally.
            hxt::test::FailNthAllocation(0);
            if (!dev) {
                EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY)) << "allocation " << n << " failed";
                ASSERT_EQ(Now(), baseline_) << "allocation " << n << " failed";
                ASSERT_EQ(hxt::test::LiveBlocksWithTag(kHeapTag), 0u) << "allocation " << n << " failed";
            }
        }
        ASSERT_NE(dev, nullptr);
        // `n` is bumped once more after the succeeding attempt. If the enable allocated nothing,
        // it would succeed at n = 1 and leave n = 2, failing this check.
        EXPECT_GT(n, 2) << "the enable allocates";
        gh::DisableDevice(dev);
        EXPECT_EQ(Now(), baseline_);
        EXPECT_EQ(hxt::test::LiveBlocksWithTag(kHeapTag), 0u);
    }
    // Across every failed and successful attempt, each init of the colour library was matched by a
    // close.
    EXPECT_EQ(ColorVar("TestVayoInitCalls"), ColorVar("TestVayoCloseCalls"));
}

// A failed copy of the printer's or the job's device mode fails the enable: a device that is
// made carries the settings asked for, never the fallback defaults.
TEST_F(DriverImage, EnableWithAnyFailedAllocationFailsOrKeepsTheSettings)
{
    InstallColorImage("testvayo3k");
    for (bool raster : {true, false}) {
        SCOPED_TRACE(raster ? "raster" : "vector");
        // A clean enable first counts how many allocations the enable makes. The sweep below then
        // fails each one in turn, 1 through that count.
        hxt::test::ResetAllocationCount();
        gh::Device* ref = Enable(raster);
        ASSERT_NE(ref, nullptr);
        const long count = hxt::test::AllocationCount();
        const DRIVERDEVMODE want = Record(ref)->devmode;
        const LONG wantRaster = Record(ref)->rasterMode;
        gh::DisableDevice(ref);
        EXPECT_EQ(want.dmPublic.dmCopies, 5);
        EXPECT_EQ(want.main.cutterUse, 2) << "the printer's own setting, not the fallback default";
        for (long n = 1; n <= count; ++n) {
            hxt::test::FailNthAllocation(n);
            gh::Device* dev = Enable(raster);
            hxt::test::FailNthAllocation(0);
            if (!dev)
                continue;
            // A device that still gets made must match the clean enable's merged devmode byte for
            // byte, never a default filled in after a failed copy.
            EXPECT_EQ(std::memcmp(&Record(dev)->devmode, &want, sizeof want), 0) << "allocation " << n << " failed";
            EXPECT_EQ(Record(dev)->rasterMode, wantRaster) << "allocation " << n << " failed";
            gh::DisableDevice(dev);
        }
        EXPECT_EQ(Now(), baseline_);
    }
}

TEST_F(DriverImage, RasterPageIsWholeWhenMemoryAllowsElseBanded)
{
    InstallColorImage("testvayo3k");
    baseline_ = Now();
    bool sawBanded = false, sawFailure = false;
    // The device is enabled normally each time, and only the surface's allocations are failed.
    for (long n = 1; n < 100; ++n) {
        gh::Device* dev = Enable(true);
        ASSERT_NE(dev, nullptr);
        PDEV* pdev = Record(dev);
        const LONG w = pdev->pageFormat.printXDots, h = pdev->pageFormat.printYDots;
        hxt::test::FailNthAllocation(n);
        SetLastError(0);
        BOOL ok = gh::EnableSurface(dev);
        hxt::test::FailNthAllocation(0);
        if (!ok) {
            // A refused surface reports ERROR_NOT_ENOUGH_MEMORY.
            EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY)) << "allocation " << n;
        }
        const bool banded = (pdev->flags & PDEVF_BANDED) != 0;
        if (ok) {
            // Bands span the page width; lines bounded by the budget.
            LONG lines = LONG(0x1FFFFF81 / ((int64_t(w + 31) & ~31) * 516));
            EXPECT_EQ(pdev->bandSize.cx, w);
            EXPECT_EQ(pdev->bandSize.cy, std::min(lines, h));
            SURFOBJ* so = gh::DeviceSurface(dev);
            EXPECT_EQ(hxt::test::IsBandingSurface(dev->surface), banded);
            EXPECT_EQ(so->sizlBitmap.cy, banded ? pdev->bandSize.cy : h);
            EXPECT_EQ(so->sizlBitmap.cx, w);
            // The stride is the 24-bit row rounded up to 4 bytes. For w = 1000, (1001 × 3) & ~3 =
            // 3000; for w = 1001, 3006 & ~3 = 3004.
            EXPECT_EQ(so->lDelta, LONG(((w + 1) * 3) & ~3));
            sawBanded |= banded;
        } else {
            sawFailure = true;
        }
        gh::DisableDevice(dev);
        ASSERT_EQ(Now(), baseline_) << "allocation " << n;
        if (ok && !banded)
            break;  // the failure fell past the surface's allocations
    }
    // The sweep must have seen both cases: a failed whole-page bitmap falling back to bands, and
    // an outright failure.
    EXPECT_TRUE(sawBanded);
    EXPECT_TRUE(sawFailure);
}

TEST_F(DriverImage, InvalidRecordIsRefusedByEveryEntryPoint)
{
    gh::Device* dev = Enable(false);
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(gh::EnableSurface(dev));
    PDEV* pdev = Record(dev);
    // Only the trailing signature is broken, so a check of the leading one alone would let the
    // calls through.
    pdev->signature2 = 0;  // the trailing signature overwritten
    // The entry points get a copy of the device surface, not the surface object itself.
    SURFOBJ so = *gh::DeviceSurface(dev);
    SURFOBJ* s = &so;
    DHPDEV p = dev->dhpdev;
    // Looks up an entry by its function index, the values in the table order checked above.
    auto fn = [&](ULONG index) { return gh::DriverFunction(driver_, index); };
    POINTL pt{};
    RECTL rc{0, 0, 1, 1};
    // Each lambda returns true when its call gave the failure value. For the void entry points
    // only the last error is judged.
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"DrvCompletePDEV", [&] { reinterpret_cast<PFN_DrvCompletePDEV>(fn(1))(p, dev->hdev); return true; }},
        {"DrvDisablePDEV", [&] { reinterpret_cast<PFN_DrvDisablePDEV>(fn(2))(p); return true; }},
        {"DrvEnableSurface", [&] { return reinterpret_cast<PFN_DrvEnableSurface>(fn(3))(p) == nullptr; }},
        {"DrvDisableSurface", [&] { reinterpret_cast<PFN_DrvDisableSurface>(fn(4))(p); return true; }},
        {"DrvResetPDEV", [&] { return !reinterpret_cast<PFN_DrvResetPDEV>(fn(7))(p, p); }},
        {"DrvRealizeBrush", [&] { return !reinterpret_cast<BOOL (*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG)>(fn(12))(nullptr, s, nullptr, nullptr, nullptr, 0); }},
        {"DrvStrokePath", [&] { return !reinterpret_cast<BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX)>(fn(14))(s, nullptr, nullptr, nullptr, nullptr, &pt, nullptr, 0); }},
        {"DrvFillPath", [&] { return !reinterpret_cast<BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG)>(fn(15))(s, nullptr, nullptr, nullptr, &pt, 0, 0); }},
        {"DrvStrokeAndFillPath", [&] { return !reinterpret_cast<BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, MIX, FLONG)>(fn(16))(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &pt, 0, 0); }},
        {"DrvBitBlt", [&] { return !reinterpret_cast<BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4)>(fn(18))(s, nullptr, nullptr, nullptr, nullptr, &rc, &pt, &pt, nullptr, &pt, 0xCCCC); }},
        {"DrvCopyBits", [&] { return !reinterpret_cast<BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*)>(fn(19))(s, nullptr, nullptr, nullptr, &rc, &pt); }},
        {"DrvStretchBlt", [&] { return !reinterpret_cast<BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG)>(fn(20))(s, s, nullptr, nullptr, nullptr, nullptr, &pt, &rc, &rc, &pt, 3); }},
        {"DrvTextOut", [&] { return !reinterpret_cast<BOOL (*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX)>(fn(23))(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &pt, 0); }},
        {"DrvEscape", [&] { return reinterpret_cast<ULONG (*)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID)>(fn(24))(s, 8, 0, nullptr, 0, nullptr) == 0; }},
        {"DrvDrawEscape", [&] { return reinterpret_cast<ULONG (*)(SURFOBJ*, ULONG, CLIPOBJ*, RECTL*, ULONG, PVOID)>(fn(25))(s, 8, nullptr, &rc, 0, nullptr) == 0; }},
        {"DrvQueryFont", [&] { return reinterpret_cast<IFIMETRICS* (*)(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR*)>(fn(26))(p, 0, 1, nullptr) == nullptr; }},
        {"DrvQueryFontTree", [&] { return reinterpret_cast<PVOID (*)(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR*)>(fn(27))(p, 0, 1, 1, nullptr) == nullptr; }},
        {"DrvQueryFontData", [&] { return reinterpret_cast<LONG (*)(DHPDEV, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, PVOID, ULONG)>(fn(28))(p, nullptr, 1, 0, nullptr, nullptr, 0) == -1; }},
        {"DrvSendPage", [&] { return !reinterpret_cast<PFN_DrvSendPage>(fn(32))(s); }},
        {"DrvStartPage", [&] { return !reinterpret_cast<PFN_DrvStartPage>(fn(33))(s); }},
        {"DrvEndDoc", [&] { return !reinterpret_cast<PFN_DrvEndDoc>(fn(34))(s, 0); }},
        {"DrvStartDoc", [&] { return !reinterpret_cast<PFN_DrvStartDoc>(fn(35))(s, const_cast<LPWSTR>(u"Doc"), 1); }},
        {"DrvGetGlyphMode", [&] { reinterpret_cast<ULONG (*)(DHPDEV, FONTOBJ*)>(fn(37))(p, nullptr); return true; }},
        {"DrvFontManagement", [&] { return reinterpret_cast<ULONG (*)(SURFOBJ*, FONTOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID)>(fn(47))(s, nullptr, 1, 0, nullptr, 0, nullptr) == 0; }},
        {"DrvQueryAdvanceWidths", [&] { return !reinterpret_cast<BOOL (*)(DHPDEV, FONTOBJ*, ULONG, HGLYPH*, PVOID, ULONG)>(fn(53))(p, nullptr, 1, nullptr, nullptr, 0); }},
        {"DrvStartBanding", [&] { return !reinterpret_cast<PFN_DrvStartBanding>(fn(57))(s, &pt); }},
        {"DrvNextBand", [&] { return !reinterpret_cast<PFN_DrvNextBand>(fn(58))(s, &pt); }},
    };
    // The path entry points fail without a last error of their own.
    const std::vector<std::string> quiet = {"DrvStrokePath", "DrvFillPath", "DrvStrokeAndFillPath"};
    // Every call must fail. All but the three path calls also set ERROR_INVALID_PARAMETER; the
    // path calls leave the last error at 0.
    for (const auto& [name, call] : calls) {
        SetLastError(0);
        EXPECT_TRUE(call()) << name << " reported success";
        const bool silent = std::find(quiet.begin(), quiet.end(), name) != quiet.end();
        EXPECT_EQ(GetLastError(), silent ? 0u : DWORD(ERROR_INVALID_PARAMETER)) << name;
    }
    // Restored so the real disable below can go through.
    pdev->signature2 = kPdevSignature;
    // The refused calls changed nothing: `hdev` and the surface are still in place.
    EXPECT_EQ(pdev->hdev, dev->hdev);
    EXPECT_NE(dev->surface, nullptr);
    gh::DisableDevice(dev);
    // Nothing was freed by the refused disables, so the real one releases each resource once.
    EXPECT_EQ(Now(), baseline_) << "a refused disable freed nothing twice";
}

TEST_F(DriverImage, ResetCarriesTheOpenDocument)
{
    WCHAR docName[] = u"Quarterly labels";
    for (bool inDoc : {true, false}) {
        SCOPED_TRACE(inDoc ? "inside a document" : "outside a document");
        gh::Device* from = Enable(false);
        gh::Device* to = Enable(false);
        ASSERT_TRUE(from && to);
        PDEV* a = Record(from);
        PDEV* b = Record(to);
        if (inDoc) {
            // Puts the old record inside a document with a page open, three pages done, a job
            // handle, a name and feed direction 1.
            a->flags |= PDEVF_INDOC | PDEVF_JOBHEADER | PDEVF_PAGEOPEN;
            a->pageCount = 3;
            a->job = reinterpret_cast<HANDLE>(0x1234);
            a->docName = docName;
            a->feedDirection = 1;
        }
        EXPECT_TRUE(gh::ResetDevice(from, to));
        if (inDoc) {
            // The new record carries the document and header flags, gains RESETDOC and drops
            // PAGEOPEN.
            EXPECT_EQ(b->flags & (PDEVF_INDOC | PDEVF_JOBHEADER | PDEVF_RESETDOC | PDEVF_PAGEOPEN),
                      PDEVF_INDOC | PDEVF_JOBHEADER | PDEVF_RESETDOC);
            EXPECT_EQ(b->pageCount, 3);
            EXPECT_EQ(b->job, a->job);
            ASSERT_NE(b->docName, nullptr);
            // Name and log address are fresh copies owned by the new record, so disabling the old
            // one cannot leave them dangling.
            EXPECT_NE(b->docName, a->docName) << "a copy on the new record's heap";
            EXPECT_EQ(std::u16string(b->docName), docName);
            EXPECT_NE(b->logAddress, a->logAddress);
            EXPECT_EQ(std::u16string(b->logAddress), u"LPT1:");
            EXPECT_EQ(b->feedDirection, 1);
        } else {
            EXPECT_EQ(b->flags & (PDEVF_INDOC | PDEVF_RESETDOC), 0u);
            EXPECT_EQ(b->pageCount, 0);
            EXPECT_EQ(b->docName, nullptr);
        }
        // The job handle and name were set by hand rather than by the driver, so they are cleared
        // before the old record's disable would act on them.
        a->job = nullptr;
        a->docName = nullptr;
        gh::DisableDevice(from);
        gh::DisableDevice(to);
        EXPECT_EQ(Now(), baseline_);
    }
}

TEST_F(DriverImage, DevmodeThatDoesNotFitItsBufferIsRefusedByTheHost)
{
    DRIVERDEVMODE dm = JobDevmode(false);
    // One byte short of the devmode's real size: the host refuses before the driver sees it.
    EXPECT_EQ(gh::EnableDevice(driver_, printer_, kPrinter, &dm, sizeof dm - 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Now(), baseline_);
}

TEST_F(DriverImage, MissingCloseStillUnloadsTheLibrary)
{
    // This library has no close entry point.
    InstallColorImage("testvayo3k_noclose");
    baseline_ = Now();
    gh::Device* dev = Enable(true);
    ASSERT_NE(dev, nullptr);
    // While the device lives, exactly one more image is loaded: the colour library.
    EXPECT_EQ(hxt::test::LoadedImages(), baseline_.images + 1);
    gh::DisableDevice(dev);
    // The disable still unloads the library, without a close to call.
    EXPECT_EQ(Now(), baseline_);
}

// Bands run across the page as the sheet turns it: full width for pages at 0 or 180 degrees,
// full height at 90 or 270, whatever the paper's feed. The fixture's job turns every page by
// a further 180 degrees.
TEST_F(DriverImage, BandsRunAcrossThePageAsTheSheetTurnsIt)
{
    // The expected rotation adds the job's half turn: a portrait card gives 0 + 180 = 180, a
    // landscape card 90 + 180 = 270.
    const struct { SHORT paper, orientation; LONG rotation; } cases[] = {
        {43, DMORIENT_PORTRAIT, 180},    // card: upright, then the half turn
        {43, DMORIENT_LANDSCAPE, 270},   // a landscape card is turned a quarter
        {307, DMORIENT_PORTRAIT, 180},   // the turned card is fed long edge first, printed upright
    };
    for (bool raster : {false, true}) {
        // Installed once on the raster pass and left in place for all three cases.
        if (raster)
            InstallColorImage("testvayo3k");
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "paper " << c.paper << " orientation " << c.orientation
                                            << (raster ? " raster" : " vector"));
            DRIVERDEVMODE dm = JobDevmode(raster);
            dm.dmPublic.dmFields |= DM_PAPERSIZE | DM_ORIENTATION;
            dm.dmPublic.dmPaperSize = c.paper;
            dm.dmPublic.dmOrientation = c.orientation;
            gh::Device* dev = gh::EnableDevice(driver_, printer_, kPrinter, &dm, sizeof dm, u"LPT1:");
            ASSERT_NE(dev, nullptr);
            PDEV* pdev = Record(dev);
            // Feed direction is 1 only for paper 307.
            EXPECT_EQ(pdev->feedDirection, c.paper == 307 ? 1 : 0) << "the paper's own feed from the set-up on";
            ASSERT_TRUE(gh::EnableSurface(dev));
            const LONG w = pdev->pageFormat.printXDots, h = pdev->pageFormat.printYDots;
            ASSERT_TRUE(gh::StartDocument(dev, printer_, u"bands"));
            std::vector<POINTL> origins;
            // An empty page is enough: the rotation and band size are set while the page is
            // printed.
            EXPECT_TRUE(gh::PrintPage(dev, gh::Page{}, &origins));
            EXPECT_EQ(pdev->rotation, c.rotation);
            // A rotation that is a multiple of 180 bands across the full width; otherwise the
            // bands run the full height.
            if (c.rotation % 180 == 0)
                EXPECT_EQ(pdev->bandSize.cx, w) << "full-width bands";
            else
                EXPECT_EQ(pdev->bandSize.cy, h) << "full-height bands";
            EXPECT_TRUE(gh::EndDocument(dev, printer_));
            gh::DisableDevice(dev);
        }
    }
}

TEST_F(DriverImage, DriverPathWithoutFolderLoadsTheBareName)
{
    // A build folder of its own holding the driver and the colour library stand-in.
    std::string bin = root() + "/bin";
    std::filesystem::create_directories(bin);
    // The driver, and the colour library under the name the driver loads, are copied into the new
    // folder, which HXT_BIN then names.
    std::filesystem::copy_file(bin_ + "/libhxtdrv.so", bin + "/libhxtdrv.so");
    std::filesystem::copy_file(bin_ + "/libtestvayo3k.so", bin + "/libvayo3k.so");
    savedBin_ = bin_;
    setenv("HXT_BIN", bin.c_str(), 1);
    // Given a bare file name with no folder, the driver is loaded through HXT_BIN's folder.
    gh::Driver* bare = gh::LoadDriver(u"hxtdrv.dll");
    ASSERT_NE(bare, nullptr);
    baseline_ = Now();  // the second image keeps its own process-wide layout engine
    // Opened here only to read the init counter of the copy this driver uses.
    void* color = dlopen((bin + "/libvayo3k.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(color, nullptr);
    DRIVERDEVMODE dm = JobDevmode(true);
    gh::Device* dev = gh::EnableDevice(bare, printer_, kPrinter, &dm, sizeof dm);
    ASSERT_NE(dev, nullptr);
    // The driver found the colour library beside it and initialised it once.
    EXPECT_EQ(*static_cast<LONG*>(dlsym(color, "TestVayoInitCalls")), 1);
    gh::DisableDevice(dev);
    EXPECT_EQ(Now(), baseline_);
    dlclose(color);
    gh::UnloadDriver(bare);
}

TEST_F(DriverImage, UnloadReleasesTheLayoutEngineAndThePaperTable)
{
    // Unloads the fixture's driver first, so the count of blocks tagged kMemTag is measured
    // without it.
    gh::UnloadDriver(driver_);
    driver_ = nullptr;
    const size_t before = hxt::test::LiveBlocksWithTag(kMemTag);

    // One zeroed paper row with id 600, stored as the printer's paper data for the next load to
    // read.
    std::vector<PAPERITEM> rows(1);
    std::memset(rows.data(), 0, sizeof(PAPERITEM));
    rows[0].id = 600;
    const std::vector<BYTE> bytes = PaperItemsToBytes(rows);
    ASSERT_TRUE(WriteDataPair(
        TwoCallPrinterDataGetter([&](LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
            return GetPrinterDataW(printer_, name, type, data, size, needed);
        }),
        [&](std::string_view name, DWORD type, const BYTE* data, DWORD size) {
            const std::u16string wide(name.begin(), name.end());
            return SetPrinterDataW(printer_, wide.c_str(), type, data, size) == ERROR_SUCCESS;
        },
        PDI_PAPERDATA, bytes.data(), DWORD(bytes.size())));

    driver_ = gh::LoadDriver();
    ASSERT_NE(driver_, nullptr);
    gh::Device* dev = Enable(false);
    ASSERT_NE(dev, nullptr);
    gh::DisableDevice(dev);
    // The layout engine and the loaded paper table stay while the image is loaded.
    EXPECT_EQ(hxt::test::LiveBlocksWithTag(kMemTag), before + 2);
    gh::UnloadDriver(driver_);
    driver_ = nullptr;
    // Unloading the image brings the tagged count back to where it stood before the load.
    EXPECT_EQ(hxt::test::LiveBlocksWithTag(kMemTag), before);
}
