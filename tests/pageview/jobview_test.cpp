// hxtjobview as a user runs it: a picture per page of a good job, and a clear error with a
// non-zero exit for every bad input, nothing written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program.h"
#include "sandbox_fixture.h"

namespace fs = std::filesystem;

namespace {

// The Universal Exit Language sequence that brackets a PJL job; kTail ends with it, so every job
// built from kHead and kTail carries its closing UEL.
const std::string kUel = "\x1B%-12345X";
// A 64 x 32 page with zero margins, so wire and picture coordinates coincide, switched to HXL with
// its first page already begun; a job made from kHead alone is cut, and only kTail closes it.
const std::string kHead = kUel + "@PJL SET PAGEWIDTH=64\r\n@PJL SET PAGEHEIGHT=32\r\n@PJL SET LEFTMARGIN=0\r\n" +
                          "@PJL SET TOPMARGIN=0\r\n@PJL ENTER LANGUAGE=HXL\r\nstartpage()\r\n";
const std::string kTail = "endpage()\r\nendofjob()" + kUel;

class JobView : public hxt::test::SandboxTest {
protected:
    // Writes the bytes to a file under the sandbox root and returns its path. The temporary stream
    // is closed at the end of the statement, so the file is whole before any program reads it; an
    // empty string makes an empty file.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = root() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(JobView, DrawsEachPageOfAGoodJob)
{
    // Two pages: the first fills a rectangle inside a band and so counts as vector, and the second
    // is begun here and ended by kTail with nothing drawn, which makes it blank.
    const std::string job = Write("good.job", kHead + "startband(1 0 32)\r\nsetgray(255)\r\nnewpath()\r\n" +
                                                  "rectangle(1 1 9 9)\r\nfill()\r\nendband()\r\nendpage()\r\n" +
                                                  "startpage()\r\n" + kTail);
    std::string said;
    // Without --out, the pictures are expected beside the job as good-1.png and good-2.png, which
    // the loop below opens.
    ASSERT_EQ(hxt::test::RunProgram("hxtjobview", {job}, &said), 0) << said;
    EXPECT_NE(said.find("page 1 (vector): 64 x 32 pixels"), std::string::npos) << said;
    EXPECT_NE(said.find("page 2 (blank)"), std::string::npos) << said;
    // A missing picture reads nothing, leaving sig all zeros, so it fails the PNG signature check
    // as well.
    for (const char* png : {"good-1.png", "good-2.png"}) {
        std::ifstream f(root() + "/" + png, std::ios::binary);
        char sig[8] = {};
        f.read(sig, 8);
        EXPECT_EQ(std::string(sig, 8), "\x89PNG\r\n\x1A\n") << png;
    }
}

TEST_F(JobView, BadInputIsRefusedWithWhereItStopped)
{
    // A directory with a job's name, for the "a folder" case.
    fs::create_directory(root() + "/folder.job");
    // Inputs beyond what the viewer reads: an endless device, a FIFO nobody writes to, and a
    // (sparse) file one byte over the limit.
    const std::string fifo = root() + "/fifo.job", large = root() + "/large.job";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    { std::ofstream(large) << ""; }
    // 256 MiB plus one byte (268435457); resize_file extends the file without writing its
    // contents.
    fs::resize_file(large, (uintmax_t(256) << 20) + 1);
    struct Case {
        std::string name, path, says;
    } cases[] = {
        {"missing file", root() + "/none.job", "cannot open"},
        {"a folder", root() + "/folder.job", "is a folder"},
        {"an empty file", Write("empty.job", ""), "is empty"},
        {"/dev/null", "/dev/null", "/dev/null is a device, not a file; give a file"},
        {"/dev/zero", "/dev/zero", "/dev/zero is a device, not a file; give a file"},
        {"a FIFO without a writer", fifo, "is a FIFO that no program writes to"},
        {"a file over the limit", large, "is larger than 256 MiB, the most this program reads"},
        {"a picture that cannot be made", Write("blank.job", kHead + kTail),
         "No such file or directory"},
        {"not a job", Write("text.job", "hello\n"), "not a PJL line at offset 0"},
        {"cut before endpage", Write("cut1.job", kHead + "newpath()\r\n"), "no endpage"},
        {"cut before endofjob", Write("cut2.job", kHead + "endpage()\r\n"), "without endofjob"},
        {"no closing UEL", Write("cut3.job", kHead + "endpage()\r\nendofjob()"), "without its closing UEL"},
        {"cut in a command", Write("cut4.job", kHead + "rectangle(1 2"), "truncated command at offset"},
        {"a band far below the page", Write("far.job", kHead + "startdataband(9 3000000 1)\r\nendband()\r\n" + kTail),
         "lies outside the page"},
        {"a band far above the page",
         Write("above.job", kHead + "startdataband(9 -9223372036854775807 1)\r\nendband()\r\n" + kTail),
         "lies outside the page"},
        {"an unknown command", Write("unknown.job", kHead + "frobnicate(1)\r\n" + kTail), "unknown command frobnicate"},
        {"a page larger than the viewer draws",
         Write("huge.job", kUel + "@PJL SET PAGEWIDTH=1000000\r\n@PJL SET PAGEHEIGHT=1000000\r\n@PJL SET LEFTMARGIN=0\r\n"
                           "@PJL SET TOPMARGIN=0\r\n@PJL ENTER LANGUAGE=HXL\r\nstartpage()\r\n" + kTail),
         "larger than the viewer draws"},
    };
    // Every bad input must exit with 1, name its problem in the output, and leave no out-1.png
    // behind.
    for (const Case& c : cases) {
        std::string said;
        // blank.job is itself a valid one-page job; it fails only because its picture is aimed
        // into a directory that does not exist, so the error is the system's "No such file or
        // directory".
        const std::string out = c.name == "a picture that cannot be made" ? root() + "/missing/out" : root() + "/out";
        EXPECT_EQ(hxt::test::RunProgram("hxtjobview", {"--out", out, c.path}, &said), 1) << c.name;
        EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
        EXPECT_FALSE(fs::exists(root() + "/out-1.png")) << c.name;
    }
    std::string said;
    // Usage errors exit with 2, not 1: no arguments, an unknown option, and a substitution without
    // '='.
    EXPECT_EQ(hxt::test::RunProgram("hxtjobview", {}, &said), 2);
    EXPECT_EQ(hxt::test::RunProgram("hxtjobview", {"--frobnicate", "x.job"}, &said), 2);
    EXPECT_EQ(hxt::test::RunProgram("hxtjobview", {"--substitute", "NoEquals", "x.job"}, &said), 2);
}

}  // namespace
