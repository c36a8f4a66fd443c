// The two control maps of the preset editor's pages.
#include "pagemap.h"

namespace {

std::vector<OPTIONROW> GammaRows(const WORD (&names)[4])
{
    return {{10, names[0], 0, 0}, {14, names[1], 0, 1}, {18, names[2], 0, 2}, {22, names[3], 0, 3}, {-1, 0, 0, 0}};
}

PageTables InterfaceTables();
PageTables Win95Tables();

const PageTables* g_win95Tables = nullptr;

}  // namespace

const PageMap kInterfacePages = {
    false,
    {30, 31, 32, 33},
    1002,
    1001,
    true,
    false,
    true,
    InterfaceTables,
    {10506, 10504, 10505, 10503, 10548, 1200, 1201, 1400, 1401},
    {10507, 10549, 10508, 10511, 10509, 10510, 10512, 10513, 10514, 10515, 10516, 1402, 64},
    {{10519, 10520, 10521, 10522},
     {10531, 10532, 10533, 10534},
     {10527, 10528, 10529, 10530},
     10524, 10525, 10526, 10541, 10542, 10543,
     10523, 10535, 10537, 10536, 10538, 1210, 1211,
     0,
     30101, {30159, 30160, 30161, 30162, 30167},
     {12250, 12251, 12252, 12253}},
    {10104, 10501, 10401},
};

const PageMap kWin95Pages = {
    true,
    {20000, 20001, 20002, 20003},
    11048,
    11600,
    false,
    true,
    false,
    Win95Tables,
    {20022, 20020, 20021, 20071, 20074, 20072, 20073, 20051, 20052},
    {11309, 11310, 11300, 11301, 11302, 11303, 11304, 11305, 11306, 11307, 11308, 13024, 32},
    {{20053, 20054, 20055, 20056},
     {20039, 20040, 20041, 20042},
     {20032, 20033, 20034, 20035},
     20058, 20059, 20060, 20036, 20037, 20038,
     20057, 20043, 20045, 20044, 20046, 20028, 20029,
     20031,
     10607, {10609, 10610, 10611, 10612, 10613},
     {23030, 23031, 23032, 23033}},
    {11404, 20065, 20066},
};

namespace {

PageTables InterfaceTables()
{
    static const std::vector<OPTIONROW> gamma = GammaRows(kInterfacePages.colour.gammaNames);
    const MODELTABLES& t = ModelTables();
    return {&t.media, &t.matching, &t.profile, &t.imageEffect, &MonoColorTable(), &gamma};
}

PageTables Win95Tables()
{
    if (g_win95Tables)
        return *g_win95Tables;
    static const std::vector<OPTIONROW> gamma = GammaRows(kWin95Pages.colour.gammaNames);
    PageTables t = InterfaceTables();
    t.gamma = &gamma;
    return t;
}

constexpr DWORD kNoHelp = DWORD(-1);

std::vector<DWORD> QualityPairs(const PageMap& m)
{
    const auto& q = m.quality;
    return {q.media, 5002, q.pattern, 5001, q.diffusion, 5001, q.picture, 5090, q.shading, 5003, m.restore, 5099, 0, 0};
}

std::vector<DWORD> EffectsPairs(const PageMap& m)
{
    const auto& f = m.effects;
    return {f.picture, 5190, f.group,  5111, f.autoSpeed, 5111, f.speed, 5112, f.slow,     5111, f.fast, 5111,
            f.colour,  5120, f.mono,   5120, f.effectOn,  5121, f.effect, 5122, f.monoList, 5130, m.restore, 5199,
            1004,      kNoHelp, 0, 0};
}

std::vector<DWORD> ColourPairs(const PageMap& m)
{
    const auto& c = m.colour;
    std::vector<DWORD> v;
    if (&m == &kInterfacePages)
        v = {10518, 5201};  // named by the interface's table, not on the page
    for (int k = 0; k < 4; ++k)
        for (WORD id : {c.labels[k], c.edits[k], c.bars[k]})
            v.insert(v.end(), {id, DWORD(5202 + k)});
    v.insert(v.end(), {c.matchingLabel, 5206, c.matching, 5206, c.profileLabel, 5207, c.profile, 5207,
                       c.gammaLabel, 5208, c.gamma, 5208, c.offsetLabel, 5209, c.offsetEdit, 5209, c.offsetBar, 5209,
                       c.lightIcon, 5209, c.darkIcon, 5209, m.restore, 5299, 1004, kNoHelp, 1005, kNoHelp, 0, 0});
    return v;
}

std::vector<DWORD> TitlePairs(const PageMap& m)
{
    const auto& t = m.title;
    return {t.title, 5401, t.icons, 5402, t.description, 5403, m.restore, 5399, 1004, kNoHelp, 0, 0};
}

template <std::vector<DWORD> (*Pairs)(const PageMap&)>
const DWORD* HelpOf(const PageMap& map)
{
    static const std::vector<DWORD> interface = Pairs(kInterfacePages), win95 = Pairs(kWin95Pages);
    return (&map == &kWin95Pages ? win95 : interface).data();
}

}  // namespace

void SetWin95PageTables(const PageTables* tables) { g_win95Tables = tables; }

const DWORD* QualityHelp(const PageMap& map) { return HelpOf<QualityPairs>(map); }
const DWORD* EffectsHelp(const PageMap& map) { return HelpOf<EffectsPairs>(map); }
const DWORD* ColourHelp(const PageMap& map) { return HelpOf<ColourPairs>(map); }
const DWORD* TitleHelp(const PageMap& map) { return HelpOf<TitlePairs>(map); }
