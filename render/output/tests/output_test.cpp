/*
 * Tests the formatter, the code page conversions and the output stream. The stream tests run on a
 * PdevTest device record. There, Printed() gives the bytes the sink has taken so far, and Bytes()
 * flushes and returns everything written. LimitSpoolBytes caps what the sink takes, and -1 lifts
 * the cap.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/output/format.h"
#include "render/output/stream.h"
#include "spooler_fixture.h"
#include "win/codepage.h"

using hxt::test::PdevTest;

namespace {

std::string Format(const char* format, ...)
{
    char out[256];
    va_list args;
    va_start(args, format);
    VSPRINTF(out, sizeof out, format, args);
    va_end(args);
    return out;
}

TEST(Formatter, Conversions)
{
    // Zero padding goes before the sign. "%-d" is no conversion: it prints as text, and 7 is not
    // printed.
    EXPECT_EQ(Format("%04d", -5), "00-5");
    EXPECT_EQ(Format("%5d|%-d", 42, 7), "   42|-d");
    EXPECT_EQ(Format("%d %l", int32_t(0x80000000), -1), "-2147483648 -1");
    EXPECT_EQ(Format("%u", 0xFFFFFFFFu), "4294967295");
    // Hex is upper case with at least two digits.
    EXPECT_EQ(Format("%x", 10), "0A");
    EXPECT_EQ(Format("%X %x", 0xABCDEF, 0), "ABCDEF 00");
    EXPECT_EQ(Format("%06x", 0x1F), "00001F");
    // %f prints a value with 8 fraction bits: 384/256 is 1.5 and 1/256 rounds to 0.004. Trailing
    // zeros are dropped, and a width is ignored.
    EXPECT_EQ(Format("%f", 384), "1.5");
    EXPECT_EQ(Format("%f", -256), "-1");
    EXPECT_EQ(Format("%f", 1), "0.004");
    EXPECT_EQ(Format("%f", 128), "0.5");
    EXPECT_EQ(Format("%f", -384), "-1.5");
    EXPECT_EQ(Format("%f", 255), "0.996");
    EXPECT_EQ(Format("%8f", 512), "2");
    EXPECT_EQ(Format("%s=%c", "KEY", 'v'), "KEY=v");
    // %b prints false or true; an unknown conversion prints its letter, and a lone trailing %
    // prints nothing.
    EXPECT_EQ(Format("%b %b", 0, 5), "false true");
    EXPECT_EQ(Format("100%% %q"), "100% q");
    EXPECT_EQ(Format("end%"), "end");
}

TEST(Formatter, DestinationIsBounded)
{
    char out[8];
    std::memset(out, 'X', sizeof out);
    // A size of 5 keeps 4 characters and the NUL; the bytes after it stay untouched.
    EXPECT_EQ(SPRINTF(out, 5, "%s", "hello world"), 4);
    EXPECT_STREQ(out, "hell");
    EXPECT_EQ(out[5], 'X');
    EXPECT_EQ(SPRINTF(out, 4, "%08d", 1), 3);
    EXPECT_STREQ(out, "000");
    // A size of 0 writes nothing, not even a NUL, so out still begins with the '0' from the call
    // before.
    EXPECT_EQ(SPRINTF(out, 0, "abc"), 0);
    EXPECT_EQ(out[0], '0');
    // A huge width is still cut to size - 1 characters.
    EXPECT_EQ(SPRINTF(out, sizeof out, "%999999999d", 1), 7);
}

TEST(CodePage, ConversionsAreBoundedAndEndWithNul)
{
    WCHAR w[8];
    // A count of 0 takes the whole text; count 3 leaves room for two units and the NUL.
    EXPECT_EQ(CopyStr2Unicode(w, "A\xE9z", 0), 3);
    EXPECT_EQ(std::u16string(w), u"A\u00E9z");
    EXPECT_EQ(CopyStr2Unicode(w, "abcdef", 3), 2);
    EXPECT_EQ(std::u16string(w), u"ab");
    char a[8];
    EXPECT_EQ(CopyUnicode2Str(a, u"\u00E9t\u00E9", 0), 3);
    EXPECT_STREQ(a, "\xE9t\xE9");
    EXPECT_EQ(CopyUnicode2Str(a, u"abcdef", 4), 3);
    EXPECT_STREQ(a, "abc");
    EXPECT_EQ(MyGetACP(), GetACP());
    for (UINT cp : {932u, 936u, 949u, 950u})
        EXPECT_TRUE(IsDBCSCodePage(cp)) << cp;
    for (UINT cp : {1252u, 437u, 65001u})
        EXPECT_FALSE(IsDBCSCodePage(cp)) << cp;
}

TEST(CodePage, DoubleByteTextIsNeverCutInsideACharacter)
{
    // The code page is switched for this test and set back to 1252 at its end; a failing EXPECT
    // does not skip that.
    hxt::SetAnsiCodePage(932);
    char a[4];
    // Three characters of two bytes each; only one fits with the NUL.
    EXPECT_EQ(CopyUnicode2Str(a, u"\u3042\u3044\u3046", 4), 2);
    EXPECT_EQ(std::strlen(a), 2u);
    hxt::SetAnsiCodePage(1252);
}

class Stream : public PdevTest {};

TEST_F(Stream, LargeWriteGoesDirectlyInPiecesWithABufferedTail)
{
    std::vector<BYTE> data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = BYTE(i * 7);
    // 5000 bytes do not fit, so 4096 go straight to the sink and the last 904 stay buffered.
    ASSERT_EQ(pswrite(pdev(), data.data(), data.size()), 1);
    EXPECT_EQ(Printed().size(), 4096u);
    EXPECT_EQ(pdev()->outbuf.length, 904u);
    EXPECT_EQ(pdev()->outbuf.writePtr, pdev()->outbuf.data + 904);
    // Bytes() flushes first, hence the empty buffer after it.
    EXPECT_EQ(Bytes(), data);
    EXPECT_EQ(pdev()->outbuf.length, 0u);
}

TEST_F(Stream, WriteThatDoesNotFitFlushesFirst)
{
    std::vector<BYTE> a(3000, 'a'), b(2000, 'b');
    ASSERT_EQ(pswrite(pdev(), a.data(), a.size()), 1);
    EXPECT_TRUE(Printed().empty());
    // 3000 buffered bytes plus 2000 exceed 3686, so the buffer is flushed. The 2000 bytes, being
    // over the 1024-byte tail, go direct and leave nothing buffered.
    ASSERT_EQ(pswrite(pdev(), b.data(), b.size()), 1);
    EXPECT_EQ(Printed().size(), 5000u);
    EXPECT_EQ(pdev()->outbuf.length, 0u);
    // A write that fits is appended whatever its size.
    std::vector<BYTE> c(3686, 'c');
    // 3686 bytes exactly fill the empty buffer and are not sent.
    ASSERT_EQ(pswrite(pdev(), c.data(), c.size()), 1);
    EXPECT_EQ(pdev()->outbuf.length, 3686u);
    EXPECT_EQ(Printed().size(), 5000u);
}

TEST_F(Stream, HelpersWriteBigEndianAndText)
{
    // 0xABCDEF and -1 keep only their low 16 bits.
    EXPECT_EQ(psputushort(pdev(), 3, 0x1234, 0xABCDEF, -1), 1);
    EXPECT_EQ(psputs(pdev(), "ok"), 1);
    EXPECT_EQ(psprintf(pdev(), "[%d %s]", -7, "x"), 6);
    std::vector<BYTE> want = {0x12, 0x34, 0xCD, 0xEF, 0xFF, 0xFF, 'o', 'k', '[', '-', '7', ' ', 'x', ']'};
    EXPECT_EQ(Bytes(), want);
}

TEST_F(Stream, LongFormattedOutputIsCut)
{
    std::string big(400, 'z');
    // 400 characters are cut to 255 by psprintf's 256-byte buffer.
    EXPECT_EQ(psprintf(pdev(), "%s", big.c_str()), 255);
    EXPECT_EQ(Bytes().size(), 255u);
}

TEST_F(Stream, FailedSinkMarksTheStreamFailedForGood)
{
    std::vector<BYTE> data(100, 'd');
    ASSERT_EQ(pswrite(pdev(), data.data(), data.size()), 1);
    hxt::test::LimitSpoolBytes(10);
    // The sink takes 10 of the 100 buffered bytes: the flush fails, sets PDEVF_FAILED and still
    // empties the buffer.
    EXPECT_EQ(Spool_Flush(pdev()), 0);
    EXPECT_TRUE(pdev()->flags & PDEVF_FAILED);
    EXPECT_EQ(pdev()->outbuf.length, 0u);
    hxt::test::LimitSpoolBytes(-1);
    size_t seen = Printed().size();
    EXPECT_EQ(pswrite(pdev(), "x", 1), 0);
    EXPECT_EQ(psputs(pdev(), "more"), 0);
    EXPECT_EQ(psprintf(pdev(), "%d", 1), -1);
    EXPECT_EQ(psputushort(pdev(), 1, 1), 0);
    // Once the stream has failed, every helper refuses, and a flush reports 1 without sending
    // anything.
    EXPECT_EQ(Spool_Flush(pdev()), 1);
    EXPECT_EQ(Printed().size(), seen);
}

TEST_F(Stream, FailedDirectPieceFailsTheWrite)
{
    hxt::test::LimitSpoolBytes(1000);
    std::vector<BYTE> data(9000, 'q');
    // The buffer is empty, so the first direct piece of 4096 bytes goes out at once; only 1000 are
    // taken, and the whole write fails.
    EXPECT_EQ(pswrite(pdev(), data.data(), data.size()), 0);
    EXPECT_TRUE(pdev()->flags & PDEVF_FAILED);
}

TEST_F(Stream, CreatingAFormWithoutAFormClientFails)
{
    // This form mode sends output to the overlay client. With none linked in, buffering succeeds,
    // but the flush fails and the spool gets nothing.
    pdev()->formMode = kFormRecordPreview;
    ASSERT_EQ(pswrite(pdev(), "abc", 3), 1);
    EXPECT_EQ(Spool_Flush(pdev()), 0);
    EXPECT_TRUE(pdev()->flags & PDEVF_FAILED);
    EXPECT_TRUE(Printed().empty());
}

TEST_F(Stream, InitDropsUnflushedBytes)
{
    ASSERT_EQ(pswrite(pdev(), "abc", 3), 1);
    // InitBuf resets the buffer without sending it, so the buffered bytes are lost.
    Spool_InitBuf(pdev());
    EXPECT_EQ(pdev()->outbuf.capacity, kOutBufCapacity);
    EXPECT_TRUE(Bytes().empty());
}

}  // namespace
