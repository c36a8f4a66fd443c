// The sample paper-data plug-in: answers GetPaperData with twelve card and envelope papers,
// six of them user sizes. It holds no state between calls.

#include <algorithm>
#include <cstring>

#include "common/printerdata.h"
#include "win/module.h"

namespace {

HMODULE g_module = nullptr;

constexpr WORD kFedAsItStands = 1;
constexpr WORD kFedTurned = 2;
constexpr WORD kUnitTenthMm = 2;

// One row: the form name is the name; the pitch is the width for papers fed as they stand
// and the length for papers fed turned; no gap, no offset.
constexpr PAPERITEM Paper(SHORT id, const char* name, WORD userDefined, WORD sheetType, WORD feed, DWORD width,
                          DWORD length, DWORD widthDots, DWORD lengthDots, DWORD printableWidth,
                          DWORD printableLength, DWORD printableWidthDots, DWORD printableLengthDots,
                          DWORD leftDots, DWORD topDots)
{
    PAPERITEM p{};
    p.id = id;
    for (size_t i = 0; name[i] && i + 1 < sizeof(p.name); ++i) p.name[i] = p.formName[i] = name[i];
    p.userDefined = userDefined;
    p.sheetType = sheetType;
    p.feed = feed;
    p.unit = kUnitTenthMm;
    p.pitchDots = WORD(feed == kFedTurned ? lengthDots : widthDots);
    p.width = width;
    p.length = length;
    p.widthDots = widthDots;
    p.lengthDots = lengthDots;
    p.printableWidth = printableWidth;
    p.printableLength = printableLength;
    p.printableWidthDots = printableWidthDots;
    p.printableLengthDots = printableLengthDots;
    p.leftDots = leftDots;
    p.topDots = topDots;
    return p;
}

const PAPERITEM kPapers[] = {
    Paper(43, "Carte postale1", 0, 4, kFedAsItStands, 1000, 1480, 2362, 3496, 960, 1450, 2268, 3426, 47, 35),
    Paper(316, "Carte postale2", 0, 4, kFedAsItStands, 1050, 1480, 2461, 3496, 1010, 1450, 2367, 3426, 47, 35),
    Paper(307, "Carte de visite1", 0, 4, kFedTurned, 550, 910, 1299, 2150, 520, 870, 1229, 2056, 35, 47),
    Paper(317, "Carte de visite2", 0, 4, kFedTurned, 510, 890, 1205, 2102, 480, 850, 1135, 2008, 35, 47),
    Paper(318, "Carte de visite3", 0, 4, kFedTurned, 550, 850, 1299, 2008, 520, 810, 1229, 1914, 35, 47),
    Paper(308, "Enveloppe 1", 0, 5, kFedAsItStands, 1200, 2350, 2835, 5551, 1020, 2320, 2409, 5481, 213, 35),
    Paper(257, "Format perso 1", 1, 4, kFedAsItStands, 1000, 1480, 2362, 3496, 960, 1450, 2268, 3426, 47, 35),
    Paper(258, "Format perso 2", 1, 4, kFedTurned, 550, 910, 1299, 2150, 520, 870, 1229, 2056, 35, 47),
    Paper(259, "Format perso 3", 1, 4, kFedTurned, 510, 890, 1205, 2102, 480, 850, 1135, 2008, 35, 47),
    Paper(260, "Format perso 4", 1, 5, kFedAsItStands, 1200, 2350, 2835, 5551, 1020, 2320, 2409, 5481, 213, 35),
    Paper(261, "Format perso 5", 1, 5, kFedAsItStands, 1140, 1620, 2693, 3827, 1020, 1590, 2409, 3757, 213, 35),
    Paper(262, "Format perso 6", 1, 5, kFedAsItStands, 1050, 2350, 2480, 5551, 1010, 2320, 2386, 5481, 47, 35),
};
constexpr WORD kPaperCount = WORD(sizeof(kPapers) / sizeof(kPapers[0]));
static_assert(kPaperCount == 12);

}  // namespace

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) g_module = reinterpret_cast<HMODULE>(instance);
    return TRUE;
}

// A null buffer asks for the row count; otherwise the first min(count, 12) rows are copied.
WORD GetPaperData(PAPERITEM* buffer, WORD count)
{
    if (!buffer) return kPaperCount;
    const WORD n = std::min(count, kPaperCount);
    if (n) std::memcpy(static_cast<void*>(buffer), kPapers, n * sizeof(PAPERITEM));
    return n;
}

extern const HXT_ORDINAL hxt_ordinal_table[] = {
    {1, "GetPaperData"},
    {0, nullptr},
};

}  // extern "C"
