// ovlform's player against a real EMF reader: hand-made EMF sections, forms recorded through
// the recording entry points and forms recorded by the kernel band recorder, each played onto
// a memory context and read by emf2svg-conv (rasterised by rsvg-convert); inside their
// pictures both show the same colours at the same places. Both form modules are loaded as
// their callers load them, so each keeps its own entry points.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "emfreader.h"
#include "overlay/ovlform/ovlform.h"
#include "overlay/tests/emftables.h"
#include "overlay/tests/recorder_fixture.h"
#include "sandbox_fixture.h"
#include "win/module.h"
#include "win/sandbox.h"

using namespace formtest;

namespace {

// The band recorder's entry points, as the rendering driver binds them.
using PFN_KForm_Create = HFORM(WINAPI*)(LPCWSTR, LPCSTR, LPCSTR, const void*, DWORD, const void*, DWORD);
using PFN_KForm_CopyBits = LONG(WINAPI*)(HFORM, LONG, LONG, LONG, LONG, LONG, LONG, const void*,
                                         const BITMAPINFOHEADER*, const RGNDATA*);
using PFN_KForm_Close = BOOL(WINAPI*)(HFORM);

template <typename F>
F Bind(HMODULE m, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

struct UserModule {
    decltype(&Form_Create) create;
    decltype(&Form_Open) open;
    decltype(&Form_Close) close;
    decltype(&Form_PlayEMF) play;
    decltype(&Form_Output) output;
    decltype(&Form_ExtTextOut) textOut;
    decltype(&Form_StretchDIBits) stretchDIBits;
};

struct Sample {
    const char* what;
    int x, y;     // page pixels
    DWORD rgb;    // what both must show there
};

constexpr DWORD kWhite = 0xFFFFFF;

class EmfPlay : public hxt::test::SandboxTest {
protected:
    HMODULE user = nullptr, kernel = nullptr;
    UserModule u{};
    void SetUp() override
    {
        SandboxTest::SetUp();
        if (std::string missing = EmfReaderMissing(); !missing.empty())
            GTEST_SKIP() << missing;
        user = LoadLibraryA("ovlform.dll");
        kernel = LoadLibraryA("ovlformk.dll");
        ASSERT_NE(user, nullptr);
        ASSERT_NE(kernel, nullptr);
        u = {Bind<decltype(&Form_Create)>(user, "Form_Create"),
             Bind<decltype(&Form_Open)>(user, "Form_Open"),
             Bind<decltype(&Form_Close)>(user, "Form_Close"),
             Bind<decltype(&Form_PlayEMF)>(user, "Form_PlayEMF"),
             Bind<decltype(&Form_Output)>(user, "Form_Output"),
             Bind<decltype(&Form_ExtTextOut)>(user, "Form_ExtTextOut"),
             Bind<decltype(&Form_StretchDIBits)>(user, "Form_StretchDIBits")};
        hxt::sandbox::MakeParents(hxt::sandbox::MapPath(std::string("C:\\forms\\x.olf")));
    }
    void TearDown() override
    {
        if (user)
            FreeLibrary(user);
        if (kernel)
            FreeLibrary(kernel);
        SandboxTest::TearDown();
    }

    // The form at `path` played onto a white w x h context, whose pixels are the page's: the
    // outer rectangle reaches one pixel past the page on each side, so the 1-pixel margins
    // fall outside it and the scale is 1. Saved as a picture for people to look at.
    ::testing::AssertionResult Play(const char* path, int w, int h, Image* out, const std::string& name)
    {
        HFORM form = u.open(path);
        if (!form)
            return ::testing::AssertionFailure() << "the form does not open";
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        RECT outer{-1, -1, w + 1, h + 1};
        BOOL played = u.play(form, dc, &outer);
        u.close(form);
        out->width = w;
        out->height = h;
        out->rgb.assign(size_t(w) * size_t(h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                COLORREF c = GetPixel(dc, x, y);
                out->rgb[size_t(y) * w + x] = DWORD(GetRValue(c)) << 16 | DWORD(GetGValue(c)) << 8 | GetBValue(c);
            }
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        std::filesystem::create_directories(HXT_PICTURE_DIR);
        SavePng(*out, std::string(HXT_PICTURE_DIR) + "/" + name + ".png");
        if (played != 1)
            return ::testing::AssertionFailure() << "the player stopped";
        return ::testing::AssertionSuccess();
    }

    // Plays the form and reads its EMF section with the reader; at each sample both show
    // the expected colour.
    void Compare(const char* path, int w, int h, const std::string& name, const std::vector<Sample>& samples)
    {
        Image played, read;
        ASSERT_TRUE(Play(path, w, h, &played, name + "-played"));
        Bytes emf = EmfSection(ReadHost(hxt::sandbox::MapPath(std::string(path))));
        ASSERT_TRUE(ReadEmf(emf, root(), name, &read));
        RECTL bounds;
        std::memcpy(&bounds, emf.data() + 8, sizeof bounds);
        for (const Sample& s : samples) {
            DWORD p = PixelOf(played, s.x, s.y), r = PixelOf(read, s.x - bounds.left, s.y - bounds.top);
            EXPECT_TRUE(Near(p, s.rgb)) << s.what << ": played 0x" << std::hex << p;
            EXPECT_TRUE(Near(r, s.rgb)) << s.what << ": read 0x" << std::hex << r;
        }
    }
};

}  // namespace

TEST_F(EmfPlay, HandMadeSectionsPlayAsTheReaderDrawsThem)
{
    const DWORD quad[4] = {0xC02020, 0x20C020, 0x2020C0, 0xC0C020};
    // 8 bits, 10 x 10: the table entry of each quarter, storage rows 5-9 the upper half.
    Dib quarters = DibIndexed(8, 10, 10, {quad[0], quad[1], quad[2], quad[3]},
                              [](LONG x, LONG y) { return (x >= 5 ? 1 : 0) + (y >= 5 ? 2 : 0); });
    Dib halves4 = DibIndexed(4, 4, 4, {0x000000, 0x8040C0, 0x40C080}, [](LONG x, LONG) { return x < 2 ? 1 : 2; });
    Dib big = Dib24(300, 300, [](LONG, LONG) { return 0x806020u; });  // reduced before it is drawn
    Dib mono = DibIndexed(1, 8, 8, {0x102030, 0xE0D0C0}, [](LONG x, LONG) { return x < 4 ? 0 : 1; });
    Bytes emf = Emf(400, 300,
                    {SetValue(18, TRANSPARENT), SetValue(21, COLORONCOLOR), SetValue(24, 0x000000),
                     SetValue(25, 0xFFFFFF), SetValue(20, 13), CreatePen(1, 0, 3, 0x0000FF), Select(1),
                     CreateBrush(2, 0, 0x00FF00), Select(2), Clip({{0, 0, 400, 300}}),
                     StretchDib(20, 20, 120, 80, Dib24(6, 4, [](LONG, LONG) { return 0x2040C0u; })),
                     Select(0x80000000 | NULL_PEN), Select(0x80000000 | SYSTEM_FONT),
                     StretchDib(160, 20, 100, 100, quarters), CreatePatternBrush(3), Select(3), Clip({}),
                     StretchDib(20, 150, 90, 90, big), StretchDib(280, 150, 100, 100, halves4),
                     Select(0x80000000 | WHITE_BRUSH), Delete(1), Delete(2), Delete(3),
                     StretchDib(140, 200, 80, 80, mono)});
    ASSERT_TRUE(WriteHost(hxt::sandbox::MapPath(std::string("C:\\forms\\hand.olf")),
                          FormWithPicture(WholePage(400, 300), emf)));
    Compare("C:\\forms\\hand.olf", 400, 300, "player-hand",
            {
                {"24-bit picture", 80, 60, 0x2040C0},
                {"8-bit picture, upper left", 185, 45, quad[2]},
                {"8-bit picture, upper right", 235, 45, quad[3]},
                {"8-bit picture, lower left", 185, 95, quad[0]},
                {"8-bit picture, lower right", 235, 95, quad[1]},
                {"24-bit picture, upper left corner", 23, 23, 0x2040C0},
                {"24-bit picture, lower right corner", 136, 96, 0x2040C0},
                {"reduced 24-bit picture", 65, 195, 0x806020},
                {"reduced 24-bit picture, upper left corner", 23, 153, 0x806020},
                {"reduced 24-bit picture, lower right corner", 106, 236, 0x806020},
                {"4-bit picture, left", 305, 200, 0x8040C0},
                {"4-bit picture, right", 355, 200, 0x40C080},
                {"4-bit picture, lower right corner", 376, 246, 0x40C080},
                {"1-bit picture, left", 160, 240, 0x102030},
                {"1-bit picture, right", 200, 240, 0xE0D0C0},
                {"between the pictures", 150, 60, kWhite},
                {"below the pictures", 200, 140, kWhite},
            });
}

TEST_F(EmfPlay, FormsOfTheRecordingEntryPointsPlayAsTheReaderDrawsThem)
{
    FORMINFO1 page = WholePage(800, 600);
    HFORM h = u.create("C:\\forms\\entry.olf", "Entry", "Points", &page, sizeof page, nullptr, 0);
    ASSERT_NE(h, nullptr);
    DRAWMODE16 mode = DrawMode(13, 1, 0x000000, 0xFFFFFF);
    // Text first: its records select the stock font, which the player passes over; then a
    // rectangle with a pattern brush, passed over as well; then pictures of every depth.
    RECT16 textClip = {0, 0, 800, 600};
    ASSERT_EQ(u.textOut(h, 40, 560, &textClip, "Form", 4, nullptr, &mode, nullptr, nullptr, nullptr, 0), 4);
    BRUSH16 pattern = Brush(4, 0x000000);
    pattern.patternWidth = 8, pattern.patternHeight = 8;
    for (int i = 0; i < 8; ++i)
        pattern.pattern[i] = BYTE(i % 2 ? 0xAA : 0x55);
    POINT16 box[2] = {{600, 400}, {700, 500}};
    ASSERT_EQ(u.output(h, 6, 2, box, nullptr, &pattern, &mode, nullptr), 1);
    const DWORD colors[4] = {0x000080, 0x008080, 0x800000, 0x806040};
    const WORD depths[4] = {1, 4, 8, 24};
    for (int i = 0; i < 4; ++i) {
        Dib d = depths[i] == 24 ? Dib24(40, 30, [&](LONG, LONG) { return colors[i]; })
                                : DibIndexed(depths[i], 40, 30, {0xFFFFFF, colors[i]}, [](LONG, LONG) { return 1; });
        RECT16 clip = {0, 0, 800, 400};
        Bytes info = d.Info();
        ASSERT_EQ(u.stretchDIBits(h, 0, 40 + 180 * i, 100, 160, 120, 0, 0, 40, 30, d.bits.data(),
                                  reinterpret_cast<const BITMAPINFO*>(info.data()), nullptr, SRCCOPY, nullptr, &mode,
                                  i == 2 ? &clip : nullptr),
                  1);
    }
    // A picture shrunk more than three times.
    Dib big = Dib24(300, 300, [](LONG, LONG) { return 0x20A060u; });
    ASSERT_EQ(u.stretchDIBits(h, 0, 40, 300, 90, 90, 0, 0, 300, 300, big.bits.data(),
                              reinterpret_cast<const BITMAPINFO*>(&big.header), nullptr, SRCCOPY, nullptr, &mode,
                              nullptr),
              1);
    ASSERT_TRUE(u.close(h));
    std::vector<Sample> samples;
    for (int i = 0; i < 4; ++i) {
        samples.push_back({"picture", 40 + 180 * i + 80, 160, colors[i]});
        samples.push_back({"picture, upper left corner", 40 + 180 * i + 3, 103, colors[i]});
        samples.push_back({"picture, lower right corner", 40 + 180 * i + 156, 216, colors[i]});
        samples.push_back({"right of the picture", 40 + 180 * i + 170, 160, kWhite});
    }
    samples.push_back({"reduced picture", 85, 345, 0x20A060});
    samples.push_back({"reduced picture, upper left corner", 43, 303, 0x20A060});
    samples.push_back({"reduced picture, lower right corner", 126, 386, 0x20A060});
    samples.push_back({"above the pictures", 300, 60, kWhite});
    Compare("C:\\forms\\entry.olf", 800, 600, "player-entry", samples);
}

TEST_F(EmfPlay, FormsOfTheBandRecorderPlayAsTheReaderDrawsThem)
{
    auto create = Bind<PFN_KForm_Create>(kernel, "Form_Create");
    auto copyBits = Bind<PFN_KForm_CopyBits>(kernel, "Form_CopyBits");
    auto close = Bind<PFN_KForm_Close>(kernel, "Form_Close");
    FORMINFO1 page = WholePage(600, 400);
    HFORM h = create(u"c:\\forms\\bands.olf", "Bands", "", &page, sizeof page, nullptr, 0);
    ASSERT_NE(h, nullptr);
    // Three bands of 600 x 100 at rows 0, 100 and 250, each of vertical blocks of 150 pixels:
    // few colours become pictures with a colour table; the last band varies its blocks
    // slightly from column to column, keeps more than 256 colours and stays at 24 bits.
    auto block = [](int band, LONG x) { return DWORD(0x3060A0 + 0x201008 * band + 0x0B0D05 * (x / 150)); };
    for (int band = 0; band < 3; ++band) {
        int colors = band == 2 ? 300 : 4;
        Dib d = Dib24(600, 100, [&](LONG x, LONG) {
            return colors > 4 ? block(band, x) ^ (DWORD(x & 15) | DWORD(x >> 4 & 15) << 8) : block(band, x);
        });
        ASSERT_EQ(copyBits(h, 0, band == 2 ? 250 : 100 * band, 0, 0, 600, 100, d.bits.data(), &d.header, nullptr),
                  100);
    }
    ASSERT_TRUE(close(h));
    std::vector<Sample> samples;
    for (int band = 0; band < 3; ++band)
        for (int b = 0; b < 4; ++b)
            samples.push_back({"band block", 150 * b + 75, (band == 2 ? 250 : 100 * band) + 50, block(band, 150 * b)});
    samples.push_back({"between the bands", 300, 225, kWhite});
    Compare("C:\\forms\\bands.olf", 600, 400, "player-bands", samples);
}
