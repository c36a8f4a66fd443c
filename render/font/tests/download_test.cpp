// Glyph downloads read back from the job: the setbitmapfont header, the coded rows and the
// bits FreeType gave, turned and scaled with the page.
#include <cstring>

#include "eng_draw_control.h"
#include "memory_control.h"
#include "glyph_decode.h"
#include "render/font/fontcache.h"
#include "render/hxl/hxl.h"
#include "spooler_fixture.h"

namespace {

using hxt::jobreader::Command;

// The HXL status is initialised before a 1024-glyph cache is put on the record's heap.
class Download : public hxt::test::PdevTest {
protected:
    void SetUp() override
    {
        PdevTest::SetUp();
        HXL_InitStatus(pdev());
        pdev()->fontCache = CreateDownFont(pdev()->heap, 1024);
        ASSERT_NE(pdev()->fontCache, nullptr);
    }
    void TearDown() override
    {
        for (STROBJ* s : strings_)
            hxt::eng::FreeString(s);
        for (FONTOBJ* f : fonts_)
            hxt::eng::FreeFont(f);
        PdevTest::TearDown();
    }
    // Each font is kept for teardown, which frees it after the strings made from it.
    FONTOBJ* Font(LONG size)
    {
        FONTOBJ* f = hxt::eng::MakeFont("DejaVu Sans", size, 0, false, false);
        EXPECT_NE(f, nullptr);
        fonts_.push_back(f);
        return f;
    }
    // The glyph positions belong to the string, which stays alive until teardown.
    const GLYPHPOS* Glyphs(FONTOBJ* font, const std::u16string& text)
    {
        STROBJ* s = hxt::eng::MakeString(font, text, {300, 300}, true);
        strings_.push_back(s);
        return s->pgp;
    }
    // The bitmap is fetched by the same call DownloadCharBitmap makes, so expectations use the
    // very bits it sends.
    static const GLYPHBITS* Bits(FONTOBJ* font, const GLYPHPOS& g)
    {
        HGLYPH hg = g.hg;
        GLYPHDATA* gd = nullptr;
        EXPECT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
        return gd->gdf.pgb;
    }
    // Only the bytes written by fn are parsed, in the chosen mode, so earlier output does not
    // appear among the commands.
    std::vector<Command> Sent(bool binary, const std::function<void(PDEV*)>& fn)
    {
        pdev()->hxl.binary = binary;
        size_t before = Bytes().size();
        fn(pdev());
        std::vector<BYTE> all = Bytes();
        auto job = hxt::jobreader::ReadHxl(std::vector<BYTE>(all.begin() + long(before), all.end()), binary);
        EXPECT_TRUE(job.ok) << job.error;
        return job.commands;
    }
    // Decodes with firstRowPlain false, matching the FALSE that DownloadCharBitmap passes to
    // SendGlyphData.
    static std::vector<BYTE> Decode(const Command& c, LONG w, LONG h)
    {
        std::vector<BYTE> bits;
        std::string error;
        EXPECT_TRUE(hxt::glyphdecode::DecodeGlyph(c, GlyphRowBytes(w), size_t(h), false, &bits, &error)) << error;
        return bits;
    }
    std::vector<FONTOBJ*> fonts_;
    std::vector<STROBJ*> strings_;
};

// Sizes 20 and 80 put the glyph width on each side of 32, so both compression 0 and 1 are
// exercised, in binary and non-binary streams alike.
TEST_F(Download, GlyphGoesOutAsFreeTypeGaveIt)
{
    for (bool binary : {true, false}) {
        for (LONG size : {20, 80}) {  // compression 0 and 1
            ClearFontCharCodeAll(pdev()->fontCache);
            FONTOBJ* font = Font(size);
            const GLYPHPOS* g = Glyphs(font, u"W");
            const GLYPHBITS* gb = Bits(font, g[0]);
            const LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
            // Font id 3 is passed without registering any font. The command still carries it, but
            // recording the code finds no entry.
            auto cmds = Sent(binary, [&](PDEV* p) { EXPECT_TRUE(DownloadCharBitmap(p, 3, font, g, 'W')); });
            ASSERT_EQ(cmds.size(), 1u);
            const Command& c = cmds[0];
            EXPECT_EQ(c.name, "setbitmapfont");
            ASSERT_GE(c.operands.size(), 4u);
            EXPECT_EQ(c.operands[0], 3);
            EXPECT_EQ(c.operands[1], 'W');
            EXPECT_EQ(c.operands[2], w);
            EXPECT_EQ(c.operands[3], h);
            EXPECT_EQ(c.compression, GlyphCompression(w, h));
            // Rows decoded from the stream must equal the engine's bits byte for byte, padding
            // included.
            EXPECT_EQ(Decode(c, w, h), std::vector<BYTE>(gb->aj, gb->aj + GlyphRowBytes(w) * h));
            EXPECT_EQ(SetFontCharCode(pdev()->fontCache, 3, 'W', FALSE), -1) << "font 3 does not exist";
        }
    }
}

TEST_F(Download, CodeIsRecordedOnlyAfterItsRows)
{
    FONTOBJ* font = Font(60);
    const GLYPHPOS* g = Glyphs(font, u"A");
    const LONG f = GetFontID(pdev()->fontCache, reinterpret_cast<const BYTE*>("k"), 1);
    EXPECT_TRUE(DownloadCharBitmap(pdev(), f, font, &g[0], 'A'));
    EXPECT_EQ(SetFontCharCode(pdev()->fontCache, f, 'A', FALSE), kCodePresent);

    // A failed stream records nothing.
    ClearFontCharCodeAll(pdev()->fontCache);
    // The failed flag makes DownloadCharBitmap return before it fetches the glyph, so no command
    // is written.
    pdev()->flags |= PDEVF_FAILED;
    EXPECT_EQ(DownloadCharBitmap(pdev(), f, font, &g[0], 'A'), kGlyphFailed);
    pdev()->flags &= ~DWORD(PDEVF_FAILED);
    EXPECT_EQ(SetFontCharCode(pdev()->fontCache, f, 'A', FALSE), kCodeAbsent);

    // A run downloads each missing code once.
    const GLYPHPOS* run = Glyphs(font, u"ABAB");
    const BYTE text[] = {'A', 'B', 'A', 'B'};
    // The second 'A' and 'B' are found present by the check without adding, so each code is sent
    // once.
    auto cmds = Sent(true, [&](PDEV* p) { EXPECT_TRUE(DownloadCharData(p, f, font, 4, run, text, 4, FALSE)); });
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].operands[1], 'A');
    EXPECT_EQ(cmds[1].operands[1], 'B');
    // Glyphs beyond the text are left alone.
    ClearFontCharCodeAll(pdev()->fontCache);
    // The text ends after one byte, so NextCharCode stops the loop although four glyphs are given.
    cmds = Sent(true, [&](PDEV* p) { EXPECT_TRUE(DownloadCharData(p, f, font, 4, run, text, 1, FALSE)); });
    EXPECT_EQ(cmds.size(), 1u);
}

TEST_F(Download, TurnedAndZoomedPages)
{
    FONTOBJ* font = Font(80);
    const GLYPHPOS* g = Glyphs(font, u"R");
    const GLYPHBITS* gb = Bits(font, g[0]);
    const LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;

    // At 90 degrees the operands carry the height as width and the width as height. The expected
    // bits come from the same BitmapRotate call that PrepareGlyph makes.
    pdev()->rotation = 90;
    auto cmds = Sent(true, [&](PDEV* p) { EXPECT_TRUE(DownloadCharBitmap(p, 0, font, g, 'R')); });
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].operands[2], h);
    EXPECT_EQ(cmds[0].operands[3], w);
    std::vector<BYTE> turned(GlyphRowBytes(h) * size_t(w));
    BitmapRotate(turned.data(), gb->aj, w, h, 1, 90);
    EXPECT_EQ(Decode(cmds[0], h, w), turned);

    pdev()->rotation = 0;
    // Half size with truncating division matches PrepareGlyph's integer arithmetic.
    pdev()->zoomNum = 1, pdev()->zoomDen = 2;
    ClearFontCharCodeAll(pdev()->fontCache);
    cmds = Sent(true, [&](PDEV* p) { EXPECT_TRUE(DownloadCharBitmap(p, 0, font, g, 'R')); });
    ASSERT_EQ(cmds.size(), 1u);
    const LONG zw = w / 2, zh = h / 2;
    EXPECT_EQ(cmds[0].operands[2], zw);
    EXPECT_EQ(cmds[0].operands[3], zh);
    std::vector<BYTE> scaled(GlyphRowBytes(zw) * size_t(zh));
    StretchDIB(zw, zh, scaled.data(), w, h, gb->aj);
    EXPECT_EQ(Decode(cmds[0], zw, zh), scaled);
    // Compression is still chosen from the engine's size, not from the halved one.
    EXPECT_EQ(cmds[0].compression, GlyphCompression(w, h)) << "chosen by the engine's size";
}

// A page turned by 180 degrees gets the glyph turned too: row k is row H - 1 - k read right
// to left.
TEST_F(Download, HalfTurnedPageTurnsTheGlyph)
{
    FONTOBJ* font = Font(80);
    const GLYPHPOS* g = Glyphs(font, u"F");
    const GLYPHBITS* gb = Bits(font, g[0]);
    const LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
    const DWORD r = GlyphRowBytes(w);
    std::vector<BYTE> want(size_t(r) * h, 0);
    // Output pixel (x, y) is taken from source pixel (w − 1 − x, h − 1 − y).
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            if (gb->aj[size_t(h - 1 - y) * r + size_t(w - 1 - x) / 8] & (0x80 >> ((w - 1 - x) % 8)))
                want[size_t(y) * r + size_t(x) / 8] |= BYTE(0x80 >> (x % 8));
    pdev()->rotation = 180;
    auto cmds = Sent(true, [&](PDEV* p) { EXPECT_EQ(DownloadCharBitmap(p, 0, font, g, 'F'), kGlyphSent); });
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].operands[2], w);
    EXPECT_EQ(cmds[0].operands[3], h);
    EXPECT_EQ(Decode(cmds[0], w, h), want);
    // Guards against an image that would pass unturned.
    EXPECT_NE(want, std::vector<BYTE>(gb->aj, gb->aj + want.size())) << "an F is not symmetric";
}

// Without memory for a copy or a coding buffer nothing of the glyph is sent and its code stays
// unrecorded, so that it is offered again; with memory it goes out whole.
TEST_F(Download, GlyphWithoutMemoryIsNeitherSentNorRecorded)
{
    // Rotation 90 plus zoom 3/2 makes PrepareGlyph allocate a scaled copy, a turned copy and a
    // coding buffer.
    FONTOBJ* font = Font(80);  // compression 1: a coding buffer
    const GLYPHPOS* g = Glyphs(font, u"R");
    const GLYPHBITS* gb = Bits(font, g[0]);
    const LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
    pdev()->rotation = 90;
    pdev()->zoomNum = 3, pdev()->zoomDen = 2;
    const LONG f = GetFontID(pdev()->fontCache, reinterpret_cast<const BYTE*>("m"), 1);
    auto whole = Sent(true, [&](PDEV* p) { EXPECT_EQ(DownloadCharBitmap(p, f, font, g, 'R'), kGlyphSent); });
    ASSERT_EQ(whole.size(), 1u);
    // Scaled to w·3/2 by h·3/2, then turned, so the width sent is h·3/2.
    const auto bits = Decode(whole[0], h * 3 / 2, w * 3 / 2);
    bool sawFailure = false;
    // Each pass injects a different ScopedAllocationFailure. Every outcome must be all or nothing:
    // either the whole glyph with its code recorded, or no command bytes at all with the code
    // still absent.
    for (long n = 1; n <= 6; ++n) {
        ClearFontCharCodeAll(pdev()->fontCache);
        LONG rc = 0;
        auto cmds = Sent(true, [&](PDEV* p) {
            hxt::test::ScopedAllocationFailure fail(n);
            rc = DownloadCharBitmap(p, f, font, g, 'R');
        });
        if (rc == kGlyphSent) {
            ASSERT_EQ(cmds.size(), 1u) << n;
            EXPECT_EQ(Decode(cmds[0], h * 3 / 2, w * 3 / 2), bits) << n;
            EXPECT_EQ(SetFontCharCode(pdev()->fontCache, f, 'R', FALSE), kCodePresent) << n;
        } else {
            sawFailure = true;
            EXPECT_EQ(rc, kGlyphFailed) << n;
            EXPECT_TRUE(cmds.empty()) << n;
            EXPECT_EQ(SetFontCharCode(pdev()->fontCache, f, 'R', FALSE), kCodeAbsent) << n;
        }
    }
    // At least one pass must have hit an allocation, or the loop proved nothing about failure.
    EXPECT_TRUE(sawFailure);
}

}  // namespace
