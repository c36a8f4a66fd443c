// Test controls of the spooler's own library (libspoolss): the identity a spooler thread runs
// as, a log of its calls and injected failures. A test links spoolss to reach them.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace hxt::spoolss::test {

// The identity the spooler itself runs as, when a thread impersonates nobody.
constexpr char16_t kSpoolerIdentity[] = u"SYSTEM";

// The calling thread impersonates this client ("" for none: it runs as the spooler).
void ImpersonateClient(const std::u16string& client);
// Who the calling thread runs as now.
std::u16string CurrentIdentity();

// "RevertToPrinterSelf <client>" and "ImpersonatePrinterClient <client>" per call, in order.
std::vector<std::string> CallLog();
// The next RevertToPrinterSelf or ImpersonatePrinterClient fails with this error (0 clears).
void FailRevert(DWORD error);
void FailImpersonate(DWORD error);
// Tokens handed out and not yet given back.
size_t OpenTokens();
// Clears the log, the failures and the calling thread's identity.
void Reset();

}  // namespace hxt::spoolss::test
