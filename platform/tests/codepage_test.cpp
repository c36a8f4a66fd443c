/*
 * Checks the conversions between UTF-16 and byte code pages: the default ANSI page both ways with
 * '?' for a character it lacks, Shift-JIS, and the two-call sizing of MultiByteToWideChar.
 */
#include <gtest/gtest.h>

#include "win/codepage.h"
#include "win/kernel.h"

TEST(CodePage, AnsiRoundTrip)
{
    std::u16string w = u"A\u00e9\u20ac";
    EXPECT_EQ(hxt::Utf16ToCodePage(w), std::string("A\xe9\x80"));
    EXPECT_EQ(hxt::CodePageToUtf16("A\xe9\x80"), w);
    EXPECT_EQ(hxt::Utf16ToCodePage(u"\u3042"), "?");
}

TEST(CodePage, ShiftJis)
{
    std::string sjis = hxt::Utf16ToCodePage(u"\u3042", 932);
    EXPECT_EQ(sjis, std::string("\x82\xa0"));
    EXPECT_EQ(hxt::CodePageToUtf16(sjis, 932), u"\u3042");
}

TEST(CodePage, TwoCallSizing)
{
    // A length of -1 reads up to the NUL and counts it: 3 letters plus 1 gives 4.
    int n = MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0);
    EXPECT_EQ(n, 4);
    WCHAR buf[2];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, buf, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}
