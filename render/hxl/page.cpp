// Page, band and data commands, and the binary section framing.
#include "render/hxl/emit.h"
#include "render/output/stream.h"

using namespace hxlw;

namespace {

int TwoWords(PDEV* pdev, BYTE op, LONG a, LONG b, int words, const char* format, HXLBUF* buffer)
{
    // Out sends to the caller's buffer when one is given, or to the stream otherwise.
    Out out(pdev, buffer);
    if (Binary(pdev)) {
        Command c;
        c.Byte(op);
        c.Word(a);
        // When words is 1 only a is written. The one-specifier text format leaves b unused.
        if (words == 2)
            c.Word(b);
        out.Put(c);
    } else {
        out.Format(format, a, b);
    }
    return out.Result();
}

int Band(PDEV* pdev, BYTE op, LONG band, LONG y, LONG height, const char* format, HXLBUF* buffer)
{
    Out out(pdev, buffer);
    if (Binary(pdev)) {
        // Long form is chosen from y and height only; the band number is always a single byte.
        bool lf = LongForm(pdev, {y, height});
        Command c;
        c.Byte(OpFor(op, lf));
        c.Byte(band);
        c.Coord(y, lf);
        c.Coord(height, lf);
        out.Put(c);
    } else {
        out.Format(format, band, y, height);
    }
    return out.Result();
}

}  // namespace

int HXL_scale(PDEV* pdev, LONG sx, LONG sy, HXLBUF* buffer)
{
    return TwoWords(pdev, hxl::kScale, sx, sy, 2, "scale(%d %d)\r\n", buffer);
}

int HXL_sethxlunit(PDEV* pdev, LONG unit, HXLBUF* buffer)
{
    return TwoWords(pdev, hxl::kSetHxlUnit, unit, 0, 1, "sethxlunit(%d)\r\n", buffer);
}

int HXL_bhxl(PDEV* pdev, HXLBUF* buffer)
{
    Out out(pdev, buffer);
    if (Binary(pdev))
        out.Text(hxl::kBinaryStart);
    return out.Result();
}

int HXL_endofbhxl(PDEV* pdev, HXLBUF* buffer)
{
    Out out(pdev, buffer);
    if (Binary(pdev)) {
        // The binary section ends with its end opcode followed by "])".
        const BYTE end[] = {hxl::kEndOfBhxl, ']', ')'};
        out.Put(end, sizeof end);
    }
    return out.Result();
}

int HXL_endofjob(PDEV* pdev, HXLBUF* buffer)
{
    Out out(pdev, buffer);
    if (Binary(pdev)) {
        const BYTE end[] = {hxl::kEndOfBhxl, ']', ')'};
        out.Put(end, sizeof end);
    }
    // The end-of-job text is written in both encodings, after any binary section has been closed.
    out.Text(hxl::kEndOfJob);
    return out.Result();
}

int HXL_escape(PDEV* pdev, HXLBUF* buffer) { return Simple(pdev, hxl::kEscape, "escape()", buffer); }
int HXL_startpage(PDEV* pdev, HXLBUF* buffer) { return Simple(pdev, hxl::kStartPage, "startpage()\r\n", buffer); }
int HXL_endpage(PDEV* pdev, HXLBUF* buffer) { return Simple(pdev, hxl::kEndPage, "endpage()\r\n", buffer); }
int HXL_endband(PDEV* pdev, HXLBUF* buffer) { return Simple(pdev, hxl::kEndBand, "endband()\r\n", buffer); }

int HXL_startband(PDEV* pdev, LONG band, LONG y, LONG height, HXLBUF* buffer)
{
    // startband zooms y before adding originY, while startdataband adds originY to the unzoomed y.
    // Height is not zoomed in either.
    return Band(pdev, hxl::kStartBand, band, HXL_Zoom(pdev, y) + pdev->originY, height, "startband(%d %d %d)\r\n",
                buffer);
}

int HXL_startdataband(PDEV* pdev, LONG band, LONG y, LONG height, HXLBUF* buffer)
{
    return Band(pdev, hxl::kStartDataBand, band, y + pdev->originY, height, "startdataband(%d %d %d)\r\n", buffer);
}

BOOL HXL_writedata(PDEV* pdev, DWORD total)
{
    Out out(pdev, nullptr);
    if (Binary(pdev)) {
        Command c;
        // A total of 0x10000 or more takes the long form with a 32-bit operand: 70000 goes long,
        // while 65535 stays a 16-bit word.
        if (total >= 0x10000) {
            c.Byte(hxl::kWriteData | hxl::kLongForm);
            c.Dword(LONG(total));
        } else {
            c.Byte(hxl::kWriteData);
            c.Word(LONG(total));
        }
        out.Put(c);
    } else {
        // The bracket is left open for the data that follows; HXL_imageend closes it.
        out.Format("writedata(%l [", total);
    }
    return out.Result();
}

BOOL HXL_imageend(PDEV* pdev)
{
    Out out(pdev, nullptr);
    // In binary the data block's end mark already ends the data, so nothing is written.
    if (!Binary(pdev))
        out.Text("])\r\n");
    return out.Result();
}

BOOL HXL_datastart(PDEV* pdev, BYTE compression)
{
    // The compression byte is written raw in either encoding.
    return pswrite(pdev, &compression, 1);
}

BOOL HXL_datachunk(PDEV* pdev, const void* bytes, DWORD length)
{
    if (length > hxl::kMaxChunk || (pdev->flags & PDEVF_FAILED))
        return FALSE;
    BYTE head[2];
    // Each chunk is a 2-byte big-endian length followed by the bytes.
    PutBE16(head, length);
    return pswrite(pdev, head, 2) && pswrite(pdev, bytes, length);
}

BOOL HXL_dataend(PDEV* pdev)
{
    BYTE end[2];
    PutBE16(end, hxl::kBlockEnd);
    return pswrite(pdev, end, 2);
}

BOOL HXL_datablock(PDEV* pdev, BYTE compression, const void* bytes, size_t length, DWORD maxChunk)
{
    // A maxChunk of 0 or above kMaxChunk is replaced by kMaxChunk.
    if (maxChunk == 0 || maxChunk > hxl::kMaxChunk)
        maxChunk = hxl::kMaxChunk;
    if (!HXL_datastart(pdev, compression))
        return FALSE;
    const BYTE* p = static_cast<const BYTE*>(bytes);
    for (size_t done = 0; done < length;) {
        // A length of 70000 with maxChunk 32767 gives chunks of 32767, 32767 and 4466. A length of
        // 0 writes only the start byte and the end mark.
        DWORD n = length - done < maxChunk ? DWORD(length - done) : maxChunk;
        if (!HXL_datachunk(pdev, p + done, n))
            return FALSE;
        done += n;
    }
    return HXL_dataend(pdev);
}
