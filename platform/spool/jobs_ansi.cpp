// The ANSI job calls and the ANSI printer record over the spooler's UTF-16 calls and its
// job files.
#include "win/spool_job.h"

#include <cstring>
#include <string>
#include <vector>

#include "win/codepage.h"
#include "win/kernel.h"

namespace {

// The printer's level-2 record, or an empty buffer with the last error set.
std::vector<BYTE> PrinterInfo(HANDLE printer)
{
    // Two calls: the first, with no buffer, must fail with ERROR_INSUFFICIENT_BUFFER to give the
    // size. A success or any other error returns empty with that error kept.
    DWORD needed = 0;
    if (GetPrinterW(printer, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return {};
    std::vector<BYTE> info(needed);
    if (!GetPrinterW(printer, 2, info.data(), needed, &needed))
        return {};
    return info;
}

// A null wide text becomes an empty string, which Pack stores as an empty terminated text rather
// than a null pointer.
std::string Ansi(LPCWSTR s) { return s ? hxt::Utf16ToCodePage(s) : std::string(); }

// Copies texts behind a fixed record of `fixed` bytes; their addresses go to `slots`.
BOOL Pack(size_t fixed, const std::vector<std::string>& texts, const std::vector<LPSTR*>& slots, LPBYTE buffer,
          DWORD size, LPDWORD needed, LPBYTE record)
{
    // Counts the record plus each text and its terminator, and reports this even when the buffer
    // is too small.
    size_t need = fixed;
    for (const std::string& t : texts)
        need += t.size() + 1;
    if (needed)
        *needed = DWORD(need);
    if (!buffer || size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, record, fixed);
    char* at = reinterpret_cast<char*>(buffer + fixed);
    for (size_t i = 0; i < texts.size(); ++i) {
        std::memcpy(at, texts[i].c_str(), texts[i].size() + 1);
        LPSTR p = at;
        // Each slot points into the local record, so its offset from record finds the same field
        // in buffer, where the copied text's address is stored.
        std::memcpy(buffer + (reinterpret_cast<LPBYTE>(slots[i]) - record), &p, sizeof p);
        at += texts[i].size() + 1;
    }
    return TRUE;
}

}  // namespace

extern "C" {

BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    // Both levels are built from the wide level-2 record.
    if (level != 2 && level != 5) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::vector<BYTE> info = PrinterInfo(printer);
    if (info.empty())
        return FALSE;
    const auto* w = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    // The texts must stay in the same order as the slots handed to Pack.
    std::vector<std::string> texts = {Ansi(w->pPrinterName), Ansi(w->pPortName)};
    if (level == 5) {
        PRINTER_INFO_5A r{};
        r.Attributes = w->Attributes;
        return Pack(sizeof r, texts, {&r.pPrinterName, &r.pPortName}, buffer, size, needed, reinterpret_cast<LPBYTE>(&r));
    }
    PRINTER_INFO_2A r{};
    r.Attributes = w->Attributes;
    r.Status = w->Status;
    r.Priority = w->Priority;
    r.cJobs = w->cJobs;
    texts.push_back(Ansi(w->pDriverName));
    return Pack(sizeof r, texts, {&r.pPrinterName, &r.pPortName, &r.pDriverName}, buffer, size, needed,
                reinterpret_cast<LPBYTE>(&r));
}

BOOL GetJobA(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    DWORD wide = 0;
    // Uses the same two-call sizing as PrinterInfo: any outcome other than a size-only failure
    // ends the call.
    if (GetJobW(printer, jobId, 1, nullptr, 0, &wide) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return FALSE;
    std::vector<BYTE> info(wide);
    if (!GetJobW(printer, jobId, 1, info.data(), wide, &wide))
        return FALSE;
    const auto* w = reinterpret_cast<const JOB_INFO_1W*>(info.data());
    JOB_INFO_1A r{};
    r.JobId = w->JobId;
    r.Status = w->Status;
    r.Priority = w->Priority;
    r.Position = w->Position;
    std::vector<std::string> texts = {Ansi(w->pPrinterName), Ansi(w->pDocument)};
    std::vector<LPSTR*> slots = {&r.pPrinterName, &r.pDocument};
    // Without a wide status text, pStatus stays null in the copied record.
    if (w->pStatus) {
        texts.push_back(Ansi(w->pStatus));
        slots.push_back(&r.pStatus);
    }
    return Pack(sizeof r, texts, slots, buffer, size, needed, reinterpret_cast<LPBYTE>(&r));
}

BOOL SetJobA(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, DWORD command)
{
    // Other levels, and a null info, pass to SetJobW unchanged.
    if (level != 1 || !info)
        return SetJobW(printer, jobId, level, info, command);
    // Level 1 sets the status text only (the document name is not carried over).
    const auto* r = reinterpret_cast<const JOB_INFO_1A*>(info);
    std::u16string status = r->pStatus ? hxt::CodePageToUtf16(r->pStatus) : std::u16string();
    JOB_INFO_1W w{};
    w.JobId = jobId;
    // A null pStatus stays null rather than pointing to an empty string; status lives until
    // SetJobW returns.
    w.pStatus = r->pStatus ? status.data() : nullptr;
    return SetJobW(printer, jobId, 1, reinterpret_cast<LPBYTE>(&w), command);
}

}  // extern "C"
