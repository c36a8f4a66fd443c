// Test support: the colour library loaded as its callers load it, records and bands.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "color/vayo3.h"
#include "win/module.h"

namespace vayo3test {

#define VAYO3_API_ENTRIES(X)                                                                                 \
    X(Vayo3Init, 1) X(Vayo3Execution, 2) X(Vayo3Halftone, 3) X(Vayo3Close, 4) X(Vayo3DitherCM, 5)              \
    X(Vayo4CMMMain, 6) X(Vayo4CMMNed, 7) X(Vayo4CMMNedInit, 8)                                                 \
    X(Vayo3Dither, 9) X(Vayo3Exec32, 10) X(Vayo3ExecSen, 11) X(Vayo3DitherInit, 12) X(Vayo3Effect, 13)         \
    X(Vayo3Fast4Colors, 14) X(Vayo3Fast4ColorsICM, 15) X(Vayo3Fast4ColorsICMSen, 16)                          \
    X(Vayo3Fast4ColorsNone, 17) X(Vayo3Fast4ColorsNoneSen, 18) X(Vayo3Fast4ColorsSen, 19)                     \
    X(Vayo3InitCallVB, 20) X(Vayo3Fast6Colors, 21) X(Vayo3Fast6ColorsICM, 22) X(Vayo3Fast6ColorsICMSen, 23)   \
    X(Vayo3Fast6ColorsNone, 24) X(Vayo3Fast6ColorsNoneSen, 25) X(Vayo3Fast6ColorsSen, 26)                     \
    X(Vayo3FastMonoColor, 27) X(Vayo3FastMonoColorSen, 28) X(Vayo3MaskInit, 29) X(Vayo3Ned, 30)               \
    X(Vayo3NedCM, 31) X(Vayo3NedInit, 32) X(Vayo3TblUnpack4Bit, 33) X(Vayo3TblUnpack8Bit, 34)

// vayo3 with every export resolved through its ordinal.
struct Api {
    HMODULE module = nullptr;
#define X(name, ord) decltype(&::name) name = nullptr;
    VAYO3_API_ENTRIES(X)
#undef X

    bool Load()
    {
        module = LoadLibraryA("vayo3.dll");
        if (!module)
            return false;
        bool ok = true;
#define X(name, ord)                                                                                     \
    name = hxt::module::ProcAs<decltype(&::name)>(GetProcAddress(module, MAKEINTRESOURCEA(ord)));    \
    ok = ok && name != nullptr;
        VAYO3_API_ENTRIES(X)
#undef X
        return ok;
    }
    ~Api()
    {
        if (module)
            FreeLibrary(module);
    }
};

// The user-mode image, loaded once for the test program.
inline Api& UserLibrary()
{
    static Api* api = [] {
        auto* a = new Api;
        EXPECT_TRUE(a->Load()) << "vayo3 did not load with all its ordinals";
        return a;
    }();
    return *api;
}

// The three calls the rendering driver binds in vayo3k, by name.
struct KernelApi {
    HANDLE image = nullptr;
    HMODULE module = nullptr;
    decltype(&::Vayo3Init) Vayo3Init = nullptr;
    decltype(&::Vayo3Execution) Vayo3Execution = nullptr;
    decltype(&::Vayo3Exec32) Vayo3Exec32 = nullptr;
    decltype(&::Vayo3ExecSen) Vayo3ExecSen = nullptr;
    decltype(&::Vayo3Halftone) Vayo3Halftone = nullptr;
    decltype(&::Vayo3Close) Vayo3Close = nullptr;
};

inline tagCMMInfo Record(DWORD colors, WORD halftone, WORD matching = 0)
{
    tagCMMInfo r;
    std::memset(&r, 0, sizeof r);
    r.dwColors = colors;
    r.wHalftone = halftone;
    r.wMatching = matching;
    r.wInAlign = 4;
    r.wOutAlign = 4;
    r.wGamma = 2;
    return r;
}

inline size_t PlaneCount(const tagCMMInfo& r) { return r.wMono == 1 ? 1 : (r.dwColors ? 6 : 4); }
inline size_t WorkLineWords(WORD width) { return (2 * size_t(width) + 3) / 4 * 4 / 2; }
inline size_t BitLineBytes(WORD width) { return ((size_t(width) + 7) / 8 + 3) / 4 * 4; }
inline size_t RgbLineBytes(WORD width, size_t step = 3) { return (step * width + 3) / 4 * 4; }

// A 24-bit band, lines padded to 4 bytes, filled by f(x, y) -> {r, g, b}.
template <class F>
std::vector<BYTE> RgbBand(WORD width, WORD lines, F f)
{
    std::vector<BYTE> band(RgbLineBytes(width) * lines);
    for (WORD y = 0; y < lines; ++y)
        for (WORD x = 0; x < width; ++x) {
            auto [r, g, b] = f(x, y);
            BYTE* p = &band[y * RgbLineBytes(width) + 3 * x];
            p[0] = BYTE(r), p[1] = BYTE(g), p[2] = BYTE(b);
        }
    return band;
}

// Work-band sample of plane p at (x, y).
inline WORD Sample(const std::vector<WORD>& work, const tagCMMInfo& r, size_t p, size_t x, size_t y)
{
    return work[(y * PlaneCount(r) + p) * WorkLineWords(r.wWidth) + x];
}

// Dot of plane p at (x, y) in a plane-after-plane bit band.
inline bool Dot(const std::vector<BYTE>& bits, const tagCMMInfo& r, size_t p, size_t x, size_t y)
{
    const BYTE b = bits[(p * r.wLines + y) * BitLineBytes(r.wWidth) + x / 8];
    return (b >> (7 - x % 8)) & 1;
}

}  // namespace vayo3test
