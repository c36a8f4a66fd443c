// The PJL language monitor stacked over the LPR monitor: a job of the rendering driver
// printed through the spooler reaches the LPD as it left the driver, without a status block,
// and reads whole.
#include <gtest/gtest.h>

#include "files.h"
#include "jobreader.h"
#include "lpd_peer.h"
#include "lprmon_fixture.h"
#include "net_control.h"
#include "print_stack.h"
#include "program.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/monitor.h"
#include "win/registry.h"
#include "win/spool.h"

namespace {

using lprtest::SetDwordAt;
using lprtest::SetTextAt;

// Runs the stacked-monitor test once for each TransferMode value written into the LPR port's
// registry key.
class LprUnderPjl : public hxt::test::SandboxTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(LprUnderPjl, LpdReceivesExactlyTheDriversJob)
{
    const std::string jobFile = root() + "/sample.job";
    // The job comes from the sample program, so the test compares against exactly what the driver
    // produced.
    ASSERT_EQ(hxt::test::RunProgram("hxtsample", {"--out", jobFile}), 0);
    std::vector<uint8_t> job = hxt::test::ReadFile(jobFile);
    ASSERT_GT(job.size(), 1000u);

    lprtest::PrivateNetwork();
    lprtest::LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    // LPD's standard port 515 is sent to the peer, so the port monitor connects to it.
    hxt::test::RedirectPort(515, lpd.port());
    const std::string monitors = "System\\CurrentControlSet\\Control\\Print\\Monitors";
    lprstack::AddMonitors();
    // An ASSERT failing inside a helper only returns from that helper, so this check is what stops
    // the test.
    ASSERT_FALSE(HasFatalFailure());
    const std::string port = monitors + "\\LPRMON Port\\Ports\\127.0.0.1@LP";
    ASSERT_TRUE(SetTextAt(port, "Server Name", "127.0.0.1"));
    ASSERT_TRUE(SetTextAt(port, "Printer Name", "lp"));
    ASSERT_TRUE(SetDwordAt(port, "TransferMode", GetParam()));
    lprstack::AddPrinter(u"Label", u"127.0.0.1@LP");
    ASSERT_FALSE(HasFatalFailure());

    lprstack::PrintAndShutDown(u"Label", job);
    ASSERT_FALSE(HasFatalFailure());

    // Shutting the spooler down has already finished the port's work, so exactly one connection
    // should have ended.
    ASSERT_TRUE(lpd.WaitEnded(1));
    auto c = lpd.Connections();
    ASSERT_EQ(c.size(), 1u);
    std::string expected(job.begin(), job.end());
    // With TransferMode 1 the LPD is expected to receive one trailing NUL after the job's bytes.
    if (GetParam() == 1)
        expected += '\0';
    EXPECT_TRUE(c[0].data == expected) << "the LPD took " << c[0].data.size() << " bytes of " << expected.size();
    EXPECT_EQ(c[0].data.find("@PJL USTATUS"), std::string::npos);
    // Only the first job.size() bytes are read, so that trailing NUL never reaches the job reader.
    hxt::jobreader::Job read = hxt::jobreader::ReadJob(std::string_view(c[0].data).substr(0, job.size()));
    EXPECT_TRUE(read.ok) << read.error;
    EXPECT_FALSE(read.HxlNames().empty());
    hxt::test::ClearRedirects();
}

// Parameter 0 names the instance "Stream" and parameter 1 names it "ByteCount".
INSTANTIATE_TEST_SUITE_P(Modes, LprUnderPjl, ::testing::Values(DWORD(0), DWORD(1)),
                         [](const auto& p) { return p.param ? "ByteCount" : "Stream"; });

}  // namespace
