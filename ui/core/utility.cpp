/*
 * Turns PJLCOMMAND rows into PJL byte sequences in a caller's buffer and sends them to the printer
 * as a raw spooler job. BuildPjlCommand handles one row, recursing into the rows of a list. It can
 * put the SET block built from the working device mode and its paper row ahead of the row's line,
 * and it wraps the outermost level in the universal exit. Every write goes through Put or PutLine,
 * which stop at the buffer's end, and any overflow fails the whole build with -1.
 * SendUtilityCommand builds into a 2048-byte buffer and writes the result as a single page.
 */
#include "utility.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/pjl.h"
#include "dialog_helpers.h"
#include "modeltables.h"
#include "win/spool.h"

namespace {

// Nozzle rows use '=' and are dropped while their value is 0, so a list sends only the inks moved
// away from 0.
constexpr DWORD kNozzleFlags = PJLC_EQUALS | PJLC_SKIP_ZERO;

// Appends text at *at; false when it does not fit before the end.
bool Put(LPSTR buffer, size_t size, size_t* at, const char* text, size_t length)
{
    // The text may end exactly at the buffer's end: with size 10, at 8 and length 2 it is copied
    // and at becomes 10. Nothing is copied when it would not fit.
    if (*at + length > size) return false;
    std::memcpy(buffer + *at, text, length);
    *at += length;
    return true;
}

// One formatted line appended; false when it was cut or does not fit.
template <typename... Args>
bool PutLine(LPSTR buffer, size_t size, size_t* at, LPCSTR format, Args... args)
{
    // A line is formatted into this local first, so a line that does not fit never reaches the
    // caller's buffer.
    char line[256];
    int n = hxt::ui::FormatAnsi(line, sizeof line, format, args...);
    // A negative count means formatting failed. A count of 255 or more is taken as cut, so the
    // longest line kept is 254 characters.
    if (n < 0 || size_t(n) >= sizeof line - 1) return false;
    return Put(buffer, size, at, line, size_t(n));
}

}  // namespace

const PJLCOMMAND kCleaningRow{"CLEANING", PJLC_NUMBER, 6};
// A text row keeps a pointer to its string in value.
const PJLCOMMAND kRecycleSuctionRow{"PASSTHROUGH", PJLC_TEXT, ULONG_PTR("S85C")};
// Test-print rows carry PJLC_SET_BLOCK, so the SET block of the working device mode is sent ahead
// of their line.
const PJLCOMMAND kNozzleCheckRow{"TESTPRINT", PJLC_NUMBER | PJLC_SET_BLOCK, 2};
const PJLCOMMAND kNozzleAlignPrintRow{"TESTPRINT", PJLC_NUMBER | PJLC_SET_BLOCK, 1};
const PJLCOMMAND kSettingsPrintRow{"TESTPRINT", PJLC_NUMBER | PJLC_SET_BLOCK, 5};
const PJLCOMMAND kReadyModeRow{"POWER", PJLC_TEXT, ULONG_PTR("ON")};
const PJLCOMMAND kPowerSaveModeRow{"POWER", PJLC_TEXT, ULONG_PTR("OFF")};
const PJLCOMMAND kPowerSaveDelayRow{"DEFAULT POWERSAVE", PJLC_NUMBER | PJLC_EQUALS, 0};

const PJLCOMMAND kNozzleList[kNozzleRows + 1] = {
    {"DEFAULT NZLADJ1CH", kNozzleFlags, 0},    {"DEFAULT NZLADJ1CV", kNozzleFlags, 0},
    {"DEFAULT NZLADJ1MH", kNozzleFlags, 0},    {"DEFAULT NZLADJ1MV", kNozzleFlags, 0},
    {"DEFAULT NZLADJ1YH", kNozzleFlags, 0},    {"DEFAULT NZLADJ1YV", kNozzleFlags, 0},
    {"DEFAULT NZLADJ1KH", kNozzleFlags, 0},    {"DEFAULT NZLADJ1KV", kNozzleFlags, 0},
    {"DEFAULT NZLADJ1LCH", kNozzleFlags, 0},   {"DEFAULT NZLADJ1LCV", kNozzleFlags, 0},
    {"DEFAULT NZLADJ1LMH", kNozzleFlags, 0},   {"DEFAULT NZLADJ1LMV", kNozzleFlags, 0},
    {"DEFAULT NOZZLEADJCH", kNozzleFlags, 0},  {"DEFAULT NOZZLEADJCV", kNozzleFlags, 0},
    {"DEFAULT NOZZLEADJMH", kNozzleFlags, 0},  {"DEFAULT NOZZLEADJMV", kNozzleFlags, 0},
    {"DEFAULT NOZZLEADJYH", kNozzleFlags, 0},  {"DEFAULT NOZZLEADJYV", kNozzleFlags, 0},
    {"DEFAULT NOZZLEADJKH", kNozzleFlags, 0},  {"DEFAULT NOZZLEADJKV", kNozzleFlags, 0},
    {"DEFAULT NOZZLEADJLCH", kNozzleFlags, 0}, {"DEFAULT NOZZLEADJLCV", kNozzleFlags, 0},
    {"DEFAULT NOZZLEADJLMH", kNozzleFlags, 0}, {"DEFAULT NOZZLEADJLMV", kNozzleFlags, 0},
    {nullptr, 0, 0},
};

const PJLCOMMAND kCutterList[kCutterRows + 1] = {
    {"DEFAULT CUTPOSITION", PJLC_EQUALS, 0},
    {"DEFAULT STOPPOSITION", PJLC_EQUALS, 0},
    {nullptr, 0, 0},
};

// The input must end with a row whose name is null. That ending row is copied too, because
// BuildPjlCommand stops the walk of a list on it.
PjlList CopyPjlList(const PJLCOMMAND* list)
{
    PjlList copy;
    for (const PJLCOMMAND* r = list; r->name; ++r) copy.rows.push_back(*r);
    copy.rows.push_back({nullptr, 0, 0});
    return copy;
}

// The three placement lines for the page depend on the paper row's feed direction. With a turned
// feed, PAPERHEIGHT comes from the row's widthDots instead of lengthDots, and PAPERDIRECTION is
// LEF.
int WritePjlSetBlock(LPSTR buffer, size_t size, const UISTATE* state)
{
    const DRIVERDEVMODE& dm = state->devMode;
    const MODELTABLES& tables = ModelTables();
    PAPERROW row{};
    std::string name;
    GetPaperRow(tables.papers, &row, dm.dmPublic.dmPaperSize, dm, &name);
    const bool turned = (row.flags & PRF_FEED_MASK) == PRF_FEED_TURNED;
    // Keeps a dimension within the model's limits. For example, with lo 100 and hi 500, a value of
    // 50 becomes 100 and a value of 900 becomes 500.
    auto clamp = [](DWORD v, DWORD lo, DWORD hi) { return LONG(std::max(lo, std::min(v, hi))); };
    const LONG width = clamp(row.pitchDots, tables.minPaper.widthBound, tables.maxPaper.widthBound);
    const LONG height = clamp(turned ? row.widthDots : row.lengthDots, tables.minPaper.heightBound,
                              tables.maxPaper.heightBound);
    const AUTOPALETTEITEM& palette = dm.palette.palette;
    size_t at = 0;
    // The && chain stops at the first line that fails. The caller then gets -1, with whatever
    // lines fit already left in the buffer.
    const bool ok =
        PutLine(buffer, size, &at, pjl::kSetNumber, "COPIES", int(dm.dmPublic.dmCopies)) &&
        PutLine(buffer, size, &at, pjl::kSetText, "SHEETTYPE", pjl::SheetTypeName(row.sheetType)) &&
        PutLine(buffer, size, &at, pjl::kSetText, "PAPER", "UNIVERSAL") &&
        PutLine(buffer, size, &at, pjl::kSetNumber, "PAPERWIDTH", int(width)) &&
        PutLine(buffer, size, &at, pjl::kSetNumber, "PAPERHEIGHT", int(height)) &&
        PutLine(buffer, size, &at, pjl::kSetText, "PAPERDIRECTION", turned ? "LEF" : "SEF") &&
        PutLine(buffer, size, &at, pjl::kSetNumber, "SHEETMARGIN", int(row.gapDots)) &&
        PutLine(buffer, size, &at, pjl::kSetNumber, "PRINTSPEED", palette.printSpeedOn == 2 ? int(palette.printSpeed) : 0) &&
        PutLine(buffer, size, &at, pjl::kSetText, "CUTTERMODE", dm.main.cutterUse == 2 ? "CUTTER" : "NONE") &&
        PutLine(buffer, size, &at, pjl::kSetNumber, "CUTINTERVAL", int(dm.main.cutInterval));
    return ok ? int(at) : -1;
}

// Example: the cutter list header with values 15 and -10, outermost, gives the exit sequence,
// "@PJL DEFAULT CUTPOSITION=15\r\n", "@PJL DEFAULT STOPPOSITION=-10\r\n", and the exit sequence
// again.
int BuildPjlCommand(LPSTR buffer, size_t size, const UISTATE* state, const PJLCOMMAND* row, BOOL outermost)
{
    // A skipped row writes 0 bytes and no exit sequence, even when it is outermost.
    if ((row->flags & PJLC_SKIP_ZERO) && row->value == 0) return 0;
    size_t at = 0;
    // kUel is a char array, so sizeof counts its terminating zero, and the 1 taken off leaves that
    // zero out of the output.
    const size_t uel = sizeof pjl::kUel - 1;
    if (outermost && !Put(buffer, size, &at, pjl::kUel, uel)) return -1;
    if (row->flags & PJLC_SET_BLOCK) {
        int n = WritePjlSetBlock(buffer + at, size - at, state);
        if (n < 0) return -1;
        at += size_t(n);
    }
    const int separator = (row->flags & PJLC_EQUALS) ? '=' : ' ';
    bool ok = true;
    switch (row->flags & PJLC_KIND_MASK) {
    case PJLC_NUMBER:
        // The value goes through LONG, so a negative offset stored in ULONG_PTR prints with its
        // sign, for example "-3".
        ok = PutLine(buffer, size, &at, "@PJL %s%c%d\r\n", row->name, separator, int(LONG(row->value)));
        break;
    case PJLC_TEXT:
        ok = PutLine(buffer, size, &at, "@PJL %s%c%s\r\n", row->name, separator, reinterpret_cast<LPCSTR>(row->value));
        break;
    case PJLC_LIST:
        // Each list row is built with outermost FALSE, so only the top level gets the exit
        // sequences. A list row may itself be a list.
        for (auto* r = reinterpret_cast<const PJLCOMMAND*>(row->value); ok && r && r->name; ++r) {
            int n = BuildPjlCommand(buffer + at, size - at, state, r, FALSE);
            ok = n >= 0;
            if (ok) at += size_t(n);
        }
        break;
    case PJLC_BARE: ok = PutLine(buffer, size, &at, "@PJL %s\r\n", row->name); break;
    default: break;
    }
    if (!ok || (outermost && !Put(buffer, size, &at, pjl::kUel, uel))) return -1;
    return int(at);
}

BOOL SendUtilityCommand(HWND, const UISTATE* state, const PJLCOMMAND* row)
{
    std::vector<char> buffer(kUtilityBufferSize);
    const int length = BuildPjlCommand(buffer.data(), buffer.size(), state, row, TRUE);
    if (length < 0) return FALSE;
    HANDLE printer = nullptr;
    // The printer is opened again by name for this job; the handle is closed on every path.
    if (!OpenPrinterW(state->printerName, &printer, nullptr)) return FALSE;
    DOC_INFO_1W doc{};
    doc.pDocName = const_cast<LPWSTR>(u"Utility Command");
    // RAW tells the spooler to pass the bytes to the printer unchanged.
    doc.pDatatype = const_cast<LPWSTR>(u"RAW");
    if (!StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc))) {
        ClosePrinter(printer);
        return FALSE;
    }
    BOOL ok = StartPagePrinter(printer);
    if (ok) {
        DWORD written = 0;
        // A partial write counts as a failure.
        ok = WritePrinter(printer, buffer.data(), DWORD(length), &written) && written == DWORD(length);
        // The page is ended even after a failed write, before the job is aborted.
        ok = EndPagePrinter(printer) && ok;
    }
    // A failed job is aborted, and FALSE is returned. A job that succeeded is ended, and
    // EndDocPrinter's result becomes the return value.
    ok = ok ? EndDocPrinter(printer) : (AbortPrinter(printer), FALSE);
    ClosePrinter(printer);
    return ok;
}
