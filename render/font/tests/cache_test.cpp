// The font list, the room rule, dry runs, page clearing, the hand-over on reset and scaling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/font/fontcache.h"

namespace {

// Each test gets its own heap and a cache with capacity 1024.
class Cache : public ::testing::Test {
protected:
    void SetUp() override
    {
        heap_ = HEAPCREATE();
        ASSERT_NE(heap_, nullptr);
        cache_ = CreateDownFont(heap_, 1024);
        ASSERT_NE(cache_, nullptr);
    }
    void TearDown() override
    {
        FreeDownFont(cache_);
        HEAPDESTROY(heap_);
    }
    // The key length comes from the string's size, so an embedded zero byte counts.
    LONG Id(const std::string& key) { return GetFontID(cache_, reinterpret_cast<const BYTE*>(key.data()), DWORD(key.size())); }
    // Builds n distinct byte pairs; the 188 trail values per lead keep every pair different. The
    // tests pass the text with sjis set, so each pair is read as one code.
    static std::vector<BYTE> Distinct(int n)
    {
        std::vector<BYTE> text;
        for (int i = 0; i < n; ++i) {
            text.push_back(BYTE(0x81 + i / 188));
            text.push_back(BYTE(0x40 + i % 188));
        }
        return text;
    }
    HHEAP heap_ = nullptr;
    FONTCACHE* cache_ = nullptr;
};

TEST_F(Cache, KeysAreComparedWholeAndKeepTheirPlace)
{
    EXPECT_EQ(Id("face A"), 0);
    EXPECT_EQ(Id("face B"), 1);
    EXPECT_EQ(Id("face A"), 0);
    // The same bytes plus one more make a different length, so no match.
    EXPECT_EQ(Id(std::string("face A\0", 7)), 2) << "a longer key is another font";
    EXPECT_EQ(Id("face"), 3);
    EXPECT_EQ(GetFontID(nullptr, reinterpret_cast<const BYTE*>("x"), 1), -1);
}

TEST_F(Cache, CodesAreAddedOnceAndClearedPerPage)
{
    LONG f = Id("f");
    EXPECT_EQ(SetFontCharCode(cache_, f, 'a', FALSE), kCodeAbsent);
    EXPECT_EQ(SetFontCharCode(cache_, f, 'a', TRUE), kCodeAdded);
    EXPECT_EQ(SetFontCharCode(cache_, f, 'a', TRUE), kCodePresent);
    EXPECT_EQ(SetFontCharCode(cache_, f, 'a', FALSE), kCodePresent);
    // Font 7 lies beyond the one-entry list.
    EXPECT_EQ(SetFontCharCode(cache_, 7, 'a', TRUE), -1);
    EXPECT_EQ(SetFontCharCode(cache_, -1, 'a', TRUE), -1);
    EXPECT_EQ(GetFontNum(cache_), 1);
    EXPECT_TRUE(ClearFontCharCodeAll(cache_));
    EXPECT_EQ(GetFontNum(cache_), 0);
    EXPECT_EQ(SetFontCharCode(cache_, f, 'a', FALSE), kCodeAbsent);
    EXPECT_EQ(Id("f"), f) << "font ids outlive the page";
    EXPECT_EQ(GetFontNum(nullptr), -1);
}

TEST_F(Cache, DryRunCountsNewCodesAndForgetsThem)
{
    LONG f = Id("f");
    const BYTE aab[] = {'a', 'a', 'b'};
    // The second 'a' is found present inside the dry run, so only 'a' and 'b' count.
    EXPECT_EQ(DownFontOutNum(cache_, f, aab, 3, FALSE), 2);
    EXPECT_EQ(GetFontNum(cache_), 0);
    SetFontCharCode(cache_, f, 'a', TRUE);
    EXPECT_EQ(DownFontOutNum(cache_, f, aab, 3, FALSE), 1);
    EXPECT_EQ(DownFontOutNum(cache_, f, aab, 0, FALSE), 0);
    EXPECT_EQ(DownFontOutNum(cache_, -1, aab, 3, FALSE), -1);
    EXPECT_EQ(DownFontOutNum(nullptr, 0, aab, 3, FALSE), -1);

    // Shift-JIS: a lead byte takes its trail byte along, even one in the lead range.
    const BYTE sjis[] = {0x82, 0xA0, 0x88, 0x9F, 0x9F, 0x88, 'a', 0x82};
    // With sjis: 82A0, 889F, 9F88 are three codes, 'a' is known, and the trailing 0x82 stands
    // alone. Without sjis the bytes 0x9F, 0x88, 'a' and 0x82 repeat earlier ones, leaving four new
    // codes.
    EXPECT_EQ(DownFontOutNum(cache_, f, sjis, sizeof sjis, TRUE), 4) << "3 double-byte, a known, a lone lead";
    EXPECT_EQ(DownFontOutNum(cache_, f, sjis, sizeof sjis, FALSE), 4) << "0x82, 0xA0, 0x88, 0x9F";
}

TEST_F(Cache, RoomRuleCountsTheFontsOwnCodesTwice)
{
    LONG f = Id("f");
    // With only this font, an add is allowed while count < 1024 − count, so 512 codes fit and the
    // 513th is refused.
    EXPECT_LT(DownFontOutNum(cache_, f, Distinct(600).data(), 1200, TRUE), 0);
    EXPECT_EQ(DownFontOutNum(cache_, f, Distinct(300).data(), 600, TRUE), 300);
    EXPECT_EQ(DownFontOutNum(cache_, f, Distinct(512).data(), 1024, TRUE), 512);
    EXPECT_LT(DownFontOutNum(cache_, f, Distinct(513).data(), 1026, TRUE), 0);
    EXPECT_EQ(GetFontNum(cache_), 0) << "a refused dry run leaves nothing behind";

    // Another font's codes take room from this one.
    LONG g = Id("g");
    for (WORD c = 0; c < 400; ++c)
        ASSERT_EQ(SetFontCharCode(cache_, g, c, TRUE), kCodeAdded);
    // Font g's 400 codes turn the rule into count < 624 − count, so 312 fit and 313 do not.
    EXPECT_EQ(DownFontOutNum(cache_, f, Distinct(312).data(), 624, TRUE), 312);
    EXPECT_LT(DownFontOutNum(cache_, f, Distinct(313).data(), 626, TRUE), 0);
}

TEST_F(Cache, DryRunOpensOnce)
{
    LONG f = Id("f");
    EXPECT_EQ(FontCharMode(cache_, f, FALSE), 0);
    EXPECT_EQ(FontCharMode(cache_, f, TRUE), 1);
    SetFontCharCode(cache_, f, 'x', TRUE);
    // The second begin is refused and keeps the first saved count, so the end drops both 'x' and
    // 'y'.
    EXPECT_EQ(FontCharMode(cache_, f, TRUE), 0);
    SetFontCharCode(cache_, f, 'y', TRUE);
    EXPECT_EQ(FontCharMode(cache_, f, FALSE), 1);
    EXPECT_EQ(GetFontNum(cache_), 0);
    EXPECT_EQ(FontCharMode(cache_, 9, TRUE), 0);
}

TEST_F(Cache, MoveKeepsIdsAndCapacityAndDropsCodes)
{
    Id("a"), Id("b"), Id("c");
    SetFontCharCode(cache_, 1, 'q', TRUE);
    // Set to 512 so the moved cache shows a copied capacity, not the 1024 it was created with.
    cache_->capacity = 512;
    HHEAP other = HEAPCREATE();
    FONTCACHE* moved = CreateDownFont(other, 1024);
    ASSERT_NE(moved, nullptr);
    MoveDownFont(moved, cache_);
    FreeDownFont(cache_);
    // The old heap is destroyed before the moved cache is used, so the moved keys must be its own
    // copies.
    HEAPDESTROY(heap_);
    heap_ = other;
    cache_ = moved;
    EXPECT_EQ(cache_->capacity, 512u);
    EXPECT_EQ(GetFontNum(cache_), 0);
    EXPECT_EQ(Id("c"), 2);
    EXPECT_EQ(Id("a"), 0);
    // A new key takes the next place after the three moved ones.
    EXPECT_EQ(Id("d"), 3);
}

TEST(StretchDib, NearestPixel)
{
    // 3 x 3 at 1:2 keeps source pixel (2, 2).
    const BYTE three[3] = {0x00, 0x00, 0x20};
    // Preset to 0xFF, so the check also shows that dest is cleared.
    BYTE one = 0xFF;
    StretchDIB(1, 1, &one, 3, 3, three);
    EXPECT_EQ(one, 0x80);
    const BYTE other[3] = {0x80, 0x00, 0x00};
    StretchDIB(1, 1, &one, 3, 3, other);
    EXPECT_EQ(one, 0x00);

    // 2 x 2 doubled: each pixel becomes a 2 x 2 block.
    const BYTE checker[2] = {0x80, 0x40};
    BYTE big[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    StretchDIB(4, 4, big, 2, 2, checker);
    // The 2-to-4 map is 0, 0, 1, 1. Rows 0–1 take source row 0 (pixel 0), giving 0xC0; rows 2–3
    // take source row 1 (pixel 1), giving 0x30.
    EXPECT_EQ(big[0], 0xC0);
    EXPECT_EQ(big[1], 0xC0);
    EXPECT_EQ(big[2], 0x30);
    EXPECT_EQ(big[3], 0x30);

    // 10 wide to 4: columns ceil(10 (j + 1) / 4) - 1 = 2, 4, 7, 9.
    const BYTE row[2] = {0x2D, 0x40};  // pixels 2, 4, 5, 7, 9
    BYTE out = 0;
    StretchDIB(4, 1, &out, 10, 1, row);
    // The picked columns 2, 4, 7, 9 are all set in the source, so the four output pixels fill the
    // high nibble.
    EXPECT_EQ(out, 0xF0);
}

TEST(GlyphCompression, ByWidthAndHeight)
{
    // Width 32 is the last plain width; a single row of 30 is still plain because width is tested
    // first.
    EXPECT_EQ(GlyphCompression(32, 40), 0);
    EXPECT_EQ(GlyphCompression(30, 1), 0);
    EXPECT_EQ(GlyphCompression(100, 1), 10);
    EXPECT_EQ(GlyphCompression(33, 2), 1);
}

}  // namespace
