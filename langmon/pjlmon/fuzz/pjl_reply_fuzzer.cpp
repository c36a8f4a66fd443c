// Replies that a printer sends back: the language monitor's status-reply tokens, one poll of
// a port's reader thread over them, and the head-shading exchange's reply reader must stay
// inside the bytes and their buffers whatever the printer sends, and give only known status
// bits.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "clock_control.h"
#include "ini_port.h"
#include "pjl_tokens.h"
#include "pjlreader.h"
#include "win/spool.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0, g_at = 0;

// The bytes still to come, at most `size`.
DWORD Take(LPBYTE buffer, DWORD size)
{
    size_t n = g_size - g_at < size ? g_size - g_at : size;
    std::memcpy(buffer, g_data + g_at, n);
    g_at += n;
    return DWORD(n);
}

// The port monitor below the language monitor: its reads return the input.
BOOL LowerOpen(LPSTR, PHANDLE handle)
{
    *handle = reinterpret_cast<HANDLE>(1);
    return TRUE;
}
BOOL LowerStart(HANDLE, LPSTR, DWORD, DWORD, LPBYTE) { return TRUE; }
BOOL LowerRead(HANDLE, LPBYTE buffer, DWORD size, LPDWORD read)
{
    *read = Take(buffer, size);
    return TRUE;
}
BOOL LowerEnd(HANDLE) { return TRUE; }
BOOL LowerClose(HANDLE) { return TRUE; }

constexpr DWORD kKnownStatus = PRINTER_STATUS_WARMING_UP | PRINTER_STATUS_TONER_LOW | PRINTER_STATUS_OUT_OF_MEMORY |
                               PRINTER_STATUS_POWER_SAVE | PRINTER_STATUS_NO_TONER | PRINTER_STATUS_OUTPUT_BIN_FULL |
                               PRINTER_STATUS_DOOR_OPEN | PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_PAPER_PROBLEM |
                               PRINTER_STATUS_OFFLINE | PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_USER_INTERVENTION;

CRITICAL_SECTION g_lock;

}  // namespace

// What the module's entry keeps for its ports.
CRITICAL_SECTION& MonitorLock() { return g_lock; }
void KeepOrphanedThread(HANDLE thread) { CloseHandle(thread); }

// The spooler's reads of the head-shading job: the input in pieces, then nothing.
extern "C" BOOL ReadPrinter(HANDLE, LPVOID buffer, DWORD size, LPDWORD read)
{
    *read = Take(static_cast<LPBYTE>(buffer), size < 97 ? size : 97);
    if (*read == 0)
        hxt::test::AdvanceClock(hxt::ui9x::PjlReader::kSilenceMs);  // the printer has gone quiet
    return *read > 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitializeCriticalSection(&g_lock);
    hxt::test::UseVirtualClock();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_data = data;
    g_size = size;

    CPjlTokenList list;
    BOOL evaluated = list.MakePJLTokens(data, size);
    if ((list.Status() & ~kKnownStatus) || (!evaluated && list.Status()))
        __builtin_trap();

    // One poll between jobs: a dummy job, a read of up to 4096 bytes, the evaluation.
    MONITOR lower{};
    lower.pfnOpenPort = LowerOpen;
    lower.pfnStartDocPort = LowerStart;
    lower.pfnReadPort = LowerRead;
    lower.pfnEndDocPort = LowerEnd;
    lower.pfnClosePort = LowerClose;
    {
        CIniPort port("FUZZ:", &lower, nullptr);
        if (!port.Created() || !port.OpenPort("Fuzz"))
            __builtin_trap();
        port.Set(PP_LSTARTDOC);
        g_at = 0;
        port.ReadCommand();
        if (port.StatusWord() & ~kKnownStatus)
            __builtin_trap();
        if (port.Has(PP_OFFLINE) != bool(port.StatusWord() & PRINTER_STATUS_OFFLINE))
            __builtin_trap();
        port.ClosePort();
    }

    g_at = 0;
    hxt::ui9x::PjlReader reader(nullptr);
    reader.Restart();
    for (size_t tokens = 0; tokens <= size; ++tokens) {
        hxt::ui9x::PjlToken t = reader.Next();
        if (t.kind == hxt::ui9x::PjlToken::End)
            break;
        if (t.text.size() > hxt::ui9x::PjlReader::kMaxToken || t.text.size() > size)
            __builtin_trap();
    }
    return 0;
}
