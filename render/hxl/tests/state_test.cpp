// The graphics-state cache, placement, text chunks, polylines, palettes and fill masks.
#include <cstring>

#include "hxl_fixture.h"
#include "memory_control.h"

namespace {

class Writer : public HxlTest {
protected:
    // Captures fn, reads the bytes back in the same encoding and returns the command names,
    // failing the test if they don't parse.
    std::vector<std::string> Names(bool binary, const std::function<void(PDEV*)>& fn)
    {
        auto bytes = Capture(binary, fn);
        auto job = Read(bytes, binary);
        EXPECT_TRUE(job.ok) << job.error << ": " << std::string(bytes.begin(), bytes.end());
        return job.HxlNames();
    }
};

TEST_F(Writer, StateCommandsAreWrittenOnlyWhenTheyChange)
{
    using Fn = BOOL (*)(PDEV*, DWORD);
    // Each setter caches its last value; all nine share the DWORD signature, so one loop checks
    // them.
    const Fn setters[] = {HXL_setlinewidth, HXL_setlinecap, HXL_setlinejoin, HXL_setlinestyle, HXL_setmiterlimit,
                          HXL_setfillstyle, HXL_sethatchpattern, HXL_setrop2, HXL_setrop3};
    for (bool binary : {true, false}) {
        for (Fn set : setters) {
            // Reset per setter so each starts uncached. 200, 200, 201, 201 must give exactly two
            // commands, and 200 stays above the miter limit's floor of 100.
            HXL_InitStatus(pdev());
            auto names = Names(binary, [&](PDEV* p) {
                EXPECT_TRUE(set(p, 200));
                EXPECT_TRUE(set(p, 200));
                EXPECT_TRUE(set(p, 201));
                EXPECT_TRUE(set(p, 201));
            });
            EXPECT_EQ(names.size(), 2u);
        }
        HXL_InitStatus(pdev());
        // setbackcolormode takes a buffer argument but is cached the same way.
        EXPECT_EQ(Names(binary,
                        [](PDEV* p) {
                            HXL_setbackcolormode(p, 2, nullptr);
                            HXL_setbackcolormode(p, 2, nullptr);
                        })
                      .size(),
                  1u);
    }
}

TEST_F(Writer, PageStartResetsTheCache)
{
    // Three commands at first, because the repeated line width is dropped.
    auto write = [](PDEV* p) {
        HXL_setlinewidth(p, 10);
        HXL_setlinewidth(p, 10);
        HXL_findfont(p, "Courier", nullptr);
        HXL_makefont(p, 10, 0, 0, 12);
    };
    EXPECT_EQ(Names(true, write).size(), 3u);
    // Every value is now cached, so the same calls write nothing.
    EXPECT_TRUE(Names(true, write).empty());
    // Resetting the cache makes all three commands go out again.
    HXL_InitStatus(pdev());
    EXPECT_EQ(Names(true, write).size(), 3u);
}

TEST_F(Writer, MiterLimitIsRaisedTo100)
{
    // 50 is written as 100, which makes the following 100 a repeat, so it is skipped; 150 goes
    // out.
    auto job = Read(Capture(true, [](PDEV* p) {
                        HXL_setmiterlimit(p, 50);
                        HXL_setmiterlimit(p, 100);
                        HXL_setmiterlimit(p, 150);
                    }),
                    true);
    ASSERT_EQ(job.commands.size(), 2u);
    EXPECT_EQ(job.commands[0].operands[0], 100);
    EXPECT_EQ(job.commands[1].operands[0], 150);
}

TEST_F(Writer, FindFontCacheAndBitmapFonts)
{
    // findfont and findbitmapfont each clear the other's cached choice, so each switch is written
    // again while repeats of the same selection are dropped.
    auto names = Names(false, [](PDEV* p) {
        HXL_findfont(p, "Arial", nullptr);
        HXL_findfont(p, "Arial", nullptr);
        HXL_findbitmapfont(p, 3, 0);
        HXL_findbitmapfont(p, 3, 0);
        HXL_findfont(p, "Arial", nullptr);  // a bitmap font is selected: sent again
        HXL_findbitmapfont(p, 3, 0);        // findfont forgot the bitmap font
    });
    EXPECT_EQ(names, (std::vector<std::string>{"findfont", "findbitmapfont", "findfont", "findbitmapfont"}));
}

TEST_F(Writer, FontNamesAreEscapedAndBounded)
{
    // In text, quotes and backslashes in a font name are each preceded by a backslash, and the
    // reader removes them again.
    EXPECT_EQ(CaptureText([](PDEV* p) { HXL_findfont(p, "A\"B\\C", nullptr); }), "findfont(\"A\\\"B\\\\C\")\r\n");
    auto job = Read(Capture(false, [](PDEV* p) { HXL_findfont(p, "X\"Y", nullptr); }), false);
    ASSERT_TRUE(job.ok);
    EXPECT_EQ(job.commands[0].text, "X\"Y");
    // 63 characters is the longest name accepted; 64 is refused.
    std::string max(63, 'n'), over(64, 'n');
    auto names = Names(true, [&](PDEV* p) {
        // Refusals: a name that is too long, contains CR LF or a tab, or is null. Only the last
        // call writes.
        EXPECT_FALSE(HXL_findfont(p, over.c_str(), nullptr));
        EXPECT_FALSE(HXL_findfont(p, "Bad\r\nshow(\"x\")", nullptr));
        EXPECT_FALSE(HXL_findfont(p, "Tab\tName", nullptr));
        EXPECT_FALSE(HXL_findfont(p, nullptr, nullptr));
        EXPECT_TRUE(HXL_findfont(p, max.c_str(), nullptr));
    });
    EXPECT_EQ(names, std::vector<std::string>{"findfont"});
    // The cache holds the accepted name, so the refused calls didn't disturb it.
    EXPECT_EQ(std::string(pdev()->hxl.cache.fontName), max);
}

TEST_F(Writer, MakeFontTurnsWithThePage)
{
    // With zero off-diagonal entries and equal scales, makefont is sent as scalefont.
    EXPECT_EQ(CaptureText([](PDEV* p) { HXL_makefont(p, 48, 0, 0, 48); }), "scalefont(48)\r\n");
    HXL_InitStatus(pdev());
    pdev()->rotation = 90;
    // At 90 degrees the matrix turns: (48 0 0 48) becomes (0 48 -48 0).
    EXPECT_EQ(CaptureText([](PDEV* p) { HXL_makefont(p, 48, 0, 0, 48); }), "makefont(0 48 -48 0)\r\n");
    HXL_InitStatus(pdev());
    pdev()->rotation = 0;
    // A zoom of 1/2 halves every entry: 48 becomes 24 and the 2 becomes 1.
    pdev()->zoomNum = 1, pdev()->zoomDen = 2;
    EXPECT_EQ(CaptureText([](PDEV* p) {
                  HXL_makefont(p, 48, 0, 0, 48);
                  HXL_makefont(p, 48, 2, 0, 48);
              }),
              "scalefont(24)\r\nmakefont(24 1 0 24)\r\n");
}

// A 16 x 24 glyph whose top left lies 1 pixel right of and 20 above its reference point: the
// cell offset is the top left of the turned bitmap, rows counted downwards.
TEST_F(Writer, BitmapFontCellIsTheTurnedBitmapsTopLeft)
{
    // At 180 degrees the bitmap spanning x 1..17 and y -20..4 turns to x -17..-1 and y -4..20,
    // giving offset (-17, -4) and advance -18. At 90 and 270 degrees the width and height swap.
    const struct {
        LONG rotation;
        const char* header;
    } cases[] = {
        {0, "setbitmapfont(7 65 16 24 1 -20 18 0 ["},
        {90, "setbitmapfont(7 65 24 16 -20 -17 0 18 ["},
        {180, "setbitmapfont(7 65 16 24 -17 -4 -18 0 ["},
        {270, "setbitmapfont(7 65 24 16 -4 1 0 -18 ["},
    };
    for (const auto& c : cases) {
        pdev()->rotation = c.rotation;
        EXPECT_EQ(CaptureText([](PDEV* p) { HXL_setbitmapfont(p, 7, 65, 16, 24, 1, 20, 18, 0); }), c.header)
            << c.rotation;
    }
}

TEST_F(Writer, PlacementOfAbsoluteCoordinates)
{
    // Turned 90 degrees, (100, 250) becomes (250, 900) because y' is 1000 - 100. Zoomed, that is
    // (125, 450), and adding origin and offset gives 125 + 10 + 1 = 136 and 450 + 20 + 2 = 472.
    pdev()->pageFormat.printXDots = 1000;
    pdev()->pageFormat.printYDots = 2000;
    pdev()->rotation = 90;
    pdev()->bandOrigin = {0, 50};
    pdev()->zoomNum = 1, pdev()->zoomDen = 2;
    pdev()->originX = 10, pdev()->originY = 20;
    pdev()->printOffsetX = 1, pdev()->printOffsetY = 2;
    // (100, 200) + band -> (100, 250) -> turned (250, 900) -> zoomed (125, 450) -> + origin + offset
    EXPECT_EQ(CaptureText([](PDEV* p) { HXL_moveto(p, 100, 200, nullptr); }), "moveto(136 472)\r\n");
    // At 180 degrees, (100, 250) turns to (900, 1750) and zooms to (450, 875); origin plus offset
    // then give (461, 897).
    pdev()->rotation = 180;
    EXPECT_EQ(CaptureText([](PDEV* p) { HXL_lineto(p, 100, 200, nullptr); }), "lineto(461 897)\r\n");
    // At 270 degrees, (100, 250) turns to (1750, 100) and zooms to (875, 50), giving (886, 72).
    pdev()->rotation = 270;
    EXPECT_EQ(CaptureText([](PDEV* p) { HXL_lineto(p, 100, 200, nullptr); }), "lineto(886 72)\r\n");
    // startband zooms y and adds the drawing origin; startdataband only adds it.
    EXPECT_EQ(CaptureText([](PDEV* p) {
                  // 70 is 100 zoomed to 50 plus originY 20, and 120 is 100 plus 20. Neither adds
                  // the band origin or the print offset.
                  HXL_startband(p, 0, 100, 64, nullptr);
                  HXL_startdataband(p, 0, 100, 64, nullptr);
              }),
              "startband(0 70 64)\r\nstartdataband(0 120 64)\r\n");
}

TEST_F(Writer, ZoomedDownRectangleNeverBecomesEmpty)
{
    pdev()->zoomNum = 1, pdev()->zoomDen = 2;
    // Halving 10..11 gives 5..5. The rectangle widens to 5..6 so it keeps an area, while the clip
    // stays 5 5 5 5.
    EXPECT_EQ(CaptureText([](PDEV* p) { HXL_rectangle(p, 10, 10, 11, 11); }), "rectangle(5 5 6 6)\r\n");
    EXPECT_EQ(CaptureText([](PDEV* p) { HXL_setclip(p, 10, 10, 11, 11); }), "setclip(5 5 5 5)\r\n");
}

TEST_F(Writer, PlacementHelpers)
{
    // Page and sheet sizes are swapped, as for a turned page; each point must come back unchanged
    // after turning and turning back.
    pdev()->pageFormat.sizeXDots = 1200;
    pdev()->pageFormat.sizeYDots = 1800;
    pdev()->sheetFormat.sizeXDots = 1800;
    pdev()->sheetFormat.sizeYDots = 1200;
    for (LONG rot : {90, 270}) {
        pdev()->rotation = rot;
        POINTL p{100, 300};
        ASSERT_TRUE(HXL_RotatePointForPaper(pdev(), &p));
        // At 90 degrees x takes the old y, 300; at 270 degrees it is 1800 - 300 = 1500.
        EXPECT_EQ(p.x, rot == 90 ? 300 : 1800 - 300);
        ASSERT_TRUE(HXL_DeRotatePointForPaper(pdev(), &p));
        EXPECT_EQ(p.x, 100) << rot;
        EXPECT_EQ(p.y, 300) << rot;
    }
    pdev()->rotation = 90;
    RECTL band{0, 0, 10, 20};
    pdev()->pageFormat.printXDots = 100;
    // At 90 degrees with a printable width of 100, the band {0, 0, 10, 20} becomes {0, 90, 20,
    // 100}: top is 100 - 10 and bottom is 100 - 0.
    ASSERT_TRUE(HXL_RotateRectForBanding(pdev(), &band));
    EXPECT_EQ(band.left, 0);
    EXPECT_EQ(band.top, 90);
    EXPECT_EQ(band.right, 20);
    EXPECT_EQ(band.bottom, 100);
    pdev()->rotation = 90;
    RECTL r{10, 20, 30, 40};
    POINTL corner{};
    ASSERT_TRUE(HXL_ConvertRect(pdev(), &r, &corner));
    EXPECT_EQ(corner.x, 30);
    EXPECT_EQ(corner.y, 20);
    POINTL size{16, 24};
    // A size only swaps its sides when turned; it isn't moved.
    ASSERT_TRUE(HXL_ConvertPoint(pdev(), &size));
    EXPECT_EQ(size.x, 24);
    EXPECT_EQ(size.y, 16);
    POINTL v{10, 0};
    // At 90 degrees the text direction (10, 0) turns to (0, -10).
    ASSERT_TRUE(HXL_RotatePointForText(pdev(), &v));
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, -10);
}

TEST_F(Writer, ShowIsCutIntoChunksOf255)
{
    std::vector<BYTE> text(300, 'x');
    // 300 characters go as 255 and 45. Each command's size adds its opcode and length byte, giving
    // 257 and 47.
    auto job = Read(Capture(true, [&](PDEV* p) { HXL_show(p, text.data(), 300, FALSE, nullptr); }), true);
    ASSERT_EQ(job.commands.size(), 2u);
    EXPECT_EQ(job.commands[0].text.size(), 255u);
    EXPECT_EQ(job.commands[1].text.size(), 45u);
    EXPECT_EQ(job.commands[0].size, 257u);
    EXPECT_EQ(job.commands[1].size, 47u);
}

TEST_F(Writer, DoubleByteCharactersAreNeverSplit)
{
    struct {
        std::vector<BYTE> text;
        std::vector<size_t> chunks;
    } cases[] = {
        // A lead byte at position 254 starts the second chunk.
        {[] {
             std::vector<BYTE> t(254, 'a');
             t.push_back(0x82), t.push_back(0xA0), t.push_back('z');
             return t;
         }(),
         {254, 3}},
        // A trail byte in the lead range at position 254 stays with its lead byte.
        {[] {
             std::vector<BYTE> t(253, 'a');
             t.push_back(0x81), t.push_back(0x81), t.push_back('z');
             return t;
         }(),
         {255, 1}},
        // A lone lead byte at the end is not sent.
        {{'a', 'b', 0x81}, {2}},
        {{0x81}, {}},
    };
    // With the double-byte flag set, each case checks how the text is cut into show commands.
    for (const auto& c : cases) {
        auto job = Read(Capture(true, [&](PDEV* p) { HXL_show(p, c.text.data(), DWORD(c.text.size()), TRUE, nullptr); }),
                        true);
        ASSERT_TRUE(job.ok) << job.error;
        std::vector<size_t> got;
        for (const auto& cmd : job.commands)
            got.push_back(cmd.text.size());
        EXPECT_EQ(got, c.chunks);
    }
}

TEST_F(Writer, ShowTextIsEscaped)
{
    // In text one backslash is inserted before the quote, so the 13-byte command becomes 14 bytes.
    auto bytes = Capture(false, [](PDEV* p) { HXL_show(p, reinterpret_cast<const BYTE*>("a\"b"), 3, FALSE, nullptr); });
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "show(\"a\\\"b\")\r\n");
    EXPECT_EQ(bytes.size(), 14u);
    // A backslash followed by a quote reads back as the same two bytes.
    auto job = Read(Capture(false, [](PDEV* p) { HXL_show(p, reinterpret_cast<const BYTE*>("\\\""), 2, FALSE, nullptr); }),
                    false);
    ASSERT_TRUE(job.ok);
    EXPECT_EQ(job.commands[0].text, "\\\"");
}

TEST_F(Writer, XyShowTakesOnePositionPerByte)
{
    std::vector<BYTE> text(300, 'q');
    std::vector<POINTL> pos(300);
    for (size_t i = 0; i < pos.size(); ++i)
        pos[i] = {LONG(i), LONG(i % 7)};
    // The text is cut into 255-byte commands like show, each carrying its own positions.
    auto job = Read(Capture(true, [&](PDEV* p) { HXL_xyshow(p, pos.data(), text.data(), 300, FALSE); }), true);
    ASSERT_EQ(job.commands.size(), 2u);
    // The second command's 45 positions give 90 operands. They start with position 255, whose y is
    // negated.
    EXPECT_EQ(job.commands[1].operands.size(), 90u);
    EXPECT_EQ(job.commands[1].operands[0], 255);
    EXPECT_EQ(job.commands[1].operands[1], -(255 % 7));
    // A single character is sent as a plain show.
    EXPECT_EQ(Names(true, [&](PDEV* p) { HXL_xyshow(p, pos.data(), text.data(), 1, FALSE); }),
              std::vector<std::string>{"show"});
}

TEST_F(Writer, PolylinesSplitIn255PointCommands)
{
    std::vector<POINTL> pts(510);
    for (size_t i = 0; i < pts.size(); ++i)
        pts[i] = {LONG(i), LONG(2 * i)};
    struct {
        DWORD count;
        std::vector<int64_t> sizes;
    } cases[] = {{256, {255, 1}}, {510, {255, 255}}, {2, {2}}};
    for (const auto& c : cases) {
        auto job = Read(Capture(true, [&](PDEV* p) { HXL_polyline(p, c.count, pts.data()); }), true);
        ASSERT_TRUE(job.ok);
        std::vector<int64_t> sizes;
        for (const auto& cmd : job.commands)
            sizes.push_back(cmd.operands[0]);
        EXPECT_EQ(sizes, c.sizes);
        // The last operand is the last point's y, 2 * (count - 1), so no point is lost or
        // reordered.
        EXPECT_EQ(job.commands.back().operands.back(), 2 * (c.count - 1));
    }
    // A single point is sent as lineto.
    EXPECT_EQ(Names(true, [&](PDEV* p) { HXL_polyline(p, 1, pts.data()); }), std::vector<std::string>{"lineto"});
    // Text has no per-command limit: 510 points go in one command holding the count and 1020
    // coordinates.
    auto text = Read(Capture(false, [&](PDEV* p) { HXL_polyline(p, 510, pts.data()); }), false);
    ASSERT_TRUE(text.ok) << text.error;
    ASSERT_EQ(text.commands.size(), 1u);
    EXPECT_EQ(text.commands[0].operands.size(), 1u + 2 * 510);
    // Only a command whose coordinates need it takes the long form.
    pts[300] = {70000, 0};
    auto mixed = Read(Capture(true, [&](PDEV* p) { HXL_polyline(p, 400, pts.data()); }), true);
    ASSERT_EQ(mixed.commands.size(), 2u);
    EXPECT_FALSE(mixed.commands[0].longForm);
    EXPECT_TRUE(mixed.commands[1].longForm);
    // Point 300 is point 45 of the second command, counting from 0, and operand 0 is the count,
    // hence the index 1 + 2 * 45.
    EXPECT_EQ(mixed.commands[1].operands[1 + 2 * (300 - 255)], 70000);
}

TEST_F(Writer, PalettesAreSentAsGreyWhenEveryEntryIsGrey)
{
    // 256 grey entries whose blue, green and red bytes are all i.
    std::vector<BYTE> greys(256 * 4);
    for (int i = 0; i < 256; ++i)
        greys[4 * i] = greys[4 * i + 1] = greys[4 * i + 2] = BYTE(i);
    auto bytes = Capture(true, [&](PDEV* p) { HXL_setcolorpalette(p, 256, greys.data()); });
    // Opcode, count and component count come first. The block follows: compression byte, two-byte
    // length 256, 256 grey levels and the two closing bytes.
    ASSERT_EQ(bytes.size(), 3u + 1 + 2 + 256 + 2);
    EXPECT_EQ(bytes[1], 0);  // 256 entries travel as 0
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[4], 0x01);
    EXPECT_EQ(bytes[5], 0x00);
    EXPECT_EQ(bytes[6], 255);    // entry 0: white as ink level 255 - 0
    EXPECT_EQ(bytes[6 + 255], 0);
    // The same palette again writes nothing; one changed entry writes it again.
    EXPECT_TRUE(Capture(true, [&](PDEV* p) { HXL_setcolorpalette(p, 256, greys.data()); }).empty());
    // Entry 0's blue byte no longer matches its green and red, so the whole palette goes as three
    // components: 768 bytes.
    greys[0] = 1;
    auto job = Read(Capture(true, [&](PDEV* p) { HXL_setcolorpalette(p, 256, greys.data()); }), true);
    ASSERT_EQ(job.commands.size(), 1u);
    EXPECT_EQ(job.commands[0].operands[1], 3);
    EXPECT_EQ(job.commands[0].Data().size(), 768u);
    // More than 256 entries is refused.
    EXPECT_FALSE(HXL_setcolorpalette(pdev(), 257, greys.data()));
}

TEST_F(Writer, GreyFlagReducesColours)
{
    pdev()->hxl.grey = 2;
    const BYTE entries[] = {0, 0, 255, 0};  // red
    auto job = Read(Capture(true, [&](PDEV* p) {
                        HXL_setrgbcolor(p, 255, 0, 0, nullptr);
                        HXL_setcolorpalette(p, 1, entries);
                    }),
                    true);
    ASSERT_EQ(job.commands.size(), 2u);
    EXPECT_EQ(job.commands[0].name, "setgray");
    EXPECT_EQ(job.commands[0].operands[0], 255 - 76);  // luminance (77 * 255) / 256
    EXPECT_EQ(job.commands[1].operands[1], 1);
    EXPECT_EQ(job.commands[1].Data(), std::vector<uint8_t>{255 - 76});
    // Under grey mode, MakeColor stores the level in the third byte and 1 in the fourth. Otherwise
    // it stores blue, green, red and 0.
    HXLCOLOR c = MakeColor(pdev(), 255, 0, 0);
    EXPECT_EQ(std::vector<BYTE>(c.c, c.c + 4), B({0, 0, 255 - 76, 1}));
    pdev()->hxl.grey = 0;
    c = MakeColor(pdev(), 1, 2, 3);
    EXPECT_EQ(std::vector<BYTE>(c.c, c.c + 4), B({3, 2, 1, 0}));
}

TEST_F(Writer, FillMaskAndPatternKeepTheirOwnCopies)
{
    const BYTE mask[] = {0xF0, 0x0F};
    const BYTE pattern[] = {9, 8, 7};
    // Repeating the same mask or pattern is skipped, so the cache must hold copies of their bytes;
    // a change of height alone is written again.
    auto names = Names(true, [&](PDEV* p) {
        EXPECT_TRUE(HXL_setfillmask(p, 8, 2, mask));
        EXPECT_TRUE(HXL_setfillpattern(p, 1, 1, 8, 3, pattern));
        EXPECT_TRUE(HXL_setfillmask(p, 8, 2, mask));
        EXPECT_TRUE(HXL_setfillpattern(p, 1, 1, 8, 3, pattern));
        EXPECT_TRUE(HXL_setfillmask(p, 8, 1, mask));
    });
    EXPECT_EQ(names, (std::vector<std::string>{"setfillmask", "setfillpattern", "setfillmask"}));
    size_t live = hxt::test::LiveBlocks();
    {
        // The next allocation fails: the call returns FALSE and no heap block stays behind.
        hxt::test::ScopedAllocationFailure f(1);
        EXPECT_FALSE(HXL_setfillmask(pdev(), 16, 1, mask));
    }
    EXPECT_EQ(hxt::test::LiveBlocks(), live);
    // The failed call left the cached 8 x 1 mask in place, so sending it again writes nothing.
    EXPECT_TRUE(Capture(true, [&](PDEV* p) { HXL_setfillmask(p, 8, 1, mask); }).empty());
}

TEST_F(Writer, FillMaskIsTurnedWithThePage)
{
    // 3 x 2 source: row 0 = 1 0 1, row 1 = 0 1 1.
    const BYTE mask[] = {0xA0, 0x60};
    pdev()->rotation = 90;
    auto job = Read(Capture(true, [&](PDEV* p) { HXL_setfillmask(p, 3, 2, mask); }), true);
    ASSERT_TRUE(job.ok);
    // Turning swaps the size, so the 3 x 2 mask goes as 2 wide and 3 high. Each two-pixel row is
    // left-aligned in its own byte, so (1 1) is 0xC0 and (0 1) is 0x40.
    EXPECT_EQ(job.commands[0].operands, (std::vector<int64_t>{2, 3}));
    // Row k is source column 2 - k from the top: (1 1), (0 1), (1 0).
    EXPECT_EQ(job.commands[0].Data(), (std::vector<uint8_t>{0xC0, 0x40, 0x80}));
    HXL_InitStatus(pdev());
    pdev()->rotation = 270;
    job = Read(Capture(true, [&](PDEV* p) { HXL_setfillmask(p, 3, 2, mask); }), true);
    // Row k is source column k from the bottom: (0 1), (1 0), (1 1).
    EXPECT_EQ(job.commands[0].Data(), (std::vector<uint8_t>{0x40, 0x80, 0xC0}));
}

TEST_F(Writer, LargeFillMasksGoInChunksOf32767)
{
    std::vector<BYTE> mask(8 * 10000, 0x5A);  // 64 pixels x 10000 rows
    auto job = Read(Capture(true, [&](PDEV* p) { HXL_setfillmask(p, 64, 10000, mask.data()); }), true);
    ASSERT_TRUE(job.ok) << job.error;
    // The 80000 bytes go as 32767, 32767 and 14466, and the joined chunks equal the mask.
    ASSERT_EQ(job.commands[0].chunks.size(), 3u);
    EXPECT_EQ(job.commands[0].chunks[0].size(), 32767u);
    EXPECT_EQ(job.commands[0].Data(), std::vector<uint8_t>(mask.begin(), mask.end()));
}

TEST_F(Writer, ChunksTooLongForTheirLengthAreRefused)
{
    std::vector<BYTE> row(70000, 1);
    pdev()->hxl.binary = TRUE;
    // A chunk's length is two bytes and 65535 is refused, so 65534 is the longest chunk. The
    // stream holds a compression byte, the length, the data and two closing bytes.
    EXPECT_TRUE(HXL_datastart(pdev(), 0));
    EXPECT_FALSE(HXL_datachunk(pdev(), row.data(), 65535));
    EXPECT_TRUE(HXL_datachunk(pdev(), row.data(), 65534));
    EXPECT_TRUE(HXL_dataend(pdev()));
    auto bytes = Bytes();
    EXPECT_EQ(bytes.size(), 1u + 2 + 65534 + 2);
    // An image whose rows no chunk can carry is refused before its header.
    EXPECT_TRUE(Capture(true, [](PDEV* p) { EXPECT_FALSE(HXL_image(p, 70000, 1, 8, 10, 10)); }).empty());
    EXPECT_TRUE(Capture(true, [](PDEV* p) { EXPECT_FALSE(HXL_colorimage(p, 30000, 1, 8, 10, 10, 3)); }).empty());
    // The mask with the same width is accepted and written.
    EXPECT_FALSE(Capture(true, [](PDEV* p) { EXPECT_TRUE(HXL_imagemask(p, 70000, 1, 0, 10, 10)); }).empty());
    // A block longer than one chunk is cut.
    auto job = Read(Capture(true, [&](PDEV* p) {
                        HXL_image(p, 2, 1, 8, 2, 1);
                        // 10000 bytes with 4096 given go as three chunks, and the reader reports
                        // the JPEG compression.
                        HXL_datablock(p, hxl::kCompressJpeg, row.data(), 10000, 4096);
                    }),
                    true);
    ASSERT_TRUE(job.ok) << job.error;
    EXPECT_EQ(job.commands[0].chunks.size(), 3u);
    EXPECT_EQ(job.commands[0].compression, 20);
}

}  // namespace
