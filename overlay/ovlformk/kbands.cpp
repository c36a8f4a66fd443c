// The band recorder: raster bands of a form being created become EMF records in a side
// file; the close sequence puts the in-memory header and those records into the form.
#include <cstring>

#include "overlay/container/formcomment.h"
#include "overlay/emf/emfrecord.h"
#include "overlay/ovlformk/kform.h"
#include "overlay/ovlformk/ovlformk.h"
#include "overlay/raster/formraster.h"

namespace {

// The module's own folder for side files; each is created exclusively and removes itself
// when closed.
const WCHAR SideFolder[] = u"\\??\\c:\\OVLFORMK";
constexpr int kSideAttempts = 16;
constexpr DWORD kCommentOverhead = 16;
constexpr DWORD kMaxClipRects = 0x100000;

bool CreateSideFile(OVLFORMK* form)
{
    HANDLE folder = nullptr;
    if (!NT_SUCCESS(KOpen(SideFolder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN_IF,
                          FILE_DIRECTORY_FILE, &folder)))
        return false;
    ZwClose(folder);

    constexpr SIZE_T kFolder = sizeof SideFolder / sizeof(WCHAR) - 1;
    WCHAR* name = form->sideName;
    std::memcpy(name, SideFolder, kFolder * sizeof(WCHAR));
    SIZE_T n = kFolder;
    for (WCHAR c : u"\\EMF")
        if (c)
            name[n++] = c;
    SideFileDigits(reinterpret_cast<uintptr_t>(form), name + n);
    n += 8;
    for (int attempt = 0; attempt < kSideAttempts; ++attempt) {
        SIZE_T end = n;
        if (attempt) {  // another file holds the name: add a suffix
            name[end++] = u'.';
            if (attempt >= 10)
                name[end++] = WCHAR(u'0' + attempt / 10);
            name[end++] = WCHAR(u'0' + attempt % 10);
        }
        name[end] = 0;
        HANDLE file = nullptr;
        NTSTATUS s = KOpen(name, GENERIC_WRITE | GENERIC_READ | DELETE, FILE_SHARE_WRITE, FILE_CREATE,
                           FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, &file);
        if (NT_SUCCESS(s)) {
            form->core.second = file;
            return true;
        }
        if (static_cast<uint32_t>(s) != STATUS_OBJECT_NAME_COLLISION)
            break;
    }
    name[0] = 0;
    return false;
}

// Append rule: nSize rounded up to 4 and stored, written, then counted.
bool Append(OVLFORMK* form, void* record, DWORD size)
{
    size = Pad4(size);
    static_cast<EMR*>(record)->nSize = size;
    return Form_WriteEMF(reinterpret_cast<HFORM>(form), record, LONG(size)) == LONG(size);
}

bool AppendComment(OVLFORMK* form, BYTE code)
{
    BYTE record[EmfCommentSize(1, kCommentOverhead)];
    return Append(form, record, EmfBuildComment(record, &code, 1, kCommentOverhead));
}

bool AppendStretchMode(OVLFORMK* form)
{
    EMRSETSTRETCHBLTMODE m{{EMR_SETSTRETCHBLTMODE, sizeof m}, HALFTONE};
    return Append(form, &m, sizeof m);
}

// A clip region the clip record can carry: rectangles behind a header of its own size.
bool ClipUsable(const RGNDATA* clip)
{
    const RGNDATAHEADER& rdh = clip->rdh;
    return rdh.dwSize == sizeof(RGNDATAHEADER) && rdh.iType == RDH_RECTANGLES && rdh.nCount <= kMaxClipRects;
}

// The clip record of a band. Without it the band would be drawn under the clip of the band
// before, so a record that cannot be built fails the form.
bool AppendClip(OVLFORMK* form, const RGNDATA* clip)
{
    const RGNDATAHEADER& rdh = clip->rdh;
    DWORD regionSize = sizeof(RGNDATAHEADER) + 16 * rdh.nCount;
    DWORD size = EmfClipSize(regionSize);
    auto* record = static_cast<BYTE*>(KAlloc(size));
    if (!record) {
        form->core.failed = TRUE;
        return false;
    }
    EmfBuildClip(record, clip, regionSize);
    bool ok = Append(form, record, size);
    KFree(record);
    return ok;
}

// STRETCHDIBITS of the band, palette-reduced when it holds few colours.
bool AppendPicture(OVLFORMK* form, LONG destX, LONG destY, LONG sourceX, LONG sourceY, LONG width, LONG height,
                   const BYTE* bits, const BITMAPINFOHEADER& header)
{
    DWORD rows = DWORD(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    DWORD bitsSize = DibRowBytes(header.biWidth, 24) * rows;
    static thread_local FORMPALETTE palette;
    bool reduce = CountColors(header, bits, bitsSize, &palette);
    DWORD cbBmi = reduce ? ReducedInfoSize(palette.count) : DWORD(sizeof(BITMAPINFOHEADER));
    DWORD cbBits = reduce ? ReducedBitsSize(header, palette.count) : bitsSize;
    ULONGLONG size = sizeof(EMRSTRETCHDIBITS) + ULONGLONG(cbBmi) + cbBits;
    auto* record = size <= kEmfMaxRecord ? static_cast<BYTE*>(KAlloc(SIZE_T(size))) : nullptr;
    if (!record) {
        form->core.failed = TRUE;  // the band is lost: the form is not whole
        return false;
    }
    EMFBLIT blit{destX, destY, width, height, sourceX, sourceY, width, height, SRCCOPY};
    EMRSTRETCHDIBITS r = EmfStretchDIBitsHead(blit, cbBmi, cbBits);
    std::memcpy(record, &r, sizeof r);
    BYTE* info = record + sizeof r;
    if (reduce) {
        ReducePalette(header, bits, bitsSize, palette, TRUE, info, cbBmi, info + cbBmi, cbBits);
    } else {
        BITMAPINFOHEADER copy = header;
        copy.biSize = sizeof copy;
        std::memcpy(info, &copy, sizeof copy);
        std::memcpy(info + cbBmi, bits, cbBits);
    }
    bool ok = Append(form, record, DWORD(size));
    KFree(record);
    return ok;
}

bool BandHeaderUsable(const BITMAPINFOHEADER& h)
{
    return h.biSize >= sizeof(BITMAPINFOHEADER) && h.biWidth > 0 && h.biHeight != 0 && h.biHeight != INT32_MIN &&
           h.biPlanes == 1 && h.biBitCount == 24 && h.biCompression == BI_RGB;
}

}  // namespace

void InitEmfHeader(OVLFORMK* form, const FORMGEOMETRY& g)
{
    ENHMETAHEADER& h = form->emfHeader.head;
    std::memset(&form->emfHeader, 0, sizeof form->emfHeader);
    h.iType = EMR_HEADER;
    h.nSize = sizeof(KFORMEMFHEADER);
    h.rclBounds = g.bounds;
    h.rclFrame = g.frame;
    h.dSignature = ENHMETA_SIGNATURE;
    h.nVersion = 0x10000;
    h.nBytes = sizeof(KFORMEMFHEADER);
    h.nRecords = 1;
    h.nHandles = 1;
    h.nDescription = 50;
    h.offDescription = 100;
    h.szlDevice = g.devicePixels;
    h.szlMillimeters = g.deviceMillimeters;
    form->emfHeaderSize = sizeof(KFORMEMFHEADER);
}

BOOL FinishEmf(OVLFORMK* form)
{
    EMREOF eof{{EMR_EOF, sizeof eof}, 0, 16, sizeof eof};
    Append(form, &eof, sizeof eof);
    return FormCoreFinish(&form->core, kKernelIo, &form->emfHeader, form->emfHeaderSize, form->core.second);
}

extern "C" {

LONG WINAPI Form_WriteEMF(HFORM h, const void* record, LONG size)
{
    OVLFORMK* form = AsKForm(h);
    if (!form || !form->core.created || !record || size < LONG(sizeof(EMR)) || size % 4)
        return 0;
    EMR emr;
    std::memcpy(&emr, record, sizeof emr);
    if (emr.nSize != DWORD(size))
        return 0;
    if (!form->core.second && !CreateSideFile(form)) {
        form->core.failed = TRUE;
        return 0;
    }
    DWORD put = kKernelIo.write(form->core.second, record, DWORD(size));
    if (put != DWORD(size)) {
        form->core.failed = TRUE;  // the picture is cut short
        return LONG(put);
    }
    form->emfHeader.head.nBytes += DWORD(size);
    form->emfHeader.head.nRecords += 1;
    return size;
}

LONG WINAPI Form_CopyBits(HFORM h, LONG destX, LONG destY, LONG sourceX, LONG sourceY, LONG width, LONG height,
                          const void* bits, const BITMAPINFOHEADER* bitmapHeader, const RGNDATA* clipRegion)
{
    OVLFORMK* form = AsKForm(h);
    if (!form || !form->core.created || !bits || !bitmapHeader)
        return 0;
    BITMAPINFOHEADER header;
    std::memcpy(&header, bitmapHeader, sizeof header);
    // A band that cannot be recorded as asked is refused before anything of it is written.
    if (!BandHeaderUsable(header) || (clipRegion && !ClipUsable(clipRegion)))
        return 0;
    AppendComment(form, FORMCOMMENT_STRETCHDIBITS);
    if (clipRegion)
        AppendClip(form, clipRegion);
    AppendStretchMode(form);
    if (AppendPicture(form, destX, destY, sourceX, sourceY, width, height, static_cast<const BYTE*>(bits), header)) {
        RECTL& b = form->emfHeader.head.rclBounds;
        EmfGrowBounds(b, destX, destY);
        EmfGrowBounds(b, destX + width, destY + height);
        EmfGrowBounds(b, sourceX, sourceY);
        EmfGrowBounds(b, sourceX + width, sourceY + height);
    }
    AppendComment(form, FORMCOMMENT_END);
    return height;
}

}  // extern "C"
