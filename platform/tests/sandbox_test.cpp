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
