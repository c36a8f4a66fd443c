// A job started when memory runs out at any allocation of StartDocPrinterW: the call fails
// with ERROR_NOT_ENOUGH_MEMORY or succeeds whole. Before the job is made nothing is left in
// the store and its counter does not move on; once it is made (the port is opened after), the
// job is ended as aborted, as for a port that refuses it. The test program's own operator new
// fails the Nth allocation made while it is armed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/kernel.h"
#include "win/sandbox.h"
#include "win/spool.h"

namespace {

std::atomic<long> g_failAt{0};

}  // namespace

// The replacements pair malloc with free, which GCC cannot see through operator new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size)
{
    if (g_failAt.load() > 0 && g_failAt.fetch_sub(1) == 1)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace fs = std::filesystem;

class SpoolStartMemory : public hxt::test::SandboxTest {};

std::string Slurp(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST_F(SpoolStartMemory, AJobThatFindsNoMemoryLeavesNothing)
{
    ASSERT_TRUE(hxt::test::AddPrinter(u"Label", u"HXT Label", u"LPT1:"));
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Label", &printer, nullptr));
    const fs::path store = fs::path(hxt::sandbox::Root()) / "spool";
    DOC_INFO_1W info{const_cast<LPWSTR>(u"Labels"), nullptr, nullptr};
    bool started = false;
    for (long n = 1; n < 400 && !started; ++n) {
        const std::string counter = Slurp(store / "next-id");
        SetLastError(0);
        g_failAt = n;
        const DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
        const DWORD error = GetLastError();
        g_failAt = 0;
        if (id) {
            started = true;
            EXPECT_TRUE(EndDocPrinter(printer));
            break;
        }
        EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY)) << "allocation " << n;
        // The id this try would take; its job exists only when the counter moved on, ended.
        const std::string mine = counter.empty() ? "1" : counter;
        const bool made = Slurp(store / "next-id") != counter;
        EXPECT_EQ(fs::exists(store / (mine + ".spl")), made) << "allocation " << n;
        if (made) {
            EXPECT_NE(Slurp(store / (mine + ".shd")).find("state=aborted\n"), std::string::npos) << "allocation " << n;
        } else {
            EXPECT_FALSE(fs::exists(store / (mine + ".shd"))) << "allocation " << n;
        }
        if (!fs::exists(store))
            continue;
        for (const auto& e : fs::directory_iterator(store)) {
            EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "allocation " << n << " left " << e.path();
        }
    }
    EXPECT_TRUE(started) << "no job started within 400 allocations";
    ClosePrinter(printer);
}

}  // namespace
