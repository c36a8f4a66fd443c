// A paper-data plug-in for the interface's tests: seven of the eight exports (no image effects),
// two presets of its own, an empty profile table and its own size limits. HXT_TESTPLUGIN=overfill
// makes the paper and media fill calls answer one row more than their count calls;
// HXT_TESTPLUGIN=badlimits makes the limit calls answer 7; HXT_TESTPLUGIN=nopresets makes the
// preset table empty.

#include <cstdlib>
#include <cstring>

#include "common/printerdata.h"
#include "modeltables.h"

namespace {

bool Mode(const char* m)
{
    const char* v = std::getenv("HXT_TESTPLUGIN");
    return v && std::strcmp(v, m) == 0;
}

template <class Item, class Fill>
WORD Answer(Item* buffer, WORD count, WORD rows, Fill fill)
{
    if (!buffer) return rows;
    const WORD n = count < rows ? count : rows;
    for (WORD i = 0; i < n; ++i) fill(buffer[i], i);
    return n;
}

}  // namespace

extern "C" {

WORD GetAutoPaletteData(AUTOPALETTEITEM* buffer, WORD count)
{
    return Answer(buffer, count, WORD(Mode("nopresets") ? 0 : 2), [](AUTOPALETTEITEM& p, WORD i) {
        p = AUTOPALETTEITEM{};
        p.id = SHORT(2000 + i);
        std::strcpy(p.title, i == 0 ? "Maison" : "Bureau");
        std::memset(p.description, 'd', sizeof p.description);  // no NUL: cut to the field
        p.halftoneMode = 3, p.mediaType = 258, p.matching = 1, p.inputSource = 3, p.gamma = 14;
        p.colorMode = WORD(1 + i), p.imageEffect = 2, p.monoColor = 1, p.inkSet = 6;
    });
}

WORD GetPaperData(PAPERITEM* buffer, WORD count)
{
    const WORD rows = 2;
    if (buffer && Mode("overfill")) count = WORD(count + 1);
    return Answer(buffer, count, WORD(buffer && Mode("overfill") ? rows + 1 : rows), [](PAPERITEM& p, WORD i) {
        p = PAPERITEM{};
        p.id = SHORT(700 + i);
        std::strcpy(p.name, "Essai");
        p.userDefined = i;
        p.sheetType = 4, p.feed = 1, p.unit = 1;
        p.width = 400, p.length = 600, p.widthDots = 2400, p.lengthDots = 3600;
    });
}

WORD GetExtMediaData(OPTIONITEM* buffer, WORD count)
{
    if (buffer && Mode("overfill")) count = WORD(count + 1);
    return Answer(buffer, count, WORD(buffer && Mode("overfill") ? 3 : 2), [](OPTIONITEM& o, WORD i) {
        o = OPTIONITEM{};
        o.code = SHORT(300 + i);
        std::memset(o.name, 'm', sizeof o.name);  // no NUL: cut to the field
        o.bitmap = 0, o.index = i;
    });
}

WORD GetMatchingData(OPTIONITEM* buffer, WORD count)
{
    return Answer(buffer, count, 1, [](OPTIONITEM& o, WORD) {
        o = OPTIONITEM{};
        o.code = 7;
        std::strcpy(o.name, "Naturel");
    });
}

WORD GetScreenData(OPTIONITEM* buffer, WORD count)
{
    return Answer(buffer, count, 0, [](OPTIONITEM&, WORD) {});
}

WORD GetPaperSizeMin(PAPERSIZELIMIT* buffer, WORD)
{
    const PAPERSIZELIMIT l{{{11, 12, 13, 14}, {21, 22, 23, 24}, {31, 32, 33, 34}}, 1000, 800, {1, 2}};
    *buffer = l;
    return Mode("badlimits") ? 7 : 8;
}

WORD GetPaperSizeMax(PAPERSIZELIMIT* buffer, WORD)
{
    const PAPERSIZELIMIT l{{{91, 92, 93, 94}, {81, 82, 83, 84}, {71, 72, 73, 74}}, 3000, 9000, {3, 4}};
    *buffer = l;
    return Mode("badlimits") ? 7 : 8;
}

}  // extern "C"
