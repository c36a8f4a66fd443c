/*
 * Builds the PJL and HXL byte framing of a print job and hands it to the layout engine: the job
 * header when the document starts, the job footer when it ends, the page header as typed segments,
 * and the page footer. Each builder writes into a fixed buffer through Text, which remembers
 * whether any piece failed to fit. When a piece fails, the partial bytes are never passed on and
 * the call returns -5. Coded device-mode values become header text through small code tables, each
 * with a fixed fallback. While a form is being recorded, the page header and footer bytes go to
 * the form writer instead of the layout engine.
 */
#include "render/pjl/pjl.h"

#include <cstdio>
#include <cstring>

#include "render/form/formclient.h"
#include "render/hxl/hxl.h"
#include "render/layout/kvix.h"
#include "render/output/stream.h"
#include "render/setup/setup.h"

namespace {

struct CodeText {
    LONG code;
    const char* text;
};

// The text of a code; the fallback when no row has it.
template <size_t N>
const char* TextOf(const CodeText (&rows)[N], LONG code, const char* fallback)
{
    // Linear scan in which the first matching row wins, so a duplicate code later in a table is
    // never reached.
    for (const CodeText& r : rows)
        if (r.code == code) return r.text;
    return fallback;
}

// A text assembled in a fixed buffer; any piece that does not fit fails the whole.
class Text {
public:
    Text(BYTE* data, size_t size) : buf_{data, DWORD(size), 0} {}
    HXLBUF* buf() { return &buf_; }
    // Failure is sticky: later pieces are still attempted, but once any write returns a negative
    // count, ok() stays false for good.
    void Put(const char* s) { Check(WriteDataCommand(nullptr, s, -1, &buf_)); }
    void Check(int placed)
    {
        if (placed < 0) ok_ = false;
    }
    void Number(const char* name, LONG v)
    {
        char line[96];
        std::snprintf(line, sizeof line, pjl::kSetNumber, name, int(v));
        Put(line);
    }
    void Value(const char* name, const char* v)
    {
        char line[96];
        std::snprintf(line, sizeof line, pjl::kSetText, name, v);
        Put(line);
    }
    void FormOverlay(const char* name, LONG v)
    {
        char line[96];
        std::snprintf(line, sizeof line, pjl::kFormOverlay, name, int(v));
        Put(line);
    }
    bool ok() const { return ok_; }
    DWORD length() const { return buf_.length; }

private:
    HXLBUF buf_;
    bool ok_ = true;
};

// The buffer comes back zeroed, and each caller releases it with EngFreeMem on every path after
// allocation.
BYTE* AllocBuffer(size_t size) { return static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, ULONG(size), kMemTag)); }

// Picks the turned pair when the paper is fed long edge first, so the header's widths and heights
// follow the feed direction.
SIZEL View(const PAIRPAIR& p, bool turned) { return turned ? SIZEL{p.xTurned, p.yTurned} : SIZEL{p.x, p.y}; }

}  // namespace

const char* PjlMediaType(LONG v)
{
    static const CodeText rows[] = {{258, "GLOSSY"}, {259, "MIRRORCOAT"}, {260, "IJPOSTCARD"}, {261, "ENVELOPE"}};
    // For example, code 258 gives "GLOSSY", while 0 or any code outside 258–261 gives "MATCOAT".
    return TextOf(rows, v, "MATCOAT");
}

const char* PjlSheetType(LONG v) { return pjl::SheetTypeName(v); }

const char* PjlCutterMode(LONG v)
{
    static const CodeText rows[] = {{0, "NONE"}, {1, "CUTTER"}, {2, "ROTARYCUTTER"}};
    return TextOf(rows, v, "NONE");
}

const char* PjlScreen(LONG v)
{
    static const CodeText rows[] = {{1, "PHOTO"}, {2, "GRAPHICS"}, {3, "NONE"}};
    return TextOf(rows, v, "PHOTO");
}

const char* PjlTranslateLine(LONG v)
{
    static const CodeText rows[] = {{1, "CG"}, {2, "VIDEO"}, {3, "SCANNER"}, {4, "DIGITALCAMERA"}};
    return TextOf(rows, v, "CG");
}

const char* PjlMonoColor(LONG v)
{
    static const CodeText rows[] = {{1, "CYAN"}, {2, "MAGENTA"}, {3, "YELLOW"}};
    return TextOf(rows, v, "BLACK");
}

const char* PjlOverlayMode(LONG v)
{
    static const CodeText rows[] = {{1, "OR"}, {2, "AND"}, {3, "XOR"}};
    return TextOf(rows, v, "MASK");
}

LONG BuildJobHeader(const PDEV* pdev, char* buffer, size_t size)
{
    const DRIVERDEVMODE& d = pdev->devmode;
    const AUTOPALETTEITEM& ap = d.palette.palette;
    const PAPERFORMAT2& p = pdev->paperFormat;
    // Only feedDirection 1 counts as long edge first; any other value is sent as short edge first.
    const bool lef = pdev->feedDirection == 1;
    PAPERENTRY row;
    GetPdevPaperRow(pdev, &row);

    Text t(reinterpret_cast<BYTE*>(buffer), size);
    t.Put(pjl::kUel);
    t.Number("TIMEOUT", 0);
    t.Number("POWERSAVE", 0);
    t.Number("COPIES", pdev->copies);
    t.Value("PAPER", "UNIVERSAL");
    // The paper width comes from the paper-table row and is not turned, unlike the measures below
    // it.
    t.Number("PAPERWIDTH", row.mediaWidthDots);
    t.Number("PAPERHEIGHT", View(p.sizeDots, lef).cy);
    t.Number("PAGEWIDTH", View(p.printDots, lef).cx);
    t.Number("PAGEHEIGHT", View(p.printDots, lef).cy);
    // The row's blank dots are added to the turned left offset; for example, an offset of 50 and
    // 20 blank dots give LEFTMARGIN 70.
    t.Number("LEFTMARGIN", View(p.offsetDots, lef).cx + row.blankDots);
    t.Number("TOPMARGIN", View(p.offsetDots, lef).cy);
    t.Number("SHEETMARGIN", row.gapDots);
    t.Value("PAPERDIRECTION", lef ? "LEF" : "SEF");
    t.Number("RESOLUTION", pdev->sheetFormat.resX);
    t.Value("MEDIATYPE", PjlMediaType(ap.mediaType));
    t.Value("SHEETTYPE", PjlSheetType(row.sheetType));
    t.Number("PRINTSPEED", pdev->printSpeed);
    t.Value("HEADSHADING", d.main.headShadingPrint == 1 ? "OFF" : "ON");
    t.Value("CUTTERMODE", PjlCutterMode(pdev->cutterMode));
    t.Number("CUTINTERVAL", SHORT(d.main.cutInterval));
    t.Value("SCREEN", PjlScreen(ap.matching));
    t.Value("TRANSLATELINE", PjlTranslateLine(ap.inputSource));
    // Colour lines go out only when the device mode marks its colour field as set; ICM is then
    // always reported OFF.
    if (d.dmPublic.dmFields & DM_COLOR) {
        t.Value("ICM", "OFF");
        t.Value("RENDERMODE", d.dmPublic.dmColor == DMCOLOR_MONOCHROME ? "GRAYSCALE" : "COLOR");
        t.Value("MONOCOLOR", PjlMonoColor(ap.monoColor));
    }
    return t.ok() ? LONG(t.length()) : -5;
}

LONG Spool_StartDocument(PDEV* pdev)
{
    BYTE* buf = AllocBuffer(kJobHeaderBytes);
    if (!buf) return -5;
    const LONG n = BuildJobHeader(pdev, reinterpret_cast<char*>(buf), kJobHeaderBytes);
    // A negative build result is returned as it stands and the layout engine is not called.
    const LONG rc = n < 0 ? n : Kvix_SetJobHeader(pdev->job, buf, size_t(n));
    EngFreeMem(buf);
    return rc;
}

LONG Spool_EndDocument(PDEV* pdev)
{
    BYTE* buf = AllocBuffer(kJobFooterBytes);
    if (!buf) return -5;
    Text t(buf, kJobFooterBytes);
    t.Check(HXL_endofjob(pdev, t.buf()));
    // Only a form printed with the job is deleted at the end; a form held by the printer stays.
    if (pdev->formMode == kFormPrint) t.FormOverlay("DELFORM", 0);
    t.Put(pjl::kUel);
    const LONG rc = t.ok() ? Kvix_SetJobFooter(pdev->job, buf, t.length()) : -5;
    EngFreeMem(buf);
    return rc;
}

LONG Spool_StartPage(PDEV* pdev)
{
    // A form being recorded takes the whole page header itself.
    if (CreatingForm(pdev) && !pdev->form) return -1;

    BYTE* buf = AllocBuffer(kPageHeaderBytes);
    if (!buf) return -5;
    Text t(buf, kPageHeaderBytes);
    HEADERSEGMENT seg[kMaxPageHeaderSegments];
    int count = 0;
    DWORD start = 0;
    // Each close records the bytes written since the previous close as one segment of the given
    // kind, so the segments tile the buffer without gaps. At most five closes run, within
    // kMaxPageHeaderSegments.
    auto close = [&](LONG kind) {
        seg[count++] = {t.length() - start, buf + start, kind};
        start = t.length();
    };

    if (FormUnderPages(pdev)) {
        t.Number("OVERLAY", 0);
        t.Value("OVERLAYMODE", PjlOverlayMode(pdev->devmode.main.overlayLogic));
        close(0);
    } else if (CreatingForm(pdev)) {
        t.FormOverlay("ADDFORM", 0);
        close(4);
    }
    // The HXL entry text and the HXL begin command share one segment of kind 4.
    t.Put(pjl::kEnterHxl);
    t.Check(HXL_bhxl(pdev, t.buf()));
    close(4);
    t.Check(HXL_startpage(pdev, t.buf()));
    close(4);
    t.Check(HXL_sethxlunit(pdev, pdev->sheetFormat.resX, t.buf()));
    close(3);
    // This checks the zoom method alone, and the same percentage is sent for both axes.
    if (pdev->devmode.palette.zoomMethod == 2) {
        t.Check(HXL_scale(pdev, pdev->zoomPercent, pdev->zoomPercent, t.buf()));
        close(3);
    }

    LONG rc = -5;
    if (t.ok())
        rc = CreatingForm(pdev) ? WriteFormBytes(pdev, buf, t.length()) : Kvix_SetPageHeader(pdev->job, seg, count);
    EngFreeMem(buf);
    return rc;
}

LONG Spool_EndPage(PDEV* pdev)
{
    // Buffered page data is flushed before the footer; if the flush fails, -1 is returned without
    // building anything.
    if (!Spool_Flush(pdev)) return -1;
    BYTE buf[kPageFooterBytes];
    Text t(buf, sizeof buf);
    t.Check(HXL_endpage(pdev, t.buf()));
    // A page recorded into a form also ends with an HXL escape command after the end-of-page
    // command.
    if (CreatingForm(pdev)) t.Check(HXL_escape(pdev, t.buf()));
    if (!t.ok()) return -5;
    if (CreatingForm(pdev)) return WriteFormBytes(pdev, buf, t.length());
    return Kvix_SetPageFooter(pdev->job, buf, t.length());
}
