// WININIT.INI's [rename] section: where a new line goes.
#include "switch_fixture.h"

namespace portrest::test {
namespace {

using WininitLines = SwitcherTest;

// Each case starts from a removed file, or from a file holding the given text, then inserts a
// deletion of C:\A.TXT and compares the whole file. The header matches without regard to case and
// only at a line start. The new line goes after the section's last line: before an empty line,
// before the next header, or at the end.
TEST_F(WininitLines, LinesGoAtTheEndOfTheRenameSection)
{
    struct Case {
        const char* what;
        const char* before;  // nullptr: no file
        const char* after;
    } cases[] = {
        {"no file", nullptr, "[rename]\r\nNUL=C:\\A.TXT\r\n"},
        {"no section", "[other]\r\nx=1\r\n", "[other]\r\nx=1\r\n[rename]\r\nNUL=C:\\A.TXT\r\n"},
        {"no section, no last line break", "[other]\r\nx=1", "[other]\r\nx=1\r\n[rename]\r\nNUL=C:\\A.TXT\r\n"},
        {"followed by a section", "[rename]\r\n[next]\r\ny=2\r\n", "[rename]\r\nNUL=C:\\A.TXT\r\n[next]\r\ny=2\r\n"},
        {"lines then an empty line", "[Rename]\r\nNUL=B\r\n\r\n[next]\r\n",
         "[Rename]\r\nNUL=B\r\nNUL=C:\\A.TXT\r\n\r\n[next]\r\n"},
        {"lower case header, last section", "[x]\r\n[rename]\r\nNUL=B\r\n", "[x]\r\n[rename]\r\nNUL=B\r\nNUL=C:\\A.TXT\r\n"},
        {"last line without its break", "[rename]\r\nNUL=B", "[rename]\r\nNUL=B\r\nNUL=C:\\A.TXT\r\n"},
        {"header only, no break", "[rename]", "[rename]\r\nNUL=C:\\A.TXT\r\n"},
        {"header text inside a line is not a header", "x=[rename]\r\n", "x=[rename]\r\n[rename]\r\nNUL=C:\\A.TXT\r\n"},
    };
    // Removing the file first keeps one case's result from becoming the next case's input, and the
    // file is written only when the case gives starting text.
    for (const auto& c : cases) {
        std::filesystem::remove(Host("C:\\WINDOWS\\WININIT.INI"));
        if (c.before)
            Put("C:\\WINDOWS\\WININIT.INI", c.before);
        // An empty target makes the entry a deletion, so the line written is "NUL=C:\A.TXT".
        EXPECT_TRUE(InsertWininitLine("C:\\A.TXT", "")) << c.what;
        EXPECT_EQ(Wininit(), c.after) << c.what;
    }
    // A move names its target first.
    std::filesystem::remove(Host("C:\\WINDOWS\\WININIT.INI"));
    // The line is written as target=source, so the file that is moved stands on the right-hand
    // side.
    EXPECT_TRUE(InsertWininitLine("C:\\WINDOWS\\QEPORT\\LPT.ORG", "C:\\WINDOWS\\SYSTEM\\LPT.VXD"));
    EXPECT_EQ(Wininit(), "[rename]\r\nC:\\WINDOWS\\SYSTEM\\LPT.VXD=C:\\WINDOWS\\QEPORT\\LPT.ORG\r\n");
}

// Only "NUL=" lines for the backup inside [rename] are removed. The comparison ignores case and a
// trailing CR. A missing file counts as success and is not created, and lines under other sections
// stay.
TEST_F(WininitLines, APendingDeletionIsTakenBack)
{
    const char* kBackup = "C:\\WINDOWS\\QEPORT\\lpt.org";
    struct Case {
        const char* what;
        const char* before;  // nullptr: no file
        const char* after;   // nullptr: no file
    } cases[] = {
        {"no file", nullptr, nullptr},
        {"no section", "[other]\r\nNUL=C:\\WINDOWS\\QEPORT\\LPT.ORG\r\n", "[other]\r\nNUL=C:\\WINDOWS\\QEPORT\\LPT.ORG\r\n"},
        {"among other lines", "[rename]\r\nNUL=C:\\A\r\nNUL=C:\\WINDOWS\\QEPORT\\LPT.ORG\r\nNUL=C:\\B\r\n",
         "[rename]\r\nNUL=C:\\A\r\nNUL=C:\\B\r\n"},
        {"twice, in other case, the last without its break",
         "[Rename]\r\nnul=c:\\windows\\qeport\\lpt.org\r\nNUL=C:\\WINDOWS\\QEPORT\\LPT.ORG", "[Rename]\r\n"},
        {"a move of the backup stays, and so does another section's line",
         "[rename]\r\nC:\\WINDOWS\\SYSTEM\\LPT.VXD=C:\\WINDOWS\\QEPORT\\LPT.ORG\r\n[x]\r\nNUL=C:\\WINDOWS\\QEPORT\\LPT.ORG\r\n",
         "[rename]\r\nC:\\WINDOWS\\SYSTEM\\LPT.VXD=C:\\WINDOWS\\QEPORT\\LPT.ORG\r\n[x]\r\nNUL=C:\\WINDOWS\\QEPORT\\LPT.ORG\r\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(Host("C:\\WINDOWS\\WININIT.INI"));
        if (c.before)
            Put("C:\\WINDOWS\\WININIT.INI", c.before);
        // kBackup is in lower case while most of the files hold upper case, so every match here
        // depends on the comparison ignoring case.
        EXPECT_TRUE(DropWininitDeletion(kBackup)) << c.what;
        if (c.after)
            EXPECT_EQ(Wininit(), c.after) << c.what;
        else
            EXPECT_FALSE(There("C:\\WINDOWS\\WININIT.INI")) << c.what;
    }
}

// While the file is marked in use, the open for writing fails, so InsertWininitLine returns false
// before anything is written and the old text remains.
TEST_F(WininitLines, UnwritableFileLeavesEverythingAsItWas)
{
    Put("C:\\WINDOWS\\WININIT.INI", "[rename]\r\n");
    hxt::setup::test::SetFileInUse("C:\\WINDOWS\\WININIT.INI", true);
    EXPECT_FALSE(InsertWininitLine("C:\\A.TXT", ""));
    hxt::setup::test::SetFileInUse("C:\\WINDOWS\\WININIT.INI", false);
    EXPECT_EQ(Wininit(), "[rename]\r\n");
}

}  // namespace
}  // namespace portrest::test
