// SZDD files made by Debian's mscompress are expanded by LZCopy exactly as msexpand expands
// them, and both give back the original bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "sandbox_fixture.h"
#include "win/lzexpand.h"
#include "win/sandbox.h"

namespace {

bool Have(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SzddMscompress : public hxt::test::SandboxTest {};

TEST_F(SzddMscompress, OurExpansionEqualsMsexpand)
{
    if (!Have("mscompress") || !Have("msexpand"))
        GTEST_SKIP() << "mscompress/msexpand not installed (Debian package mscompress)";
    std::mt19937 rng(7);
    std::string random(70000, '\0'), text, runs, wrap;
    for (char& c : random)
        c = char(rng());
    for (int i = 0; i < 3000; ++i)
        text += "[Strings]\r\nHDKEY=\"LPTENUM\\\\QELPRINTER" + std::to_string(i % 37) + "\"\r\n";
    runs = std::string(5000, ' ') + std::string(9000, 'A') + std::string(300, '\0');
    for (int i = 0; i < 20000; ++i)
        wrap += char('a' + (i * 7919 % 4099) % 26);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"random.bin", random}, {"text.inf", text}, {"runs.bin", runs},
                 {"wrap.bin", wrap},     {"short.txt", "[rename]\r\nNUL=a\r\n"}};
    // (mscompress writes files shorter than 16 bytes wrongly, so none is among the cases.)
    std::string dir = hxt::sandbox::MapPath("C:\\PKG");
    std::filesystem::create_directories(dir);
    for (const auto& c : cases) {
        std::string plain = dir + "/" + c.name;
        std::ofstream(plain, std::ios::binary) << c.bytes;
        ASSERT_EQ(std::system(("cd '" + dir + "' && mscompress '" + c.name + "' >/dev/null 2>&1").c_str()), 0) << c.name;
        std::string packed = plain + "_";
        ASSERT_TRUE(std::filesystem::exists(packed)) << c.name;
        ASSERT_EQ(Read(packed).substr(0, 4), "SZDD") << c.name;
        std::string theirs = plain + ".msexpand";
        ASSERT_EQ(std::system(("msexpand < '" + packed + "' > '" + theirs + "' 2>/dev/null").c_str()), 0) << c.name;

        std::string from = std::string("C:\\PKG\\") + c.name + "_", to = std::string("C:\\PKG\\") + c.name + ".ours";
        OFSTRUCT o1, o2;
        INT s = LZOpenFileA(from.data(), &o1, OF_READ);
        INT d = LZOpenFileA(to.data(), &o2, OF_CREATE);
        ASSERT_GT(s, 0);
        ASSERT_GT(d, 0);
        EXPECT_EQ(LZCopy(s, d), LONG(c.bytes.size())) << c.name;
        LZClose(s);
        LZClose(d);
        std::string ours = Read(dir + "/" + c.name + ".ours");
        EXPECT_EQ(ours, Read(theirs)) << c.name;
        EXPECT_EQ(ours, c.bytes) << c.name;
    }
}

}  // namespace
