// The custom paper dialog (templates 50 and 51).
#include "custompaper.h"

#include <algorithm>
#include <cstring>

#include "dialog_helpers.h"
#include "modeltables.h"
#include "win/commctrl.h"
#include "win/wingdi.h"

using namespace hxt::ui;

namespace {

// The three label buttons and the three sheet buttons each have consecutive ids. CustomDlgProc
// relies on this to derive sheet types 1 to 3 and 4 to 6 by subtraction, and CheckRadioButton
// relies on it for its ranges.
enum : int {
    ID_NAME = 10000,
    ID_LABEL_GAP = 10060,
    ID_LABEL_MARKER = 10061,
    ID_LABEL_NO_TOF = 10062,
    ID_CARDS = 10063,
    ID_ENVELOPES = 10064,
    ID_THICK = 10065,
    ID_MILLIMETRES = 10050,
    ID_INCHES = 10051,
    ID_GAP_GROUP = 10019,
    ID_PREVIEW = 10110,
    ID_DEFAULTS = 1002,
};

// String resources loaded by SetText. The gap group is titled with kGapTitle for sheet type 1, and
// with kMarkerTitle for types 2 and 3.
constexpr UINT kGapTitle = 13000, kMarkerTitle = 13001;
constexpr UINT kUnitMillimetres = 8200, kUnitInches = 8201;

// The three controls that show one field: its edit, its up-down and the label naming its unit.
struct FIELDCONTROLS {
    int edit, upDown, unitLabel;
};

// Edit, up-down and unit label of each field, in CUSTOMFIELD order.
constexpr FIELDCONTROLS kControls[CF_COUNT] = {
    {10020, 10021, 10022}, {10001, 10002, 10003}, {10004, 10005, 10006},
    {10007, 10008, 10009}, {10013, 10014, 10015}, {10016, 10017, 10018},
    {10010, 10011, 10012}, {10024, 10025, 10023}, {10027, 10028, 10026},
};

// Help topics of the controls, (control, topic) pairs ended by zeros: one table for tags and
// stock without top of form, one for the other sheet types.
constexpr DWORD kHelpMarker[] = {10000, 5100, 10001, 5101, 10004, 5102, 10007, 5103, 10010, 5104, 10013, 5105,
                                 10016, 5106, 10020, 5110, 10050, 5107, 10051, 5107, 10110, 5108, 1002, 5109, 0, 0};
constexpr DWORD kHelpOther[] = {10000, 5000, 10001, 5001, 10004, 5002, 10007, 5003, 10010, 5004, 10013, 5005,
                                10016, 5006, 10020, 5010, 10024, 5011, 10027, 5012, 10050, 5007, 10051, 5007,
                                10110, 5008, 1002, 5009, 0, 0};

// Stored values are fixed point: unit 1 means hundredths of an inch (2 decimals), and any other
// unit means tenths of a millimetre (1 decimal). InitCustomPaperDlg turns every unit other than 1
// into 2.
bool Inches(const CUSTOMPAPER& s) { return s.unit == 1; }
int Decimals(const CUSTOMPAPER& s) { return Inches(s) ? 2 : 1; }
bool LabelDialog(const CUSTOMPAPERDLG& d) { return d.dialogId == kCustomLabelDialog; }

// Returns the inch range when the slot is in inches, else the millimetre range.
CUSTOMRANGE Pick(const CUSTOMPAPER& s, CUSTOMRANGE inch, CUSTOMRANGE mm) { return Inches(s) ? inch : mm; }

// The ranges of the checks on OK, in the slot's unit.
CUSTOMRANGE MarginSheet1(const CUSTOMPAPER& s) { return Pick(s, {6, 375}, {15, 955}); }
CUSTOMRANGE MarginLabel(const CUSTOMPAPER& s) { return Pick(s, {14, 375}, {35, 955}); }  // types 2, 3; margin + blank
CUSTOMRANGE PrintableWidth(const CUSTOMPAPER& s) { return Pick(s, {40, 401}, {100, 1020}); }
// The most the printer prints across the paper, 2400 dots at 600 dpi, in the slot's unit: the
// largest value whose dots (v x 6, or (v x 600 + 127) / 254) stay within it. A printable width
// beyond it would print cut to it, with a wider margin than the one shown.
constexpr LONG kMostPrintableDotsAcross = 2400;
LONG MostPrintableAcross(const CUSTOMPAPER& s)
{
    // For example, 2400 / 6 gives 400, which is 4.00 in. In millimetres, (609600 + 127) / 600
    // gives 1016, which is 101.6 mm.
    return Inches(s) ? kMostPrintableDotsAcross / 6 : (kMostPrintableDotsAcross * 254 + 127) / 600;
}
// The label dialog allows far longer printable lengths than the sheet dialog.
CUSTOMRANGE PrintableLength(const CUSTOMPAPERDLG& d)
{
    return LabelDialog(d) ? Pick(d.slot, {40, 2756}, {100, 7000}) : Pick(d.slot, {40, 1169}, {100, 2970});
}

// Raising the upper bound to at least the minimum keeps std::clamp's lo <= hi rule. For an
// inverted range such as {10, 5}, every value becomes 10.
LONG Clamp(LONG v, CUSTOMRANGE r) { return std::clamp(v, r.minimum, std::max(r.minimum, r.maximum)); }

// Both conversions round to the nearest unit. For example, 100 (1.00 in) becomes (25400 + 50) /
// 100 = 254 (25.4 mm), and 254 becomes (25400 + 127) / 254 = 100 again.
LONG ToMillimetres(LONG v) { return (v * 254 + 50) / 100; }
LONG ToInches(LONG v) { return (v * 100 + 127) / 254; }

// This is the pointer OnInit stores. It is null for messages that arrive before WM_INITDIALOG.
CUSTOMPAPERDLG* DlgOf(HWND dialog) { return reinterpret_cast<CUSTOMPAPERDLG*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

void SetText(HWND dialog, int item, UINT stringId)
{
    WCHAR text[64];
    // If the string does not load, the control keeps its old text.
    if (LoadStringW(HelperModule(), stringId, text, 64) > 0)
        SetDlgItemTextW(dialog, item, text);
}

void DrawPaperPreview(HWND dialog, const CUSTOMPAPERDLG& d);

// busy is set so that the EN_CHANGE each SetFixedPointText raises does not reach FieldChanged,
// which would clamp and store values while they are still being written. Each up-down gets its
// range before its position.
void ShowCustomPaper(HWND dialog, CUSTOMPAPERDLG* d, bool* busy)
{
    *busy = true;
    WCHAR name[64];
    AnsiToUnicode(name, 64, d->slot.paperName);
    SetDlgItemTextW(dialog, ID_NAME, name);
    for (int f = 0; f < CF_COUNT; ++f) {
        CUSTOMRANGE r = CustomFieldRange(*d, CUSTOMFIELD(f));
        LONG v = CustomField(d->slot, CUSTOMFIELD(f));
        SetFixedPointText(dialog, kControls[f].edit, v, Decimals(d->slot));
        SendDlgItemMessageW(dialog, kControls[f].upDown, UDM_SETRANGE32, WPARAM(r.minimum), LPARAM(r.maximum));
        SendDlgItemMessageW(dialog, kControls[f].upDown, UDM_SETPOS32, 0, LPARAM(v));
        SetText(dialog, kControls[f].unitLabel, Inches(d->slot) ? kUnitInches : kUnitMillimetres);
    }
    *busy = false;
}

void UpdateSheetTypeControls(HWND dialog, const CUSTOMPAPERDLG& d)
{
    // Only label sheet types 1 to 3 change the gap group. Type 3 disables the gap, and only type 1
    // enables the two blank fields. The preview is redrawn for every type.
    int type = d.slot.sheetType;
    if (type >= 1 && type <= 3) {
        SetText(dialog, ID_GAP_GROUP, type == 1 ? kGapTitle : kMarkerTitle);
        for (int id : {kControls[CF_GAP].edit, kControls[CF_GAP].upDown})
            EnableWindow(GetDlgItem(dialog, id), type != 3);
        for (CUSTOMFIELD f : {CF_LEFT_BLANK, CF_RIGHT_BLANK})
            for (int id : {kControls[f].edit, kControls[f].upDown})
                EnableWindow(GetDlgItem(dialog, id), type == 1);
    }
    DrawPaperPreview(dialog, d);
}

// Type 1, and any type not listed, maps to the gap-label button.
int SheetTypeButton(int type)
{
    switch (type) {
    case 2: return ID_LABEL_MARKER;
    case 3: return ID_LABEL_NO_TOF;
    case 4: return ID_CARDS;
    case 5: return ID_ENVELOPES;
    case 6: return ID_THICK;
    default: return ID_LABEL_GAP;
    }
}

// The value typed in an edit: FALSE when it does not parse.
bool ReadField(HWND dialog, const CUSTOMPAPERDLG& d, int item, LONG* value)
{
    WCHAR text[16] = {};
    // Fifteen characters plus the terminator. An empty edit counts as not parsing, and *value is
    // then left untouched.
    GetDlgItemTextW(dialog, item, text, 15);
    if (!text[0])
        return false;
    BOOL junk = FALSE;
    *value = ParseFixedPoint(text, Decimals(d.slot), &junk);
    return !junk;
}

// Warns with the range of a field's check and focuses the item; always false.
bool Refuse(HWND dialog, const CUSTOMPAPERDLG& d, int item, UINT messageId, UINT nameId, CUSTOMRANGE r)
{
    ShowRangeWarning(dialog, HelperModule(), d.caption, item, messageId, nameId, r.minimum, r.maximum, Decimals(d.slot));
    return false;
}

bool Within(LONG v, CUSTOMRANGE r) { return v >= r.minimum && v <= r.maximum; }

// What an edit says, for the sums of the checks: its value when it parses, else the stored one
// (a field whose own check ran already parses).
LONG Typed(HWND dialog, const CUSTOMPAPERDLG& d, CUSTOMFIELD f)
{
    // Falls back to the stored value. A copy is made because CustomField takes a non-const slot
    // and d is const.
    LONG v = 0;
    if (ReadField(dialog, d, kControls[f].edit, &v)) return v;
    CUSTOMPAPER stored = d.slot;
    return CustomField(stored, f);
}

// A field checked on OK against its range, from what its edit says (typing clamps what is
// stored, so the stored value would pass whatever was typed).
bool TypedWithin(HWND dialog, const CUSTOMPAPERDLG& d, CUSTOMFIELD f, CUSTOMRANGE r, LONG* value)
{
    // A value is range-checked only when it parses. Either failure makes the caller refuse.
    return ReadField(dialog, d, kControls[f].edit, value) && Within(*value, r);
}

// Checks width, then length, against the sheet type's size tables in the slot's unit. In the label
// dialog it then checks the gap (for types other than 3), and for type 1 the two blanks and the
// total width.
bool CheckPaperSize(HWND dialog, const CUSTOMPAPERDLG& d)
{
    const CUSTOMPAPER& s = d.slot;
    SizePair lo = SmallestPaperSize(s.sheetType, s.unit), hi = LargestPaperSize(s.sheetType, s.unit);
    LONG v;
    LONG length;
    if (!ReadField(dialog, d, kControls[CF_WIDTH].edit, &v) || !Within(v, {LONG(lo.first), LONG(hi.first)}))
        return Refuse(dialog, d, kControls[CF_WIDTH].edit, 30101, 30151, {LONG(lo.first), LONG(hi.first)});
    if (!ReadField(dialog, d, kControls[CF_LENGTH].edit, &length) || !Within(length, {LONG(lo.second), LONG(hi.second)}))
        return Refuse(dialog, d, kControls[CF_LENGTH].edit, 30101, 30152, {LONG(lo.second), LONG(hi.second)});
    if (!LabelDialog(d))
        return true;
    const LONG width = v;
    LONG gap = 0, leftBlank = 0, rightBlank = 0;
    if (s.sheetType != 3 && !TypedWithin(dialog, d, CF_GAP, CustomFieldRange(d, CF_GAP), &gap))
        return Refuse(dialog, d, kControls[CF_GAP].edit, 30113, 0, CustomFieldRange(d, CF_GAP));
    if (s.sheetType == 1) {
        if (!TypedWithin(dialog, d, CF_LEFT_BLANK, CustomFieldRange(d, CF_LEFT_BLANK), &leftBlank))
            return Refuse(dialog, d, kControls[CF_LEFT_BLANK].edit, 30114, 30153, CustomFieldRange(d, CF_LEFT_BLANK));
        if (!TypedWithin(dialog, d, CF_RIGHT_BLANK, CustomFieldRange(d, CF_RIGHT_BLANK), &rightBlank))
            return Refuse(dialog, d, kControls[CF_RIGHT_BLANK].edit, 30114, 30154, CustomFieldRange(d, CF_RIGHT_BLANK));
        SizePair tlo = SmallestTotalWidth(s.sheetType, s.unit), thi = LargestTotalWidth(s.sheetType, s.unit);
        CUSTOMRANGE total{LONG(tlo.first), LONG(thi.first)};
        // For type 1, the paper's width plus both blanks must fit the total-width range. For
        // example, 800 + 20 + 100 means 920 is the value checked.
        if (!Within(width + leftBlank + rightBlank, total))
            return Refuse(dialog, d, kControls[CF_WIDTH].edit, 30116, 30151, total);
    }
    return true;
}

// Top and bottom share one range.
CUSTOMRANGE TopBottomRange(const CUSTOMPAPERDLG& d) { return CustomFieldRange(d, CF_TOP); }

bool CheckTopBottomMargins(HWND dialog, const CUSTOMPAPERDLG& d)
{
    CUSTOMRANGE r = TopBottomRange(d);
    LONG top, bottom;
    if (!ReadField(dialog, d, kControls[CF_TOP].edit, &top) || !Within(top, r))
        return Refuse(dialog, d, kControls[CF_TOP].edit, 30110, 30155, r);
    if (!ReadField(dialog, d, kControls[CF_BOTTOM].edit, &bottom) || !Within(bottom, r))
        return Refuse(dialog, d, kControls[CF_BOTTOM].edit, 30110, 30156, r);
    // The length comes from its edit. CheckPaperSize, which OnOk runs first, has already checked
    // that it parses.
    const LONG length = Typed(dialog, d, CF_LENGTH);
    LONG printable = length - bottom - top;
    // The first test catches margins that overlap. For example, in the sheet dialog in
    // millimetres, length 2970 with top and bottom of 50 each leaves 2870, inside 100..2970.
    if (length - bottom < top || !Within(printable, PrintableLength(d)))
        return Refuse(dialog, d, kControls[CF_TOP].edit, 30111, 30158, r);
    // A paper shorter than it is wide goes through turned: its length lies across the printer.
    const LONG most = MostPrintableAcross(d.slot);
    // For example, in millimetres: length 1500, width 2000 and top 50, with most 1016. The
    // printable length may not exceed 1016, so the bottom must be at least 1500 - 50 - 1016 = 434,
    // the minimum the warning shows.
    if (length < Typed(dialog, d, CF_WIDTH) && printable > most)
        return Refuse(dialog, d, kControls[CF_BOTTOM].edit, 30110, 30156, {length - top - most, r.maximum});
    return true;
}

bool CheckSideMargins(HWND dialog, const CUSTOMPAPERDLG& d)
{
    const CUSTOMPAPER& s = d.slot;
    bool labels = LabelDialog(d), type1 = labels && s.sheetType == 1;
    // Margin ranges: MarginSheet1 for type-1 labels, MarginLabel for other labels, and the sheet
    // dialog's own range otherwise.
    CUSTOMRANGE r = labels ? (s.sheetType == 1 ? MarginSheet1(s) : MarginLabel(s)) : Pick(s, {8, 397}, {20, 1010});
    const LONG w = Typed(dialog, d, CF_WIDTH);
    const LONG leftBlank = type1 ? Typed(dialog, d, CF_LEFT_BLANK) : 0, rightBlank = type1 ? Typed(dialog, d, CF_RIGHT_BLANK) : 0;
    LONG left, right;
    if (!ReadField(dialog, d, kControls[CF_LEFT].edit, &left) || !Within(left, r))
        return Refuse(dialog, d, kControls[CF_LEFT].edit, 30110, 30153, r);
    // For type 1, the margin plus its blank must also fit MarginLabel. For example, in inches a
    // left margin of 6 with a blank of 5 makes 11, below 14, and is refused.
    if (type1 && !Within(left + leftBlank, MarginLabel(s)))
        return Refuse(dialog, d, kControls[CF_LEFT].edit, 30115, 30153, MarginLabel(s));
    if (!ReadField(dialog, d, kControls[CF_RIGHT].edit, &right) || !Within(right, r))
        return Refuse(dialog, d, kControls[CF_RIGHT].edit, 30110, 30154, r);
    if (type1 && !Within(right + rightBlank, MarginLabel(s)))
        return Refuse(dialog, d, kControls[CF_RIGHT].edit, 30115, 30154, MarginLabel(s));
    if (!labels) {
        // Envelope feed limits.
        LONG t1 = Inches(s) ? 445 : 1130, leftMin = Inches(s) ? 35 : 90;
        LONG t2 = Inches(s) ? 418 : 1060, t3 = Inches(s) ? 445 : 1130;
        // For example, in millimetres a width of 1200 is above 1130, so the left margin must be at
        // least 90. With reach 1110, the right margin must be at least 90 too. A width of 1100
        // lies between 1060 and 1130, so reach is 1040 and the right margin must be at least 60.
        if (w > t1 && left < leftMin)
            return Refuse(dialog, d, kControls[CF_LEFT].edit, 30110, 30153, {leftMin, r.maximum});
        if (w > t2) {
            LONG reach = w > t3 ? (Inches(s) ? 437 : 1110) : (Inches(s) ? 409 : 1040);
            if (right < w - reach)
                return Refuse(dialog, d, kControls[CF_RIGHT].edit, 30110, 30154, {w - reach, r.maximum});
        }
    }
    // Margins that overlap are refused. Type-1 labels get a message of their own.
    if (w - right < left) {
        if (type1)
            return Refuse(dialog, d, kControls[CF_LEFT].edit, 30109, 30157, r);
        return Refuse(dialog, d, kControls[CF_LEFT].edit, 30111, 30157, r);
    }
    CUSTOMRANGE pw = PrintableWidth(s);
    // The printable width has no field name, so nameId is 0.
    if (!Within(w - right - left, pw)) {
        ShowRangeWarning(dialog, HelperModule(), d.caption, kControls[CF_LEFT].edit, 30103, 0, pw.minimum, pw.maximum,
                         Decimals(s));
        return false;
    }
    // Fed as it stands, the width lies across the printer: the right margin takes what it
    // cannot print.
    const LONG most = MostPrintableAcross(s);
    // For example, in millimetres, width 2100 with length 2970 and left 50: the right margin must
    // be at least 2100 - 50 - 1016 = 1034.
    if (Typed(dialog, d, CF_LENGTH) >= w && w - right - left > most)
        return Refuse(dialog, d, kControls[CF_RIGHT].edit, 30110, 30154, {w - left - most, r.maximum});
    return true;
}

// Whether the text holds more decimals than the unit takes (the parser ignores them).
bool MoreDecimals(const WCHAR* text, int decimals)
{
    const WCHAR sep = GetDecimalSeparator();
    const WCHAR* p = text;
    // Only digits right after the first separator are counted. Text with no separator never has
    // too many decimals.
    while (*p && *p != sep)
        ++p;
    if (!*p)
        return false;
    int digits = 0;
    for (++p; *p >= u'0' && *p <= u'9'; ++p)
        ++digits;
    // For example, in millimetres (1 decimal), "12.34" has 2 digits after the separator, so it
    // returns true.
    return digits > decimals;
}

// A typed change of a number edit.
void FieldChanged(HWND dialog, CUSTOMPAPERDLG* d, CUSTOMFIELD f, bool* busy)
{
    const FIELDCONTROLS& c = kControls[f];
    WORD& stored = CustomField(d->slot, f);
    WCHAR text[16] = {};
    GetDlgItemTextW(dialog, c.edit, text, 15);
    // A leading space makes the edit take back the stored value, under busy. The text is then read
    // again so the parse sees the clean number.
    if (text[0] == u' ') {
        *busy = true;
        SetFixedPointText(dialog, c.edit, stored, Decimals(d->slot));
        *busy = false;
        GetDlgItemTextW(dialog, c.edit, text, 15);
    }
    BOOL junk = FALSE;
    LONG v = ParseFixedPoint(text, Decimals(d->slot), &junk);
    // The edit shows what is taken: what follows the number, and decimals beyond the unit's,
    // go. Typing goes on at the end of the number (a new text puts the caret in front).
    if ((junk || MoreDecimals(text, Decimals(d->slot))) && text[0]) {
        *busy = true;
        SetFixedPointText(dialog, c.edit, v, Decimals(d->slot));
        const LRESULT end = SendDlgItemMessageW(dialog, c.edit, WM_GETTEXTLENGTH, 0, 0);
        SendDlgItemMessageW(dialog, c.edit, EM_SETSEL, WPARAM(end), LPARAM(end));
        *busy = false;
    }
    // Stored values are clamped, but the edit may still show an out-of-range value, which OnOk
    // reads. For example, a millimetre gap typed as 150 is stored as 100.
    v = Clamp(v, CustomFieldRange(*d, f));
    // Empty text stores nothing. The stored value returns on EN_KILLFOCUS if the edit is still
    // empty.
    if (text[0] && v != stored) {
        stored = WORD(v);
        SendDlgItemMessageW(dialog, c.upDown, UDM_SETPOS32, 0, LPARAM(v));
    }
    // The preview is drawn from the stored values, so a clamped value shows as clamped.
    DrawPaperPreview(dialog, *d);
}

// Finds the field whose up-down moved and clamps the position to that up-down's range, taken in
// either order. Writing the edit then raises EN_CHANGE outside busy, and FieldChanged stores the
// value.
void UpDownMoved(HWND dialog, CUSTOMPAPERDLG* d, HWND upDown, LONG pos)
{
    for (int f = 0; f < CF_COUNT; ++f) {
        if (GetDlgItem(dialog, kControls[f].upDown) != upDown)
            continue;
        LONG lo = 0, hi = 0;
        SendMessageW(upDown, UDM_GETRANGE32, WPARAM(&lo), LPARAM(&hi));
        LONG v = std::clamp(pos, std::min(lo, hi), std::max(lo, hi));
        if (v != pos)
            SendMessageW(upDown, UDM_SETPOS32, 0, LPARAM(v));
        if (v != CustomField(d->slot, CUSTOMFIELD(f)))
            SetFixedPointText(dialog, kControls[f].edit, v, Decimals(d->slot));
        return;
    }
}

void DrawPaperPreview(HWND dialog, const CUSTOMPAPERDLG& d)
{
    HWND control = GetDlgItem(dialog, ID_PREVIEW);
    if (!control)
        return;
    RECT client;
    GetClientRect(control, &client);
    LONG cw = client.right - client.left, ch = client.bottom - client.top;
    const CUSTOMPAPER& s = d.slot;
    // Blanks are drawn only for type-1 labels. They widen the paper by the left blank (blank) and
    // the right blank (spacing).
    bool blanks = s.sheetType == 1 && LabelDialog(d);
    double across = double(s.width) + (blanks ? double(s.blank) + s.spacing : 0), along = s.length;
    // An empty control or a zero-sized paper leaves the old preview in place.
    if (cw <= 0 || ch <= 0 || across <= 0 || along <= 0)
        return;
    // The limiting dimension decides the scale; the frame is 5/200 of it.
    bool wide = across / cw >= along / ch;
    LONG limit = wide ? cw : ch;
    LONG frame = limit * 5 / 200;
    double scale = double(limit - 5 * frame - 1) / (wide ? across : along);
    LONG pw = std::max<LONG>(1, LONG(across * scale)), pl = std::max<LONG>(1, LONG(along * scale));
    // The bitmap is the paper plus a frame on each side plus one pixel.
    LONG bw = pw + 2 * frame + 1, bh = pl + 2 * frame + 1;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = dc ? CreateCompatibleBitmap(dc, bw, bh) : nullptr;
    if (!dc || !bitmap) {
        if (dc)
            DeleteDC(dc);
        if (bitmap)
            DeleteObject(bitmap);
        return;  // the old preview stays
    }
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, bw, bh};
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &all, face);
    DeleteObject(face);
    // The shadow is offset by 2 × frame + 1 and clipped to the bitmap. The paper is drawn over it
    // from (1, 1).
    LONG shadow = 2 * frame + 1;
    RECT shade{shadow, shadow, std::min(bw, shadow + pw), std::min(bh, shadow + pl)};
    FillRect(dc, &shade, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT paper{1, 1, 1 + pw, 1 + pl};
    FillRect(dc, &paper, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // Scales a stored value to pixels, truncating.
    auto px = [&](double v) { return LONG(v * scale); };
    LONG leftBlank = blanks ? px(s.blank) : 0, rightBlank = blanks ? px(s.spacing) : 0;
    if (blanks) {
        HBRUSH strip = CreateSolidBrush(RGB(142, 255, 224));
        RECT l{1, 1, 1 + leftBlank, 1 + pl}, r{1 + pw - rightBlank, 1, 1 + pw, 1 + pl};
        FillRect(dc, &l, strip);
        FillRect(dc, &r, strip);
        DeleteObject(strip);
    }
    // The printable area, a red dotted outline; an inverted rectangle collapses to a line.
    LONG x0 = 1 + leftBlank + px(s.marginLeft), x1 = 1 + pw - rightBlank - px(s.marginRight);
    LONG y0 = 1 + px(s.marginTop), y1 = 1 + pl - px(s.marginBottom);
    // The right and bottom edges are pulled in by one so the outline lies on the paper. std::max
    // turns margins that cross into a single line.
    x1 = std::max(x0, x1 - 1);
    y1 = std::max(y0, y1 - 1);
    HPEN dotted = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, dotted);
    POINT outline[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    Polyline(dc, outline, 5);
    SelectObject(dc, oldPen);
    DeleteObject(dotted);
    // The bitmap is deselected and the DC deleted before the bitmap is handed to the control.
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    SetStaticBitmap(dialog, ID_PREVIEW, bitmap);
}

BOOL OnInit(HWND dialog, CUSTOMPAPERDLG* d, bool* busy)
{
    // The pointer is stored first, so DlgOf finds it for the notifications that the following
    // calls raise.
    SetWindowLongPtrW(dialog, DWLP_USER, LONG_PTR(d));
    // 63 characters fit the 64-character buffers that ShowCustomPaper and OnOk use.
    SendDlgItemMessageW(dialog, ID_NAME, EM_LIMITTEXT, 63, 0);
    for (const FIELDCONTROLS& c : kControls)
        SendDlgItemMessageW(dialog, c.edit, EM_LIMITTEXT, 5, 0);
    CheckRadioButton(dialog, ID_MILLIMETRES, ID_INCHES, Inches(d->slot) ? ID_INCHES : ID_MILLIMETRES);
    ShowCustomPaper(dialog, d, busy);
    // The radio range depends on the dialog: the three label buttons, or cards through thick.
    int first = LabelDialog(*d) ? ID_LABEL_GAP : ID_CARDS, last = LabelDialog(*d) ? ID_LABEL_NO_TOF : ID_THICK;
    CheckRadioButton(dialog, first, last, SheetTypeButton(d->slot.sheetType));
    UpdateSheetTypeControls(dialog, *d);
    return TRUE;
}

void OnOk(HWND dialog, CUSTOMPAPERDLG* d)
{
    // The checks run in order, and the first one that fails warns and leaves the dialog open.
    if (!CheckPaperSize(dialog, *d) || !CheckTopBottomMargins(dialog, *d) || !CheckSideMargins(dialog, *d))
        return;
    WCHAR name[64] = {};
    GetDlgItemTextW(dialog, ID_NAME, name, 64);
    // The name buffer is zeroed first, so the bytes after the converted name are all zero.
    std::memset(d->slot.paperName, 0, sizeof d->slot.paperName);
    UnicodeToAnsi(d->slot.paperName, sizeof d->slot.paperName, name);
    EndDialog(dialog, IDOK);
}

}  // namespace

// Returns a reference into the slot. Any field not listed resolves to spacing.
WORD& CustomField(CUSTOMPAPER& s, CUSTOMFIELD f)
{
    switch (f) {
    case CF_GAP: return s.gap;
    case CF_WIDTH: return s.width;
    case CF_LENGTH: return s.length;
    case CF_TOP: return s.marginTop;
    case CF_LEFT: return s.marginLeft;
    case CF_RIGHT: return s.marginRight;
    case CF_BOTTOM: return s.marginBottom;
    case CF_LEFT_BLANK: return s.blank;
    default: return s.spacing;
    }
}

void InitCustomPaperDlg(CUSTOMPAPERDLG* d, const CUSTOMPAPER& slot, LPCWSTR caption, LPCWSTR helpFile)
{
    *d = {};
    d->slot = slot;
    d->slot.paperName[sizeof d->slot.paperName - 1] = 0;
    if (d->slot.unit != 1)
        d->slot.unit = 2;  // what the driver reads such a slot as
    // Sheet types 1 to 3 open the label dialog, and every other type opens the sheet dialog.
    d->dialogId = slot.sheetType >= 1 && slot.sheetType <= 3 ? kCustomLabelDialog : kCustomSheetDialog;
    // Taken after the unit is made 1 or 2, so Defaults restores that unit.
    d->initial = d->slot;
    d->caption = caption;
    d->helpFile = helpFile;
}

// Ranges are given in the slot's unit. In the label dialog, width and length use the type-1 size
// tables whatever the sheet type.
CUSTOMRANGE CustomFieldRange(const CUSTOMPAPERDLG& d, CUSTOMFIELD f)
{
    const CUSTOMPAPER& s = d.slot;
    bool labels = LabelDialog(d);
    switch (f) {
    case CF_GAP: return Pick(s, {8, 39}, {20, 100});
    case CF_LEFT_BLANK: return Pick(s, {0, 20}, {0, 50});
    case CF_RIGHT_BLANK: return Pick(s, {0, 370}, {0, 940});
    case CF_TOP:
    case CF_BOTTOM: return labels ? Pick(s, {6, 3891}, {15, 9885}) : Pick(s, {6, 1135}, {15, 2885});
    case CF_LEFT:
    case CF_RIGHT: return labels ? MarginSheet1(s) : Pick(s, {8, 397}, {20, 1010});
    default: {
        int type = labels ? 1 : s.sheetType;
        SizePair lo = SmallestPaperSize(type, s.unit), hi = LargestPaperSize(type, s.unit);
        return f == CF_WIDTH ? CUSTOMRANGE{LONG(lo.first), LONG(hi.first)} : CUSTOMRANGE{LONG(lo.second), LONG(hi.second)};
    }
    }
}

// Switching converts every field with rounding, so a round trip could drift. For example, 255
// (25.5 mm) becomes 100 (1.00 in), which converts back as 254. The values before and after each
// switch are kept so that switching straight back, with nothing changed, restores them exactly.
void SwitchCustomUnit(CUSTOMPAPERDLG* d, WORD unit)
{
    WORD saved[CF_COUNT];
    for (int f = 0; f < CF_COUNT; ++f)
        saved[f] = CustomField(d->slot, CUSTOMFIELD(f));
    WORD savedUnit = d->slot.unit;
    // A copy carrying the new unit gives CustomFieldRange's ranges in that unit.
    CUSTOMPAPERDLG next = *d;
    next.slot.unit = unit;
    for (int f = 0; f < CF_COUNT; ++f) {
        WORD v = saved[f];
        WORD out;
        // This holds only when the previous switch went from the target unit to the current one
        // and this field still holds what that switch produced.
        if (d->imagesValid && d->afterUnit == savedUnit && d->beforeUnit == unit && v == d->after[f])
            out = d->before[f];  // untouched since the last switch: back exactly
        else
            out = WORD(Clamp(unit == 2 ? ToMillimetres(v) : ToInches(v), CustomFieldRange(next, CUSTOMFIELD(f))));
        CustomField(d->slot, CUSTOMFIELD(f)) = out;
    }
    d->slot.unit = unit;
    for (int f = 0; f < CF_COUNT; ++f) {
        d->before[f] = saved[f];
        d->after[f] = CustomField(d->slot, CUSTOMFIELD(f));
    }
    d->beforeUnit = savedUnit;
    d->afterUnit = unit;
    d->imagesValid = TRUE;
}

INT_PTR EditCustomPaperSlot(HWND owner, CUSTOMPAPERDLG* d)
{
    // d travels as the WM_INITDIALOG lParam. The result is the code passed to EndDialog: IDOK or
    // IDCANCEL.
    return DialogBoxParamW(HelperModule(), MAKEINTRESOURCEW(d->dialogId), owner, CustomDlgProc, LPARAM(d));
}

extern "C" INT_PTR CustomDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // One flag per thread is shared by every dialog on it. While it is set, EN_CHANGE is not
    // handled.
    static thread_local bool busy = false;  // the dialog itself writes an edit
    if (message == WM_INITDIALOG)
        return OnInit(dialog, reinterpret_cast<CUSTOMPAPERDLG*>(lParam), &busy);
    CUSTOMPAPERDLG* d = DlgOf(dialog);
    // Messages that arrive before WM_INITDIALOG find no pointer and go unhandled.
    if (!d)
        return FALSE;
    switch (message) {
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        switch (id) {
        case ID_LABEL_GAP:
        case ID_LABEL_MARKER:
        case ID_LABEL_NO_TOF:
            // For example, ID_LABEL_MARKER gives 10061 - 10060 + 1 = 2.
            d->slot.sheetType = WORD(id - ID_LABEL_GAP + 1);
            UpdateSheetTypeControls(dialog, *d);
            return TRUE;
        case ID_CARDS:
        case ID_ENVELOPES:
        case ID_THICK:
            // Cards, envelopes and thick become 4, 5 and 6. No controls change with them.
            d->slot.sheetType = WORD(id - ID_CARDS + 4);
            return TRUE;
        case ID_MILLIMETRES:
        case ID_INCHES: {
            WORD unit = id == ID_MILLIMETRES ? 2 : 1;
            // Clicking the unit already in use does nothing.
            if (d->slot.unit != unit) {
                SwitchCustomUnit(d, unit);
                ShowCustomPaper(dialog, d, &busy);
                DrawPaperPreview(dialog, *d);
            }
            return TRUE;
        }
        case ID_DEFAULTS: {
            // The values, the unit and the sheet type come back with their buttons and enabling.
            d->slot = d->initial;
            CheckRadioButton(dialog, ID_MILLIMETRES, ID_INCHES, Inches(d->slot) ? ID_INCHES : ID_MILLIMETRES);
            ShowCustomPaper(dialog, d, &busy);
            const int first = LabelDialog(*d) ? ID_LABEL_GAP : ID_CARDS, last = LabelDialog(*d) ? ID_LABEL_NO_TOF : ID_THICK;
            CheckRadioButton(dialog, first, last, SheetTypeButton(d->slot.sheetType));
            UpdateSheetTypeControls(dialog, *d);
            DrawPaperPreview(dialog, *d);
            return TRUE;
        }
        case IDOK: OnOk(dialog, d); return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        default: break;
        }
        for (int f = 0; f < CF_COUNT; ++f) {
            if (kControls[f].edit != id)
                continue;
            // An edit emptied when focus leaves gets its stored value back, under busy so it is
            // not parsed again.
            if (code == EN_KILLFOCUS && GetWindowTextLengthW(GetDlgItem(dialog, id)) == 0) {
                busy = true;
                SetFixedPointText(dialog, id, CustomField(d->slot, CUSTOMFIELD(f)), Decimals(d->slot));
                busy = false;
            } else if (code == EN_CHANGE && !busy) {
                FieldChanged(dialog, d, CUSTOMFIELD(f), &busy);
            }
            return TRUE;
        }
        return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: {
        // Types 2 and 3 use the marker table, and every other type uses the other table.
        const DWORD* topics = d->slot.sheetType == 2 || d->slot.sheetType == 3 ? kHelpMarker : kHelpOther;
        HWND target = message == WM_HELP ? static_cast<HWND>(reinterpret_cast<HELPINFO*>(lParam)->hItemHandle)
                                         : reinterpret_cast<HWND>(wParam);
        WinHelpW(target, d->helpFile, message == WM_HELP ? HELP_WM_HELP : HELP_CONTEXTMENU, ULONG_PTR(topics));
        return TRUE;
    }
    case WM_DESTROY:
        SetStaticBitmap(dialog, ID_PREVIEW, nullptr);  // the last preview goes with the dialog
        return FALSE;
    case WM_VSCROLL:
        // Only the final thumb position is handled. Its 16-bit HIWORD is sign-extended through
        // int16_t.
        if (LOWORD(wParam) == SB_THUMBPOSITION)
            UpDownMoved(dialog, d, reinterpret_cast<HWND>(lParam), LONG(int16_t(HIWORD(wParam))));
        return TRUE;
    default: return FALSE;
    }
}
