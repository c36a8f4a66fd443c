// Clipping and path commands.
#include "render/hxl/emit.h"
#include "render/output/format.h"
#include "render/output/stream.h"

using namespace hxlw;

namespace {

// A command of placed coordinates: binary opcode (long form when needed) and operands, or
// the text "name(v1 v2 ...)\r\n".
int Coords(PDEV* pdev, BYTE op, const char* name, const LONG* v, size_t n, HXLBUF* buffer)
{
    // On a failed stream the result is -1 in buffer mode and FALSE otherwise.
    if (pdev->flags & PDEVF_FAILED)
        return buffer ? -1 : FALSE;
    Out out(pdev, buffer);
    if (Binary(pdev)) {
        // Long form is used when the device asks for long operands or any value does not fit a
        // short. All operands then share that width.
        bool lf = pdev->hxl.longOperand != 0;
        for (size_t i = 0; i < n; ++i)
            lf = lf || !FitsShort(v[i]);
        Command c;
        c.Byte(OpFor(op, lf));
        for (size_t i = 0; i < n; ++i)
            c.Coord(v[i], lf);
        out.Put(c);
    } else {
        char text[160];
        int len = SPRINTF(text, sizeof text, "%s(", name);
        for (size_t i = 0; i < n; ++i)
            len += SPRINTF(text + len, sizeof text - size_t(len), i ? " %l" : "%l", v[i]);
        len += SPRINTF(text + len, sizeof text - size_t(len), ")\r\n");
        out.Put(text, size_t(len));
    }
    return out.Result();
}

int Point(PDEV* pdev, BYTE op, const char* name, LONG x, LONG y, HXLBUF* buffer)
{
    POINTL p{x, y};
    // HXL_RotatePoint fails only once the stream has failed.
    if (!HXL_RotatePoint(pdev, &p))
        return buffer ? -1 : FALSE;
    LONG v[2] = {p.x, p.y};
    return Coords(pdev, op, name, v, 2, buffer);
}

// One binary polyline of at most 255 placed points.
BOOL PolylineCommand(PDEV* pdev, const POINTL* pts, DWORD n)
{
    // The buffer holds 2 header bytes plus up to 8 bytes per point, for two 32-bit coordinates.
    BYTE cmd[2 + hxl::kMaxPolylinePoints * 8];
    // One form is chosen for every point in this command.
    bool lf = LongFormPoints(pdev, pts, n);
    size_t len = 0;
    cmd[len++] = OpFor(hxl::kPolyline, lf);
    // The point count is a single byte, so callers keep n within kMaxPolylinePoints.
    cmd[len++] = BYTE(n);
    for (DWORD i = 0; i < n; ++i) {
        for (LONG v : {pts[i].x, pts[i].y}) {
            if (lf)
                PutBE32(cmd + len, DWORD(v));
            else
                PutBE16(cmd + len, DWORD(v));
            len += lf ? 4 : 2;
        }
    }
    return pswrite(pdev, cmd, len);
}

}  // namespace

BOOL HXL_setclip(PDEV* pdev, LONG left, LONG top, LONG right, LONG bottom)
{
    RECTL r{left, top, right, bottom};
    if (!HXL_RotateRect(pdev, &r))
        return FALSE;
    // Any cached clip path is dropped before the new rectangle is sent.
    HEAPFREE(pdev->heap, pdev->hxl.cache.clipPath);
    pdev->hxl.cache.clipPath = nullptr;
    LONG v[4] = {r.left, r.top, r.right, r.bottom};
    return Coords(pdev, hxl::kSetClip, "setclip", v, 4, nullptr);
}

int HXL_resetclip(PDEV* pdev, HXLBUF* buffer)
{
    HEAPFREE(pdev->heap, pdev->hxl.cache.clipPath);
    pdev->hxl.cache.clipPath = nullptr;
    // Unlike setclip, resetclip also zeroes the cached clip rectangle.
    pdev->hxl.cache.clip = RECTL{0, 0, 0, 0};
    return Simple(pdev, hxl::kResetClip, "resetclip()\r\n", buffer);
}

int HXL_newpath(PDEV* pdev, HXLBUF* buffer) { return Simple(pdev, hxl::kNewPath, "newpath()\r\n", buffer); }
BOOL HXL_closepath(PDEV* pdev) { return Simple(pdev, hxl::kClosePath, "closepath()\r\n", nullptr); }
BOOL HXL_fill(PDEV* pdev) { return Simple(pdev, hxl::kFill, "fill()\r\n", nullptr); }
BOOL HXL_eofill(PDEV* pdev) { return Simple(pdev, hxl::kEoFill, "eofill()\r\n", nullptr); }
BOOL HXL_stroke(PDEV* pdev) { return Simple(pdev, hxl::kStroke, "stroke()\r\n", nullptr); }

int HXL_moveto(PDEV* pdev, LONG x, LONG y, HXLBUF* buffer) { return Point(pdev, hxl::kMoveTo, "moveto", x, y, buffer); }
int HXL_lineto(PDEV* pdev, LONG x, LONG y, HXLBUF* buffer) { return Point(pdev, hxl::kLineTo, "lineto", x, y, buffer); }

BOOL HXL_curveto(PDEV* pdev, LONG x1, LONG y1, LONG x2, LONG y2, LONG x3, LONG y3)
{
    POINTL p[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
    for (POINTL& q : p)
        if (!HXL_RotatePoint(pdev, &q))
            return FALSE;
    LONG v[6] = {p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y};
    return Coords(pdev, hxl::kCurveTo, "curveto", v, 6, nullptr);
}

BOOL HXL_rectangle(PDEV* pdev, LONG left, LONG top, LONG right, LONG bottom)
{
    RECTL r{left, top, right, bottom};
    if (!HXL_RotateRect(pdev, &r))
        return FALSE;
    // A rectangle of zero width or height after placement is widened by one unit: left = right =
    // 50 gives right 51.
    if (r.right == r.left)
        r.right += 1;
    if (r.bottom == r.top)
        r.bottom += 1;
    LONG v[4] = {r.left, r.top, r.right, r.bottom};
    return Coords(pdev, hxl::kRectangle, "rectangle", v, 4, nullptr);
}

BOOL HXL_polyline(PDEV* pdev, DWORD count, const POINTL* points)
{
    if (pdev->flags & PDEVF_FAILED)
        return FALSE;
    // An empty polyline succeeds and writes nothing; a null array is refused only when count is
    // non-zero.
    if (count == 0)
        return TRUE;
    if (!points)
        return FALSE;
    // A single point is sent as a lineto.
    if (count == 1)
        return HXL_lineto(pdev, points[0].x, points[0].y, nullptr);
    if (!Binary(pdev)) {
        Out out(pdev, nullptr);
        out.Format("polyline(%d", count);
        // The loop stops at the first failed write. The closing text is still attempted, and
        // Result reports the failure.
        for (DWORD i = 0; i < count && out.Ok(); ++i) {
            POINTL p = points[i];
            // The result is not checked here because the failed state was tested on entry.
            HXL_RotatePoint(pdev, &p);
            out.Format(" %l %l", p.x, p.y);
        }
        out.Text(")\r\n");
        return out.Result();
    }
    POINTL placed[hxl::kMaxPolylinePoints];
    for (DWORD done = 0; done < count;) {
        // Points are sent in commands of at most kMaxPolylinePoints each, so 600 points go as 255,
        // 255 and 90.
        DWORD n = count - done < hxl::kMaxPolylinePoints ? count - done : hxl::kMaxPolylinePoints;
        for (DWORD i = 0; i < n; ++i) {
            placed[i] = points[done + i];
            HXL_RotatePoint(pdev, &placed[i]);
        }
        if (!PolylineCommand(pdev, placed, n))
            return FALSE;
        done += n;
    }
    return TRUE;
}
