/*
 * These tests load custom.dll, fetch GetPaperData by name and by ordinal, and check how it answers
 * counting and copying requests. They then read the copied rows as raw bytes at fixed offsets, so
 * they also check the record layout: 184 bytes per row, two 64-byte names, and little-endian
 * fields. Guard bytes filled with 0xCC show that no call writes past the rows it reports.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/printerdata.h"
#include "win/module.h"

namespace {

using GetPaperDataFn = WORD (*)(PAPERITEM*, WORD);

// The module is loaded on construction and released on destruction, so each test gets a fresh
// load.
struct Plugin {
    HMODULE module = LoadLibraryA("custom.dll");
    ~Plugin()
    {
        if (module) FreeLibrary(module);
    }
    GetPaperDataFn fn(LPCSTR name) const { return reinterpret_cast<GetPaperDataFn>(reinterpret_cast<void*>(GetProcAddress(module, name))); }
};

TEST(CustomPlugin, CountsAndCopiesAtMostTwelveRows)
{
    Plugin p;
    ASSERT_NE(p.module, nullptr);
    auto get = p.fn("GetPaperData");
    ASSERT_NE(get, nullptr);
    // With a null buffer the count argument is ignored and the row count is returned.
    EXPECT_EQ(get(nullptr, 0xFFFF), 12);
    EXPECT_EQ(get(nullptr, 0), 12);
    // The ordinal table maps 1 to GetPaperData, so both lookups must give the same address.
    EXPECT_EQ(p.fn(MAKEINTRESOURCEA(1)), get);  // ordinal 1

    // 5 rows fill exactly 920 bytes; the guard bytes after them stay.
    std::vector<BYTE> buf(13 * sizeof(PAPERITEM), 0xCC);
    // 920 bytes is 5 rows of 184.
    EXPECT_EQ(get(reinterpret_cast<PAPERITEM*>(buf.data()), 5), 5);
    for (size_t i = 920; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xCC) << i;
    std::fill(buf.begin(), buf.end(), BYTE(0xCC));
    // A zero count copies nothing, leaving every byte as 0xCC.
    EXPECT_EQ(get(reinterpret_cast<PAPERITEM*>(buf.data()), 0), 0);
    for (BYTE b : buf) ASSERT_EQ(b, 0xCC);
    // A count above 12 is clamped, so only 12 rows are written and the 13th row's bytes stay
    // untouched.
    EXPECT_EQ(get(reinterpret_cast<PAPERITEM*>(buf.data()), 0xFFFF), 12);
    for (size_t i = 12 * sizeof(PAPERITEM); i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xCC) << i;
}

// Reads little-endian fields at the record's documented offsets.
uint32_t At(const BYTE* row, size_t off, size_t len)
{
    uint32_t v = 0;
    // Little-endian, so the bytes 2B 00 give 43.
    for (size_t i = 0; i < len; ++i) v |= uint32_t(row[off + i]) << (8 * i);
    return v;
}

TEST(CustomPlugin, RowsHoldTheTwelvePapersInOrder)
{
    struct Want {
        int id;
        const char* name;
        uint32_t user, sheet, feed, pitch, w, l, wd, ld, pw, pl, pwd, pld, left, top;
    };
    const Want want[] = {
        {43, "Carte postale1", 0, 4, 1, 2362, 1000, 1480, 2362, 3496, 960, 1450, 2268, 3426, 47, 35},
        {316, "Carte postale2", 0, 4, 1, 2461, 1050, 1480, 2461, 3496, 1010, 1450, 2367, 3426, 47, 35},
        {307, "Carte de visite1", 0, 4, 2, 2150, 550, 910, 1299, 2150, 520, 870, 1229, 2056, 35, 47},
        {317, "Carte de visite2", 0, 4, 2, 2102, 510, 890, 1205, 2102, 480, 850, 1135, 2008, 35, 47},
        {318, "Carte de visite3", 0, 4, 2, 2008, 550, 850, 1299, 2008, 520, 810, 1229, 1914, 35, 47},
        {308, "Enveloppe 1", 0, 5, 1, 2835, 1200, 2350, 2835, 5551, 1020, 2320, 2409, 5481, 213, 35},
        {257, "Format perso 1", 1, 4, 1, 2362, 1000, 1480, 2362, 3496, 960, 1450, 2268, 3426, 47, 35},
        {258, "Format perso 2", 1, 4, 2, 2150, 550, 910, 1299, 2150, 520, 870, 1229, 2056, 35, 47},
        {259, "Format perso 3", 1, 4, 2, 2102, 510, 890, 1205, 2102, 480, 850, 1135, 2008, 35, 47},
        {260, "Format perso 4", 1, 5, 1, 2835, 1200, 2350, 2835, 5551, 1020, 2320, 2409, 5481, 213, 35},
        {261, "Format perso 5", 1, 5, 1, 2693, 1140, 1620, 2693, 3827, 1020, 1590, 2409, 3757, 213, 35},
        {262, "Format perso 6", 1, 5, 1, 2480, 1050, 2350, 2480, 5551, 1010, 2320, 2386, 5481, 47, 35},
    };
    Plugin p;
    ASSERT_NE(p.module, nullptr);
    // The row size is written as 184 here so the layout is checked independently of
    // sizeof(PAPERITEM).
    std::vector<BYTE> buf(12 * 184);
    ASSERT_EQ(p.fn("GetPaperData")(reinterpret_cast<PAPERITEM*>(buf.data()), 12), 12);
    for (size_t i = 0; i < 12; ++i) {
        const Want& w = want[i];
        const BYTE* r = buf.data() + i * 184;
        SCOPED_TRACE(w.name);
        EXPECT_EQ(int16_t(At(r, 0, 2)), w.id);
        EXPECT_STREQ(reinterpret_cast<const char*>(r + 2), w.name);
        // The form name at offset 66 repeats the name at offset 2.
        EXPECT_STREQ(reinterpret_cast<const char*>(r + 66), w.name);
        const uint32_t fields[] = {At(r, 130, 2), At(r, 132, 2), At(r, 134, 2), At(r, 136, 2), At(r, 138, 2),
                                   At(r, 140, 2), At(r, 142, 2), At(r, 144, 4), At(r, 148, 4), At(r, 152, 4),
                                   At(r, 156, 4), At(r, 160, 4), At(r, 164, 4), At(r, 168, 4), At(r, 172, 4),
                                   At(r, 176, 4), At(r, 180, 4)};
        // The unit is 2 (tenths of a millimetre), and the gap and offset are 0. The pitch is the
        // width in dots for papers fed as they stand and the length in dots for turned ones, e.g.
        // 2150 for Carte de visite1.
        const uint32_t expected[] = {w.user, w.sheet, w.feed, 2,    0,     w.pitch, 0,     w.w,   w.l,
                                     w.wd,   w.ld,    w.pw,   w.pl, w.pwd, w.pld,   w.left, w.top};
        for (size_t f = 0; f < std::size(fields); ++f) EXPECT_EQ(fields[f], expected[f]) << "field " << f;
        // Names are padded with zeros to their 64 bytes.
        for (size_t k = std::strlen(w.name); k < 64; ++k) ASSERT_EQ(r[2 + k], 0);
    }
}

}  // namespace
