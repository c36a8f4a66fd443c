// Worked values of the stored tables, the codings, the masking products and the
// table preparation of Vayo3Init.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "color/core/core.h"
#include "memory_control.h"
#include "vayo3_tables.h"

namespace {

const HXT_RESOURCE* Find(const std::string& type, WORD id)
{
    for (const HXT_RESOURCE* r = hxt_resource_table; r->type; ++r)
        if (type == r->type && r->id == id)
            return r;
    return nullptr;
}

std::vector<WORD> Unpack(const std::string& type, WORD id, DWORD tables, bool fourBit)
{
    const HXT_RESOURCE* r = Find(type, id);
    EXPECT_NE(r, nullptr) << type << " " << id;
    if (!r)
        return {};
    EXPECT_EQ(r->size, tables * (fourBit ? 2048u : 4096u));
    std::vector<WORD> out(tables * 4096);
    (fourBit ? Vayo3TblUnpack4Bit : Vayo3TblUnpack8Bit)(static_cast<const BYTE*>(r->data), out.data(), 4096, tables);
    return out;
}

// Entries of our stand-in curves worked out by hand from the formulas in curves.h, away from
// rounding ties. Tables counted from 0 within a resource.
TEST(ColorTables, StoredCurvesHoldTheirWorkedValues)
{
    const struct {
        const char* type;
        WORD id;
        DWORD tables;
        bool fourBit;
        int table, entry, value;
        const char* what;
    } points[] = {
        {"VAYO3GAMMA", 102, 1, true, 0, 2048, 1552, "gamma 1.4"},
        {"VAYO3GAMMA", 103, 1, true, 0, 2048, 1176, "gamma 1.8"},
        {"VAYO3GAMMA", 101, 1, true, 0, 1000, 184, "gamma 2.2"},
        {"VAYO3UCABG4", 133, 4, true, 0, 1024, 1164, "cyan under colour is the grey itself before black, 4 inks"},
        {"VAYO3UCABG6", 174, 4, true, 2, 1024, 1164, "yellow under colour the grey itself, 6 inks, dither, set 4"},
        {"VAYO3UCABG4", 133, 4, true, 0, 3072, 3384, "cyan under black, rising by a quarter of black"},
        {"VAYO3UCABG6", 165, 4, true, 1, 3300, 3516, "magenta under black, 6 inks"},
        {"VAYO3UCABG4", 133, 4, true, 3, 3072, 357, "black takes what the colour inks under it cannot give"},
        {"VAYO3UCABG6", 170, 4, true, 3, 3300, 1026, "black, 6 inks, dither, set 0"},
        {"VAYO3UCABG4", 135, 4, true, 3, 2400, 0, "no black yet, density limit 3071"},
        {"VAYO3UCABG4", 135, 4, true, 3, 3072, 748, "black, density limit 3071 taken back"},
        {"VAYO3UCABG4", 135, 4, true, 3, 3300, 2010, "black, density limit 3071 taken back, darker"},
        {"VAYO3UCABG4", 142, 4, true, 3, 3300, 2153, "black, density limit 2866 taken back, dither"},
        {"VAYO3INK", 143, 4, false, 0, 1024, 0, "no dark cyan below the knee"},
        {"VAYO3INK", 143, 4, false, 1, 1024, 1469, "light cyan rising"},
        {"VAYO3INK", 143, 4, false, 2, 3000, 2610, "dark magenta taking over"},
        {"VAYO3INK", 143, 4, false, 3, 3000, 1547, "light magenta giving way"},
        {"VAYO3INK", 148, 4, false, 1, 3500, 0, "light cyan gone beyond 60 %"},
        {"VAYO3INK", 147, 4, false, 0, 2000, 1265, "dark cyan, density limit 2866, pressed"},
        {"VAYO3INK", 152, 4, false, 1, 1024, 2166, "light cyan rising, density limit 2866"},
        {"VAYO3TRC", 153, 6, false, 0, 2048, 1309, "cyan undoes gamma 1.8, diffusion, set 0"},
        {"VAYO3TRC", 153, 6, false, 3, 1000, 1000, "black straight"},
        {"VAYO3TRC", 153, 6, false, 4, 2048, 2048, "light cyan straight"},
        {"VAYO3TRC", 155, 6, false, 1, 1000, 805, "magenta, density limit 3071 taken back, set 2"},
        {"VAYO3TRC", 157, 6, false, 2, 2048, 1700, "yellow pressed under the density limit 2866, set 4"},
        {"VAYO3TRC", 162, 6, false, 0, 3000, 2866, "cyan stops at the density limit 2866, dither, set 4"},
        {"VAYO3TRC", 155, 6, false, 3, 3500, 3071, "black stops at the density limit 3071"},
        {"VAYO3TRC", 158, 6, false, 2, 1000, 590, "yellow undoes gamma 1.8, dither, set 0"},
        {"VAYO3TRC", 162, 6, false, 5, 1000, 1000, "light magenta straight"},
    };
    for (const auto& p : points) {
        const std::vector<WORD> t = Unpack(p.type, p.id, p.tables, p.fourBit);
        ASSERT_EQ(t.size(), p.tables * 4096u) << p.what;
        EXPECT_EQ(t[p.table * 4096 + p.entry], p.value) << p.type << " " << p.id << ": " << p.what;
    }
    // Input curves, level to density: 4095 (1 - (i / 4095)^k), stored plain.
    const struct { WORD id; int entry, value; } inputs[] = {
        {112, 2048, 1900}, {110, 2048, 2184}, {106, 2048, 1975}, {163, 1000, 3095}, {163, 4095, 0}};
    for (auto [id, entry, value] : inputs) {
        const HXT_RESOURCE* r = Find("VAYO3CURVE", id);
        ASSERT_NE(r, nullptr) << id;
        const auto* b = static_cast<const BYTE*>(r->data);
        EXPECT_EQ(b[2 * entry] | b[2 * entry + 1] << 8, value) << "input curve " << id;
    }
    // Photo masking raises the pair terms by 32 + 16 t; the ink rows take no grey, the fourth
    // row the grey alone at 3604.
    const struct { WORD id; LONG pair; } masks[] = {{124, 4128}, {132, 4192}, {118, 4096}};
    for (auto [id, pair] : masks) {
        const HXT_RESOURCE* r = Find("VAYO3MASK", id);
        ASSERT_NE(r, nullptr) << id;
        LONG c[28];
        std::memcpy(c, r->data, sizeof c);
        EXPECT_EQ(c[4], pair) << id;
        EXPECT_EQ(c[0], 4096) << id;
        EXPECT_EQ(c[6], 0) << id;
        EXPECT_EQ(c[16], 4096) << id;
        EXPECT_EQ(c[23], 0) << id;
        EXPECT_EQ(c[27], 3604) << id;
    }
}

TEST(ColorTables, AnchorValues)
{
    EXPECT_EQ(Unpack("VAYO3GAMMA", 101, 1, true)[2048], 892);
    auto identity = Unpack("VAYO3GAMMA", 104, 1, true);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(identity[i], i);
    const HXT_RESOURCE* cg = Find("VAYO3CURVE", 108);
    ASSERT_NE(cg, nullptr);
    ASSERT_EQ(cg->size, 8192u);
    auto* bytes = static_cast<const BYTE*>(cg->data);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(bytes[2 * i] | bytes[2 * i + 1] << 8, 4095 - i);
    // Black is 0 up to grey 2048 and 4095 at 4095; under colour starts and ends at 0.
    for (WORD id : {133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174}) {
        auto u = Unpack(id < 165 ? "VAYO3UCABG4" : "VAYO3UCABG6", id, 4, true);
        for (int g = 0; g <= 2048; ++g)
            ASSERT_EQ(u[3 * 4096 + g], 0) << id;
        EXPECT_EQ(u[3 * 4096 + 4095], 4095);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(u[k * 4096], 0);
            EXPECT_EQ(u[k * 4096 + 4095], 0);
        }
    }
    // Graphics masking: single and pair terms of each ink row at 1.0, no grey; the fourth row
    // takes the grey at 3604 / 4096.
    const HXT_RESOURCE* mask = Find("VAYO3MASK", 114);
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(mask->size, 112u);
    LONG c[28];
    std::memcpy(c, mask->data, sizeof c);
    const LONG want[28] = {4096, 0, 0, 0, 4096, 4096, 0, 0, 4096, 0, 4096, 0, 4096, 0,
                           0, 0, 4096, 4096, 4096, 0, 0, 0, 0, 0, 0, 0, 0, 3604};
    EXPECT_EQ(std::memcmp(c, want, sizeof c), 0);
    // One threshold matrix an ink. Cyan's: every 16 x 16 cell holds each level once. The
    // others repeat every 17, 21, 19, 23 and 25 columns, and each cell holds the byte values
    // of its levels n x 256 / (16 x columns): each of 0..255 once or twice, as many as the
    // levels that fall on it.
    const HXT_RESOURCE* d = Find("VAYO3DITHER", 164);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->size, 6u * 16 * 2432);
    auto* t = static_cast<const BYTE*>(d->data);
    const int columns[6] = {16, 17, 21, 19, 23, 25};
    for (int m = 0; m < 6; ++m) {
        const int w = columns[m], cells = 16 * w;
        std::vector<int> seen(256), want(256);
        for (int level = 0; level < cells; ++level)
            ++want[level * 256 / cells];
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < w; ++x) {
                ++seen[t[(m * 16 + y) * 2432 + x + 2 * w]];
                ASSERT_EQ(t[(m * 16 + y) * 2432 + x], t[(m * 16 + y) * 2432 + x + w]) << m;
            }
        EXPECT_EQ(seen, want) << "matrix " << m;
    }
}

TEST(ColorTables, DeltaCodings)
{
    std::vector<BYTE> four(2048, 0x11);
    four[0] = 0x10;
    std::vector<WORD> out(4096, 0xFFFF);
    EXPECT_EQ(Vayo3TblUnpack4Bit(four.data(), out.data(), 4096, 1), 1);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(out[i], i);
    // Negative nibbles count down; the low nibble of byte 0 is not used.
    four.assign(2048, 0);
    four[0] = 0x7F;
    four[1] = 0xF8;  // entry 2 = 7 - 8, entry 3 = -1 - 1
    Vayo3TblUnpack4Bit(four.data(), out.data(), 4096, 1);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(SHORT(out[2]), -1);
    EXPECT_EQ(SHORT(out[3]), -2);

    std::vector<BYTE> eight(2 * 4096, 1), eightZero(2 * 4096, 1);
    eight[0] = 0x55;
    eight[4096] = 0x80;
    eightZero[0] = eightZero[4096] = 0;
    std::vector<WORD> a(2 * 4096), b(2 * 4096);
    Vayo3TblUnpack8Bit(eight.data(), a.data(), 4096, 2);
    Vayo3TblUnpack8Bit(eightZero.data(), b.data(), 4096, 2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[4096 + 4095], 4095);
}

TEST(ColorTables, MaskingProducts)
{
    std::vector<SHORT> p(4 * 7 * 4096);
    auto entry = [&](int r, int k, int v) { return p[(r * 7 + k) * 4096 + v]; };
    LONG c[28] = {};
    c[0] = 4096;
    c[1] = 5120;
    c[2] = -524;
    c[3] = 0x7FFFFFFF;      // products beyond 32 bits saturate instead of wrapping
    c[4] = LONG(0x80000000);
    c[5] = -20000;          // -20000 x 4095 >> 12 = -19996, beyond -4095 but within a 16-bit entry
    ASSERT_EQ(Vayo3MaskInit(c, p.data(), nullptr), 1);
    for (int v : {0, 1, 2048, 4095})
        EXPECT_EQ(entry(0, 0, v), v);
    EXPECT_LT(entry(0, 1, 3275), 4095);
    EXPECT_EQ(entry(0, 1, 3276), 4095);
    EXPECT_EQ(entry(0, 1, 4095), 4095);
    EXPECT_EQ(entry(0, 2, 4095), -524);
    EXPECT_EQ(entry(0, 3, 4095), 4095);
    EXPECT_EQ(entry(0, 4, 4095), -32768);
    EXPECT_EQ(entry(0, 4, 1), -32768);
    EXPECT_EQ(entry(0, 5, 4095), -19996);
    EXPECT_EQ(entry(0, 5, 1), -5);
    EXPECT_EQ(entry(0, 4, 0), 0);

    // Term 2 reads through the curve when one is given.
    std::vector<WORD> curve(4096, 100);
    Vayo3MaskInit(c, p.data(), curve.data());
    EXPECT_EQ(entry(0, 2, 4095), -524 * 100 >> 12);
    EXPECT_EQ(entry(0, 0, 4095), 4095);
}

TEST(ColorTables, Selection)
{
    using vayo3::TableId;
    EXPECT_EQ(TableId(vayo3::kGammaKind, 0, 0, false), 104);
    EXPECT_EQ(TableId(vayo3::kGammaKind, 3, 0, false), 101);
    EXPECT_EQ(TableId(vayo3::kGammaKind, 9, 0, false), 104);
    EXPECT_EQ(TableId(vayo3::kInputKind, 3, 0, false), 106);
    EXPECT_EQ(TableId(vayo3::kInputKind, 4, 0, false), 163);
    EXPECT_EQ(TableId(vayo3::kInputKind, 7, 0, false), 108);
    EXPECT_EQ(TableId(vayo3::kMaskKind, 0, 4, false), 132);
    EXPECT_EQ(TableId(vayo3::kMaskKind, 1, 2, false), 118);
    EXPECT_EQ(TableId(vayo3::kUcaBgKind, 1, 1, false), 134);
    EXPECT_EQ(TableId(vayo3::kUcaBgKind, 0, 1, true), 171);
    EXPECT_EQ(TableId(vayo3::kInkKind, 0, 4, true), 152);
    EXPECT_EQ(TableId(vayo3::kToneKind, 1, 9, false), 153);
    for (int kind = 0; kind <= 6; ++kind)
        for (int set = 0; set < 5; ++set)
            for (int code = 0; code < 2; ++code)
                for (bool six : {false, true})
                    EXPECT_NE(Find(vayo3::TableType(kind, six), TableId(kind, code, set, six)), nullptr);
}

// A backend over the stored tables, with one table replaced.
struct Override {
    int kind = -1;
    std::vector<BYTE> bytes;
} g_override;

const BYTE* TestTable(int kind, int code, int set, bool six, DWORD* size)
{
    if (kind == g_override.kind) {
        *size = DWORD(g_override.bytes.size());
        return g_override.bytes.data();
    }
    const HXT_RESOURCE* r = Find(vayo3::TableType(kind, six), vayo3::TableId(kind, code, set, six));
    *size = r ? r->size : 0;
    return r ? static_cast<const BYTE*>(r->data) : nullptr;
}
void* TestAlloc(size_t n) { return GlobalAlloc(GMEM_FIXED, n); }
bool TestFree(void* p, size_t) { return GlobalFree(p) == nullptr; }
const vayo3::Backend kTestBackend = {TestTable, TestAlloc, TestFree, true};

class ColorInitTables : public ::testing::Test {
protected:
    void TearDown() override { g_override = {}; }
};

TEST_F(ColorInitTables, TablesOutsideTwelveBitsOrTooShortAreRefused)
{
    struct Case {
        int kind;
        std::vector<BYTE> bytes;
    };
    std::vector<BYTE> trcOver(6 * 4096, 0);
    trcOver[1] = 100;
    for (int i = 2; i < 4096; ++i)
        trcOver[i] = 1;  // climbs past 4095
    std::vector<BYTE> gammaNeg(2048, 0);
    gammaNeg[0] = 0xF0;  // entry 1 = -1
    std::vector<BYTE> curveOver(8192, 0xFF);
    const Case cases[] = {
        {vayo3::kToneKind, trcOver},
        {vayo3::kGammaKind, gammaNeg},
        {vayo3::kInputKind, curveOver},
        {vayo3::kUcaBgKind, std::vector<BYTE>(100, 0)},
        {vayo3::kDitherKind, std::vector<BYTE>(1000, 0)},
    };
    for (const Case& c : cases) {
        g_override = {c.kind, c.bytes};
        size_t live = hxt::test::LiveBlocks();
        tagCMMInfo r {};
        r.dwColors = 1;
        EXPECT_EQ(vayo3::Init(&r, kTestBackend), 0) << "kind " << c.kind;
        EXPECT_EQ(vayo3::Close(&r, kTestBackend), 1);
        EXPECT_EQ(hxt::test::LiveBlocks(), live);
    }
}

TEST_F(ColorInitTables, PreparedCurvesFollowTheSettings)
{
    tagCMMInfo r {};
    r.wMatching = 2;
    r.wInput = 3;
    r.wGamma = 3;
    ASSERT_EQ(vayo3::Init(&r, kTestBackend), 1);
    // No matching: the chosen gamma through the CG curve, whatever the input setting says.
    auto g = Unpack("VAYO3GAMMA", 101, 1, true);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(r.pGamma[i], 4095 - g[i]);
    EXPECT_EQ(r.pMask, nullptr);
    EXPECT_EQ(r.pUCABG, nullptr);
    EXPECT_EQ(vayo3::Close(&r, kTestBackend), 1);

    tagCMMInfo icm {};
    icm.wICM = 1;
    icm.wMatching = 2;
    icm.wGamma = 3;
    icm.wInput = 1;
    ASSERT_EQ(vayo3::Init(&icm, kTestBackend), 1);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(icm.pGamma[i], 4095 - i);
    EXPECT_EQ(icm.pMask, nullptr);
    // The matched-input converter needs the UCA/BG curves even without matching.
    EXPECT_NE(icm.pUCABG, nullptr);
    EXPECT_EQ(vayo3::Close(&icm, kTestBackend), 1);
}

}  // namespace

namespace {

// Patches converted and halftoned with the sample printer's settings (photo matching, the CG
// curve, gamma 1.8) and drawn dot by dot with the job viewer's ideal inks: what each ink lets
// through, in the order cyan, magenta, yellow, black, light cyan, light magenta.
constexpr int kInk[6][3] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}, {150, 255, 255}, {255, 150, 255}};
constexpr WORD kBandWidth = 128, kBandLines = 64, kMeasuredFrom = 16;

std::array<double, 3> Printed(tagCMMInfo& r, const BYTE rgb[3])
{
    std::vector<BYTE> in(size_t(kBandWidth) * kBandLines * 3);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = rgb[i % 3];
    const DWORD planes = vayo3::PlaneCount(&r);
    std::vector<WORD> work(size_t(kBandWidth) * kBandLines * planes);
    std::vector<BYTE> dots(size_t(kBandWidth / 8) * kBandLines * planes);
    Vayo3Execution(in.data(), work.data(), &r);
    Vayo3Halftone(work.data(), dots.data(), &r);
    std::array<double, 3> sum {};
    for (int y = kMeasuredFrom; y < kBandLines; ++y)
        for (int x = 0; x < kBandWidth; ++x) {
            double c[3] = {255, 255, 255};
            for (DWORD p = 0; p < planes; ++p)
                if (dots[(p * kBandLines + y) * (kBandWidth / 8) + x / 8] & (0x80 >> (x % 8)))
                    for (int k = 0; k < 3; ++k)
                        c[k] = c[k] * kInk[p][k] / 255;
            for (int k = 0; k < 3; ++k)
                sum[k] += c[k];
        }
    for (double& s : sum)
        s /= double(kBandWidth) * (kBandLines - kMeasuredFrom);
    return sum;
}

double HueOf(const double c[3])
{
    const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]}), d = mx - mn;
    const double h = mx == c[0] ? std::fmod((c[1] - c[2]) / d + 6, 6) : mx == c[1] ? (c[2] - c[0]) / d + 2 : (c[0] - c[1]) / d + 4;
    return h * 60;
}

}  // namespace

// Every table set, with error diffusion and with the ordered dither, four and six inks: greys
// print within 24 levels of the document and colours within 10 degrees of its hue.
TEST(ColorTables, EveryTableSetPrintsTheDocumentsTonesUnderIdealInks)
{
    const BYTE patches[][3] = {{32, 32, 32},    {64, 64, 64},    {96, 96, 96},    {128, 128, 128}, {160, 160, 160},
                               {192, 192, 192}, {224, 224, 224}, {255, 128, 0},   {224, 172, 150}, {198, 134, 66},
                               {141, 85, 36},   {255, 128, 128}, {128, 255, 128}, {128, 128, 255}, {255, 255, 128},
                               {128, 0, 0},     {0, 128, 0},     {0, 0, 128},     {255, 0, 255},   {0, 255, 255}};
    for (WORD set = 0; set < 5; ++set)
        for (WORD halftone : {0, 1})
            for (DWORD six : {0u, 1u}) {
                tagCMMInfo r {};
                r.dwColors = six;
                r.wMatching = 0, r.wInput = 0, r.wGamma = 2, r.wHalftone = halftone, r.wTableSet = set;
                r.wWidth = kBandWidth, r.wLines = kBandLines, r.wInAlign = 4, r.wOutAlign = 4;
                ASSERT_EQ(vayo3::Init(&r, kTestBackend), 1);
                for (const BYTE* p : patches) {
                    const std::array<double, 3> got = Printed(r, p);
                    const double want[3] = {double(p[0]), double(p[1]), double(p[2])};
                    const std::string what = "set " + std::to_string(set) + (halftone ? " diffusion " : " dither ") +
                                             (six ? "6" : "4") + " inks, patch " + std::to_string(p[0]) + "," +
                                             std::to_string(p[1]) + "," + std::to_string(p[2]) + ": " +
                                             std::to_string(int(got[0])) + "," + std::to_string(int(got[1])) + "," +
                                             std::to_string(int(got[2]));
                    if (p[0] == p[1] && p[1] == p[2]) {
                        for (int k = 0; k < 3; ++k)
                            EXPECT_NEAR(got[k], p[0], 24) << what;
                    } else {
                        const double apart = std::fabs(HueOf(got.data()) - HueOf(want));
                        EXPECT_LE(std::min(apart, 360 - apart), 10) << what;
                    }
                }
                EXPECT_EQ(vayo3::Close(&r, kTestBackend), 1);
            }
}

namespace {

// What a walk over the RGB cube found for one record.
struct InkReach {
    int plane = 0, planeAt = 0;  // the largest plane amount and the pixel that has it
    int total = 0, totalAt = 0;  // the largest sum of planes
    int bareGrey = -1;           // the lightest grey of 96 or darker without black, or -1
    double blackShare = 1;       // the smallest share of black in the ink of those greys
};

// Every 17th level of each channel, then every grey; pixel i of the line is input i.
std::vector<BYTE> CubeAndGreys()
{
    std::vector<BYTE> rgb;
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17)
                rgb.insert(rgb.end(), {BYTE(r), BYTE(g), BYTE(b)});
    for (int v = 0; v < 256; ++v)
        rgb.insert(rgb.end(), {BYTE(v), BYTE(v), BYTE(v)});
    return rgb;
}

int Rgb(const std::vector<BYTE>& in, int i) { return in[3 * i] << 16 | in[3 * i + 1] << 8 | in[3 * i + 2]; }

InkReach Reach(tagCMMInfo& r, const std::vector<BYTE>& cube)
{
    const int pixels = int(cube.size() / 3), planes = int(vayo3::PlaneCount(&r)), greys = pixels - 256;
    std::vector<BYTE> in = cube;  // the photo lift works in place
    std::vector<WORD> work(size_t(pixels) * planes);
    r.wWidth = WORD(pixels), r.wLines = 1, r.wInAlign = 4, r.wOutAlign = 4, r.wYOrigin = 0;
    EXPECT_EQ(Vayo3Execution(in.data(), work.data(), &r), 1);
    InkReach out;
    for (int i = 0; i < pixels; ++i) {
        int sum = 0;
        for (int p = 0; p < planes; ++p) {
            const int v = work[size_t(p) * pixels + i];
            sum += v;
            // Pure black is the converter's own special pixel: black alone at 4095.
            if (v > out.plane && Rgb(cube, i) != 0)
                out.plane = v, out.planeAt = Rgb(cube, i);
        }
        if (sum > out.total)
            out.total = sum, out.totalAt = Rgb(cube, i);
        const int grey = i - greys;
        if (grey >= 0 && grey <= 96) {
            const int black = work[size_t(3) * pixels + i];
            if (black == 0)
                out.bareGrey = grey;
            if (sum)
                out.blackShare = std::min(out.blackShare, black / double(sum));
        }
    }
    return out;
}

}  // namespace

// Every table set, ink set, matching and halftone over the RGB cube: no plane beyond the
// table set's density limit, no pixel beyond 300 % of ink (the sum of its planes over 4095),
// and black ink in every neutral of grey 96 and darker.
TEST(ColorTables, InkStaysWithinTheLimitsOfTheMedia)
{
    const std::vector<BYTE> cube = CubeAndGreys();
    const bool report = getenv("HXT_INK_REPORT") != nullptr;
    for (WORD set = 0; set < 5; ++set)
        for (DWORD six : {0u, 1u})
            for (WORD matching : {0, 1, 2})
                for (WORD halftone : {0, 1, 2}) {
                    tagCMMInfo r {};
                    r.dwColors = six;
                    r.wMatching = matching, r.wInput = 0, r.wGamma = 2, r.wHalftone = halftone, r.wTableSet = set;
                    ASSERT_EQ(vayo3::Init(&r, kTestBackend), 1);
                    const DWORD limit = r.dwMaxDensity;
                    const InkReach got = Reach(r, cube);
                    EXPECT_EQ(vayo3::Close(&r, kTestBackend), 1);
                    char what[200];
                    std::snprintf(what, sizeof what,
                                  "set %d, %d inks, matching %d, halftone %d: largest plane %d (#%06X) of limit %u, "
                                  "largest total %.1f %% (#%06X), black's smallest share in greys to 96 %.1f %%",
                                  set, six ? 6 : 4, matching, halftone, got.plane, got.planeAt, limit,
                                  got.total * 100.0 / 4095, got.totalAt, got.blackShare * 100);
                    if (report)
                        std::printf("%s\n", what);
                    EXPECT_LE(got.plane, int(limit)) << what;
                    EXPECT_LE(got.total, 3 * 4095) << what;
                    EXPECT_EQ(got.bareGrey, -1) << what << "; grey " << got.bareGrey << " has no black";
                }
}

// Ordered dither gives each ink a matrix of its own: black falls on cyan's dots as often as
// chance has it, and without matching the colours keep their hue instead of printing grey.
TEST(ColorTables, OrderedDitherPlacesEachInkIndependently)
{
    tagCMMInfo r {};
    r.dwColors = 1;
    r.wMatching = 2, r.wGamma = 2, r.wHalftone = 0;
    ASSERT_EQ(vayo3::Init(&r, kTestBackend), 1);
    // Cyan 42 %, black 37 %, each against every other ink at once.
    constexpr WORD kWide = 2432, kRows = 32;
    r.wWidth = kWide, r.wLines = kRows, r.wInAlign = 4, r.wOutAlign = 4, r.wYOrigin = 3;
    const WORD amount[6] = {WORD(0.42 * 4095), WORD(0.30 * 4095), WORD(0.55 * 4095), WORD(0.37 * 4095),
                            WORD(0.25 * 4095), WORD(0.61 * 4095)};
    std::vector<WORD> work(size_t(kWide) * kRows * 6);
    for (WORD y = 0; y < kRows; ++y)
        for (int p = 0; p < 6; ++p)
            std::fill_n(&work[(size_t(y) * 6 + p) * kWide], kWide, amount[p]);
    std::vector<BYTE> dots(size_t(kWide / 8) * kRows * 6);
    BYTE flags[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_EQ(Vayo3Dither(VAYO3_LINE_BY_LINE, VAYO3_PLANAR, work.data(), dots.data(), &r, 6,
                          static_cast<const WORD*>(r.pDither), kVayo3DitherWidth, kVayo3DitherRows, kVayo3DitherMatrices,
                          flags),
              1);
    auto dot = [&](int p, int x, int y) { return (dots[(size_t(p) * kRows + y) * (kWide / 8) + x / 8] >> (7 - x % 8)) & 1; };
    const double pixels = double(kWide) * kRows;
    for (int p = 0; p < 6; ++p)
        for (int q = p + 1; q < 6; ++q) {
            double alone = 0, cover = 0;
            for (int y = 0; y < kRows; ++y)
                for (int x = 0; x < kWide; ++x)
                    alone += dot(p, x, y) && !dot(q, x, y), cover += dot(p, x, y);
            const double chance = cover / pixels * (1 - amount[q] / 4095.0);
            EXPECT_NEAR(alone / pixels, chance, p == 0 && q == 3 ? 0.05 : 0.02)
                << "ink " << p << " outside ink " << q << ": " << alone / pixels * 100 << " %, by chance "
                << chance * 100 << " %";
        }
    EXPECT_EQ(vayo3::Close(&r, kTestBackend), 1);

    const BYTE colours[][3] = {{175, 54, 60}, {0, 0, 128}, {143, 0, 255}, {128, 0, 128}};
    for (DWORD six : {0u, 1u}) {
        tagCMMInfo c {};
        c.dwColors = six;
        c.wMatching = 2, c.wGamma = 2, c.wHalftone = 0;
        c.wWidth = kBandWidth, c.wLines = kBandLines, c.wInAlign = 4, c.wOutAlign = 4;
        ASSERT_EQ(vayo3::Init(&c, kTestBackend), 1);
        for (const BYTE* p : colours) {
            const std::array<double, 3> got = Printed(c, p);
            const double want[3] = {double(p[0]), double(p[1]), double(p[2])};
            const double apart = std::fabs(HueOf(got.data()) - HueOf(want));
            EXPECT_LE(std::min(apart, 360 - apart), 10)
                << (six ? 6 : 4) << " inks, " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << " prints "
                << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
        }
        EXPECT_EQ(vayo3::Close(&c, kTestBackend), 1);
    }
}
