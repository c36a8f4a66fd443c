// Raster-operation tables.
#include "render/brush/brush.h"

namespace {

// ROP2 (index modulo 16) as the ROP3 that uses only pattern and destination.
constexpr BYTE kRop2ToRop3[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                  0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

}  // namespace

LONG Rop3ToRop2(ULONG rop3)
{
    rop3 &= 0xFF;
    for (LONG code = 1; code <= 16; ++code)
        if (kRop2ToRop3[code % 16] == rop3)
            return code;
    return -1;
}

BOOL IsPatternUse_Rop3(ULONG rop3) { return ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F); }

BOOL IsSourceUse_Rop3(ULONG rop3) { return ((rop3 >> 2) & 0x33) != (rop3 & 0x33); }

ROP4 MixToRop4(MIX mix)
{
    return ROP4(kRop2ToRop3[(mix >> 8) & 0x0F]) << 8 | kRop2ToRop3[mix & 0x0F];
}
