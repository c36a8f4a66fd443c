// One document printed on the papers and orientations a user picks most, in both modes and
// both encodings: each job drawn back as the printer prints it carries all of the document's
// ink, and its raster rows are as wide as the page its header declares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "band_decode.h"
#include "common/devmode.h"
#include "driver_fixture.h"
#include "jobreader.h"
#include "page_view.h"
#include "win/gdihost.h"

namespace gh = hxt::gdihost;
namespace jr = hxt::jobreader;
namespace pv = hxt::pageview;

namespace {

struct Paper {
    const char* name;
    SHORT id;
    SHORT orientation;
};

// Card, the turned card, a square label of custom slot 0 (60 x 60 mm) and a landscape card.
constexpr Paper kPapers[] = {
    {"card", 43, DMORIENT_PORTRAIT},
    {"card-turned", 307, DMORIENT_PORTRAIT},
    {"square label", 257, DMORIENT_PORTRAIT},
    {"landscape card", 43, DMORIENT_LANDSCAPE},
};

DRIVERDEVMODE Devmode(const Paper& paper, bool raster, bool binary)
{
    DRIVERDEVMODE dm;
    SetBaseDevMode(&dm, u"HXT");
    dm.dmPublic.dmFields |= DM_PAPERSIZE | DM_ORIENTATION | DM_COLOR;
    dm.dmPublic.dmPaperSize = paper.id;
    dm.dmPublic.dmOrientation = paper.orientation;
    dm.dmPublic.dmColor = DMCOLOR_COLOR;
    CUSTOMPAPER& slot = dm.main.customPaper[0];
    slot.sheetType = 1, slot.gap = 30, slot.width = 600, slot.length = 600, slot.unit = 0;
    slot.marginTop = slot.marginBottom = slot.marginLeft = slot.marginRight = 15;
    dm.palette.rasterMode = raster ? 2 : 1;
    dm.palette.binaryHxl = binary ? 1 : 0;
    AUTOPALETTEITEM& ap = dm.palette.palette;
    ap.halftoneMode = 3, ap.mediaType = 257, ap.matching = 2, ap.inputSource = 1, ap.gamma = 18;
    ap.colorMode = 2, ap.monoColor = 4, ap.inkSet = 6, ap.imageEffectOn = 1, ap.headShadingAdjust = 1;
    return dm;
}

// Black shapes and a text run spread over the page, so that a page cut anywhere loses some.
gh::Page Document(LONG w, LONG h)
{
    gh::Page p{{w, h}, {}};
    p.ops.push_back(gh::FillRectOp(RECTL{w / 20, h / 20, w / 3, h / 6}, gh::SolidBrush(0)));
    p.ops.push_back(gh::FillRectOp(RECTL{w * 2 / 3, h * 4 / 5, w * 19 / 20, h * 19 / 20}, gh::SolidBrush(0)));
    p.ops.push_back(gh::FillPathOp(gh::EllipsePath(RECTL{w * 3 / 5, h / 20, w * 19 / 20, h / 4}), gh::SolidBrush(0)));
    p.ops.push_back(gh::FillRectOp(RECTL{w / 20, h * 4 / 5, w / 5, h * 19 / 20}, gh::HatchBrush(HS_CROSS, 0)));
    p.ops.push_back(gh::StrokePathOp(gh::PagePath().MoveTo(w / 10, h / 2).LineTo(w * 9 / 10, h / 2 + h / 10),
                                     gh::Pen(12, 0)));
    p.ops.push_back(gh::TextOp({w / 10, h / 3}, u"Label 42", "DejaVu Sans", std::max<LONG>(w / 12, 20), 0));
    return p;
}

// Dark pixels of a picture of 3 bytes a pixel.
size_t Inked(const std::vector<uint8_t>& rgb)
{
    size_t n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        n += rgb[i] + rgb[i + 1] + rgb[i + 2] < 3 * 128;
    return n;
}

// The document drawn by the engine alone on a white page.
size_t ReferenceInk(const gh::Page& page)
{
    gh::PageBitmap bm = gh::MakeBitmap(BMF_24BPP, page.size.cx, page.size.cy);
    for (BYTE& b : bm.bits)
        b = 0xFF;
    HBITMAP h = EngCreateBitmap(SIZEL{bm.width, bm.height}, bm.stride, BMF_24BPP, bm.topDown ? BMF_TOPDOWN : 0,
                                bm.bits.data());
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(h));
    EXPECT_TRUE(gh::PlayPage(page, so, {0, 0}));
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(h));
    size_t n = 0;
    for (LONG y = 0; y < bm.height; ++y) {
        const BYTE* row = bm.bits.data() + size_t(y) * size_t(bm.stride);
        for (LONG x = 0; x < bm.width; ++x)
            n += row[3 * x] + row[3 * x + 1] + row[3 * x + 2] < 3 * 128;
    }
    return n;
}

class PaperJobs : public hxt::test::DriverTest {};

TEST_F(PaperJobs, EveryPaperCarriesTheWholeDocument)
{
    for (const Paper& paper : kPapers)
        for (bool raster : {false, true})
            for (bool binary : {false, true}) {
                SCOPED_TRACE(testing::Message() << paper.name << (raster ? " raster" : " vector")
                                                << (binary ? " binary" : " text"));
                size_t want = 0;
                const Printed r = Print(Devmode(paper, raster, binary), 1, [&](const gh::Device& d, size_t) {
                    gh::Page p = Document(LONG(d.caps.ulHorzRes), LONG(d.caps.ulVertRes));
                    want = ReferenceInk(p);
                    return p;
                });
                ASSERT_TRUE(r.pages && r.ended);
                const jr::Job job = jr::ReadJob(r.job.bytes);
                ASSERT_TRUE(job.ok) << job.error << " at " << job.errorOffset;
                std::vector<pv::PagePicture> pictures;
                std::string error;
                ASSERT_TRUE(pv::DrawJob(job, pv::ViewOptions{}, &pictures, &error)) << error;
                ASSERT_EQ(pictures.size(), 1u);
                const size_t got = Inked(pictures[0].rgb);
                ASSERT_GT(want, 10000u);
                EXPECT_NEAR(double(got), double(want), 0.08 * double(want)) << "ink of the page drawn back";
                if (raster) {
                    const long width = std::strtol(job.PjlSetting("PAGEWIDTH").c_str(), nullptr, 10);
                    ASSERT_GT(width, 0);
                    std::vector<jr::InkPage> pages;
                    ASSERT_TRUE(jr::DecodePages(job, &pages, &error)) << error;
                    for (const jr::DataBand& band : pages[0].bands) {
                        if (!band.empty) {
                            EXPECT_EQ(band.lineBytes * 8, size_t((width + 31) / 32 * 32)) << "band " << band.number;
                        }
                    }
                }
            }
}

}  // namespace

namespace {

// A user paper of a custom slot: width mm across, 50 mm long, margins 3 mm left and top, 2 mm
// right and bottom, a card.
DRIVERDEVMODE UserPaper(LONG widthMm, SHORT orientation, bool turned180)
{
    DRIVERDEVMODE dm = Devmode(Paper{"user", 257, orientation}, true, false);
    dm.dmPublic.dmColor = DMCOLOR_MONOCHROME;
    dm.palette.palette.colorMode = 1;
    dm.main.rotate180 = turned180 ? 2 : 1;
    CUSTOMPAPER& slot = dm.main.customPaper[0];
    slot = CUSTOMPAPER{};
    slot.sheetType = 4, slot.unit = 0, slot.width = WORD(widthMm * 10), slot.length = 500;
    slot.marginLeft = 30, slot.marginRight = 20, slot.marginTop = 30, slot.marginBottom = 20;
    return dm;
}

}  // namespace

namespace {

struct Turn {
    const char* name;
    SHORT orientation;
    bool turned180;
};

class UserPaperJobs : public PaperJobs, public testing::WithParamInterface<Turn> {};

// Every width a user can give, printed upright, landscape and turned by 180 degrees (a test
// each): each job is read whole, and its page is as wide as the paper's printable width, at
// least the printer's least and at most its widest.
TEST_P(UserPaperJobs, EveryWidthInItsTurn)
{
    const Turn& turn = GetParam();
    for (LONG mm = 13; mm <= 109; ++mm) {
        // Printable width: (width - 5 mm) in dots at 600 dpi, rounded, within 235 to 2400.
        const long dots = std::clamp<long>(((mm * 10 - 50) * 600 + 127) / 254, 235, 2400);
        SCOPED_TRACE(testing::Message() << mm << " mm " << turn.name);
        size_t want = 0;
        const Printed r = Print(UserPaper(mm, turn.orientation, turn.turned180), 1, [&](const gh::Device& d, size_t) {
            const LONG w = LONG(d.caps.ulHorzRes), h = LONG(d.caps.ulVertRes);
            gh::Page p{{w, h}, {}};
            const RECTL shapes[] = {{w / 10, h / 10, w / 3, h / 4}, {w - w / 5, h - h / 5, w - w / 10, h - h / 10}};
            for (const RECTL& s : shapes) {
                p.ops.push_back(gh::FillRectOp(s, gh::SolidBrush(0)));
                want += size_t(s.right - s.left) * size_t(s.bottom - s.top);
            }
            return p;
        });
        ASSERT_TRUE(r.pages && r.ended);
        const jr::Job job = jr::ReadJob(r.job.bytes);
        ASSERT_TRUE(job.ok) << job.error << " at " << job.errorOffset;
        EXPECT_EQ(std::strtol(job.PjlSetting("PAGEWIDTH").c_str(), nullptr, 10), dots);
        std::vector<jr::InkPage> pages;
        std::string error;
        ASSERT_TRUE(jr::DecodePages(job, &pages, &error)) << error;
        ASSERT_EQ(pages.size(), 1u);
        // Every data band spans the page: its rows hold the page width, padded to 32 dots.
        size_t inked = 0;
        for (const jr::DataBand& band : pages[0].bands) {
            if (band.empty) continue;
            EXPECT_EQ(band.lineBytes * 8, size_t((dots + 31) / 32 * 32)) << "band " << band.number;
            for (uint8_t b : band.planes[0]) inked += size_t(__builtin_popcount(b));
        }
        // Both shapes lie inside the printable area whichever way the page is turned, once
        // the paper's margins leave the printer's least printable width (235 dots, 15 mm
        // of paper here): on a narrower paper the page reaches into a margin, and turned,
        // what lies there is not on the printable area.
        if (mm >= 15) {
            EXPECT_NEAR(double(inked), double(want), 0.02 * double(want));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Turns, UserPaperJobs,
                         testing::Values(Turn{"Upright", DMORIENT_PORTRAIT, false},
                                         Turn{"Landscape", DMORIENT_LANDSCAPE, false},
                                         Turn{"Turned180", DMORIENT_PORTRAIT, true}),
                         [](const testing::TestParamInfo<Turn>& i) { return std::string(i.param.name); });

}  // namespace
