// The 16-bit driver's side of ovlform: entry points bound by ordinal, records kept in 16-bit
// memory and handed over flat by the thunk, device bitmaps whose bits stay 16:16 addresses,
// and the form's picture played back through a 16-bit context handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emftables.h"
#include "memory_control.h"
#include "recorder_fixture.h"
#include "win/module.h"
#include "win/wow.h"
#include "wow_control.h"

using namespace formtest;

namespace {

// Blocks of 16-bit global memory, freed at the end.
class Memory16 {
public:
    ~Memory16()
    {
        for (DWORD vp : blocks_)
            WOWGlobalUnlockFree16(vp);
    }
    // A block holding the bytes; its 16:16 address.
    DWORD Put(const void* data, DWORD size)
    {
        WORD h16 = 0;
        DWORD vp = WOWGlobalAllocLock16(GMEM_MOVEABLE | GMEM_ZEROINIT, size, &h16);
        if (!vp)
            return 0;
        std::memcpy(WOWGetVDMPointer(vp, size, TRUE), data, size);
        blocks_.push_back(vp);
        return vp;
    }

private:
    std::vector<DWORD> blocks_;
};

// The recording entry points as a caller has bound them.
struct Entries {
    decltype(&Form_Output) output;
    decltype(&Form_Pixel) pixel;
    decltype(&Form_ExtTextOut) textOut;
    decltype(&Form_StretchDIBits) stretchDIBits;
    decltype(&Form_BitBlt) bitBlt;
    decltype(&Form_StretchBlt) stretchBlt;
};

const Entries kDirect = {Form_Output, Form_Pixel, Form_ExtTextOut, Form_StretchDIBits, Form_BitBlt, Form_StretchBlt};

template <typename F>
F Bind(HMODULE m, WORD ordinal)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

// Bound by ordinal, as the 16-bit driver's thunk binds them.
Entries ByOrdinal(HMODULE m)
{
    return {Bind<decltype(&Form_Output)>(m, 11),       Bind<decltype(&Form_Pixel)>(m, 12),
            Bind<decltype(&Form_ExtTextOut)>(m, 5),    Bind<decltype(&Form_StretchDIBits)>(m, 17),
            Bind<decltype(&Form_BitBlt)>(m, 1),        Bind<decltype(&Form_StretchBlt)>(m, 16)};
}

// Device bitmaps: 16 x 2 monochrome and 8 x 4 in three 8-bit planes (red, green, blue rows).
const BYTE kMonoBits[4] = {0xF0, 0x0F, 0xAA, 0x55};
std::vector<BYTE> ColorPlanes()
{
    std::vector<BYTE> bits;
    for (int row = 0; row < 4; ++row)
        for (BYTE v : {0x20, 0x80, 0xC0})
            bits.insert(bits.end(), 8, v);
    return bits;
}

// One recording: every kind of call, each record argument passed through `place`, which
// gives the pointer the entry point receives for `size` bytes at `p`.
template <typename Place>
void Record(HFORM h, const Entries& e, Place place, DWORD monoBits, DWORD colorBits)
{
    PEN16 pen = Pen(0, 4, 0x0000FF);
    BRUSH16 brush = Brush(0, 0x00FF00);
    DRAWMODE16 mode = DrawMode(13, 2, 0x000000, 0xFFFFFF);
    RECT16 clip = {10, 10, 900, 900};
    POINT16 line[2] = {{20, 20}, {400, 20}};
    POINT16 box[2] = {{20, 40}, {200, 120}};
    auto* m = static_cast<const DRAWMODE16*>(place(&mode, sizeof mode));
    EXPECT_EQ(e.output(h, 18, 2, place(line, sizeof line), static_cast<const PEN16*>(place(&pen, sizeof pen)),
                       nullptr, m, nullptr),
              1);
    EXPECT_EQ(e.output(h, 6, 2, place(box, sizeof box), static_cast<const PEN16*>(place(&pen, sizeof pen)),
                       static_cast<const BRUSH16*>(place(&brush, sizeof brush)), m,
                       static_cast<const RECT16*>(place(&clip, sizeof clip))),
              1);
    EXPECT_EQ(e.pixel(h, 5, 6, 0x123456, m), 1);
    const char text[] = "Form";
    EXPECT_EQ(e.textOut(h, 30, 200, nullptr, static_cast<const char*>(place(text, 4)), 4, nullptr, m, nullptr,
                        nullptr, nullptr, 0),
              4);
    Dib d = Dib24(4, 2, [](LONG x, LONG) { return x < 2 ? 0xFF0000u : 0x0000FFu; });
    EXPECT_EQ(e.stretchDIBits(h, 0, 300, 100, 40, 20, 0, 0, 4, 2, place(d.bits.data(), DWORD(d.bits.size())),
                              static_cast<const BITMAPINFO*>(place(&d.header, sizeof d.header)), nullptr, SRCCOPY,
                              nullptr, m, nullptr),
              1);
    BITMAP16 mono{0, 16, 2, 2, 1, 1, monoBits};
    BITMAP16 color{0, 8, 4, 8, 3, 8, colorBits};
    EXPECT_EQ(e.bitBlt(h, 500, 100, static_cast<const BITMAP16*>(place(&mono, sizeof mono)), 0, 0, 16, 2, SRCCOPY,
                       static_cast<const BRUSH16*>(place(&brush, sizeof brush)), m),
              1);
    EXPECT_EQ(e.stretchBlt(h, 600, 300, 80, 40, static_cast<const BITMAP16*>(place(&color, sizeof color)), 0, 0, 8,
                           4, SRCCOPY, nullptr, m, static_cast<const RECT16*>(place(&clip, sizeof clip))),
              1);
}

class Record16 : public Recording {
protected:
    Memory16 memory;
    DWORD mono = 0, color = 0;
    void SetUp() override
    {
        Recording::SetUp();
        hxt::sandbox::MakeParents(Host());
        mono = memory.Put(kMonoBits, sizeof kMonoBits);
        std::vector<BYTE> planes = ColorPlanes();
        color = memory.Put(planes.data(), DWORD(planes.size()));
        ASSERT_NE(mono, 0u);
        ASSERT_NE(color, 0u);
    }
    // The picture of a form recorded at `where` with the entry points and placement given.
    template <typename Place>
    Bytes Picture(const char* where, const Entries& e, Place place)
    {
        FORMINFO1 i1 = SampleInfo1();
        HFORM h = Form_Create(where, "Logo", "", &i1, sizeof i1, nullptr, 0);
        EXPECT_NE(h, nullptr);
        if (!h)
            return {};
        Record(h, e, place, mono, color);
        EXPECT_TRUE(Form_Close(h));
        return EmfSection(ReadHost(hxt::sandbox::MapPath(std::string(where))));
    }
};

}  // namespace

TEST_F(Record16, AFormRecordedThroughTheThunkEqualsOneRecordedDirectly)
{
    Bytes direct = Picture("C:\\forms\\direct.olf", kDirect, [](const void* p, DWORD) { return p; });
    HMODULE m = LoadLibraryA("ovlform.dll");
    ASSERT_NE(m, nullptr);
    Memory16 args;
    // The thunk hands each record over as the flat view of its 16-bit copy.
    Bytes thunked = Picture("C:\\forms\\thunked.olf", ByOrdinal(m), [&args](const void* p, DWORD size) {
        DWORD vp = args.Put(p, size);
        return static_cast<const void*>(WOWGetVDMPointer(vp, size, TRUE));
    });
    FreeLibrary(m);
    ASSERT_FALSE(direct.empty());
    EXPECT_EQ(thunked, direct);

    // The device bitmaps' pictures hold their bits: the monochrome one bottom-up with the
    // draw mode's colours.
    std::vector<EmfRecord> pictures;
    for (const EmfRecord& r : EmfRecords(direct))
        if (r.type == EMR_STRETCHDIBITS)
            pictures.push_back(r);
    ASSERT_EQ(pictures.size(), 3u);
    const EmfRecord& monoPic = pictures[1];
    EXPECT_EQ(monoPic.Word(8), 0u);      // source x
    EXPECT_EQ(monoPic.Word(13), 48u);    // cbBmi: header and two colours
    EXPECT_EQ(monoPic.Word(15), 8u);     // cbBits: two rows of 4 bytes
    EXPECT_EQ(monoPic.Words(20 + 10, 20 + 12), (std::vector<DWORD>{0x000000, 0xFFFFFF}));
    EXPECT_EQ(monoPic.Words(32, 34), (std::vector<DWORD>{0x55AA, 0x0FF0}));
    // The planar bitmap of one colour becomes a picture of two table entries; every pixel
    // takes the entry of the planes' colour.
    const EmfRecord& colorPic = pictures[2];
    EXPECT_EQ(colorPic.Word(20 + 3), 0x10001u);
    DWORD entry = colorPic.bytes[128] >> 7;
    EXPECT_EQ(colorPic.Word(30 + entry), 0x2080C0u);
    for (size_t row = 0; row < 4; ++row)
        EXPECT_EQ(colorPic.bytes[128 + 4 * row], entry ? 0xFF : 0x00) << row;
}

TEST_F(Record16, BitsBeyondTheirSegmentDropOnlyTheirPicture)
{
    // The bitmap claims more rows than its 16-bit block holds, or its selector is not in use:
    // its bits cannot be reached, so that picture is dropped; the blit's other records and
    // the picture after it are kept.
    for (DWORD bits : {mono, DWORD(0x00170000)}) {
        HFORM h = Create();
        ASSERT_NE(h, nullptr);
        BITMAP16 tall{0, 16, 40, 2, 1, 1, bits};
        BITMAP16 good{0, 16, 2, 2, 1, 1, mono};
        EXPECT_EQ(Form_BitBlt(h, 0, 0, &tall, 0, 0, 16, 40, SRCCOPY, nullptr, nullptr), 1);
        EXPECT_EQ(Form_BitBlt(h, 0, 50, &good, 0, 0, 16, 2, SRCCOPY, nullptr, nullptr), 1);
        const std::vector<EmfRecord> r = CloseAndRead(h);
        const std::string kinds = Kinds(r);
        EXPECT_NE(kinds.find("c19 21 c23 c19 21 81 c23 14"), std::string::npos) << kinds;
        for (const EmfRecord& e : r) {
            if (e.type == EMR_STRETCHDIBITS) {
                EXPECT_EQ(e.Word(7), 50u);  // yDest: the second blit's
            }
        }
    }
}

TEST_F(Record16, TheRecordedFormPlaysThroughASixteenBitContext)
{
    HFORM h = Create();
    ASSERT_NE(h, nullptr);
    DRAWMODE16 mode = DrawMode(13, 2, 0x000000, 0xFFFFFF);
    BITMAP16 planes{0, 8, 4, 8, 3, 8, color};
    // The whole printable area of the sample page (4900 x 6400 at (100, 100)).
    ASSERT_EQ(Form_StretchBlt(h, 0, 0, 4900, 6400, &planes, 0, 0, 8, 4, SRCCOPY, nullptr, &mode, nullptr), 1);
    ASSERT_TRUE(Form_Close(h));
    HFORM form = Form_Open(path);
    ASSERT_NE(form, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 100, 100);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 100, 100};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    RECT16 outer{0, 0, 51, 66};  // 1 pixel for 100 of the page
    EXPECT_EQ(Form_PlayEMF16(form, WOWHandle16(dc, WOW_TYPE_HDC), &outer), 1);
    EXPECT_EQ(GetPixel(dc, 25, 30), RGB(0x20, 0x80, 0xC0));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));  // the unprintable margin
    EXPECT_EQ(GetPixel(dc, 60, 30), RGB(255, 255, 255));
    Form_Close(form);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
