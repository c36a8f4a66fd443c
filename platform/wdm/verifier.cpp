// The verifier's findings and its record of every live IRP.
#include <cstdio>
#include <mutex>
#include <vector>

#include "irp_table.h"
#include "wdm_control.h"
#include "wdm_internal.h"

namespace hxt::wdm {
namespace {

struct Findings {
    std::mutex m;
    std::vector<std::string> list;
};
// The findings are allocated once and never destroyed, so Violation stays usable while other
// static objects are being torn down.
Findings& F()
{
    static Findings* f = new Findings;
    return *f;
}

}  // namespace

IrpTable& Irps()
{
    static IrpTable* t = new IrpTable;
    return *t;
}

// Always "0x" plus eight upper-case hex digits, so 255 gives "0x000000FF".
std::string Hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

void Violation(const std::string& what)
{
    auto& f = F();
    std::lock_guard g(f.m);
    f.list.push_back(what);
}

bool IrpIsLive(PIRP irp)
{
    auto& t = Irps();
    std::lock_guard g(t.m);
    return t.live.count(irp) != 0;
}

size_t LiveIrpCount()
{
    auto& t = Irps();
    std::lock_guard g(t.m);
    return t.live.size();
}

}  // namespace hxt::wdm

namespace hxt::test::wdm {

// Returns a copy taken under the lock, so later Violation calls do not change what the caller
// holds.
std::vector<std::string> Violations()
{
    auto& f = hxt::wdm::F();
    std::lock_guard g(f.m);
    return f.list;
}

// Clears only the findings; the IRP table and held spin locks are left as they are.
void ResetVerifier()
{
    auto& f = hxt::wdm::F();
    std::lock_guard g(f.m);
    f.list.clear();
}

size_t LiveIrps() { return hxt::wdm::LiveIrpCount(); }
size_t HeldSpinLocks() { return hxt::wdm::HeldLockCount(); }

}  // namespace hxt::test::wdm
