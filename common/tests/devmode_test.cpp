// Layout, defaults, classification and conversion of the device mode.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/devmode.h"

namespace {

// Views the record as raw bytes, so the checks below test byte offsets rather than field names and
// would catch a layout that shifts a field.
const BYTE* Bytes(const DRIVERDEVMODE& dm) { return reinterpret_cast<const BYTE*>(&dm); }

// Reads little-endian whatever the host order. For example, bytes 0x01 and 0x04 at offset 64 give
// 0x401.
WORD Word(const DRIVERDEVMODE& dm, size_t at) { return WORD(Bytes(dm)[at] | Bytes(dm)[at + 1] << 8); }

// Builds the value from two words, with the low word at the lower offset.
DWORD Dword(const DRIVERDEVMODE& dm, size_t at) { return DWORD(Word(dm, at)) | DWORD(Word(dm, at + 2)) << 16; }

DRIVERDEVMODE Defaults()
{
    DRIVERDEVMODE dm;
    // Filling with 0xCC first means any byte that SetBaseDevMode leaves unset shows up as 0xCC.
    // The all-zero ranges checked below would then fail instead of passing by chance.
    std::memset(&dm, 0xCC, sizeof dm);
    // EXPECT rather than ASSERT because a fatal assertion cannot be used in a helper that returns
    // a value.
    EXPECT_EQ(SetBaseDevMode(&dm, u"Label Printer"), 1);
    return dm;
}

}  // namespace

TEST(DevMode, DefaultsAtTheirOffsets)
{
    const DRIVERDEVMODE dm = Defaults();
    // 3284 is the 220-byte standard part plus 3064 private bytes, matching the size and
    // private-size words checked at 68 and 70.
    ASSERT_EQ(sizeof dm, 3284u);
    // Standard part.
    EXPECT_EQ(std::u16string(dm.dmPublic.dmDeviceName), u"Label Printer");
    struct { size_t at; WORD value; } words[] = {
        {64, 0x401}, {66, 0x400}, {68, 220}, {70, 3064}, {76, 1}, {78, 9}, {84, 100}, {86, 1}, {88, 7},
        {90, 600},   {92, 1},     {94, 1},   {96, 600},  {98, 3},  {100, 0},
    };
    for (const auto& w : words)
        EXPECT_EQ(Word(dm, w.at), w.value) << "offset " << w.at;
    EXPECT_EQ(Dword(dm, 72), 0x10103u);
    // The wide text from offset 102 must read "A4" followed by a terminating zero word.
    EXPECT_EQ(Word(dm, 102), u'A');
    EXPECT_EQ(Word(dm, 104), u'4');
    EXPECT_EQ(Word(dm, 106), 0);
    // DMEXTRA_MAIN.
    EXPECT_EQ(Dword(dm, 220), 2320u);
    EXPECT_EQ(Dword(dm, 224), 0x35D9FA16u);
    EXPECT_EQ(Dword(dm, 228), 0x10601u);
    struct { size_t at; WORD value; } main[] = {
        {236, 1}, {238, 4}, {368, 1}, {370, 0}, {372, 0}, {374, 1}, {376, 0},
        {378, 1}, {380, 2}, {382, 100}, {384, 3}, {386, 257},
    };
    for (const auto& w : main)
        EXPECT_EQ(Word(dm, w.at), w.value) << "offset " << w.at;
    EXPECT_EQ(Bytes(dm)[240], 0);
    // ASSERT stops at the first nonzero byte, which avoids two thousand failures from one bad
    // fill.
    for (size_t at = 388; at < 2540; ++at)
        ASSERT_EQ(Bytes(dm)[at], 0) << "slots and tail zero at " << at;
    // DMEXTRA_PALETTE.
    struct { size_t at; WORD value; } pal[] = {
        {2540, 640}, {2542, 0}, {2804, 756}, {2806, 1}, {2808, 100}, {2810, 1}, {2812, 0}, {2814, 3},
    };
    for (const auto& w : pal)
        EXPECT_EQ(Word(dm, w.at), w.value) << "offset " << w.at;
    for (size_t at = 2816; at < 3180; ++at)
        ASSERT_EQ(Bytes(dm)[at], 0) << "preset zero at " << at;
    // Sections 3 to 5.
    const BYTE part3[12] = {12, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // Section 3's first byte is its length: 3180 + 12 = 3192, the start of section 4.
    EXPECT_EQ(std::memcmp(Bytes(dm) + 3180, part3, 12), 0);
    // Section 4's length word: 3192 + 72 = 3264, the start of section 5.
    EXPECT_EQ(Word(dm, 3192), 72);
    EXPECT_EQ(Dword(dm, 3196), 0x304C6BA0u);
    for (size_t at = 3200; at < 3264; ++at)
        ASSERT_EQ(Bytes(dm)[at], 0);
    const BYTE part5[20] = {20, 0, 0, 0, 198, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0};
    // Section 5 is 20 bytes long, so 3264 + 20 = 3284, the record's end.
    EXPECT_EQ(std::memcmp(Bytes(dm) + 3264, part5, 20), 0);
}

TEST(DevMode, DeviceNameIsCutTo31Characters)
{
    // Not prefilled, because only the name is checked.
    DRIVERDEVMODE dm;
    // The 40-character name is cut so that 31 characters plus the terminator fit the 32-character
    // device name field.
    SetBaseDevMode(&dm, u"0123456789012345678901234567890123456789");
    EXPECT_EQ(std::u16string(dm.dmPublic.dmDeviceName), u"0123456789012345678901234567890");
}

TEST(DevMode, SectionsByNumber)
{
    DRIVERDEVMODE dm = Defaults();
    const BYTE* base = Bytes(dm);
    // Section numbers 1 to 5 give their start offsets. Out-of-range numbers (0, 6, -1) give the
    // record's own start, offset 0.
    const struct { int section; size_t offset; } cases[] = {{1, 220}, {2, 2540}, {3, 3180}, {4, 3192}, {5, 3264},
                                                          {0, 0},   {6, 0},    {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<BYTE*>(GetPartsOffsetDevMode(&dm, c.section)) - base, ptrdiff_t(c.offset))
            << "section " << c.section;
}

TEST(DevMode, CopyStringW)
{
    WCHAR dst[6];
    std::fill(std::begin(dst), std::end(dst), u'x');
    // A count of 6 copies at most 5 characters and always writes a terminator.
    CopyStringW(dst, u"abcdefgh", 6);
    EXPECT_EQ(std::u16string(dst, 6), std::u16string(u"abcde\0", 6));
    // A shorter source zero-fills the rest of the count.
    CopyStringW(dst, u"ab", 6);
    EXPECT_EQ(std::u16string(dst, 6), std::u16string(u"ab\0\0\0\0", 6));
    std::fill(std::begin(dst), std::end(dst), u'x');
    // A count of zero writes nothing.
    CopyStringW(dst, u"ab", 0);
    EXPECT_EQ(dst[0], u'x');
    // A null source zero-fills exactly the count, so the fourth character keeps its 'x'.
    CopyStringW(dst, nullptr, 3);
    EXPECT_EQ(std::u16string(dst, 4), std::u16string(u"\0\0\0x", 4));
}

TEST(DevMode, ClassificationBySizeThenVersion)
{
    DEVMODEW dm{};
    // The size word decides first: 188, 212 and 220 map to fixed versions whatever the spec word
    // says. Only an unknown size falls back on a known spec version (156 with 0x300). Otherwise
    // the result is 0.
    const struct { WORD size, spec, expect; } cases[] = {
        {188, 0, 0x320}, {212, 0, 0x400}, {220, 0x123, 0x401}, {156, 0x300, 0x300}, {300, 0, 0}, {0, 0, 0},
    };
    for (const auto& c : cases) {
        dm.dmSize = c.size;
        dm.dmSpecVersion = c.spec;
        EXPECT_EQ(CheckDevmodeVersion(&dm, sizeof dm), c.expect) << "dmSize " << c.size;
    }
    EXPECT_EQ(CheckDevmodeVersion(nullptr, 220), 0);
    dm.dmSize = 220;
    // A 71-byte buffer ends inside the size words at 68..71, so the record cannot be classified.
    // 72 bytes is the least that works.
    EXPECT_EQ(CheckDevmodeVersion(&dm, 71), 0) << "buffer ends inside the size words";
    EXPECT_EQ(CheckDevmodeVersion(&dm, 72), 0x401);
}

TEST(DevMode, ConversionKeepsTheWorkingSizes)
{
    // An older 188-byte standard part with 40 private bytes.
    std::vector<BYTE> in(188 + 40, 0x5A);
    auto* old = reinterpret_cast<DEVMODEW*>(in.data());
    old->dmSpecVersion = 0x320;
    old->dmDriverVersion = 0x77;
    old->dmSize = 188;
    old->dmDriverExtra = 40;
    DRIVERDEVMODE work = Defaults();
    // The result is the number of bytes taken from the incoming record, 188 + 40 = 228.
    EXPECT_EQ(ConvertDevmode(old, in.size(), &work.dmPublic, sizeof work), 188 + 40);
    // The header words keep the working copy's own values, not the incoming ones.
    EXPECT_EQ(work.dmPublic.dmSpecVersion, 0x401);
    EXPECT_EQ(work.dmPublic.dmDriverVersion, 0x400);
    EXPECT_EQ(work.dmPublic.dmSize, 220);
    EXPECT_EQ(work.dmPublic.dmDriverExtra, 3064);
    // The 0x5A fill shows that standard fields inside the incoming 188 bytes are copied.
    EXPECT_EQ(WORD(work.dmPublic.dmCopies), 0x5A5A);
    EXPECT_EQ(work.dmPublic.dmPanningWidth, 0u) << "bytes past the incoming standard part stay";
    // The 40 private bytes land at the working private part, 220..259.
    EXPECT_EQ(Bytes(work)[220], 0x5A);
    EXPECT_EQ(Bytes(work)[259], 0x5A);
    EXPECT_EQ(Bytes(work)[260], 0) << "bytes past the incoming private part stay";
}

TEST(DevMode, ConversionRefusesWhatDoesNotFit)
{
    DRIVERDEVMODE in = Defaults();
    DRIVERDEVMODE work = Defaults();
    const DRIVERDEVMODE before = work;
    // The record claims more bytes than its buffer holds.
    EXPECT_EQ(ConvertDevmode(&in.dmPublic, sizeof in - 1, &work.dmPublic, sizeof work), -1);
    // 220 + 65535 private bytes is far past the buffer.
    in.dmPublic.dmDriverExtra = 0xFFFF;
    EXPECT_EQ(ConvertDevmode(&in.dmPublic, sizeof in, &work.dmPublic, sizeof work), -1);
    in = Defaults();
    // A size word beyond the buffer is refused even with a known spec version.
    in.dmPublic.dmSize = 0xFFFF;
    in.dmPublic.dmSpecVersion = 0x401;
    EXPECT_EQ(ConvertDevmode(&in.dmPublic, sizeof in, &work.dmPublic, sizeof work), -1);
    // Unknown versions, either side.
    in = Defaults();
    in.dmPublic.dmSize = 100;
    in.dmPublic.dmSpecVersion = 0;
    EXPECT_EQ(ConvertDevmode(&in.dmPublic, sizeof in, &work.dmPublic, sizeof work), -1);
    in = Defaults();
    DRIVERDEVMODE odd = Defaults();
    // An unclassifiable target is refused just as an unclassifiable source is.
    odd.dmPublic.dmSize = 100;
    odd.dmPublic.dmSpecVersion = 0;
    EXPECT_EQ(ConvertDevmode(&in.dmPublic, sizeof in, &odd.dmPublic, sizeof odd), -1);
    // A working copy whose own sizes exceed its buffer.
    odd = Defaults();
    // 220 + 4000 exceeds the 3284-byte buffer.
    odd.dmPublic.dmDriverExtra = 4000;
    EXPECT_EQ(ConvertDevmode(&in.dmPublic, sizeof in, &odd.dmPublic, sizeof odd), -1);
    // The refused calls that targeted work must have left it byte for byte unchanged.
    EXPECT_EQ(std::memcmp(&work, &before, sizeof work), 0);
}
