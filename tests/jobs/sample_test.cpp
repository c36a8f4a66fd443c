// The sample printer as a user runs it: its job file, read back by the job reader.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jobreader.h"
#include "sandbox_fixture.h"

extern char** environ;

namespace jr = hxt::jobreader;

namespace {

class SamplePrinter : public hxt::test::SandboxTest {
protected:
    // Runs hxtsample with arguments; its exit status.
    int Run(std::vector<std::string> args)
    {
        const char* bin = getenv("HXT_BIN");
        if (!bin) return -1;
        const std::string program = std::string(bin) + "/hxtsample";
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<uint8_t> Read(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::string Out(const char* name) { return root() + "/" + name; }
};

TEST_F(SamplePrinter, DefaultsWriteAThreePageJob)
{
    ASSERT_EQ(Run({"--out", Out("sample.job")}), 0);
    jr::Job job = jr::ReadJob(Read(Out("sample.job")));
    ASSERT_TRUE(job.ok) << job.error;
    EXPECT_EQ(job.Find("startpage").size(), 3u);
    EXPECT_EQ(job.Find("endofjob").size(), 1u);
}

TEST_F(SamplePrinter, OptionsReachTheJobHeader)
{
    ASSERT_EQ(Run({"--out", Out("b.job"), "--encoding", "binary", "--paper", "envelope", "--copies", "3", "--mono",
                   "--zoom", "50"}),
              0);
    const std::vector<uint8_t> bytes = Read(Out("b.job"));
    const std::string text(bytes.begin(), bytes.end());
    for (const char* line : {"@PJL SET COPIES=3\r\n", "@PJL SET SHEETTYPE=ENVELOPE\r\n", "@PJL SET RENDERMODE=GRAYSCALE\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    jr::Job job = jr::ReadJob(bytes);
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_EQ(job.Find("scale").size(), 1u);
    EXPECT_TRUE(job.Find("scale")[0]->binary);
}

TEST_F(SamplePrinter, BadOptionsAreRefused)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"--zoom", "0"}, {"--copies", "10000"}, {"--inks", "5"},
                                          {"--paper", "poster"}, {"--encoding"}, {"--frobnicate"}}) {
        args.insert(args.begin(), {"--out", Out("bad.job")});
        EXPECT_EQ(Run(args), 2) << args[2];
        EXPECT_FALSE(std::filesystem::exists(Out("bad.job")));
    }
}

}  // namespace
