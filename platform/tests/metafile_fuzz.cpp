// Metafile playback on any bytes: onto a small memory context and through a mapping, nothing
// read outside the data, nothing leaked, every failure a return value.
#include <cstddef>
#include <cstdint>

#include "win/wingdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HENHMETAFILE m = SetEnhMetaFileBits(UINT(size), data);
    if (!m)
        return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 64, 64);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT r{0, 0, 64, 64};
    PlayEnhMetaFile(dc, m, &r);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 3, 5, nullptr);
    SetViewportExtEx(dc, 7, -2, nullptr);
    PlayEnhMetaFile(dc, m, &r);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DeleteEnhMetaFile(m);
    return 0;
}
