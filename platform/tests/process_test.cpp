// Processes from Windows command lines: quoting, the system-program table, exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process_control.h"
#include "sandbox_fixture.h"
#include "win/process.h"
#include "win/sandbox.h"

namespace {

using namespace hxt::test;

// Finds hxtprobe in the directory named by HXT_BIN, or the current one, to serve as a program
// double; TearDown removes every double a test set.
class Process : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        const char* bin = std::getenv("HXT_BIN");
        probe_ = std::string(bin ? bin : ".") + "/hxtprobe";
    }
    void TearDown() override
    {
        ClearProgramDoubles();
        SandboxTest::TearDown();
    }
    // Runs a command line to its end; the exit code, or -1 when it did not start.
    long Run(const char* application, std::string line)
    {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA(application, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                            &si, &pi))
            return -1;
        // Waits up to 10 seconds for the process to end; its thread handle is then expected to be
        // signalled too, and the code read next is the program's exit code.
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return long(code);
    }
    // What the recording double received: its arguments, then its standard input.
    std::pair<std::vector<std::string>, std::string> Recorded()
    {
        // Reads the file the probe's record command wrote: one argument a line up to the --stdin--
        // marker, then everything after it as the standard input it got.
        std::ifstream f(root() + "/probe-record.txt", std::ios::binary);
        std::vector<std::string> args;
        std::string line;
        while (std::getline(f, line) && line != "--stdin--")
            args.push_back(line);
        std::stringstream rest;
        rest << f.rdbuf();
        return {args, rest.str()};
    }
    std::string probe_;
};

}  // namespace

TEST(CommandLine, SplitsByWindowsQuoting)
{
    struct { const char* line; std::vector<std::string> words; } cases[] = {
        {"FTP -n -s:\"C:\\WINDOWS\\TEMP\\HSD100.TMP\"", {"FTP", "-n", "-s:C:\\WINDOWS\\TEMP\\HSD100.TMP"}},
        {"ping.exe -n 1 -l 1 10.0.0.5", {"ping.exe", "-n", "1", "-l", "1", "10.0.0.5"}},
        {"\"C:\\Program Files\\a b.exe\" x", {"C:\\Program Files\\a b.exe", "x"}},
        {"C:\\dir\\\"p\" a", {"C:\\dir\\\"p\"", "a"}},    // the program name takes no escapes
        {"p a\\\\\\\"b c", {"p", "a\\\"b", "c"}},          // 3 backslashes + quote: \ and a quote
        {"p \"a\\\\\" b", {"p", "a\\", "b"}},              // 2 backslashes + quote: \ and the end
        {"p a\\b\\\\c", {"p", "a\\b\\\\c"}},               // backslashes before other text stay
        {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},     // "" inside quotes
        {"p \"\" \t x", {"p", "", "x"}},
        {" -s 1.2.3.4", {"", "-s", "1.2.3.4"}},            // a line that begins with a blank
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST_F(Process, PingLineStartsTheMappedProgramWithTranslatedArguments)
{
    // Maps ping to the probe's record command, which exits with 7, so the exit code shows that the
    // double ran.
    SetProgramDouble("ping", {probe_, "record"});
    EXPECT_EQ(Run(nullptr, "ping.exe -n 1 -l 1 \"10.0.0.5\" -w 2500"), 7) << "the program's exit code";
    // Windows options become the host's: -n to -c, -l to -s, the quotes are removed, and -w 2500
    // in milliseconds becomes -W 3 in whole seconds.
    EXPECT_EQ(Recorded().first, (std::vector<std::string>{"-c", "1", "-s", "1", "10.0.0.5", "-W", "3"}));
    // WinExec returns a value above 31 on success; the upper-case name without .exe reaches the
    // same mapping.
    EXPECT_EQ(WinExec("PING -n 1 -l 1 127.0.0.1", SW_HIDE) > 31, true);
}

TEST_F(Process, FtpScriptBecomesStandardInputWithSandboxPaths)
{
    SetProgramDouble("ftp", {probe_, "record"});
    // MapPath turns the Windows script path into its place in the sandbox, where the script is
    // then written.
    std::string script = hxt::sandbox::MapPath("C:\\WINDOWS\\TEMP\\HSD100.TMP");
    ASSERT_TRUE(hxt::sandbox::MakeParents(script));
    std::ofstream(script, std::ios::binary) << "open 192.168.0.9\nuser anonymous x\nbin\n"
                                               "lcd \"C:\\WINDOWS\\TEMP\"\nget \"C:\\WINDOWS\\TEMP\\HSG100.TMP\"\nbye\n";
    EXPECT_EQ(Run(nullptr, "FTP -n -s:\"C:\\WINDOWS\\TEMP\\HSD100.TMP\""), 7);
    auto [args, input] = Recorded();
    // The -s: option is removed from the arguments, and its script is fed to the program as
    // standard input instead.
    EXPECT_EQ(args, std::vector<std::string>{"-n"});
    std::string temp = hxt::sandbox::MapPath("C:\\WINDOWS\\TEMP");
    // lcd's path is mapped into the sandbox, and get gains a local target: the mapped TEMP
    // directory plus the file name.
    EXPECT_EQ(input, "open 192.168.0.9\nuser anonymous x\nbin\nlcd \"" + temp + "\"\nget \"C:\\WINDOWS\\TEMP\\HSG100.TMP\" \"" +
                         temp + "/HSG100.TMP\"\nbye\n");
    // A missing script stops the program from starting, so Run returns -1.
    EXPECT_EQ(Run(nullptr, "FTP -n -s:\"C:\\WINDOWS\\TEMP\\NONE.TMP\""), -1) << "no script to read";
}

TEST_F(Process, ArpByApplicationNameTakesItsArgumentsAfterTheFirstWord)
{
    SetProgramDouble("arp", {probe_, "record"});
    // The line starts with a blank, so its first word is empty and all the rest are arguments; the
    // dashes of the hardware address become colons and the trailing interface address is dropped.
    EXPECT_EQ(Run("C:\\WINDOWS\\arp.exe", " -s 10.0.0.5 00-00-A1-B2-C3-D4 192.168.1.2"), 7);
    EXPECT_EQ(Recorded().first, (std::vector<std::string>{"-s", "10.0.0.5", "00:00:A1:B2:C3:D4"}));
    // Another directory and an upper-case name reach the same arp double.
    EXPECT_EQ(Run("C:\\WINNT\\system32\\ARP.EXE", " -d 10.0.0.5"), 7);
    EXPECT_EQ(Recorded().first, (std::vector<std::string>{"-d", "10.0.0.5"}));
}

TEST_F(Process, UnknownProgramsFailAndRunningOnesCanBeEnded)
{
    std::string line = "nosuchprogram.exe a b";
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    // An unknown program fails with ERROR_FILE_NOT_FOUND, and WinExec returns that same code,
    // which is below 32 and so marks failure.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(WinExec("nosuchprogram.exe", SW_HIDE), UINT(ERROR_FILE_NOT_FOUND));

    line = "hxtprobe.exe sleep 20000";  // a program of the build, by name
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    // While the probe sleeps, its exit code reads STILL_ACTIVE and a zero-time wait times out.
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
    // The code given to TerminateProcess becomes the exit code once the process has ended.
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 9));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 9u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}
