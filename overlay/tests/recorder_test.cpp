// The recording entry points: which records each call writes, their exact bytes, and the
// state cache within one recording.
#include "fault_control.h"
#include "memory_control.h"
#include "overlay/ovlform/formobject.h"
#include "recorder_fixture.h"

using namespace formtest;

namespace {

using Words = std::vector<DWORD>;

// The records a call added after those already in the picture, by closing a copy of the
// recording: each test records into a fresh form and reads from `from` on, before the end.
std::vector<EmfRecord> After(const std::vector<EmfRecord>& all, size_t from)
{
    return {all.begin() + DWORD(from), all.end() - 1};
}

constexpr size_t kStart = 6;  // header and start block

const EmfRecord* Find(const std::vector<EmfRecord>& r, DWORD type, size_t nth = 0)
{
    for (const auto& rec : r)
        if (rec.type == type && nth-- == 0)
            return &rec;
    return nullptr;
}

Words WordsOf(const EmfRecord* r) { return r ? r->Words() : Words{}; }

}  // namespace

TEST_F(Recording, RectanglesWriteOnlyWhatChanged)
{
    HFORM h = Create();
    ASSERT_NE(h, nullptr);
    PEN16 pen = Pen(0, 3, 0x0000FF);
    BRUSH16 brush = Brush(0, 0x00FF00);
    DRAWMODE16 mode = DrawMode(13, 2, 0x112233, 0x445566);
    RECT16 clip = {5, 6, 700, 800};
    POINT16 box[2] = {{10, 20}, {300, 400}};
    EXPECT_EQ(Form_Output(h, 6, 2, box, &pen, &brush, &mode, &clip), 1);
    EXPECT_EQ(Form_Output(h, 6, 2, box, &pen, &brush, &mode, &clip), 1);
    auto r = After(CloseAndRead(h), kStart);
    // The second rectangle: its comment, the shape and the closing comment only.
    ASSERT_EQ(Kinds(r), "c12 c24 c25 c28 75 40 38 37 39 37 18 24 25 20 43 c23 c12 43 c23");
    // Comment 24: the code, then the pen's 16 bytes (cbData 17, nSize 17 + 13 -> 32).
    const auto& penComment = r[1].bytes;
    ASSERT_EQ(penComment.size(), 32u);
    EXPECT_EQ(U32(penComment, 0), 70u);
    EXPECT_EQ(U32(penComment, 8), 17u);
    EXPECT_EQ(penComment[12], 24);
    EXPECT_EQ(std::vector<uint8_t>(penComment.begin() + 13, penComment.begin() + 29),
              (std::vector<uint8_t>{0, 0, 16, 0, 3, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(penComment.begin() + 29, penComment.end()), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(r[2].bytes.size(), 32u);  // brush comment: 1 + 16 bytes
    EXPECT_EQ(r[3].bytes.size(), 56u);  // draw mode: 1 + 42 bytes
    EXPECT_EQ(r[3].bytes[12], 28);
    EXPECT_EQ(r[4].Words(), (Words{75, 68, 48, 5, 32, 1, 1, 16, 5, 6, 700, 800, 5, 6, 700, 800, 0}));
    EXPECT_EQ(r[5].Words(), (Words{40, 12, 1}));
    EXPECT_EQ(r[6].Words(), (Words{38, 28, 1, 0, 3, 0, 0x0000FF}));
    EXPECT_EQ(r[7].Words(), (Words{37, 12, 1}));
    EXPECT_EQ(r[8].Words(), (Words{39, 24, 2, 0, 0x00FF00, 0}));
    EXPECT_EQ(r[9].Words(), (Words{37, 12, 2}));
    EXPECT_EQ(r[10].Words(), (Words{18, 12, 2}));
    EXPECT_EQ(r[11].Words(), (Words{24, 12, 0x112233}));
    EXPECT_EQ(r[12].Words(), (Words{25, 12, 0x445566}));
    EXPECT_EQ(r[13].Words(), (Words{20, 12, 13}));
    EXPECT_EQ(r[14].Words(), (Words{43, 24, 10, 20, 300, 400}));
}

TEST_F(Recording, PensAndBrushesOfEveryKind)
{
    HFORM h = Create();
    ASSERT_NE(h, nullptr);
    POINT16 box[2] = {{0, 0}, {8, 8}};
    DRAWMODE16 mode = DrawMode(13, 1, 0x0000FF, 0xFFFFFF);
    PEN16 none = Pen(5, 4, 0x123456), wide0 = Pen(0, 0, 0x10), odd = Pen(9, 2, 0x20);
    BRUSH16 hatched = Brush(2, 0x00AA00, 3);
    BRUSH16 mono = Brush(4, 0);
    mono.length = 28;
    mono.patternWidth = 8;
    mono.patternHeight = 8;
    const BYTE rows[8] = {0xF0, 0x0F, 0xAA, 0x55, 0xFF, 0x00, 0x81, 0x42};
    std::memcpy(mono.pattern, rows, 8);
    BRUSH16 color = Brush(6, 0);
    color.length = 20 + 12;
    color.patternWidth = 2;
    color.patternHeight = 2;
    const BYTE rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::memcpy(color.pattern, rgb, 12);

    Form_Output(h, 6, 2, box, &none, &hatched, &mode, nullptr);
    Form_Output(h, 6, 2, box, &wide0, &mono, &mode, nullptr);
    Form_Output(h, 6, 2, box, &odd, &color, &mode, nullptr);
    Form_Output(h, 6, 2, box, nullptr, nullptr, &mode, nullptr);
    auto r = After(CloseAndRead(h), kStart);
    // A null pen: comment 24, the stock null pen after the start pen is deleted (which clears
    // every slot), no CREATEPEN; the hatched brush then takes index 1.
    EXPECT_EQ(Kinds(r).rfind("c12 c24 c25 c28 40 37 39 37 18 24 25", 0), 0u) << Kinds(r);
    EXPECT_EQ(WordsOf(Find(r, 40, 0)), (Words{40, 12, 1}));
    EXPECT_EQ(WordsOf(Find(r, 37, 0)), (Words{37, 12, 0x80000008}));
    EXPECT_EQ(WordsOf(Find(r, 39, 0)), (Words{39, 24, 1, 2, 0x00AA00, 3}));
    // Width 0 is written as 1, a style beyond 6 as solid; the pen takes index 2.
    EXPECT_EQ(WordsOf(Find(r, 38, 0)), (Words{38, 28, 2, 0, 1, 0, 0x10}));
    EXPECT_EQ(WordsOf(Find(r, 38, 1)), (Words{38, 28, 2, 0, 2, 0, 0x20}));
    // The monochrome pattern: its colours from the draw mode, rows bottom-up.
    const EmfRecord* m = Find(r, 93);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Words(0, 8), (Words{93, 112, 1, 0, 32, 48, 80, 32}));
    EXPECT_EQ(m->Words(8, 20),
              (Words{40, 8, 8, 0x10001, 0, 0, 0, 0, 0, 0, 0x00FF0000, 0x00FFFFFF}));
    EXPECT_EQ(m->bytes[80], 0x42);   // last pattern row first
    EXPECT_EQ(m->bytes[108], 0xF0);  // first row last
    // The 24-bit pattern: 2 x 2 pixels in padded rows, bottom-up.
    const EmfRecord* p = Find(r, 94);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Words(0, 8), (Words{94, 88, 1, 0, 32, 40, 72, 16}));
    EXPECT_EQ(std::vector<uint8_t>(p->bytes.begin() + 72, p->bytes.end()),
              (std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}));
    // No pen and no brush: comments 26 and 27 of three zero bytes, then the stock objects.
    const EmfRecord* noPen = nullptr;
    for (const auto& rec : r)
        if (rec.type == 70 && rec.bytes[12] == 26)
            noPen = &rec;
    EXPECT_EQ(WordsOf(noPen), (Words{70, 20, 4, 26, 0}));
    EXPECT_NE(Kinds(r).find("c12 c26 c27 40 37 37 43 c23"), std::string::npos) << Kinds(r);
    EXPECT_EQ(WordsOf(&r[r.size() - 3]), (Words{37, 12, 0x80000005}));
}

TEST_F(Recording, EveryOutputStyle)
{
    HFORM h = Create();
    ASSERT_NE(h, nullptr);
    PEN16 pen = Pen(0, 1, 0);
    BRUSH16 brush = Brush(0, 0xFFFFFF);
    DRAWMODE16 mode = DrawMode(13, 2, 0, 0xFFFFFF);
    POINT16 four[4] = {{10, 20}, {110, 220}, {110, 20}, {10, 220}};
    POINT16 three[3] = {{1, 2}, {30, 40}, {50, 6}};
    // Establish the state once, so each call below writes its own records only.
    Form_Output(h, 80, 0, nullptr, &pen, &brush, &mode, nullptr);
    struct Case {
        LONG style;
        LONG count;
        const void* points;
        const char* kinds;  // records between the call's comments
        DWORD type;         // the drawing record checked
        Words words;
    };
    const std::vector<Case> cases = {
        {3, 4, four, "c2 57 45 c23", 45, {45, 40, 10, 20, 110, 220, 110, 20, 10, 220}},
        {23, 4, four, "c8 47 c23", 47, {47, 40, 10, 20, 110, 220, 110, 20, 10, 220}},
        {39, 4, four, "c4 46 c23", 46, {46, 40, 10, 20, 110, 220, 110, 20, 10, 220}},
        {7, 2, four, "c6 42 c23", 42, {42, 24, 10, 20, 110, 220}},
        {55, 2, four, "c5 42 c23", 42, {42, 24, 10, 20, 110, 220}},
        {72, 3, four, "c13 44 c23", 44, {44, 32, 10, 20, 110, 220, 110, 20}},
        {18, 3, three, "c10 87 c23", 87, {87, 44, 0, 0, DWORD(-1), DWORD(-1), 3, 0x20001, 0x28001E, 0x60032, 0}},
        {1, 3, three, "c9 85 c23", 85, {85, 44, 0, 0, DWORD(-1), DWORD(-1), 3, 0x20001, 0x28001E, 0x60032, 0}},
        {20, 3, three, "c15 19 86 c23", 19, {19, 12, 2}},
        {22, 3, three, "c1 19 86 c23", 19, {19, 12, 1}},
        {80, 0, nullptr, "c3 c23", 0, {}},
        {81, 0, nullptr, "c7 c23", 0, {}},
    };
    std::vector<std::string> got;
    for (const Case& c : cases)
        EXPECT_EQ(Form_Output(h, c.style, c.count, c.points, &pen, &brush, &mode, nullptr), 1) << c.style;
    EXPECT_EQ(Form_Output(h, 2, 2, four, &pen, &brush, &mode, nullptr), -1);  // not a style
    EXPECT_EQ(Form_Output(h, 6, 1, four, &pen, &brush, &mode, nullptr), 0);   // too few points
    EXPECT_EQ(Form_Output(nullptr, 6, 2, four, &pen, &brush, &mode, nullptr), 0);
    auto all = CloseAndRead(h);
    auto r = After(all, kStart);
    std::string kinds = Kinds(r);
    // The first call set the state; then each case in turn.
    size_t at = kinds.find("c23") + 4;
    for (const Case& c : cases) {
        std::string want = c.kinds;
        EXPECT_EQ(kinds.substr(at, want.size()), want) << c.style;
        at += want.size() + 1;
    }
    EXPECT_EQ(at, kinds.size() + 1);  // the refused calls wrote nothing
    for (const Case& c : cases)
        if (c.type) {
            bool found = false;
            for (const auto& rec : r)
                found |= rec.Words() == c.words;
            EXPECT_TRUE(found) << c.style;
        }
}

TEST_F(Recording, ScanLinesAndPolygonLists)
{
    HFORM h = Create();
    ASSERT_NE(h, nullptr);
    BRUSH16 brush = Brush(0, 0x000000);
    PEN16 pen = Pen(0, 1, 0x0000FF);
    POINT16 scan[3] = {{0, 10}, {5, 20}, {30, 40}};
    EXPECT_EQ(Form_Output(h, 4, 3, scan, &pen, &brush, nullptr, nullptr), 1);
    EXPECT_EQ(Form_Output(h, 4, 3, scan, &pen, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(Form_Output(h, 4, 0, nullptr, &pen, &brush, nullptr, nullptr), 0);
    // Two blocks of one segment each: count 2, the y point, the segment, a 16-bit word.
    BYTE blocks[2 * 12] = {};
    const int16_t block1[] = {2, 0, 50, 1, 9, 2}, block2[] = {2, 0, 60, 3, 7, 2};
    std::memcpy(blocks, block1, 12);
    std::memcpy(blocks + 12, block2, 12);
    EXPECT_EQ(Form_Output(h, 5, 2, blocks, nullptr, &brush, nullptr, nullptr), 1);
    // Two triangles: the point counts, then the points.
    const int16_t list[] = {3, 3, 0, 0, 10, 0, 0, 10, 20, 20, 30, 20, 20, 30};
    EXPECT_EQ(Form_Output(h, 0x4014, 2, list, &pen, &brush, nullptr, nullptr), 1);
    EXPECT_EQ(Form_Output(h, 0x4016, 2, list, &pen, &brush, nullptr, nullptr), 1);
    auto r = After(CloseAndRead(h), kStart);
    std::string kinds = Kinds(r);
    EXPECT_EQ(WordsOf(Find(r, 43, 0)), (Words{43, 24, 5, 10, 20, 12}));
    EXPECT_EQ(WordsOf(Find(r, 43, 1)), (Words{43, 24, 30, 10, 40, 12}));
    // No brush comment for scan lines. With a brush the null pen is selected, then the brush;
    // with a pen only, lines along the scan line.
    EXPECT_EQ(kinds.rfind("c14 c24 40 37 39 37 43 43 c23 c14 c24 38 37 27 54 27 54 c23", 0), 0u) << kinds;
    EXPECT_EQ(WordsOf(Find(r, 27, 0)), (Words{27, 16, 5, 10}));
    EXPECT_EQ(WordsOf(Find(r, 54, 0)), (Words{54, 16, 20, 10}));
    EXPECT_EQ(WordsOf(Find(r, 54, 1)), (Words{54, 16, 40, 10}));
    EXPECT_NE(kinds.find("c14 c23"), std::string::npos);  // scan lines without points
    EXPECT_EQ(WordsOf(Find(r, 43, 2)), (Words{43, 24, 1, 50, 9, 52}));
    EXPECT_EQ(WordsOf(Find(r, 43, 3)), (Words{43, 24, 3, 60, 7, 62}));
    EXPECT_NE(kinds.find("c11 c26 40 37 43 43 c23"), std::string::npos) << kinds;
    const Words poly = {8,  32 + 8 + 48, 0, 0, DWORD(-1), DWORD(-1), 2, 6, 3, 3, 0, 0, 10, 0, 0, 10,
                        20, 20,          30, 20, 20, 30};
    EXPECT_EQ(WordsOf(Find(r, 8, 0)), poly);
    EXPECT_NE(kinds.find("c16 c24 38 37 19 8 c23 c17 19 8 c23"), std::string::npos) << kinds;
    EXPECT_EQ(WordsOf(Find(r, 19, 0)), (Words{19, 12, 2}));
    EXPECT_EQ(WordsOf(Find(r, 19, 1)), (Words{19, 12, 1}));
}

TEST_F(Recording, PixelsAndText)
{
    HFORM h = Create();
    ASSERT_NE(h, nullptr);
    DRAWMODE16 mode = DrawMode(13, 1, 0x0000FF, 0xFFFFFF);
    mode.textColorPhysical = 0x0000FE;
    RECT16 clip = {0, 0, 500, 500};
    BYTE font[54];
    for (int i = 0; i < 54; ++i)
        font[i] = BYTE(i);
    EXPECT_EQ(Form_ExtTextOut(h, 100, 200, &clip, "abcde", 5, font, &mode, nullptr, nullptr, nullptr, 0), 5);
    const int16_t widths[4] = {10, 20, 30, -5};
    RECT16 opaque = {1, 2, 3, 4};
    EXPECT_EQ(Form_ExtTextOut(h, 300, 400, nullptr, "wxyz", 4, font, &mode, nullptr, widths, &opaque, 2), 4);
    EXPECT_EQ(Form_ExtTextOut(h, 1, 1, nullptr, "abc", -3, font, &mode, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(Form_ExtTextOut(h, 1, 1, nullptr, "abc", 0, font, &mode, nullptr, nullptr, nullptr, 0), 0);
    // A pixel after a clip was set resets clipping first.
    EXPECT_EQ(Form_Pixel(h, 7, 8, 0x00ABCDEF, &mode), 1);
    EXPECT_EQ(Form_Pixel(h, 9, 9, 0x1, &mode), 1);
    auto r = After(CloseAndRead(h), kStart);
    EXPECT_EQ(Kinds(r), "c20 c28 c29 75 18 24 25 20 24 22 27 37 83 c23 "
                        "c20 75 24 22 27 37 83 c23 "
                        "c18 15 c23 c18 15 c23");
    EXPECT_EQ(r[8].Words(), (Words{24, 12, 0x0000FE}));  // the physical text colour
    EXPECT_EQ(r[9].Words(), (Words{22, 12, 25}));
    EXPECT_EQ(r[10].Words(), (Words{27, 16, 100, 200}));
    EXPECT_EQ(r[11].Words(), (Words{37, 12, 0x8000000D}));
    EXPECT_EQ(r[2].bytes.size(), 68u);  // the font: 1 + 54 bytes
    EXPECT_EQ(std::vector<uint8_t>(r[2].bytes.begin() + 13, r[2].bytes.begin() + 67),
              std::vector<uint8_t>(font, font + 54));
    // Five characters: the string padded to 8, five advances of 48.
    const Words text5 = {83, 104, 0, 0, DWORD(-1), DWORD(-1), 1, 0, 0, 0, 0, 5, 76, 0, 0, 0, 0, 0, 84,
                         0x64636261, 0x65, 48, 48, 48, 48, 48};
    EXPECT_EQ(r[12].Words(), text5);
    // Text without a clip is still placed at its own position; widths widened, the
    // opaque rectangle and options as given.
    EXPECT_EQ(r[15].Words(), (Words{75, 20, 0, 5, 0}));
    EXPECT_EQ(r[18].Words(), (Words{27, 16, 300, 400}));
    const Words text4 = {83, 96, 0, 0, DWORD(-1), DWORD(-1), 1, 0, 0, 0, 0, 4, 76, 2, 1, 2, 3, 4, 80,
                         0x7A797877, 10, 20, 30, DWORD(-5)};
    EXPECT_EQ(r[20].Words(), text4);
    EXPECT_EQ(r[23].Words(), (Words{15, 20, 7, 8, 0x00ABCDEF}));
}

TEST_F(Recording, PicturesOfEveryDepth)
{
    HFORM h = Create();
    ASSERT_NE(h, nullptr);
    struct Dib {
        BITMAPINFOHEADER h;
        RGBQUAD colors[16];
    };
    // A 4-bit 10 x 2 picture: 104 bytes of header and table, rows of 8 bytes.
    Dib four{};
    four.h = {40, 10, 2, 1, 4, 0, 0, 0, 0, 16, 0};
    for (int i = 0; i < 16; ++i)
        four.colors[i] = {BYTE(i * 16), BYTE(i), BYTE(255 - i), 0};
    BYTE fourBits[16];
    for (int i = 0; i < 16; ++i)
        fourBits[i] = BYTE(i * 17);
    EXPECT_EQ(Form_StretchDIBits(h, 0, 10, 20, 100, 40, 0, 0, 10, 2, fourBits, reinterpret_cast<BITMAPINFO*>(&four),
                                 nullptr, SRCCOPY, nullptr, nullptr, nullptr),
              1);
    // A 24-bit picture of 300 colours stays 24-bit.
    BITMAPINFOHEADER many = Header24(300, 1);
    std::vector<BYTE> manyBits(900);
    for (int x = 0; x < 300; ++x)
        manyBits[3 * x] = BYTE(x), manyBits[3 * x + 1] = BYTE(x >> 8);
    Form_StretchDIBits(h, 0, 0, 0, 300, 1, 0, 0, 300, 1, manyBits.data(), reinterpret_cast<BITMAPINFO*>(&many),
                       nullptr, SRCCOPY, nullptr, nullptr, nullptr);
    // A 24-bit picture of three colours becomes 4-bit; the image size field is divided by 6.
    BITMAPINFOHEADER few = Header24(3, 1);
    few.biSizeImage = 12;
    const BYTE fewBits[12] = {0, 0, 255, 0, 255, 0, 255, 0, 0};
    Form_StretchDIBits(h, 0, 5, 6, 3, 1, 0, 0, 3, 1, fewBits, reinterpret_cast<BITMAPINFO*>(&few), nullptr,
                       0x00EE0086, nullptr, nullptr, nullptr);
    // No bitmap information: a rectangle with the brush.
    BRUSH16 brush = Brush(0, 0x00FF00);
    EXPECT_EQ(Form_StretchDIBits(h, 0, 1, 2, 3, 4, 0, 0, 3, 4, fewBits, nullptr, nullptr, SRCCOPY, &brush, nullptr,
                                 nullptr),
              1);
    auto r = After(CloseAndRead(h), kStart);
    EXPECT_EQ(Kinds(r), "c22 21 81 c23 c22 21 81 c23 c22 21 81 c23 c12 c26 c25 40 37 39 37 43 c23");
    EXPECT_EQ(r[1].Words(), (Words{21, 12, 4}));
    const EmfRecord* p4 = Find(r, 81, 0);
    ASSERT_NE(p4, nullptr);
    EXPECT_EQ(p4->Words(0, 20),
              (Words{81, 200, 0, 0, DWORD(-1), DWORD(-1), 10, 20, 0, 0, 10, 2, 80, 104, 184, 16, 0, SRCCOPY, 100, 40}));
    EXPECT_EQ(std::vector<uint8_t>(p4->bytes.begin() + 184, p4->bytes.end()),
              std::vector<uint8_t>(fourBits, fourBits + 16));
    const EmfRecord* p24 = Find(r, 81, 1);
    ASSERT_NE(p24, nullptr);
    EXPECT_EQ(p24->Word(13), 40u);   // cbBmiSrc
    EXPECT_EQ(p24->Word(14), 120u);  // offBitsSrc
    EXPECT_EQ(p24->Word(15), 900u);
    const EmfRecord* pFew = Find(r, 81, 2);
    ASSERT_NE(pFew, nullptr);
    EXPECT_EQ(pFew->Words(0, 20),
              (Words{81, 188, 0, 0, DWORD(-1), DWORD(-1), 5, 6, 0, 0, 3, 1, 80, 104, 184, 4, 0, 0x00EE0086, 3, 1}));
    EXPECT_EQ(pFew->Word(20 + 3), 0x40001u);  // 1 plane, 4 bits
    EXPECT_EQ(pFew->Word(20 + 5), 2u);        // 12 / 6
    EXPECT_EQ(pFew->Word(30), 0x00FF0000u);   // first colour: red
    EXPECT_EQ(pFew->bytes[184], 0x01);
    EXPECT_EQ(pFew->bytes[185], 0x20);
    EXPECT_EQ(WordsOf(Find(r, 43)), (Words{43, 24, 1, 2, 4, 6}));
}

TEST_F(Recording, Blits)
{
    HFORM h = Create();
    ASSERT_NE(h, nullptr);
    BRUSH16 brush = Brush(0, 0x00FF00);
    DRAWMODE16 mode = DrawMode(13, 2, 0, 0xFFFFFF);
    RECT16 clip = {0, 0, 50, 50};
    // Without a source: a rectangle with the brush, no pen and no clip.
    POINT16 box[2] = {{0, 0}, {9, 9}};
    Form_Output(h, 6, 2, box, nullptr, &brush, &mode, &clip);
    EXPECT_EQ(Form_BitBlt(h, 10, 20, nullptr, 0, 0, 30, 40, SRCCOPY, &brush, &mode), 1);
    EXPECT_EQ(Form_StretchBlt(h, 1, 2, 3, 4, nullptr, 0, 0, 5, 5, SRCCOPY, &brush, &mode, &clip), 1);
    // A device bitmap of a kind that is not converted: the call's records, no picture.
    BITMAP16 planar4{0, 8, 8, 4, 1, 4, 0x00170000};
    EXPECT_EQ(Form_BitBlt(h, 0, 0, &planar4, 0, 0, 8, 8, SRCCOPY, &brush, &mode), 1);
    EXPECT_EQ(Form_StretchBlt(h, 0, 0, 16, 16, &planar4, 0, 0, 8, 8, SRCCOPY, &brush, &mode, &clip), 1);
    EXPECT_EQ(Form_BitBlt(nullptr, 0, 0, &planar4, 0, 0, 8, 8, SRCCOPY, &brush, &mode), 0);
    auto r = After(CloseAndRead(h), kStart);
    EXPECT_EQ(Kinds(r), "c12 c26 c25 c28 75 40 37 39 37 18 24 25 20 43 c23 "
                        "c12 75 43 c23 c12 43 c23 "
                        "c19 21 c23 c21 75 21 c23");
    EXPECT_EQ(WordsOf(Find(r, 43, 1)), (Words{43, 24, 10, 20, 40, 60}));
    EXPECT_EQ(WordsOf(Find(r, 43, 2)), (Words{43, 24, 1, 2, 4, 6}));
}

TEST_F(Recording, ADeviceBitmapOutOfReachDropsOnlyItsPicture)
{
    // The bits of a device bitmap lie behind a 16:16 address whose selector is not in use:
    // that picture is dropped, the blit's other records and the shape after it are kept.
    HFORM h = Create();
    ASSERT_NE(h, nullptr);
    BITMAP16 mono{0, 16, 2, 2, 1, 1, 0x00170000};
    EXPECT_EQ(Form_BitBlt(h, 0, 0, &mono, 0, 0, 16, 2, SRCCOPY, nullptr, nullptr), 1);
    POINT16 box[2] = {{1, 2}, {3, 4}};
    EXPECT_EQ(Form_Output(h, 6, 2, box, nullptr, nullptr, nullptr, nullptr), 1);
    auto r = After(CloseAndRead(h), kStart);
    EXPECT_EQ(Kinds(r), "c19 21 c23 c12 c26 40 37 43 c23");
}

// A failure at each file step and at each allocation of a recording, in turn: the form is
// whole (its data, and its picture with everything recorded) or Form_Close fails and leaves
// no form; no recording file and no temporary metafile stay behind either way.
// With and without a clip region on the shape.
class RecordingSweep : public Recording, public testing::WithParamInterface<bool> {};

TEST_P(RecordingSweep, EveryFailingStepEndsWholeOrWithoutAFile)
{
    const bool clipped = GetParam();
    bool started = false;  // the last recording's picture writer started
    auto record = [&]() -> BOOL {
        HFORM h = Create();
        started = h && EmfIsOpen(&AsForm(h)->emf);
        if (!h)
            return FALSE;
        PEN16 pen = Pen(0, 3, 0x0000FF);
        BRUSH16 brush = Brush(0, 0x00FF00);
        DRAWMODE16 mode = DrawMode(13, 2, 0x112233, 0x445566);
        RECT16 clip = {5, 6, 700, 800};
        POINT16 box[2] = {{10, 20}, {300, 400}};
        Form_Write(h, "HXL01", 5);
        Form_Output(h, 6, 2, box, &pen, &brush, &mode, clipped ? &clip : nullptr);
        Form_Pixel(h, 50, 60, 0x123456, &mode);
        Form_Write(h, "END", 3);
        return Form_Close(h);
    };
    ASSERT_TRUE(record());
    const std::vector<uint8_t> whole = ReadHost(Host());
    const std::vector<uint8_t> picture = EmfSection(whole);
    ASSERT_FALSE(picture.empty());
    std::filesystem::remove(Host());
    hxt::test::FailNthFileStep(0);
    ASSERT_TRUE(record());
    const long steps = hxt::test::FileSteps();
    std::filesystem::remove(Host());
    hxt::test::ResetAllocationCount();
    ASSERT_TRUE(record());
    const long blocks = hxt::test::AllocationCount();
    std::filesystem::remove(Host());
    ASSERT_GT(steps, 3);
    ASSERT_GT(blocks, 3);

    const FORMHEADER wholeHeader = HeaderOf(whole);

    // A form whose picture writer could not start is whole without a picture.
    auto check = [&](const std::string& what, BOOL closed) {
        struct stat st {};
        const bool exists = stat(Host().c_str(), &st) == 0;
        if (closed) {
            ASSERT_TRUE(exists) << what;
            // Whole: the same bytes as the form recorded without a failure, or, when the
            // writer did not start, the same data and no picture.
            const std::vector<uint8_t> got = ReadHost(Host());
            const FORMHEADER h = HeaderOf(got);
            const bool noPicture = !started && h.dwEmfOffset == 0 && h.dwEmfLength == 0 &&
                                   got.size() == wholeHeader.dwDataOffset + wholeHeader.dwDataLength &&
                                   std::equal(got.begin() + 60, got.end(), whole.begin() + 60);
            EXPECT_TRUE(got == whole || noPicture) << what << ": " << got.size() << " bytes, EMF length " << h.dwEmfLength;
        } else {
            EXPECT_FALSE(exists) << what;
        }
        EXPECT_EQ(FilesIn("C:\\forms"), (closed ? std::vector<std::string>{"logo.olf"} : std::vector<std::string>{}))
            << what;
        for (const std::string& f : FilesIn("C:\\WINDOWS\\TEMP")) {
            ADD_FAILURE() << what << ": " << f << " left behind";
            std::filesystem::remove(hxt::sandbox::MapPath("C:\\WINDOWS\\TEMP\\" + f));
        }
        std::filesystem::remove(Host());
    };
    for (long n = 1; n <= steps; ++n) {
        hxt::test::FailNthFileStep(n);
        const BOOL closed = record();
        hxt::test::FailNthFileStep(0);
        check("file step " + std::to_string(n), closed);
    }
    for (long n = 1; n <= blocks; ++n) {
        const size_t live = hxt::test::LiveBlocks();
        BOOL closed;
        {
            hxt::test::ScopedAllocationFailure fail(n);
            closed = record();
        }
        check("allocation " + std::to_string(n), closed);
        EXPECT_EQ(hxt::test::LiveBlocks(), live) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Clip, RecordingSweep, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Clipped" : "Unclipped"; });

// The finished picture gone before Form_Close reads it back: the form fails and leaves
// nothing, rather than passing as a form without a picture.
TEST_F(Recording, APictureThatCannotBeReadBackFailsTheForm)
{
    HFORM h = Create();
    ASSERT_NE(h, nullptr);
    POINT16 px[1] = {{5, 5}};
    DRAWMODE16 mode = DrawMode(13, 2, 0, 0xFFFFFF);
    EXPECT_EQ(Form_Write(h, "HXL01", 5), 5);
    Form_Pixel(h, px[0].x, px[0].y, 0x123456, &mode);
    const std::string picture = AsForm(h)->emfTempName;
    ASSERT_FALSE(picture.empty());
    ASSERT_TRUE(std::filesystem::remove(hxt::sandbox::MapPath(picture)));
    EXPECT_FALSE(Form_Close(h));
    struct stat st {};
    EXPECT_NE(stat(Host().c_str(), &st), 0);
    EXPECT_TRUE(FilesIn("C:\\forms").empty());
    EXPECT_TRUE(FilesIn("C:\\WINDOWS\\TEMP").empty());
}
