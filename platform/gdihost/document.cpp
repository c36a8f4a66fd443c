// gdihost as a document driver: spooler documents, pages and bands, aborts and resets.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine.h"
#include "eng_control.h"
#include "win/gdihost.h"

namespace hxt::gdihost {
namespace {

template <typename F>
F Fn(const Device* d, ULONG index)
{
    return reinterpret_cast<F>(DriverFunction(d->driver, index));
}

constexpr FLONG kEndDocAbort = 0x1;  // ED_ABORTDOC

// A 24-bit bitmap surface the engine can draw into, clipped to its own size.
struct Canvas {
    BYTE* bits;
    LONG delta;
    LONG w, h;
    POINTL origin;

    void Put(LONG x, LONG y, DWORD rgb) const
    {
        x -= origin.x, y -= origin.y;
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        BYTE* p = bits + intptr_t(y) * delta + intptr_t(x) * 3;
        p[0] = BYTE(rgb), p[1] = BYTE(rgb >> 8), p[2] = BYTE(rgb >> 16);
    }
    void Fill(RECTL r, DWORD rgb) const
    {
        const LONG l = std::max(r.left, origin.x), t = std::max(r.top, origin.y);
        const LONG rr = std::min<LONG>(r.right, origin.x + w), b = std::min<LONG>(r.bottom, origin.y + h);
        for (LONG y = t; y < b; ++y)
            for (LONG x = l; x < rr; ++x) Put(x, y, rgb);
    }
};

void DrawLine(const Canvas& c, const DrawOp& op)
{
    LONG x0 = op.rect.left, y0 = op.rect.top;
    const LONG x1 = op.rect.right, y1 = op.rect.bottom;
    const LONG dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const LONG half = std::max<LONG>(op.width, 1) / 2;
    LONG err = dx + dy;
    for (;;) {
        c.Fill({x0 - half, y0 - half, x0 - half + std::max<LONG>(op.width, 1), y0 - half + std::max<LONG>(op.width, 1)},
               op.color);
        if (x0 == x1 && y0 == y1) break;
        const LONG e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

void DrawImage(const Canvas& c, const DrawOp& op)
{
    const LONG w = op.rect.right - op.rect.left, h = op.rect.bottom - op.rect.top;
    if (w <= 0 || h <= 0 || op.imageWidth <= 0 || op.imageHeight <= 0 ||
        op.pixels.size() < size_t(op.imageWidth) * size_t(op.imageHeight) * 3)
        return;
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const size_t sx = size_t(int64_t(x) * op.imageWidth / w), sy = size_t(int64_t(y) * op.imageHeight / h);
            const BYTE* p = &op.pixels[(sy * size_t(op.imageWidth) + sx) * 3];
            c.Put(op.rect.left + x, op.rect.top + y, DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16);
        }
}

}  // namespace

void PlayPage(SURFOBJ* so, POINTL origin, const PageDescription& page)
{
    if (!so || so->iType != STYPE_BITMAP || so->iBitmapFormat != BMF_24BPP || !so->pvScan0) return;
    const Canvas c{static_cast<BYTE*>(so->pvScan0), so->lDelta, so->sizlBitmap.cx, so->sizlBitmap.cy, origin};
    for (const DrawOp& op : page.ops) {
        switch (op.kind) {
        case DrawOp::FillRect: c.Fill(op.rect, op.color); break;
        case DrawOp::Line: DrawLine(c, op); break;
        case DrawOp::Image: DrawImage(c, op); break;
        case DrawOp::Text: break;  // glyphs reach a page through the driver's text output
        }
    }
}

BOOL StartDocument(Device* device, HANDLE printer, const std::u16string& name)
{
    auto start = Fn<PFN_DrvStartDoc>(device, INDEX_DrvStartDoc);
    SURFOBJ* so = DeviceSurface(device);
    if (!start || !so) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string doc = name;
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
    if (!job) return FALSE;
    if (!start(so, doc.data(), job)) {
        AbortPrinter(printer);
        return FALSE;
    }
    return TRUE;
}

BOOL PrintPage(Device* device, const PageDescription& page, std::vector<POINTL>* bandOrigins)
{
    auto startPage = Fn<PFN_DrvStartPage>(device, INDEX_DrvStartPage);
    auto sendPage = Fn<PFN_DrvSendPage>(device, INDEX_DrvSendPage);
    auto startBanding = Fn<PFN_DrvStartBanding>(device, INDEX_DrvStartBanding);
    auto nextBand = Fn<PFN_DrvNextBand>(device, INDEX_DrvNextBand);
    SURFOBJ* so = DeviceSurface(device);
    if (!startPage || !sendPage || !so) return FALSE;
    if (!startPage(so)) return FALSE;
    if (!hxt::test::IsBandingSurface(device->surface)) {
        PlayPage(so, {0, 0}, page);
        return sendPage(so);
    }
    if (!startBanding || !nextBand) return FALSE;
    POINTL origin{};
    if (!startBanding(so, &origin)) return FALSE;
    // A page never has more bands than pixels; a driver that keeps going is stopped there.
    const int64_t limit = int64_t(std::max<ULONG>(device->caps.ulHorzRes, 1)) * std::max<ULONG>(device->caps.ulVertRes, 1);
    for (int64_t band = 0; band <= limit; ++band) {
        if (bandOrigins) bandOrigins->push_back(origin);
        PlayPage(so, origin, page);
        if (!nextBand(so, &origin)) return FALSE;
        if (origin.x == -1 && origin.y == -1) return TRUE;
    }
    return FALSE;
}

void AbortDocument(Device* device)
{
    if (device) hxt::test::SetDeviceAborted(device->hdev, true);
}

BOOL EndDocument(Device* device, HANDLE printer)
{
    auto endDoc = Fn<PFN_DrvEndDoc>(device, INDEX_DrvEndDoc);
    SURFOBJ* so = DeviceSurface(device);
    const bool aborted = EngCheckAbort(so) != FALSE;
    const BOOL ended = endDoc && so ? endDoc(so, aborted ? kEndDocAbort : 0) : FALSE;
    if (ended && !aborted)
        EndDocPrinter(printer);
    else
        AbortPrinter(printer);
    hxt::test::SetDeviceAborted(device->hdev, false);
    return ended && !aborted;
}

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
