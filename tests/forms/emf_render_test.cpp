// Pictures recorded through ovlform's recording entry points, read by real programs: the
// form's EMF section converted by emf2svg-conv, the SVG rasterised by rsvg-convert, and
// the recorded shapes found where they were drawn.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "overlay/tests/recorder_fixture.h"
#include "emfreader.h"

using namespace formtest;

namespace {

constexpr int16_t kPageWidth = 800, kPageHeight = 600;

struct Dib {
    BITMAPINFOHEADER h;
    RGBQUAD colors[256];
};

// A DIB of w x h at `bits` bits per pixel whose pixels all show `rgb` (0xRRGGBB); 24-bit
// pictures carry a faint gradient so they keep more than 256 colours.
struct Picture {
    Dib info{};
    std::vector<BYTE> bits;
    Picture(WORD depth, LONG w, LONG h, DWORD rgb)
    {
        info.h = {40, w, h, 1, depth, BI_RGB, 0, 0, 0, 0, 0};
        RGBQUAD q = {BYTE(rgb), BYTE(rgb >> 8), BYTE(rgb >> 16), 0};
        DWORD stride = ((DWORD(w) * depth + 31) / 32) * 4;
        bits.assign(size_t(stride) * size_t(h), 0);
        if (depth <= 8) {
            info.colors[0] = {255, 255, 255, 0};
            DWORD last = (1u << depth) - 1;  // every pixel takes the last entry
            info.colors[last] = q;
            for (LONG y = 0; y < h; ++y)
                for (LONG x = 0; x < w; ++x) {
                    BYTE* row = &bits[size_t(y) * stride];
                    DWORD bit = DWORD(x) * depth;
                    row[bit / 8] |= BYTE(last << (8 - depth - bit % 8));
                }
            return;
        }
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                BYTE* p = &bits[size_t(y) * stride + 3 * size_t(x)];
                p[0] = BYTE(q.rgbBlue ^ (x & 3)), p[1] = BYTE(q.rgbGreen ^ (y & 3)), p[2] = BYTE(q.rgbRed ^ ((x + y) & 3));
            }
    }
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(&info); }
};

// A thin line's colour: the line's channels stand out from the others (black: all dark).
bool Stands(DWORD got, DWORD want)
{
    int lo = 255, hi = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int c = int(got >> shift & 0xFF);
        if (want >> shift & 0xFF)
            lo = std::min(lo, c);
        else
            hi = std::max(hi, c);
    }
    return want ? lo - hi >= 0x30 : hi <= 0xA0;
}

}  // namespace

class EmfRender : public Recording {
protected:
    HFORM CreatePage()
    {
        hxt::sandbox::MakeParents(Host());
        FORMINFO1 info{};
        info.wColors = 4;
        info.wPageWidth = kPageWidth;
        info.wPageHeight = kPageHeight;
        info.wPrintableWidth = kPageWidth;
        info.wPrintableHeight = kPageHeight;
        info.wResolution = 600;
        return Form_Create(path, "Render", "Test", &info, sizeof info, nullptr, 0);
    }
    // The form's picture as SVG text, the reader's record dump and a PNG rendering, and the
    // bounds in its header; false with a message on failure.
    ::testing::AssertionResult Render(const std::string& name, std::string* svgText, std::string* dumpText,
                                      Image* png, RECTL* bounds)
    {
        auto emf = EmfSection(ReadHost(Host()));
        if (emf.size() >= 24)
            std::memcpy(bounds, emf.data() + 8, sizeof *bounds);
        return ReadEmf(emf, root(), name, png, svgText, dumpText);
    }
    void SetUp() override
    {
        Recording::SetUp();
        if (std::string missing = EmfReaderMissing(); !missing.empty())
            GTEST_SKIP() << missing;
    }
};

TEST_F(EmfRender, RecordedCallsAppearWhereTheyWereDrawn)
{
    HFORM h = CreatePage();
    ASSERT_NE(h, nullptr);
    DRAWMODE16 mode = DrawMode(13, 1, 0x000000, 0xFFFFFF);
    PEN16 red = Pen(0, 8, 0x0000FF), blue = Pen(0, 6, 0xFF0000), black = Pen(0, 2, 0x000000);
    BRUSH16 green = Brush(0, 0x00C000), yellow = Brush(0, 0x00FFFF), magenta = Brush(0, 0xFF00FF);
    // A line and a polyline.
    POINT16 line[2] = {{40, 40}, {360, 40}};
    ASSERT_EQ(Form_Output(h, 18, 2, line, &red, nullptr, &mode, nullptr), 1);
    POINT16 vee[3] = {{40, 80}, {200, 160}, {360, 80}};
    ASSERT_EQ(Form_Output(h, 18, 3, vee, &blue, nullptr, &mode, nullptr), 1);
    // A rectangle and an ellipse, their pens and brushes selected in turn.
    POINT16 box[2] = {{420, 30}, {580, 150}};
    ASSERT_EQ(Form_Output(h, 6, 2, box, &black, &green, &mode, nullptr), 1);
    POINT16 oval[2] = {{600, 30}, {780, 150}};
    ASSERT_EQ(Form_Output(h, 7, 2, oval, &black, &yellow, &mode, nullptr), 1);
    // A rectangle cut by its clip rectangle; then one drawn without a clip.
    RECT16 clip = {40, 200, 140, 300};
    POINT16 clipped[2] = {{40, 200}, {240, 300}};
    ASSERT_EQ(Form_Output(h, 6, 2, clipped, nullptr, &magenta, &mode, &clip), 1);
    POINT16 free[2] = {{280, 200}, {380, 300}};
    ASSERT_EQ(Form_Output(h, 6, 2, free, nullptr, &magenta, &mode, nullptr), 1);
    // Pictures at 1, 4, 8 and 24 bits per pixel.
    const DWORD colors[4] = {0x000080, 0x008080, 0x800000, 0x806040};
    const WORD depths[4] = {1, 4, 8, 24};
    for (int i = 0; i < 4; ++i) {
        Picture p(depths[i], 40, 30, colors[i]);
        ASSERT_EQ(Form_StretchDIBits(h, 0, 420 + 90 * i, 200, 80, 60, 0, 0, 40, 30, p.bits.data(), p.Info(), nullptr,
                                     SRCCOPY, nullptr, &mode, nullptr),
                  1);
    }
    // Text with a clip and without one, each at its own position.
    RECT16 textClip = {0, 0, kPageWidth, kPageHeight};
    ASSERT_EQ(Form_ExtTextOut(h, 40, 400, &textClip, "HHHH", 4, nullptr, &mode, nullptr, nullptr, nullptr, 0), 4);
    ASSERT_EQ(Form_ExtTextOut(h, 40, 500, nullptr, "HHHH", 4, nullptr, &mode, nullptr, nullptr, nullptr, 0), 4);
    ASSERT_TRUE(Form_Close(h));

    std::string svg, dump;
    Image png;
    RECTL bounds;
    ASSERT_TRUE(Render("shapes", &svg, &dump, &png, &bounds));
    ASSERT_EQ(png.width, bounds.right - bounds.left);  // the reader pictures the tracked bounds
    auto at = [&](int x, int y) { return PixelOf(png, x - bounds.left, y - bounds.top); };
    struct Sample {
        const char* what;
        int x, y;
        DWORD rgb;
        bool line;  // lines are thin: only their colour's channel must stand out
    };
    const std::vector<Sample> samples = {
        {"line", 200, 40, 0xFF0000, true},
        {"polyline", 120, 120, 0x0000FF, true},
        {"below the line", 200, 60, 0xFFFFFF, false},
        {"rectangle", 500, 90, 0x00C000, false},
        {"rectangle outline", 420, 90, 0x000000, true},
        {"ellipse", 690, 90, 0xFFFF00, false},
        {"outside the ellipse", 605, 35, 0xFFFFFF, false},
        {"clipped rectangle", 90, 250, 0xFF00FF, false},
        {"rectangle after the clip", 330, 250, 0xFF00FF, false},
        {"between the rectangles", 260, 250, 0xFFFFFF, false},
        {"1-bit picture", 460, 230, colors[0], false},
        {"4-bit picture", 550, 230, colors[1], false},
        {"8-bit picture", 640, 230, colors[2], false},
        {"24-bit picture", 730, 230, colors[3], false},
        {"between the pictures", 505, 230, 0xFFFFFF, false},
    };
    for (const Sample& s : samples) {
        DWORD got = at(s.x, s.y);
        bool ok = s.line ? Stands(got, s.rgb) : Near(got, s.rgb);
        EXPECT_TRUE(ok) << s.what << ": 0x" << std::hex << got << " at " << std::dec << s.x << "," << s.y;
    }
    // This reader draws neither clipping nor text of the stock font; it must read both as
    // written: the clip region, the text records and their placement.
    EXPECT_NE(dump.find("rects: 0:{40,200,140,300}"), std::string::npos);
    EXPECT_NE(dump.find("RegionData: none"), std::string::npos);  // the reset before the free rectangle
    EXPECT_NE(dump.find("ptl:            {40,400}"), std::string::npos);
    EXPECT_NE(dump.find("ptl:            {40,500}"), std::string::npos);
    EXPECT_EQ(dump.find("UNSUPPORTED"), std::string::npos);
    size_t texts = 0;
    for (size_t p = svg.find("CDATA[HHHH]"); p != std::string::npos; p = svg.find("CDATA[HHHH]", p + 1))
        ++texts;
    EXPECT_EQ(texts, 2u);
}
