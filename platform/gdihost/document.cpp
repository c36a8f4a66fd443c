// gdihost as a document driver: spooler documents, pages and bands, aborts and resets.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine.h"
#include "eng_control.h"
#include "win/gdihost.h"

namespace hxt::gdihost {
namespace {

// Looks up a driver entry point by its DDI index and casts it to the expected signature; it yields
// nullptr when the driver's table has no entry for that index, and d must not be null.
template <typename F>
F Fn(const Device* d, ULONG index)
{
    return reinterpret_cast<F>(DriverFunction(d->driver, index));
}


}  // namespace

// Opens the spooler job first and the driver's document second, so the driver receives the
// spooler's job id; if DrvStartDoc refuses, the job is aborted and no empty job stays in the
// spool. A missing DrvStartDoc or surface fails before the spooler is touched.
BOOL StartDocument(Device* device, HANDLE printer, const std::u16string& name)
{
    auto start = Fn<PFN_DrvStartDoc>(device, INDEX_DrvStartDoc);
    SURFOBJ* so = DeviceSurface(device);
    if (!start || !so) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A mutable copy, because both the spooler record and DrvStartDoc take non-const string
    // pointers.
    std::u16string doc = name;
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
    if (!job) return FALSE;
    device->job = job;
    if (!start(so, doc.data(), job)) {
        AbortPrinter(printer);
        return FALSE;
    }
    return TRUE;
}

// PrintPage, with `release` (when given) emptied as soon as the page is played whole.
static BOOL PrintPageReleasing(Device* device, const Page& page, Page* release, std::vector<POINTL>* bandOrigins)
{
    // Without banding, the whole page is played once at origin (0,0) and closed with DrvSendPage.
    // With banding, it is replayed once per band at the origin that DrvStartBanding and
    // DrvNextBand report, and the banding path leaves ending the page to the driver instead of
    // calling DrvSendPage.
    auto startPage = Fn<PFN_DrvStartPage>(device, INDEX_DrvStartPage);
    auto sendPage = Fn<PFN_DrvSendPage>(device, INDEX_DrvSendPage);
    auto startBanding = Fn<PFN_DrvStartBanding>(device, INDEX_DrvStartBanding);
    auto nextBand = Fn<PFN_DrvNextBand>(device, INDEX_DrvNextBand);
    SURFOBJ* so = DeviceSurface(device);
    if (!startPage || !sendPage || !so) return FALSE;
    if (!startPage(so)) return FALSE;
    // A drawing call that fails aborts the document as the engine does: the driver then
    // refuses the page and deletes the job at its end, so nothing partial is spooled.
    auto failed = [&] {
        hxt::test::SetDeviceAborted(device->hdev, true);
        // The result of DrvSendPage is ignored here: the page reports failure either way.
        sendPage(so);
        return FALSE;
    };
    if (!hxt::test::IsBandingSurface(device->surface)) {
        if (!PlayPage(page, so, {0, 0}, device)) return failed();
        // page and *release may be the same object, since the rvalue PrintPage passes both, so
        // page is not read after this.
        if (release) *release = Page{};
        return sendPage(so);
    }
    if (!startBanding || !nextBand) return FALSE;
    POINTL origin{};
    if (!startBanding(so, &origin)) return FALSE;
    // A page never has more bands than pixels; a driver that keeps going is stopped there.
    const int64_t limit = int64_t(std::max<ULONG>(device->caps.ulHorzRes, 1)) * std::max<ULONG>(device->caps.ulVertRes, 1);
    // The loop allows limit + 1 bands. For a 600 by 800 device that is 480001, and a device
    // reporting zero resolutions still gets two.
    for (int64_t band = 0; band <= limit; ++band) {
        // Recorded before playback, so the list also holds the origin of a band whose drawing
        // failed.
        if (bandOrigins) bandOrigins->push_back(origin);
        if (!PlayPageBand(device, page, origin)) return failed();
        // Unlike a drawing failure, a refused band does not set the device's abort flag.
        if (!nextBand(so, &origin)) return FALSE;
        if (origin.x == -1 && origin.y == -1) return TRUE;
    }
    return FALSE;
}

BOOL PrintPage(Device* device, const Page& page, std::vector<POINTL>* bandOrigins)
{
    return PrintPageReleasing(device, page, nullptr, bandOrigins);
}

// The page is passed as its own release target so its contents can go as soon as it is played. It
// is emptied again here so that it is empty on every return path.
BOOL PrintPage(Device* device, Page&& page, std::vector<POINTL>* bandOrigins)
{
    const BOOL printed = PrintPageReleasing(device, page, &page, bandOrigins);
    page = Page{};
    return printed;
}

void AbortDocument(Device* device)
{
    if (device) hxt::test::SetDeviceAborted(device->hdev, true);
}

// The abort flag set by AbortDocument or by a failed page is read through EngCheckAbort and passed
// to DrvEndDoc as ED_ABORTDOC. The spooler job is committed only when the driver ended it and
// nothing aborted; otherwise it is deleted. The flag is then cleared so the device can start
// another document, and device must not be null.
BOOL EndDocument(Device* device, HANDLE printer)
{
    auto endDoc = Fn<PFN_DrvEndDoc>(device, INDEX_DrvEndDoc);
    SURFOBJ* so = DeviceSurface(device);
    const bool aborted = EngCheckAbort(so) != FALSE;
    const BOOL ended = endDoc && so ? endDoc(so, aborted ? ED_ABORTDOC : 0) : FALSE;
    if (ended && !aborted)
        EndDocPrinter(printer);
    else
        AbortPrinter(printer);
    hxt::test::SetDeviceAborted(device->hdev, false);
    return ended && !aborted;
}

// Builds the replacement device from the same driver with the new devmode, lets DrvResetPDEV carry
// state from old to next, and restarts the document on it with job id 0. On any failure only next
// is disabled and the caller keeps old; on success old is disabled and only the returned device
// may be used.
Device* ResetDocument(Device* old, HANDLE printer, const std::u16string& deviceName, const void* devmode,
                      size_t size, const std::u16string& docName)
{
    Device* next = EnableDevice(old->driver, printer, deviceName, devmode, size);
    if (!next) return nullptr;
    if (!EnableSurface(next) || !ResetDevice(old, next)) {
        DisableDevice(next);
        return nullptr;
    }
    auto start = Fn<PFN_DrvStartDoc>(next, INDEX_DrvStartDoc);
    std::u16string doc = docName;
    if (!start || !start(DeviceSurface(next), doc.data(), 0)) {
        DisableDevice(next);
        return nullptr;
    }
    DisableDevice(old);
    return next;
}

}  // namespace hxt::gdihost
