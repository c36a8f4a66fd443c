// The head-shading exchange over the spooler: PJL requests written as raw jobs on the
// direct channel of the printer's port, the answers read back with ReadPrinter.
#pragma once

#include <memory>
#include <string>

#include "pjlreader.h"
#include "win/kernel.h"
#include "win/monitor.h"
#include "win/user.h"
#include "win/types.h"

namespace hxt::ui9x {

constexpr DWORD kHsReceiveSize = 0x11000;
constexpr DWORD kHsRegistrationSize = 36;
constexpr int kHsRetries = 4;

// Results of one request.
enum HsResult : int {
    kHsOk = 0,
    kHsEnd = 2,          // the printer has no further block
    kHsFormat = 101,     // a reply that breaks the format
    kHsChecksum = 102,
    kHsSize = 103,
    kHsWriteFailed = 201,
    kHsSilence = 1400,   // 15 s without a byte
};

// The spooler work area of one fetch. It holds pointers and lives beside the driver's call
// record, never inside it.
struct HsExchange {
    BOOL success = FALSE;
    BYTE* writePos = nullptr;
    BYTE* base = nullptr;
    HGLOBAL buffer = nullptr;
    HANDLE printer = nullptr;
    DOC_INFO_2A doc{};
    DWORD roomLeft = 0;
    DWORD total = 0;
    int nextBlock = 1;
    DWORD lastLength = 0;
    int lastResult = 0;
    int retries = 0;
    UINT_PTR timer = 0;
    HWND cancel = nullptr;
    // What the fetch was given.
    std::string printerName, portName;
    bool keepRows = false;
    std::unique_ptr<PjlReader> reader;
    char docName[16] = "Utility Command";
    char dataType[4] = "RAW";
    char outputFile[256] = {};
};

// Opens the printer, starts the job, takes the receive buffer and fetches the registration
// rows (up to 4 retries, each with a new job). FALSE when it could not.
bool StartHsExchange(HsExchange& x, const std::string& printer, const std::string& port, bool keepRows);
// One timer step: requests the next block. FALSE when the exchange is to stop (success set
// when the record was stored).
bool HsExchangeStep(HsExchange& x);
// Ends the job, closes the printer, frees the buffer.
void FinishHsExchange(HsExchange& x);

// The single requests, for the steps above: the byte count received (registration) or the
// block's length in *length.
int RequestRegistration(HsExchange& x, DWORD* length);
int RequestBlock(HsExchange& x, int block, DWORD* length);

}  // namespace hxt::ui9x
