// The panel job read by a real PostScript interpreter, with panel procedures of the test's
// own that print each item as they get it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "paneljob.h"
#include "program.h"

namespace {

// The prolog defines a Panel ProcSet whose two procedures print "V key value" or "S key [string]"
// per item. The job's effect can then be compared as plain text.
const char kProlog[] =
    "/Panel << /setpanelvalue { exch (V ) print =only ( ) print =only (\\n) print }\n"
    "          /setpanelstring { exch (S ) print =only ( [) print print (]\\n) print } >>\n"
    "/ProcSet defineresource pop\n";

TEST(PanelJobInGhostscript, ItemsArriveInOrderWithTheirStringsWhole)
{
    // The test is skipped when no gs is found.
    const std::string gs = hxt::test::FindProgram("gs");
    if (gs.empty())
        GTEST_SKIP() << "Ghostscript (gs, Debian package ghostscript) is not installed";
    SetSettings s;
    s.methodRow = 0;
    s.methodKey = "MANUAL";
    s.ipAddress = "192.168.1.20";
    s.sendMask = true;
    s.subnetMask = "255.255.255.0";
    s.sendGateway = true;
    s.gateway = "192.168.1.1";
    s.sendCommunity = true;
    // Parentheses and a backslash in the name check that the job escapes them, so the string
    // arrives whole.
    s.communityName = "we(ird)\\name)";
    s.communityAddress = "10.0.0.1";
    s.communityMode = 3;
    s.sendTrap = true;
    // An empty trap name adds no 526 item, so the output goes straight from 529 to 527.
    s.trapName = "";
    s.trapAddress = "10.0.0.2";
    std::string job;
    ASSERT_TRUE(BuildPanelJob(s, job));
    ASSERT_EQ(job.back(), '\x04');  // the interpreter takes the end byte as the job's end

    // Naming the directory by process id keeps parallel runs apart.
    auto dir = std::filesystem::temp_directory_path() / ("hxt-panel-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "prolog.ps") << kProlog;
    std::ofstream(dir / "job.ps", std::ios::binary) << job;
    std::string out;
    // The prolog comes before the job, so the Panel resource exists when the job looks it up.
    const int status = hxt::test::RunCommand(
        {gs, "-q", "-dSAFER", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", (dir / "prolog.ps").string(), (dir / "job.ps").string()},
        &out);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "V 512 0\n"
                   "S 513 [192.168.1.20]\n"
                   "S 514 [255.255.255.0]\n"
                   "S 515 [192.168.1.1]\n"
                   "S 525 [we(ird)\\name)]\n"
                   "S 528 [10.0.0.1]\n"
                   "V 529 3\n"
                   "S 527 [10.0.0.2]\n");
}

}  // namespace
