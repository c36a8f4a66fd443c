// Paths as HXL path commands, the clip forms, and the three path entry points.
#include <gtest/gtest.h>

#include "memory_control.h"
#include "render/brush/tests/draw_fixture.h"
#include "render/path/path.h"

namespace eng = hxt::eng;
using Strings = std::vector<std::string>;

namespace {

// Collects the paths, clips and brushes a test creates and frees them in TearDown, before the base
// fixture's own teardown.
class Paths : public DrawTest {
protected:
    void TearDown() override
    {
        for (PATHOBJ* p : paths_)
            EngDeletePath(p);
        for (CLIPOBJ* c : clips_)
            eng::FreeClip(c);
        for (BRUSHOBJ* b : brushes_)
            eng::FreeBrush(b);
        DrawTest::TearDown();
    }
    // close marks every figure as closed.
    PATHOBJ* Path(const std::vector<std::vector<POINTL>>& figures, bool close = true)
    {
        return paths_.emplace_back(MakePath(figures, close));
    }
    CLIPOBJ* Clip(std::vector<RECTL> region, RECTL draw)
    {
        return clips_.emplace_back(eng::MakeClip(region, RECTL{0, 0, 1000, 1000}, draw));
    }
    BRUSHOBJ* Solid(ULONG c) { return brushes_.emplace_back(eng::MakeSolidBrush(c)); }
    Strings PathOf(PATHOBJ* po, bool binary = false)
    {
        return Sent(binary, [&] { EXPECT_TRUE(DrvCommonPath(pdev(), po, FALSE, nullptr)); });
    }
    // The default mix 0x0D0D is 13 in both bytes, so setrop2(13) is written; FP_ALTERNATEMODE
    // finishes with eofill.
    BOOL Fill(PATHOBJ* po, CLIPOBJ* clip = nullptr, MIX mix = 0x0D0D, FLONG options = FP_ALTERNATEMODE)
    {
        return DrvFillPath(so(), po, clip, Solid(0), nullptr, mix, options);
    }
    // Width 1 and no flags: a plain pen, written in the tests below as setlinestyle(0) and
    // setlinewidth(1).
    LINEATTRS Cosmetic()
    {
        LINEATTRS la{};
        la.elWidth.l = 1;
        return la;
    }

    std::vector<PATHOBJ*> paths_;
    std::vector<CLIPOBJ*> clips_;
    std::vector<BRUSHOBJ*> brushes_;
};

TEST_F(Paths, BoxesBecomeRectanglesAndOtherShapesPolylines)
{
    // Corners 10,20 and 110,70 span the same box along both diagonals, so it becomes one
    // rectangle.
    EXPECT_EQ(PathOf(Path({{{10, 20}, {110, 20}, {110, 70}, {10, 70}}})), (Strings{"newpath()", "rectangle(10 20 110 70)"}));
    // Five points, the last repeating the first, wound the other way: still a box.
    EXPECT_EQ(PathOf(Path({{{10, 20}, {10, 70}, {110, 70}, {110, 20}, {10, 20}}})),
              (Strings{"newpath()", "rectangle(10 20 110 70)"}));
    // The diamond's diagonals span 50,0,50,100 and 0,50,100,50, so it goes out as moveto, a
    // three-point polyline and closepath.
    EXPECT_EQ(PathOf(Path({{{50, 0}, {100, 50}, {50, 100}, {0, 50}}})),
              (Strings{"newpath()", "moveto(50 0)", "polyline(3 100 50 50 100 0 50)", "closepath()"}));
    // An open box is a polyline; a degenerate one whose corners repeat is no box.
    EXPECT_EQ(PathOf(Path({{{10, 20}, {110, 20}, {110, 70}, {10, 70}}}, false)),
              (Strings{"newpath()", "moveto(10 20)", "polyline(3 110 20 110 70 10 70)"}));
    // The spans match, but corner 0 repeats corner 1 with a non-empty span, so it is no box; only
    // the moveto is checked.
    EXPECT_EQ(PathOf(Path({{{0, 0}, {0, 0}, {10, 10}, {10, 10}}}))[1], "moveto(0 0)");
}

TEST_F(Paths, DotsFiguresAndCurves)
{
    // 7,8 twice is a dot: the lineto goes one pixel down and right.
    EXPECT_EQ(PathOf(Path({{{7, 8}, {7, 8}}}, false)), (Strings{"newpath()", "moveto(7 8)", "lineto(8 9)"}));
    // Two figures: each starts with moveto, a box too.
    EXPECT_EQ(PathOf(Path({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{20, 20}, {30, 30}}})),
              (Strings{"newpath()", "moveto(0 0)", "polyline(3 10 0 10 10 0 10)", "closepath()", "moveto(20 20)",
                       "lineto(30 30)", "closepath()"}));
    PATHOBJ* curve = paths_.emplace_back(EngCreatePath());
    PATHOBJ_bMoveTo(curve, POINTFIX{0, 0});
    POINTFIX bez[6] = {{LTOFX(1), 0}, {LTOFX(2), 0}, {LTOFX(3), 0}, {LTOFX(4), 0}, {LTOFX(5), 0}, {LTOFX(6), LTOFX(1)}};
    // Six Bezier points after the moveto make two curveto commands, and segments becomes TRUE.
    PATHOBJ_bPolyBezierTo(curve, bez, 6);
    BOOL segments = FALSE;
    EXPECT_EQ(Sent([&] { EXPECT_TRUE(DrvCommonPath(pdev(), curve, TRUE, &segments)); }),
              (Strings{"newpath()", "moveto(0 0)", "curveto(1 0 2 0 3 0)", "curveto(4 0 5 0 6 1)"}));
    EXPECT_TRUE(segments);
    // 28.4 coordinates round toward minus infinity.
    PATHOBJ* frac = paths_.emplace_back(EngCreatePath());
    // In 28.4, -1 and 31 floor to -1 and 1; -17 and 33 floor to -2 and 2.
    PATHOBJ_bMoveTo(frac, POINTFIX{-1, 31});
    POINTFIX to{-17, 33};
    PATHOBJ_bPolyLineTo(frac, &to, 1);
    EXPECT_EQ(PathOf(frac), (Strings{"newpath()", "moveto(-1 1)", "lineto(-2 2)"}));
}

TEST_F(Paths, LongLinesSplitIntoPolylinesOf255InBinary)
{
    std::vector<POINTL> line;
    // 300 points: the first is the moveto and 299 remain, sent as polylines of 255 then 44.
    for (LONG i = 0; i < 300; ++i)
        line.push_back({i, i % 7});
    auto job = Commands(true, [&] { DrvCommonPath(pdev(), Path({line}, false), FALSE, nullptr); });
    ASSERT_EQ(job.Find("polyline").size(), 2u);
    EXPECT_EQ(job.Find("polyline")[0]->operands[0], 255);
    EXPECT_EQ(job.Find("polyline")[1]->operands[0], 44);
    // A figure of 1500 points comes in two records: one moveto, every point sent once.
    line.clear();
    // 1500 points less the one moveto leaves 1499; the second record has no begin-subpath flag, so
    // no second moveto is written.
    for (LONG i = 0; i < 1500; ++i)
        line.push_back({i, 0});
    job = Commands(true, [&] { DrvCommonPath(pdev(), Path({line}, false), FALSE, nullptr); });
    EXPECT_EQ(job.Find("moveto").size(), 1u);
    int64_t points = 0;
    for (const auto* c : job.Find("polyline"))
        points += c->operands[0];
    EXPECT_EQ(points, 1499);
    // Without memory for the point list the points go one lineto at a time.
    Strings sent;
    {
        hxt::test::ScopedAllocationFailure fail(1);
        sent = PathOf(Path({{{0, 0}, {5, 5}, {9, 0}}}, false));
    }
    EXPECT_EQ(sent, (Strings{"newpath()", "moveto(0 0)", "lineto(5 5)", "lineto(9 0)"}));
}

TEST_F(Paths, RectangleClipsAreWrittenOnlyWhenNeeded)
{
    const RECTL inside{20, 20, 80, 80}, across{0, 0, 200, 200};
    CLIPOBJ* holds = Clip({{10, 10, 100, 100}, {500, 500, 501, 501}}, inside);
    holds->iDComplexity = DC_RECT;  // one rectangle, as the engine hands a simple clip
    holds->rclBounds = RECTL{10, 10, 100, 100};
    // Drawing inside 10..100 with nothing in force needs no clip, so nothing is written.
    EXPECT_TRUE(Sent([&] { EXPECT_EQ(flDoClipObj(pdev(), holds, &inside), kClipInForce); }).empty());
    // 0,0,200,200 reaches past the clip, so setclip is written and cached.
    EXPECT_EQ(Sent([&] { flDoClipObj(pdev(), holds, &across); }), Strings{"setclip(10 10 100 100)"});
    // The same rectangle as cached: nothing is sent.
    EXPECT_TRUE(Sent([&] { flDoClipObj(pdev(), holds, &across); }).empty());
    // Back inside, the rectangle in force is removed with resetclip.
    EXPECT_EQ(Sent([&] { flDoClipObj(pdev(), holds, &inside); }), Strings{"resetclip()"});
    // Nothing is in force any more, so no second resetclip is sent.
    EXPECT_TRUE(Sent([&] { flDoClipObj(pdev(), nullptr, nullptr); }).empty());
}

TEST_F(Paths, ComplexClipIsSentOnceAsAnEvenOddPath)
{
    const RECTL draw{0, 0, 200, 200};
    // Two separate rectangles make a complex clip, sent as a two-figure path and eoclip.
    CLIPOBJ* clip = Clip({{0, 0, 50, 50}, {100, 100, 150, 150}}, draw);
    const Strings clipPath{"newpath()", "moveto(0 0)", "polyline(3 50 0 50 50 0 50)", "closepath()", "moveto(100 100)",
                           "polyline(3 150 100 150 150 100 150)", "closepath()", "eoclip()"};
    PATHOBJ* box = Path({{{0, 0}, {200, 0}, {200, 200}, {0, 200}}});
    Strings want{"setrop2(13)", "setgray(255)", "setfillstyle(0)"};
    want.insert(want.end(), clipPath.begin(), clipPath.end());
    want.insert(want.end(), {"newpath()", "rectangle(0 0 200 200)", "eofill()"});
    // The rop and brush come first, then the clip path, then the box as a rectangle.
    EXPECT_EQ(Sent([&] { EXPECT_TRUE(Fill(box, clip)); }), want);
    // Same clip again: the copy matches, so the clip is not resent, nor are the unchanged rop and
    // brush; winding mode ends in fill.
    EXPECT_EQ(Sent([&] { EXPECT_TRUE(Fill(box, clip, 0x0D0D, FP_WINDINGMODE)); }),
              (Strings{"newpath()", "rectangle(0 0 200 200)", "fill()"}));
    // A different clip replaces it; a rectangle clip afterwards resets it.
    CLIPOBJ* other = Clip({{0, 0, 50, 50}, {100, 100, 160, 150}}, draw);
    // The second rectangle now reaches 160, so the copy no longer matches and a new clip path goes
    // out before eofill.
    EXPECT_EQ(Sent([&] { Fill(box, other); }).back(), "eofill()");
    // The eoclip marker in the cache makes removing the clip write resetclip.
    EXPECT_EQ(Sent([&] { flDoClipObj(pdev(), nullptr, nullptr); }), Strings{"resetclip()"});
}

TEST_F(Paths, ClipPathWithoutMemoryFallsBackToOnePassPerRectangle)
{
    const RECTL draw{0, 0, 200, 200};
    CLIPOBJ* clip = Clip({{0, 0, 50, 50}, {100, 100, 150, 150}}, draw);
    PATHOBJ* line = Path({{{0, 0}, {200, 200}}}, false);
    LINEATTRS la = Cosmetic();
    Strings sent;
    {
        // The clip copy cannot be allocated, so HXL_eoclip fails, flDoClipObj returns 0, and the
        // line is drawn once under each rectangle's setclip.
        hxt::test::ScopedAllocationFailure fail(1);
        sent = Sent([&] { EXPECT_TRUE(DrvStrokePath(so(), line, clip, nullptr, Solid(0), nullptr, &la, 0x0D0D)); });
    }
    EXPECT_EQ(sent, (Strings{"setlinestyle(0)", "setlinewidth(1)", "setgray(255)", "setrop2(13)", "setclip(0 0 50 50)",
                             "newpath()", "moveto(0 0)", "lineto(200 200)", "stroke()", "setclip(100 100 150 150)",
                             "newpath()", "moveto(0 0)", "lineto(200 200)", "stroke()"}));
    // HXL_eoclip itself reports that the clip is not in force.
    hxt::test::ScopedAllocationFailure fail(1);
    PATHOBJ* clipPath = CLIPOBJ_ppoGetPath(clip);
    // The copy is made before anything is written, so a failed allocation sends nothing.
    EXPECT_TRUE(Sent([&] { EXPECT_FALSE(HXL_eoclip(pdev(), clipPath)); }).empty());
    EngDeletePath(clipPath);
}

TEST_F(Paths, StrokesUseTheMixAndStrokeAndFillAlwaysStrokesWithCopyPen)
{
    PATHOBJ* tri = Path({{{0, 0}, {40, 0}, {0, 30}}});
    LINEATTRS la = Cosmetic();
    // Mix 0x0707 gives setrop2(7) after the pen; a three-point triangle is no box, so it goes as
    // moveto, polyline and closepath.
    EXPECT_EQ(Sent([&] { EXPECT_TRUE(DrvStrokePath(so(), tri, nullptr, nullptr, Solid(0xFF), nullptr, &la, 0x0707)); }),
              (Strings{"setlinestyle(0)", "setlinewidth(1)", "setrgbcolor(255 0 0)", "setrop2(7)", "newpath()",
                       "moveto(0 0)", "polyline(2 40 0 0 30)", "closepath()", "stroke()"}));
    EXPECT_EQ(Sent([&] {
                  // The fill uses the mix's rop 6 and eofill; the stroke then switches to rop 13
                  // and resends only the pen colour.
                  EXPECT_TRUE(DrvStrokeAndFillPath(so(), tri, nullptr, nullptr, Solid(0xFF), &la, Solid(0xFF00), nullptr,
                                                   0x0606, FP_ALTERNATEMODE));
              }),
              (Strings{"setrop2(6)", "setrgbcolor(0 255 0)", "setfillstyle(0)", "newpath()", "moveto(0 0)", "polyline(2 40 0 0 30)",
                       "closepath()", "eofill()", "setrop2(13)", "setrgbcolor(255 0 0)", "newpath()", "moveto(0 0)",
                       "polyline(2 40 0 0 30)", "closepath()", "stroke()"}));
}

TEST_F(Paths, StyledGeometricAndPatternPensAreStrokedByTheEngine)
{
    PATHOBJ* line = Path({{{0, 0}, {100, 0}}}, false);
    StyledPen styled(4);
    // A solid colour of 0xFFFFFFFF marks a non-solid brush; a pen with it goes to EngStrokePath as
    // well.
    BRUSHOBJ pattern{0xFFFFFFFF, nullptr, 0};
    LINEATTRS la = Cosmetic();
    // Both strokes are left to the engine, so nothing is sent.
    EXPECT_TRUE(Sent([&] {
                    EXPECT_TRUE(DrvStrokePath(so(), line, nullptr, nullptr, Solid(0), nullptr, &styled.la, 0x0D0D));
                    EXPECT_TRUE(DrvStrokePath(so(), line, nullptr, nullptr, &pattern, nullptr, &la, 0x0D0D));
                }).empty());
    // Stroke and fill: the fill is sent, the styled stroke goes to the engine with copy pen.
    const Strings sent = Sent([&] {
        EXPECT_TRUE(DrvStrokeAndFillPath(so(), line, nullptr, nullptr, Solid(0), &styled.la, Solid(0), nullptr, 0x0707, 0));
    });
    // The fill is sent, then setrop2(13) for the stroke, whose styled pen goes to EngStrokePath.
    EXPECT_EQ(sent.back(), "setrop2(13)");
    const auto log = hxt::test::EngDrawLog();
    // Two engine calls come from the DrvStrokePath calls above and one from DrvStrokeAndFillPath;
    // the last one gets mix 0x0D0D although 0x0707 was passed.
    ASSERT_EQ(log.size(), 3u);
    for (const auto& call : log)
        EXPECT_EQ(call.function, "EngStrokePath");
    EXPECT_EQ(log[0].lineFlags, FLONG(LA_GEOMETRIC | LA_STYLED));
    EXPECT_EQ(log[2].mix, 0x0D0Du);
}

TEST_F(Paths, WideStrokesNearARectangleClipKeepTheClip)
{
    PATHOBJ* line = Path({{{20, 50}, {80, 50}}}, false);
    CLIPOBJ* clip = Clip({{10, 10, 90, 90}}, RECTL{0, 0, 100, 100});
    LINEATTRS wide{};
    wide.fl = LA_GEOMETRIC;
    wide.iJoin = JOIN_ROUND;
    wide.elWidth.e = 30;
    // The line's bounds 20..80 lie inside the clip 10..90, but widened by the stroke's reach they
    // cross it, so setclip is written.
    const Strings sent = Sent([&] { DrvStrokePath(so(), line, clip, nullptr, Solid(0), nullptr, &wide, 0x0D0D); });
    EXPECT_NE(std::find(sent.begin(), sent.end(), "setclip(10 10 90 90)"), sent.end());
}

TEST_F(Paths, FailedOrInvalidRecordsDrawNothing)
{
    PATHOBJ* line = Path({{{0, 0}, {10, 0}}}, false);
    SURFOBJ bad{};
    // Error 5, set beforehand, survives a surface with no record behind it.
    SetLastError(5);
    EXPECT_FALSE(DrvFillPath(&bad, line, nullptr, Solid(0), nullptr, 0x0D0D, 0));
    EXPECT_EQ(GetLastError(), 5u);
    // With the failure flag set, both stroke entry points return FALSE, and neither draws nor
    // calls the engine.
    pdev()->flags |= PDEVF_FAILED;
    LINEATTRS la = Cosmetic();
    EXPECT_FALSE(DrvStrokePath(so(), line, nullptr, nullptr, Solid(0), nullptr, &la, 0x0D0D));
    EXPECT_FALSE(DrvStrokeAndFillPath(so(), line, nullptr, nullptr, Solid(0), &la, Solid(0), nullptr, 0x0D0D, 0));
    EXPECT_TRUE(hxt::test::EngDrawLog().empty());
}

}  // namespace
