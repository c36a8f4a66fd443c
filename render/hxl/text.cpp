// Fonts and text.
#include <cstring>

#include "render/hxl/emit.h"
#include "render/numbers.h"
#include "render/output/format.h"

using namespace hxlw;

namespace {

// Bytes of the next text chunk: at most 255, never ending inside a double-byte character.
DWORD ChunkLength(const BYTE* text, DWORD remaining, bool dbcs)
{
    // The chunk never exceeds what is left of the text, so the last chunk of a run is just the
    // remainder.
    DWORD limit = remaining < hxl::kMaxTextChunk ? remaining : hxl::kMaxTextChunk;
    if (!dbcs)
        return limit;
    // On double-byte text, each lead byte and the byte after it are taken as one step, and a pair
    // that would cross the limit is left for the next chunk. For example, with a limit of 255 and
    // a lead byte at offset 254, the chunk is 254 bytes long. If the text ends in a lone lead
    // byte, the result is 0, and both callers stop there.
    DWORD i = 0;
    while (i < limit) {
        DWORD step = hxl::IsLeadByte(text[i]) ? 2 : 1;
        if (i + step > limit)
            break;
        i += step;
    }
    return i;
}

// The binary form is the show opcode, a count byte, then the raw bytes. The count fits in a byte
// because ChunkLength caps n at kMaxTextChunk. The text form writes the bytes escaped inside a
// quoted string.
void ShowChunk(PDEV* pdev, Out& out, const BYTE* text, DWORD n)
{
    if (Binary(pdev)) {
        BYTE head[2] = {hxl::kShow, BYTE(n)};
        out.Put(head, 2);
        out.Put(text, n);
    } else {
        out.Text("show(\"");
        PutEscaped(out, text, n);
        out.Text("\")\r\n");
    }
}

// An xyshow of one chunk, its positions already text vectors.
void XyShowChunk(PDEV* pdev, Out& out, const POINTL* v, const BYTE* text, DWORD n)
{
    if (Binary(pdev)) {
        // Room for the opcode and count, plus eight bytes for each position's two coordinates.
        BYTE cmd[2 + hxl::kMaxTextChunk * 8];
        // The long or short coordinate form is chosen once for the whole chunk. The opcode records
        // that choice, so every coordinate in it has the same width.
        bool lf = LongFormPoints(pdev, v, n);
        size_t len = 0;
        cmd[len++] = OpFor(hxl::kXyShow, lf);
        cmd[len++] = BYTE(n);
        Command c;
        for (DWORD i = 0; i < n; ++i) {
            // The Command is reused for each point, so its length is reset and only that point's
            // coordinates are copied out.
            c.n = 0;
            c.Coord(v[i].x, lf);
            c.Coord(v[i].y, lf);
            std::memcpy(cmd + len, c.bytes, c.n);
            len += c.n;
        }
        out.Put(cmd, len);
        out.Put(text, n);
    } else {
        out.Text("xyshow(");
        for (DWORD i = 0; i < n; ++i)
            out.Format("%l %l ", v[i].x, v[i].y);
        out.Text("\"");
        PutEscaped(out, text, n);
        out.Text("\")\r\n");
    }
}

// Accepts names of up to kMaxFontName bytes. Bytes below 0x20 and 0x7F are rejected, while bytes
// above 0x7F pass. The length is only stored on success.
bool ValidFontName(const char* name, size_t* length)
{
    size_t n = 0;
    for (; name[n]; ++n) {
        BYTE b = BYTE(name[n]);
        if (n >= hxl::kMaxFontName || b < 0x20 || b == 0x7F)
            return false;
    }
    *length = n;
    return true;
}

// Both slots at -1 mean no bitmap font is selected, so the cached name is the font in force.
bool NoBitmapFont(const HXLCACHE& c) { return c.bitmapFont[0] == -1 && c.bitmapFont[1] == -1; }

}  // namespace

int HXL_findfont(PDEV* pdev, const char* name, HXLBUF* buffer)
{
    // With a buffer, the results are -1 for a bad name and 0 for a cached font. Without one, they
    // are FALSE and TRUE. Otherwise out.Result() decides.
    size_t n = 0;
    if (!name || !ValidFontName(name, &n))
        return buffer ? -1 : FALSE;
    HXLCACHE& cache = pdev->hxl.cache;
    // A failed record stops only direct output; writing into a caller's buffer still goes ahead.
    if (!buffer && (pdev->flags & PDEVF_FAILED))
        return FALSE;
    // Comparing n + 1 bytes includes the terminator, so a cached name that merely starts with this
    // one does not match.
    if (NoBitmapFont(cache) && std::memcmp(cache.fontName, name, n + 1) == 0)
        return buffer ? 0 : TRUE;
    Out out(pdev, buffer);
    if (Binary(pdev)) {
        BYTE head[2] = {hxl::kFindFont, BYTE(n)};
        out.Put(head, 2);
        out.Put(name, n);
    } else {
        out.Text("findfont(\"");
        PutEscaped(out, reinterpret_cast<const BYTE*>(name), n);
        out.Text("\")\r\n");
    }
    // The cache changes only when the command went out. Clearing the bitmap font makes this
    // outline font the one in force.
    if (out.Ok()) {
        cache.bitmapFont[0] = cache.bitmapFont[1] = -1;
        std::memcpy(cache.fontName, name, n + 1);
    }
    return out.Result();
}

int HXL_scalefont(PDEV* pdev, LONG size, HXLBUF* buffer)
{
    Out out(pdev, buffer);
    LONG s = HXL_Zoom(pdev, size);
    if (Binary(pdev)) {
        Command c;
        c.Byte(hxl::kScaleFont);
        c.Dword(s);
        out.Put(c);
    } else {
        out.Format("scalefont(%l)\r\n", s);
    }
    return out.Result();
}

BOOL HXL_makefont(PDEV* pdev, LONG a, LONG b, LONG c, LONG d)
{
    LONG m[4] = {a, b, c, d};
    // The matrix goes through HXL_AddAngle2 before it is compared or cached. A failure there
    // writes nothing.
    if (!HXL_AddAngle2(pdev, m))
        return FALSE;
    HXLCACHE& cache = pdev->hxl.cache;
    // The cache holds the matrix before zoom, so an unchanged request costs no output.
    if (std::memcmp(cache.fontMatrix, m, sizeof m) == 0)
        return TRUE;
    std::memcpy(cache.fontMatrix, m, sizeof m);
    // A uniform positive scale is sent as scalefont, which zooms it itself. For example, {12, 0,
    // 0, 12} becomes scalefont of the zoomed 12.
    if (m[0] > 0 && m[3] == m[0] && m[1] == 0 && m[2] == 0)
        return HXL_scalefont(pdev, m[0], nullptr);
    for (LONG& v : m)
        v = HXL_Zoom(pdev, v);
    Out out(pdev, nullptr);
    if (Binary(pdev)) {
        Command cmd;
        cmd.Byte(hxl::kMakeFont);
        for (LONG v : m)
            cmd.Dword(v);
        out.Put(cmd);
    } else {
        out.Format("makefont(%l %l %l %l)\r\n", m[0], m[1], m[2], m[3]);
    }
    return out.Result();
}

int HXL_show(PDEV* pdev, const BYTE* text, DWORD length, BOOL dbcs, HXLBUF* buffer)
{
    // A null text with length 0 passes and writes nothing.
    if (!text && length)
        return buffer ? -1 : FALSE;
    if (!buffer && (pdev->flags & PDEVF_FAILED))
        return FALSE;
    Out out(pdev, buffer);
    // The loop stops as soon as the output fails, so no later chunk is attempted.
    for (DWORD done = 0; done < length && out.Ok();) {
        DWORD n = ChunkLength(text + done, length - done, dbcs != 0);
        if (n == 0)
            break;
        ShowChunk(pdev, out, text + done, n);
        done += n;
    }
    return out.Result();
}

BOOL HXL_xyshow(PDEV* pdev, const POINTL* positions, const BYTE* text, DWORD length, BOOL dbcs)
{
    // With zero or one byte there is nothing to position, so a plain show is sent and positions
    // are not read.
    if (length <= 1)
        return HXL_show(pdev, text, length, dbcs, nullptr);
    if ((pdev->flags & PDEVF_FAILED) || !positions || !text)
        return FALSE;
    Out out(pdev, nullptr);
    // One chunk's positions; ChunkLength keeps n within this array.
    POINTL v[hxl::kMaxTextChunk];
    for (DWORD done = 0; done < length && out.Ok();) {
        DWORD n = ChunkLength(text + done, length - done, dbcs != 0);
        if (n == 0)
            break;
        for (DWORD i = 0; i < n; ++i) {
            // Positions are copied, so the caller's array is left unchanged. Each one is turned
            // for the page, then its y is negated.
            v[i] = positions[done + i];
            HXL_RotatePointForText(pdev, &v[i]);
            v[i].y = -v[i].y;
        }
        XyShowChunk(pdev, out, v, text + done, n);
        done += n;
    }
    return out.Result();
}

BOOL HXL_setbitmapfont(PDEV* pdev, LONG fontId, DWORD code, LONG width, LONG height, LONG cellX, LONG cellY,
                       LONG advanceX, LONG advanceY)
{
    POINTL size{width, height}, advance{advanceX, advanceY};
    // The size is converted, zoomed and then raised to at least 1 on each axis. For example, a
    // zoomed width of 0 becomes 1.
    if (!HXL_ConvertPoint(pdev, &size))
        return FALSE;
    size = {HXL_Zoom(pdev, size.x), HXL_Zoom(pdev, size.y)};
    size.x = size.x < 1 ? 1 : size.x;
    size.y = size.y < 1 ? 1 : size.y;
    // The cell offset places the turned bitmap's top left from the reference point, rows
    // counted downwards: the corner of the unturned cell that the page's turn brings to the
    // top left (as for images), turned like any text vector.
    const LONG top = Clamp32(-int64_t(cellY));
    // Clamp32 over 64-bit sums keeps the box edges within LONG range when the cell offset and size
    // are large.
    const RECTL box{cellX, top, Clamp32(int64_t(cellX) + width), Clamp32(int64_t(top) + height)};
    POINTL cell;
    if (!HXL_ConvertRect(pdev, &box, &cell))
        return FALSE;
    HXL_RotatePointForText(pdev, &cell);
    HXL_RotatePointForText(pdev, &advance);
    // The advance's y is negated, as for xyshow positions.
    LONG v[6] = {size.x, size.y, cell.x, cell.y, advance.x, -advance.y};
    Out out(pdev, nullptr);
    if (Binary(pdev)) {
        // One long-or-short choice covers all six values and is carried by the opcode.
        bool lf = LongForm(pdev, {v[0], v[1], v[2], v[3], v[4], v[5]});
        Command c;
        c.Byte(OpFor(hxl::kSetBitmapFont, lf));
        c.Word(fontId);
        c.Word(LONG(code));
        for (LONG x : v)
            c.Coord(x, lf);
        out.Put(c);
    } else {
        out.Format("setbitmapfont(%d %u %l %l %l %l %l %l [", fontId, code, v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    return out.Result();
}

BOOL HXL_findbitmapfont(PDEV* pdev, LONG fontId, LONG subId)
{
    if (pdev->flags & PDEVF_FAILED)
        return FALSE;
    HXLCACHE& cache = pdev->hxl.cache;
    // A repeated selection of the same font and sub-id sends nothing.
    if (cache.bitmapFont[0] == fontId && cache.bitmapFont[1] == subId)
        return TRUE;
    Out out(pdev, nullptr);
    if (Binary(pdev)) {
        Command c;
        c.Byte(hxl::kFindBitmapFont);
        c.Word(fontId);
        c.Byte(subId);
        out.Put(c);
    } else {
        out.Format("findbitmapfont(%d %d)\r\n", fontId, subId);
    }
    // The cache is set only after success. It also makes the next findfont send its command, since
    // its cache check needs both slots at -1.
    if (out.Ok()) {
        cache.bitmapFont[0] = fontId;
        cache.bitmapFont[1] = subId;
    }
    return out.Result();
}
