/*
 * Buffers output bytes in the device record's OUTBUF and sends them to one sink. That sink is the
 * form-overlay client while a form is being created, and otherwise the job's spool. pswrite either
 * appends to the buffer or flushes it and writes the bulk directly, and the text and 16-bit
 * helpers pass their bytes through pswrite. A short sink write sets PDEVF_FAILED; after that,
 * pswrite refuses and Spool_Flush only empties the buffer.
 */
#include "render/output/stream.h"

#include <cstdarg>
#include <cstring>

#include "render/layout/kvix.h"
#include "render/output/format.h"

// The form-overlay client's writer (bytes taken); absent until that client is linked in.
DWORD AddDataOverlay(FORMCLIENT* client, const BYTE* bytes, DWORD length) __attribute__((weak));

namespace {

constexpr size_t kDirectPiece = 4096;
constexpr size_t kBufferedTail = 1024;

// One write to the sink; false (and the stream failed) when it took fewer bytes.
bool SinkWrite(PDEV* pdev, const BYTE* bytes, size_t length)
{
    size_t taken = 0;
    if (CreatingForm(pdev)) {
        // Without the overlay client linked in, its address is null and nothing is taken, so any
        // non-empty write fails; a length beyond a DWORD fails too.
        if (AddDataOverlay && length <= 0xFFFFFFFFu)
            taken = AddDataOverlay(pdev->form, bytes, DWORD(length));
    } else {
        LONG_PTR r = Kvix_WriteSpool(pdev->job, bytes, length);
        // A negative result from the spool counts as nothing taken.
        taken = r > 0 ? size_t(r) : 0;
    }
    if (taken == length)
        return true;
    pdev->flags |= PDEVF_FAILED;
    return false;
}

void Empty(OUTBUF& b)
{
    b.capacity = kOutBufCapacity;
    b.length = 0;
    b.writePtr = b.data;
}

}  // namespace

void Spool_InitBuf(PDEV* pdev) { Empty(pdev->outbuf); }

int Spool_Flush(PDEV* pdev)
{
    OUTBUF& b = pdev->outbuf;
    if (b.length == 0 || (pdev->flags & PDEVF_FAILED)) {
        Empty(b);
        return 1;
    }
    bool ok = SinkWrite(pdev, b.data, b.length);
    // The buffer is emptied even when the write fell short, so those bytes are lost.
    Empty(b);
    return ok ? 1 : 0;
}

int pswrite(PDEV* pdev, const void* bytes, size_t length)
{
    if (pdev->flags & PDEVF_FAILED)
        return 0;
    OUTBUF& b = pdev->outbuf;
    const BYTE* p = static_cast<const BYTE*>(bytes);
    // Take 5000 bytes into an empty buffer: the flush sends nothing, one 4096-byte piece goes
    // direct and the last 904 bytes are buffered. Any remainder is at most 1024 bytes, which the
    // emptied buffer always holds.
    if (length > kOutBufCapacity - b.length) {
        if (!Spool_Flush(pdev))
            return 0;
        while (length > kBufferedTail) {
            size_t piece = length < kDirectPiece ? length : kDirectPiece;
            if (!SinkWrite(pdev, p, piece))
                return 0;
            p += piece;
            length -= piece;
        }
    }
    if (length) {
        std::memcpy(b.data + b.length, p, length);
        b.length += DWORD(length);
        b.writePtr = b.data + b.length;
    }
    return 1;
}

int psputs(PDEV* pdev, const char* text) { return pswrite(pdev, text, std::strlen(text)); }

int psputushort(PDEV* pdev, int count, ...)
{
    BYTE piece[128];
    size_t n = 0;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        // Only the low 16 bits reach the stream: 0xABCDEF gives CD EF, and -1 gives FF FF.
        PutBE16(piece + n, DWORD(va_arg(args, int)));
        n += 2;
        // The 128-byte scratch holds 64 values; a failed write here shows only through
        // PDEVF_FAILED.
        if (n == sizeof piece) {
            pswrite(pdev, piece, n);
            n = 0;
        }
    }
    va_end(args);
    if (n)
        pswrite(pdev, piece, n);
    return (pdev->flags & PDEVF_FAILED) ? 0 : 1;
}

int psprintf(PDEV* pdev, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    int n = VSPRINTF(text, sizeof text, format, args);
    va_end(args);
    // n is the formatted length, cut to 255 characters by the 256-byte buffer.
    return pswrite(pdev, text, size_t(n)) ? n : -1;
}
