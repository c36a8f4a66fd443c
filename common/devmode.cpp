/*
 * Builds, loads and merges the driver's settings record: a public DEVMODEW followed by the private
 * parts main, palette, part3, part4 and part5. SetBaseDevMode writes the defaults,
 * SetBaseDevModeFromReg lays the record stored with the printer over them, and ValidateSetDevMode
 * takes an incoming record into the working one. ConvertDevmode is the step all of these share: it
 * copies the public and private bytes, each up to the smaller of the two sizes, while the
 * destination keeps its own version and sizes. Private parts are taken only when the converted
 * copy carries kDmExtraSignature.
 */
#include "common/devmode.h"

#include <cstring>
#include <memory>
#include <new>

#include "win/kernel.h"

namespace {

// Bytes up to and including dmDriverExtra; this covers dmSpecVersion, dmSize and dmDriverExtra,
// which must be readable before any size in the record can be used.
constexpr size_t kSizeWordsEnd = offsetof(DEVMODEW, dmDriverExtra) + sizeof(WORD);
constexpr LONG kSlotBase = 256;  // private bytes ahead of the slots, as the merge counts them

void ZeroFill(void* p, size_t n) { std::memset(p, 0, n); }

void SetPart3(DMEXTRA_PART3& p)
{
    p = {};
    p.size = sizeof(DMEXTRA_PART3);
    p.value1 = -1;
    p.value2 = -1;
}

void SetPart4(DMEXTRA_PART4& p)
{
    p = {};
    p.size = sizeof(DMEXTRA_PART4);
    p.signature = kDmPart4Signature;
}

void SetPart5(DMEXTRA_PART5& p)
{
    p = {};
    p.size = sizeof(DMEXTRA_PART5);
    p.value = 198;
    const WORD words[6] = {3, 0, 0, 1, 1, 0};
    std::memcpy(p.words, words, sizeof words);
}

// The form name up to and including its NUL, at most the whole field.
void CopyFormName(CHAR (&dst)[128], const CHAR (&src)[128])
{
    size_t n = 0;
    while (n < sizeof src && src[n])
        ++n;
    // The NUL is copied when it is found, so "A4" copies 3 bytes; a name filling all 128 bytes is
    // copied without one.
    std::memcpy(dst, src, n < sizeof src ? n + 1 : n);
}

// Slots the merge copies for a private part of extra bytes: 25 for the current layout, never
// negative, never more than the record holds.
int SlotCount(LONG extra)
{
    // The count is clamped so the result is always 1 to kCustomPaperSlots, or 0 below the base.
    // Example: extra = 256 + 2 * sizeof(CUSTOMPAPER) + 10 gives n = 2 and 3 slots.
    if (extra < kSlotBase)
        return 0;
    LONG n = (extra - kSlotBase) / LONG(sizeof(CUSTOMPAPER));
    return int((n < kCustomPaperSlots - 1 ? n : kCustomPaperSlots - 1) + 1);
}

void MergeMain(DMEXTRA_MAIN& w, const DMEXTRA_MAIN& t, DMEXTRA_PALETTE& wp, WORD tExtra)
{
    // Only fields whose present bit is set in the incoming record are taken; the others keep their
    // working values. The legacy zoom, dither, media type, head shading, image effect and mono
    // colour land in the palette part, not in main.
    const DWORD f = t.presentFlags;
    if (f & DMPRESENT_ROTATE180)
        w.rotate180 = t.rotate180;
    if (f & DMPRESENT_ZOOM) {
        // A negative zoom turns zoom off and leaves the stored percent as it was.
        if (t.legacyZoom < 0) {
            wp.zoomOn = 0;
        } else {
            wp.zoomOn = 1;
            wp.zoomPercent = WORD(t.legacyZoom);
        }
    }
    if (f & DMPRESENT_DITHER)
        wp.palette.halftoneMode = t.legacyDither;
    if (f & DMPRESENT_MEDIATYPE)
        wp.palette.mediaType = t.legacyMediaType;
    if (f & DMPRESENT_HEADSHADING)
        wp.palette.headShadingAdjust = t.headShadingPrint;
    if (f & DMPRESENT_OVERLAY) {
        w.overlayMode = t.overlayMode;
        w.overlayLogic = t.overlayLogic;
        CopyFormName(w.overlayFormName, t.overlayFormName);
    }
    if (f & DMPRESENT_CUTTER) {
        w.cutterUse = t.cutterUse;
        w.cutterReserved1 = t.cutterReserved1;
        w.cutterReserved2 = t.cutterReserved2;
        w.cutInterval = t.cutInterval;
    }
    if (f & DMPRESENT_ROTARYCUTTER)
        w.rotaryCutter = t.rotaryCutter;
    if (f & DMPRESENT_IMAGEEFFECT)
        wp.palette.imageEffect = t.legacyImageEffect;
    if (f & DMPRESENT_MONOCOLOR)
        wp.palette.monoColor = t.legacyMonoColor;
    if (f & DMPRESENT_CUSTOMPAPER) {
        // Slots come from outside: one that the paper rows cannot hold keeps the base slot.
        const int n = SlotCount(tExtra);
        for (int i = 0; i < n; ++i)
            if (CustomPaperFits(t.customPaper[i]))
                w.customPaper[i] = t.customPaper[i];
    }
}

void MergePublic(DEVMODEW& w, const DEVMODEW& t)
{
    // Orientation and colour are reduced to their two allowed values, and copies outside 1..9999
    // become 1. Length and width are taken only as a pair. Each field taken also sets its bit in
    // the working dmFields.
    const DWORD f = t.dmFields;
    if (f & DM_ORIENTATION) {
        w.dmOrientation = t.dmOrientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        w.dmFields |= DM_ORIENTATION;
    }
    if (f & DM_PAPERSIZE) {
        w.dmPaperSize = t.dmPaperSize;
        w.dmFields |= DM_PAPERSIZE;
    }
    if ((f & (DM_PAPERLENGTH | DM_PAPERWIDTH)) == (DM_PAPERLENGTH | DM_PAPERWIDTH)) {
        w.dmPaperLength = t.dmPaperLength;
        w.dmPaperWidth = t.dmPaperWidth;
        w.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    }
    if (f & DM_FORMNAME) {
        CopyStringW(w.dmFormName, t.dmFormName, CCHFORMNAME);
        w.dmFields |= DM_FORMNAME;
    }
    if (f & DM_COPIES) {
        w.dmCopies = t.dmCopies >= 1 && t.dmCopies <= 9999 ? t.dmCopies : 1;
        w.dmFields |= DM_COPIES;
    }
    if (f & DM_COLOR) {
        w.dmColor = t.dmColor == DMCOLOR_COLOR ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
        w.dmFields |= DM_COLOR;
    }
}

}  // namespace

bool CustomPaperFits(const CUSTOMPAPER& s)
{
    // The name must end within its own field.
    if (std::memchr(s.paperName, 0, sizeof s.paperName) == nullptr)
        return false;
    if (s.sheetType < 1 || s.sheetType > 6 || s.width == 0 || s.length == 0)
        return false;
    // Sums are taken in DWORD; the margins of each axis must leave some of the sheet free.
    if (DWORD(s.marginLeft) + s.marginRight >= s.width || DWORD(s.marginTop) + s.marginBottom >= s.length)
        return false;
    // Every length of the row, the pitch across the web included, in 16-bit dots.
    const DWORD longest = DWORD(s.width > s.length ? s.width : s.length) + s.spacing + s.blank;
    // Unit 1 scales by 6; any other unit scales by 600/254, rounded to the nearest dot, so 2540
    // gives 6000 and 1 gives 2.
    const DWORD dots = s.unit == 1 ? longest * 6 : (longest * 600 + 127) / 254;
    return dots <= 0xFFFF && DWORD(s.gap) <= longest;
}

void CopyStringW(LPWSTR dst, LPCWSTR src, size_t size)
{
    if (!dst || size == 0)
        return;
    size_t i = 0;
    // Copies at most size - 1 characters; a null source gives an all-zero field. The remainder is
    // zero-filled, so the result always ends in a NUL.
    for (; src && i + 1 < size && src[i]; ++i)
        dst[i] = src[i];
    for (; i < size; ++i)
        dst[i] = 0;
}

int SetBaseDevMode(DRIVERDEVMODE* dm, LPCWSTR deviceName)
{
    // Zeroing first leaves every field not set below at 0.
    ZeroFill(dm, sizeof *dm);
    DEVMODEW& p = dm->dmPublic;
    CopyStringW(p.dmDeviceName, deviceName, CCHDEVICENAME);
    p.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_FORMNAME;
    p.dmSpecVersion = kDmSpecVersion;
    p.dmDriverVersion = kDmDriverVersion;
    p.dmSize = kDmPublicSize;
    p.dmDriverExtra = kDmExtraSize;
    p.dmOrientation = DMORIENT_PORTRAIT;
    p.dmPaperSize = DMPAPER_A4;
    CopyStringW(p.dmFormName, u"A4", CCHFORMNAME);
    p.dmScale = 100;
    p.dmCopies = 1;
    p.dmDefaultSource = 7;
    p.dmPrintQuality = 600;
    p.dmColor = DMCOLOR_MONOCHROME;
    p.dmDuplex = 1;
    p.dmYResolution = 600;
    p.dmTTOption = 3;
    p.dmCollate = 0;

    DMEXTRA_MAIN& m = dm->main;
    m.extraSize = sizeof(DMEXTRA_MAIN);
    m.signature = kDmExtraSignature;
    m.presentFlags = kDmPresentFlags;
    m.overlayMode = 1;
    m.overlayLogic = 4;
    m.cutterUse = 1;
    m.rotaryCutter = 1;
    m.rotate180 = 1;
    m.headShadingPrint = 2;
    m.legacyZoom = 100;
    m.legacyDither = 3;
    m.legacyMediaType = 257;

    DMEXTRA_PALETTE& pal = dm->palette;
    pal.paletteSize = sizeof(DMEXTRA_PALETTE);
    pal.outputPaper = kOutputPaperNone;
    pal.zoomOn = 1;
    pal.zoomPercent = 100;
    pal.rasterMode = 1;
    pal.binaryHxl = 0;
    pal.zoomMethod = 3;

    SetPart3(dm->part3);
    SetPart4(dm->part4);
    SetPart5(dm->part5);
    return 1;
}

int SetBaseDevModeFromReg(DRIVERDEVMODE* dm, LPCWSTR deviceName, BOOL, HANDLE printer)
{
    SetBaseDevMode(dm, deviceName);
    DWORD needed = 0;
    // The first call only asks for the size. Success with no buffer, any other error, or a size of
    // 0 leaves the defaults in place and still returns 1.
    if (GetPrinterW(printer, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return 1;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[needed]);
    // Only a failed allocation returns kDevModeNoMemory; every other failure below keeps the
    // defaults and returns 1.
    if (!buffer)
        return kDevModeNoMemory;
    if (!GetPrinterW(printer, 2, buffer.get(), needed, &needed))
        return 1;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.get());
    const DEVMODEW* stored = info->pDevMode;
    if (!stored)
        return 1;
    // The spooler's buffer holds the stored record whole behind the PRINTER_INFO_2.
    const BYTE* end = buffer.get() + needed;
    const auto* start = reinterpret_cast<const BYTE*>(stored);
    // pDevMode must point inside the returned buffer before any of its size words are read.
    if (start < buffer.get() || start >= end)
        return 1;
    // Converting into a copy of the defaults means bytes the stored record lacks keep their
    // default values, and a failure leaves *dm untouched.
    DRIVERDEVMODE converted = *dm;
    if (ConvertDevmode(stored, size_t(end - start), &converted.dmPublic, sizeof converted) <= 0)
        return 1;
    // A private part that is not ours (another driver's record) is not taken.
    if (converted.main.signature != kDmExtraSignature)
        std::memcpy(&converted.main, &dm->main, sizeof *dm - sizeof(DEVMODEW));
    *dm = converted;
    return 1;
}

WORD CheckDevmodeVersion(const DEVMODEW* dm, size_t bufferSize)
{
    // Null, or a buffer too short for the size words, gives 0. Three public sizes map to fixed
    // versions whatever dmSpecVersion says. Any other size returns dmSpecVersion itself, and a 0
    // there also counts as failure to the caller.
    if (!dm || bufferSize < kSizeWordsEnd)
        return 0;
    switch (dm->dmSize) {
    case 188:
        return 0x320;
    case 212:
        return 0x400;
    case 220:
        return 0x401;
    default:
        return dm->dmSpecVersion;
    }
}

LONG ConvertDevmode(const DEVMODEW* in, size_t inSize, DEVMODEW* work, size_t workSize)
{
    const WORD inVersion = CheckDevmodeVersion(in, inSize);
    const WORD workVersion = CheckDevmodeVersion(work, workSize);
    if (inVersion == 0 || workVersion == 0)
        return -1;
    const size_t inPublic = in->dmSize, inExtra = in->dmDriverExtra;
    const size_t workPublic = work->dmSize, workExtra = work->dmDriverExtra;
    // Each record's declared public and private sizes must fit in its own buffer.
    if (inPublic + inExtra > inSize || workPublic + workExtra > workSize)
        return -1;

    const WORD driverVersion = work->dmDriverVersion;
    const size_t publicBytes = inPublic < workPublic ? inPublic : workPublic;
    // memmove allows the two records to overlap. The destination's driver version is saved
    // beforehand and its sizes are restored after the copy. Example: with in at 220 bytes and work
    // at 212, 212 bytes are copied, and in's private part, read from offset 220, lands at work +
    // 212.
    std::memmove(work, in, publicBytes);
    work->dmSpecVersion = workVersion;
    work->dmDriverVersion = driverVersion;
    work->dmSize = WORD(workPublic);
    work->dmDriverExtra = WORD(workExtra);

    const size_t extraBytes = inExtra < workExtra ? inExtra : workExtra;
    std::memmove(reinterpret_cast<BYTE*>(work) + workPublic, reinterpret_cast<const BYTE*>(in) + inPublic, extraBytes);
    return LONG(publicBytes + extraBytes);
}

int ValidateSetDevMode(DRIVERDEVMODE* work, const DEVMODEW* in, size_t inSize)
{
    if (!in)
        return 1;
    // The merge works on a heap copy of the working record, so a failed conversion leaves *work
    // unchanged.
    std::unique_ptr<DRIVERDEVMODE> t(new (std::nothrow) DRIVERDEVMODE(*work));
    if (!t)
        return kDevModeNoMemory;
    // A conversion failure returns 0, whereas a null record returns 1 with nothing changed.
    if (ConvertDevmode(in, inSize, &t->dmPublic, sizeof *t) <= 0)
        return 0;
    // The palette is replaced before MergeMain runs, because MergeMain writes the legacy fields
    // into work->palette; reversing the order would lose them. Public fields merge whatever the
    // signature.
    if (t->main.signature == kDmExtraSignature) {
        work->palette = t->palette;
        work->part3 = t->part3;
        work->part5 = t->part5;
        work->part4 = t->part4;
        MergeMain(work->main, t->main, work->palette, t->dmPublic.dmDriverExtra);
    }
    MergePublic(work->dmPublic, t->dmPublic);
    return 1;
}

void ModifyDevMode(DRIVERDEVMODE* dm) { dm->palette.outputPaper = kOutputPaperNone; }

// Sections 1 to 5 give the private parts in record order; any other value gives the start of the
// record.
void* GetPartsOffsetDevMode(DRIVERDEVMODE* dm, int section)
{
    switch (section) {
    case 1:
        return &dm->main;
    case 2:
        return &dm->palette;
    case 3:
        return &dm->part3;
    case 4:
        return &dm->part4;
    case 5:
        return &dm->part5;
    default:
        return dm;
    }
}
