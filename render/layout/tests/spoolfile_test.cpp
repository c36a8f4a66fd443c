/*
 * Exercises the spool file that holds kept pages. CsSpoolFile writes appended data into a file
 * whose name starts with KV5, inside a folder only the owner may open. It reads the data back in
 * sequence or from an offset, and removes the file on Discard or destruction. The engine file
 * calls beside it open only files they created themselves, and jobs run through Kvix remove their
 * spool files on close and on delete. The SpoolerTest fixture supplies the sandbox root and the
 * printer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/layout/kvix.h"
#include "render/layout/spoolfile.h"
#include "spooler_fixture.h"
#include "win/eng.h"

using namespace hxt::test;
namespace fs = std::filesystem;

namespace {

class SpoolFile : public SpoolerTest {
protected:
    // Every file and folder below the sandbox root whose name starts with prefix.
    std::vector<fs::path> Entries(const std::string& prefix) const
    {
        std::vector<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(root()))
            if (e.path().filename().string().rfind(prefix, 0) == 0)
                found.push_back(e.path());
        return found;
    }
    std::vector<fs::path> SpoolFiles() const { return Entries("KV5"); }
};

TEST_F(SpoolFile, KeepsDataInAPrivateFolderAndRemovesItWhenDiscarded)
{
    std::vector<BYTE> data(10000);
    // i * 13 cut to a byte gives varied contents, so a misplaced read shows in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = BYTE(i * 13);
    {
        CsSpoolFile a, b;
        EXPECT_EQ(a.Append(data.data(), 6000), 6000);
        EXPECT_EQ(a.Append(data.data() + 6000, 4000), 4000);
        EXPECT_EQ(b.Append("b", 1), 1);
        EXPECT_EQ(a.Size(), 10000u);
        ASSERT_EQ(std::u16string(a.Name()).rfind(u"KV5", 0), 0u);
        EXPECT_NE(std::u16string(a.Name()), std::u16string(b.Name()));

        auto files = SpoolFiles();
        // The two objects get separate files in one shared folder.
        ASSERT_EQ(files.size(), 2u);
        fs::path folder = files[0].parent_path();
        EXPECT_EQ(files[1].parent_path(), folder);
        struct stat st{};
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        // Only the owner may enter the folder or read and write its files.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(stat(files[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        std::vector<BYTE> back(10000);
        // Reads go on from where the last one stopped: 4096 bytes, then the remaining 5904 of a
        // 10000-byte request, then 0 at the end.
        EXPECT_EQ(a.Read(back.data(), 4096), 4096);
        EXPECT_EQ(a.Read(back.data() + 4096, 10000), 10000 - 4096);
        EXPECT_EQ(a.Read(back.data(), 10), 0);
        EXPECT_EQ(back, data);
        EXPECT_EQ(a.Flush(), 1);
        // With an offset, 3 bytes from 9997 are the file's last 3.
        EXPECT_EQ(a.Read(back.data(), 3, 9997), 3);

        a.Discard();
        // After Discard every call fails or reads nothing, and only b's file is left.
        EXPECT_EQ(a.Append("x", 1), -1);
        EXPECT_EQ(a.Flush(), -1);
        EXPECT_EQ(a.Read(back.data(), 1), 0);
        EXPECT_EQ(SpoolFiles().size(), 1u);
    }
    // Leaving the scope removes b's file and the hxteng- folder as well.
    EXPECT_TRUE(SpoolFiles().empty());
    EXPECT_TRUE(Entries("hxteng-").empty());
}

TEST_F(SpoolFile, TemporaryFilesAreCreatedExclusively)
{
    std::u16string mine = u"KV5OWN", planted = u"KV5PLANTED";
    // Opening a new name for writing creates its 4-byte file in the private folder.
    HANDLE h = EngLoadModuleForWrite(mine.data(), 4);
    ASSERT_NE(h, nullptr);
    EngFreeModule(h);
    auto files = SpoolFiles();
    ASSERT_EQ(files.size(), 1u);
    fs::path folder = files[0].parent_path();
    std::ofstream(folder / "KV5PLANTED") << "someone else's";
    fs::create_symlink("/etc/passwd", folder / "KV5LINK");
    std::u16string link = u"KV5LINK";
    // A file the code did not create and a symbolic link both refuse to open, for writing or for
    // reading.
    EXPECT_EQ(EngLoadModuleForWrite(planted.data(), 4), nullptr);
    EXPECT_EQ(EngLoadModuleForWrite(link.data(), 4), nullptr);
    EXPECT_EQ(EngLoadModule(planted.data()), nullptr);
    h = EngLoadModuleForWrite(mine.data(), 8);  // its own file opens again
    ASSERT_NE(h, nullptr);
    ULONG size = 0;
    EXPECT_NE(EngMapModule(h, &size), nullptr);
    EXPECT_EQ(size, 8u);
    EngFreeModule(h);
    // Deleting works on its own file only, so the planted file stays.
    EXPECT_TRUE(EngDeleteFile(mine.data()));
    EXPECT_FALSE(EngDeleteFile(planted.data()));
    EXPECT_TRUE(fs::exists(folder / "KV5PLANTED"));
}

TEST_F(SpoolFile, JobsLeaveNoFileBehind)
{
    LAYOUT l = PlainLayout();
    l.copies = 2;  // every page is kept for its second output
    PAPERFORMAT2 p = A4Paper();
    // Both ways of ending a job run on the same printer, one after the other.
    for (bool close : {true, false}) {
        ASSERT_EQ(Kvix_OpenJob(printer(), &l, &p), LONG_PTR(printer()));
        for (int page = 0; page < 2; ++page) {
            ASSERT_EQ(Kvix_StartSpoolPage(printer()), 1);
            ASSERT_EQ(Kvix_WriteSpool(printer(), "data", 4), 4);
            // Kept pages already have a spool file while the job is open.
            EXPECT_FALSE(SpoolFiles().empty());
            ASSERT_EQ(Kvix_SetPageFooter(printer(), "F", 1), 1);
            ASSERT_EQ(Kvix_EndSpoolPage(printer()), 1);
        }
        EXPECT_EQ(close ? Kvix_CloseJob(printer()) : Kvix_DeleteJob(printer()), 1);
        EXPECT_TRUE(SpoolFiles().empty());
        EXPECT_TRUE(Entries("hxteng-").empty());
    }
}

TEST_F(SpoolFile, UnusableFolderGivesMinusFour)
{
    // The temporary folder's place is taken by a file: no spool file can be created.
    fs::path temp = fs::path(hxt::sandbox::MapPath(std::string("C:\\WINDOWS\\TEMP")));
    fs::create_directories(temp.parent_path());
    std::ofstream(temp) << "not a folder";
    CsSpoolFile f;
    // -4 reports that no spool file could be created. A job reports it from its first write and
    // can still be deleted.
    EXPECT_EQ(f.Append("x", 1), -4);

    LAYOUT l = PlainLayout();
    l.copies = 2;
    PAPERFORMAT2 p = A4Paper();
    ASSERT_EQ(Kvix_OpenJob(printer(), &l, &p), LONG_PTR(printer()));
    ASSERT_EQ(Kvix_StartSpoolPage(printer()), 1);
    EXPECT_EQ(Kvix_WriteSpool(printer(), "data", 4), -4);
    EXPECT_EQ(Kvix_DeleteJob(printer()), 1);
}

}  // namespace
