// FillHXLDevData and the settings it derives from the merged device mode.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/devmode.h"
#include "render/font/fontcache.h"
#include "render/hxl/hxl.h"
#include "render/layout/kvix.h"
#include "render/setup/setup.h"
#include "render/numbers.h"

namespace {

constexpr LONG kDpi = 600;
// Bit of dmFields that says dmTTOption is set; the substitution table is read only when it is.
constexpr DWORD DM_TTOPTION_FLAG = 0x4000;
// TrueType option under which no substitution table is loaded.
constexpr SHORT DMTT_BITMAP = 1;

// v × num / den in 64 bits, saturated to 32.
LONG Scale(LONG v, int64_t num, int64_t den) { return den ? Clamp32(int64_t(v) * num / den) : v; }

// The zoom the device mode asks for, or 100 when it is off or out of range.
LONG RequestedZoom(const DRIVERDEVMODE& d, bool& on)
{
    // Zoom counts as on only when zoomOn is 2. A percent outside kZoomMin..kZoomMax turns it off,
    // so callers see on false and 100.
    on = d.palette.zoomOn == 2;
    const LONG z = d.palette.zoomPercent;
    if (!on) return 100;
    if (z < kZoomMin || z > kZoomMax) {
        on = false;
        return 100;
    }
    return z;
}

// Page width after the layout engine's conversion onto the sheet, for the automatic zoom.
LONG ConvertedPageWidth(const PDEV* pdev)
{
    PAPERFORMAT converted{};
    // A failed conversion gives 0, which both zoom methods read as "no automatic zoom".
    if (TrueConvertSize(&pdev->layout, &pdev->pageFormat, &pdev->paperFormat, &converted) != 1) return 0;
    return converted.sizeXDots;
}

}  // namespace

const CODEROW ExtDitherData[] = {{3, 0, 0}, {257, 0, 1}, {-1, 0, 0}};
const CODEROW GammaData[] = {{10, 0, 0}, {14, 0, 1}, {18, 0, 2}, {22, 0, 3}, {-1, 0, 0}};
const CODEROW ImageEffectData[] = {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 0, 3}, {5, 0, 4}, {6, 0, 5}, {-1, 0, 0}};
const CODEROW MonoColorData[] = {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 0, 3}, {-1, 0, 0}};

// The scan stops at code -1, so every table must end in such a row. An unmatched code yields the
// first row's value.
LONG CodeTableValue(const CODEROW* table, LONG code)
{
    for (const CODEROW* r = table; r->code != -1; ++r)
        if (r->code == code) return r->value;
    return table[0].value;
}

void SetLayout(LAYOUT* l, const DRIVERDEVMODE* dm)
{
    // The whole layout is zeroed first; of the device mode, only the copy count is used.
    std::memset(l, 0, sizeof *l);
    l->layoutVersion = kLayoutVersion;
    l->layoutSize = sizeof(LAYOUT);
    l->copies = dm->dmPublic.dmCopies;
    l->simplex = 1;
    l->forwardOrder = 1;
    l->usePrintable = 1;
    l->printableOnly = 1;
    l->pagesPerSheet = 1;
    l->bookletSide = -1;
}

void SetCopies(PDEV* pdev, LONG copies)
{
    // Clamped to 1..kMaxCopies. Collating repeats in the layout, otherwise the device repeats; the
    // other count is 1, so GetCopies returns the clamped number.
    copies = copies < 1 ? 1 : copies > kMaxCopies ? kMaxCopies : copies;
    if (pdev->layout.collateJob) {
        pdev->layout.copies = copies;
        pdev->copies = 1;
    } else {
        pdev->copies = copies;
        pdev->layout.copies = 1;
    }
}

LONG GetCopies(const PDEV* pdev)
{
    // The product is taken in 64 bits and saturated; a layout count below 1 counts as 1.
    return Clamp32(int64_t(pdev->copies) * (pdev->layout.copies < 1 ? 1 : pdev->layout.copies));
}

void GetPdevPaperRow(const PDEV* pdev, PAPERENTRY* row)
{
    GetPaperData(row, pdev->devmode.dmPublic.dmPaperSize, &pdev->devmode);
    ModifyPaperData(row);
}

int SetFormMetrics(PDEV* pdev)
{
    const DRIVERDEVMODE& d = pdev->devmode;
    PAPERENTRY row;
    pdev->paperIndex = GetPaper(d.dmPublic.dmPaperSize);
    GetPdevPaperRow(pdev, &row);
    PAPERFORMAT& pf = pdev->pageFormat;
    GetPaperFormat(&pf, row, d.dmPublic.dmOrientation);
    GetPaperFormat2(&pdev->paperFormat, row);

    // Zoom state is reset on every call, so a method that sets nothing leaves 100 percent and a
    // 1/1 ratio.
    pdev->zoomPercent = 100;
    pdev->zoomNum = pdev->zoomDen = 1;
    pdev->pjlPaperWidth = row.mediaWidthDots;
    pdev->leftOffsetDots = row.blankDots;

    bool on;
    const LONG zoom = RequestedZoom(d, on);
    switch (d.palette.zoomMethod) {
    case 1:
        if (zoom != 100) {
            // Method 1 rescales the page format itself, truncating, e.g. zoom 50 turns 4961 dots
            // into 2480. Sizes and resolutions then get at least 1; offsets may reach 0.
            for (LONG* v : {&pf.sizeXDots, &pf.sizeYDots, &pf.printXDots, &pf.printYDots, &pf.leftDots, &pf.topDots,
                            &pf.resX, &pf.resY})
                *v = Scale(*v, zoom, 100);
            // A page that scales away still has a dot to draw on.
            for (LONG* v : {&pf.sizeXDots, &pf.sizeYDots, &pf.printXDots, &pf.printYDots, &pf.resX, &pf.resY})
                if (*v < 1) *v = 1;
        }
        break;
    case 2:
        if (on) {
            pdev->zoomPercent = zoom;
        } else if (pf.sizeXDots > 0) {
            const LONG w = ConvertedPageWidth(pdev);
            // Automatic zoom is converted width x 100 / page width, e.g. 4000 and 5000 give 80. A
            // failed conversion or a result out of range leaves 100.
            const LONG auto_ = w > 0 ? Scale(w, 100, pf.sizeXDots) : 100;
            pdev->zoomPercent = auto_ >= kZoomMin && auto_ <= kZoomMax ? auto_ : 100;
        }
        break;
    case 3:
        if (on) {
            pdev->zoomNum = zoom;
            pdev->zoomDen = 100;
        } else {
            // Method 3 keeps the exact width ratio as zoomNum / zoomDen; if either width is not
            // positive, the ratio stays 1/1.
            const LONG w = ConvertedPageWidth(pdev);
            if (w > 0 && pf.sizeXDots > 0) {
                pdev->zoomNum = w;
                pdev->zoomDen = pf.sizeXDots;
            }
        }
        break;
    default: break;
    }
    return 1;
}

void FillCMMInfo(PDEV* pdev)
{
    const DRIVERDEVMODE& d = pdev->devmode;
    const AUTOPALETTEITEM& ap = d.palette.palette;
    tagCMMInfo& ci = pdev->cmmInfo;
    ci.dwColors = ap.inkSet == 4 ? 0 : 1;
    ci.sAdjust[0] = ap.adjust1;
    ci.sAdjust[1] = ap.adjust2;
    ci.sAdjust[2] = ap.adjust3;
    ci.sAdjust[3] = ap.adjust4;
    ci.sAdjustAll = ap.adjustOffset;
    // Codes outside their ranges take the first value, as the code tables do.
    ci.wMatching = ap.matching >= 1 && ap.matching <= 3 ? WORD(ap.matching - 1) : 0;
    ci.wInput = ap.inputSource >= 1 && ap.inputSource <= 4 ? WORD(ap.inputSource - 1) : 0;
    // Index of the first GammaData row whose code reaches the requested gamma; a request above
    // every code gives 3.
    WORD gamma = 3;
    for (WORD i = 0; GammaData[i].code != -1; ++i)
        if (GammaData[i].code >= ap.gamma) {
            gamma = i;
            break;
        }
    ci.wGamma = gamma;
    ci.wHalftone = WORD(CodeTableValue(ExtDitherData, ap.halftoneMode));
    // Media types 257..261 map to 0..4; any other value gives 0.
    ci.wTableSet = ap.mediaType >= 257 && ap.mediaType <= 261 ? WORD(ap.mediaType - 257) : 0;
    ci.wICM = 0;
    ci.wMono = d.dmPublic.dmColor == DMCOLOR_MONOCHROME ? 1 : 0;
    ci.wMonoTRC = WORD(CodeTableValue(MonoColorData, ap.monoColor));
    ci.wEffect = ap.imageEffectOn == 2 ? 1 : 0;
    ci.wEffectKind = WORD(CodeTableValue(ImageEffectData, ap.imageEffect));

    ci.wShade = 0;
    ci.wShadeRowLen = 0;
    ci.pShade = nullptr;
    for (WORD& o : ci.wShadeOffset) o = 0;
    // Shading stays off, with the zeros set just above, unless headShadingAdjust is 2 and shading
    // data was loaded.
    if (ap.headShadingAdjust != 2 || !pdev->headShading) return;

    PAPERENTRY row;
    GetPdevPaperRow(pdev, &row);
    const PAPERFORMAT2& p = pdev->paperFormat;
    // feedDirection 1 selects the turned offset, width and length of the paper.
    const bool turned = pdev->feedDirection == 1;
    const LONG offsetX = turned ? p.offsetDots.xTurned : p.offsetDots.x;
    const LONG width = turned ? p.sizeDots.xTurned : p.sizeDots.x;
    const LONG length = turned ? p.sizeDots.yTurned : p.sizeDots.y;
    const bool label = (row.paperFlags & PRF_LABEL_STOCK) != 0;
    // Computed in 64 bits; it is clamped only per ink below, after each registration offset is
    // added.
    const int64_t a = int64_t(offsetX) + row.blankDots - get_eng_lspace(Clamp32(int64_t(width) + row.blankDots), label);
    // The colour library reads each ink's row from its offset for a whole line: offsets stay
    // inside the row for the printable width, and a line wider than a row takes no shading.
    const LONG lineWidth = turned ? p.printDots.xTurned : p.printDots.x;
    if (lineWidth > LONG(kHeadShadingRowLen)) return;
    // For a row of R entries and a line of W dots, each offset lies in 0..R - W, so the line read
    // never runs past the row.
    const int64_t maxOffset = int64_t(kHeadShadingRowLen) - std::max<LONG>(lineWidth, 0);
    const auto* hs = reinterpret_cast<const HEADSHADINGDATA*>(pdev->headShading);
    // The registration set is chosen by the paper length.
    const HEADSHADINGREGI& regi = hs->regi[GetRegiIndex(length)];
    ci.wShade = 1;
    ci.wShadeRowLen = WORD(kHeadShadingRowLen);
    // Borrowed pointer into the loaded shading block, valid only while pdev->headShading is
    // neither freed nor replaced.
    ci.pShade = reinterpret_cast<signed char*>(pdev->headShading + offsetof(HEADSHADINGDATA, table));
    const BYTE order[6] = {regi.offsetCyan,      regi.offsetMagenta,  regi.offsetYellow,
                           regi.offsetBlack,     regi.offsetLightCyan, regi.offsetLightMagenta};
    for (int i = 0; i < 6; ++i) ci.wShadeOffset[i] = WORD(std::clamp<int64_t>(a + order[i], 0, maxOffset));
}

// Overlay codes 2 to 5 each select a form mode; any other code means no form.
FORMMODE DecodeFormMode(WORD overlayMode)
{
    switch (overlayMode) {
    case 2: return kFormPrint;
    case 3: return kFormRecordPreview;
    case 4: return kFormRecord;
    case 5: return kFormHeld;
    default: return kFormNone;
    }
}

int FillHXLDevDataFrom(PDEV* pdev, const DEVMODEW* dm, LPCWSTR deviceName, const PrinterDataGetter& get)
{
    pdev->signature = pdev->signature2 = kPdevSignature;
    pdev->flags = 0;

    BOOL defaultsUsed = FALSE;
    // The previous properties are freed before the new read; a null result fails the whole fill.
    EngFreeMem(pdev->printerProperties);
    pdev->printerProperties = GetPrinterPropertiesFrom(get, &defaultsUsed);
    if (!pdev->printerProperties) return 0;

    DRIVERDEVMODE& d = pdev->devmode;
    // A refused job device mode leaves the printer's; no memory for the copies fails the enable
    // rather than printing with settings nobody asked for.
    if (SetBaseDevModeFromReg(&d, deviceName, FALSE, pdev->printer) == kDevModeNoMemory) return 0;
    // The job device mode's size includes its driver-private bytes.
    if (dm && ValidateSetDevMode(&d, dm, size_t(dm->dmSize) + dm->dmDriverExtra) == kDevModeNoMemory) return 0;
    ModifyDevMode(&d);

    SetLayout(&pdev->layout, &d);
    pdev->formMode = DecodeFormMode(d.main.overlayMode);

    // The old table is always dropped. A new one comes only when the field bit is set and the
    // option is not bitmap; a failed read leaves it null.
    EngFreeMem(pdev->ttSubst);
    pdev->ttSubst = nullptr;
    if ((d.dmPublic.dmFields & DM_TTOPTION_FLAG) && d.dmPublic.dmTTOption != DMTT_BITMAP) {
        std::vector<BYTE> bytes;
        if (ReadDataPair(get, PDI_TTFONTSUBTABLE, bytes)) pdev->ttSubst = TrueTypeSubstTableFromBytes(bytes);
    }

    InitDownloadFontCache(pdev);
    // Page and paper formats must be set before feedDirection, which reads paperFormat.
    // FillCMMInfo runs last because it needs both of them and the head-shading data.
    SetFormMetrics(pdev);
    // The paper's own feed until the first page records the sheet's: the head-shading
    // correction below reads the turned view of a turned paper.
    pdev->feedDirection = pdev->paperFormat.feedTurned == 1 ? 1 : 0;

    pdev->rasterMode = d.palette.rasterMode == 2 ? 1 : 0;
    pdev->pageCount = 0;
    SetCopies(pdev, d.dmPublic.dmCopies);
    HXL_InitStatus(pdev);
    pdev->resolution = kDpi;

    const AUTOPALETTEITEM& ap = d.palette.palette;
    pdev->printSpeed = ap.printSpeedOn == 2 ? ap.printSpeed : 0;
    // cutterUse wins over the rotary cutter when both are on.
    pdev->cutterMode = d.main.cutterUse == 2 ? 1 : d.main.rotaryCutter == 2 ? 2 : 0;
    // -1 marks JPEG as off; otherwise the requested quality is kept.
    pdev->jpegQuality = ap.jpegOn == 2 ? ap.jpegQuality : -1;
    pdev->hxl.binary = d.palette.binaryHxl != 0 ? TRUE : FALSE;
    pdev->hxl.longOperand = FALSE;
    pdev->hxl.grey = d.dmPublic.dmColor == DMCOLOR_MONOCHROME ? 2u : 0u;

    // The old shading data is freed and read again, so FillCMMInfo below sees the current block.
    EngFreeMem(pdev->headShading);
    pdev->headShading = HeadShadingDataFrom(get);

    FillCMMInfo(pdev);
    return 1;
}

int FillHXLDevData(PDEV* pdev, DEVMODEW* dm, LPWSTR deviceName)
{
    // Same fill, with printer data read through the engine for this pdev's printer.
    return FillHXLDevDataFrom(pdev, dm, deviceName, EngPrinterDataGetter(pdev->printer));
}
