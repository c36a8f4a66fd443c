// The spooler: printers are registry keys; jobs are files under the sandbox (jobstore).
#include "win/spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "jobstore.h"
#include "ports.h"
#include "resend.h"
#include "win/codepage.h"
#include "win/file.h"
#include "win/guard.h"
#include "win/monitor.h"
#include "spool_control.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/sandbox.h"

namespace {

// Every printer is a subkey of this key under HKEY_LOCAL_MACHINE. KeyOf appends the printer's name
// to it, with each backslash turned into a comma.
const char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
// The subkey of a printer's key that holds the values of GetPrinterDataW, SetPrinterDataW and
// DeletePrinterDataW. Only SetPrinterDataW creates it when it is missing.
const char16_t kDataKey[] = u"PrinterDriverData";
// Each driver's key sits under this one, named after the driver. It holds the driver's files and
// the language monitor that PrinterPortNames reads for every printer using that driver.
const char16_t kDriversKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86\\Drivers\\Version-3";
// AddPrinterDriverW accepts only this environment (or none given), and GetPrinterDriverW always
// reports it.
const char16_t kEnvironment[] = u"Windows NT x86";

// A handle given out by OpenPrinterW; its address is the HANDLE. It is either a printer handle,
// which writes at most one job at a time, or a job handle (readJob set), which only reads a job's
// spooled bytes. It counts as valid only while it is in Spooler::handles. Its job, port, portError
// and jobFile fields are read and changed under S().lock.
struct PrinterHandle {
    std::u16string name;
    DWORD job = 0;  // the open job's id, 0 for none
    DWORD access = PRINTER_ACCESS_USE;
    hxt::spool::Port* port = nullptr;  // the monitor's port of the open job, if any
    // WritePrinter sets this on the first failed or short port write. From then on the port is
    // skipped but the bytes still go to the store. FinishJob hands the error to EndJob, so the job
    // ends failed and is queued to be sent again whole.
    DWORD portError = 0;               // the port failed during the open job: it gets no more
    DWORD readJob = 0;                 // a job handle ("<printer>,Job <id>"): the job it reads
    // The next byte of readJob that ReadPrinter returns; each read advances it by the count it
    // got.
    size_t readOffset = 0;
    // Passed by reference to AppendJob. EndJob closes it and puts back -1, so the handle's next
    // job opens its own file.
    int jobFile = -1;  // the open job's data file once written to, kept open from write to write

    explicit PrinterHandle(std::u16string printer) : name(std::move(printer)) {}
    // Copies are forbidden because the destructor closes jobFile: two copies would close the same
    // descriptor.
    PrinterHandle(const PrinterHandle&) = delete;
    PrinterHandle& operator=(const PrinterHandle&) = delete;
    // Only the member EndJob runs here: the job id is dropped and its file closed. The job's
    // record in the store is left as it is.
    ~PrinterHandle() { EndJob(); }
    // The handle has no job any more.
    void EndJob()
    {
        job = 0;
        if (jobFile >= 0)
            close(jobFile);
        jobFile = -1;
    }
};

// "<printer>,Job <id>": the printer's name and the job id; false for a printer's own name.
bool SplitJobName(const std::u16string& name, std::u16string* printer, DWORD* job)
{
    // The last ",Job " is used, so a printer whose own name holds that text still splits at the
    // final one. Example: u"P,Job 12" gives at = 1, printer "P" and job 12.
    size_t at = name.rfind(u",Job ");
    // Nothing after ",Job " (as in "P,Job ") means the whole string is a printer's name.
    if (at == std::u16string::npos || at + 5 >= name.size())
        return false;
    DWORD id = 0;
    for (size_t i = at + 5; i < name.size(); ++i) {
        // Any non-digit makes the whole string a printer's name. Checking id before multiplying
        // keeps it in 32 bits: 0x0FFFFFFF * 10 + 9 is 0x9FFFFFFF.
        if (name[i] < u'0' || name[i] > u'9' || id > 0x0FFFFFFF)
            return false;
        id = id * 10 + DWORD(name[i] - u'0');
    }
    *printer = name.substr(0, at);
    *job = id;
    // Id 0 is no job: "P,Job 0" and "P,Job 000" are treated as printer names.
    return id != 0;
}

// StartJob, WritePrinter and SetJobW require this right, which PRINTER_ACCESS_USE or a generic
// write or all right grants.
bool MayUse(DWORD access) { return (access & (PRINTER_ACCESS_USE | GENERIC_WRITE_ACCESS | GENERIC_ALL_ACCESS)) != 0; }
// OpenPrinterW checks this right against mayAdminister, and SetPrinterW's status command requires
// it.
bool MayAdminister(DWORD access) { return (access & (PRINTER_ACCESS_ADMINISTER | GENERIC_ALL_ACCESS)) != 0; }

// Process-wide spooler state under one mutex. SetJobW, StartJob, WritePrinter and FinishJob also
// hold this mutex around their store calls and handle changes.
struct Spooler {
    std::mutex lock;
    // Compared with sandbox::Root() so that StartInSandbox sweeps each sandbox once.
    // RestartSpooler clears it so that the next OpenPrinterW sweeps again, as a fresh start would.
    std::string swept;  // the sandbox whose left-over jobs this run has swept
    // Handle() accepts a HANDLE only if its pointer is in this set, so a closed or unknown HANDLE
    // is refused rather than used.
    std::unordered_set<PrinterHandle*> handles;
    // -1 means no limit. Otherwise it is the number of bytes WritePrinter may still take, across
    // all handles. Example: with a limit of 100, a 150-byte write takes 100, leaves 0, reports 100
    // written and fails with ERROR_IO_DEVICE.
    long byteLimit = -1;
    bool mayAdminister = true;  // the user may change printers' settings
};

Spooler& S()
{
    // It is never deleted, so the state is not destroyed by static destructors at exit.
    static Spooler* s = new Spooler;
    return *s;
}

// A printer's key; a connection's backslashes ("\\server\queue") become commas, as keys
// cannot hold them.
std::u16string KeyOf(std::u16string printer)
{
    // Example: u"\\\\srv\\q" becomes u",,srv,q", a single key name.
    for (char16_t& c : printer)
        if (c == u'\\')
            c = u',';
    return std::u16string(kPrintersKey) + u"\\" + printer;
}

// An open key, closed when it goes out of scope (also when memory runs out on the way).
struct KeyCloser {
    void operator()(HKEY k) const { RegCloseKey(k); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// sub names a key under the printer's key, such as kDataKey. With create, missing keys are made.
// Any failure gives a null Key, which callers test as a bool.
Key OpenPrinterKey(const std::u16string& printer, const char16_t* sub = nullptr, bool create = false)
{
    std::u16string path = KeyOf(printer);
    if (sub)
        path += std::u16string(u"\\") + sub;
    HKEY k = nullptr;
    LSTATUS r = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr)
                       : RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &k);
    return Key(r == ERROR_SUCCESS ? k : nullptr);
}

Key OpenDriverKey(const std::u16string& driver, bool create = false)
{
    // An empty name, or one with a backslash, gets no key. This keeps each driver name to exactly
    // one subkey of kDriversKey.
    if (driver.empty() || driver.find(u'\\') != std::u16string::npos)
        return nullptr;
    const std::u16string path = std::u16string(kDriversKey) + u"\\" + driver;
    HKEY k = nullptr;
    LSTATUS r = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr)
                       : RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &k);
    return Key(r == ERROR_SUCCESS ? k : nullptr);
}

// Read under the lock because AllowPrinterAdministration may change it from another thread.
bool MayChangeSettings()
{
    std::lock_guard g(S().lock);
    return S().mayAdminister;
}

// The first query gets the size and the second reads the data; the vector is then trimmed to the
// size the second call reported. A missing value or any failure gives an empty vector, which
// callers treat as absent.
std::vector<BYTE> ReadValue(HKEY key, const char16_t* name)
{
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return {};
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(key, name, nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS)
        return {};
    data.resize(size);
    return data;
}

// The bytes are read as UTF-16: an odd last byte is dropped and trailing NULs are stripped.
// Example: the 6 bytes of "AB" plus a terminator read back as "AB", so WriteText's terminator
// never shows.
std::u16string ReadText(HKEY key, const char16_t* name)
{
    std::vector<BYTE> d = ReadValue(key, name);
    std::u16string s(d.size() / 2, u'\0');
    if (!s.empty())
        std::memcpy(s.data(), d.data(), s.size() * 2);
    while (!s.empty() && s.back() == 0)
        s.pop_back();
    return s;
}

// The size counts the terminating NUL, in bytes: "AB" is stored as 6 bytes. RegSetValueExW's
// result is not checked.
void WriteText(HKEY key, const char16_t* name, const std::u16string& text)
{
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * 2));
}

// The device mode's own size, when it fits the bytes given; 0 otherwise.
size_t DevModeSize(const void* dm, size_t size)
{
    // The header must reach at least dmFields, and dmSize plus dmDriverExtra must lie within the
    // given bytes. Example: dmSize 220 with 16 extra and size 236 gives 236; size 230 gives 0.
    if (!dm || size < offsetof(DEVMODEW, dmFields))
        return 0;
    const auto* d = static_cast<const DEVMODEW*>(dm);
    size_t own = size_t(d->dmSize) + d->dmDriverExtra;
    return own <= size && d->dmSize >= offsetof(DEVMODEW, dmFields) ? own : 0;
}

// The spooler's start in a sandbox: what a killed run left behind is swept up.
void StartInSandbox()
{
    // Called from every OpenPrinterW. The sweep runs once per sandbox, and the jobs it returns are
    // queued outside S().lock because Queue takes its own lock.
    const std::string root = hxt::sandbox::Root();
    std::vector<DWORD> resend;
    {
        std::lock_guard g(S().lock);
        // A sweep the store's lock kept off is made at the next call.
        if (S().swept == root || !hxt::spool::SweepLeftJobs(resend))
            return;
        S().swept = root;
    }
    // The jobs that waited to be sent again when the last run ended go again.
    for (DWORD id : resend)
        hxt::spool::QueueResend(id, false);
}

// Answers null for any pointer not in the handle set. The lookup is made under S().lock.
PrinterHandle* Handle(HANDLE h)
{
    auto* p = static_cast<PrinterHandle*>(h);
    std::lock_guard g(S().lock);
    return S().handles.count(p) ? p : nullptr;
}

// Runs an action on the printer-data key of an open printer (created when asked); the key's
// absence answers ERROR_FILE_NOT_FOUND.
template <typename F>
DWORD WithDataKey(HANDLE printer, bool create, F action)
{
    // WithDataKey's action returns an LSTATUS, which the caller gets back as a DWORD error code.
    // When create is asked, a data key that cannot be created is reported as
    // ERROR_INVALID_PRINTER_NAME.
    PrinterHandle* h = Handle(printer);
    if (!h)
        return ERROR_INVALID_HANDLE;
    Key k = OpenPrinterKey(h->name, kDataKey, create);
    if (!k)
        return create ? ERROR_INVALID_PRINTER_NAME : ERROR_FILE_NOT_FOUND;
    LSTATUS r = action(k.get());
    k.reset();
    return DWORD(r);
}

// Lays out a level-1 or level-2 record followed by its strings and device mode.
class InfoWriter {
public:
    // Only offsets are computed here. Callers reserve every piece, compare size() with the
    // caller's buffer, and only then copy into the offsets.
    explicit InfoWriter(size_t fixed) : size_(fixed) {}
    size_t Reserve(size_t bytes)
    {
        // Each piece starts on an 8-byte boundary. Example: fixed 20 and Reserve(6) gives offset
        // 24 and size 30; the next Reserve then starts at 32.
        size_ = (size_ + 7) & ~size_t(7);
        size_t at = size_;
        size_ += bytes;
        return at;
    }
    size_t size() const { return size_; }

private:
    size_t size_;
};

// The printer's jobs still in its queue (neither cancelled nor deleted), oldest first.
std::vector<hxt::test::SpoolJob> QueuedJobs(const std::u16string& printer)
{
    // ListJobs with false also returns removed (cancelled or deleted) jobs. Those are dropped
    // here, so indexes and positions count queued jobs only.
    std::vector<hxt::test::SpoolJob> jobs = hxt::spool::ListJobs(printer, false);
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const hxt::test::SpoolJob& j) { return j.removed; }),
               jobs.end());
    return jobs;
}

// JOB_INFO_1W records of the jobs (the first at queue position first + 1), then their texts.
bool WriteJobInfo(const std::u16string& printer, const std::vector<hxt::test::SpoolJob>& jobs, size_t first,
                  LPBYTE buffer, DWORD size, LPDWORD needed)
{
    // needed is always set, even when the buffer is too small. The texts follow the record array
    // unpadded. Example: one job on printer "P" with document "D" and no status needs
    // sizeof(JOB_INFO_1W) + 8 bytes.
    size_t need = jobs.size() * sizeof(JOB_INFO_1W);
    for (const auto& j : jobs)
        need += (printer.size() + 1 + j.document.size() + 1 + (j.statusText.empty() ? 0 : j.statusText.size() + 1)) *
                sizeof(WCHAR);
    *needed = DWORD(need);
    if (!buffer || size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    // The whole area is zeroed, so pStatus and every field not set below reads as null or 0.
    std::memset(buffer, 0, need);
    auto* info = reinterpret_cast<JOB_INFO_1W*>(buffer);
    auto* text = reinterpret_cast<WCHAR*>(buffer + jobs.size() * sizeof(JOB_INFO_1W));
    auto put = [&](const std::u16string& t) {
        WCHAR* at = text;
        std::memcpy(text, t.c_str(), (t.size() + 1) * sizeof(WCHAR));
        text += t.size() + 1;
        return at;
    };
    for (size_t i = 0; i < jobs.size(); ++i) {
        const auto& j = jobs[i];
        info[i].JobId = j.id;
        info[i].pPrinterName = put(printer);
        info[i].pDocument = put(j.document);
        if (!j.statusText.empty())
            info[i].pStatus = put(j.statusText);
        // A job its port failed is in error until it has printed.
        info[i].Status = j.aborted    ? JOB_STATUS_DELETED
                         : !j.finished ? JOB_STATUS_SPOOLING
                         : j.failed || j.held ? JOB_STATUS_ERROR
                                             : JOB_STATUS_PRINTED;
        if (j.paused)
            info[i].Status |= JOB_STATUS_PAUSED;
        // A job whose end is under way here as an abandoned one (JobEndingHere) shows as deleting
        // before the store records it.
        bool abandoned = false;
        if (j.deleting || (hxt::spool::JobEndingHere(&abandoned) == j.id && abandoned))
            info[i].Status |= JOB_STATUS_DELETING;
        // Removed wins: the paused and deleting bits are cleared and DELETED is set, while the
        // other bits stay.
        if (j.removed)
            info[i].Status = (info[i].Status & ~DWORD(JOB_STATUS_PAUSED | JOB_STATUS_DELETING)) | JOB_STATUS_DELETED;
        // Positions are 1-based. Example: EnumJobsW with firstJob 2 gives its first record
        // position 3.
        info[i].Position = DWORD(first + i + 1);
    }
    return true;
}

}  // namespace

namespace hxt::test {

bool AddPrinter(const std::u16string& name, const std::u16string& driver, const std::u16string& port,
                const void* devmode, size_t size)
{
    // A device mode that does not fit its own size is refused before anything changes. Any printer
    // already under the name is then replaced, since its key is deleted first.
    size_t dmSize = DevModeSize(devmode, size);
    if (devmode && !dmSize)
        return false;
    // The result is not checked: adding a printer that did not exist goes on all the same.
    DeletePrinter(name);
    Key k = OpenPrinterKey(name, nullptr, true);
    if (!k)
        return false;
    WriteText(k.get(), u"Name", name);
    WriteText(k.get(), u"Printer Driver", driver);
    WriteText(k.get(), u"Port", port);
    if (dmSize)
        RegSetValueExW(k.get(), u"Default DevMode", 0, REG_BINARY, static_cast<const BYTE*>(devmode), DWORD(dmSize));
    k.reset();
    return true;
}

bool SetLanguageMonitor(const std::u16string& printer, const std::string& monitor)
{
    // The monitor goes on the printer's driver key, created if needed, so every printer with that
    // driver gets it; PrinterPortNames reads it from there.
    Key k = OpenPrinterKey(printer);
    if (!k)
        return false;
    const std::u16string driver = ReadText(k.get(), u"Printer Driver");
    k.reset();
    Key d = OpenDriverKey(driver, true);
    if (!d)
        return false;
    WriteText(d.get(), u"Monitor", hxt::CodePageToUtf16(monitor));
    d.reset();
    return true;
}

void AllowPrinterAdministration(bool allowed)
{
    std::lock_guard g(S().lock);
    S().mayAdminister = allowed;
}

bool DeletePrinter(const std::u16string& name)
{
    return RegDeleteKeyW(HKEY_LOCAL_MACHINE, KeyOf(name).c_str()) == ERROR_SUCCESS;
}

std::vector<SpoolJob> PrintedJobs(const std::u16string& printer)
{
    return hxt::spool::ListJobs(printer);
}

// Only the sweep is forgotten, so the next OpenPrinterW queues the left-over failed jobs again, as
// a spooler start does.
void RestartSpooler()
{
    std::lock_guard g(S().lock);
    S().swept.clear();
}

void ClearPrintedJobs()
{
    std::lock_guard g(S().lock);
    // Every open handle also loses its job, so a later WritePrinter on it fails with
    // ERROR_INVALID_HANDLE instead of appending to a job that is gone.
    hxt::spool::RemoveAllJobs();
    for (auto* h : S().handles)
        h->EndJob();
}

void LimitSpoolBytes(long n)
{
    std::lock_guard g(S().lock);
    S().byteLimit = n;
}

}  // namespace hxt::test

namespace hxt::spool {

bool PrinterPortNames(const std::u16string& printer, std::string& port, std::string& monitor)
{
    // The outputs are cleared first, so false leaves them empty. A missing driver key leaves
    // monitor empty and still answers true.
    port.clear();
    monitor.clear();
    Key k = OpenPrinterKey(printer);
    if (!k)
        return false;
    port = hxt::Utf16ToCodePage(ReadText(k.get(), u"Port"));
    // The language monitor is the driver's.
    if (Key d = OpenDriverKey(ReadText(k.get(), u"Printer Driver"))) {
        monitor = hxt::Utf16ToCodePage(ReadText(d.get(), u"Monitor"));
        d.reset();
    }
    k.reset();
    return true;
}

}  // namespace hxt::spool

extern "C" {

BOOL OpenPrinterW(LPCWSTR printerName, HANDLE* printer, PRINTER_DEFAULTSW* defaults)
{
    if (!printerName || !printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    StartInSandbox();
    std::u16string owner;
    DWORD jobId = 0;
    // "<printer>,Job <id>" opens a job handle. It is accepted only if the job is in the printer's
    // list, removed jobs included. It keeps the default access and skips the administration check.
    if (SplitJobName(printerName, &owner, &jobId)) {
        bool found = false;
        for (const auto& j : hxt::spool::ListJobs(owner, false))
            found = found || j.id == jobId;
        if (!found) {
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return FALSE;
        }
        auto* h = new PrinterHandle(owner);
        h->readJob = jobId;
        std::lock_guard g(S().lock);
        S().handles.insert(h);
        *printer = h;
        return TRUE;
    }
    Key k = OpenPrinterKey(printerName);
    if (!k) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    std::u16string name = ReadText(k.get(), u"Name");
    k.reset();
    // A DesiredAccess of 0, or no defaults at all, counts as PRINTER_ACCESS_USE.
    const DWORD access = defaults && defaults->DesiredAccess ? defaults->DesiredAccess : DWORD(PRINTER_ACCESS_USE);
    if (MayAdminister(access) && !MayChangeSettings()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The stored Name is preferred, and the handle's name is what later key lookups and job lists
    // use; the name as given is used only when no Name is stored.
    auto* h = new PrinterHandle(name.empty() ? std::u16string(printerName) : name);
    h->access = access;
    std::lock_guard g(S().lock);
    S().handles.insert(h);
    *printer = h;
    return TRUE;
}

BOOL OpenPrinterA(LPCSTR printerName, HANDLE* printer, PRINTER_DEFAULTSA* defaults)
{
    if (!printerName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string name = hxt::CodePageToUtf16(printerName);
    // Only DesiredAccess is passed on; the datatype and device mode of the defaults are not. A
    // null printer pointer is refused by OpenPrinterW.
    PRINTER_DEFAULTSW wide{nullptr, nullptr, defaults ? defaults->DesiredAccess : 0};
    return OpenPrinterW(name.c_str(), printer, &wide);
}

BOOL ClosePrinter(HANDLE printer)
{
    PrinterHandle* h = Handle(printer);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle leaves the set before it is deleted. Its open job, if any, only loses its file
    // here; the job is not ended in the store.
    std::lock_guard g(S().lock);
    S().handles.erase(h);
    delete h;
    return TRUE;
}

BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    PrinterHandle* h = Handle(printer);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A level-1 call still reserves the port and driver strings, so needed is the same at both
    // levels; level 1 fills only pName and pDescription.
    if (level != 1 && level != 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Key k = OpenPrinterKey(h->name);
    if (!k) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    const std::u16string strings[] = {h->name, ReadText(k.get(), u"Port"), ReadText(k.get(), u"Printer Driver")};
    std::vector<BYTE> dm = ReadValue(k.get(), u"Default DevMode");
    std::vector<BYTE> status = ReadValue(k.get(), u"Status");
    std::vector<BYTE> attributes = ReadValue(k.get(), u"Attributes");
    k.reset();
    // A stored device mode that does not fit its own size is left out, and pDevMode stays null.
    if (!DevModeSize(dm.data(), dm.size()))
        dm.clear();

    InfoWriter w(level == 1 ? sizeof(PRINTER_INFO_1W) : sizeof(PRINTER_INFO_2W));
    size_t at[3];
    for (int i = 0; i < 3; ++i)
        at[i] = w.Reserve((strings[i].size() + 1) * sizeof(WCHAR));
    size_t dmAt = dm.empty() ? 0 : w.Reserve(dm.size());
    // needed is set before the buffer check, so a call with a null buffer learns the size.
    if (needed)
        *needed = DWORD(w.size());
    if (!buffer || size < w.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(buffer, 0, w.size());
    LPWSTR p[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = reinterpret_cast<LPWSTR>(buffer + at[i]);
        std::memcpy(p[i], strings[i].c_str(), (strings[i].size() + 1) * sizeof(WCHAR));
    }
    if (level == 1) {
        auto* info = reinterpret_cast<PRINTER_INFO_1W*>(buffer);
        info->pName = p[0];
        info->pDescription = p[0];
        return TRUE;
    }
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer);
    info->pPrinterName = p[0];
    info->pPortName = p[1];
    info->pDriverName = p[2];
    // Status and Attributes are copied only when the stored value is exactly one DWORD; otherwise
    // they stay 0.
    if (status.size() == sizeof(DWORD))
        std::memcpy(&info->Status, status.data(), sizeof(DWORD));
    if (attributes.size() == sizeof(DWORD))
        std::memcpy(&info->Attributes, attributes.data(), sizeof(DWORD));
    if (!dm.empty()) {
        std::memcpy(buffer + dmAt, dm.data(), dm.size());
        info->pDevMode = reinterpret_cast<DEVMODEW*>(buffer + dmAt);
    }
    return TRUE;
}

BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command)
{
    PrinterHandle* h = Handle(printer);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Level 0 with PRINTER_CONTROL_SET_STATUS needs the administer right on this handle; level 2
    // needs only mayAdminister.
    if (level == 0 && command == PRINTER_CONTROL_SET_STATUS) {
        if (!MayAdminister(h->access)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // The status value comes in place of the record's address.
        DWORD status = DWORD(reinterpret_cast<uintptr_t>(info));
        Key k = OpenPrinterKey(h->name);
        if (!k) {
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return FALSE;
        }
        LSTATUS r = RegSetValueExW(k.get(), u"Status", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&status), sizeof status);
        k.reset();
        if (r != ERROR_SUCCESS) {
            SetLastError(DWORD(r));
            return FALSE;
        }
        return TRUE;
    }
    if (level != 2 || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!MayChangeSettings()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Level 2 uses only pDevMode. A null one changes nothing and answers TRUE; otherwise dmSize
    // plus dmDriverExtra bytes are stored.
    const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_2W*>(info)->pDevMode;
    if (!dm)
        return TRUE;
    size_t own = size_t(dm->dmSize) + dm->dmDriverExtra;
    Key k = OpenPrinterKey(h->name);
    if (!k) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    LSTATUS r = RegSetValueExW(k.get(), u"Default DevMode", 0, REG_BINARY, reinterpret_cast<const BYTE*>(dm), DWORD(own));
    k.reset();
    return r == ERROR_SUCCESS;
}

BOOL SetPrinterA(HANDLE printer, DWORD level, LPBYTE info, DWORD command)
{
    // Only level 0 is taken, where info carries a status value and no strings, so the call goes to
    // the W form unchanged.
    if (level != 0) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    return SetPrinterW(printer, level, info, command);
}

DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed)
{
    return WithDataKey(printer, false, [&](HKEY k) {
        DWORD n = size;
        LSTATUS r = RegQueryValueExW(k, valueName, nullptr, type, data, &n);
        // A size query (null data) of a value that has data answers ERROR_MORE_DATA with needed
        // set. A value of zero bytes answers ERROR_SUCCESS.
        if (r == ERROR_SUCCESS && !data && n > 0)
            r = ERROR_MORE_DATA;  // a size query of a value that has data
        if (needed && (r == ERROR_SUCCESS || r == ERROR_MORE_DATA))
            *needed = n;
        return r;
    });
}

DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size)
{
    if (!MayChangeSettings())
        return ERROR_ACCESS_DENIED;
    // The data key is created on first use, unlike in Get and Delete.
    return WithDataKey(printer, true, [&](HKEY k) { return RegSetValueExW(k, valueName, 0, type, data, size); });
}

DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName)
{
    if (!MayChangeSettings())
        return ERROR_ACCESS_DENIED;
    return WithDataKey(printer, false, [&](HKEY k) { return RegDeleteValueW(k, valueName); });
}

HANDLE AddPrinterW(LPWSTR, DWORD level, LPBYTE info)
{
    if (level != 2 || !info) {
        SetLastError(level != 2 ? DWORD(ERROR_INVALID_LEVEL) : DWORD(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    auto* p = reinterpret_cast<PRINTER_INFO_2W*>(info);
    // pPrinterName must be non-empty; the port and driver names only need to be non-null.
    if (!p->pPrinterName || !*p->pPrinterName || !p->pPortName || !p->pDriverName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (Key k = OpenPrinterKey(p->pPrinterName)) {
        k.reset();
        SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
        return nullptr;
    }
    const DEVMODEW* dm = p->pDevMode;
    // The device mode's size comes from its own fields, so AddPrinter's check only tests the
    // header's length. Its failure is reported as ERROR_INVALID_PARAMETER when a device mode was
    // given, else as ERROR_WRITE_FAULT.
    size_t dmSize = dm ? size_t(dm->dmSize) + dm->dmDriverExtra : 0;
    if (!hxt::test::AddPrinter(p->pPrinterName, p->pDriverName, p->pPortName, dm, dmSize)) {
        SetLastError(dm ? DWORD(ERROR_INVALID_PARAMETER) : DWORD(ERROR_WRITE_FAULT));
        return nullptr;
    }
    // The new printer is opened with PRINTER_ALL_ACCESS through OpenPrinterW, so that call's
    // checks decide whether a handle comes back.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    return OpenPrinterW(p->pPrinterName, &h, &all) ? h : nullptr;
}

BOOL EnumJobsW(HANDLE printer, DWORD firstJob, DWORD count, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
               LPDWORD returned)
{
    PrinterHandle* h = Handle(printer);
    // Both counts are zeroed before any check, so every failure leaves them 0.
    if (needed)
        *needed = 0;
    if (returned)
        *returned = 0;
    if (!h || level != 1 || !needed || !returned) {
        SetLastError(!h ? DWORD(ERROR_INVALID_HANDLE) : level != 1 ? DWORD(ERROR_INVALID_LEVEL)
                                                                   : DWORD(ERROR_INVALID_PARAMETER));
        return FALSE;
    }
    std::vector<hxt::test::SpoolJob> all = QueuedJobs(h->name), jobs;
    // firstJob is a 0-based index into the queued jobs, and count caps how many are returned.
    // Example: with 5 queued, firstJob 3 and count 10 give jobs 3 and 4 at positions 4 and 5.
    for (size_t i = firstJob; i < all.size() && jobs.size() < count; ++i)
        jobs.push_back(all[i]);
    if (!WriteJobInfo(h->name, jobs, firstJob, buffer, size, needed))
        return FALSE;
    *returned = DWORD(jobs.size());
    return TRUE;
}

BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    PrinterHandle* h = Handle(printer);
    if (needed)
        *needed = 0;
    // While the spooler stops, this fails before any other check, so a monitor polling its job
    // gives up.
    if (hxt::spool::SpoolerStopping()) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    if (!h || level != 1 || !needed) {
        SetLastError(!h ? DWORD(ERROR_INVALID_HANDLE) : level != 1 ? DWORD(ERROR_INVALID_LEVEL)
                                                                   : DWORD(ERROR_INVALID_PARAMETER));
        return FALSE;
    }
    // A cancelled job is off the queue but still answers, as deleted.
    std::vector<hxt::test::SpoolJob> all = hxt::spool::ListJobs(h->name, false);
    size_t position = 0;
    for (const auto& j : all) {
        if (j.id == jobId)
            return WriteJobInfo(h->name, {j}, position, buffer, size, needed) ? TRUE : FALSE;
        // Only queued jobs advance the position, so a job keeps the position EnumJobsW gives it.
        position += !j.removed;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, DWORD command)
{
    PrinterHandle* h = Handle(printer);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (hxt::spool::SpoolerStopping()) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    if (!MayUse(h->access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    hxt::test::SpoolJob job;
    std::u16string owner;
    // The job must belong to this handle's printer and must not be removed yet; otherwise
    // ERROR_INVALID_PARAMETER.
    if (!hxt::spool::FindJob(jobId, job, owner) || owner != h->name || job.removed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::function<void(hxt::test::SpoolJob&)> change;
    bool restartNow = false;  // a restarted job that is no longer written: queued at once
    if (level == 0) {
        switch (command) {
        case JOB_CONTROL_PAUSE: change = [](hxt::test::SpoolJob& j) { j.paused = true; }; break;
        case JOB_CONTROL_RESUME: change = [](hxt::test::SpoolJob& j) { j.paused = false; }; break;
        case JOB_CONTROL_RESTART:
            // From the first byte: a job still being written goes again at its end, and so
            // does one that is being sent again now (the send that is under way started
            // before the restart, so it does not count for it).
            change = [&restartNow](hxt::test::SpoolJob& j) {
                j.restart = true;
                // Set inside the change because finished is read as stored, under the store's
                // lock. An unfinished job keeps only the restart flag, and RecordEnd turns it into
                // another send at its end.
                restartNow = j.finished;
                if (j.finished) {
                    // failed set and held cleared make a finished job one that Send will take
                    // again.
                    j.failed = true;
                    j.held = false;
                }
            };
            break;
        case JOB_CONTROL_DELETE:
            // A job no program writes any more leaves the queue at once, whatever its port's
            // send of it is doing: the sender finds it gone at its next look.
            change = [](hxt::test::SpoolJob& j) {
                j.deleting = true;
                // A job still being written is only marked deleting; RecordEnd removes it when its
                // end is recorded.
                j.removed = j.removed || j.finished;
            };
            break;
        case JOB_CONTROL_CANCEL: {
            // The port's own removal of the job it has just sent, at the end of that send: a job
            // restarted during the send stays queued and goes again from its start, and one whose
            // send the spooler abandoned stays as it is.
            bool abandoned = false;
            const bool portsEnd = hxt::spool::JobEndingHere(&abandoned) == jobId;
            // An abandoned end is answered TRUE without changing the store.
            if (portsEnd && abandoned)
                return TRUE;
            change = [portsEnd](hxt::test::SpoolJob& j) {
                if (portsEnd && j.restart && !j.deleting) {
                    j.failed = true;
                    j.held = false;
                } else {
                    j.removed = true;
                }
            };
            break;
        }
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
        }
    } else if (level == 1 && info) {
        const auto* ji = reinterpret_cast<const JOB_INFO_1W*>(info);
        // A null pStatus clears the status text, while a null pDocument keeps the document's name.
        const std::u16string status = ji->pStatus ? std::u16string(ji->pStatus) : std::u16string();
        const bool renamed = ji->pDocument != nullptr;
        const std::u16string document = renamed ? std::u16string(ji->pDocument) : std::u16string();
        change = [status, renamed, document](hxt::test::SpoolJob& j) {
            j.statusText = status;
            if (renamed)
                j.document = document;
        };
    } else {
        SetLastError(level == 1 ? DWORD(ERROR_INVALID_PARAMETER) : DWORD(ERROR_INVALID_LEVEL));
        return FALSE;
    }
    {
        // S().lock is held over the store change, as StartJob and WritePrinter hold it over
        // theirs. A failed change reports ERROR_WRITE_FAULT and queues nothing.
        std::lock_guard g(S().lock);
        if (!hxt::spool::UpdateJob(jobId, change)) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
    }
    if (restartNow)
        hxt::spool::QueueResend(jobId, true);
    return TRUE;
}

// Starts a job: its file, and on a monitor's port the port's own job with the document
// details in ANSI.
static DWORD StartJob(HANDLE printer, DWORD level, const std::u16string& doc, const std::u16string& datatype,
                      const std::u16string& output, DWORD mode)
{
    // One job at a time per handle (otherwise ERROR_BUSY). The store's job is made first, then the
    // port's job. Any failure after the store's job exists ends it as aborted and frees the
    // handle. The result is the job id, or 0 on failure.
    PrinterHandle* h = Handle(printer);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!MayUse(h->access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // What the port is told is made before the job: memory that runs out from here on leaves
    // no job behind.
    std::string portA, monitorA;
    // The result is not checked: an unknown printer gives empty names, and OpenPrinterW's key
    // already showed the printer exists.
    hxt::spool::PrinterPortNames(h->name, portA, monitorA);
    std::string printerA = hxt::Utf16ToCodePage(h->name);
    std::string d = hxt::Utf16ToCodePage(doc), t = hxt::Utf16ToCodePage(datatype), o = hxt::Utf16ToCodePage(output);
    DWORD id;
    {
        std::lock_guard g(S().lock);
        // Checked and set under one lock, so two threads on one handle cannot both start a job.
        if (h->job) {
            SetLastError(ERROR_BUSY);
            return 0;
        }
        h->job = id = hxt::spool::CreateJob(h->name, doc);
        if (!id) {
            SetLastError(errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? DWORD(ERROR_DISK_FULL)
                         : errno == ENOMEM                                   ? DWORD(ERROR_NOT_ENOUGH_MEMORY)
                                                                             : DWORD(ERROR_WRITE_FAULT));
            return 0;
        }
    }
    DWORD error = 0;
    hxt::spool::Port* port = nullptr;
    try {
        // An exception from opening the port counts as running out of memory. A null port with
        // error 0 means the printer has no monitor's port: the job is only spooled.
        port = hxt::spool::OpenPrinterPort(printerA, portA, monitorA, &error);
    } catch (...) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    // BeginLiveJob is paired with EndLiveJob, either in FinishJob or on the failure below.
    if (port)
        hxt::spool::BeginLiveJob(port);
    if (port) {
        // Empty output and datatype are passed as null, and the store's job id goes with the
        // details.
        DOC_INFO_2A info{d.data(), output.empty() ? nullptr : o.data(), datatype.empty() ? nullptr : t.data(), mode, id};
        if (!hxt::spool::StartDocOnPort(port, printerA, id, level, reinterpret_cast<LPBYTE>(&info)))
            error = GetLastError() ? GetLastError() : ERROR_PORT_FAILURE;
    }
    if (error) {
        if (port)
            hxt::spool::EndLiveJob(port);
        {
            std::lock_guard g(S().lock);
            h->EndJob();
        }
        // Ended as aborted and not via a port, so RecordEnd answers Gone and nothing is queued to
        // be sent again.
        hxt::spool::EndJob(id, true, false, 0);
        SetLastError(error);
        return 0;
    }
    std::lock_guard g(S().lock);
    // The port is set only once its job started; portError is reset for this job.
    h->port = port;
    h->portError = 0;
    return id;
}

DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo)
{
    if ((level != 1 && level != 2) || !docInfo) {
        SetLastError(level != 1 && level != 2 ? DWORD(ERROR_INVALID_LEVEL) : DWORD(ERROR_INVALID_PARAMETER));
        return 0;
    }
    auto text = [](LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); };
    // DOC_INFO_1W begins with the same three fields as DOC_INFO_2W, so one cast serves both
    // levels; dwMode is read only at level 2.
    auto* d = reinterpret_cast<DOC_INFO_2W*>(docInfo);
    return hxt::Guarded<DWORD>(0, [&] {
        return StartJob(printer, level, text(d->pDocName), text(d->pDatatype), text(d->pOutputFile),
                        level == 2 ? d->dwMode : 0);
    });
}

DWORD StartDocPrinterA(HANDLE printer, DWORD level, LPBYTE docInfo)
{
    if ((level != 1 && level != 2) || !docInfo) {
        SetLastError(level != 1 && level != 2 ? DWORD(ERROR_INVALID_LEVEL) : DWORD(ERROR_INVALID_PARAMETER));
        return 0;
    }
    // The ANSI strings are converted from the code page before the shared StartJob.
    auto text = [](LPCSTR s) { return s ? hxt::CodePageToUtf16(s) : std::u16string(); };
    auto* d = reinterpret_cast<DOC_INFO_2A*>(docInfo);
    return hxt::Guarded<DWORD>(0, [&] {
        return StartJob(printer, level, text(d->pDocName), text(d->pDatatype), text(d->pOutputFile),
                        level == 2 ? d->dwMode : 0);
    });
}

// Pages are not tracked: both calls only check the handle.
BOOL StartPagePrinter(HANDLE printer) { return Handle(printer) != nullptr; }
BOOL EndPagePrinter(HANDLE printer) { return Handle(printer) != nullptr; }

BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written)
{
    PrinterHandle* h = Handle(printer);
    if (written)
        *written = 0;
    // A null buffer is accepted only with size 0.
    if (!h || (!data && size)) {
        SetLastError(!h ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!MayUse(h->access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD take = size, id;
    hxt::spool::Port* port;
    {
        // Under the lock the bytes are claimed against byteLimit and the port is chosen. The port
        // write then runs unlocked, and the store append is made under the lock again.
        std::lock_guard g(S().lock);
        if (!h->job) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        id = h->job;
        port = h->portError ? nullptr : h->port;
        if (S().byteLimit >= 0 && long(take) > S().byteLimit)
            take = DWORD(S().byteLimit);
        if (S().byteLimit >= 0)
            S().byteLimit -= long(take);
    }
    // The port takes the bytes first (no spooler lock held: a monitor may call back); the job
    // keeps them all. Once the port has failed, the job's bytes are only spooled: the job
    // ends failed and is sent again whole.
    DWORD sent = take;
    if (port && take) {
        DWORD took = 0;
        BOOL portOk = hxt::spool::WriteToPort(port, static_cast<LPBYTE>(data), take, &took);
        DWORD portError = GetLastError();
        // A short write counts as ERROR_IO_DEVICE, and a failure without a code counts as
        // ERROR_PORT_FAILURE. The call still succeeds, because the job keeps the bytes; the
        // failure shows at EndDocPrinter.
        if (!portOk || took < take) {
            std::lock_guard g(S().lock);
            h->portError = portOk ? DWORD(ERROR_IO_DEVICE) : portError ? portError : DWORD(ERROR_PORT_FAILURE);
        }
    }
    {
        std::lock_guard g(S().lock);
        // Every claimed byte is appended, whatever the port took.
        if (!hxt::spool::AppendJob(id, static_cast<const BYTE*>(data), sent, h->jobFile)) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
    }
    if (written)
        *written = sent;
    // Only a cut by byteLimit makes sent smaller than size.
    if (sent < size) {
        SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    }
    return TRUE;
}

BOOL ReadPrinter(HANDLE printer, LPVOID buffer, DWORD size, LPDWORD read)
{
    PrinterHandle* h = Handle(printer);
    if (read)
        *read = 0;
    if (!h || !buffer || !read) {
        SetLastError(!h ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A job handle reads the store's bytes; a printer handle reads the back channel of its open
    // job's port. With no job or no port the call answers ERROR_NOT_SUPPORTED.
    if (h->readJob) {
        // A job handle reads the job's spooled bytes in order; 0 bytes at the end.
        hxt::test::SpoolJob job;
        std::u16string owner;
        std::lock_guard g(S().lock);
        size_t n = 0;
        // The job must still exist and belong to the handle's printer; a missing job, a wrong
        // owner or a failed read all answer ERROR_INVALID_HANDLE.
        if (!hxt::spool::FindJob(h->readJob, job, owner) || (!h->name.empty() && owner != h->name) ||
            !hxt::spool::ReadJobBytes(h->readJob, h->readOffset, static_cast<BYTE*>(buffer), size, n)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        h->readOffset += n;
        *read = DWORD(n);
        return TRUE;
    }
    hxt::spool::Port* port;
    {
        std::lock_guard g(S().lock);
        port = h->job ? h->port : nullptr;
    }
    if (!port) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return hxt::spool::ReadFromPort(port, static_cast<LPBYTE>(buffer), size, read);
}

static BOOL FinishJob(HANDLE printer, bool aborted)
{
    PrinterHandle* h = Handle(printer);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    hxt::spool::Port* port;
    DWORD id, portError;
    {
        std::lock_guard g(S().lock);
        if (!h->job) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        port = h->port;
        id = h->job;
        portError = h->portError;
    }
    // The port ends its job in every case (a monitor lets go of what the job holds); an aborted
    // job's end is abandoned, so that the port breaks off what it sent of it, and its failing
    // is what the abort asked for.
    if (port && !hxt::spool::EndDocOnPort(port, id, aborted) && !portError && !aborted)
        portError = GetLastError() ? GetLastError() : DWORD(ERROR_PORT_FAILURE);
    if (port)
        hxt::spool::EndLiveJob(port);
    {
        std::lock_guard g(S().lock);
        // The handle is freed before the store's end, so a new StartDoc on it may begin while
        // EndJob runs.
        h->EndJob();
        h->port = nullptr;
        h->portError = 0;
    }
    // The job's end and what its port said go to the store in one change, decided on the job
    // as it is under the store's lock (a restart given meanwhile by another program counts).
    // An end the store cannot take now is written after a pause: a job its port took (or an
    // aborted one) has ended as its program asked all the same.
    using hxt::spool::EndRecord;
    const EndRecord end = hxt::spool::EndJob(id, aborted, port != nullptr, portError);
    if (portError) {
        SetLastError(portError);
        return FALSE;
    }
    // Later is a success only for a job its port took or an aborted one. A spooled-only job that
    // is not aborted will be written as aborted, so its program hears of the failure now.
    if (end == EndRecord::Failed || (end == EndRecord::Later && !port && !aborted)) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

BOOL EndDocPrinter(HANDLE printer) { return FinishJob(printer, false); }
BOOL AbortPrinter(HANDLE printer) { return FinishJob(printer, true); }

BOOL AddPrinterDriverW(LPWSTR, DWORD level, LPBYTE info)
{
    if (level != 3 || !info) {
        SetLastError(level != 3 ? DWORD(ERROR_INVALID_LEVEL) : DWORD(ERROR_INVALID_PARAMETER));
        return FALSE;
    }
    const auto* d = reinterpret_cast<const DRIVER_INFO_3W*>(info);
    // pEnvironment may be null or must equal kEnvironment; pName must be non-empty and pDriverPath
    // non-null.
    if (!d->pName || !*d->pName || !d->pDriverPath || (d->pEnvironment && std::u16string(d->pEnvironment) != kEnvironment)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!MayChangeSettings()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    Key k = OpenDriverKey(d->pName, true);
    if (!k) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto text = [](LPCWSTR t) { return t ? std::u16string(t) : std::u16string(); };
    // An existing driver's key is overwritten, and each null string is stored as empty.
    WriteText(k.get(), u"Driver", text(d->pDriverPath));
    WriteText(k.get(), u"Data File", text(d->pDataFile));
    WriteText(k.get(), u"Configuration File", text(d->pConfigFile));
    WriteText(k.get(), u"Help File", text(d->pHelpFile));
    WriteText(k.get(), u"Monitor", text(d->pMonitorName));
    WriteText(k.get(), u"Datatype", text(d->pDefaultDataType));
    // The dependent files: NUL-separated, ended by an empty name.
    std::u16string files;
    // Example: "a\0b\0\0" is stored as "a\0b\0\0", 10 bytes. A null or empty list is stored as a
    // single NUL, 2 bytes.
    for (LPCWSTR f = d->pDependentFiles; f && *f; f += std::char_traits<char16_t>::length(f) + 1)
        files += std::u16string(f) + u'\0';
    files += u'\0';
    RegSetValueExW(k.get(), u"Dependent Files", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(files.data()),
                   DWORD(files.size() * 2));
    k.reset();
    return TRUE;
}

BOOL GetPrinterDriverW(HANDLE printer, LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    PrinterHandle* h = Handle(printer);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (level != 2 && level != 3) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    Key k = OpenPrinterKey(h->name);
    if (!k) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    // name, environment, driver, data, configuration, help, monitor, data type; the dependent
    // files apart (a list).
    enum { kName, kEnv, kDriver, kData, kConfig, kHelp, kMonitor, kDatatype, kCount };
    // The driver's name comes from the printer's key. The help file is first taken from the
    // printer's key and then overridden by the driver key's value when that is non-empty.
    std::u16string strings[kCount] = {ReadText(k.get(), u"Printer Driver"), kEnvironment};
    std::vector<BYTE> files;
    strings[kHelp] = ReadText(k.get(), u"Help File");
    k.reset();
    if (Key d = OpenDriverKey(strings[kName])) {
        strings[kDriver] = ReadText(d.get(), u"Driver");
        strings[kData] = ReadText(d.get(), u"Data File");
        strings[kConfig] = ReadText(d.get(), u"Configuration File");
        if (std::u16string help = ReadText(d.get(), u"Help File"); !help.empty())
            strings[kHelp] = help;
        strings[kMonitor] = ReadText(d.get(), u"Monitor");
        strings[kDatatype] = ReadText(d.get(), u"Datatype");
        files = ReadValue(d.get(), u"Dependent Files");
        d.reset();
    }
    // An odd last byte of the stored file list is dropped.
    files.resize(files.size() & ~size_t(1));
    // Level 2 covers name through configuration (kHelp, 5 strings). Name and environment are
    // always reserved; other empty strings get no space and stay null.
    const int count = level == 3 ? kCount : kHelp;
    InfoWriter w(level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W));
    size_t at[kCount] = {}, filesAt = 0;
    // Offsets start after the fixed record and are never 0, so at[i] == 0 marks a string given no
    // space.
    for (int i = 0; i < count; ++i)
        if (i < kDriver || !strings[i].empty())
            at[i] = w.Reserve((strings[i].size() + 1) * sizeof(WCHAR));
    if (level == 3 && files.size() > 2)
        filesAt = w.Reserve(files.size() + 4);  // closed by two NULs whatever was stored
    if (needed)
        *needed = DWORD(w.size());
    if (!buffer || size < w.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(buffer, 0, w.size());
    LPWSTR p[kCount] = {};
    for (int i = 0; i < count; ++i) {
        if (!at[i])
            continue;
        p[i] = reinterpret_cast<LPWSTR>(buffer + at[i]);
        std::memcpy(p[i], strings[i].c_str(), (strings[i].size() + 1) * sizeof(WCHAR));
    }
    // DRIVER_INFO_2W is the first part of DRIVER_INFO_3W, so writing through the larger record at
    // level 2 touches only the fields below the level-3 block.
    auto* info = reinterpret_cast<DRIVER_INFO_3W*>(buffer);
    info->cVersion = 3;
    info->pName = p[kName];
    info->pEnvironment = p[kEnv];
    info->pDriverPath = p[kDriver];
    info->pDataFile = p[kData];
    info->pConfigFile = p[kConfig];
    if (level == 3) {
        info->pHelpFile = p[kHelp];
        info->pMonitorName = p[kMonitor];
        info->pDefaultDataType = p[kDatatype];
        if (filesAt) {
            std::memcpy(buffer + filesAt, files.data(), files.size());
            info->pDependentFiles = reinterpret_cast<LPWSTR>(buffer + filesAt);
        }
    }
    return TRUE;
}

BOOL GetPrinterDriverDirectoryW(LPWSTR, LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    static const char16_t kFolder[] = u"C:\\WINDOWS\\SYSTEM32\\SPOOL\\DRIVERS\\W32X86";
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // needed counts the path in bytes with its NUL. The folder is also made in the sandbox:
    // MakeParents on a name inside it creates the folder itself.
    if (needed)
        *needed = sizeof kFolder;
    if (!buffer || size < sizeof kFolder) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, kFolder, sizeof kFolder);
    hxt::sandbox::MakeParents(hxt::sandbox::MapPath(std::u16string(kFolder)) + "/x");
    return TRUE;
}

}  // extern "C"
