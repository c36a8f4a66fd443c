/*
 * Tests the device set-up against printer data held in memory: custom paper slots turned into
 * paper rows and clamped to the device limits, the paper table built from printer-data items, the
 * device record filled from a job device mode, the colour, zoom and copy settings, and the
 * GDIINFO, DEVINFO and halftone defaults. Values keeps named byte blocks in a map and gives a
 * getter over them. Fill runs FillHXLDevDataFrom over that getter with a fresh record from
 * NewPdev. Tests that need a stored device mode open a sandboxed printer through PrinterSetup.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "render/htstate.h"
#include "render/setup/setup.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/spool.h"

namespace {

// Named printer-data values in memory, written through the shared pair writer.
struct Values {
    // Keyed by value name; each entry holds the raw bytes that the getter hands back unchanged.
    std::map<std::string, std::vector<BYTE>> v;
    // The getter captures this, so it must not outlive the Values; it ignores the type argument
    // and fails for any name not in the map.
    PrinterDataGetter get()
    {
        return [this](std::string_view name, DWORD*, std::vector<BYTE>& out) {
            auto it = v.find(std::string(name));
            if (it == v.end()) return false;
            out = it->second;
            return true;
        };
    }
    // Hands WriteDataPair both the getter and a writer that copies each named block into the map;
    // writing the same index again replaces what the fill reads, as the second head-shading write
    // below relies on.
    void pair(int index, const std::vector<BYTE>& data)
    {
        WriteDataPair(get(), [this](std::string_view n, DWORD, const BYTE* b, DWORD s) {
            v[std::string(n)] = std::vector<BYTE>(b, b + s);
            return true;
        }, index, data.data(), DWORD(data.size()));
    }
};

// Frees what the fill may attach to the record (printer properties, substitution table,
// head-shading block, palette), then the halftone state that NewPdev created.
struct PdevDeleter {
    void operator()(PDEV* p) const
    {
        EngFreeMem(p->printerProperties);
        EngFreeMem(p->ttSubst);
        EngFreeMem(p->headShading);
        if (p->palette) EngDeletePalette(p->palette);
        delete p->halftone;
        delete p;
    }
};
using PdevPtr = std::unique_ptr<PDEV, PdevDeleter>;

// A zeroed record with its own halftone state, which FillHXLDevCaps writes into (paletteLimit,
// colorAdjust).
PdevPtr NewPdev()
{
    PdevPtr p(new PDEV{});
    p->halftone = new DEVHTSTATE{};
    return p;
}

// A job device mode: the driver's defaults with the standard fields flagged for the merge.
DRIVERDEVMODE JobDevmode(SHORT paper)
{
    // The palette codes set here are the ones the default test reads back through the code tables,
    // e.g. gamma 14 gives wGamma 1 and inputSource 3 gives wInput 2.
    DRIVERDEVMODE dm;
    SetBaseDevMode(&dm, u"HXT");
    dm.dmPublic.dmFields |= DM_PAPERSIZE | DM_COPIES | DM_COLOR | DM_ORIENTATION;
    dm.dmPublic.dmPaperSize = paper;
    dm.dmPublic.dmColor = DMCOLOR_COLOR;
    AUTOPALETTEITEM& ap = dm.palette.palette;
    ap.matching = 2, ap.inputSource = 3, ap.gamma = 14, ap.halftoneMode = 257, ap.mediaType = 258;
    ap.monoColor = 2, ap.imageEffect = 3, ap.imageEffectOn = 2, ap.inkSet = 6;
    return dm;
}

// The printer handle is set before the fill, so that the PrinterSetup tests see their stored
// TrueType option; every fill is expected to return 1.
PdevPtr Fill(const DRIVERDEVMODE& dm, Values& values, HANDLE printer = nullptr)
{
    PdevPtr p = NewPdev();
    p->printer = printer;
    EXPECT_EQ(FillHXLDevDataFrom(p.get(), &dm.dmPublic, u"HXT", values.get()), 1);
    return p;
}

CUSTOMPAPER Slot(WORD width, WORD length, WORD unit, WORD sheetType)
{
    CUSTOMPAPER s{};
    s.width = width, s.length = length, s.unit = unit, s.sheetType = sheetType;
    return s;
}

// Width 400 gives 2400 dots and 1016 tenths of a millimetre, but these land in the Y fields
// because the label is fed turned; length 300 gives the 1800 and 762 across.
TEST(PaperRows, CustomSlotFedTurned)
{
    PAPERENTRY row;
    GetCustomPaperFormat(&row, Slot(400, 300, 1, 1));
    EXPECT_TRUE(row.paperFlags & PRF_FEED_TURNED);
    EXPECT_TRUE(row.paperFlags & PRF_LABEL_STOCK);
    EXPECT_TRUE(row.paperFlags & PRF_INCH_UNIT);
    EXPECT_EQ(row.sizeXDots, 1800);
    EXPECT_EQ(row.sizeYDots, 2400);
    EXPECT_EQ(row.sizeX, 762);
    EXPECT_EQ(row.sizeY, 1016);

    // 0.1 mm slot with margins: a normal feed with its printable area and turned view.
    CUSTOMPAPER s = Slot(1000, 1500, 2, 4);
    // Printable width is 1000 less 20 and 30, so 950; dots round to nearest at 600 per 254, so 950
    // gives 2244 and the left margin 20 gives 47.
    s.marginLeft = 20, s.marginRight = 30, s.marginTop = 40, s.marginBottom = 10;
    GetCustomPaperFormat(&row, s);
    EXPECT_TRUE(row.paperFlags & PRF_FEED_AS_IS);
    EXPECT_FALSE(row.paperFlags & PRF_LABEL_STOCK);
    EXPECT_EQ(row.printX, 950);
    EXPECT_EQ(row.printXDots, (950 * 600 + 127) / 254);
    EXPECT_EQ(row.leftDots, (20 * 600 + 127) / 254);
    // In the turned view the left margin is whatever the length leaves below the top margin and
    // the printable length.
    EXPECT_EQ(row.leftDotsTurned, row.sizeYDots - row.topDots - row.printYDots);
    EXPECT_EQ(row.printXDotsTurned, row.printYDots);
}

// ModifyPaperData caps each row to the device limits: a label 3000 dots across comes down to 2564,
// and a card 8004 dots long comes down to 7058, with 6988 printable.
TEST(PaperRows, ClampedToTheDeviceLimits)
{
    PAPERENTRY label;
    GetCustomPaperFormat(&label, Slot(500, 600, 1, 1));  // 3000 dots across
    ModifyPaperData(&label);
    EXPECT_EQ(label.sizeXDots, 2564);
    EXPECT_GE(label.mediaWidthDots, 1176);

    PAPERENTRY card;
    GetCustomPaperFormat(&card, Slot(300, 1334, 1, 4));  // 8004 dots long
    ModifyPaperData(&card);
    EXPECT_EQ(card.sizeYDots, 7058);
    EXPECT_EQ(card.printYDots, 6988);

    // A huge slot saturates instead of wrapping, and is clamped like any other.
    PAPERENTRY huge;
    // At 65535 on both sides, the card's width is capped at 2823 (above the label cap of 2564) and
    // its length at 7058.
    GetCustomPaperFormat(&huge, Slot(65535, 65535, 1, 4));
    ModifyPaperData(&huge);
    EXPECT_EQ(huge.sizeXDots, 2823);
    EXPECT_EQ(huge.sizeYDots, 7058);
    EXPECT_GE(huge.blankDots, 0);
    PAPERENTRY empty;
    // A zero slot is raised to the least sizes: 1152 dots long and 235 printable across.
    GetCustomPaperFormat(&empty, Slot(0, 0, 1, 4));
    ModifyPaperData(&empty);
    EXPECT_EQ(empty.sizeYDots, 1152);
    EXPECT_EQ(empty.printXDots, 235);
}

TEST(PaperRows, PrinterDataRowsNumberTheirSlots)
{
    // Six items with ids 400 to 405, of which items 1 and 4 are user defined; ConvertPaperTable
    // adds an end row with paperId -1, which makes seven rows.
    std::vector<PAPERITEM> items(6);
    std::memset(items.data(), 0, items.size() * sizeof(PAPERITEM));
    for (int i = 0; i < 6; ++i) items[i].id = SHORT(400 + i);
    items[1].userDefined = items[4].userDefined = 1;
    items[1].unit = 1, items[1].width = 400, items[1].feed = 2, items[1].sheetType = 2;
    items[1].pitchDots = 2500, items[1].offsetDots = 12, items[1].topDots = 9, items[1].leftDots = 4;
    auto table = ConvertPaperTable(items);
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table[6].paperId, -1);
    // Item 1 is the first user-defined item and takes slot 0, and item 4 the second takes slot 1;
    // feed 2, unit 1 and sheet type 2 give the turned, inch and label flags.
    EXPECT_EQ(table[1].paperFlags, PRF_ALWAYS | PRF_USER_DEFINED | PRF_FEED_TURNED | PRF_INCH_UNIT | PRF_LABEL_STOCK | 0);
    EXPECT_EQ(table[4].paperFlags & (PRF_USER_DEFINED | PRF_SLOT_MASK), PRF_USER_DEFINED | 1);
    EXPECT_EQ(table[0].paperFlags & PRF_USER_DEFINED, 0u);
    // Width 400 gives sizeX 1016; pitchDots becomes mediaWidthDots, offsetDots becomes blankDots,
    // and the turned view swaps the margins, so topDots 9 is leftDotsTurned.
    EXPECT_EQ(table[1].sizeX, 1016);
    EXPECT_EQ(table[1].mediaWidthDots, 2500);
    EXPECT_EQ(table[1].blankDots, 12);
    EXPECT_EQ(table[1].leftDotsTurned, 9);
    EXPECT_EQ(table[1].topDotsTurned, 4);
}

// An id no row carries takes the first row; its empty slot still gives a paper the printer
// takes, never one narrower than its least width (1176 dots).
TEST(PaperRows, AnUnknownIdIsNeverNarrowerThanThePrinterTakes)
{
    // A device mode with every custom slot empty, so row 0 (paper 257) has nothing of its own to
    // give until ModifyPaperData raises it.
    DRIVERDEVMODE dm{};
    for (LONG id : {9L, 9999L, 12345L}) {
        SCOPED_TRACE(id);
        PAPERENTRY row;
        ASSERT_EQ(GetPaperData(&row, id, &dm), 1);
        ModifyPaperData(&row);
        EXPECT_EQ(row.paperId, 257);
        EXPECT_EQ(row.sizeXDots, 1176);
        EXPECT_EQ(row.mediaWidthDots, 1176);
        EXPECT_GE(row.printXDots, 235);
    }
    // A known id keeps its slot's own width.
    dm.main.customPaper[0] = Slot(150, 300, 1, 4);  // 900 dots across
    PAPERENTRY row;
    GetPaperData(&row, 257, &dm);
    EXPECT_EQ(row.sizeXDots, 900);
}

TEST(PaperRows, BuiltInTableAndFormats)
{
    // GetPaper gives the row index of an id, and 0 both for row 0's own id 257 and for ids the
    // table lacks.
    EXPECT_EQ(GetPaper(43), 17);
    EXPECT_EQ(GetPaper(311), 22);
    EXPECT_EQ(GetPaper(257), 0);
    EXPECT_EQ(GetPaper(9), 0);  // not carried: row 0

    PAPERENTRY row;
    GetPaperData(&row, 43, nullptr);
    PAPERFORMAT pf;
    GetPaperFormat(&pf, row, 1);
    EXPECT_EQ(pf.sizeXDots, 2362);
    EXPECT_EQ(pf.printYDots, 3426);
    EXPECT_EQ(pf.rotated, 0);
    GetPaperFormat(&pf, row, 2);  // landscape on a normally fed card
    EXPECT_EQ(pf.rotated, 1);
    // In the rotated view the sizes swap: 3496 across, 3426 printable across and a left margin of
    // 35.
    EXPECT_EQ(pf.sizeXDots, 3496);
    EXPECT_EQ(pf.printXDots, 3426);
    EXPECT_EQ(pf.leftDots, 35);

    GetPaperData(&row, 307, nullptr);  // fed turned: portrait is the turned view
    GetPaperFormat(&pf, row, 1);
    EXPECT_EQ(pf.rotated, 1);
    PAPERFORMAT2 p2;
    GetPaperFormat2(&p2, row);
    EXPECT_EQ(p2.feedTurned, 1);
    EXPECT_EQ(p2.sizeDots.xTurned, 2150);
    EXPECT_EQ(p2.printDots.xTurned, 2056);
    EXPECT_EQ(p2.res.yTurned, 600);

    // With the flag set, 3000 gives 82; without it, the space steps from 47 to 211 between 2658
    // and 2659, and GetRegiIndex steps from 0 to 2 at 600.
    EXPECT_EQ(get_eng_lspace(3000, true), 82);
    EXPECT_EQ(get_eng_lspace(2658, false), 47);
    EXPECT_EQ(get_eng_lspace(2659, false), 211);
    EXPECT_EQ(GetRegiIndex(599), 0);
    EXPECT_EQ(GetRegiIndex(600), 2);
}

// With no printer data, the fill builds default properties (cutter option 1, not metric), sets
// both signatures and leaves the substitution table and head shading null, so wShade is 0; card 43
// gives a page 2268 dots across and 3496 long.
TEST(DeviceSetup, NothingWrittenUsesTheBuiltInDefaults)
{
    Values none;
    DRIVERDEVMODE dm = JobDevmode(43);
    PdevPtr p = Fill(dm, none);
    ASSERT_NE(p->printerProperties, nullptr);
    EXPECT_EQ(p->printerProperties->cutterOption, 1);
    EXPECT_EQ(p->printerProperties->deviceFlags & PPF_METRIC, 0u);
    EXPECT_EQ(p->signature, kPdevSignature);
    EXPECT_EQ(p->signature2, kPdevSignature);
    EXPECT_EQ(p->layout.layoutVersion, kLayoutVersion);
    EXPECT_EQ(p->layout.bookletSide, -1);
    EXPECT_EQ(p->layout.copies, 1);
    EXPECT_EQ(p->copies, 1);
    EXPECT_EQ(p->pageFormat.printXDots, 2268);
    EXPECT_EQ(p->paperFormat.sizeDots.y, 3496);
    EXPECT_EQ(p->pjlPaperWidth, 2362);
    EXPECT_EQ(p->zoomPercent, 100);
    EXPECT_EQ(p->resolution, 600);
    EXPECT_EQ(p->jpegQuality, -1);
    EXPECT_EQ(p->cutterMode, 0);
    EXPECT_EQ(p->ttSubst, nullptr);
    EXPECT_EQ(p->headShading, nullptr);
    EXPECT_EQ(p->cmmInfo.wShade, 0);

    // CodeTableValue maps each palette code of JobDevmode, e.g. imageEffect 3 gives wEffectKind 2
    // and monoColor 2 gives wMono 0.
    const tagCMMInfo& ci = p->cmmInfo;
    EXPECT_EQ(ci.dwColors, 1u);
    EXPECT_EQ(ci.wMatching, 1);
    EXPECT_EQ(ci.wInput, 2);
    EXPECT_EQ(ci.wGamma, 1);
    EXPECT_EQ(ci.wHalftone, 1);
    EXPECT_EQ(ci.wTableSet, 1);
    EXPECT_EQ(ci.wMono, 0);
    EXPECT_EQ(ci.wMonoTRC, 1);
    EXPECT_EQ(ci.wEffect, 1);
    EXPECT_EQ(ci.wEffectKind, 2);
}

// A printer whose stored device mode carries a TrueType option (a job's device mode does
// not merge it).
class PrinterSetup : public hxt::test::SandboxTest {
protected:
    // Each call re-adds printer HXT with the given TrueType option, closes any handle from an
    // earlier call and opens a new one; the fixture owns that handle until TearDown.
    HANDLE Printer(SHORT ttOption)
    {
        DRIVERDEVMODE stored;
        SetBaseDevMode(&stored, u"HXT");
        stored.dmPublic.dmFields |= DM_TTOPTION;
        stored.dmPublic.dmTTOption = ttOption;
        EXPECT_TRUE(hxt::test::AddPrinter(u"HXT", u"hxtdrv", u"FILE:", &stored, sizeof stored));
        if (printer_) ClosePrinter(printer_);
        printer_ = nullptr;
        EXPECT_TRUE(OpenPrinterW(u"HXT", &printer_, nullptr));
        return printer_;
    }
    // Closes the handle before the sandbox goes away.
    void TearDown() override
    {
        if (printer_) ClosePrinter(printer_);
        SandboxTest::TearDown();
    }
    HANDLE printer_ = nullptr;
};

TEST_F(PrinterSetup, StoredValuesSingleAndChunked)
{
    Values v;
    PRINTERPROPERTIES props = DefaultPrinterProperties(false, false, 1252);
    props.cutterOption = 2;
    std::vector<BYTE> pb(sizeof props);
    std::memcpy(pb.data(), &props, sizeof props);
    // Printer properties with cutter option 2 are written through the pair writer, and PrinterHT 1
    // turns on PPF_DEVICE_HT.
    v.pair(PDI_PRINTERDATA, pb);
    v.v["PrinterHT"] = {1, 0, 0, 0};

    // Head shading, chunked into 20 values: distinct offsets in registration row 2.
    std::vector<BYTE> hs(sizeof(HEADSHADINGDATA), 0);
    // Bytes 30 to 35 get 10 to 15, so each colour's offset in wShadeOffset can be told apart.
    for (int i = 0; i < 6; ++i) hs[24 + 6 + i] = BYTE(10 + i);
    v.pair(PDI_HEADSHADINGDATA, hs);
    // Lookups are case-sensitive: Courier New finds Courier, but arial finds nothing.
    v.pair(PDI_TTFONTSUBTABLE, TTFontSubTableToBytes({{u"Arial", u"Helvetica"}, {u"Courier New", u"Courier"}}));

    DRIVERDEVMODE dm = JobDevmode(43);
    dm.palette.palette.headShadingAdjust = 2;
    // TrueType option 2 on the stored device mode makes the fill load the substitution table;
    // option 1, at the end of the test, does not.
    PdevPtr p = Fill(dm, v, Printer(2));
    EXPECT_EQ(p->printerProperties->cutterOption, 2);
    EXPECT_TRUE(p->printerProperties->deviceFlags & PPF_DEVICE_HT);
    ASSERT_NE(p->ttSubst, nullptr);
    EXPECT_EQ(std::u16string(FindTrueTypeSubst(p->ttSubst, u"Courier New")), u"Courier");
    EXPECT_EQ(FindTrueTypeSubst(p->ttSubst, u"arial"), nullptr);
    ASSERT_NE(p->headShading, nullptr);

    // Card 43: offset 47, blank 0, engine space 47, so A = 0; length 3496 picks row 2.
    const tagCMMInfo& ci = p->cmmInfo;
    // Rows are 2432 bytes long, and pShade points 100 bytes into the loaded block.
    EXPECT_EQ(ci.wShade, 1);
    EXPECT_EQ(ci.wShadeRowLen, 2432);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(ci.pShade), p->headShading + 100);
    // Cyan, magenta, yellow, black, light cyan, light magenta take bytes 7, 9, 11, 6, 8, 10.
    const WORD expect[6] = {11, 13, 15, 10, 12, 14};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ci.wShadeOffset[i], expect[i]) << i;

    // A label whose printable area starts left of the engine space: offsets do not wrap
    // below zero, nor run past the row for the printable width.
    DRIVERDEVMODE label = JobDevmode(257);  // slot 0
    label.palette.palette.headShadingAdjust = 2;
    label.main.customPaper[0] = Slot(300, 500, 1, 1);
    hs.assign(sizeof(HEADSHADINGDATA), 0);
    hs[24 + 7] = 250;  // cyan far right
    v.pair(PDI_HEADSHADINGDATA, hs);
    PdevPtr l = Fill(label, v, Printer(2));
    ASSERT_EQ(l->cmmInfo.wShade, 1);
    const LONG width = l->paperFormat.printDots.x;
    EXPECT_EQ(l->cmmInfo.wShadeOffset[3], 0);  // black: byte 0 less the engine space
    EXPECT_LE(l->cmmInfo.wShadeOffset[0] + width, 2432);
    for (WORD o : l->cmmInfo.wShadeOffset) EXPECT_LE(o + width, 2432);

    // The bitmap TrueType option takes no substitution table.
    EXPECT_EQ(Fill(dm, v, Printer(1))->ttSubst, nullptr);
}

// Every value is damaged, yet the fill still returns 1: the head shading is dropped, the
// properties fall back to the defaults, and the substitution table exists but matches nothing.
TEST_F(PrinterSetup, DamagedValuesFallBack)
{
    Values v;
    v.pair(PDI_HEADSHADINGDATA, std::vector<BYTE>(14691, 1));  // one byte short
    v.pair(PDI_PRINTERDATA, std::vector<BYTE>(3, 0));          // no header
    v.pair(PDI_TTFONTSUBTABLE, {'A', 0, 'r'});                 // unterminated
    DRIVERDEVMODE dm = JobDevmode(43);
    dm.palette.palette.headShadingAdjust = 2;
    PdevPtr p = Fill(dm, v, Printer(3));
    EXPECT_EQ(p->headShading, nullptr);
    EXPECT_EQ(p->cmmInfo.wShade, 0);
    EXPECT_EQ(p->cmmInfo.pShade, nullptr);
    EXPECT_EQ(p->printerProperties->cutterOption, 1);
    ASSERT_NE(p->ttSubst, nullptr);
    EXPECT_EQ(FindTrueTypeSubst(p->ttSubst, u"A"), nullptr);
}

// Codes that no table row carries take row 0's value, which is 0 for each field checked; gamma
// shows the lookup: 16 gives 2, 30 and 22 give 3, and 5 and 10 give 0.
TEST(DeviceSetup, ColourCodesOutOfRangeTakeTheDefaults)
{
    Values none;
    DRIVERDEVMODE dm = JobDevmode(43);
    AUTOPALETTEITEM& ap = dm.palette.palette;
    ap.matching = 9, ap.inputSource = 0, ap.halftoneMode = 7, ap.mediaType = 999, ap.monoColor = 77;
    ap.imageEffect = 0;
    struct {
        WORD gamma, expect;
    } gammas[] = {{16, 2}, {30, 3}, {5, 0}, {10, 0}, {22, 3}};
    for (auto g : gammas) {
        ap.gamma = g.gamma;
        PdevPtr p = Fill(dm, none);
        EXPECT_EQ(p->cmmInfo.wGamma, g.expect) << g.gamma;
        EXPECT_EQ(p->cmmInfo.wMatching, 0);
        EXPECT_EQ(p->cmmInfo.wInput, 0);
        EXPECT_EQ(p->cmmInfo.wHalftone, 0);
        EXPECT_EQ(p->cmmInfo.wTableSet, 0);
        EXPECT_EQ(p->cmmInfo.wMonoTRC, 0);
        EXPECT_EQ(p->cmmInfo.wEffectKind, 0);
    }
}

// Method 1 with zoom on scales the page format, so 50 percent halves printXDots (2268 to 1134) and
// resX (600 to 300); method 2 only records zoomPercent; method 3 keeps the percent as
// zoomNum/zoomDen (150/100). A percent outside kZoomMin to kZoomMax falls back to 100 with 1/1.
TEST(DeviceSetup, ZoomMethods)
{
    Values none;
    struct Case {
        WORD method, on, percent;
        LONG printXDots, resX, zoomPercent, num, den;
    } cases[] = {
        {1, 2, 50, 1134, 300, 100, 1, 1},   // the page format is scaled
        {1, 1, 50, 2268, 600, 100, 1, 1},   // zoom off
        {2, 2, 50, 2268, 600, 50, 1, 1},    // the printer scales
        {3, 2, 150, 2268, 600, 100, 150, 100},
        {3, 2, 0, 2268, 600, 100, 1, 1},    // zoom 0 is refused
        {2, 2, 5000, 2268, 600, 100, 1, 1}, // out of range
        {1, 2, 0, 2268, 600, 100, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.percent);
        DRIVERDEVMODE dm = JobDevmode(43);
        dm.palette.zoomMethod = c.method, dm.palette.zoomOn = c.on, dm.palette.zoomPercent = c.percent;
        PdevPtr p = Fill(dm, none);
        EXPECT_EQ(p->pageFormat.printXDots, c.printXDots);
        EXPECT_EQ(p->pageFormat.resX, c.resX);
        EXPECT_EQ(p->pageFormat.printX, 960);  // 0.1 mm stays
        EXPECT_EQ(p->zoomPercent, c.zoomPercent);
        EXPECT_EQ(p->zoomNum, c.num);
        EXPECT_EQ(p->zoomDen, c.den);
    }
}

TEST(DeviceSetup, CustomPaperSlotsFromTheDeviceMode)
{
    Values none;
    DRIVERDEVMODE dm = JobDevmode(258);  // row 1 stands for slot 1
    // Slot 1 is fed turned, and blank 10 is scaled like its other sizes (400 becomes 2400 dots, a
    // factor of 6), so leftOffsetDots is 60.
    dm.main.customPaper[1] = Slot(400, 300, 1, 1);
    dm.main.customPaper[1].blank = 10;
    PdevPtr p = Fill(dm, none);
    EXPECT_EQ(p->paperIndex, 1);
    EXPECT_EQ(p->paperFormat.feedTurned, 1);
    EXPECT_EQ(p->paperFormat.sizeDots.x, 1800);
    EXPECT_EQ(p->leftOffsetDots, 60);
    EXPECT_GE(p->pjlPaperWidth, 2400);
}

// SetCopies clamps to 1 through kMaxCopies, so 0 and -3 give 1 and 12000 gives 9999; without
// collation the record carries the count and the layout 1, and with collateJob it is the other way
// round. GetCopies returns whichever count is in use.
TEST(DeviceSetup, CopiesAreClamped)
{
    PdevPtr p = NewPdev();
    p->layout.copies = 5;
    for (auto [in, out] : {std::pair{0, 1}, {12000, 9999}, {7, 7}, {-3, 1}}) {
        SetCopies(p.get(), in);
        EXPECT_EQ(p->copies, out);
        EXPECT_EQ(p->layout.copies, 1);
        EXPECT_EQ(GetCopies(p.get()), out);
    }
    p->layout.collateJob = 1;  // the layout engine repeats the job
    SetCopies(p.get(), 3);
    EXPECT_EQ(p->copies, 1);
    EXPECT_EQ(p->layout.copies, 3);
    EXPECT_EQ(GetCopies(p.get()), 3);
}

// Card 43 at 600 dpi gives a page 2268 dots and 96 mm across, a physical offset of 47 and a length
// of 3496; the buffer is first filled with 0xAB so that any field left untouched shows.
TEST(DeviceCaps, GdiInfoDevInfoAndHalftone)
{
    Values none;
    DRIVERDEVMODE dm = JobDevmode(43);
    PdevPtr p = Fill(dm, none);
    GDIINFO gi;
    std::memset(&gi, 0xAB, sizeof gi);
    FillHXLDevCaps(p.get(), sizeof gi, &gi);
    EXPECT_EQ(gi.ulVersion, 0x4000u);
    EXPECT_EQ(gi.ulTechnology, 2u);
    EXPECT_EQ(gi.ulHorzSize, 96u);
    EXPECT_EQ(gi.ulHorzRes, 2268u);
    EXPECT_EQ(gi.cPlanes, 3u);
    EXPECT_EQ(gi.flTextCaps, 0x19F7u);
    EXPECT_EQ(gi.ulAspectXY, 848u);
    EXPECT_EQ(gi.denStyleStep, 24);
    EXPECT_EQ(gi.ptlPhysOffset.x, 47);
    EXPECT_EQ(gi.szlPhysSize.cy, 3496);
    EXPECT_EQ(gi.ulHTPatternSize, 7u);  // 600 dpi
    EXPECT_EQ(gi.ciDevice.Red.x, 6380);
    EXPECT_EQ(gi.ulHTOutputFormat, 6u);
    EXPECT_EQ(p->halftone->paletteLimit, 8);
    EXPECT_EQ(p->halftone->colorAdjust.caRedGamma, 10000);

    GDIINFO small;
    std::memset(&small, 0xAB, sizeof small);
    // With a capsSize of 8, only the leading fields are written, and ulHorzSize keeps the fill
    // pattern.
    FillHXLDevCaps(p.get(), 8, &small);
    EXPECT_EQ(small.ulVersion, 0x4000u);
    EXPECT_EQ(small.ulHorzSize, 0xABABABABu);

    DEVINFO di;
    ASSERT_EQ(FillHXLDevInfo(p.get(), sizeof di, &di), 1);
    EXPECT_EQ(di.flGraphicsCaps, 0x210Fu);
    EXPECT_EQ(di.iDitherFormat, ULONG(BMF_24BPP));
    EXPECT_EQ(di.hpalDefault, p->palette);

    struct {
        ULONG dpi, size;
    } sizes[] = {{2400, 15}, {1800, 13}, {1200, 11}, {900, 9}, {400, 7}, {180, 5}, {179, 3}};
    for (auto s : sizes) EXPECT_EQ(PickDefaultHTPatSize(s.dpi, 9999, FALSE), s.size);
    EXPECT_EQ(PickDefaultHTPatSize(600, 600, TRUE), 5u);
}

}  // namespace

namespace {

// Runs last: the paper table is loaded once per image, so later tests would see this one.
TEST(PaperTableLoad, PrinterDataReplacesTheBuiltInTableOnce)
{
    // The bytes are cut to drop the end row and part of the third item, so only 500 and 501 load,
    // and the loader adds its own end row.
    std::vector<PAPERITEM> items(3);
    std::memset(items.data(), 0, items.size() * sizeof(PAPERITEM));
    items[0].id = 500, items[0].widthDots = 2000, items[0].lengthDots = 3000, items[0].sheetType = 4;
    items[1].id = 501, items[1].userDefined = 1;
    items[2].id = 502, items[2].userDefined = 1;
    std::vector<BYTE> bytes = PaperItemsToBytes(items);
    bytes.resize(bytes.size() - sizeof(PAPERITEM) - 100);  // no end row, a partial third row
    Values v;
    v.pair(PDI_PAPERDATA, bytes);
    InitCustomDefaultFrom(v.get());
    EXPECT_EQ(GetPaper(500), 0);
    EXPECT_EQ(GetPaper(501), 1);
    EXPECT_EQ(GetPaper(502), 0);  // cut off: not in the table
    EXPECT_EQ(GetPaper(43), 0);   // the built-in rows are gone
    EXPECT_EQ(CurrentPaperData()[2].paperId, -1);
    // 501 is the first user-defined row, so it takes slot 0.
    EXPECT_EQ(CurrentPaperData()[1].paperFlags & (PRF_USER_DEFINED | PRF_SLOT_MASK), PRF_USER_DEFINED | 0);

    // The second load is ignored: 501 is still at row 1.
    Values other;
    other.pair(PDI_PAPERDATA, PaperItemsToBytes({items[2]}));
    InitCustomDefaultFrom(other.get());
    EXPECT_EQ(GetPaper(501), 1);
}

}  // namespace
