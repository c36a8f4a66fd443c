// Colours and palettes.
#include <cstring>

#include "render/hxl/emit.h"

using namespace hxlw;

namespace {

// The binary form is the opcode and then the level as one byte, keeping only its low 8 bits; the
// text form puts the level into the format. The result follows Out::Result.
int Gray(PDEV* pdev, BYTE op, const char* format, LONG level, HXLBUF* buffer)
{
    Out out(pdev, buffer);
    if (Binary(pdev)) {
        Command c;
        c.Byte(op);
        c.Byte(level);
        out.Put(c);
    } else {
        out.Format(format, level);
    }
    return out.Result();
}

int Rgb(PDEV* pdev, BYTE op, const char* format, LONG r, LONG g, LONG b, HXLBUF* buffer)
{
    Out out(pdev, buffer);
    if (Binary(pdev)) {
        Command c;
        c.Byte(op);
        c.Byte(r);
        c.Byte(g);
        c.Byte(b);
        out.Put(c);
    } else {
        out.Format(format, r, g, b);
    }
    return out.Result();
}

// The weights add up to 256, so white (255, 255, 255) maps to 255 and pure red (255, 0, 0) maps to
// 77 * 255 / 256 = 76.
BYTE Luminance(BYTE r, BYTE g, BYTE b) { return BYTE((77 * r + 151 * g + 28 * b) / 256); }

// Grey records carry 1 in c[3] and 255 minus the level in c[2]; colour records hold blue, green,
// red in c[0], c[1], c[2], as MakeColor builds them.
bool IsGrey(const HXLCOLOR& c) { return c.c[3] == 1; }

// Red, green, blue of a record.
void RgbOf(const HXLCOLOR& c, BYTE out[3])
{
    if (IsGrey(c)) {
        out[0] = out[1] = out[2] = BYTE(255 - c.c[2]);
    } else {
        out[0] = c.c[2];
        out[1] = c.c[1];
        out[2] = c.c[0];
    }
}

// A palette equal to the cached one in count and bytes is not sent again. The cache is updated
// only after the data block and image end both succeed, so a failed send is tried again next time.
BOOL SendPalette(PDEV* pdev, DWORD count, const HXLCOLOR* records)
{
    if (pdev->flags & PDEVF_FAILED)
        return FALSE;
    HXLCACHE& cache = pdev->hxl.cache;
    if (cache.paletteCount == count && std::memcmp(cache.palette, records, count * sizeof(HXLCOLOR)) == 0)
        return TRUE;
    // A palette goes out with one component an entry only when every record is grey, and then
    // carries the stored c[2]; for example, records made from white and black send {0, 255}.
    bool grey = true;
    for (DWORD i = 0; i < count; ++i)
        grey = grey && IsGrey(records[i]);
    // Sized for the largest palette at three bytes an entry; both public callers refuse a count
    // above kHxlPaletteSize.
    BYTE data[kHxlPaletteSize * 3];
    DWORD n = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (grey) {
            data[n++] = records[i].c[2];
        } else {
            RgbOf(records[i], data + n);
            n += 3;
        }
    }
    LONG comps = grey ? 1 : 3;
    Out out(pdev, nullptr);
    if (Binary(pdev)) {
        Command c;
        c.Byte(hxl::kSetColorPalette);
        c.Byte(LONG(count));
        c.Byte(comps);
        out.Put(c);
    } else {
        out.Format(grey ? "setcolorpalette(%d 1 [" : "setcolorpalette(%d 3 [", count);
    }
    if (!out.Ok() || !HXL_datablock(pdev, hxl::kCompressNone, data, n, hxl::kMaxChunk) || !HXL_imageend(pdev))
        return FALSE;
    cache.paletteCount = count;
    std::memcpy(cache.palette, records, count * sizeof(HXLCOLOR));
    return TRUE;
}

}  // namespace

// In grey mode every colour first becomes its luminance; any colour whose three parts are then
// equal is stored as a grey record.
HXLCOLOR MakeColor(const PDEV* pdev, BYTE red, BYTE green, BYTE blue)
{
    if (pdev->hxl.grey)
        red = green = blue = Luminance(red, green, blue);
    if (red == green && green == blue)
        return HXLCOLOR{{0, 0, BYTE(255 - red), 1}};
    return HXLCOLOR{{blue, green, red, 0}};
}

int HXL_setgray(PDEV* pdev, LONG level, HXLBUF* buffer)
{
    return Gray(pdev, hxl::kSetGray, "setgray(%d)\r\n", level, buffer);
}

int HXL_setbackgray(PDEV* pdev, LONG level, HXLBUF* buffer)
{
    return Gray(pdev, hxl::kSetBackGray, "setbackgray(%d)\r\n", level, buffer);
}

int HXL_setrgbcolor(PDEV* pdev, LONG r, LONG g, LONG b, HXLBUF* buffer)
{
    // Grey mode sends setgray with 255 minus the luminance, so white becomes 0 and black becomes
    // 255.
    if (pdev->hxl.grey)
        return HXL_setgray(pdev, 255 - Luminance(BYTE(r), BYTE(g), BYTE(b)), buffer);
    return Rgb(pdev, hxl::kSetRgbColor, "setrgbcolor(%d %d %d)\r\n", r, g, b, buffer);
}

int HXL_setrgbbackcolor(PDEV* pdev, LONG r, LONG g, LONG b, HXLBUF* buffer)
{
    if (pdev->hxl.grey)
        return HXL_setbackgray(pdev, 255 - Luminance(BYTE(r), BYTE(g), BYTE(b)), buffer);
    return Rgb(pdev, hxl::kSetRgbBackColor, "setrgbbackcolor(%d %d %d)\r\n", r, g, b, buffer);
}

BOOL HXL_setcolorpalette(PDEV* pdev, DWORD count, const BYTE* entries)
{
    if (count > kHxlPaletteSize || (count && !entries))
        return FALSE;
    HXLCOLOR records[kHxlPaletteSize];
    for (DWORD i = 0; i < count; ++i)
        records[i] = MakeColor(pdev, entries[4 * i + 2], entries[4 * i + 1], entries[4 * i]);
    return SendPalette(pdev, count, records);
}

BOOL HXL_setcolorpalette2(PDEV* pdev, DWORD count, const DWORD* entries)
{
    if (count > kHxlPaletteSize || (count && !entries))
        return FALSE;
    HXLCOLOR records[kHxlPaletteSize];
    for (DWORD i = 0; i < count; ++i)
        records[i] = MakeColor(pdev, BYTE(entries[i]), BYTE(entries[i] >> 8), BYTE(entries[i] >> 16));
    return SendPalette(pdev, count, records);
}
