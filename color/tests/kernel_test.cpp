// Every fast kernel against its portable twin, exactly: random records and bands through the
// whole library (conversion and halftone in every setting), and random work bands and error
// lines straight into the diffusion, compared bit for bit, error lines included.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "color/core/kernels.h"
#include "static_backend.h"

namespace {

using vayo3test::kStaticBackend;

struct Portable {
    explicit Portable(bool on) { vayo3::UsePortableKernels(on); }
    ~Portable() { vayo3::UsePortableKernels(false); }
};

size_t Pad(size_t n, WORD align) { return vayo3::PadLine(n, align); }

// Runs `body` with each vector build this processor runs forced in turn, of the diffusion
// walker and of the converter of large bands together (the ones chosen at run time are among
// them), so that every build meets its portable twin.
template <class Body>
void ForEachVectorWalker(Body body)
{
    for (int walker : vayo3::Walkers()) {
        if (walker == vayo3::kPortableWalker && vayo3::Walkers().size() > 1)
            continue;
        SCOPED_TRACE(vayo3::WalkerName(walker));
        vayo3::UseWalker(walker);
        vayo3::UseConversion(walker);
        body();
        vayo3::UseWalker(vayo3::kChosenWalker);
        vayo3::UseConversion(vayo3::kChosenWalker);
        if (testing::Test::HasFatalFailure())
            return;
    }
}

struct Setting {
    DWORD colors;
    WORD mono, halftone, matching, icm, form;  // form 0 three bytes, 1 four bytes, 2 colour lines
};

// One record run twice, portable and fast, over the same random bands; plain: no
// adjustment, shading or effect, as the fastest kernels need.
void CompareRecords(const Setting& s, bool plain, std::mt19937& rng)
{
    tagCMMInfo base {};
    base.dwColors = s.colors, base.wMono = s.mono, base.wHalftone = s.halftone, base.wMatching = s.matching;
    base.wICM = s.icm, base.wGamma = WORD(rng() % 4), base.wInput = WORD(rng() % 5), base.wTableSet = WORD(rng() % 5);
    base.wMonoTRC = WORD(rng() % 4);
    for (SHORT& a : base.sAdjust)
        a = SHORT(!plain && int(rng() % 3) == 0 ? int(rng() % 61) - 30 : 0);
    base.wEffect = !plain && rng() % 4 == 0, base.wEffectKind = WORD(rng() % 6);
    std::vector<signed char> shade(6 * 2432);
    for (signed char& c : shade)
        c = static_cast<signed char>(int(rng() % 41) - 20);
    if (!plain && rng() % 2 == 0) {
        base.wShade = 1, base.wShadeRowLen = 2432, base.pShade = shade.data();
        for (WORD& o : base.wShadeOffset)
            o = WORD(rng() % 64);
    }
    tagCMMInfo rec[2] = {base, base};
    ASSERT_EQ(vayo3::Init(&rec[0], kStaticBackend), 1);
    ASSERT_EQ(vayo3::Init(&rec[1], kStaticBackend), 1);
    const size_t planes = vayo3::PlaneCount(&rec[0]);
    WORD y0 = WORD(rng() % 40);
    for (int band = 0; band < 3; ++band) {
        // The last band is big enough for the six-ink split tables to be composed.
        const WORD width = WORD(band == 2 ? 2432 : 1 + rng() % 400), lines = WORD(band == 2 ? 7 : 1 + rng() % 6);
        const WORD inAlign = WORD(rng() % 5), outAlign = WORD(rng() % 5);
        const size_t step = s.form == 1 ? 4 : 3;
        const size_t inLine = s.form == 2 ? 3 * Pad(width, inAlign) : Pad(step * width, inAlign);
        // Noise, white, black and runs of one colour (flat areas) of any length; the second
        // band mostly white and black (text), with a colour now and then.
        std::vector<BYTE> rgb(inLine * lines);
        for (BYTE& b : rgb)
            b = BYTE(rng());
        const size_t pixels = size_t(width) * lines;
        for (size_t i = 0; i < pixels;) {
            const unsigned pick = band == 1 && rng() % 8 != 0 ? 1 + 2 * (rng() % 2) : rng() % 4;
            const size_t run = pick == 0 ? 1 : 1 + rng() % 40;
            auto channel = [&] { return BYTE(pick == 1 ? 255 : pick == 3 ? 0 : rng()); };
            const BYTE c[3] = {channel(), channel(), channel()};
            for (size_t k = 0; k < run && i < pixels; ++k, ++i) {
                const size_t y = i / width, x = i % width;
                for (size_t ch = 0; ch < 3; ++ch) {
                    const size_t at = s.form == 2 ? y * inLine + ch * Pad(width, inAlign) + x : y * inLine + x * step + ch;
                    rgb[at] = c[ch];
                }
            }
        }
        std::vector<WORD> work[2];
        std::vector<BYTE> bits[2];
        for (int k = 0; k < 2; ++k) {
            Portable mode(k == 0);
            tagCMMInfo& r = rec[k];
            r.wWidth = width, r.wLines = lines, r.wYOrigin = y0, r.wInAlign = inAlign, r.wOutAlign = outAlign;
            std::vector<BYTE> in = rgb;
            work[k].assign(Pad(2 * size_t(width), outAlign) / 2 * planes * lines + 8, 0xABCD);
            bits[k].assign(Pad((width + 7) / 8, outAlign) * planes * lines * (1 + (r.dwLayout == 2)) + 8, 0xEE);
            (s.form == 0 ? Vayo3Execution : s.form == 1 ? Vayo3Exec32 : Vayo3ExecSen)(in.data(), work[k].data(), &r);
            r.wInAlign = outAlign;  // the halftone reads the work band as the conversion wrote it
            Vayo3Halftone(work[k].data(), bits[k].data(), &r);
        }
        ASSERT_EQ(work[0], work[1]) << "conversion, band " << band;
        ASSERT_EQ(bits[0], bits[1]) << "halftone, band " << band;
        if (rec[0].pErrLine) {
            const LONG* e0 = static_cast<const LONG*>(rec[0].pErrLine);
            const LONG* e1 = static_cast<const LONG*>(rec[1].pErrLine);
            ASSERT_TRUE(std::equal(e0, e0 + (s.colors ? 6 : 4) * kVayo3ErrLineLen, e1)) << "error lines, band " << band;
        }
        y0 = WORD(y0 + lines);
    }
    EXPECT_EQ(vayo3::Close(&rec[0], kStaticBackend), 1);
    EXPECT_EQ(vayo3::Close(&rec[1], kStaticBackend), 1);
}

TEST(ColorKernels, WholeLibraryGivesTheSameBandsInEverySetting)
{
    ForEachVectorWalker([] {
    std::mt19937 rng(2024);
    for (DWORD colors : {0u, 1u})
        for (WORD mono : {0, 1})
            for (WORD halftone : {0, 1, 2})
                for (WORD matching : {0, 1, 2})
                    for (WORD icm : {0, 1})
                        for (WORD form : {0, 1, 2}) {
                            if (mono && (colors || matching || icm))
                                continue;
                            SCOPED_TRACE(testing::Message() << "colors " << colors << " mono " << mono << " halftone "
                                                            << halftone << " matching " << matching << " icm " << icm
                                                            << " form " << form);
                            for (bool plain : {true, false})
                                CompareRecords({colors, mono, halftone, matching, icm, form}, plain, rng);
                        }
    });
}

// The walker in each width the processor runs (256-bit, and 512-bit where it has them);
// error lines mostly within what a walk hands on, some far beyond it.
TEST(ColorKernels, DiffusionOfRandomBandsAndErrorLinesIsExact)
{
    if (!vayo3::HasAvx2())
        GTEST_SKIP() << "no vector diffusion kernel on this processor";
    if (!vayo3::HasAvx512())
        std::printf("no 512-bit vectors on this processor (or HXT_NO_AVX512 set): only the 256-bit diffusion kernel is "
                    "compared\n");
    const auto& walkers = vayo3::Walkers();
    EXPECT_NE(std::find(walkers.begin(), walkers.end(), vayo3::WalkerInUse()), walkers.end());
    EXPECT_EQ(vayo3::HasAvx512(), walkers.back() == vayo3::kAvx512Walker);
    for (int walker : walkers) {
    if (walker == vayo3::kPortableWalker)
        continue;
    SCOPED_TRACE(vayo3::WalkerName(walker));
    struct Forced {
        explicit Forced(int w) { vayo3::UseWalker(w); }
        ~Forced() { vayo3::UseWalker(vayo3::kChosenWalker); }
    } forced(walker);
    ASSERT_EQ(vayo3::WalkerInUse(), walker);
    std::mt19937 rng(77);
    std::vector<LONG> tables(4 * 4096);
    std::vector<LONG> scratch(3 * kVayo3ErrLineLen);
    ASSERT_EQ(Vayo3NedInit(tables.data(), scratch.data(), 3), 1);
    for (int round = 0; round < 60; ++round) {
        const DWORD planes = DWORD(1 + round % 10);
        const DWORD inLayout = rng() % 3, outLayout = rng() % 3;
        tagCMMInfo r {};
        r.wWidth = WORD(round == 0 ? kVayo3MaxNedWidth : round == 1 ? 0 : 1 + rng() % 300);
        r.wLines = WORD(1 + rng() % 5), r.wYOrigin = WORD(rng()), r.wInAlign = WORD(rng() % 5);
        r.wOutAlign = WORD(rng() % 5);
        const size_t perLine = inLayout == 2 ? planes * r.wWidth : r.wWidth;
        std::vector<WORD> in(Pad(2 * perLine, r.wInAlign) / 2 * (inLayout == 2 ? 1 : planes) * r.wLines + 1);
        // Mostly 12-bit amounts, some beyond 4095 (they count as full); now and then flat
        // amounts at the edges of a dot, of full ink and of none, over clear error lines
        // (full ink then sums to exactly 4095 levels, the last sum whose error is taken whole).
        const bool flat = round % 6 == 5, clear = flat && round % 12 == 5;
        static const WORD kEdge[] = {0, 1, 2047, 2048, 4094, 4095, 4096};
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = flat ? kEdge[(i / 97) % 7] : WORD(rng() % 8 == 0 ? rng() : rng() % 4096);
        std::vector<LONG> err0(planes * kVayo3ErrLineLen);
        const bool wild = round % 4 == 3;
        for (LONG& e : err0)
            e = clear ? 0 : wild ? LONG(rng() % (1u << 29)) - (1 << 28) : LONG(rng() % (2 * 2047 * 2048 + 1)) - 2047 * 2048;
        std::vector<BYTE> flags(planes);
        for (BYTE& f : flags)
            f = rng() % 5 != 0;
        const size_t outBytes = Pad(((r.wWidth + 7) / 8) * (outLayout == 2 ? planes : 1), r.wOutAlign) *
                                (outLayout == 2 ? 1 : planes) * r.wLines;
        for (auto ned : {Vayo3Ned, Vayo3NedCM}) {
            std::vector<LONG> err[2] = {err0, err0};
            std::vector<BYTE> out[2], f[2] = {flags, flags};
            for (int k = 0; k < 2; ++k) {
                Portable mode(k == 0);
                out[k].assign(outBytes + 4, 0);
                ASSERT_EQ(ned(inLayout, outLayout, in.data(), out[k].data(), &r, planes, tables.data(), err[k].data(),
                              f[k].data()),
                          1);
            }
            ASSERT_EQ(out[0], out[1]) << "round " << round << " planes " << planes << " width " << r.wWidth;
            ASSERT_EQ(err[0], err[1]) << "round " << round;
            ASSERT_EQ(f[0], f[1]);
        }
    }
    }
}

// Areas of no ink and of full ink (text on white), where the fast walkers skip the pixels
// at rest: grey pixels now and then start errors that die out over the following lines,
// bands follow each other on the same error lines, and the error lines start clear or with
// a few entries set. Lone planes (the bounded scalar walk) and groups of planes in lanes,
// in both directions, on widths that end inside a run of eight.
TEST(ColorKernels, DiffusionOfWhiteAndFullAreasIsExact)
{
    ForEachVectorWalker([] {
    std::mt19937 rng(53);
    std::vector<LONG> tables(4 * 4096);
    std::vector<LONG> scratch(8 * kVayo3ErrLineLen);
    ASSERT_EQ(Vayo3NedInit(tables.data(), scratch.data(), 8), 1);
    static const WORD kRest[] = {0, 0, 0, 4095, 4096, 65535};
    for (int round = 0; round < 24; ++round) {
        const DWORD planes = DWORD(round % 4 == 0 ? 1 : 1 + rng() % 8);
        std::vector<LONG> err0(planes * kVayo3ErrLineLen, 0);
        if (round % 3 == 1)
            for (int n = 0; n < 6; ++n)
                err0[rng() % err0.size()] = LONG(rng() % (2 * 2047 * 2048 + 1)) - 2047 * 2048;
        std::vector<LONG> err[2] = {err0, err0};
        tagCMMInfo r {};
        r.wWidth = WORD(round == 0 ? kVayo3MaxNedWidth : 9 + rng() % 700);
        r.wYOrigin = WORD(rng());
        std::vector<BYTE> flags(planes, 1);
        if (planes > 1 && round % 2)
            flags.assign(planes, 0), flags[rng() % planes] = 1;  // one plane in use: the lone walk
        for (int band = 0; band < 3; ++band) {
            r.wLines = WORD(1 + rng() % 40);
            // Runs of rest amounts, a grey amount now and then (more of them in the first band).
            std::vector<WORD> in(size_t(r.wWidth) * planes * r.wLines);
            for (size_t i = 0; i < in.size();) {
                const size_t run = 1 + rng() % 60;
                const WORD v = rng() % (band == 0 ? 20 : 400) == 0 ? WORD(1 + rng() % 4094) : kRest[rng() % 6];
                for (size_t k = 0; k < run && i < in.size(); ++k, ++i)
                    in[i] = v;
            }
            const size_t outBytes = size_t((r.wWidth + 7) / 8) * planes * r.wLines;
            std::vector<BYTE> out[2];
            for (int k = 0; k < 2; ++k) {
                Portable mode(k == 0);
                out[k].assign(outBytes + 4, 0);
                std::vector<BYTE> f = flags;
                ASSERT_EQ(Vayo3Ned(0, 0, in.data(), out[k].data(), &r, planes, tables.data(), err[k].data(), f.data()),
                          1);
            }
            ASSERT_EQ(out[0], out[1]) << "round " << round << " band " << band << " planes " << planes;
            ASSERT_EQ(err[0], err[1]) << "round " << round << " band " << band;
            r.wYOrigin = WORD(r.wYOrigin + r.wLines);
        }
    }
    });
}

// The converter's cache of colours holds what one band's settings made: the same colours
// converted under other settings in the next band come out as those settings make them.
TEST(ColorKernels, ColourCacheKeepsNothingFromTheBandBefore)
{
    constexpr WORD kWidth = 2432, kLines = 8;
    std::mt19937 rng(7);
    std::vector<BYTE> rgb(size_t(kWidth) * kLines * 3);
    BYTE colours[64][3];
    for (auto& c : colours)
        for (BYTE& v : c)
            v = BYTE(1 + rng() % 254);
    for (size_t i = 0; i < size_t(kWidth) * kLines; ++i)
        std::copy(colours[(i / 3) % 64], colours[(i / 3) % 64] + 3, &rgb[3 * i]);
    // Each vector build in turn, four inks and six: the colours repeat every 192 pixels, so
    // the cache finds whole groups of eight and of sixteen.
    ForEachVectorWalker([&] {
    for (DWORD colors : {1u, 0u})
    for (WORD gamma : {0, 3, 1, 2, 0}) {
        std::vector<WORD> work[2];
        for (int k = 0; k < 2; ++k) {
            Portable mode(k == 0);
            tagCMMInfo r {};
            r.dwColors = colors, r.wMatching = 1, r.wHalftone = 0, r.wGamma = gamma;
            ASSERT_EQ(vayo3::Init(&r, kStaticBackend), 1);
            r.wWidth = kWidth, r.wLines = kLines;
            std::vector<BYTE> in = rgb;
            work[k].assign(size_t(kWidth) * 6 * kLines + 8, 0);
            ASSERT_EQ(Vayo3Execution(in.data(), work[k].data(), &r), 1);
            EXPECT_EQ(vayo3::Close(&r, kStaticBackend), 1);
        }
        ASSERT_EQ(work[0], work[1]) << "gamma " << gamma << " colors " << colors;
    }
    });
}

// A masking row of the products of c, as the library's masking init makes them: entry v is
// clamp(c v >> 12, -32768, 4095).
void Products(SHORT* row, int64_t c)
{
    for (int64_t v = 0; v < 4096; ++v) {
        const int64_t p = c * v;
        row[v] = SHORT(p >= (int64_t(1) << 24) ? 4095 : std::max<int64_t>(p >> 12, INT16_MIN));
    }
}

// Masking tables the vector converters work out from coefficients (the library's own, rows
// of products of a coefficient at either end of 16 bits) and tables they must read (an entry
// off by one, a coefficient beyond 16 bits): every vector build gives the portable bands.
TEST(ColorKernels, MaskingTablesOfEveryKindAreExact)
{
    constexpr WORD kWidth = 2432, kLines = 7;
    std::mt19937 rng(65);
    std::vector<BYTE> rgb(size_t(kWidth) * kLines * 3);
    for (BYTE& b : rgb)
        b = BYTE(rng());
    // Row 1 x 7 + 4 (magenta's pair term of cyan and yellow) made products of c.
    struct Case {
        const char* name;
        int64_t coefficient;  // 0: the library's row as it is
        int offByOne;         // entry made one more, 0: none
        bool byCoefficients;
    };
    const Case cases[] = {{"library's table", 0, 0, true},        {"coefficient -32768", -32768, 0, true},
                          {"coefficient 32767", 32767, 0, true},  {"coefficient 32768", 32768, 0, false},
                          {"coefficient -40000", -40000, 0, false}, {"entry 4095 off by one", 0, 4095, false},
                          {"entry 1 off by one", 0, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForEachVectorWalker([&] {
            for (DWORD colors : {1u, 0u}) {
                std::vector<WORD> work[2];
                for (int k = 0; k < 2; ++k) {
                    Portable mode(k == 0);
                    tagCMMInfo r{};
                    r.dwColors = colors, r.wMatching = 1, r.wGamma = 2;
                    ASSERT_EQ(vayo3::Init(&r, kStaticBackend), 1);
                    SHORT* row = r.pMask + (1 * 7 + 4) * 4096;
                    if (c.coefficient)
                        Products(row, c.coefficient);
                    if (c.offByOne)
                        ++row[c.offByOne];
                    EXPECT_EQ(vayo3::MaskingByCoefficients(r.pMask), c.byCoefficients && vayo3::HasAvx2());
                    r.wWidth = kWidth, r.wLines = kLines;
                    std::vector<BYTE> in = rgb;
                    work[k].assign(size_t(kWidth) * 6 * kLines + 8, 0);
                    ASSERT_EQ(Vayo3Execution(in.data(), work[k].data(), &r), 1);
                    EXPECT_EQ(vayo3::Close(&r, kStaticBackend), 1);
                }
                ASSERT_EQ(work[0], work[1]) << "colors " << colors;
            }
        });
    }
}

// Whole masking tables (all 28 rows) of products of random coefficients up to either end of
// 16 bits, rows clamped at 4095 from an early entry, rows of zeros, and products but for one
// entry of some row (at 1 or 4095, in the grey term's row too), converted by one record, then
// a second record of another table, then a small band, band after band as a page of changing
// tables would be: every vector build gives the portable bands.
TEST(ColorKernels, MaskingTablesChangingBandByBandAreExact)
{
    constexpr WORD kWidth = 2432, kLines = 7;
    std::mt19937 rng(6565);
    // Noise with pixels at the cube's corners, so that amounts of 0 and 4095 occur.
    std::vector<BYTE> rgb(size_t(kWidth) * kLines * 3);
    for (BYTE& b : rgb) {
        static const BYTE corner[4] = {0, 1, 254, 255};
        b = rng() % 3 == 0 ? corner[rng() % 4] : BYTE(rng());
    }
    struct Table {
        const char* name;
        int kind;  // 0 random coefficients, 1 the edges of 16 bits, 2 clamped early, 3 zeros, 4 all 4095
        int offRow, offEntry, delta;  // an entry changed by delta; offEntry 0: none
        bool byCoefficients;
    };
    // 4095 v >> 12 is 4094 at v = 4095: that entry made 4095 looks clamped.
    const Table tables[] = {{"random coefficients", 0, 0, 0, 0, true},
                            {"edges of 16 bits", 1, 0, 0, 0, true},
                            {"clamped early", 2, 0, 0, 0, true},
                            {"zeros", 3, 0, 0, 0, true},
                            {"grey row entry 4095 off", 0, 6, 4095, -1, false},
                            {"last row entry 1 off", 1, 27, 1, -1, false},
                            {"first row entry 2048 off", 2, 0, 2048, -1, false},
                            {"single term entry 4095 clamped", 4, 7, 4095, 1, false},
                            {"pair term entry 4095 clamped", 4, 3, 4095, 1, false}};
    constexpr int kTables = sizeof tables / sizeof tables[0];
    auto fill = [&](SHORT* mask, const Table& t, std::mt19937& g) {
        for (int r = 0; r < 28; ++r) {
            static const int64_t kEdges[] = {-32768, -32767, -32766, 32767, 32766, 4096, -4096, 1, -1, 0};
            const int64_t c = t.kind == 0   ? int64_t(g() % 65536) - 32768
                              : t.kind == 1 ? kEdges[g() % 10]
                              : t.kind == 2 ? 16384 + int64_t(g() % 16384)
                              : t.kind == 4 ? 4095
                                            : 0;
            Products(mask + r * 4096, c);
        }
        if (t.offEntry)
            mask[t.offRow * 4096 + t.offEntry] = SHORT(mask[t.offRow * 4096 + t.offEntry] + t.delta);
    };
    ForEachVectorWalker([&] {
        for (DWORD colors : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "colors " << colors);
            std::vector<WORD> work[2][3 * kTables];
            for (int k = 0; k < 2; ++k) {
                Portable mode(k == 0);
                std::mt19937 g(7);  // the same tables in both runs
                tagCMMInfo rec[2] = {};
                for (tagCMMInfo& r : rec) {
                    r.dwColors = colors, r.wMatching = 1, r.wGamma = 1;
                    ASSERT_EQ(vayo3::Init(&r, kStaticBackend), 1);
                }
                int band = 0;
                for (const Table& t : tables)
                    for (int turn = 0; turn < 3; ++turn, ++band) {
                        // Record 0 gets this table, record 1 the next kind; the third turn is a
                        // small band of record 0 after them.
                        tagCMMInfo& r = rec[turn == 1];
                        if (turn < 2) {
                            fill(r.pMask, turn == 0 ? t : tables[(&t - tables + 1) % kTables], g);
                            if (k == 1 && turn == 0) {
                                EXPECT_EQ(vayo3::MaskingByCoefficients(r.pMask), t.byCoefficients && vayo3::HasAvx2())
                                    << t.name;
                            }
                        }
                        r.wWidth = turn == 2 ? 97 : kWidth, r.wLines = turn == 2 ? 3 : kLines;
                        std::vector<BYTE> in = rgb;
                        work[k][band].assign(size_t(kWidth) * 6 * kLines + 8, 0);
                        ASSERT_EQ(Vayo3Execution(in.data(), work[k][band].data(), &r), 1);
                    }
                for (tagCMMInfo& r : rec)
                    EXPECT_EQ(vayo3::Close(&r, kStaticBackend), 1);
            }
            for (int band = 0; band < 3 * kTables; ++band)
                ASSERT_EQ(work[0][band], work[1][band]) << tables[band / 3].name << ", turn " << band % 3;
        }
    });
}

// Two jobs printing at once, one record each, taking the library in turn band by band under
// one lock as the driver does: one record's masking table is the library's (worked out from
// coefficients), the other's is not (one entry changed), and each band of either is the
// portable band of its record.
TEST(ColorKernels, TwoJobsOfDifferentMaskingTablesAtOnceAreExact)
{
    constexpr WORD kWidth = 2432, kLines = 7;
    constexpr int kBands = 64;
    std::mt19937 rng(6566);
    std::vector<BYTE> rgb(size_t(kWidth) * kLines * 3);
    for (BYTE& b : rgb)
        b = BYTE(rng());
    std::vector<WORD> expect[2];
    tagCMMInfo rec[2] = {};
    for (int j = 0; j < 2; ++j) {
        rec[j].dwColors = DWORD(j), rec[j].wMatching = 1, rec[j].wGamma = WORD(2 - 2 * j);
        rec[j].wTableSet = WORD(3 * j);
        ASSERT_EQ(vayo3::Init(&rec[j], kStaticBackend), 1);
        ASSERT_NE(rec[j].pMask, nullptr);
        if (j == 1)
            ++rec[j].pMask[3 * 4096 + 4095];
        rec[j].wWidth = kWidth, rec[j].wLines = kLines;
        Portable mode(true);
        std::vector<BYTE> in = rgb;
        expect[j].assign(size_t(kWidth) * 6 * kLines + 8, 0);
        ASSERT_EQ(Vayo3Execution(in.data(), expect[j].data(), &rec[j]), 1);
    }
    EXPECT_EQ(vayo3::MaskingByCoefficients(rec[0].pMask), vayo3::HasAvx2());
    EXPECT_FALSE(vayo3::MaskingByCoefficients(rec[1].pMask));
    std::mutex library;
    int wrong[2] = {};
    auto job = [&](int j) {
        std::vector<WORD> out(expect[j].size());
        for (int band = 0; band < kBands; ++band) {
            std::vector<BYTE> in = rgb;
            std::fill(out.begin(), out.end(), WORD(0));
            std::lock_guard<std::mutex> hold(library);
            if (Vayo3Execution(in.data(), out.data(), &rec[j]) != 1 || out != expect[j])
                ++wrong[j];
        }
    };
    std::thread jobs[2] = {std::thread(job, 0), std::thread(job, 1)};
    for (std::thread& t : jobs)
        t.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
    for (tagCMMInfo& r : rec)
        EXPECT_EQ(vayo3::Close(&r, kStaticBackend), 1);
}

// Colours whose cache slots all fall on one slot (the converters' hash of the 24-bit colour),
// so that every group of them fights over one entry.
std::vector<uint32_t> CollidingColours(size_t count)
{
    std::vector<uint32_t> out;
    const uint32_t slot = (0x123456u * 0x9E3779B1u) >> 17;
    for (uint32_t v = 1; v < 0xFFFFFF && out.size() < count; ++v)
        if (((v * 0x9E3779B1u) >> 17) == slot)
            out.push_back(v);
    return out;
}

// Large bands of every shape the converters of large bands split differently (widths below,
// at and around one and two groups of sixteen, the widest band, odd line counts), of noise,
// of the cube's corners and their neighbours, and of colours that all collide in the colour
// cache, in every table set, ink set and matching: each vector build forced in turn gives the
// portable bands. The records are converted one after another in one process, so that each
// band meets the cache as the bands of other settings left it.
TEST(ColorKernels, LargeBandsOfEveryShapeAndTableSetAreExact)
{
    struct Shape {
        WORD width, lines;
    };
    const Shape shapes[] = {{1, 16385}, {15, 1093}, {16, 1025}, {17, 965}, {31, 529}, {32, 513},
                            {33, 497},  {47, 349},  {32700, 1}, {32700, 3}};
    const std::vector<uint32_t> colliding = CollidingColours(64);
    ASSERT_EQ(colliding.size(), 64u);
    std::mt19937 rng(4099);
    // The input of one shape: noise, corners, collisions and runs, mixed by pixel.
    auto makeBand = [&](const Shape& sh, WORD inAlign) {
        const size_t inLine = Pad(3 * size_t(sh.width), inAlign);
        std::vector<BYTE> rgb(inLine * sh.lines);
        for (BYTE& b : rgb)
            b = BYTE(rng());
        const int kind = int(rng() % 4);
        for (size_t y = 0; y < sh.lines; ++y)
            for (size_t x = 0; x < sh.width; ++x) {
                BYTE* p = &rgb[y * inLine + 3 * x];
                const unsigned pick = kind == 3 ? rng() % 3 : unsigned(kind);
                if (pick == 1) {
                    static const BYTE corner[4] = {0, 1, 254, 255};
                    for (int c = 0; c < 3; ++c)
                        p[c] = corner[rng() % 4];
                } else if (pick == 2) {
                    const uint32_t v = colliding[rng() % colliding.size()];
                    p[0] = BYTE(v), p[1] = BYTE(v >> 8), p[2] = BYTE(v >> 16);
                }
            }
        return rgb;
    };
    ForEachVectorWalker([&] {
        for (const Shape& sh : shapes) {
            SCOPED_TRACE(testing::Message() << "band " << sh.width << " x " << sh.lines);
            const WORD inAlign = WORD(rng() % 5), outAlign = WORD(rng() % 5);
            const std::vector<BYTE> rgb = makeBand(sh, inAlign);
            for (DWORD colors : {0u, 1u})
                for (WORD matching : {0, 1, 2})
                    for (WORD tableSet = 0; tableSet < 5; ++tableSet) {
                        tagCMMInfo base{};
                        base.dwColors = colors, base.wMatching = matching, base.wTableSet = tableSet;
                        base.wGamma = WORD(rng() % 4), base.wInput = WORD(rng() % 5);
                        base.dwMaxDensity = rng() % 3 == 0 ? DWORD(1000 + rng() % 3096) : 0;
                        std::vector<WORD> work[2];
                        for (int k = 0; k < 2; ++k) {
                            Portable mode(k == 0);
                            tagCMMInfo r = base;
                            ASSERT_EQ(vayo3::Init(&r, kStaticBackend), 1);
                            r.wWidth = sh.width, r.wLines = sh.lines, r.wInAlign = inAlign, r.wOutAlign = outAlign;
                            std::vector<BYTE> in = rgb;
                            work[k].assign(Pad(2 * size_t(sh.width), outAlign) / 2 * 6 * sh.lines + 8, 0xABCD);
                            ASSERT_EQ(Vayo3Execution(in.data(), work[k].data(), &r), 1);
                            EXPECT_EQ(vayo3::Close(&r, kStaticBackend), 1);
                        }
                        ASSERT_EQ(work[0], work[1]) << "colors " << colors << " matching " << matching << " table set "
                                                    << tableSet << " max density " << base.dwMaxDensity;
                    }
        }
    });
}

TEST(ColorKernels, SaturationLiftOfEveryColourIsExact)
{
    // Every 24-bit colour once, as one band of 4096 x 4096 pixels, lifted in place.
    tagCMMInfo r {};
    r.wWidth = 4096, r.wLines = 4096, r.wPhotoLift = 1;
    std::vector<BYTE> band(size_t(3) << 24);
    for (size_t i = 0; i < (size_t(1) << 24); ++i)
        band[3 * i] = BYTE(i >> 16), band[3 * i + 1] = BYTE(i >> 8), band[3 * i + 2] = BYTE(i);
    std::vector<BYTE> lifted[2] = {band, band};
    for (int k = 0; k < 2; ++k) {
        Portable mode(k == 0);
        ASSERT_EQ(Vayo3Effect(VAYO3_INTERLEAVED, VAYO3_INTERLEAVED, lifted[k].data(), lifted[k].data(), 3, 3, &r, nullptr), 1);
    }
    for (size_t i = 0; i < band.size(); i += 3)
        ASSERT_TRUE(std::equal(&lifted[0][i], &lifted[0][i] + 3, &lifted[1][i]))
            << "colour " << int(band[i]) << " " << int(band[i + 1]) << " " << int(band[i + 2]);
}

// A buffer of n bytes that ends where an inaccessible page begins: a kernel that reads or
// writes a byte past its band's end faults.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t n) : page_(size_t(sysconf(_SC_PAGESIZE)))
    {
        span_ = (n + page_ - 1) / page_ * page_ + page_;
        void* m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return;
        base_ = static_cast<BYTE*>(m);
        if (mprotect(base_ + span_ - page_, page_, PROT_NONE) != 0)
            return;
        data_ = base_ + span_ - page_ - n;
    }
    ~GuardedBuffer()
    {
        if (base_)
            munmap(base_, span_);
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    BYTE* data() const { return data_; }

private:
    size_t page_, span_ = 0;
    BYTE* base_ = nullptr;
    BYTE* data_ = nullptr;
};

// Large bands of every width from 1 to 70 pixels (one, two and three groups of eight a step
// and every tail), lines enough for the repacked tables, each band's input and work band
// ending at an inaccessible page: runs of white, black, saturated colours, a few colours
// that recur (the colour cache finds them), a colour held on for groups (repeats) and noise,
// converted and diffused by each vector build against the portable code, in every table set
// and ink set.
TEST(ColorKernels, BandsOfEveryNarrowWidthAtAPageEndAreExact)
{
    std::mt19937 rng(1931);
    ForEachVectorWalker([&] {
        for (WORD width = 1; width <= 70; ++width) {
            const WORD lines = WORD((16384 + width - 1) / width + rng() % 3);
            const size_t pixels = size_t(width) * lines;
            std::vector<BYTE> rgb(3 * pixels);
            BYTE palette[5][3];
            for (auto& c : palette)
                for (BYTE& b : c)
                    b = BYTE(rng());
            for (size_t i = 0; i < pixels;) {
                const unsigned kind = rng() % 6;
                const size_t run = kind == 5 ? 1 + rng() % 3 : 1 + rng() % 40;
                BYTE c[3] = {BYTE(rng()), BYTE(rng()), BYTE(rng())};
                if (kind == 0 || kind == 1)
                    c[0] = c[1] = c[2] = kind == 0 ? 255 : 0;
                else if (kind == 2)
                    for (BYTE& b : c)
                        b = rng() % 2 ? 255 : 0;
                else if (kind == 3 || kind == 4)
                    std::copy_n(palette[rng() % 5], 3, c);
                for (size_t k = 0; k < run && i < pixels; ++k, ++i)
                    std::copy(c, c + 3, &rgb[3 * i]);
            }
            const DWORD colors = rng() % 2;
            tagCMMInfo base {};
            base.dwColors = colors, base.wMatching = WORD(rng() % 3), base.wTableSet = WORD(width % 5);
            base.wGamma = WORD(rng() % 4), base.wInput = WORD(rng() % 5), base.wHalftone = 1;
            base.dwMaxDensity = rng() % 3 == 0 ? DWORD(1000 + rng() % 3096) : 0;
            SCOPED_TRACE(testing::Message() << "band " << width << " x " << lines << " colors " << colors << " table set "
                                            << base.wTableSet);
            const size_t planes = colors ? 6 : 4, workWords = pixels * planes;
            std::vector<WORD> work[2];
            std::vector<BYTE> bits[2];
            for (int k = 0; k < 2; ++k) {
                Portable mode(k == 0);
                tagCMMInfo r = base;
                ASSERT_EQ(vayo3::Init(&r, kStaticBackend), 1);
                r.wWidth = width, r.wLines = lines, r.wInAlign = r.wOutAlign = 0;
                GuardedBuffer in(rgb.size()), out(2 * workWords), dots(size_t((width + 7) / 8) * planes * lines);
                ASSERT_TRUE(in.data() && out.data() && dots.data());
                std::copy(rgb.begin(), rgb.end(), in.data());
                WORD* o = reinterpret_cast<WORD*>(out.data());
                ASSERT_EQ(Vayo3Execution(in.data(), o, &r), 1);
                work[k].assign(o, o + workWords);
                ASSERT_EQ(Vayo3Halftone(o, dots.data(), &r), 1);
                bits[k].assign(dots.data(), dots.data() + size_t((width + 7) / 8) * planes * lines);
                EXPECT_EQ(vayo3::Close(&r, kStaticBackend), 1);
            }
            ASSERT_EQ(work[0], work[1]) << "conversion";
            ASSERT_EQ(bits[0], bits[1]) << "diffusion";
        }
    });
}

// Large bands over density curves at the edges of the 16-bit word and of 12 bits (entries of
// none, of just under, at and over full, and every level alike, where the three colours'
// densities tie), widths on either side of each group step, each band's input and work band
// ending at an inaccessible page.
TEST(ColorKernels, LargeBandsOverDensityCurvesAtTheirEdgesAreExact)
{
    static const WORD kEdge[] = {0, 1, 4094, 4095, 4096, 32767, 32768, 65535};
    std::mt19937 rng(65535);
    ForEachVectorWalker([&] {
        for (WORD width : {8, 15, 16, 17, 23, 24, 25, 47, 48, 49, 70}) {
            const WORD lines = WORD((16384 + width - 1) / width + 1);
            const size_t pixels = size_t(width) * lines;
            std::vector<BYTE> rgb(3 * pixels);
            for (BYTE& b : rgb)
                b = BYTE(rng() % 4 ? rng() : rng() % 2 ? 255 : 0);
            for (int curve = 0; curve < 5; ++curve) {
                std::vector<WORD> gamma(4096);
                for (size_t i = 0; i < gamma.size(); ++i)
                    gamma[i] = curve == 0   ? kEdge[rng() % 8]
                               : curve == 1 ? WORD(i % 2 ? 65535 : 0)
                               : curve == 2 ? WORD(4095)
                               : curve == 3 ? WORD(i < 2048 ? 0 : 65535)
                                            : WORD(65535 - i * 16);
                const DWORD colors = curve % 2 ? 1 : width % 2;
                tagCMMInfo base {};
                base.dwColors = colors, base.wMatching = WORD(rng() % 3), base.wTableSet = WORD(rng() % 5);
                base.wInput = WORD(rng() % 5), base.wHalftone = 1;
                base.dwMaxDensity = rng() % 2 ? DWORD(1000 + rng() % 3096) : 0;
                SCOPED_TRACE(testing::Message() << "band " << width << " x " << lines << " curve " << curve << " colors "
                                                << colors << " max density " << base.dwMaxDensity);
                const size_t workWords = pixels * (colors ? 6 : 4);
                std::vector<WORD> work[2];
                for (int k = 0; k < 2; ++k) {
                    Portable mode(k == 0);
                    tagCMMInfo r = base;
                    ASSERT_EQ(vayo3::Init(&r, kStaticBackend), 1);
                    std::copy(gamma.begin(), gamma.end(), r.pGamma);
                    r.wWidth = width, r.wLines = lines, r.wInAlign = r.wOutAlign = 0;
                    GuardedBuffer in(rgb.size()), out(2 * workWords);
                    ASSERT_TRUE(in.data() && out.data());
                    std::copy(rgb.begin(), rgb.end(), in.data());
                    WORD* o = reinterpret_cast<WORD*>(out.data());
                    ASSERT_EQ(Vayo3Execution(in.data(), o, &r), 1);
                    work[k].assign(o, o + workWords);
                    EXPECT_EQ(vayo3::Close(&r, kStaticBackend), 1);
                }
                ASSERT_EQ(work[0], work[1]);
            }
        }
    });
}

// The lone plane's error spread in its AVX2 build against its portable one, on pixel errors
// at the walk's bounds and between them, for every start and end a line gives (both ways,
// widths 1 to 40 and a full line), into error lines that start with something else in them.
TEST(ColorKernels, LoneErrorSpreadBuildsAgree)
{
    if (vayo3::LoneSpreadBuild() == vayo3::kPortableWalker)
        GTEST_SKIP() << "this processor has no 256-bit integer vectors: only the portable spread runs";
    std::mt19937 rng(71);
    constexpr size_t kPad = 4;
    std::vector<size_t> widths;
    for (size_t w = 1; w <= 40; ++w)
        widths.push_back(w);
    widths.push_back(kVayo3MaxNedWidth);
    for (size_t width : widths)
        for (bool ltr : {true, false}) {
            std::vector<LONG> e(width + 2 * kPad, 0);
            for (size_t i = kPad; i < kPad + width; ++i) {
                const int kind = int(rng() % 4);
                e[i] = (kind == 0 ? 2047 : kind == 1 ? -2047 : int(rng() % 4095) - 2047) * 2048;
            }
            std::vector<LONG> err[2];
            for (int k = 0; k < 2; ++k) {
                err[k].assign(kVayo3ErrLineLen, LONG(0x5A5A5A5A));
                vayo3::SpreadLoneErrors(err[k].data(), e.data() + kPad, ltr ? 0 : 2, width + (ltr ? 2 : 4), ltr ? 0 : 4,
                                        ltr ? 1 : 3, k == 0 ? vayo3::kPortableWalker : vayo3::kAvx2Walker);
            }
            ASSERT_EQ(err[0], err[1]) << "width " << width << (ltr ? " walking right" : " walking left");
        }
}

// Every vector walker on the edges of its steps and sums: widths on either side of each
// step the builds take (8, 16 and 32 pixels) and of the widest line, amounts at the edges of
// a dot, of full ink and of the 16-bit word, error lines full of the largest errors a walk
// hands on (both signs, and one past them, which leaves the bounded walk) and of errors far
// beyond (as far as the general walk's sums hold them: 2^29 and more), on lines walked both ways, every band's amounts and dots ending at an inaccessible
// page.
TEST(ColorKernels, DiffusionAtTheEdgesOfWidthsAmountsAndErrorsIsExact)
{
    if (!vayo3::HasAvx2())
        GTEST_SKIP() << "no vector diffusion kernel on this processor";
    std::vector<WORD> widths = {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65};
    for (WORD tail = 1; tail < 16; ++tail)
        widths.push_back(WORD(96 + tail));
    for (WORD w = kVayo3MaxNedWidth - 17; w <= kVayo3MaxNedWidth; w = WORD(w + (w < kVayo3MaxNedWidth - 3 ? 7 : 1)))
        widths.push_back(w);
    static const WORD kEdge[] = {0, 1, 2, 2047, 2048, 4094, 4095, 4096, 32767, 32768, 65534, 65535};
    constexpr LONG kBound = 2047 * 2048;
    std::mt19937 rng(4095);
    std::vector<LONG> tables(4 * 4096);
    std::vector<LONG> scratch(8 * kVayo3ErrLineLen);
    ASSERT_EQ(Vayo3NedInit(tables.data(), scratch.data(), 8), 1);
    for (int walker : vayo3::Walkers()) {
        if (walker == vayo3::kPortableWalker)
            continue;
        SCOPED_TRACE(vayo3::WalkerName(walker));
        vayo3::UseWalker(walker);
        for (size_t n = 0; n < widths.size() * 3; ++n) {
            const WORD width = widths[n % widths.size()];
            static const DWORD kPlanes[] = {1, 4, 6, 8, 2, 3, 9, 16};
            const DWORD planes = kPlanes[n % 8];
            const int amounts = int(n % 5), errors = int(n / 3 % 7);
            tagCMMInfo r {};
            r.wWidth = width, r.wLines = WORD(1 + n % 4), r.wYOrigin = WORD(n % 2);
            const size_t words = size_t(width) * planes * r.wLines, outBytes = size_t((width + 7) / 8) * planes * r.wLines;
            std::vector<WORD> in(words);
            for (size_t i = 0; i < words; ++i)
                switch (amounts) {
                case 0: in[i] = kEdge[rng() % 12]; break;                    // any edge, pixel by pixel
                case 1: in[i] = kEdge[(i / 5) % 12]; break;                  // short runs of each
                case 2: in[i] = WORD(rng() % 2 ? 65535 : 0); break;          // none and more than full
                case 3: in[i] = WORD(4094 + rng() % 3); break;               // about full
                default: in[i] = WORD(rng() % 8 ? rng() % 4096 : rng()); break;
                }
            std::vector<LONG> err0(planes * kVayo3ErrLineLen);
            for (size_t j = 0; j < err0.size(); ++j)
                switch (errors) {
                case 0: err0[j] = kBound; break;
                case 1: err0[j] = -kBound; break;
                case 2: err0[j] = j % 2 ? kBound : -kBound; break;
                case 3: err0[j] = j == err0.size() / 2 ? -kBound - 1 : -kBound; break;
                case 4: err0[j] = j % 3 ? kBound + 1 : -kBound - 1; break;
                case 5: err0[j] = (j % 2 ? 1 : -1) * LONG((1u << 29) + rng() % (1u << 28)); break;
                default: err0[j] = LONG(rng() % (2 * kBound + 1)) - kBound; break;
                }
            SCOPED_TRACE(testing::Message() << "width " << width << " planes " << planes << " lines " << r.wLines
                                            << " amounts " << amounts << " errors " << errors);
            for (auto ned : {Vayo3Ned, Vayo3NedCM}) {
                std::vector<LONG> err[2] = {err0, err0};
                std::vector<BYTE> dots[2];
                for (int k = 0; k < 2; ++k) {
                    Portable mode(k == 0);
                    GuardedBuffer src(2 * words), out(outBytes);
                    ASSERT_TRUE(src.data() && out.data());
                    std::memcpy(src.data(), in.data(), 2 * words);
                    std::memset(out.data(), 0x5A, outBytes);
                    std::vector<BYTE> flags(planes, 1);
                    ASSERT_EQ(ned(0, 0, reinterpret_cast<const WORD*>(src.data()), out.data(), &r, planes,
                                  tables.data(), err[k].data(), flags.data()),
                              1);
                    dots[k].assign(out.data(), out.data() + outBytes);
                }
                ASSERT_EQ(dots[0], dots[1]);
                ASSERT_EQ(err[0], err[1]);
            }
        }
        vayo3::UseWalker(vayo3::kChosenWalker);
    }
}

TEST(ColorKernels, ProcessorChoiceIsReported)
{
    if (!vayo3::HasAvx2())
        GTEST_SKIP() << "this processor has no 256-bit integer vectors: only the portable kernels run";
    SUCCEED();
}

}  // namespace
