/*
 * Builds, reads and completes form container files through the FORMIO table that each module
 * supplies. FormCoreCreate lays out the header and the four padded blocks in one allocated section
 * buffer and writes both, so the data section follows at dwDataOffset. FormCoreOpen reads the
 * header, checks it against the file size with FormHeaderValid, then reads the blocks into the
 * buffer and leaves the file at the data. FormCoreFinish must follow every data write: it appends
 * an optional EMF part and rewrites the header at offset 0, so the file must be seekable.
 * FormCoreRelease frees the buffer.
 */
#include "overlay/container/formcore.h"

#include <cstring>

namespace {

// A NULL string counts as empty, so FormCoreCreate still stores a one-byte block that holds only
// the zero.
DWORD CStringLength(LPCSTR s) { return s ? DWORD(std::strlen(s)) : 0; }

// A short write sets core->failed, and FormCoreFinish returns that flag at the end, so a caller
// that ignores this result still gets the failure reported. Zero bytes succeed without calling
// io.write.
bool WriteAll(FORMCORE* core, const FORMIO& io, const void* bytes, DWORD length)
{
    if (length == 0)
        return true;
    if (io.write(core->file, bytes, length) == length)
        return true;
    core->failed = TRUE;
    return false;
}

// A block lies inside the part of the file that the four blocks occupy.
bool BlockInside(DWORD offset, DWORD length, DWORD dataOffset)
{
    // The sum is taken in 64 bits so it cannot wrap below dataOffset; for example, offset
    // 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in a DWORD. An empty block passes at any
    // offset.
    return length == 0 || (offset >= kFormHeaderSize && ULONGLONG(offset) + length <= dataOffset);
}

// Points at a block of the section buffer; NULL for an empty block.
BYTE* BlockAt(const FORMCORE& core, DWORD offset, DWORD length)
{
    // The buffer starts right after the 60-byte header, so a file offset minus the header size
    // gives the buffer offset; for example, info1 at offset 60 is sections[0].
    return length ? core.sections + (offset - kFormHeaderSize) : nullptr;
}

// A string block holds its terminating zero.
bool StringTerminated(const BYTE* s, DWORD length) { return length == 0 || std::memchr(s, 0, length) != nullptr; }

}  // namespace

BOOL FormGeometry(const void* info1, DWORD info1Length, FORMGEOMETRY* out)
{
    if (!info1 || info1Length < kFormInfo1MinLength || !out)
        return FALSE;
    FORMINFO1 fi;
    // The record is copied into a local FORMINFO1 because the caller's bytes need not be aligned.
    std::memcpy(&fi, info1, sizeof fi);
    LONG res = fi.wResolution;
    if (res <= 0)
        return FALSE;
    out->devicePixels = {fi.wPageWidth, fi.wPageHeight};
    // Converts pixels to millimetres at res dots per inch as pixels * 25.4 / res, done in integers
    // as *254/(res*10); for example, 2400 pixels at 300 gives 609600/3000 = 203, truncated.
    out->deviceMillimeters = {LONG(fi.wPageWidth) * 254 / (res * 10), LONG(fi.wPageHeight) * 254 / (res * 10)};
    out->bounds = {fi.wLeft, fi.wTop, LONG(fi.wLeft) + fi.wPrintableWidth, LONG(fi.wTop) + fi.wPrintableHeight};
    const RECTL& b = out->bounds;
    // Converts pixels to hundredths of a millimetre as pixel * 2540 / res; for example, left 60 at
    // 300 gives 508.
    out->frame = {b.left * 2540 / res, b.top * 2540 / res, b.right * 2540 / res, b.bottom * 2540 / res};
    return TRUE;
}

BOOL FormHeaderValid(const FORMHEADER& h, ULONGLONG fileSize)
{
    if (h.dwMagic != kFormMagic || h.dwVersion > kFormVersion || h.dwHeaderSize != kFormHeaderSize)
        return FALSE;
    if (h.dwDataOffset < kFormHeaderSize || h.dwDataOffset > fileSize)
        return FALSE;
    if (ULONGLONG(h.dwDataOffset) + h.dwDataLength > fileSize)
        return FALSE;
    if (h.dwInfo1Length < kFormInfo1MinLength)
        return FALSE;
    if (!BlockInside(h.dwInfo1Offset, h.dwInfo1Length, h.dwDataOffset) ||
        !BlockInside(h.dwInfo2Offset, h.dwInfo2Length, h.dwDataOffset) ||
        !BlockInside(h.dwTitleOffset, h.dwTitleLength, h.dwDataOffset) ||
        !BlockInside(h.dwSubTitleOffset, h.dwSubTitleLength, h.dwDataOffset))
        return FALSE;
    // A zero EMF length means there is no EMF part, and its offset is then left unchecked.
    // Otherwise the part must start at or after the end of the data section and end inside the
    // file.
    if (h.dwEmfLength &&
        (h.dwEmfOffset < ULONGLONG(h.dwDataOffset) + h.dwDataLength ||
         ULONGLONG(h.dwEmfOffset) + h.dwEmfLength > fileSize))
        return FALSE;
    return TRUE;
}

BOOL FormCoreCreate(FORMCORE* core, const FORMIO& io, HANDLE file, LPCSTR title, LPCSTR subTitle,
                    const void* info1, DWORD info1Length, const void* info2, DWORD info2Length)
{
    if (!info1)
        info1Length = 0;
    if (!info2)
        info2Length = 0;
    DWORD titleLength = CStringLength(title) + 1;
    DWORD subTitleLength = CStringLength(subTitle) + 1;
    // Each block is padded to 4 bytes, and the sum is taken in 64 bits so that four lengths near
    // the limit cannot wrap. For example, title "Ab" has length 3 and takes 4 bytes.
    ULONGLONG total = ULONGLONG(Pad4(info1Length)) + Pad4(info2Length) + Pad4(titleLength) + Pad4(subTitleLength);
    if (info1Length > kFormMaxSection || info2Length > kFormMaxSection || total > kFormMaxSection)
        return FALSE;

    FORMHEADER& h = core->header;
    // Zeroing leaves dwDataLength, dwEmfOffset and dwEmfLength at 0 until Form_Write and
    // FormCoreFinish fill them.
    h = {};
    h.dwMagic = kFormMagic;
    h.dwVersion = kFormVersion;
    h.dwHeaderSize = kFormHeaderSize;
    h.dwInfo1Offset = kFormHeaderSize;
    h.dwInfo1Length = info1Length;
    h.dwInfo2Offset = h.dwInfo1Offset + Pad4(info1Length);
    h.dwInfo2Length = info2Length;
    h.dwTitleOffset = h.dwInfo2Offset + Pad4(info2Length);
    h.dwTitleLength = titleLength;
    h.dwSubTitleOffset = h.dwTitleOffset + Pad4(titleLength);
    h.dwSubTitleLength = subTitleLength;
    // The blocks follow each other at padded offsets. For info1 24, info2 26, title 3 and subtitle
    // 1, the offsets are 60, 84, 112 and 116, and the data starts at 120.
    h.dwDataOffset = h.dwSubTitleOffset + Pad4(subTitleLength);

    // io.alloc zero-fills, so the padding bytes and the string terminators are already zero; only
    // the characters are copied below.
    core->sections = static_cast<BYTE*>(io.alloc(SIZE_T(total)));
    if (!core->sections)
        return FALSE;
    core->file = file;
    core->created = 1;
    core->io = &io;
    core->info1 = BlockAt(*core, h.dwInfo1Offset, info1Length);
    core->info1Length = info1Length;
    core->info2 = BlockAt(*core, h.dwInfo2Offset, info2Length);
    core->info2Length = info2Length;
    core->title = reinterpret_cast<char*>(BlockAt(*core, h.dwTitleOffset, titleLength));
    core->subTitle = reinterpret_cast<char*>(BlockAt(*core, h.dwSubTitleOffset, subTitleLength));
    if (info1Length)
        std::memcpy(core->info1, info1, info1Length);
    if (info2Length)
        std::memcpy(core->info2, info2, info2Length);
    if (titleLength > 1)
        std::memcpy(core->title, title, titleLength - 1);
    if (subTitleLength > 1)
        std::memcpy(core->subTitle, subTitle, subTitleLength - 1);

    // This header is provisional: FormCoreFinish rewrites it once the data length is known.
    return WriteAll(core, io, &h, sizeof h) && WriteAll(core, io, core->sections, DWORD(total));
}

BOOL FormCoreOpen(FORMCORE* core, const FORMIO& io, HANDLE file)
{
    FORMHEADER& h = core->header;
    if (io.read(file, &h, sizeof h) != LONG(sizeof h))
        return FALSE;
    LONGLONG size = io.size(file);
    if (size < 0 || !FormHeaderValid(h, ULONGLONG(size)))
        return FALSE;
    // dwDataOffset is at least the header size, so this cannot wrap. Reading exactly this span
    // leaves the file at dwDataOffset, whatever gaps lie between the blocks.
    DWORD total = h.dwDataOffset - kFormHeaderSize;
    // An empty span still gets one byte, so a NULL result means only that memory ran out.
    core->sections = static_cast<BYTE*>(io.alloc(total ? total : 1));
    if (!core->sections)
        return FALSE;
    if (total && io.read(file, core->sections, total) != LONG(total))
        return FALSE;
    core->file = file;
    core->created = 0;
    core->io = &io;
    core->info1 = BlockAt(*core, h.dwInfo1Offset, h.dwInfo1Length);
    core->info1Length = h.dwInfo1Length;
    core->info2 = BlockAt(*core, h.dwInfo2Offset, h.dwInfo2Length);
    core->info2Length = h.dwInfo2Length;
    core->title = reinterpret_cast<char*>(BlockAt(*core, h.dwTitleOffset, h.dwTitleLength));
    core->subTitle = reinterpret_cast<char*>(BlockAt(*core, h.dwSubTitleOffset, h.dwSubTitleLength));
    // Each string block must hold a zero inside its length, so later string use stays inside the
    // buffer; empty blocks pass and give NULL pointers.
    return StringTerminated(reinterpret_cast<BYTE*>(core->title), h.dwTitleLength) &&
           StringTerminated(reinterpret_cast<BYTE*>(core->subTitle), h.dwSubTitleLength);
}

BOOL FormCoreFinish(FORMCORE* core, const FORMIO& io, const void* head, DWORD headLength, HANDLE emfSource)
{
    FORMHEADER& h = core->header;
    // With no head and no EMF source, no EMF part is written and the EMF fields stay as they are.
    if (emfSource || headLength) {
        static const BYTE kZeros[4] = {};
        // Pads the data to 4 bytes; for example, dwDataLength 10 gets 2 zero bytes and the EMF
        // part starts at dwDataOffset + 12.
        DWORD padding = Pad4(h.dwDataLength) - h.dwDataLength;
        WriteAll(core, io, kZeros, padding);
        h.dwEmfOffset = h.dwDataOffset + Pad4(h.dwDataLength);
        h.dwEmfLength = 0;
        if (headLength && WriteAll(core, io, head, headLength))
            h.dwEmfLength += headLength;
        if (emfSource) {
            BYTE* piece = static_cast<BYTE*>(io.alloc(kFormCopyPiece));
            if (!piece || !io.seek(emfSource, 0)) {
                core->failed = TRUE;
            } else {
                for (;;) {
                    LONG got = io.read(emfSource, piece, kFormCopyPiece);
                    if (got < 0)
                        core->failed = TRUE;
                    if (got <= 0)
                        break;
                    DWORD put = io.write(core->file, piece, DWORD(got));
                    // A count larger than what was asked is not added, so a misbehaving write
                    // cannot inflate dwEmfLength.
                    h.dwEmfLength += put <= DWORD(got) ? put : 0;
                    if (put != DWORD(got)) {
                        core->failed = TRUE;
                        break;
                    }
                }
            }
            io.release(piece);
        }
    }
    // The header is rewritten even after a failure, so its lengths match the bytes that did reach
    // the file.
    if (!io.seek(core->file, 0))
        core->failed = TRUE;
    else
        WriteAll(core, io, &h, sizeof h);
    return !core->failed;
}

void FormCoreRelease(FORMCORE* core, const FORMIO& io)
{
    io.release(core->sections);
    // Only the buffer pointer is cleared; info1, info2, title and subTitle still point into the
    // freed block.
    core->sections = nullptr;
}
