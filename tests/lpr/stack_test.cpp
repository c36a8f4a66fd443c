// The PJL language monitor stacked over the LPR monitor: a job of the rendering driver
// printed through the spooler reaches the LPD as it left the driver, without a status block,
// and reads whole.
#include <gtest/gtest.h>

#include "files.h"
#include "jobreader.h"
#include "lpd_peer.h"
#include "lprmon_fixture.h"
#include "net_control.h"
#include "program.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/monitor.h"
#include "win/registry.h"
#include "win/spool.h"

namespace {

using lprtest::SetDwordAt;
using lprtest::SetTextAt;

class LprUnderPjl : public hxt::test::SandboxTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(LprUnderPjl, LpdReceivesExactlyTheDriversJob)
{
    const std::string jobFile = root() + "/sample.job";
    ASSERT_EQ(hxt::test::RunProgram("hxtsample", {"--out", jobFile}), 0);
    std::vector<uint8_t> job = hxt::test::ReadFile(jobFile);
    ASSERT_GT(job.size(), 1000u);

    lprtest::PrivateNetwork();
    lprtest::LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    hxt::test::RedirectPort(515, lpd.port());
    const std::string monitors = "System\\CurrentControlSet\\Control\\Print\\Monitors";
    char lpr[] = "LPRMON Port", pjl[] = "PJL Language Monitor", env[] = "Windows 4.0";
    char lprDll[] = "lprmon.dll", pjlDll[] = "pjlmon.dll";
    MONITOR_INFO_2A lprInfo{lpr, env, lprDll}, pjlInfo{pjl, env, pjlDll};
    ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&lprInfo)));
    ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&pjlInfo)));
    const std::string port = monitors + "\\LPRMON Port\\Ports\\127.0.0.1@LP";
    ASSERT_TRUE(SetTextAt(port, "Server Name", "127.0.0.1"));
    ASSERT_TRUE(SetTextAt(port, "Printer Name", "lp"));
    ASSERT_TRUE(SetDwordAt(port, "TransferMode", GetParam()));
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"HXT Label", u"127.0.0.1@LP"));
    ASSERT_TRUE(hxt::test::SetLanguageMonitor(u"Label", "PJL Language Monitor"));

    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Label", &printer, nullptr));
    std::u16string doc = u"Sample";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    for (size_t at = 0; at < job.size(); at += 4096) {
        DWORD n = DWORD(std::min<size_t>(4096, job.size() - at)), written = 0;
        ASSERT_TRUE(WritePrinter(printer, job.data() + at, n, &written));
        ASSERT_EQ(written, n);
    }
    EXPECT_TRUE(EndDocPrinter(printer));
    ClosePrinter(printer);
    hxt::test::ShutdownSpooler();

    ASSERT_TRUE(lpd.WaitEnded(1));
    auto c = lpd.Connections();
    ASSERT_EQ(c.size(), 1u);
    std::string expected(job.begin(), job.end());
    if (GetParam() == 1)
        expected += '\0';
    EXPECT_TRUE(c[0].data == expected) << "the LPD took " << c[0].data.size() << " bytes of " << expected.size();
    EXPECT_EQ(c[0].data.find("@PJL USTATUS"), std::string::npos);
    hxt::jobreader::Job read = hxt::jobreader::ReadJob(std::string_view(c[0].data).substr(0, job.size()));
    EXPECT_TRUE(read.ok) << read.error;
    EXPECT_FALSE(read.HxlNames().empty());
    hxt::test::ClearRedirects();
}

INSTANTIATE_TEST_SUITE_P(Modes, LprUnderPjl, ::testing::Values(DWORD(0), DWORD(1)),
                         [](const auto& p) { return p.param ? "ByteCount" : "Stream"; });

}  // namespace
