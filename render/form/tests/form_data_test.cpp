// The check of a stored form's data section, fed through a Form_Read of our own: sections
// built by hand in both encodings, pieces of every size, and damage at every byte judged
// against the job reader.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jobreader.h"
#include "render/form/formclient.h"

namespace {

// What the form hands over: its section, at most `piece` bytes a read (0: as asked).
struct FakeForm {
    std::string data;
    size_t pos = 0;
    size_t piece = 0;
};
FakeForm g_form;

LONG WINAPI FakeRead(HFORM, void* buffer, LONG size)
{
    size_t n = std::min(size_t(size), g_form.data.size() - g_form.pos);
    if (g_form.piece)
        n = std::min(n, g_form.piece);
    std::memcpy(buffer, g_form.data.data() + g_form.pos, n);
    g_form.pos += n;
    return LONG(n);
}

int Check(const std::string& data, size_t piece = 0)
{
    g_form = {data, 0, piece};
    return CheckFormData(FakeRead, reinterpret_cast<HFORM>(&g_form));
}

const std::string kStart = "@PJL FORMOVERLAY ADDFORM=0\r\n@PJL ENTER LANGUAGE=HXL\r\n";

std::string TextPage()
{
    return kStart + "startpage()\r\nsethxlunit(600)\r\nsetrgbcolor(255 0 0)\r\nmoveto(-47 35)\r\n" +
           "show(\"a\\\"b)\")\r\nsetcolorpalette(1 1 [" + std::string("\x00\x00\x03\x7F\x10\x20\xFF\xFF", 8) +
           "])\r\nwritedata(4 [)]\r\n])\r\nendpage()\r\nescape()";
}

std::string BinaryPage()
{
    return kStart + "bhxl([" +
           std::string("\x05\x02\x02\x58\x1D\xFF\x00\x00\xB1\x00\x00\x00\x2F\xFF\xFF\xFF\xFF"
                       "\x58\x01\x01\x00\x00\x01\x7F\x00\x02\x10\x20\xFF\xFF"
                       "\x0B\x00\x03\x06\x04\x03"
                       "\x39\x01\x00\x01\x00\x02"
                       "\x48\x02xy"
                       "\x06\x04",
                       48);
}

}  // namespace

TEST(FormData, SectionsByHand)
{
    const std::string text = TextPage(), binary = BinaryPage();
    // The job reader reads what the check takes as whole.
    for (const std::string& s : {text, binary, text + text, binary + binary, text + binary}) {
        ASSERT_TRUE(hxt::jobreader::ReadJob(s).ok) << hxt::jobreader::ReadJob(s).error << " in " << s;
        EXPECT_EQ(Check(s), kFormDataWhole) << s;
        // Pieces of any size, as long as every one is as long as asked.
        for (size_t piece : {1, 2, 7, 64})
            EXPECT_EQ(Check(s, piece), kFormDataShort) << piece;
    }
    EXPECT_EQ(Check(""), kFormDataWhole);
    const struct {
        std::string data;
        int want;
    } cases[] = {
        {"@PJL FORMOVERLAY ADDFORM=1\r\n" + text.substr(28), kFormDataNoStart},
        {"@PJL FORMOVERLAY", kFormDataNoStart},
        {text.substr(0, text.size() - 1), kFormDataNoEnd},                  // escape( cut
        {binary.substr(0, binary.size() - 1), kFormDataNoEnd},              // endpage without escape
        {text + "\r\n@PJL SET COPIES=1\r\n", kFormDataNoEnd},             // PJL after the page end
        {text + "q", kFormDataBroken},
        {kStart + "startpage(1 x)\r\nendpage()\r\nescape()", kFormDataBroken},
        {kStart + "Startpage()\r\nendpage()\r\nescape()", kFormDataBroken},
        {kStart + "unknown()\r\nendpage()\r\nescape()", kFormDataBroken},
        {kStart + "startpage(123456789012)\r\nendpage()\r\nescape()", kFormDataBroken},
        {kStart + "moveto(\"abc", kFormDataNoEnd},
        {kStart + "startpage([\x00\xFF\xFF])\r\nendpage()\r\nescape()", kFormDataBroken},  // no block there
        {kStart + "writedata(9 [abc])\r\nendpage()\r\nescape()", kFormDataBroken},
        {kStart + "setcolorpalette(1 1 [" + std::string("\x00\x00\x09zz\xFF\xFF])\r\nendpage()\r\nescape()", 22),
         kFormDataBroken},
        {kStart + "bhxl([" + std::string("\x7E\x06\x04", 3), kFormDataBroken},          // unknown opcode
        {kStart + "bhxl([" + std::string("\x85\x06\x04", 3), kFormDataBroken},          // startpage has no long form
        {kStart + "bhxl([" + std::string("\x0B\x7F\xFF", 3), kFormDataBroken},          // writedata past the end
        {kStart + "bhxl([" + std::string("\x03)]\x06\x04", 5), kFormDataBroken},        // endofbhxl without "])"
        {kStart + "bhxl([" + std::string("\x06\x04\x05", 3), kFormDataBroken},          // binary after escape
        {kStart + "\x1B%-12345X" + text.substr(kStart.size()), kFormDataBroken},
        {kStart + "@PJL SET " + std::string(300, 'A') + "\r\n" + text.substr(kStart.size()), kFormDataBroken},
        {kStart + "@PJL SET X=1\n" + text.substr(kStart.size()), kFormDataBroken},      // LF alone
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Check(c.data), c.want) << c.data;
        EXPECT_NE(std::string(FormDataProblemText(c.want)), "");
    }
    EXPECT_EQ(CheckFormData(nullptr, reinterpret_cast<HFORM>(&g_form)), kFormDataUnreadable);
}

// Every byte of a two-page section in each encoding flipped in turn, and random splices: the
// check never reads outside what it was given, and what it takes as whole the job reader
// reads through.
TEST(FormData, DamageAnywhereIsNeverTakenForAWholeSectionTheReaderRefuses)
{
    std::mt19937 random(7);
    for (const std::string& base : {TextPage() + TextPage(), BinaryPage() + BinaryPage(), TextPage() + BinaryPage()}) {
        std::vector<std::string> damaged;
        for (size_t i = 0; i < base.size(); ++i)
            for (int bit : {0x01, 0x80, 0x20}) {
                std::string d = base;
                d[i] = char(d[i] ^ bit);
                damaged.push_back(d);
            }
        for (int k = 0; k < 500; ++k) {
            std::string d = base;
            const size_t at = random() % d.size(), cut = random() % 8;
            d.erase(at, cut);
            d.insert(std::min(at, d.size()), std::string(random() % 4, char(random())));
            damaged.push_back(d);
        }
        for (const std::string& d : damaged) {
            const int got = Check(d);
            EXPECT_GE(got, kFormDataWhole);
            EXPECT_LE(got, kFormDataBroken);
            if (got == kFormDataWhole) {
                const auto job = hxt::jobreader::ReadJob(d);
                EXPECT_TRUE(job.ok) << job.error;
            }
        }
    }
}
