// The two control maps of the preset editor's pages.
#include "pagemap.h"

const PageMap kInterfacePages = {
    false,
    {30, 31, 32, 33},
    1002,
    1001,
    true,
    false,
    {10506, 10504, 10505, 10503, 10548, 1200, 1201, 1400, 1401},
};

const PageMap kWin95Pages = {
    true,
    {20000, 20001, 20002, 20003},
    11048,
    11600,
    false,
    true,
    {20022, 20020, 20021, 20071, 20074, 20072, 20073, 20051, 20052},
};

namespace {

std::vector<DWORD> QualityPairs(const PageMap& m)
{
    const auto& q = m.quality;
    return {q.media, 5002, q.pattern, 5001, q.diffusion, 5001, q.picture, 5090, q.shading, 5003, m.restore, 5099, 0, 0};
}

}  // namespace

const DWORD* QualityHelp(const PageMap& map)
{
    static const std::vector<DWORD> interface = QualityPairs(kInterfacePages), win95 = QualityPairs(kWin95Pages);
    return (&map == &kWin95Pages ? win95 : interface).data();
}
