// A table of text runs through DrvTextOut: Latin, Shift-JIS, rotated, simulated bold and
// italic, longer than a chunk, characters outside the code page, a run that fills the cache,
// and device fonts named by the substitution table.
#include <map>

#include "eng_draw_control.h"
#include "glyph_decode.h"
#include "render/ddi.h"
#include "render/font/fontcache.h"
#include "render/hxl/hxl.h"
#include "render/setup/printerdata_eng.h"
#include "spooler_fixture.h"
#include "win/codepage.h"

namespace {

using hxt::jobreader::Command;
using hxt::SetAnsiCodePage;
using hxt::Utf16ToCodePage;

// The fixture calls DrvTextOut directly on the PDEV from PdevTest, with no spooler involved; Print
// hands back only the HXL commands that one call appended.
class Text : public hxt::test::PdevTest {
protected:
    void SetUp() override
    {
        PdevTest::SetUp();
        pdev()->signature = pdev()->signature2 = kPdevSignature;
        HXL_InitStatus(pdev());
        // The font cache is created fresh for each test, so download state never carries over from
        // one test to the next.
        pdev()->fontCache = CreateDownFont(pdev()->heap, 1024);
        // so_ carries the PDEV, and DrvTextOut reaches it through dhpdev.
        so_.dhpdev = reinterpret_cast<DHPDEV>(pdev());
        fore_ = hxt::eng::MakeSolidBrush(0x000000FF);
    }
    void TearDown() override
    {
        // The Shift-JIS tests switch the process-wide code page to 932; resetting it here keeps
        // that setting out of later tests.
        SetAnsiCodePage(1252);
        hxt::eng::FreeBrush(fore_);
        // ttSubst is set only by SetSubstitution; nulling it means the next test starts without
        // substitution.
        EngFreeMem(pdev()->ttSubst);
        pdev()->ttSubst = nullptr;
        PdevTest::TearDown();
    }
    // Tests initialise this aggregate by position, so the member order is part of every call:
    // text, face, size, angle, bold, italic, advances, positions.
    struct Run {
        std::u16string text;
        std::string face = "DejaVu Sans";
        LONG size = 40;
        LONG angle = 0;
        bool bold = false, italic = false;
        std::vector<LONG> advances;  // given: positioned output
        bool positions = false;      // carried in pgp instead of enumerated
    };
    // Bytes().size() taken before the call marks where this run's output starts. When result is
    // given, the BOOL is handed back instead of being expected TRUE, so failing calls can be
    // tested.
    std::vector<Command> Print(const Run& r, BOOL* result = nullptr)
    {
        FONTOBJ* font = hxt::eng::MakeFont(r.face, r.size, r.angle, r.bold, r.italic);
        EXPECT_NE(font, nullptr);
        // Simulated as the engine does for a face without that style.
        font->flFontType |= (r.bold ? FO_SIM_BOLD : 0) | (r.italic ? FO_SIM_ITALIC : 0);
        // The reference point is (200, 400); with positions set, the glyph positions travel in
        // pgp.
        STROBJ* str = hxt::eng::MakeString(font, r.text, {200, 400}, r.positions, 32, r.advances);
        size_t before = Bytes().size();
        BOOL ok = DrvTextOut(&so_, str, font, nullptr, nullptr, nullptr, fore_, nullptr, nullptr, 0x0D0D);
        if (result)
            *result = ok;
        else
            EXPECT_TRUE(ok);
        // glyphs_ holds the glyphs of the last Print only.
        glyphs_.clear();
        // This must run before FreeString, because it enumerates str.
        GlyphsOf(font, str);
        std::vector<BYTE> all = Bytes();
        hxt::eng::FreeString(str);
        // Fonts stay alive until the destructor, after every Print of the test has finished.
        fonts_.push_back(font);
        auto job = hxt::jobreader::ReadHxl(std::vector<BYTE>(all.begin() + long(before), all.end()), false);
        EXPECT_TRUE(job.ok) << job.error;
        return job.commands;
    }
    // The FreeType bitmaps of the run's glyphs, by glyph order.
    void GlyphsOf(FONTOBJ* font, STROBJ* str)
    {
        // DrvTextOut has enumerated the string already, so the enumeration is restarted from the
        // first glyph.
        STROBJ_vEnumStart(str);
        for (BOOL more = TRUE; more;) {
            ULONG n = 0;
            GLYPHPOS* gp = nullptr;
            // STROBJ_bEnum returns FALSE on the last batch, which can still carry glyphs, so the n
            // glyphs are handled before more ends the loop.
            more = STROBJ_bEnum(str, &n, &gp);
            for (ULONG i = 0; i < n; ++i) {
                HGLYPH hg = gp[i].hg;
                GLYPHDATA* gd = nullptr;
                FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd));
                // A null entry is kept when no bits come back, so that each index still matches
                // glyph order.
                glyphs_.push_back(gd ? gd->gdf.pgb : nullptr);
            }
        }
    }
    static std::vector<std::string> Names(const std::vector<Command>& cmds)
    {
        std::vector<std::string> n;
        for (const auto& c : cmds)
            n.push_back(c.name);
        return n;
    }
    static size_t Count(const std::vector<Command>& cmds, const std::string& name)
    {
        size_t n = 0;
        for (const auto& c : cmds)
            n += c.name == name;
        return n;
    }
    // The text of show and xyshow commands is joined in order, so a run split into chunks or
    // batches reads back as one string.
    static std::string Shown(const std::vector<Command>& cmds)
    {
        std::string s;
        for (const auto& c : cmds)
            if (c.name == "show" || c.name == "xyshow")
                s += c.text;
        return s;
    }
    // Each face name ends in a UTF-16 NUL; the bytes of the pairs are copied as they are.
    void SetSubstitution(const std::u16string& pairs)
    {
        std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(pairs.data()),
                                reinterpret_cast<const BYTE*>(pairs.data() + pairs.size()));
        // This appends one more UTF-16 NUL after the last pair's own terminator.
        bytes.push_back(0), bytes.push_back(0);
        pdev()->ttSubst = TrueTypeSubstTableFromBytes(bytes);
        ASSERT_NE(pdev()->ttSubst, nullptr);
    }
    void FreeFonts()
    {
        for (FONTOBJ* f : fonts_)
            hxt::eng::FreeFont(f);
        fonts_.clear();
    }
    ~Text() override { FreeFonts(); }

    SURFOBJ so_{};
    BRUSHOBJ* fore_ = nullptr;
    std::vector<FONTOBJ*> fonts_;
    std::vector<const GLYPHBITS*> glyphs_;
};

TEST_F(Text, LatinRunDownloadsEachGlyphOncePerPage)
{
    // Only the text is given; the defaults are DejaVu Sans at 40, unrotated and unpositioned.
    Run r{u"Hello"};
    auto cmds = Print(r);
    // H, e, l, o: four glyphs, l once.
    EXPECT_EQ(Count(cmds, "setbitmapfont"), 4u);
    EXPECT_EQ(Count(cmds, "findbitmapfont"), 1u);
    EXPECT_EQ(Shown(cmds), "Hello");
    EXPECT_EQ(Count(cmds, "show"), 1u) << "default placement";
    // Each downloaded glyph decodes to FreeType's bits.
    std::map<int64_t, const GLYPHBITS*> byCode;
    // glyphs_ follows the order of the text; both l's map to the same code, and they share one
    // bitmap.
    for (size_t i = 0; i < r.text.size(); ++i)
        byCode[r.text[i]] = glyphs_[i];
    for (const auto& c : cmds) {
        if (c.name != "setbitmapfont")
            continue;
        // operands[1] is the character code; a code that is not in the text gives null and stops
        // the test.
        const GLYPHBITS* gb = byCode[c.operands[1]];
        ASSERT_NE(gb, nullptr);
        const LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
        std::vector<uint8_t> bits;
        std::string error;
        ASSERT_TRUE(hxt::glyphdecode::DecodeGlyph(c, GlyphRowBytes(w), size_t(h), false, &bits, &error)) << error;
        EXPECT_EQ(bits, std::vector<uint8_t>(gb->aj, gb->aj + GlyphRowBytes(w) * h)) << char(c.operands[1]);
    }
    // Same text again on the page: nothing downloaded; on the next page, again under id 0.
    cmds = Print(r);
    EXPECT_EQ(Count(cmds, "setbitmapfont"), 0u);
    // Clearing the cache's character codes and resetting the HXL status together stand for a new
    // page without the spooler.
    ClearFontCharCodeAll(pdev()->fontCache);
    HXL_InitStatus(pdev());
    cmds = Print(r);
    EXPECT_EQ(Count(cmds, "setbitmapfont"), 4u);
    for (const auto& c : cmds)
        if (c.name == "setbitmapfont" || c.name == "findbitmapfont") {
            EXPECT_EQ(c.operands[0], 0);
        }
}

TEST_F(Text, TableOfRuns)
{
    // The 300 characters run a to z and repeat.
    std::u16string longText;
    for (int i = 0; i < 300; ++i)
        longText += char16_t('a' + i % 26);
    // In the last case, Ж has no code in page 1252, so the whole run goes out as three imagemasks
    // (the a and b as well) with no findbitmapfont. The two long cases differ only in positions:
    // carried in pgp the run goes out in two shows, while enumerated it goes out in ten
    // moveto/show batches.
    const struct Case {
        const char* what;
        Run run;
        std::vector<std::string> expectNames;  // in order, among the interesting ones: a moveto to
                                                // the first glyph of each batch drawn
        size_t images;                          // imagemask commands
        size_t shows;                           // show and xyshow commands
    } cases[] = {
        {"positioned", {u"AV", "DejaVu Serif", 40, 0, false, false, {30, 30}}, {"findbitmapfont", "moveto", "xyshow"}, 0, 1},
        {"one glyph always shows", {u"A", "DejaVu Sans", 40, 0, false, false, {30}}, {"findbitmapfont", "moveto", "show"}, 0, 1},
        {"rotated", {u"Turn", "DejaVu Sans Mono", 40, 900}, {"findbitmapfont", "moveto", "show"}, 0, 1},
        {"bold simulation", {u"Bold", "DejaVu Sans", 40, 0, true}, {"findbitmapfont", "moveto", "show"}, 0, 1},
        {"italic simulation", {u"It", "DejaVu Sans", 40, 0, false, true}, {"findbitmapfont", "moveto", "show"}, 0, 1},
        {"longer than a chunk", {longText, "DejaVu Sans", 12, 0, false, false, {}, true}, {"findbitmapfont", "moveto", "show", "show"}, 0, 2},
        {"enumerated in batches", {longText, "DejaVu Sans", 12}, {"findbitmapfont", "moveto", "show", "moveto", "show", "moveto", "show", "moveto", "show", "moveto", "show",
          "moveto", "show", "moveto", "show", "moveto", "show", "moveto", "show", "moveto", "show"}, 0, 10},
        {"outside the code page", {u"a\u0416b"}, {"moveto", "imagemask", "moveto", "imagemask", "moveto", "imagemask"}, 3, 0},
    };
    for (const auto& c : cases) {
        // The HXL status is reset for each case, but the font cache is not, so glyphs downloaded
        // in earlier cases can be reused; for that reason only the interesting command names are
        // compared here.
        HXL_InitStatus(pdev());
        auto cmds = Print(c.run);
        std::vector<std::string> interesting;
        for (const auto& n : Names(cmds))
            if (n == "findbitmapfont" || n == "moveto" || n == "show" || n == "xyshow" || n == "imagemask")
                interesting.push_back(n);
        EXPECT_EQ(interesting, c.expectNames) << c.what;
        EXPECT_EQ(Count(cmds, "imagemask"), c.images) << c.what;
        EXPECT_EQ(Count(cmds, "show") + Count(cmds, "xyshow"), c.shows) << c.what;
    }
}

// Plain, bold, italic and then a rotated page each print 'x' in a distinct font, so the fourth
// findbitmapfont must name id 3.
TEST_F(Text, SimulationsAndRotationGetFontsOfTheirOwn)
{
    Print({u"x"});
    Print({u"x", "DejaVu Sans", 40, 0, true});
    Print({u"x", "DejaVu Sans", 40, 0, false, true});
    // The rotation is set on the PDEV and applies only to the Print calls after it.
    pdev()->rotation = 90;
    auto cmds = Print({u"x"});
    ASSERT_EQ(Count(cmds, "findbitmapfont"), 1u);
    for (const auto& c : cmds)
        if (c.name == "findbitmapfont") {
            EXPECT_EQ(c.operands[0], 3);
        }
}

TEST_F(Text, ShiftJisRunKeepsCharactersWhole)
{
    // Code page 932 makes the runs convert to Shift-JIS; TearDown restores 1252.
    SetAnsiCodePage(932);
    auto cmds = Print({u"\u3042\u3044", "Noto Sans CJK JP", 40, 0, false, false, {50, 50}});
    const Command* xy = nullptr;
    for (const auto& c : cmds)
        if (c.name == "xyshow")
            xy = &c;
    ASSERT_NE(xy, nullptr);
    // In Shift-JIS, あ is 0x82A0 and い is 0x82A2, each one lead byte and one trail byte.
    EXPECT_EQ(xy->text, "\x82\xA0\x82\xA2");
    // Four bytes give eight operands; only the first is 50, and the rest must be 0.
    ASSERT_EQ(xy->operands.size(), 8u);
    EXPECT_EQ(xy->operands[0], 50);
    for (size_t i = 1; i < 8; ++i)
        EXPECT_EQ(xy->operands[i], 0) << i;
    size_t downloads = 0;
    for (const auto& c : cmds) {
        if (c.name == "setbitmapfont") {
            {
            // Each download carries the whole two-byte code with the lead byte high, never one
            // byte alone.
            EXPECT_TRUE(c.operands[1] == 0x82A0 || c.operands[1] == 0x82A2);
            ++downloads;
        }
        }
        if (c.name == "findbitmapfont") {
            EXPECT_EQ(c.operands[1], 0);
        }
    }
    EXPECT_EQ(downloads, 2u);

    // A long run whose trail bytes fall in the lead range stays whole in every chunk.
    std::u16string many;
    for (int i = 0; i < 200; ++i)
        many += u"\u30BD";  // 0x83 0x5C
    // 200 ソ characters give 400 bytes; every show must hold an even count, so no chunk boundary
    // falls between a lead byte and its trail byte.
    cmds = Print({many, "Noto Sans CJK JP", 20});
    for (const auto& c : cmds)
        if (c.name == "show") {
            EXPECT_EQ(c.text.size() % 2, 0u);
        }
    EXPECT_EQ(Shown(cmds).size(), 400u);
}

TEST_F(Text, RunThatFillsTheCacheGoesOutAsImages)
{
    SetAnsiCodePage(932);
    std::u16string kanji;
    // This collects the first 600 characters from U+4E00 up that convert to page 932 as something
    // other than an empty string or "?".
    for (char16_t c = 0x4E00; kanji.size() < 600; ++c)
        if (!Utf16ToCodePage(std::u16string(1, c), 932).empty() && Utf16ToCodePage(std::u16string(1, c), 932) != "?")
            kanji += c;
    // Six hundred distinct glyphs in one run are expected to fill the cache, so none is downloaded
    // and each goes out as an imagemask.
    auto cmds = Print({kanji, "Noto Sans CJK JP", 8, 0, false, false, {}, true});
    EXPECT_EQ(Count(cmds, "setbitmapfont"), 0u);
    EXPECT_EQ(Count(cmds, "imagemask"), 600u);
    // The first 300 of the same characters are then all downloaded, so the run that went out as
    // images left none of them in the cache.
    cmds = Print({kanji.substr(0, 300), "Noto Sans CJK JP", 8, 0, false, false, {}, true});
    EXPECT_EQ(Count(cmds, "setbitmapfont"), 300u);
    EXPECT_EQ(Count(cmds, "imagemask"), 0u);
}

TEST_F(Text, SubstitutedFaceUsesTheDeviceFont)
{
    // The literal maps DejaVu Sans to Helvetica and DejaVu Serif to Mincho-H. Its names with their
    // NULs take 12 + 10 + 13 + 9 = 44 units, and 45 also takes in the literal's own final NUL.
    SetSubstitution(std::u16string(u"DejaVu Sans\0Helvetica\0DejaVu Serif\0Mincho-H\0", 45));
    auto cmds = Print({u"Dev", "DejaVu Sans", 50});
    auto names = Names(cmds);
    EXPECT_EQ(Count(cmds, "setbitmapfont"), 0u);
    ASSERT_EQ(Count(cmds, "findfont"), 1u);
    for (const auto& c : cmds)
        if (c.name == "findfont") {
            EXPECT_EQ(c.text, "Helvetica");
        }
    // The size is set by exactly one of scalefont or makefont.
    EXPECT_EQ(Count(cmds, "scalefont") + Count(cmds, "makefont"), 1u);
    EXPECT_EQ(Shown(cmds), "Dev");
    // Same font and size again: neither findfont nor the matrix.
    cmds = Print({u"Dev", "DejaVu Sans", 50});
    EXPECT_EQ(Count(cmds, "findfont") + Count(cmds, "scalefont") + Count(cmds, "makefont"), 0u);
    // Simulated italic is not substituted.
    cmds = Print({u"Dev", "DejaVu Sans", 50, 0, false, true});
    EXPECT_EQ(Count(cmds, "findfont"), 0u);
    EXPECT_GT(Count(cmds, "setbitmapfont"), 0u);
}

TEST_F(Text, BadArgumentsAndQueries)
{
    SetLastError(0);
    // A null string and font are rejected, and the last error is set to ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(DrvTextOut(&so_, nullptr, nullptr, nullptr, nullptr, nullptr, fore_, nullptr, nullptr, 0x0D0D));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    DHPDEV d = reinterpret_cast<DHPDEV>(pdev());
    ULONG_PTR id = 5;
    // The id is overwritten with 0 even though the call returns null.
    EXPECT_EQ(DrvQueryFont(d, 0, 1, &id), nullptr);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(DrvGetGlyphMode(d, nullptr), 1u);
    EXPECT_EQ(DrvQueryFontData(d, nullptr, 0, 0, nullptr, nullptr, 0), -1);
    EXPECT_TRUE(DrvQueryAdvanceWidths(d, nullptr, 1, nullptr, nullptr, 0));
    EXPECT_FALSE(DrvQueryAdvanceWidths(d, nullptr, 1, nullptr, nullptr, 3));
    SetLastError(0);
    // Two glyphs with null arrays fail, while one glyph with the last argument 0 succeeds.
    EXPECT_FALSE(DrvQueryAdvanceWidths(d, nullptr, 2, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    ULONG q = 8;
    EXPECT_EQ(DrvFontManagement(&so_, nullptr, 8, sizeof q, &q, 0, nullptr), 1u);
    q = 17;
    EXPECT_EQ(DrvFontManagement(&so_, nullptr, 8, sizeof q, &q, 0, nullptr), 0u);
    SetLastError(0);
    // A buffer of 1 byte, shorter than a ULONG, is rejected with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(DrvFontManagement(&so_, nullptr, 8, 1, &q, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

}  // namespace
