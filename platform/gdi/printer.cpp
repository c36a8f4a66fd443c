// Printer contexts: the printer's driver enabled through gdihost; each page's drawing calls
// are recorded and played through the driver at EndPage, so the document becomes a job.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "gdi_internal.h"
#include "win/guard.h"
#include "win/gdihost.h"
#include "win/kernel.h"
#include "win/spool.h"

namespace hxt::gdi {

namespace gh = hxt::gdihost;

// Owns the opened printer, the loaded driver and the enabled device for one printer context. The
// destructor releases them in the reverse order of acquisition, so a partly built job from a
// failed CreatePrinterDC is undone by the same code. A document still open when the context goes
// is aborted and then ended, so the spooler job is closed.
struct PrinterJob {
    HANDLE printer = nullptr;
    gh::Driver* driver = nullptr;
    gh::Device* device = nullptr;
    bool inDoc = false;
    bool inPage = false;
    bool failed = false;
    // Operations recorded since StartPage; EndPage moves them to the driver, and StartPage
    // replaces them with a fresh page.
    gh::Page page;
    ~PrinterJob()
    {
        if (device) {
            if (inDoc)
                gh::AbortDocument(device), gh::EndDocument(device, printer);
            gh::DisableDevice(device);
        }
        if (driver)
            gh::UnloadDriver(driver);
        if (printer)
            ClosePrinter(printer);
    }
};

void PrinterJobDeleter::operator()(PrinterJob* job) const { delete job; }

namespace {

// The device mode to enable with: the caller's, else the printer's default.
std::vector<BYTE> DevmodeFor(HANDLE printer, const void* devmode)
{
    // With a caller's devmode, the public part (dmSize) and the driver-private bytes that follow
    // it (dmDriverExtra) are copied together. The result is empty when there is no devmode and the
    // printer's own cannot be read.
    std::vector<BYTE> out;
    if (devmode) {
        const auto* dm = static_cast<const DEVMODEW*>(devmode);
        size_t size = size_t(dm->dmSize) + dm->dmDriverExtra;
        out.assign(static_cast<const BYTE*>(devmode), static_cast<const BYTE*>(devmode) + size);
        return out;
    }
    DWORD needed = 0;
    // The first call passes no buffer and only reports the size needed.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (!needed || !GetPrinterW(printer, 2, buffer.data(), needed, &needed))
        return out;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    if (info->pDevMode) {
        const BYTE* p = reinterpret_cast<const BYTE*>(info->pDevMode);
        out.assign(p, p + info->pDevMode->dmSize + info->pDevMode->dmDriverExtra);
    }
    return out;
}

PrinterJob* JobOf(HDC handle)
{
    DC* dc = DcOf(handle);
    if (!dc || !dc->printer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return dc->printer.get();
}

}  // namespace

HDC CreatePrinterDC(const std::u16string& device, const void* devmode, bool infoOnly)
{
    auto job = std::make_unique<PrinterJob>();
    if (!OpenPrinterW(device.c_str(), &job->printer, nullptr)) {
        // Cleared so the destructor does not close a handle that was never opened.
        job->printer = nullptr;
        return nullptr;
    }
    std::vector<BYTE> dm = DevmodeFor(job->printer, devmode);
    job->driver = gh::LoadDriver();
    // Each early return lets the unique_ptr destroy the job, which releases whatever has been
    // acquired so far.
    if (!job->driver)
        return nullptr;
    job->device = gh::EnableDevice(job->driver, job->printer, device, dm.empty() ? nullptr : dm.data(), dm.size());
    if (!job->device)
        return nullptr;
    HDC handle = CreateCompatibleDC(nullptr);
    DC* dc = DcOf(handle);
    if (!dc)
        return nullptr;
    // A printer context has no cairo target: its drawing is recorded into the page and played
    // through the driver instead.
    cairo_destroy(dc->cr);
    dc->cr = nullptr;
    dc->ownsCairo = false;
    dc->kind = infoOnly ? DC::Info : DC::Printer;
    // The context's bounds are the device's printable area in device pixels, as the driver reports
    // it.
    dc->bounds = RECT{0, 0, LONG(job->device->caps.ulHorzRes), LONG(job->device->caps.ulVertRes)};
    // The DC takes ownership only after every step has succeeded.
    dc->printer.reset(job.release());
    return handle;
}

int PrinterCaps(DC* dc, int index)
{
    // The caller must pass a DC that has a printer job. Any index not listed below returns 0.
    const GDIINFO& c = dc->printer->device->caps;
    switch (index) {
    case DRIVERVERSION: return int(c.ulVersion);
    case TECHNOLOGY: return DT_RASPRINTER;
    case HORZSIZE: return int(c.ulHorzSize);
    case VERTSIZE: return int(c.ulVertSize);
    case HORZRES: return int(c.ulHorzRes);
    case VERTRES: return int(c.ulVertRes);
    case BITSPIXEL: return int(c.cBitsPixel);
    case PLANES: return int(c.cPlanes);
    case NUMCOLORS: return int(c.ulNumColors);
    case LOGPIXELSX: return int(c.ulLogPixelsX);
    case LOGPIXELSY: return int(c.ulLogPixelsY);
    case PHYSICALWIDTH: return int(c.szlPhysSize.cx);
    case PHYSICALHEIGHT: return int(c.szlPhysSize.cy);
    case PHYSICALOFFSETX: return int(c.ptlPhysOffset.x);
    case PHYSICALOFFSETY: return int(c.ptlPhysOffset.y);
    default: return 0;
    }
}

gh::Page* PrinterPage(DC* dc)
{
    // Returns no page outside StartPage..EndPage, so nothing is recorded between pages.
    if (!dc->printer || !dc->printer->inPage)
        return nullptr;
    return &dc->printer->page;
}

}  // namespace hxt::gdi

using namespace hxt::gdi;

extern "C" {

int StartDocW(HDC dc, const DOCINFOW* info)
{
    return hxt::Guarded<int>(SP_ERROR, [&]() -> int {
        PrinterJob* job = JobOf(dc);
        // An information-only context cannot print, and a second StartDoc while a document is open
        // fails.
        if (!job || job->inDoc || DcOf(dc)->kind != DC::Printer)
            return SP_ERROR;
        // The driver's surface is enabled on the first document and then kept for later ones.
        if (!job->device->surface && !gh::EnableSurface(job->device))
            return SP_ERROR;
        std::u16string name = info && info->lpszDocName ? info->lpszDocName : u"";
        if (!gh::StartDocument(job->device, job->printer, name))
            return SP_ERROR;
        job->inDoc = true;
        // The failure flag is reset so a failed page from an earlier document does not affect this
        // one.
        job->failed = false;
        // The spooler's job id, as the platform returns it.
        return int(std::max<DWORD>(job->device->job, 1));
    });
}

int StartDocA(HDC dc, const DOCINFOA* info)
{
    // Each byte becomes the UTF-16 unit of the same value, so bytes above 0x7F are read as
    // Latin-1.
    DOCINFOW w{sizeof w, nullptr, nullptr, nullptr, 0};
    std::u16string name;
    if (info && info->lpszDocName) {
        for (const char* p = info->lpszDocName; *p; ++p)
            name += char16_t(static_cast<unsigned char>(*p));
        w.lpszDocName = name.c_str();
    }
    return StartDocW(dc, &w);
}

int StartPage(HDC dc)
{
    return hxt::Guarded<int>(SP_ERROR, [&]() -> int {
        PrinterJob* job = JobOf(dc);
        if (!job || !job->inDoc || job->inPage)
            return SP_ERROR;
        job->page = gh::Page{};
        // Page size in device pixels, the same as the context's bounds.
        job->page.size = SIZEL{LONG(job->device->caps.ulHorzRes), LONG(job->device->caps.ulVertRes)};
        job->inPage = true;
        return 1;
    });
}

int EndPage(HDC dc)
{
    PrinterJob* job = JobOf(dc);
    if (!job || !job->inPage)
        return SP_ERROR;
    // Cleared before printing so even a failed page counts as ended; the page's operations are
    // moved out to the driver.
    job->inPage = false;
    if (!hxt::Guarded(FALSE, [&] { return gh::PrintPage(job->device, std::move(job->page)); })) {
        // Remembered so that EndDoc aborts the document instead of completing it.
        job->failed = true;
        return SP_ERROR;
    }
    return 1;
}

int EndDoc(HDC dc)
{
    PrinterJob* job = JobOf(dc);
    if (!job || !job->inDoc)
        return SP_ERROR;
    if (job->inPage)
        EndPage(dc);
    if (job->failed)
        gh::AbortDocument(job->device);
    job->inDoc = false;
    BOOL ok = gh::EndDocument(job->device, job->printer);
    // A failed page makes EndDoc fail even when ending the document succeeded.
    return ok && !job->failed ? 1 : SP_ERROR;
}

int AbortDoc(HDC dc)
{
    PrinterJob* job = JobOf(dc);
    if (!job || !job->inDoc)
        return SP_ERROR;
    // The open page is dropped unprinted; its operations stay until the next StartPage replaces
    // them.
    job->inPage = false;
    gh::AbortDocument(job->device);
    job->inDoc = false;
    gh::EndDocument(job->device, job->printer);
    return 1;
}

}  // extern "C"
