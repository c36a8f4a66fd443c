/*
 * Builds the paper tables that papers are looked up in: rows with sizes in tenths of a millimetre
 * and in dots, closed by a row of id -1, taken from a built-in label-stock list or from a
 * plug-in's paper-data function. GetPaperRow finds a row by id and, for a user-defined row, takes
 * its sizes from the matching custom-paper slot of the DEVMODE through SlotToPaperRow;
 * PaperRowToSlot turns a row back into such a slot. SetPaperFields copies the chosen row's size
 * and form name into the public DEVMODE. Plug-in row names point into the table's own text store,
 * and a slot row's name into the caller's string.
 */
#include "papertables.h"

#include <cstring>
#include <functional>
#include <memory>

#include "dialog_helpers.h"

namespace {

void TurnedView(PAPERROW& r)
{
    // The turned view keeps the printable sizes and takes the bottom margin as first offset: row
    // 257 gives 2298 - 35 - 2228 = 35 dots.
    r.turnedPrintableLengthDots = r.printableLengthDots;
    r.turnedPrintableWidthDots = r.printableWidthDots;
    r.turnedOffset1 = WORD(r.lengthDots - r.topDots - r.printableLengthDots);
    r.turnedOffset2 = r.leftDots;
}

// Widths and lengths come in tenths of a millimetre and again in dots: 762 tenths (3 inches) is
// 1800 dots, 600 per inch.
PAPERROW LabelRow(SHORT id, WORD nameId, DWORD slot, DWORD feed, WORD sheetType, WORD gap, WORD pitch, WORD offset,
                  DWORD w, DWORD l, DWORD wd, DWORD ld, DWORD pw, DWORD pl, DWORD pwd, DWORD pld, DWORD left,
                  DWORD top)
{
    PAPERROW r{};
    r.id = id;
    r.name = r.formName = nameId;
    // The slot number sits in the low bits that GetPaperRow reads through PRF_SLOT_MASK, the feed
    // from bit 8 up; each built-in row is user-defined label stock.
    r.flags = slot | (feed << 8) | PRF_ALWAYS | PRF_USER_DEFINED | PRF_LABEL_STOCK | PRF_INCH_UNIT;
    r.gapDots = gap;
    r.pitchDots = pitch;
    r.offsetDots = offset;
    r.sheetType = sheetType;
    r.width = w;
    r.length = l;
    r.widthDots = wd;
    r.lengthDots = ld;
    r.printableWidth = pw;
    r.printableLength = pl;
    r.printableWidthDots = pwd;
    r.printableLengthDots = pld;
    r.leftDots = left;
    r.topDots = top;
    r.turnedPrintableLength = pl;
    r.turnedPrintableWidth = pw;
    TurnedView(r);
    return r;
}

// Id -1 closes a table; every lookup stops there.
PAPERROW EndRow()
{
    PAPERROW r{};
    r.id = -1;
    return r;
}

// Copies at most room characters, so a name that fills its field without a terminator still ends
// in the copy; the row then points into the table's own store.
TEXTFIELD Keep(PaperTable& t, const CHAR* text, size_t room)
{
    t.texts.emplace_back(text, strnlen(text, room));
    return reinterpret_cast<TEXTFIELD>(t.texts.back().c_str());
}

// Inch values are hundredths: 100 becomes 254 tenths of a millimetre.
DWORD TenthMm(DWORD v, bool inch) { return inch ? v * 254 / 100 : v; }

}  // namespace

const PaperTable& BuiltinPaperTable()
{
    // Seventeen rows in slots 0 to 16, then the end row.
    static const PaperTable table{{
    LabelRow(257, 1110, 0, 2, 1, 71, 2400, 47, 762, 973, 1800, 2298, 717, 943, 1694, 2228, 59, 35),
    LabelRow(258, 1111, 1, 2, 2, 94, 2400, 0, 762, 1016, 1800, 2400, 710, 946, 1677, 2235, 64, 83),
    LabelRow(259, 1112, 2, 2, 3, 165, 2400, 0, 762, 1016, 1800, 2400, 699, 946, 1651, 2235, 78, 83),
    LabelRow(260, 1113, 3, 1, 1, 71, 2400, 47, 973, 2032, 2298, 4800, 943, 1987, 2228, 4694, 35, 59),
    LabelRow(261, 1114, 4, 1, 2, 94, 2400, 0, 1016, 2032, 2400, 4800, 946, 1980, 2235, 4677, 83, 64),
    LabelRow(262, 1115, 5, 1, 3, 165, 2400, 0, 1016, 2032, 2400, 4800, 946, 1969, 2235, 4651, 83, 78),
    LabelRow(263, 1116, 6, 2, 1, 71, 2400, 47, 381, 973, 900, 2298, 336, 943, 794, 2228, 59, 35),
    LabelRow(264, 1117, 7, 2, 2, 94, 2400, 0, 381, 1016, 900, 2400, 329, 946, 777, 2235, 64, 83),
    LabelRow(265, 1118, 8, 2, 3, 165, 2400, 0, 381, 1016, 900, 2400, 318, 946, 751, 2235, 78, 83),
    LabelRow(266, 1119, 9, 1, 1, 71, 2400, 47, 973, 1270, 2298, 3000, 943, 1240, 2228, 2929, 35, 35),
    LabelRow(267, 1120, 10, 1, 1, 165, 2504, 12, 1016, 1270, 2400, 3000, 971, 1240, 2294, 2929, 71, 35),
    LabelRow(268, 1121, 11, 2, 1, 71, 1200, 47, 381, 465, 900, 1098, 336, 435, 794, 1028, 59, 35),
    LabelRow(269, 1122, 12, 2, 2, 94, 1200, 0, 381, 508, 900, 1200, 329, 438, 777, 1035, 64, 83),
    LabelRow(270, 1123, 13, 2, 3, 165, 1200, 0, 381, 508, 900, 1200, 318, 438, 751, 1035, 78, 83),
    LabelRow(271, 1124, 14, 1, 1, 71, 1200, 47, 465, 2032, 1098, 4800, 435, 1987, 1028, 4694, 35, 59),
    LabelRow(272, 1125, 15, 1, 2, 94, 1200, 0, 508, 2032, 1200, 4800, 438, 1980, 1035, 4677, 83, 64),
    LabelRow(273, 1126, 16, 1, 3, 165, 1200, 0, 508, 2032, 1200, 4800, 438, 1969, 1035, 4651, 83, 78),
        EndRow(),
    }, {}};
    return table;
}

bool PaperTableFromPlugin(GetPaperDataFn fn, PaperTable& table)
{
    if (!fn) return false;
    // The first call, with no buffer, gives the count.
    const WORD count = fn(nullptr, 0xFFFF);
    // One spare row: a plug-in that fills more than it counted is caught, not overrun.
    std::vector<PAPERITEM> items(size_t(count) + 1);
    // No items: no second call, and the table keeps only its end row.
    const WORD filled = count ? fn(items.data(), count) : 0;
    // On a count overrun the caller's table stays as it was; out replaces it only on success.
    if (filled > count) return false;
    PaperTable out;
    DWORD nextSlot = 0;
    for (WORD i = 0; i < filled; ++i) {
        const PAPERITEM& p = items[i];
        const bool inch = p.unit == 1;
        PAPERROW r{};
        r.id = p.id;
        r.name = Keep(out, p.name, sizeof p.name);
        r.formName = Keep(out, p.formName, sizeof p.formName);
        r.flags = PRF_ALWAYS | (p.feed == 2 ? PRF_FEED_TURNED : PRF_FEED_AS_IS) | (inch ? PRF_INCH_UNIT : 0) |
                  (p.sheetType >= 1 && p.sheetType <= 3 ? PRF_LABEL_STOCK : 0);
        // User-defined items take slots in their order: the first 0, the next 1, kept within
        // PRF_SLOT_MASK.
        if (p.userDefined) r.flags |= PRF_USER_DEFINED | (nextSlot++ & PRF_SLOT_MASK);
        r.sheetType = p.sheetType;
        r.gapDots = p.gapDots;
        r.pitchDots = p.pitchDots;
        r.offsetDots = p.offsetDots;
        r.width = TenthMm(p.width, inch);
        r.length = TenthMm(p.length, inch);
        r.printableWidth = TenthMm(p.printableWidth, inch);
        r.printableLength = TenthMm(p.printableLength, inch);
        r.widthDots = p.widthDots;
        r.lengthDots = p.lengthDots;
        r.printableWidthDots = p.printableWidthDots;
        r.printableLengthDots = p.printableLengthDots;
        r.leftDots = p.leftDots;
        r.topDots = p.topDots;
        r.turnedPrintableLength = r.printableLength;
        r.turnedPrintableWidth = r.printableWidth;
        r.turnedPrintableLengthDots = r.printableLengthDots;
        r.turnedPrintableWidthDots = r.printableWidthDots;
        // Unlike TurnedView, the plug-in's turned offsets are its top and left margins.
        r.turnedOffset1 = p.topDots;
        r.turnedOffset2 = p.leftDots;
        out.rows.push_back(r);
    }
    out.rows.push_back(EndRow());
    table = std::move(out);
    return true;
}

int PaperRowOfId(const PaperTable& table, SHORT id)
{
    // An unknown id gives row 0, so a lookup always lands on a row.
    for (size_t i = 0; i < table.rows.size() && table.rows[i].id >= 0; ++i)
        if (table.rows[i].id == id) return int(i);
    return 0;
}

void SlotToPaperRow(const PaperTable& table, PAPERROW* out, const CUSTOMPAPER& s, int position, std::string* nameStore)
{
    *out = table.rows[size_t(position)];
    nameStore->assign(s.paperName, strnlen(s.paperName, sizeof s.paperName));
    out->name = out->formName = reinterpret_cast<TEXTFIELD>(nameStore->c_str());
    out->flags &= ~PRF_FEED_MASK;
    // A slot shorter than wide is fed turned and its sizes swap: width 400 by length 300
    // hundredths gives F = 300, E = 400.
    const bool turned = s.length < s.width;
    WORD F, E, D, C, H, G;
    if (turned) {
        F = s.length, E = s.width, D = s.marginTop, C = s.marginRight;
        H = WORD(s.length - s.marginBottom - s.marginTop), G = WORD(s.width - s.marginLeft - s.marginRight);
    } else {
        F = s.width, E = s.length, D = s.marginLeft, C = s.marginTop;
        H = WORD(s.width - s.marginRight - s.marginLeft), G = WORD(s.length - s.marginBottom - s.marginTop);
    }
    out->flags |= turned ? PRF_FEED_TURNED : PRF_FEED_AS_IS;
    out->sheetType = s.sheetType;
    out->flags = (out->flags & ~PRF_INCH_UNIT) | (s.unit == 1 ? PRF_INCH_UNIT : 0);
    // Pitch in slot units, always from the width, even when turned.
    const WORD pitch = WORD(s.spacing + s.width + s.blank);
    // Hundredths of an inch times 6, or tenths of a millimetre rounded to 600 per inch: 762 gives
    // (457200 + 127) / 254 = 1800.
    auto dots = [&](WORD v) { return s.unit == 1 ? WORD(DWORD(v) * 6) : WORD((DWORD(v) * 600 + 127) / 254); };
    // Inch values rounded to tenths of a millimetre: 300 gives (76200 + 50) / 100 = 762.
    auto mm = [&](WORD v) { return s.unit == 1 ? WORD((DWORD(v) * 254 + 50) / 100) : v; };
    out->width = mm(F), out->length = mm(E), out->printableWidth = mm(H), out->printableLength = mm(G);
    out->widthDots = dots(F), out->lengthDots = dots(E);
    out->printableWidthDots = dots(H), out->printableLengthDots = dots(G);
    out->leftDots = dots(D), out->topDots = dots(C);
    out->gapDots = dots(s.gap), out->offsetDots = dots(s.blank), out->pitchDots = dots(pitch);
    out->turnedPrintableLength = out->printableLength;
    out->turnedPrintableWidth = out->printableWidth;
    TurnedView(*out);
}

BOOL GetPaperRow(const PaperTable& table, PAPERROW* out, SHORT id, const DRIVERDEVMODE& dm, std::string* nameStore)
{
    const int pos = PaperRowOfId(table, id);
    const PAPERROW& row = table.rows[size_t(pos)];
    const DWORD slot = row.flags & PRF_SLOT_MASK;
    // Always TRUE; a user-defined row with a slot inside the DEVMODE takes its sizes from that
    // slot, and nameStore must outlive out.
    if ((row.flags & PRF_USER_DEFINED) && slot < DWORD(kCustomPaperSlots)) {
        SlotToPaperRow(table, out, dm.main.customPaper[slot], pos, nameStore);
        return TRUE;
    }
    *out = row;
    // Recomputes the turned view, so a plug-in row's first turned offset becomes its bottom
    // margin.
    TurnedView(*out);
    return TRUE;
}

void PaperRowToSlot(CUSTOMPAPER* slot, const PAPERROW& row)
{
    CUSTOMPAPER s{};
    WCHAR name[64];
    hxt::ui::LoadStringOrText(hxt::ui::HelperModule(), row.name, name, 64);
    hxt::ui::UnicodeToAnsi(s.paperName, sizeof s.paperName, name);
    s.sheetType = row.sheetType;
    const LONG wd = LONG(row.widthDots), ld = LONG(row.lengthDots), left = LONG(row.leftDots), top = LONG(row.topDots);
    const LONG pitch = LONG(row.pitchDots), offset = LONG(row.offsetDots);
    std::function<LONG(LONG)> fromDots;
    if (row.flags & PRF_INCH_UNIT) {
        s.unit = 1;
        // Inch dots back to hundredths, rounded: 1800 gives 300.
        fromDots = [](LONG d) { return (d + 3) / 6; };
        s.width = WORD(fromDots(wd));
        s.length = WORD(fromDots(ld));
        s.marginLeft = WORD(fromDots(left));
        s.marginTop = WORD(fromDots(top));
        s.marginRight = WORD(fromDots(wd - LONG(row.printableWidthDots) - left));
        s.marginBottom = WORD(fromDots(ld - LONG(row.printableLengthDots) - top));
    } else {
        s.unit = 2;
        // Dots back to tenths of a millimetre, rounded: 35 dots give (8890 + 300) / 600 = 15.
        fromDots = [](LONG d) { return (d * 254 + 300) / 600; };
        s.width = WORD(row.width);
        s.length = WORD(row.length);
        s.marginLeft = WORD(fromDots(left));
        s.marginTop = WORD(fromDots(top));
        // Right and bottom margins are what the tenths-of-millimetre sizes leave, so each pair of
        // margins adds up to size minus printable size exactly.
        s.marginRight = WORD(LONG(row.width) - LONG(row.printableWidth) - s.marginLeft);
        s.marginBottom = WORD(LONG(row.length) - LONG(row.printableLength) - s.marginTop);
    }
    s.gap = WORD(fromDots(row.gapDots));
    s.blank = WORD(fromDots(offset));
    s.spacing = WORD(fromDots(pitch - offset - wd));
    // A row not fed as is goes into the slot unturned: sizes swap, margins rotate one place and
    // spacing is taken against the length dots.
    if ((row.flags & PRF_FEED_MASK) != PRF_FEED_AS_IS) {
        const CUSTOMPAPER old = s;
        s.width = old.length;
        s.length = old.width;
        s.marginTop = old.marginLeft;
        s.marginLeft = old.marginBottom;
        s.marginBottom = old.marginRight;
        s.marginRight = old.marginTop;
        s.spacing = WORD(fromDots(pitch - offset - ld));
    }
    *slot = s;
}

void SetPaperFields(const PaperTable& table, DRIVERDEVMODE* dm)
{
    PAPERROW row;
    std::string name;
    GetPaperRow(table, &row, dm->dmPublic.dmPaperSize, *dm, &name);
    // When turned, the public length is the row's width; the form name comes from the row's name,
    // which for a slot row lives in the local name.
    const bool turned = (row.flags & PRF_FEED_MASK) == PRF_FEED_TURNED;
    dm->dmPublic.dmPaperLength = SHORT(turned ? row.width : row.length);
    dm->dmPublic.dmPaperWidth = SHORT(turned ? row.length : row.width);
    WCHAR form[CCHFORMNAME];
    hxt::ui::LoadStringOrText(hxt::ui::HelperModule(), row.name, form, CCHFORMNAME);
    CopyStringW(dm->dmPublic.dmFormName, form, CCHFORMNAME);
}
