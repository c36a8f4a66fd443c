// spoolss: a spooler thread's client identity. The identity is per thread; a token carries
// the client's identity between RevertToPrinterSelf and ImpersonatePrinterClient.
#include "win/spoolss.h"

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "spoolss_control.h"
#include "win/codepage.h"
#include "win/kernel.h"

namespace {

struct Token {
    std::u16string client;
};

// Shared by all threads and guarded by lock; tokens holds each handle RevertToPrinterSelf issued
// that ImpersonatePrinterClient has not yet consumed.
struct State {
    std::mutex lock;
    std::vector<std::string> log;
    std::unordered_set<Token*> tokens;
    DWORD failRevert = 0, failImpersonate = 0;
};

State& S()
{
    // Allocated once and never deleted, so calls made while other statics are destroyed still find
    // it.
    static State* s = new State;
    return *s;
}

thread_local std::u16string tClient;  // empty: the thread runs as the spooler

void Log(const char* call, const std::u16string& client)
{
    std::lock_guard g(S().lock);
    S().log.push_back(std::string(call) + " " + hxt::Utf16ToCodePage(client));
}

// Takes an injected failure once.
DWORD TakeFailure(DWORD State::*which)
{
    // Reading and clearing under one lock means only one caller gets the injected error; 0 means
    // no failure.
    std::lock_guard g(S().lock);
    DWORD e = S().*which;
    S().*which = 0;
    return e;
}

}  // namespace

extern "C" {

HANDLE RevertToPrinterSelf()
{
    // Logged before the injected failure, so failed calls also appear in CallLog.
    Log("RevertToPrinterSelf", tClient);
    if (DWORD e = TakeFailure(&State::failRevert)) {
        SetLastError(e);
        return nullptr;
    }
    // The token keeps the current client, which is empty if the thread already runs as the
    // spooler.
    auto* token = new Token{tClient};
    {
        std::lock_guard g(S().lock);
        S().tokens.insert(token);
    }
    // Cleared only after the token is registered, so the failure path leaves the identity
    // unchanged.
    tClient.clear();
    return token;
}

BOOL ImpersonatePrinterClient(HANDLE handle)
{
    auto* token = static_cast<Token*>(handle);
    bool known;
    {
        std::lock_guard g(S().lock);
        // Erasing tests and claims the handle in one step, so a second call with the same handle
        // fails, and an unknown pointer is never dereferenced.
        known = S().tokens.erase(token) != 0;
    }
    Log("ImpersonatePrinterClient", known ? token->client : std::u16string(u"?"));
    if (!known) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Copied before the delete; the token is consumed even when the injected failure follows,
    // leaving the thread as the spooler.
    const std::u16string client = token->client;
    delete token;
    if (DWORD e = TakeFailure(&State::failImpersonate)) {
        SetLastError(e);
        return FALSE;
    }
    tClient = client;
    return TRUE;
}

}  // extern "C"

namespace hxt::spoolss::test {

void ImpersonateClient(const std::u16string& client) { tClient = client; }
// An empty identity is reported as kSpoolerIdentity.
std::u16string CurrentIdentity() { return tClient.empty() ? std::u16string(kSpoolerIdentity) : tClient; }

std::vector<std::string> CallLog()
{
    std::lock_guard g(S().lock);
    return S().log;
}

void FailRevert(DWORD error)
{
    std::lock_guard g(S().lock);
    S().failRevert = error;
}

void FailImpersonate(DWORD error)
{
    std::lock_guard g(S().lock);
    S().failImpersonate = error;
}

size_t OpenTokens()
{
    std::lock_guard g(S().lock);
    return S().tokens.size();
}

void Reset()
{
    // Tokens are left in place, so OpenTokens still counts earlier handles, and only the calling
    // thread's identity is cleared.
    std::lock_guard g(S().lock);
    S().log.clear();
    S().failRevert = S().failImpersonate = 0;
    tClient.clear();
}

}  // namespace hxt::spoolss::test
