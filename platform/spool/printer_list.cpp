// The local printers, and EnumPrintersW: every local printer's level-1 or level-2 record, as GetPrinterW gives it,
// moved into one buffer.
#include <cstring>
#include <string>
#include <vector>

#include "win/kernel.h"
#include "win/registry.h"
#include "win/spool.h"
#include "printer_list.h"

namespace hxt::spool {

namespace {
const char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
}  // namespace

// The printers' GetPrinterW records, in the spooler's order.
std::vector<std::vector<BYTE>> PrinterRecords(DWORD level)
{
    std::vector<std::vector<BYTE>> out;
    HKEY key = nullptr;
    // No printers key gives an empty list.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    // Enumeration stops at the first failing index, which is either the end of the list or a
    // subkey name too long for the 256-character buffer.
    for (DWORD i = 0;; ++i) {
        WCHAR sub[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::u16string name(sub, length);
        // Key names hold commas where printer names hold backslashes, e.g. ",,host,P" opens as
        // "\\host\P".
        for (char16_t& c : name)
            if (c == u',')
                c = u'\\';
        HANDLE printer = nullptr;
        // A printer that cannot be opened is left out rather than failing the whole list.
        if (!OpenPrinterW(name.c_str(), &printer, nullptr))
            continue;
        DWORD needed = 0;
        GetPrinterW(printer, level, nullptr, 0, &needed);
        std::vector<BYTE> record(needed);
        // A record is kept only when the sizing call gave a size and the second call succeeded.
        if (needed && GetPrinterW(printer, level, record.data(), needed, &needed))
            out.push_back(std::move(record));
        ClosePrinter(printer);
    }
    RegCloseKey(key);
    return out;
}

}  // namespace hxt::spool

using hxt::spool::PrinterRecords;

namespace {

// Moves a pointer that pointed into from (size bytes) to the same place in to.
template <typename T>
void Rebase(T*& p, const BYTE* from, size_t size, BYTE* to)
{
    const BYTE* at = reinterpret_cast<const BYTE*>(p);
    // Null pointers and pointers outside the record stay as they are; e.g. from+40 becomes to+40.
    if (p && at >= from && at < from + size)
        p = reinterpret_cast<T*>(to + (at - from));
}

}  // namespace

extern "C" BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                              LPDWORD returned)
{
    // Only the local machine is served: a non-empty server name is refused.
    if (!needed || !returned || (name && *name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *needed = *returned = 0;
    if (level != 1 && level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::vector<std::vector<BYTE>> records;
    // Local, default and connection enumeration all read the same list.
    if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_DEFAULT | PRINTER_ENUM_CONNECTIONS))
        records = PrinterRecords(level);
    // The default printer is taken to be the first record.
    if ((flags & PRINTER_ENUM_DEFAULT) && records.size() > 1)
        records.resize(1);
    const size_t fixed = level == 1 ? sizeof(PRINTER_INFO_1W) : sizeof(PRINTER_INFO_2W);
    // The fixed array is rounded up to 8 bytes, e.g. 132 becomes 136, so the copied records after
    // it stay aligned.
    size_t total = (records.size() * fixed + 7) & ~size_t(7);
    std::vector<size_t> at;
    for (const auto& r : records) {
        at.push_back(total);
        // Each record is placed at its own 8-aligned offset, recorded in `at`.
        total += (r.size() + 7) & ~size_t(7);  // the whole record, its fixed part unused
    }
    *needed = DWORD(total);
    if (!buffer || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(buffer, 0, total);
    for (size_t i = 0; i < records.size(); ++i) {
        const BYTE* from = records[i].data();
        const size_t n = records[i].size();
        BYTE* to = buffer + at[i];
        std::memcpy(to, from, n);
        BYTE* slot = buffer + i * fixed;
        // The record's fixed part is copied into its slot, and its pointers, which point into
        // `from`, are moved to the same places in the copy at `to`.
        std::memcpy(slot, from, fixed);
        if (level == 1) {
            auto* p = reinterpret_cast<PRINTER_INFO_1W*>(slot);
            Rebase(p->pDescription, from, n, to);
            Rebase(p->pName, from, n, to);
            Rebase(p->pComment, from, n, to);
        } else {
            auto* p = reinterpret_cast<PRINTER_INFO_2W*>(slot);
            for (LPWSTR* s : {&p->pServerName, &p->pPrinterName, &p->pShareName, &p->pPortName, &p->pDriverName,
                              &p->pComment, &p->pLocation, &p->pSepFile, &p->pPrintProcessor, &p->pDatatype,
                              &p->pParameters})
                Rebase(*s, from, n, to);
            Rebase(p->pDevMode, from, n, to);
        }
    }
    *returned = DWORD(records.size());
    return TRUE;
}
