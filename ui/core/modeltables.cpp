/*
 * Keeps the model tables the interface reads: presets, papers, option lists and paper size limits.
 * They are built in, or replaced piece by piece from the rows a plug-in DLL exports.
 * LoadModelTables builds a fresh built-in set, asks each export it finds for its rows, and copies
 * their texts into the set's own deque. It then swaps the set into the one process-wide holder
 * that ModelTables reads. Every table ends with a row whose id or code is -1, and the lookups scan
 * up to that row; the size helpers pick a (width, length) pair by sheet type and unit.
 */
#include "modeltables.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "dialog_helpers.h"
#include "plugin.h"
#include "win/module.h"

namespace {

using hxt::module::ProcAs;

// Offset where the 21 preset settings start in the plug-in record. The static_assert requires them
// to run to the record's end, so a single memcpy moves them in either direction.
constexpr size_t kSettingsAt = offsetof(AUTOPALETTEITEM, halftoneMode);
static_assert(sizeof(AUTOPALETTEITEM) - kSettingsAt == kPresetSettings * sizeof(WORD));

AUTOPALETTEROW Preset(SHORT id, WORD nameId, std::initializer_list<WORD> s)
{
    AUTOPALETTEROW r{};
    r.id = id;
    r.name = nameId;
    r.description = 1499;  // not in the string table: an empty description
    std::copy(s.begin(), s.end(), r.settings);
    return r;
}

// The end row of a table: id -1 for presets, code -1 for option rows, every other field zero.
template <class Row>
Row EndOf()
{
    Row r{};
    if constexpr (std::is_same_v<Row, AUTOPALETTEROW>)
        r.id = -1;
    else
        r.code = -1;
    return r;
}

const std::vector<AUTOPALETTEROW>& BuiltinPresets()
{
    // Built once on first use; the eight presets are followed by the end row.
    static const std::vector<AUTOPALETTEROW> rows{
        Preset(1145, 1400, {257, 257, 1, 0, 0, 0, 0, 2, 1, 10, 0, 1, 70, 1, 100, 2, 1, 1, 4, 4, 2}),
        Preset(1147, 1401, {3, 257, 1, 0, 0, 0, 0, 3, 1, 10, 0, 1, 70, 1, 100, 2, 1, 1, 4, 4, 1}),
        Preset(1146, 1402, {257, 257, 1, 0, 0, 0, 0, 2, 2, 14, 0, 1, 70, 1, 100, 2, 1, 1, 4, 4, 2}),
        Preset(1148, 1403, {257, 257, 1, 0, 0, 0, 0, 1, 2, 18, 0, 1, 70, 1, 100, 2, 1, 1, 4, 4, 2}),
        Preset(1149, 1404, {257, 259, 1, 0, 0, 0, 0, 2, 2, 14, 0, 1, 70, 1, 100, 2, 1, 1, 4, 4, 2}),
        Preset(1150, 1405, {3, 257, 1, 0, 0, 0, 0, 3, 1, 10, 0, 1, 70, 1, 100, 2, 1, 1, 4, 4, 1}),
        Preset(1139, 1406, {257, 257, 1, 0, 0, 0, 0, 1, 4, 14, 0, 1, 70, 1, 100, 2, 1, 1, 4, 4, 2}),
        Preset(1151, 1407, {3, 257, 1, 0, 0, 0, 0, 3, 1, 10, 0, 1, 70, 1, 100, 2, 1, 1, 4, 4, 1}),
        EndOf<AUTOPALETTEROW>(),
    };
    return rows;
}

// Copies the rows and appends the end row that the lookups stop at.
std::vector<OPTIONROW> Options(std::initializer_list<OPTIONROW> rows)
{
    std::vector<OPTIONROW> v(rows);
    v.push_back(EndOf<OPTIONROW>());
    return v;
}

const std::vector<OPTIONROW>& BuiltinMedia()
{
    static const auto t = Options({{257, 12110, 0, 0}, {258, 12111, 0, 1}, {259, 12113, 0, 2}});
    return t;
}
const std::vector<OPTIONROW>& BuiltinMatching()
{
    static const auto t = Options({{1, 12230, 0, 0}, {2, 12231, 0, 1}, {3, 12232, 0, 2}});
    return t;
}
const std::vector<OPTIONROW>& BuiltinProfile()
{
    static const auto t = Options({{1, 12240, 0, 0}, {3, 12241, 0, 1}, {2, 12242, 0, 2}, {4, 12243, 0, 3}});
    return t;
}
const std::vector<OPTIONROW>& BuiltinImageEffect()
{
    static const auto t = Options({{1, 12214, 1200, 0},
                                   {2, 12215, 1201, 1},
                                   {3, 12210, 1202, 2},
                                   {4, 12212, 1203, 3},
                                   {5, 12213, 1204, 4},
                                   {6, 12211, 1205, 5}});
    return t;
}

constexpr PAPERSIZELIMIT kMinPaper{{{51, 150, 130, 381}, {200, 150, 508, 381}, {200, 150, 508, 381}}, 1176, 894, {235, 235}};
constexpr PAPERSIZELIMIT kMaxPaper{
    {{429, 3937, 1090, 10000}, {429, 3937, 1090, 10000}, {429, 3937, 1090, 10000}}, 2564, 23529, {2400, 16471}};
// The total-width limits are fixed; only minPaper and maxPaper can be replaced by the plug-in.
constexpr PAPERSIZELIMIT kMinTotalWidth{{{200, 150, 508, 381}, {200, 150, 508, 381}, {200, 150, 508, 381}}, 0, 0, {}};
constexpr PAPERSIZELIMIT kMaxTotalWidth{
    {{429, 3937, 1090, 10000}, {429, 3937, 1090, 10000}, {429, 3937, 1090, 10000}}, 0, 0, {}};

// A complete built-in set. Its texts deque stays empty because built-in rows name their texts by
// string id.
std::unique_ptr<MODELTABLES> Builtin()
{
    auto t = std::make_unique<MODELTABLES>();
    t->presets = BuiltinPresets();
    t->papers = BuiltinPaperTable();
    t->media = BuiltinMedia();
    t->matching = BuiltinMatching();
    t->profile = BuiltinProfile();
    t->imageEffect = BuiltinImageEffect();
    t->minPaper = kMinPaper;
    t->maxPaper = kMaxPaper;
    return t;
}

// The holder is allocated once and never deleted, so the tables can still be reset during process
// detach, whatever order statics are destroyed in.
std::unique_ptr<MODELTABLES>& Current()
{
    static auto* tables = new std::unique_ptr<MODELTABLES>(Builtin());
    return *tables;
}

// Copies at most room bytes, so a field without a terminator is still cut at its size. Growth at
// the back of a deque does not move existing strings, so the returned pointer stays valid while
// the set lives.
TEXTFIELD Keep(std::deque<std::string>& texts, const CHAR* text, size_t room)
{
    texts.emplace_back(text, strnlen(text, room));
    return reinterpret_cast<TEXTFIELD>(texts.back().c_str());
}

// Asks a table export for its rows: the count first, then the rows into a buffer with one
// spare row, so a fill past the count is caught rather than overrun. False when the export
// answers more rows than it counted.
template <class Item>
bool AskRows(WORD (*fn)(Item*, WORD), std::vector<Item>& rows)
{
    // First call: a null buffer with 0xFFFF asks only for the count.
    const WORD count = fn(nullptr, 0xFFFF);
    std::vector<Item> buffer(size_t(count) + 1);
    // A count of zero skips the fill call and yields an empty table.
    const WORD filled = count ? fn(buffer.data(), count) : 0;
    // Example: a count of 3 gives a buffer of 4 rows. A fill answering 4 fails here and the caller
    // keeps its built-in table; answering 2 keeps 2 rows.
    if (filled > count) return false;
    buffer.resize(filled);
    rows = std::move(buffer);
    return true;
}

void TakePresets(WORD (*fn)(AUTOPALETTEITEM*, WORD), MODELTABLES& t)
{
    std::vector<AUTOPALETTEITEM> items;
    if (!fn || !AskRows(fn, items)) return;
    std::vector<AUTOPALETTEROW> rows;
    for (const AUTOPALETTEITEM& p : items) {
        AUTOPALETTEROW r{};
        r.id = p.id;
        r.name = Keep(t.texts, p.title, sizeof p.title);
        r.description = Keep(t.texts, p.description, sizeof p.description);
        // The settings block is copied raw from the record, starting at kSettingsAt.
        std::memcpy(r.settings, reinterpret_cast<const BYTE*>(&p) + kSettingsAt, sizeof r.settings);
        rows.push_back(r);
    }
    rows.push_back(EndOf<AUTOPALETTEROW>());
    t.presets = std::move(rows);
}

void TakeOptions(WORD (*fn)(OPTIONITEM*, WORD), MODELTABLES& t, std::vector<OPTIONROW>& table)
{
    std::vector<OPTIONITEM> items;
    if (!fn || !AskRows(fn, items)) return;
    std::vector<OPTIONROW> rows;
    // Each plug-in row keeps its code, bitmap and index; its name is copied into the set's texts.
    for (const OPTIONITEM& o : items) rows.push_back({o.code, Keep(t.texts, o.name, sizeof o.name), o.bitmap, o.index});
    rows.push_back(EndOf<OPTIONROW>());
    table = std::move(rows);
}

void TakeLimit(WORD (*fn)(PAPERSIZELIMIT*, WORD), PAPERSIZELIMIT& limit)
{
    if (!fn) return;
    PAPERSIZELIMIT answer = limit;
    // The answer starts as a copy of the current limit. It is taken whole only when the export
    // answers 8; any other answer leaves the limit as it was.
    if (fn(&answer, 8) == 8) limit = answer;
}

// Sheet types 1 and 4 give group 0, 2 and 5 give group 1, and 3 and 6 give group 2; anything else
// gives -1. For example, 5 gives (5-1)%3 = 1.
int GroupOf(int sheetType) { return sheetType >= 1 && sheetType <= 6 ? (sheetType - 1) % 3 : -1; }

// Unit 2 reads columns 2 and 3 (0.1 mm), any other unit reads columns 0 and 1. An unknown sheet
// type combines all three groups: the minimum for the smallest limit, the maximum for the largest.
SizePair Limit(const PAPERSIZELIMIT& l, int sheetType, int unit, bool smallest)
{
    const int column = unit == 2 ? 2 : 0;
    const int group = GroupOf(sheetType);
    if (group >= 0) return {l.group[group][column], l.group[group][column + 1]};
    SizePair p = {l.group[0][column], l.group[0][column + 1]};
    for (int g = 1; g < 3; ++g) {
        const DWORD w = l.group[g][column], h = l.group[g][column + 1];
        p.first = smallest ? std::min(p.first, w) : std::max(p.first, w);
        p.second = smallest ? std::min(p.second, h) : std::max(p.second, h);
    }
    return p;
}

}  // namespace

const MODELTABLES& ModelTables() { return *Current(); }

void LoadModelTables(const std::u16string& basePath)
{
    // The new set starts as a built-in copy, so every table the plug-in does not supply keeps its
    // built-in rows.
    std::unique_ptr<MODELTABLES> t(Builtin());
    HMODULE plugin = LoadLibraryW(PluginFileName(basePath).c_str());
    // A handle below 33 is treated as no plug-in; the built-in set is installed and nothing else
    // is asked.
    if (reinterpret_cast<ULONG_PTR>(plugin) < 33) {
        Current() = std::move(t);
        return;
    }
    auto proc = [&](const char* name) { return GetProcAddress(plugin, name); };
    TakePresets(ProcAs<WORD (*)(AUTOPALETTEITEM*, WORD)>(proc("GetAutoPaletteData")), *t);
    if (auto fn = ProcAs<GetPaperDataFn>(proc("GetPaperData"))) {
        PaperTable papers;
        // The paper table is replaced only when PaperTableFromPlugin reports success.
        if (PaperTableFromPlugin(fn, papers)) t->papers = std::move(papers);
    }
    using OptionFn = WORD (*)(OPTIONITEM*, WORD);
    TakeOptions(ProcAs<OptionFn>(proc("GetExtMediaData")), *t, t->media);
    TakeOptions(ProcAs<OptionFn>(proc("GetMatchingData")), *t, t->matching);
    TakeOptions(ProcAs<OptionFn>(proc("GetScreenData")), *t, t->profile);
    TakeOptions(ProcAs<OptionFn>(proc("GetImageEffectData")), *t, t->imageEffect);
    using LimitFn = WORD (*)(PAPERSIZELIMIT*, WORD);
    TakeLimit(ProcAs<LimitFn>(proc("GetPaperSizeMin")), t->minPaper);
    TakeLimit(ProcAs<LimitFn>(proc("GetPaperSizeMax")), t->maxPaper);
    // The tables hold copies of every text: the plug-in can go.
    FreeLibrary(plugin);
    // The new set replaces the current one whole; the previous set and its copied texts are freed.
    Current() = std::move(t);
}

// Returns to a fresh built-in set, which frees the texts copied from the plug-in.
void FreeModelTables() { Current() = Builtin(); }

const std::vector<AUTOPALETTEROW>& BuiltinPresetTable() { return BuiltinPresets(); }

const std::vector<OPTIONROW>& MonoColorTable()
{
    static const auto t = Options({{1, 12220, 1300, 0}, {2, 12221, 1301, 1}, {3, 12222, 1302, 2}, {4, 12223, 1303, 3}});
    return t;
}

const std::vector<OPTIONROW>& DotArrangementTable()
{
    static const auto t = Options({{3, 12100, 0, 0}, {257, 12101, 0, 1}});
    return t;
}

const UNITROW* UnitTable()
{
    // Rows are unit, string id and number of decimals, ended by unit -1.
    static const UNITROW rows[] = {{1, 8201, 2}, {2, 8200, 1}, {-1, 0, 0}};
    return rows;
}

int MediaRowOfId(LONG code) { return OptionRowOfCode(ModelTables().media, code); }
int ImageEffectRowOfId(LONG code) { return OptionRowOfCode(ModelTables().imageEffect, code); }
int OptionRowOfId(LONG code) { return OptionRowOfCode(MonoColorTable(), code); }
int DotArrangementRowOfId(LONG code) { return OptionRowOfCode(DotArrangementTable(), code); }

// An unknown unit gives row 0.
int UnitRowOfId(LONG unit)
{
    const UNITROW* t = UnitTable();
    for (int i = 0; t[i].unit >= 0; ++i)
        if (t[i].unit == unit) return i;
    return 0;
}

// Counts the rows before the first negative id, without running past the vector's end.
int PresetCount()
{
    const auto& p = ModelTables().presets;
    int n = 0;
    while (size_t(n) < p.size() && p[size_t(n)].id >= 0) ++n;
    return n;
}

SizePair SmallestPaperSize(int sheetType, int unit) { return Limit(ModelTables().minPaper, sheetType, unit, true); }
SizePair LargestPaperSize(int sheetType, int unit) { return Limit(ModelTables().maxPaper, sheetType, unit, false); }
SizePair SmallestTotalWidth(int sheetType, int unit) { return Limit(kMinTotalWidth, sheetType, unit, true); }
SizePair LargestTotalWidth(int sheetType, int unit) { return Limit(kMaxTotalWidth, sheetType, unit, false); }

// The name is a TEXTFIELD that LoadStringOrText reads into 64 WCHARs, and it is then converted to
// ANSI, so a longer name is cut.
std::string PresetRowName(const AUTOPALETTEROW& row)
{
    WCHAR wide[64];
    hxt::ui::LoadStringOrText(hxt::ui::HelperModule(), row.name, wide, 64);
    CHAR ansi[64];
    hxt::ui::UnicodeToAnsi(ansi, sizeof ansi, wide);
    return ansi;
}

AUTOPALETTEITEM PresetItemOfRow(const AUTOPALETTEROW& row)
{
    AUTOPALETTEITEM item{};
    item.id = row.id;
    const std::string name = PresetRowName(row);
    // At most the title's size less one byte is copied; the item was zeroed, so the title always
    // keeps a terminator.
    std::memcpy(item.title, name.c_str(), std::min(name.size(), sizeof item.title - 1));
    WCHAR wide[256];
    hxt::ui::LoadStringOrText(hxt::ui::HelperModule(), row.description, wide, 256);
    hxt::ui::UnicodeToAnsi(item.description, sizeof item.description, wide);
    // The settings go back to the same offset they were taken from in TakePresets.
    std::memcpy(reinterpret_cast<BYTE*>(&item) + kSettingsAt, row.settings, sizeof row.settings);
    return item;
}
