// The picture of a form recorded through ovlform: the header record and its description,
// the start block of every recording, object indices, bounds and the form's completion.
#include <fstream>

#include "file_control.h"
#include "memory_control.h"
#include "recorder_fixture.h"

using namespace formtest;

namespace {

using Words = std::vector<DWORD>;

// The UTF-16 description of a header record: nDescription units from offDescription.
std::u16string Description(const EmfRecord& header)
{
    std::u16string s(header.Word(15), u'\0');
    std::memcpy(s.data(), header.bytes.data() + header.Word(16), 2 * s.size());
    return s;
}

}  // namespace

TEST_F(Recording, AFormClosedAtOnceHoldsTheStartBlock)
{
    HFORM h = Create("abc", "");
    ASSERT_NE(h, nullptr);
    auto emfBytes = [&] { return EmfSection(ReadHost(Host())); };
    ASSERT_TRUE(Form_Close(h));
    auto emf = emfBytes();
    auto r = EmfRecords(emf);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(Kinds(r), "1 c31 38 37 75 c23 14");

    // Header: bounds as nothing grew them, the frame and sizes of the page, 7 records, pen 1.
    const Words header = {1,     120,   65535, 65535, 0,   0,   423, 423, 21166, 27516, 0x464D4520, 0x10000,
                          DWORD(emf.size()), 7, 2, 10, 100, 0, 5100, 6600, 215, 279, 0, 0, 0};
    EXPECT_EQ(r[0].Words(0, 25), header);
    EXPECT_EQ(Description(r[0]), std::u16string(u"abc$$$$\0\0\0", 10));
    EXPECT_EQ(r[1].Words(), (Words{70, 16, 1, 31}));
    EXPECT_EQ(r[2].Words(), (Words{38, 28, 1, 0, 1, 0, 0x000000}));  // solid, width 1, black
    EXPECT_EQ(r[3].Words(), (Words{37, 12, 1}));
    EXPECT_EQ(r[4].Words(), (Words{75, 20, 0, 5, 0}));  // clipping reset
    EXPECT_EQ(r[5].Words(), (Words{70, 16, 1, 23}));
    EXPECT_EQ(r[6].Words(), (Words{14, 20, 0, 16, 20}));
    // The form's data section is followed by the metafile.
    FORMHEADER fh = HeaderOf(ReadHost(Host()));
    EXPECT_EQ(fh.dwEmfOffset, fh.dwDataOffset);
    EXPECT_EQ(fh.dwEmfLength, emf.size());
}

TEST_F(Recording, DescriptionLengths)
{
    struct Case {
        std::string title, sub;
        DWORD nSize, nDescription;
        std::u16string text;  // the whole description area
    };
    std::string longTitle(600, 'T'), longSub(600, 'S');
    std::u16string cut = std::u16string(600, u'T') + u"$" + std::u16string(422, u'S');
    const std::vector<Case> cases = {
        {"abcdefghij", "", 128, 14, u"abcdefghij$$$$"},  // no zero unit after the text
        {"Logo", "Blue", 128, 14, std::u16string(u"Logo$Blue$$$\0\0", 14)},
        // Longer than the description holds: cut at 1023 characters, padded to 8 bytes.
        {longTitle, longSub, 2152, 1026, cut + std::u16string(3, u'\0')},
    };
    for (const Case& c : cases) {
        HFORM h = Create(c.title.c_str(), c.sub.c_str());
        ASSERT_NE(h, nullptr);
        auto r = CloseAndRead(h);
        ASSERT_FALSE(r.empty()) << c.title;
        EXPECT_EQ(r[0].Word(1), c.nSize) << c.title;
        EXPECT_EQ(r[0].Word(15), c.nDescription) << c.title;
        EXPECT_EQ(Description(r[0]), c.text) << c.title;
    }
}

TEST_F(Recording, HeaderCountsEveryRecordAndTracksBounds)
{
    HFORM h = Create();
    ASSERT_NE(h, nullptr);
    PEN16 pen = Pen(0, 3, 0x0000FF);
    BRUSH16 brush = Brush(0, 0x00FF00);
    POINT16 box[2] = {{10, 20}, {300, 400}};
    ASSERT_EQ(Form_Output(h, 6, 2, box, &pen, &brush, nullptr, nullptr), 1);
    ASSERT_EQ(Form_Pixel(h, 5, 900, 0xFF, nullptr), 1);
    auto emf = EmfSection(ReadHost(Host()));
    EXPECT_TRUE(emf.empty());  // the form is put in place at its close
    auto r = CloseAndRead(h);
    ASSERT_GT(r.size(), 8u);
    size_t bytes = 0;
    for (const auto& rec : r)
        bytes += rec.bytes.size();
    EXPECT_EQ(r[0].Word(12), bytes);     // nBytes
    EXPECT_EQ(r[0].Word(13), r.size());  // nRecords
    EXPECT_EQ(r[0].Word(14) & 0xFFFF, 3u);  // pen 1 and brush 2 in use
    // Bounds: both rectangle corners and the pixel.
    EXPECT_EQ(r[0].Words(2, 6), (Words{5, 20, 300, 900}));
}

TEST_F(Recording, ObjectIndices)
{
    HFORM h = Create();
    ASSERT_NE(h, nullptr);
    PEN16 red = Pen(0, 1, 0x0000FF), blue = Pen(2, 1, 0xFF0000);
    BRUSH16 solid = Brush(0, 0xFFFF00), hollow = Brush(1, 0);
    POINT16 box[2] = {{0, 0}, {10, 10}};
    // A new pen while slot 0 holds index 1: that index is deleted and taken again.
    Form_Output(h, 6, 2, box, &red, &solid, nullptr, nullptr);
    // The stock null brush while brush 2 is in use: 2 is deleted and every slot cleared.
    Form_Output(h, 6, 2, box, &red, &hollow, nullptr, nullptr);
    // The next new pen takes index 1 again, with nothing left to delete.
    Form_Output(h, 6, 2, box, &blue, &hollow, nullptr, nullptr);
    auto r = CloseAndRead(h);
    std::vector<Words> objects;
    for (const auto& rec : r)
        if (rec.type == 37 || rec.type == 38 || rec.type == 39 || rec.type == 40)
            objects.push_back({rec.type, rec.Word(2)});
    const std::vector<Words> want = {
        {38, 1}, {37, 1},                         // start block
        {40, 1}, {38, 1}, {37, 1}, {39, 2}, {37, 2},  // first rectangle
        {40, 2}, {37, 0x80000005},                  // hollow brush
        {38, 1}, {37, 1},                           // blue pen
    };
    EXPECT_EQ(objects, want);
}

TEST_F(Recording, EachRecordingStandsAlone)
{
    // The same calls recorded twice in one process give the same picture: the second
    // recording's state is written again although it equals the first one's last state.
    auto record = [&] {
        HFORM h = Create();
        EXPECT_NE(h, nullptr);
        PEN16 pen = Pen(0, 1, 0);
        pen.length = 0;  // equal to the start pen
        BRUSH16 brush = Brush(0, 0x808080);
        DRAWMODE16 mode = DrawMode(13, 1, 0x0000FF, 0x00FFFF);
        POINT16 box[2] = {{40, 40}, {80, 90}};
        Form_Output(h, 6, 2, box, &pen, &brush, &mode, nullptr);
        Form_ExtTextOut(h, 50, 60, nullptr, "Hi", 2, nullptr, &mode, nullptr, nullptr, nullptr, 0);
        Form_Output(h, 6, 2, box, &pen, &brush, &mode, nullptr);
        return CloseAndRead(h);
    };
    auto first = record();
    auto second = record();
    ASSERT_EQ(Kinds(first), Kinds(second));
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].bytes, second[i].bytes) << "record " << i;
    EXPECT_NE(Kinds(second).find("18 24 25 20"), std::string::npos);  // the draw mode
}

TEST_F(Recording, ALostWriteLeavesTheOldFormInPlace)
{
    // A complete form is at the path; a second one fails while its picture is recorded.
    HFORM h = Create("Old");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Form_Write(h, "OLD", 3), 3);
    ASSERT_TRUE(Form_Close(h));
    auto before = ReadHost(Host());
    auto temps = FilesIn("C:\\WINDOWS\\TEMP");
    for (int limit : {0, 30, 200}) {
        h = Create("New");
        ASSERT_NE(h, nullptr);
        PEN16 pen = Pen(0, 2, 0xFF);
        POINT16 line[3] = {{0, 0}, {100, 0}, {100, 100}};
        {
            hxt::test::ScopedWriteLimit full(limit);
            Form_Output(h, 18, 3, line, &pen, nullptr, nullptr, nullptr);
        }
        Form_Output(h, 18, 3, line, &pen, nullptr, nullptr, nullptr);
        EXPECT_FALSE(Form_Close(h)) << limit;
        EXPECT_EQ(ReadHost(Host()), before) << limit;
        EXPECT_EQ(FilesIn("C:\\forms"), std::vector<std::string>{"logo.olf"}) << limit;
        EXPECT_EQ(FilesIn("C:\\WINDOWS\\TEMP"), temps) << limit;  // no metafile left behind
    }
}

TEST_F(Recording, NoMemoryForATextOrAPictureDropsOnlyThatRecord)
{
    HFORM h = Create();
    ASSERT_NE(h, nullptr);
    BYTE bits[4] = {0x80, 0, 0, 0};
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[2];
    } info = {{40, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    char text[] = "Hello";
    size_t live = hxt::test::LiveBlocks();
    auto textOut = [&](LONG y) {
        EXPECT_EQ(Form_ExtTextOut(h, 10, y, nullptr, text, 5, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 5);
    };
    auto picture = [&](LONG y) {
        EXPECT_EQ(Form_StretchDIBits(h, 0, 0, y, 1, 1, 0, 0, 1, 1, bits, reinterpret_cast<BITMAPINFO*>(&info), nullptr,
                                     SRCCOPY, nullptr, nullptr, nullptr),
                  1);
    };
    // The first allocation of each call is what its record needs (the advances, the colour
    // list of the picture).
    for (int failing = 0; failing < 2; ++failing) {
        hxt::test::ScopedAllocationFailure fail(1);
        failing == 0 ? textOut(10) : picture(10);
    }
    textOut(20);
    picture(20);
    EXPECT_EQ(hxt::test::LiveBlocks(), live);
    const std::vector<EmfRecord> r = CloseAndRead(h);
    size_t texts = 0;
    std::vector<DWORD> pictures;  // their yDest
    for (const EmfRecord& e : r) {
        texts += e.type == EMR_EXTTEXTOUTA;
        if (e.type == EMR_STRETCHDIBITS)
            pictures.push_back(e.Word(7));
    }
    EXPECT_EQ(texts, 1u);
    EXPECT_EQ(pictures, std::vector<DWORD>{20});
    // Both calls that lost their record still wrote their brackets.
    const std::string kinds = Kinds(r);
    EXPECT_NE(kinds.find("c20"), std::string::npos) << kinds;
    size_t c22 = 0;
    for (size_t at = kinds.find("c22"); at != std::string::npos; at = kinds.find("c22", at + 1))
        ++c22;
    EXPECT_EQ(c22, 2u) << kinds;
}
