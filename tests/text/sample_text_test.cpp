// The sample document's text in vector mode, printed through the driver image: each glyph
// is downloaded once per font and page before it is shown, and the downloaded bitmaps are
// the ones FreeType gave.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/devmode.h"
#include "driver_fixture.h"
#include "eng_draw_control.h"
#include "glyph_decode.h"
#include "jobreader.h"
#include "render/font/fontcache.h"
#include "sample_document.h"

namespace {

namespace jr = hxt::jobreader;

// These are device units; the title font below takes its height from kPageH, so 3426 / 30 gives
// 114 by integer division.
constexpr LONG kPageW = 2268, kPageH = 3426;

class SampleText : public hxt::test::DriverTest {};

TEST_F(SampleText, GlyphsAreSentOncePerFontAndPageAsFreeTypeGaveThem)
{
    // Only downloads of font id 0 on page 1 are compared with this font's FreeType bitmaps, so the
    // test relies on that id going to the title's face and size.
    FONTOBJ* title = hxt::eng::MakeFont("DejaVu Sans", kPageH / 30, 0, false, false);
    ASSERT_NE(title, nullptr);
    const auto pages = SampleDocument(kPageW, kPageH);
    // The whole document is printed once per encoding, and SCOPED_TRACE tags each failure with the
    // encoding it came from.
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        DRIVERDEVMODE dm;
        SetBaseDevMode(&dm, u"HXT");
        dm.dmPublic.dmFields |= DM_PAPERSIZE;
        dm.dmPublic.dmPaperSize = 43;
        dm.palette.binaryHxl = binary ? 1 : 0;
        const jr::Job job = jr::ReadJob(PrintDocument(dm, pages).bytes);
        ASSERT_TRUE(job.ok) << job.error;

        // The counters run over the whole job, but sent is cleared at each startpage, so a glyph
        // shown on two pages must be downloaded on both.
        size_t page = 0, downloads = 0, shown = 0, compared = 0;
        std::set<std::pair<int64_t, int64_t>> sent;  // (font id, code) on this page
        // This is the id named by the latest findbitmapfont; at -1 before any, a show that comes
        // first fails the lookup in sent.
        int64_t font = -1;
        for (const jr::Command& c : job.commands) {
            if (c.name == "startpage") {
                ++page;
                sent.clear();
            } else if (c.name == "setbitmapfont") {
                ++downloads;
                // insert reports false when the same (font id, code) pair was already downloaded
                // on this page.
                EXPECT_TRUE(sent.insert({c.operands[0], c.operands[1]}).second)
                    << "font " << c.operands[0] << " code " << c.operands[1] << " sent twice on page " << page;
                if (page == 1 && c.operands[0] == 0) {
                    // The download's character code is taken as one UTF-16 unit to get FreeType's
                    // glyph handle for it in the title font.
                    STROBJ* s = hxt::eng::MakeString(title, std::u16string(1, char16_t(c.operands[1])), {0, 0}, true);
                    HGLYPH hg = s->pgp[0].hg;
                    GLYPHDATA* gd = nullptr;
                    ASSERT_EQ(FONTOBJ_cGetGlyphs(title, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
                    const GLYPHBITS* gb = gd->gdf.pgb;
                    const LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
                    std::vector<uint8_t> bits;
                    std::string error;
                    ASSERT_TRUE(hxt::glyphdecode::DecodeGlyph(c, GlyphRowBytes(w), size_t(h), false, &bits, &error))
                        << error;
                    // The decoded rows must equal FreeType's bitmap byte for byte,
                    // GlyphRowBytes(w) * h bytes in all.
                    EXPECT_EQ(bits, std::vector<uint8_t>(gb->aj, gb->aj + GlyphRowBytes(w) * h));
                    ++compared;
                    hxt::eng::FreeString(s);
                }
            } else if (c.name == "findbitmapfont") {
                font = c.operands[0];
            } else if (c.name == "show" || c.name == "xyshow") {
                for (unsigned char ch : c.text) {
                    ++shown;
                    EXPECT_TRUE(sent.count({font, ch})) << "'" << ch << "' shown before it was sent";
                }
            }
        }
        EXPECT_EQ(page, pages.size());
        EXPECT_GT(downloads, 0u);
        // There are more shows than downloads only when downloaded glyphs are reused within a
        // page.
        EXPECT_GT(shown, downloads);
        EXPECT_GT(compared, 5u);
    }
    hxt::eng::FreeFont(title);
}

}  // namespace
