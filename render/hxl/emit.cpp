/*
 * Sends HXL commands either to the output stream through pswrite or to the end of a caller's
 * HXLBUF. Binary commands are built in Command with big-endian operands, and text commands are
 * formatted by Out::Format; Out records whether every piece of one call got through and stops
 * writing after the first failure. CachedState writes a state command only when its value differs
 * from the cached one, and updates the cache only after a successful write.
 */
#include "render/hxl/emit.h"

#include <cstdarg>
#include <cstring>

#include "render/output/format.h"
#include "render/output/stream.h"

namespace {

// Writes to the stream or appends to the caller's buffer; bytes placed, -1 no room.
int Sink(PDEV* pdev, const void* bytes, size_t length, HXLBUF* buffer)
{
    if (!buffer)
        return pswrite(pdev, bytes, length);
    // Comparing against the free space avoids overflow in buffer->length + length; a piece that
    // does not fit is not copied at all.
    if (length > buffer->size - buffer->length)
        return -1;
    if (length)
        std::memcpy(buffer->data + buffer->length, bytes, length);
    buffer->length += DWORD(length);
    return int(length);
}

}  // namespace

int WriteDataCommand(PDEV* pdev, const void* bytes, int length, HXLBUF* buffer)
{
    // A negative length means the bytes are a NUL-terminated string.
    size_t n = length < 0 ? std::strlen(static_cast<const char*>(bytes)) : size_t(length);
    return Sink(pdev, bytes, n, buffer);
}

namespace hxlw {

void Command::Word(LONG v)
{
    PutBE16(bytes + n, DWORD(v));
    n += 2;
}

void Command::Dword(LONG v)
{
    PutBE32(bytes + n, DWORD(v));
    n += 4;
}

void Out::Put(const void* bytes, size_t length)
{
    if (!ok_)
        return;
    int r = Sink(pdev_, bytes, length, buffer_);
    // A stream write fails when pswrite returns 0, a buffer write when Sink returns -1; bytes are
    // counted only for buffers.
    if (buffer_ ? r < 0 : r == 0)
        ok_ = false;
    else if (buffer_)
        total_ += r;
}

void Out::Text(const char* text) { Put(text, std::strlen(text)); }

void Out::Format(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    int n = VSPRINTF(text, sizeof text, format, args);
    va_end(args);
    Put(text, size_t(n));
}

int Out::Result() const
{
    if (buffer_)
        return ok_ ? total_ : -1;
    return ok_ ? TRUE : FALSE;
}

// The signed 16-bit range: 40000 or -40000 needs the long form.
bool FitsShort(LONG v) { return v >= -32768 && v <= 32767; }

bool LongForm(const PDEV* pdev, std::initializer_list<LONG> coords)
{
    if (pdev->hxl.longOperand)
        return true;
    for (LONG v : coords)
        if (!FitsShort(v))
            return true;
    return false;
}

bool LongFormPoints(const PDEV* pdev, const POINTL* points, size_t count)
{
    if (pdev->hxl.longOperand)
        return true;
    for (size_t i = 0; i < count; ++i)
        if (!FitsShort(points[i].x) || !FitsShort(points[i].y))
            return true;
    return false;
}

int Simple(PDEV* pdev, BYTE op, const char* text, HXLBUF* buffer)
{
    Out out(pdev, buffer);
    if (Binary(pdev))
        out.Put(&op, 1);
    else
        out.Text(text);
    return out.Result();
}

int CachedState(PDEV* pdev, DWORD& cached, DWORD value, BYTE op, bool word, const char* format, HXLBUF* buffer)
{
    if (!buffer && (pdev->flags & PDEVF_FAILED))
        return FALSE;
    // An unchanged value writes nothing, which reports 0 bytes to a buffer and TRUE to the stream.
    if (cached == value)
        return buffer ? 0 : TRUE;
    Out out(pdev, buffer);
    if (Binary(pdev)) {
        Command c;
        c.Byte(op);
        // A byte operand keeps only the low 8 bits of the value.
        word ? c.Word(LONG(value)) : c.Byte(LONG(value));
        out.Put(c);
    } else {
        out.Format(format, value);
    }
    if (out.Ok())
        cached = value;
    return out.Result();
}

void PutEscaped(Out& out, const BYTE* text, size_t length)
{
    BYTE piece[2 * hxl::kMaxTextChunk];
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '"' || text[i] == '\\')
            piece[n++] = '\\';
        piece[n++] = text[i];
        // The piece is written out while two bytes are still free, because the next character may
        // need two, an escape and itself.
        if (n >= sizeof piece - 2) {
            out.Put(piece, n);
            n = 0;
        }
    }
    out.Put(piece, n);
}

}  // namespace hxlw
