#include <fstream>

#include "sandbox_fixture.h"

using hxt::sandbox::MapPath;

class Sandbox : public hxt::test::SandboxTest {};

TEST_F(Sandbox, MapsDrivesAndKernelPaths)
{
    EXPECT_EQ(MapPath(std::string("C:\\WINDOWS\\SYSTEM\\x.dll")), root() + "/c/WINDOWS/SYSTEM/x.dll");
    EXPECT_EQ(MapPath(std::string("\\??\\d:\\forms\\a.olf")), root() + "/d/forms/a.olf");
    EXPECT_EQ(MapPath(std::string("%TEMP%\\KV51")), root() + "/c/WINDOWS/TEMP/KV51");
    EXPECT_EQ(MapPath(std::string("\\\\server\\share\\x")), "");
    EXPECT_EQ(MapPath(std::string("C:\\a\\..\\..\\..\\b")), root() + "/c/b");
}

TEST_F(Sandbox, MatchesExistingEntriesIgnoringCase)
{
    std::string host = MapPath(std::string("C:\\Windows\\Temp\\File.TXT"));
    ASSERT_TRUE(hxt::sandbox::MakeParents(host));
    std::ofstream(host) << "x";
    EXPECT_EQ(MapPath(std::string("c:\\WINDOWS\\TEMP\\file.txt")), host);
}

TEST_F(Sandbox, ShortNamesMapToTheirEntries)
{
    std::string host = MapPath(std::string("C:\\WINDOWS\\INF\\MorvaQELLPT.INF"));
    ASSERT_TRUE(hxt::sandbox::MakeParents(host));
    std::ofstream(host) << "x";
    std::ofstream(MapPath(std::string("C:\\WINDOWS\\INF\\MorvaQELZZ.INF"))) << "y";
    EXPECT_EQ(MapPath(std::string("C:\\WINDOWS\\INF\\MORVAQ~1.INF")), host);
    EXPECT_EQ(MapPath(std::string("c:\\windows\\inf\\morvaq~2.inf")), root() + "/c/WINDOWS/INF/MorvaQELZZ.INF");
    // A short name of no entry keeps its own spelling.
    EXPECT_EQ(MapPath(std::string("C:\\WINDOWS\\INF\\MORVAQ~3.INF")), root() + "/c/WINDOWS/INF/MORVAQ~3.INF");
}

