// What the two control maps of the preset editor's pages share: gamma rows, help pairs and
// the option-row lookup.
#include <map>
#include <mutex>

#include "pagemap.h"

namespace {

// Context -1, which the help pairs give to controls that have no help.
constexpr DWORD kNoHelp = DWORD(-1);

}  // namespace

std::vector<OPTIONROW> GammaRows(const WORD (&names)[4])
{
    // Codes 10, 14, 18 and 22 with the fourth field 0 to 3; the closing row's code -1 is what
    // OptionRowOfCode and FillList stop at.
    return {{10, names[0], 0, 0}, {14, names[1], 0, 1}, {18, names[2], 0, 2}, {22, names[3], 0, 3}, {-1, 0, 0, 0}};
}

int OptionRowOfCode(const std::vector<OPTIONROW>& table, LONG code)
{
    // Stops at the end row or the vector's end; an absent code gives row 0, so with GammaRows code
    // 18 gives 2 and code 12 falls back to 0.
    for (size_t i = 0; i < table.size() && table[i].code >= 0; ++i)
        if (table[i].code == code) return int(i);
    return 0;
}

namespace {

std::vector<DWORD> QualityPairs(const PageMap& m)
{
    const auto& q = m.quality;
    // The two (0, 0) entries close the table; the pattern and diffusion controls share context
    // 5001.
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
    if (c.tableHelp)
        v = {c.tableHelp, 5201};
    // Each ink's label, edit and bar share one context: magenta (k = 1) gets 5203 for all three.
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

// Each map's pairs, made once and kept: the help engine may hold on to them.
template <std::vector<DWORD> (*Pairs)(const PageMap&)>
const DWORD* HelpOf(const PageMap& map)
{
    static std::mutex lock;
    static std::map<const PageMap*, std::vector<DWORD>> made;
    std::lock_guard<std::mutex> hold(lock);
    // Keyed by the map's address and built only on the first call; nothing here changes the vector
    // afterwards, so the returned pointer stays valid for later calls.
    auto [at, added] = made.try_emplace(&map);
    if (added)
        at->second = Pairs(map);
    return at->second.data();
}

}  // namespace

const DWORD* QualityHelp(const PageMap& map) { return HelpOf<QualityPairs>(map); }
const DWORD* EffectsHelp(const PageMap& map) { return HelpOf<EffectsPairs>(map); }
const DWORD* ColourHelp(const PageMap& map) { return HelpOf<ColourPairs>(map); }
const DWORD* TitleHelp(const PageMap& map) { return HelpOf<TitlePairs>(map); }
