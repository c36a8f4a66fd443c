// vayo25, the eight-bit edition, loaded by name and called through its ordinal slots:
// conversion in every ink set against values worked out by hand from its stand-in curves
// (color/tables/curves.h), the dots of its matrices, and the settings it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "color/vayo25.h"
#include "win/module.h"

namespace {

struct Api25 {
    HMODULE module = LoadLibraryA("vayo25.dll");
    PFN_Vayo25Init Init = Proc<PFN_Vayo25Init>(1);
    PFN_Vayo25Halftone Halftone = Proc<PFN_Vayo25Halftone>(3);
    PFN_Vayo25Close Close = Proc<PFN_Vayo25Close>(4);
    PFN_Vayo25ExecSen ExecSen = Proc<PFN_Vayo25ExecSen>(11);

    template <class Fn>
    Fn Proc(WORD ordinal)
    {
        return module ? hxt::module::ProcAs<Fn>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))) : nullptr;
    }
    bool ok() const { return Init && Halftone && Close && ExecSen; }
};

Api25& Lib()
{
    static Api25* api = new Api25;
    return *api;
}

struct Rgb {
    int r, g, b;
};

// A record of the edition's settings, geometry set: lines padded to 4 on both sides.
tagCMMInfo Record(DWORD colors, WORD width, WORD lines, WORD mono = 0, WORD monoTrc = 0, WORD set = 0)
{
    tagCMMInfo r;
    std::memset(&r, 0, sizeof r);
    r.dwColors = colors, r.wMono = mono, r.wMonoTRC = monoTrc, r.wTableSet = set;
    r.wWidth = width, r.wLines = lines, r.wInAlign = 4, r.wOutAlign = 4;
    return r;
}

size_t Planes(const tagCMMInfo& r) { return r.wMono == 1 ? 1 : (r.dwColors == kVayo25FourInks ? 4 : 6); }
size_t Pad4(size_t n) { return (n + 3) / 4 * 4; }

// Separate colour lines of a band whose every line holds `pixels`.
std::vector<BYTE> Lines(const std::vector<Rgb>& pixels, WORD lines)
{
    const size_t w = pixels.size(), line = Pad4(w);
    std::vector<BYTE> in(3 * line * lines, 0);
    for (WORD y = 0; y < lines; ++y)
        for (size_t x = 0; x < w; ++x) {
            in[(3 * y + 0) * line + x] = BYTE(pixels[x].r);
            in[(3 * y + 1) * line + x] = BYTE(pixels[x].g);
            in[(3 * y + 2) * line + x] = BYTE(pixels[x].b);
        }
    return in;
}

// The 8-bit work band of one record and pixels: work[(y * planes + p) * width + x].
std::vector<BYTE> Convert(tagCMMInfo& r, const std::vector<Rgb>& pixels, WORD lines = 1)
{
    r.wWidth = WORD(pixels.size()), r.wLines = lines;
    std::vector<BYTE> in = Lines(pixels, lines), work(Planes(r) * pixels.size() * lines, 0xAA);
    EXPECT_EQ(Lib().ExecSen(in.data(), work.data(), &r), 1);
    return work;
}

TEST(ColorVayo25, LoadsByNameWithItsFourOrdinalSlots)
{
    Api25& a = Lib();
    ASSERT_NE(a.module, nullptr);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(hxt::module::ProcAs<void*>(GetProcAddress(a.module, "Vayo25ExecSen")), reinterpret_cast<void*>(a.ExecSen));
    for (WORD unused : {2, 5, 6, 9, 10, 12})
        EXPECT_EQ(GetProcAddress(a.module, MAKEINTRESOURCEA(unused)), nullptr) << unused;
    const struct { const char* type; WORD id; DWORD size; } tables[] = {
        {"VAYO25TRC", 110, 1536}, {"VAYO25TRC", 115, 1536}, {"VAYO25INK", 117, 1024},
        {"VAYO25INK", 121, 1024}, {"VAYO25DITHER", 102, 77824},
    };
    for (auto t : tables) {
        HRSRC res = FindResourceA(a.module, MAKEINTRESOURCEA(t.id), t.type);
        ASSERT_NE(res, nullptr) << t.type << " " << t.id;
        EXPECT_EQ(SizeofResource(a.module, res), t.size);
    }
    EXPECT_EQ(FindResourceA(a.module, MAKEINTRESOURCEA(111), "VAYO25TRC"), nullptr);
    // Its thresholds are the main library's, byte for byte: cyan's, which its colour inks
    // share, and black's.
    HMODULE main = LoadLibraryA("vayo3.dll");
    ASSERT_NE(main, nullptr);
    HRSRC mine = FindResourceA(a.module, MAKEINTRESOURCEA(102), "VAYO25DITHER");
    HRSRC theirs = FindResourceA(main, MAKEINTRESOURCEA(164), "VAYO3DITHER");
    ASSERT_NE(theirs, nullptr);
    const auto* ours = static_cast<const BYTE*>(LockResource(LoadResource(a.module, mine)));
    const auto* all = static_cast<const BYTE*>(LockResource(LoadResource(main, theirs)));
    constexpr size_t kMatrix = 16 * 2432;
    EXPECT_EQ(std::memcmp(ours, all, kMatrix), 0);
    EXPECT_EQ(std::memcmp(ours + kMatrix, all + 3 * kMatrix, kMatrix), 0);
    FreeLibrary(main);
}

// Tone curves of table set 0: round(255 (x/255)^1.1) for cyan..black, the identity for the
// light inks. By hand: TRC[40] 33, TRC[50] 42, TRC[102] 93, TRC[127] 118, TRC[151] 143,
// TRC[153] 145. Split curves: dark 0 up to 85, then 255 (x - 85) / 170 (dark[151] 99,
// dark[153] 102); light 255 x / 102 up to 102 (light[50] 125), then 255 - 127 (x - 102) / 153
// (light[151] 214, light[153] 213).
TEST(ColorVayo25, ConvertsEveryInkSetAsWorkedByHand)
{
    const std::vector<Rgb> pixels = {
        {128, 128, 128},  // mid grey: black alone at TRC3[127]
        {255, 0, 255},    // magenta corner
        {0, 0, 255},      // blue corner: cyan and magenta
        {0, 0, 0},        // black corner
        {255, 255, 255},  // white
        {52, 155, 205},   // C' 203, M' 100, Y' 50: n 50, C' - n 153, M' - n 50
        {64, 165, 215},   // C' 191, M' 90, Y' 40: n 40, C' - n 151, M' - n 50
        {64, 165, 215},   // repeated
    };
    const std::array<int, 6> want4[] = {
        {0, 0, 0, 118}, {0, 255, 0, 0}, {255, 255, 0, 0}, {0, 0, 0, 255},
        {0, 0, 0, 0},   {145, 42, 0, 42}, {143, 42, 0, 33}, {143, 42, 0, 33},
    };
    const std::array<int, 6> want6[] = {
        {0, 0, 0, 118, 0, 0}, {0, 255, 0, 0, 0, 0},     {255, 255, 0, 0, 0, 0},  {0, 0, 0, 255, 0, 0},
        {0, 0, 0, 0, 0, 0},   {93, 0, 0, 42, 213, 125}, {90, 0, 0, 33, 214, 125}, {90, 0, 0, 33, 214, 125},
    };
    for (DWORD colors : {kVayo25FourInks, kVayo25SixInks}) {
        tagCMMInfo r = Record(colors, 0, 0);
        ASSERT_EQ(Lib().Init(&r), 1);
        EXPECT_EQ(r.pInk != nullptr, colors == kVayo25SixInks);
        EXPECT_NE(r.pTRC, nullptr);
        EXPECT_NE(r.pDither, nullptr);
        const std::vector<BYTE> work = Convert(r, pixels);
        const size_t n = Planes(r), w = pixels.size();
        for (size_t x = 0; x < w; ++x)
            for (size_t p = 0; p < n; ++p)
                EXPECT_EQ(work[p * w + x], (colors == kVayo25SixInks ? want6 : want4)[x][p])
                    << "inks " << n << " pixel " << x << " plane " << p;
        EXPECT_EQ(Lib().Close(&r), 1);
        EXPECT_EQ(r.pTRC, nullptr);
        EXPECT_EQ(r.pInk, nullptr);
    }
}

TEST(ColorVayo25, MonochromeAndTableSetsPickTheirCurves)
{
    // Mono: Y = (1225 R + 2404 G + 467 B) >> 12; (100, 150, 200) gives 140 and the amount
    // TRC1[115] = 106. The ink set does not matter.
    for (DWORD colors : {kVayo25FourInks, kVayo25SixInks, DWORD(0)}) {
        tagCMMInfo r = Record(colors, 0, 0, 1, 1);
        ASSERT_EQ(Lib().Init(&r), 1) << colors;
        const std::vector<BYTE> work = Convert(r, {{100, 150, 200}, {255, 255, 255}, {0, 0, 0}});
        EXPECT_EQ(work, (std::vector<BYTE> {106, 0, 255})) << colors;
    }
    // Table set 2: p = 1.14, mid grey's black round(255 (127/255)^1.14) = 115.
    tagCMMInfo r = Record(kVayo25FourInks, 0, 0, 0, 0, 2);
    ASSERT_EQ(Lib().Init(&r), 1);
    EXPECT_EQ(Convert(r, {{128, 128, 128}}), (std::vector<BYTE> {0, 0, 0, 115}));
}

// Dots of a w x h band (plane after plane, lines padded to 4) of one record.
std::vector<BYTE> Halftone(tagCMMInfo& r, std::vector<BYTE>& work, BYTE fill = 0xAA, size_t extra = 0)
{
    std::vector<BYTE> bits(Pad4((r.wWidth + 7) / 8) * r.wLines * Planes(r) + extra, fill);
    EXPECT_EQ(Lib().Halftone(work.data(), bits.data(), &r), 1);
    return bits;
}

bool Dot(const std::vector<BYTE>& bits, const tagCMMInfo& r, size_t p, size_t x, size_t y)
{
    return (bits[(p * r.wLines + y) * Pad4((r.wWidth + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
}

size_t Dots(const std::vector<BYTE>& bits, const tagCMMInfo& r, size_t p)
{
    size_t n = 0;
    for (size_t y = 0; y < r.wLines; ++y)
        for (size_t x = 0; x < r.wWidth; ++x)
            n += Dot(bits, r, p, x, y);
    return n;
}

TEST(ColorVayo25, HalftoneDotsFollowTheMatricesAcrossBands)
{
    // C' = 2 n, M' = Y' = n with n = 100: cyan and black both TRC[100] = 91, nothing else.
    // Each 16 x 16 cell of cyan's matrix holds every threshold 0..255 once, so 91 prints 91
    // dots a cell. Black's cell is 19 columns wide and holds its 304 levels as bytes
    // level x 256 / 304: 91 prints the 109 levels 0..108 a cell. Across 304 columns every
    // column of one cell meets every column of the other once, so black falls on cyan's dots
    // as often as chance has it: in each row, (cyan dots) x (black dots) / 304 of them.
    constexpr WORD kWide = 304;
    tagCMMInfo r = Record(kVayo25FourInks, 0, 0);
    ASSERT_EQ(Lib().Init(&r), 1);
    std::vector<BYTE> work = Convert(r, std::vector<Rgb>(kWide, Rgb {55, 155, 155}), 16);
    ASSERT_EQ(work[0], 91);
    ASSERT_EQ(work[3 * kWide], 91);
    std::vector<BYTE> whole = Halftone(r, work);
    EXPECT_EQ(Dots(whole, r, 0), 19u * 91);
    EXPECT_EQ(Dots(whole, r, 3), 16u * 109);
    EXPECT_EQ(Dots(whole, r, 1), 0u);
    EXPECT_EQ(Dots(whole, r, 2), 0u);
    for (size_t y = 0; y < 16; ++y) {
        size_t cyan = 0, black = 0, both = 0;
        for (size_t x = 0; x < kWide; ++x) {
            cyan += Dot(whole, r, 0, x, y), black += Dot(whole, r, 3, x, y);
            both += Dot(whole, r, 0, x, y) && Dot(whole, r, 3, x, y);
        }
        EXPECT_EQ(both * kWide, cyan * black) << "row " << y;
    }
    // The same page as bands of 5, 5 and 6 lines from their page rows.
    for (WORD y0 : {0, 5, 10}) {
        tagCMMInfo b = r;
        const WORD h = y0 == 10 ? 6 : 5;
        b.wYOrigin = y0;
        std::vector<BYTE> bw = Convert(b, std::vector<Rgb>(kWide, Rgb {55, 155, 155}), h);
        std::vector<BYTE> bits = Halftone(b, bw);
        for (size_t p : {0, 3})
            for (size_t y = 0; y < h; ++y)
                for (size_t x = 0; x < kWide; ++x)
                    EXPECT_EQ(Dot(bits, b, p, x, y), Dot(whole, r, p, x, y0 + y)) << p << " " << x << " " << y0 + y;
    }
}

TEST(ColorVayo25, FullAmountsPrintEverywhereAndMonoHalftonesOnePlane)
{
    // 255 prints even at the highest threshold; the full matrix width ends at the table's end.
    tagCMMInfo r = Record(kVayo25SixInks, 0, 0);
    ASSERT_EQ(Lib().Init(&r), 1);
    r.wYOrigin = 15;
    std::vector<BYTE> work = Convert(r, std::vector<Rgb>(2432, Rgb {0, 0, 0}), 2);
    std::vector<BYTE> bits = Halftone(r, work);
    EXPECT_EQ(Dots(bits, r, 3), 2u * 2432);
    EXPECT_EQ(Dots(bits, r, 0) + Dots(bits, r, 4), 0u);

    tagCMMInfo m = Record(kVayo25SixInks, 0, 0, 1, 0);
    ASSERT_EQ(Lib().Init(&m), 1);
    std::vector<BYTE> mw = Convert(m, std::vector<Rgb>(20, Rgb {0, 0, 0}), 3);
    std::vector<BYTE> mb = Halftone(m, mw, 0xAA, 8);
    EXPECT_EQ(Dots(mb, m, 0), 60u);
    EXPECT_TRUE(std::all_of(mb.end() - 8, mb.end(), [](BYTE b) { return b == 0xAA; })) << "one plane only";
}

TEST(ColorVayo25, InitRefusesSettingsWithoutTablesAndNothingReadsOutsideThem)
{
    const struct { DWORD colors; WORD mono, monoTrc, set; } refused[] = {
        {kVayo25FourInks, 0, 0, 5}, {kVayo25SixInks, 0, 0, 0xFFFF}, {0, 0, 0, 0},
        {1, 0, 0, 0},               {0x80000002u, 0, 0, 0},         {kVayo25FourInks, 1, 4, 0},
        {kVayo25FourInks, 1, 0, 5},
    };
    for (auto c : refused) {
        tagCMMInfo r = Record(c.colors, 0, 0, c.mono, c.monoTrc, c.set);
        r.pTRC = reinterpret_cast<WORD*>(&r);  // stale pointers are cleared
        EXPECT_EQ(Lib().Init(&r), 0) << std::hex << c.colors << " " << c.monoTrc << " " << c.set;
        EXPECT_EQ(r.pTRC, nullptr);
        EXPECT_EQ(r.pInk, nullptr);
        // The bands of a refused record are left as they were, the planes only cleared.
        std::vector<BYTE> work = Convert(r, {{10, 20, 30}, {0, 0, 0}});
        EXPECT_TRUE(std::all_of(work.begin(), work.end(), [](BYTE b) { return b == 0xAA; }));
        std::vector<BYTE> bits = Halftone(r, work);
        EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](BYTE b) { return b == 0; }));
    }
    // Settings changed after a good Init find no table either.
    tagCMMInfo r = Record(kVayo25FourInks, 0, 0, 1, 0);
    ASSERT_EQ(Lib().Init(&r), 1);
    r.wMonoTRC = 7;
    std::vector<BYTE> work = Convert(r, {{10, 20, 30}});
    EXPECT_EQ(work[0], 0xAA);
    r = Record(kVayo25FourInks, 0, 0);
    ASSERT_EQ(Lib().Init(&r), 1);
    r.dwColors = kVayo25SixInks;
    work = Convert(r, {{10, 20, 30}});
    EXPECT_TRUE(std::all_of(work.begin(), work.end(), [](BYTE b) { return b == 0xAA; }));
}

TEST(ColorVayo25, BandsWiderThanTheMatrixKeepTheirClearedPlanes)
{
    tagCMMInfo r = Record(kVayo25FourInks, 0, 0);
    ASSERT_EQ(Lib().Init(&r), 1);
    std::vector<BYTE> work = Convert(r, std::vector<Rgb>(2433, Rgb {0, 0, 0}));
    ASSERT_EQ(work[3 * 2433 + 2432], 255);
    std::vector<BYTE> bits = Halftone(r, work);
    EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](BYTE b) { return b == 0; }));
}

}  // namespace
