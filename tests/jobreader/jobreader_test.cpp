/*
 * Checks that the job reader splits a spooled job into one ordered command list: UEL markers, PJL
 * lines named by their full text, and HXL page commands from the binary or the text encoding, each
 * with its operands, payload and encoding flag. It also checks that escape hands control back to
 * PJL without a UEL, and that malformed input gives ok false with errorOffset at the byte where
 * reading stopped.
 */
#include <gtest/gtest.h>

#include <string>

#include "jobreader.h"

using namespace hxt::jobreader;

namespace {

const std::string kUel = "\x1B%-12345X";

TEST(JobReader, ReadsPjlAndBothEncodings)
{
    // One job with a binary HXL section and, after a UEL, a text section; both land in one list,
    // and the PJL lines between them keep their place.
    std::string job = kUel + "@PJL SET COPIES=1\r\n@PJL ENTER LANGUAGE=HXL\r\n" + "bhxl([" +
                      std::string("\x05\x31\x00\x78\x01\xE0\x58\x01\x01\x00\x00\x01\x7F\xFF\xFF\x0B\x00\x02zz", 20) +
                      "\x03])" + "endofjob()" + "@PJL FORMOVERLAY DELFORM=0\r\n" + kUel + "@PJL ENTER LANGUAGE=HXL\r\n" +
                      "startpage()\r\nshow(\"a\\\"b\")\r\nsetcolorpalette(1 1 " + "[" + std::string("\x00\x00\x01\x7F\xFF\xFF", 6) +
                      "])\r\nwritedata(2 [zz])\r\nendpage()\r\n" + kUel;
    Job j = ReadJob(job);
    ASSERT_TRUE(j.ok) << j.error;
    std::vector<std::string> names;
    for (const auto& c : j.commands)
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"UEL", "@PJL SET COPIES=1", "@PJL ENTER LANGUAGE=HXL", "bhxl", "startpage",
                                               "moveto", "setcolorpalette", "writedata", "endofbhxl", "endofjob",
                                               "@PJL FORMOVERLAY DELFORM=0", "UEL", "@PJL ENTER LANGUAGE=HXL",
                                               "startpage", "show", "setcolorpalette", "writedata", "endpage", "UEL"}));
    auto palettes = j.Find("setcolorpalette");
    ASSERT_EQ(palettes.size(), 2u);
    // The same palette in both encodings must read to equal operands, compression and Data(),
    // which holds one byte although the payload has six.
    for (const Command* p : palettes) {
        EXPECT_EQ(p->operands, (std::vector<int64_t>{1, 1}));
        EXPECT_EQ(p->compression, 0);
        EXPECT_EQ(p->Data(), std::vector<uint8_t>{0x7F});
    }
    // binary records which encoding a command came from: the first palette sits in the bhxl
    // section, the second in the text one.
    EXPECT_TRUE(palettes[0]->binary);
    EXPECT_FALSE(palettes[1]->binary);
    auto moveto = j.Find("moveto");
    EXPECT_EQ(moveto[0]->operands, (std::vector<int64_t>{120, 480}));
    // The reader drops the backslash escape, so the quoted a\"b gives the three characters a"b.
    EXPECT_EQ(j.Find("show")[0]->text, "a\"b");
    for (const Command* w : j.Find("writedata"))
        EXPECT_EQ(w->payload, (std::vector<uint8_t>{'z', 'z'}));
}

// escape leaves the page language in either encoding: what follows it is PJL again, as the
// next page header of a recorded form or the overlay lines of the job that sent it.
TEST(JobReader, EscapeReturnsToPjl)
{
    const std::string page = "@PJL FORMOVERLAY ADDFORM=0\r\n@PJL ENTER LANGUAGE=HXL\r\n";
    const std::string binary = page + "bhxl([" + std::string("\x05\x06\x04", 3) + page + "bhxl([" +
                               std::string("\x05\x06\x04", 3) + "@PJL SET OVERLAY=0\r\n";
    const std::string text = page + "startpage()\r\nendpage()\r\nescape()" + page + "startpage()\r\nendpage()\r\nescape()" +
                             "@PJL SET OVERLAY=0\r\n";
    // Only PJL lines and escape are kept, so both encodings must give the same list: each escape
    // is followed by PJL again, with no UEL between.
    for (const std::string& bytes : {binary, text}) {
        Job j = ReadJob(bytes);
        ASSERT_TRUE(j.ok) << j.error;
        std::vector<std::string> names;
        for (const auto& c : j.commands)
            if (c.kind == Kind::Pjl || c.name == "escape")
                names.push_back(c.name);
        EXPECT_EQ(names, (std::vector<std::string>{"@PJL FORMOVERLAY ADDFORM=0", "@PJL ENTER LANGUAGE=HXL", "escape",
                                                   "@PJL FORMOVERLAY ADDFORM=0", "@PJL ENTER LANGUAGE=HXL", "escape",
                                                   "@PJL SET OVERLAY=0"}));
    }
    // Binary commands after escape are not PJL.
    EXPECT_FALSE(ReadJob(page + "bhxl([" + std::string("\x05\x06\x04\x05", 4)).ok);
}

// errorOffset is the byte index where parsing fails: in moveto(1 x) the x sits at 9, an
// unterminated string fails at its end, 9, and the largest int64 passes while the smallest is
// refused at its minus sign, 27.
TEST(JobReader, ReportsWhereAJobStopsMakingSense)
{
    struct {
        std::string bytes;
        bool binary;
        size_t offset;
    } cases[] = {
        {std::string("\x31\x00", 2), true, 1},                     // operand cut short
        {std::string("\x7E", 1), true, 0},                         // unknown opcode
        {"moveto(1 x)\r\n", false, 9},                             // bad operand
        {std::string("setfillmask(1 1 [\x00\x00\x05" "ab", 22), false, 20},  // chunk longer than the job
        {"show(\"abc", false, 9},                                  // string without its end
        {"moveto(9223372036854775807 -9223372036854775808)\r\n", false, 27},  // beyond 64 bits
        {"moveto(99999999999999999999 0)\r\n", false, 7},
    };
    // Each case goes to ReadHxl with its encoding and no PJL around it, so offsets count from the
    // first HXL byte; the 22-byte setfillmask case fails at 20, just past the three bytes after
    // the bracket.
    for (const auto& c : cases) {
        Job j = ReadHxl(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.binary);
        EXPECT_FALSE(j.ok) << c.bytes;
        EXPECT_EQ(j.errorOffset, c.offset) << c.bytes << ": " << j.error;
    }
    // A PJL line must end in CR LF; one cut off makes the whole job fail.
    EXPECT_FALSE(ReadJob(std::string("@PJL no line end")).ok);
}

}  // namespace
