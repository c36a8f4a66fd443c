// Commands to Program Manager over DDE.
#include <string>

#include "nwsetup.h"
#include "win/ddeml.h"
#include "win/user.h"

namespace nwsetup {

namespace {
// Answers every notification with null: the instance is set up client-only and this file uses it
// only to send execute transactions.
HDDEDATA DdeCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }
}  // namespace

bool ProgmanExecute(const std::string& command, bool quiet)
{
    DWORD instance = 0;
    if (DdeInitializeA(&instance, DdeCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) {
        MessageBoxA(nullptr, "DDEML Initialization Failure", "Error", MB_OK);
        return false;
    }
    HSZ progman = DdeCreateStringHandleA(instance, "PROGMAN", CP_WINANSI);
    HCONV conv = progman ? DdeConnect(instance, progman, progman, nullptr) : nullptr;
    std::string data = command;
    DWORD result = 0;
    // The command is sent with its terminating NUL (size + 1 bytes) and waits up to 10000 ms; no
    // string handle, no conversation or a null transaction result all count as failure.
    bool ok = conv && DdeClientTransaction(reinterpret_cast<LPBYTE>(data.data()), DWORD(data.size() + 1), conv,
                                           nullptr, 0, XTYP_EXECUTE, 10000, &result) != nullptr;
    if (!ok && !quiet)
        MessageBoxA(nullptr, "DdeClientTransaction Failed", "Error", MB_OK);
    if (progman)
        DdeFreeStringHandle(instance, progman);
    if (conv)
        DdeDisconnect(conv);
    // Runs on every path after a successful initialization, so each call opens and closes its own
    // DDE instance.
    DdeUninitialize(instance);
    return ok;
}

}  // namespace nwsetup
