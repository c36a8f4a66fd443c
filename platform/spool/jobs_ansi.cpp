// The ANSI job calls and the ANSI printer record over the spooler's UTF-16 calls and its
// job files.
#include "win/spool_job.h"

#include <cstring>
#include <string>
#include <vector>

#include "jobstore.h"
#include "win/codepage.h"
#include "win/kernel.h"

namespace {

// The printer's level-2 record, or an empty buffer with the last error set.
std::vector<BYTE> PrinterInfo(HANDLE printer)
{
    DWORD needed = 0;
    if (GetPrinterW(printer, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return {};
    std::vector<BYTE> info(needed);
    if (!GetPrinterW(printer, 2, info.data(), needed, &needed))
        return {};
    return info;
}

std::string Ansi(LPCWSTR s) { return s ? hxt::Utf16ToCodePage(s) : std::string(); }

// Copies texts behind a fixed record of `fixed` bytes; their addresses go to `slots`.
BOOL Pack(size_t fixed, const std::vector<std::string>& texts, const std::vector<LPSTR*>& slots, LPBYTE buffer,
          DWORD size, LPDWORD needed, LPBYTE record)
{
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
        std::memcpy(buffer + (reinterpret_cast<LPBYTE>(slots[i]) - record), &p, sizeof p);
        at += texts[i].size() + 1;
    }
    return TRUE;
}

// The job of the printer's queue with this id.
bool FindJob(HANDLE printer, DWORD jobId, hxt::test::SpoolJob& job, std::u16string& printerName)
{
    std::vector<BYTE> info = PrinterInfo(printer);
    if (info.empty())
        return false;
    printerName = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pPrinterName;
    for (auto& j : hxt::spool::ListJobs(printerName))
        if (j.id == jobId) {
            job = std::move(j);
            return true;
        }
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

}  // namespace

extern "C" {

BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    if (level != 2 && level != 5) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::vector<BYTE> info = PrinterInfo(printer);
    if (info.empty())
        return FALSE;
    const auto* w = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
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
    hxt::test::SpoolJob job;
    std::u16string printerName;
    if (!FindJob(printer, jobId, job, printerName))
        return FALSE;
    JOB_INFO_1A r{};
    r.JobId = job.id;
    r.Status = job.status | (job.aborted ? JOB_STATUS_DELETED : job.finished ? JOB_STATUS_PRINTED : JOB_STATUS_SPOOLING);
    std::vector<std::string> texts = {hxt::Utf16ToCodePage(printerName), hxt::Utf16ToCodePage(job.document)};
    std::vector<LPSTR*> slots = {&r.pPrinterName, &r.pDocument};
    if (!job.statusText.empty()) {
        texts.push_back(hxt::Utf16ToCodePage(job.statusText));
        slots.push_back(&r.pStatus);
    }
    return Pack(sizeof r, texts, slots, buffer, size, needed, reinterpret_cast<LPBYTE>(&r));
}

BOOL SetJobA(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, DWORD command)
{
    hxt::test::SpoolJob job;
    std::u16string printerName;
    if (!FindJob(printer, jobId, job, printerName))
        return FALSE;
    bool ok;
    if (level == 1 && command == 0 && info) {
        const auto* r = reinterpret_cast<const JOB_INFO_1A*>(info);
        std::u16string text = r->pStatus ? hxt::CodePageToUtf16(r->pStatus) : std::u16string();
        ok = hxt::spool::SetJobStatus(jobId, 0, 0, &text);
    } else if (level == 0 && command == JOB_CONTROL_PAUSE) {
        ok = hxt::spool::SetJobStatus(jobId, JOB_STATUS_PAUSED, 0);
    } else if (level == 0 && command == JOB_CONTROL_RESUME) {
        ok = hxt::spool::SetJobStatus(jobId, 0, JOB_STATUS_PAUSED);
    } else if (level == 0 && command == JOB_CONTROL_DELETE) {
        ok = hxt::spool::SetJobStatus(jobId, JOB_STATUS_DELETING, 0);
    } else if (level == 0 && command == JOB_CONTROL_CANCEL) {
        ok = hxt::spool::SetJobStatus(jobId, JOB_STATUS_DELETED, JOB_STATUS_DELETING | JOB_STATUS_PAUSED);
    } else {
        SetLastError(level > 1 ? DWORD(ERROR_INVALID_LEVEL) : DWORD(ERROR_INVALID_PARAMETER));
        return FALSE;
    }
    if (!ok)
        SetLastError(ERROR_WRITE_FAULT);
    return ok;
}

}  // extern "C"
