// The player of ovlform: pictures of hand-made EMF sections scaled into the printable area
// of a memory context, the 3 x 3 reduction, the pens and brushes it makes and gives back,
// and the forms it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emftables.h"
#include "gdi_control.h"
#include "memory_control.h"
#include "overlay/ovlform/ovlform.h"
#include "recorder_fixture.h"
#include "sandbox_fixture.h"
#include "win/sandbox.h"
#include "win/wow.h"

using namespace formtest;

namespace {

constexpr DWORD kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kWhiteRgb = 0xFFFFFF;

// A memory context over a white w x h bitmap.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    Canvas(int w, int h)
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, w, h);
        oldBitmap = SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~Canvas()
    {
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    DWORD At(int x, int y) const
    {
        COLORREF c = GetPixel(dc, x, y);
        return DWORD(GetRValue(c)) << 16 | DWORD(GetGValue(c)) << 8 | GetBValue(c);
    }
};

Dib Solid24(LONG w, LONG h, DWORD rgb)
{
    return Dib24(w, h, [rgb](LONG, LONG) { return rgb; });
}

// A run-length coded picture (RLE8 for 8 bits, RLE4 for 4) of its codes.
Dib RunLengthDib(WORD bits, LONG w, LONG h, const std::vector<DWORD>& table, const std::vector<BYTE>& codes)
{
    Dib d = DibIndexed(bits, w, h, table, [](LONG, LONG) { return 0; });
    d.header.biCompression = bits == 8 ? 1 : 2;
    d.header.biSizeImage = DWORD(codes.size());
    d.bits = codes;
    while (d.bits.size() % 4)
        d.bits.push_back(0);
    return d;
}

// The test's own reading of run-length codes (runs, pixels as they are, line and picture
// ends): the colour index of each pixel, top row first.
std::vector<std::vector<int>> ReadRunLength(const std::vector<BYTE>& c, int w, int h, bool four)
{
    std::vector<std::vector<int>> px(size_t(h), std::vector<int>(size_t(w), 0));
    int x = 0, y = h - 1;  // the bottom row comes first
    auto put = [&](int v) {
        if (x < w && y >= 0)
            px[size_t(y)][size_t(x)] = v;
        ++x;
    };
    for (size_t i = 0; i + 1 < c.size(); i += 2) {
        const int n = c[i], v = c[i + 1];
        if (n) {
            for (int k = 0; k < n; ++k)
                put(four ? (k % 2 ? v & 15 : v >> 4) : v);
        } else if (v == 0) {
            x = 0, --y;
        } else if (v == 1) {
            break;
        } else {
            for (int k = 0; k < v; ++k)
                put(four ? (k % 2 ? c[i + 2 + k / 2] & 15 : c[i + 2 + k / 2] >> 4) : c[i + 2 + k]);
            const int bytes = four ? (v + 1) / 2 : v;
            i += size_t(bytes + 1) / 2 * 2;
        }
    }
    return px;
}

class Player : public hxt::test::SandboxTest {
protected:
    const char* path = "C:\\forms\\play.olf";
    HFORM OpenWith(const Bytes& file)
    {
        EXPECT_TRUE(WriteHost(hxt::sandbox::MapPath(std::string(path)), file));
        return Form_Open(path);
    }
    // Plays a form of the page and EMF into outer; -1 when the form does not open.
    int Play(const FORMINFO1& page, const Bytes& emf, HDC dc, RECT outer)
    {
        HFORM h = OpenWith(FormWithPicture(page, emf));
        if (!h)
            return -1;
        int r = Form_PlayEMF(h, dc, &outer);
        Form_Close(h);
        return r;
    }
};

// A page of 1000 x 1000 whose printable area (1, 1)-(999, 999) lands on the same pixels of a
// 1000 x 1000 rectangle: scale 1.
FORMINFO1 UnitPage()
{
    FORMINFO1 fi = WholePage(1000, 1000);
    fi.wPrintableWidth = fi.wPrintableHeight = 998;
    fi.wLeft = fi.wTop = 1;
    return fi;
}

}  // namespace

TEST_F(Player, PicturesLandInThePrintableAreaOfTheRectangle)
{
    struct Case {
        const char* what;
        int16_t pageW, pageH, printW, printH, left, top;
        RECT outer;
        RECT target;  // where the whole printable area lands
    };
    const Case cases[] = {
        {"margins 10, 15, 10, 15", 2000, 3000, 1800, 2700, 100, 150, {0, 0, 200, 300}, {10, 15, 190, 285}},
        {"moved outer rectangle", 2000, 3000, 1800, 2700, 100, 150, {30, 20, 230, 320}, {40, 35, 220, 305}},
        {"margins that scale to 0 keep 1 pixel", 1000, 1000, 1000, 1000, 0, 0, {0, 0, 100, 100}, {1, 1, 99, 99}},
        {"uneven margins", 1000, 2000, 500, 1000, 100, 400, {0, 0, 200, 200}, {20, 40, 120, 140}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FORMINFO1 fi = SampleInfo1();
        fi.wPageWidth = c.pageW, fi.wPageHeight = c.pageH, fi.wPrintableWidth = c.printW;
        fi.wPrintableHeight = c.printH, fi.wLeft = c.left, fi.wTop = c.top;
        // The whole printable area red, its lower right quarter blue.
        Bytes emf = Emf(c.pageW, c.pageH,
                        {StretchDib(0, 0, c.printW, c.printH, Solid24(4, 4, kRed)),
                         StretchDib(c.printW / 2, c.printH / 2, c.printW / 2, c.printH / 2, Solid24(4, 4, kBlue))});
        Canvas canvas(260, 340);
        ASSERT_EQ(Play(fi, emf, canvas.dc, c.outer), 1);
        const RECT& t = c.target;
        LONG midX = t.left + (t.right - t.left) / 2, midY = t.top + (t.bottom - t.top) / 2;
        EXPECT_EQ(canvas.At(t.left, t.top), kRed);
        EXPECT_EQ(canvas.At(t.left - 1, t.top), kWhiteRgb);
        EXPECT_EQ(canvas.At(t.left, t.top - 1), kWhiteRgb);
        EXPECT_EQ(canvas.At(midX - 1, midY - 1), kRed);
        EXPECT_EQ(canvas.At(midX, midY), kBlue);
        EXPECT_EQ(canvas.At(t.right - 1, t.bottom - 1), kBlue);
        EXPECT_EQ(canvas.At(t.right, t.bottom - 1), kWhiteRgb);
        EXPECT_EQ(canvas.At(t.right - 1, t.bottom), kWhiteRgb);
    }
}

TEST_F(Player, PicturesShrunkMoreThanThreeTimesAreReducedFirst)
{
    // Rows in threes (storage order): red, green, blue, none of them white. Their 3 x 3 mean
    // is (85, 85, 85); a picture drawn unreduced shows only its own three colours, one
    // drawn reduced only the mean, and nothing drawn leaves the white page.
    const DWORD rgb[3] = {kRed, kGreen, kBlue};
    auto stripes = [&](LONG, LONG y) { return rgb[y % 3]; };
    auto index = [](LONG, LONG y) { return int(y % 3); };
    const DWORD mean = 0x555555;
    Dib indexed8 = DibIndexed(8, 6, 300, {kRed, kGreen, kBlue}, index);
    Dib indexed4 = DibIndexed(4, 6, 300, {kRed, kGreen, kBlue}, index);
    struct Case {
        const char* what;
        Dib dib;
        LONG drawnHeight;
        bool reduced;
    };
    const Case cases[] = {
        {"24 bits, 300 rows drawn 90 high", Dib24(6, 300, stripes), 90, true},
        {"24 bits, 300 rows drawn 100 high", Dib24(6, 300, stripes), 100, false},
        {"8 bits, 300 rows drawn 90 high", indexed8, 90, true},
        {"4 bits are never reduced", indexed4, 90, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(1000, 1000);
        ASSERT_EQ(Play(UnitPage(), Emf(1000, 1000, {StretchDib(100, 100, 30, c.drawnHeight, c.dib)}), canvas.dc,
                       {0, 0, 1000, 1000}),
                  1);
        int reduced = 0, plain = 0;
        for (int y = 101; y < 101 + c.drawnHeight; ++y) {
            DWORD px = canvas.At(115, y);
            reduced += px == mean;
            plain += px == kRed || px == kGreen || px == kBlue;
        }
        EXPECT_EQ(reduced, c.reduced ? c.drawnHeight : 0);
        EXPECT_EQ(plain, c.reduced ? 0 : c.drawnHeight);
    }
}

TEST_F(Player, ReductionDropsTheLastColumnAndRow)
{
    // 7 x 7: the block of storage rows and columns 0-2 green, column 6 and row 6 black, the
    // rest white. Reduced to 2 x 2: green at storage row 0 (the bottom), no black.
    Dib d = Dib24(7, 7, [](LONG x, LONG y) -> DWORD {
        if (x == 6 || y == 6)
            return 0;
        return x < 3 && y < 3 ? kGreen : kWhiteRgb;
    });
    Canvas canvas(1000, 1000);
    ASSERT_EQ(Play(UnitPage(), Emf(1000, 1000, {StretchDib(50, 50, 2, 2, d)}), canvas.dc, {0, 0, 1000, 1000}), 1);
    EXPECT_EQ(canvas.At(51, 52), kGreen);
    EXPECT_EQ(canvas.At(52, 52), kWhiteRgb);
    EXPECT_EQ(canvas.At(51, 51), kWhiteRgb);
    EXPECT_EQ(canvas.At(52, 51), kWhiteRgb);
}

TEST_F(Player, ClipRegionsCutPicturesInTheirOwnCoordinates)
{
    Canvas canvas(1000, 1000);
    Bytes emf = Emf(1000, 1000,
                    {Clip({{200, 200, 300, 300}, {400, 200, 500, 300}}), StretchDib(99, 99, 500, 300, Solid24(5, 3, kRed)),
                     Clip({}), StretchDib(99, 499, 100, 100, Solid24(1, 1, kBlue))});
    ASSERT_EQ(Play(UnitPage(), emf, canvas.dc, {0, 0, 1000, 1000}), 1);
    EXPECT_EQ(canvas.At(250, 250), kRed);
    EXPECT_EQ(canvas.At(450, 250), kRed);
    EXPECT_EQ(canvas.At(350, 250), kWhiteRgb);  // between the two rectangles
    EXPECT_EQ(canvas.At(150, 150), kWhiteRgb);
    EXPECT_EQ(canvas.At(150, 550), kBlue);  // after the reset nothing is cut
}

TEST_F(Player, PensAndBrushesItMakesAreDeletedAndTheContextsOwnComeBack)
{
    Canvas canvas(1000, 1000);
    HPEN ownPen = ::CreatePen(PS_SOLID, 3, RGB(1, 2, 3));
    HBRUSH ownBrush = CreateSolidBrush(RGB(4, 5, 6));
    SelectObject(canvas.dc, ownPen);
    SelectObject(canvas.dc, ownBrush);
    size_t live = hxt::test::LiveGdiObjects();
    // Stock selections first (they displace the context's own), pens and brushes made,
    // selected and replaced, one made and never selected, and selections the player passes
    // over: the stock font and palette, a pattern brush and an index it never saw.
    Bytes emf = Emf(1000, 1000,
                    {Select(0x80000000 | BLACK_PEN), Select(0x80000000 | NULL_BRUSH), CreatePen(1, 0, 4, 0x0000FF),
                     Select(1), CreateBrush(2, 0, 0x00FF00), Select(2), CreatePen(3, 0, 1, 0), Select(3), Delete(1),
                     CreateBrush(1, 2, 0xFF0000, 3), Select(0x80000000 | SYSTEM_FONT),
                     Select(0x80000000 | DEFAULT_PALETTE), CreatePatternBrush(4), Select(4), Select(9),
                     CreatePen(5, 0, 2, 0x00FFFF), StretchDib(99, 99, 10, 10, Solid24(1, 1, kBlue))});
    ASSERT_EQ(Play(UnitPage(), emf, canvas.dc, {0, 0, 1000, 1000}), 1);
    EXPECT_EQ(canvas.At(105, 105), kBlue);  // drawn after the passed-over selections
    EXPECT_EQ(hxt::test::LiveGdiObjects(), live);
    EXPECT_EQ(SelectObject(canvas.dc, GetStockObject(BLACK_PEN)), ownPen);
    EXPECT_EQ(SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH)), ownBrush);
    EXPECT_TRUE(DeleteObject(ownPen));  // still alive: the player did not delete it
    EXPECT_TRUE(DeleteObject(ownBrush));
}

TEST_F(Player, StateRecordsAreSetOnTheContext)
{
    Canvas canvas(1000, 1000);
    Bytes emf = Emf(1000, 1000,
                    {SetValue(18, TRANSPARENT), SetValue(24, 0x123456), SetValue(25, 0x654321), SetValue(21, HALFTONE),
                     SetValue(20, 7), SetValue(19, 2), SetValue(22, 24), Record(70, {4, 0x12345678}),
                     // ARC, CHORD and PIE are passed over, under a red brush: the player draws
                     // pictures only.
                     CreateBrush(1, 0, 0x0000FF), Select(1), Record(45, {10, 10, 500, 500, 500, 250, 10, 250}), Record(46, {10, 10, 500, 500, 500, 250, 10, 250}),
                     Record(47, {10, 10, 500, 500, 500, 250, 10, 250})});
    ASSERT_EQ(Play(UnitPage(), emf, canvas.dc, {0, 0, 1000, 1000}), 1);
    EXPECT_EQ(canvas.At(250, 200), kWhiteRgb);
    EXPECT_EQ(GetBkMode(canvas.dc), TRANSPARENT);
    EXPECT_EQ(GetTextColor(canvas.dc), 0x123456u);
    EXPECT_EQ(GetBkColor(canvas.dc), 0x654321u);
    EXPECT_EQ(SetStretchBltMode(canvas.dc, COLORONCOLOR), HALFTONE);
    EXPECT_EQ(SetROP2(canvas.dc, R2_COPYPEN), 7);
}

TEST_F(Player, FormsAndRecordsThatDoNotFitAreRefused)
{
    auto good = [] { return Emf(1000, 1000, {StretchDib(0, 0, 10, 10, Solid24(2, 2, kRed))}); };
    // The STRETCHDIBITS record starts at byte 108 of the section.
    constexpr size_t kPic = 108;
    struct Case {
        const char* what;
        void (*damage)(FORMINFO1&, Bytes&);
    };
    const Case cases[] = {
        {"page width 0", [](FORMINFO1& f, Bytes&) { f.wPageWidth = 0; }},
        {"page height 0", [](FORMINFO1& f, Bytes&) { f.wPageHeight = 0; }},
        {"printable width 0", [](FORMINFO1& f, Bytes&) { f.wPrintableWidth = 0; }},
        {"printable height 0", [](FORMINFO1& f, Bytes&) { f.wPrintableHeight = 0; }},
        {"negative page width", [](FORMINFO1& f, Bytes&) { f.wPageWidth = -1000; }},
        {"no EMF section", [](FORMINFO1&, Bytes& e) { e.clear(); }},
        {"section shorter than the header", [](FORMINFO1&, Bytes& e) { e.resize(60); }},
        {"first record is not the header", [](FORMINFO1&, Bytes& e) { PutU32(e, 0, 2); }},
        {"no signature", [](FORMINFO1&, Bytes& e) { PutU32(e, 40, 0); }},
        {"header size past the section", [](FORMINFO1&, Bytes& e) { PutU32(e, 4, DWORD(e.size()) + 4); }},
        {"no records at all", [](FORMINFO1&, Bytes& e) { PutU32(e, 52, 0); }},
        {"more records than the section holds",
         [](FORMINFO1&, Bytes& e) {
             e = Emf(1000, 1000, {StretchDib(0, 0, 10, 10, Solid24(2, 2, kRed))}, false);
             PutU32(e, 52, 9);
         }},
        {"record size below 12", [](FORMINFO1&, Bytes& e) { PutU32(e, kPic + 4, 8); }},
        {"record size past the section", [](FORMINFO1&, Bytes& e) { PutU32(e, kPic + 4, 0x1000); }},
        {"record larger than the buffer", [](FORMINFO1&, Bytes& e) { PutU32(e, kPic + 4, 0x418804); }},
        {"bitmap information past the record", [](FORMINFO1&, Bytes& e) { PutU32(e, kPic + 48, 0x100); }},
        {"bitmap information size wraps", [](FORMINFO1&, Bytes& e) { PutU32(e, kPic + 52, 0xFFFFFFF0); }},
        {"bits past the record", [](FORMINFO1&, Bytes& e) { PutU32(e, kPic + 56, 0x100); }},
        {"bits fewer than the picture", [](FORMINFO1&, Bytes& e) { PutU32(e, kPic + 60, 8); }},
        {"picture taller than its bits", [](FORMINFO1&, Bytes& e) { PutU32(e, kPic + 80 + 8, 1000); }},
        {"picture width 0", [](FORMINFO1&, Bytes& e) { PutU32(e, kPic + 80 + 4, 0); }},
        {"header size past the information", [](FORMINFO1&, Bytes& e) { PutU32(e, kPic + 80, 400); }},
        {"run-length codes on 24 bits", [](FORMINFO1&, Bytes& e) { PutU32(e, kPic + 80 + 16, 1); }},
        {"run-length codes past their bytes",
         [](FORMINFO1&, Bytes& e) {
             // An 8-bit 2 x 2 picture whose codes announce 9 pixels as they are and hold 2.
             e = Emf(1000, 1000, {StretchDib(0, 0, 10, 10, RunLengthDib(8, 2, 2, {kRed, kBlue}, {0, 9, 1, 1}))});
         }},
        {"bit count 7", [](FORMINFO1&, Bytes& e) { e[kPic + 80 + 14] = 7; }},
        {"8 bits without room for the table", [](FORMINFO1&, Bytes& e) { e[kPic + 80 + 14] = 8; }},
        {"clip region count past the record",
         [](FORMINFO1&, Bytes& e) {
             Bytes clip = Clip({{0, 0, 10, 10}});
             PutU32(clip, 16 + 8, 1000);
             e = Emf(1000, 1000, {clip});
         }},
        {"clip region size past the record",
         [](FORMINFO1&, Bytes& e) {
             Bytes clip = Clip({{0, 0, 10, 10}});
             PutU32(clip, 8, 0x1000);
             e = Emf(1000, 1000, {clip});
         }},
        {"pen record cut short", [](FORMINFO1&, Bytes& e) { e = Emf(1000, 1000, {Record(38, {1, 0})}); }},
        {"background mode 9", [](FORMINFO1&, Bytes& e) { e = Emf(1000, 1000, {SetValue(18, 9)}); }},
    };
    Canvas canvas(100, 100);
    size_t blocks = hxt::test::LiveBlocks(), objects = hxt::test::LiveGdiObjects();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FORMINFO1 fi = UnitPage();
        Bytes emf = good();
        c.damage(fi, emf);
        EXPECT_EQ(Play(fi, emf, canvas.dc, {0, 0, 100, 100}), 0);
        EXPECT_EQ(hxt::test::LiveBlocks(), blocks);
        EXPECT_EQ(hxt::test::LiveGdiObjects(), objects);
    }
}

TEST_F(Player, EdgeCallsAndTheDataPosition)
{
    Canvas canvas(1000, 1000);
    RECT outer{0, 0, 1000, 1000};
    EXPECT_EQ(Form_PlayEMF(nullptr, canvas.dc, &outer), 0);
    // A form with no records after the header draws nothing and succeeds.
    Bytes headerOnly = Emf(1000, 1000, {}, false);
    EXPECT_EQ(Play(UnitPage(), headerOnly, canvas.dc, outer), 1);
    // Records after the count are not read.
    Bytes counted = Emf(1000, 1000, {StretchDib(0, 0, 10, 10, Solid24(1, 1, kRed))});
    PutU32(counted, 52, 1);
    EXPECT_EQ(Play(UnitPage(), counted, canvas.dc, outer), 1);
    EXPECT_EQ(canvas.At(5, 5), kWhiteRgb);
    // Playing between reads of the data section leaves the data where it was.
    HFORM h = OpenWith(FormWithPicture(UnitPage(), Emf(1000, 1000, {}), "0123456789"));
    ASSERT_NE(h, nullptr);
    char buf[16] = {};
    ASSERT_EQ(Form_Read(h, buf, 4), 4);
    EXPECT_EQ(Form_PlayEMF(h, canvas.dc, &outer), 1);
    EXPECT_EQ(Form_PlayEMF(h, nullptr, &outer), 0);
    EXPECT_EQ(Form_PlayEMF(h, canvas.dc, nullptr), 0);
    ASSERT_EQ(Form_Read(h, buf, 16), 6);
    EXPECT_EQ(std::string(buf, 6), "456789");
    Form_Close(h);
    // A form being created has nothing to play yet.
    hxt::sandbox::MakeParents(hxt::sandbox::MapPath(std::string("C:\\forms\\new.olf")));
    FORMINFO1 fi = UnitPage();
    HFORM created = Form_Create("C:\\forms\\new.olf", "New", "", &fi, sizeof fi, nullptr, 0);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(Form_PlayEMF(created, canvas.dc, &outer), 0);
    Form_Close(created);
}

TEST_F(Player, SixteenBitCallersPlayThroughTheirContextHandle)
{
    Canvas direct(1000, 1000), thunked(1000, 1000);
    Bytes emf = Emf(1000, 1000, {StretchDib(99, 99, 300, 200, Solid24(3, 2, kRed))});
    HFORM h = OpenWith(FormWithPicture(UnitPage(), emf));
    ASSERT_NE(h, nullptr);
    RECT outer{0, 0, 1000, 1000};
    RECT16 outer16{0, 0, 1000, 1000};
    ASSERT_EQ(Form_PlayEMF(h, direct.dc, &outer), 1);
    WORD dc16 = WOWHandle16(thunked.dc, WOW_TYPE_HDC);
    ASSERT_NE(dc16, 0);
    ASSERT_EQ(Form_PlayEMF16(h, dc16, &outer16), 1);
    for (POINT p : {POINT{100, 100}, POINT{250, 200}, POINT{399, 299}, POINT{400, 300}, POINT{98, 98}})
        EXPECT_EQ(thunked.At(p.x, p.y), direct.At(p.x, p.y)) << p.x << "," << p.y;
    EXPECT_EQ(thunked.At(250, 200), kRed);
    EXPECT_EQ(Form_PlayEMF16(h, WORD(dc16 + 2), &outer16), 0);  // a handle never given out
    EXPECT_EQ(Form_PlayEMF16(h, dc16, nullptr), 0);
    Form_Close(h);
}

// Pictures recorded as run-length codes, as Form_StretchDIBits writes them, play back: each
// pixel (10 x 10 on the canvas) against the test's own reading of the codes.
TEST_F(Player, RunLengthPicturesRecordedByTheFormArePlayed)
{
    const std::vector<DWORD> table = {0x000000, kRed, kGreen, kBlue};
    struct Case {
        const char* what;
        WORD bits;
        std::vector<BYTE> codes;
    };
    const Case cases[] = {
        {"RLE8", 8,
         {8, 1, 0, 0,                        // a run of 8
          3, 2, 0, 5, 0, 1, 2, 3, 0, 0, 0, 0,  // a run of 3, then 5 as they are (padded)
          4, 3, 4, 0, 0, 0, 0, 3, 1, 2, 3, 0, 5, 1, 0, 0, 2, 0, 2, 1, 2, 2, 2, 3, 0, 0, 8, 2, 0, 1}},
        {"RLE4", 4,
         {8, 0x12, 0, 0,                              // alternating 1 and 2
          0, 6, 0x30, 0x12, 0x03, 0, 2, 0x11, 0, 0,   // 6 as they are (padded), a run of 2
          4, 0x33, 4, 0x22, 0, 0, 0, 3, 0x12, 0x30, 5, 0x01, 0, 0, 8, 0x30, 0, 0, 1, 0x10, 7, 0x20, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hxt::sandbox::MakeParents(hxt::sandbox::MapPath(std::string(path)));
        FORMINFO1 fi = UnitPage();
        HFORM h = Form_Create(path, "RLE", "", &fi, sizeof fi, nullptr, 0);
        ASSERT_NE(h, nullptr);
        Dib d = RunLengthDib(c.bits, 8, 6, table, c.codes);
        const Bytes info = d.Info();
        ASSERT_EQ(Form_StretchDIBits(h, 0, 99, 99, 80, 60, 0, 0, 8, 6, d.bits.data(),
                                     reinterpret_cast<const BITMAPINFO*>(info.data()), nullptr, SRCCOPY, nullptr,
                                     nullptr, nullptr),
                  1);
        ASSERT_TRUE(Form_Close(h));
        h = Form_Open(path);
        ASSERT_NE(h, nullptr);
        Canvas canvas(1000, 1000);
        RECT outer{0, 0, 1000, 1000};
        EXPECT_EQ(Form_PlayEMF(h, canvas.dc, &outer), 1);
        Form_Close(h);
        // The form draws its pictures in the halftone stretch mode, which smooths the cells'
        // edges: each cell's middle is nearest its own colour.
        auto nearest = [&](DWORD px) {
            size_t best = 0;
            int bestDistance = 1 << 30;
            for (size_t i = 0; i < table.size(); ++i) {
                int d = 0;
                for (int shift : {0, 8, 16})
                    d += std::abs(int((px >> shift) & 0xFF) - int((table[i] >> shift) & 0xFF));
                if (d < bestDistance)
                    best = i, bestDistance = d;
            }
            return int(best);
        };
        const auto want = ReadRunLength(c.codes, 8, 6, c.bits == 4);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(nearest(canvas.At(105 + 10 * x, 105 + 10 * y)), want[size_t(y)][size_t(x)]) << x << "," << y;
    }
}

// A form recorded with shapes, text and pictures, one of which cannot be had (its bits lie
// behind a selector not in use): the form is written whole but for that picture, and plays.
TEST_F(Player, AFormWithOnePictureThatCannotBeHadKeepsTheRest)
{
    hxt::sandbox::MakeParents(hxt::sandbox::MapPath(std::string(path)));
    FORMINFO1 fi = UnitPage();
    HFORM h = Form_Create(path, "Kept", "", &fi, sizeof fi, nullptr, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Form_Write(h, "HXL", 3), 3);
    BRUSH16 brush = Brush(0, 0x00FF00);
    POINT16 box[2] = {{10, 10}, {90, 90}};
    EXPECT_EQ(Form_Output(h, 6, 2, box, nullptr, &brush, nullptr, nullptr), 1);
    char text[] = "Form";
    EXPECT_EQ(Form_ExtTextOut(h, 20, 400, nullptr, text, 4, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 4);
    Dib red = Solid24(2, 2, kRed), blue = Solid24(2, 2, kBlue);
    EXPECT_EQ(Form_StretchDIBits(h, 0, 99, 99, 100, 100, 0, 0, 2, 2, red.bits.data(),
                                 reinterpret_cast<const BITMAPINFO*>(&red.header), nullptr, SRCCOPY, nullptr,
                                 nullptr, nullptr),
              1);
    BITMAP16 lost{0, 16, 2, 2, 1, 1, 0x00170000};
    EXPECT_EQ(Form_BitBlt(h, 299, 99, &lost, 0, 0, 100, 100, SRCCOPY, nullptr, nullptr), 1);
    EXPECT_EQ(Form_StretchDIBits(h, 0, 499, 99, 100, 100, 0, 0, 2, 2, blue.bits.data(),
                                 reinterpret_cast<const BITMAPINFO*>(&blue.header), nullptr, SRCCOPY, nullptr,
                                 nullptr, nullptr),
              1);
    ASSERT_TRUE(Form_Close(h));
    const std::vector<EmfRecord> r = EmfRecords(EmfSection(ReadHost(hxt::sandbox::MapPath(std::string(path)))));
    const std::string kinds = Kinds(r);
    EXPECT_NE(kinds.find("c12"), std::string::npos) << kinds;
    EXPECT_NE(kinds.find("83"), std::string::npos) << kinds;
    EXPECT_NE(kinds.find("c19 21 c23"), std::string::npos) << kinds;  // the blit without its picture
    h = Form_Open(path);
    ASSERT_NE(h, nullptr);
    char data[4] = {};
    EXPECT_EQ(Form_Read(h, data, 4), 3);
    Canvas canvas(1000, 1000);
    RECT outer{0, 0, 1000, 1000};
    EXPECT_EQ(Form_PlayEMF(h, canvas.dc, &outer), 1);
    Form_Close(h);
    EXPECT_EQ(canvas.At(150, 150), kRed);
    EXPECT_EQ(canvas.At(350, 150), kWhiteRgb);
    EXPECT_EQ(canvas.At(550, 150), kBlue);
}

// A playback that ends early, at each record after the player made and selected its pen and
// brush (the rest of the section cut off), still gives the context its own pen and brush
// back and deletes everything it made.
TEST_F(Player, APlaybackEndedEarlyRestoresTheContextAndDeletesWhatItMade)
{
    const Bytes emf = Emf(1000, 1000,
                          {CreatePen(1, 0, 4, 0x0000FF), Select(1), CreateBrush(2, 0, 0x00FF00), Select(2),
                           CreatePen(3, 0, 1, 0), Select(3), CreatePen(4, 0, 2, 0x00FFFF),
                           StretchDib(99, 99, 10, 10, Solid24(1, 1, kBlue))});
    for (size_t cut = 20; cut < emf.size() - 108; cut += 4) {
        Canvas canvas(1000, 1000);
        HPEN ownPen = ::CreatePen(PS_SOLID, 3, RGB(1, 2, 3));
        HBRUSH ownBrush = CreateSolidBrush(RGB(4, 5, 6));
        SelectObject(canvas.dc, ownPen);
        SelectObject(canvas.dc, ownBrush);
        const size_t live = hxt::test::LiveGdiObjects();
        Bytes damaged(emf.begin(), emf.end() - long(cut));
        EXPECT_EQ(Play(UnitPage(), damaged, canvas.dc, {0, 0, 1000, 1000}), 0) << cut;
        EXPECT_EQ(hxt::test::LiveGdiObjects(), live) << cut;
        EXPECT_EQ(SelectObject(canvas.dc, GetStockObject(BLACK_PEN)), ownPen) << cut;
        EXPECT_EQ(SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH)), ownBrush) << cut;
        DeleteObject(ownPen);
        DeleteObject(ownBrush);
    }
}
