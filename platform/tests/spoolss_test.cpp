// The spooler's own library, loaded by name as a driver loads it: stepping out of the
// client's identity and back, with failures.
#include <gtest/gtest.h>

#include "spoolss_control.h"
#include "win/module.h"
#include "win/spoolss.h"

namespace {

namespace ss = hxt::spoolss::test;

TEST(Spoolss, RevertAndImpersonateThroughTheLoadedLibrary)
{
    ss::Reset();
    HMODULE m = LoadLibraryA("spoolss.dll");
    ASSERT_NE(m, nullptr);
    auto revert = hxt::module::ProcAs<PFN_RevertToPrinterSelf>(GetProcAddress(m, "RevertToPrinterSelf"));
    auto impersonate = hxt::module::ProcAs<PFN_ImpersonatePrinterClient>(GetProcAddress(m, "ImpersonatePrinterClient"));
    ASSERT_TRUE(revert && impersonate);

    ss::ImpersonateClient(u"bob");
    HANDLE token = revert();
    ASSERT_NE(token, nullptr);
    EXPECT_TRUE(ss::CurrentIdentity() == ss::kSpoolerIdentity);
    EXPECT_EQ(ss::OpenTokens(), 1u);
    EXPECT_TRUE(impersonate(token));
    EXPECT_TRUE(ss::CurrentIdentity() == u"bob");
    EXPECT_EQ(ss::OpenTokens(), 0u);
    // A token is good once.
    EXPECT_FALSE(impersonate(token));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // Injected failures, each once.
    ss::FailRevert(ERROR_ACCESS_DENIED);
    EXPECT_EQ(revert(), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(ss::CurrentIdentity() == u"bob");
    token = revert();
    ss::FailImpersonate(ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(impersonate(token));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(ss::CurrentIdentity() == ss::kSpoolerIdentity);
    EXPECT_EQ(ss::OpenTokens(), 0u);
    EXPECT_EQ(ss::CallLog().size(), 6u);
    FreeLibrary(m);
    ss::Reset();
}

}  // namespace
