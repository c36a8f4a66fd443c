/*
 * Writes an enhanced metafile through two files: the header record goes to the named file and is
 * kept current on disk, while the records go to a temporary file. Each appended record is padded
 * to 4 bytes; then the header's first 100 bytes are read back, its byte and record counts, bounds
 * and handle count are raised, and the bytes are written again. EmfOpen must come first and
 * EmfClose last; EmfClose adds the EOF record, copies the records behind the header and deletes
 * the temporary file. Created objects hold their handle indices in five 4-bit slots of w->slots,
 * one per object kind.
 */
#include "overlay/ovlform/emfwriter.h"

#include <cstring>

#include "overlay/emf/emfrecord.h"
#include "win/kernel.h"

namespace {

constexpr DWORD kHeaderFields = 100;  // the header record's fields before its description
constexpr DWORD kWritePiece = 8192;
constexpr DWORD kCopyPiece = 4096;
// Each slot holds a handle index of 1 to 15 in four bits, 0 meaning empty; e.g. slots 0x21 holds
// index 1 in slot 0 and index 2 in slot 1.
constexpr DWORD kSlotBits = 4;
constexpr DWORD kSlotCount = 5;

DWORD Slot(DWORD slots, DWORD i) { return (slots >> (kSlotBits * i)) & 0xF; }
DWORD WithSlot(DWORD slots, DWORD i, DWORD value)
{
    DWORD mask = DWORD(0xF) << (kSlotBits * i);
    return (slots & ~mask) | (value & 0xF) << (kSlotBits * i);
}
DWORD UsedSlots(DWORD slots)
{
    DWORD n = 0;
    for (DWORD i = 0; i < kSlotCount; ++i)
        n += Slot(slots, i) != 0;
    return n;
}

// Writes all bytes in pieces of at most kWritePiece; the bytes that reached the file.
DWORD WritePieces(HFILE file, const void* bytes, DWORD length)
{
    const char* p = static_cast<const char*>(bytes);
    DWORD done = 0;
    while (done < length) {
        DWORD n = length - done < kWritePiece ? length - done : kWritePiece;
        // A failed or short write ends the loop, so the result tells how far the file got.
        UINT put = _lwrite(file, p + done, n);
        if (put == UINT(HFILE_ERROR))
            break;
        done += put;
        if (put != n)
            break;
    }
    return done;
}

// Counts a record that reached the records file in the header on disk.
bool CountInHeader(EMFWRITER* w, DWORD size, bool bounds)
{
    // Only the fields before the description are read and rewritten; the description stays as
    // EmfOpen wrote it.
    ENHMETAHEADER h{};
    if (_llseek(w->header, 0, FILE_BEGIN) != 0 || _lread(w->header, &h, kHeaderFields) != kHeaderFields)
        return false;
    h.nBytes += size;
    h.nRecords += 1;
    if (bounds)
        h.rclBounds = w->bounds;
    // Index 0 stands for the metafile itself, so nHandles is one more than the slots in use, and
    // it is only ever raised.
    WORD handles = WORD(1 + UsedSlots(w->slots));
    if (handles > h.nHandles)
        h.nHandles = handles;
    return _llseek(w->header, 0, FILE_BEGIN) == 0 &&
           _lwrite(w->header, reinterpret_cast<LPCSTR>(&h), kHeaderFields) == kHeaderFields;
}

BOOL AppendParts(EMFWRITER* w, void* fixed, DWORD fixedLength, const void* body, DWORD bodyLength, bool bounds)
{
    if (!EmfIsOpen(w) || fixedLength < sizeof(EMR))
        return FALSE;
    ULONGLONG total = ULONGLONG(fixedLength) + bodyLength;
    // A record that is too large returns FALSE but leaves failed unset, so the writer goes on.
    if (total > kEmfMaxRecord)
        return FALSE;  // a record no player reads is dropped
    // e.g. a fixed part of 80 bytes and a body of 30 give a total of 110, nSize 112 and two zero
    // bytes.
    DWORD size = Pad4(DWORD(total));
    static_cast<EMR*>(fixed)->nSize = size;
    static const BYTE kZeros[4] = {};
    DWORD put = WritePieces(w->records, fixed, fixedLength);
    if (put == fixedLength && bodyLength)
        put += WritePieces(w->records, body, bodyLength);
    if (put == total && size != total)
        put += WritePieces(w->records, kZeros, size - DWORD(total));
    // recordBytes counts what reached the records file even for a broken record, and that count is
    // what EmfClose copies.
    w->recordBytes += put;
    // A short write, or a header that could not be updated, marks the writer failed, and EmfClose
    // then reports failure.
    if (put != size || !CountInHeader(w, size, bounds)) {
        w->failed = TRUE;
        return FALSE;
    }
    return TRUE;
}

void CloseFiles(EMFWRITER* w, bool* ok)
{
    // Both files are closed and the temporary file deleted even after a failure; any failing step
    // clears *ok.
    if (_lclose(w->records) != 0)
        *ok = false;
    if (_lclose(w->header) != 0)
        *ok = false;
    if (!DeleteTemporary(w->recordsName))
        *ok = false;
    w->records = 0;
    w->header = 0;
}

}  // namespace

BOOL EmfOpen(EMFWRITER* w, LPCSTR headerName, const FORMGEOMETRY& g, const LPCSTR parts[4])
{
    // title "$" subtitle "$" "$" "$", cut at the longest description, widened byte by byte.
    char text[kEmfDescriptionMax + 1] = {};
    DWORD n = 0;
    // Each part is followed by '$' while room remains; e.g. "Title", "Sub" and two empty parts
    // give "Title$Sub$$$", so n is 12.
    for (int i = 0; i < 4; ++i) {
        for (const char* p = parts[i]; p && *p && n < kEmfDescriptionMax; ++p)
            text[n++] = *p;
        if (n < kEmfDescriptionMax)
            text[n++] = '$';
    }
    WCHAR wide[kEmfDescriptionMax + 5] = {};  // the text and its padding to a multiple of 8 bytes
    for (DWORD i = 0; i < n; ++i)
        wide[i] = WCHAR(BYTE(text[i]));
    // 100 bytes of fields and 2n bytes of text, rounded up to 8: n = 12 gives (24 + 107) & ~7 =
    // 128, so 28 description bytes, the last four zero.
    DWORD headerSize = (2 * n + 107) & ~DWORD(7);
    static_assert(sizeof wide >= ((2 * kEmfDescriptionMax + 107) & ~7u) - kHeaderFields);

    *w = {};
    w->header = _lcreat(headerName, 0);
    if (w->header == HFILE_ERROR) {
        w->header = 0;
        return FALSE;
    }
    char folder[MAX_PATH];
    DWORD len = GetTempPathA(sizeof folder, folder);
    HFILE records = HFILE_ERROR;
    // GetTempFileNameA with 0 creates the file, which is why its name is deleted when it cannot be
    // opened.
    if (len && len < sizeof folder && GetTempFileNameA(folder, "EMF", 0, w->recordsName))
        records = _lcreat(w->recordsName, 0);
    if (records == HFILE_ERROR) {
        if (w->recordsName[0])
            DeleteTemporary(w->recordsName);
        _lclose(w->header);
        *w = {};
        return FALSE;
    }
    w->records = records;
    w->headerSize = headerSize;
    w->slots = 0;
    // Starts inverted, so the first point sets all four sides.
    w->bounds = {65535, 65535, 0, 0};

    ENHMETAHEADER h{};
    h.iType = EMR_HEADER;
    h.nSize = headerSize;
    // The geometry's bounds stand until the first record appended with bounds replaces them with
    // w->bounds.
    h.rclBounds = g.bounds;
    h.rclFrame = g.frame;
    h.dSignature = ENHMETA_SIGNATURE;
    h.nVersion = 0x10000;
    h.nBytes = headerSize;
    h.nRecords = 1;
    h.nHandles = 1;
    // nDescription counts the zero padding characters too.
    h.nDescription = (headerSize - kHeaderFields) / 2;
    h.offDescription = kHeaderFields;
    h.szlDevice = g.devicePixels;
    h.szlMillimeters = g.deviceMillimeters;
    DWORD descBytes = headerSize - kHeaderFields;
    if (_lwrite(w->header, reinterpret_cast<LPCSTR>(&h), kHeaderFields) != kHeaderFields ||
        _lwrite(w->header, reinterpret_cast<LPCSTR>(wide), descBytes) != descBytes) {
        bool ok = true;
        CloseFiles(w, &ok);
        *w = {};
        return FALSE;
    }
    return TRUE;
}

BOOL EmfAppend(EMFWRITER* w, void* record, DWORD size) { return AppendParts(w, record, size, nullptr, 0, true); }

BOOL EmfAppend2(EMFWRITER* w, void* fixed, DWORD fixedLength, const void* body, DWORD bodyLength)
{
    return AppendParts(w, fixed, fixedLength, body, bodyLength, true);
}

BOOL EmfSelectObject(EMFWRITER* w, DWORD index)
{
    EMRSETVALUE r{{EMR_SELECTOBJECT, sizeof r}, index};
    // The select is appended without bounds, so the header's rclBounds is not rewritten for it.
    return AppendParts(w, &r, sizeof r, nullptr, 0, false);
}

BOOL EmfDeleteObject(EMFWRITER* w, DWORD index)
{
    EMRSETVALUE r{{EMR_DELETEOBJECT, sizeof r}, index};
    return EmfAppend(w, &r, sizeof r);
}

DWORD EmfTakeIndex(EMFWRITER* w, DWORD kindOrStock)
{
    // A stock object keeps its flagged number as its index; its number is sorted into the slot of
    // pens (WHITE_PEN to NULL_PEN), brushes (up to NULL_BRUSH), fonts or the palette.
    if (kindOrStock & ENHMETA_STOCK_OBJECT) {
        DWORD n = kindOrStock & ~ENHMETA_STOCK_OBJECT;
        int slot = -1;
        if (n >= WHITE_PEN && n <= NULL_PEN)
            slot = 0;
        else if (n <= NULL_BRUSH)
            slot = 1;
        else if (n == DEFAULT_PALETTE)
            slot = 4;
        else if ((n >= OEM_FIXED_FONT && n <= SYSTEM_FONT + 1) || n == 16 || n == DEFAULT_GUI_FONT)
            slot = 2;
        if (slot >= 0 && Slot(w->slots, DWORD(slot))) {
            EmfDeleteObject(w, Slot(w->slots, DWORD(slot)));
            w->slots = 0;
        }
        return kindOrStock;
    }
    // Kinds 1 to 5 use slots 0 to 4; kind 0 wraps above kSlotCount and gets index 0.
    DWORD slot = kindOrStock - 1;
    if (slot >= kSlotCount)
        return 0;
    // A kind holds at most one created object: the old one gets a DELETEOBJECT record, and its
    // index is reused for the new one.
    if (DWORD held = Slot(w->slots, slot)) {
        EmfDeleteObject(w, held);
        return held;
    }
    // e.g. with a pen holding index 1 in slot 0, the first brush gets 1 + 1 = 2.
    DWORD index = 1 + UsedSlots(w->slots);
    w->slots = WithSlot(w->slots, slot, index);
    return index;
}

void EmfGrow(EMFWRITER* w, LONG x, LONG y) { EmfGrowBounds(w->bounds, x, y); }

bool DeleteTemporary(LPCSTR name)
{
    if (DeleteFileA(name))
        return true;
    // If the first delete fails, a second try is made, and when that also fails the file is marked
    // for deletion at reboot; the result is false either way.
    if (!DeleteFileA(name))
        MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return false;
}

BOOL EmfClose(EMFWRITER* w)
{
    if (!EmfIsOpen(w))
        return FALSE;
    // nSizeLast repeats the record's 20 bytes, and offPalEntries 16 points just past the fields,
    // since there are no palette entries.
    EMREOF eof{{EMR_EOF, sizeof eof}, 0, 16, sizeof eof};
    bool ok = EmfAppend(w, &eof, sizeof eof) != FALSE;
    if (_llseek(w->records, 0, FILE_BEGIN) != 0 || _llseek(w->header, 0, FILE_END) == HFILE_ERROR)
        ok = false;
    char* piece = ok ? static_cast<char*>(GlobalAlloc(GPTR, kCopyPiece)) : nullptr;
    if (!piece)
        ok = false;
    // The copy stops at the first failing read or write, and the file then holds only part of the
    // records.
    for (DWORD left = w->recordBytes; ok && left;) {
        DWORD n = left < kCopyPiece ? left : kCopyPiece;
        if (_lread(w->records, piece, n) != n || _lwrite(w->header, piece, n) != n)
            ok = false;
        left -= n;
    }
    if (piece)
        GlobalFree(piece);
    if (!ok)
        w->failed = TRUE;  // the metafile is incomplete
    // CloseFiles runs on every path once the writer is open, so the temporary file is removed even
    // when the copy failed.
    CloseFiles(w, &ok);
    // TRUE only when the EOF record, the copy and the closing all worked and no earlier append
    // failed.
    return ok && !w->failed;
}
