// A port monitor for tests with a printer behind it (test_port_control.h).
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "test_port_control.h"
#include "win/kernel.h"
#include "win/monitor.h"

namespace {

// One per port name; its handle is a pointer to it, owned by State's map.
struct Printer {
    std::string name;
    std::vector<hxt::test::port::PrintedJob> jobs;
    std::string written;
    std::string pending;   // bytes waiting for ReadPort
    std::string lineRest;  // a written line not yet ended
    uint32_t readTimeout = 0;
    bool inJob = false;
};

struct State {
    std::mutex lock;
    std::vector<hxt::test::port::Call> calls;
    std::map<std::string, std::unique_ptr<Printer>> printers;
    // Maps a call name to its injected error and the number of calls left that still fail.
    std::map<std::string, std::pair<uint32_t, int>> failures;
    std::map<std::string, std::string> replies;
    std::map<std::string, std::vector<std::string>> lineReplies;  // by the text after "@PJL "
    std::vector<std::string> leftOut;
    bool holdWrites = false;
    bool holdReads = false;
    // Counts the calls that are waiting now on release.
    int held = 0;
    HANDLE release = nullptr;  // manual-reset: set while nothing is held
    HANDLE arrived = nullptr;  // auto-reset: reply bytes arrived
};

State& S()
{
    // Made once on first use and never freed, so the handles it gave out stay valid; the release
    // event starts set.
    static State* s = [] {
        auto* st = new State;
        st->release = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        st->arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        return st;
    }();
    return *s;
}

std::string Text(const char* s) { return s ? s : ""; }

// Logs a call and tells whether an injected failure applies (last error set).
bool Enter(const std::string& name, const std::string& port, const std::string& detail)
{
    std::lock_guard hold(S().lock);
    S().calls.push_back({name, port, detail});
    auto it = S().failures.find(name);
    if (it == S().failures.end() || it->second.second == 0)
        return true;
    --it->second.second;
    SetLastError(it->second.first);
    return false;
}

Printer* Of(HANDLE port) { return static_cast<Printer*>(port); }

// Counts itself under the lock but waits outside it, so HoldWrites or HoldReads can take the lock
// and set release.
void WaitIfHeld(bool Hold(State&))
{
    {
        std::lock_guard hold(S().lock);
        if (!Hold(S()))
            return;
        ++S().held;
    }
    WaitForSingleObject(S().release, INFINITE);
    std::lock_guard hold(S().lock);
    --S().held;
}

// The printer reads what it is sent: each "@PJL INFO <what>" line queues its answer.
void Take(Printer& p, const std::string& bytes)
{
    p.written += bytes;
    if (!p.jobs.empty() && p.inJob)
        p.jobs.back().bytes += bytes;
    p.lineRest += bytes;
    size_t end;
    bool queued = false;
    while ((end = p.lineRest.find('\n')) != std::string::npos) {
        std::string line = p.lineRest.substr(0, end);
        p.lineRest.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t pjl = line.find("@PJL ");
        // A scripted line matches the text after "@PJL " and wins over the INFO replies; its last
        // reply repeats: after "a" and "b" are scripted, writes get a, b, b.
        auto scripted = pjl == std::string::npos ? S().lineReplies.end() : S().lineReplies.find(line.substr(pjl + 5));
        if (scripted != S().lineReplies.end() && !scripted->second.empty()) {
            p.pending += scripted->second.front();
            if (scripted->second.size() > 1)
                scripted->second.erase(scripted->second.begin());
            queued = true;
            continue;
        }
        size_t at = line.find("@PJL INFO ");
        if (at == std::string::npos)
            continue;
        std::string what = line.substr(at + 10);
        // Trailing spaces and carriage returns are trimmed from the INFO subject before it is
        // looked up.
        while (!what.empty() && (what.back() == '\r' || what.back() == ' '))
            what.pop_back();
        auto r = S().replies.find(what);
        if (r != S().replies.end())
            p.pending += r->second;
        else if (what == "STATUS")
            p.pending += "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f";
        // An INFO line with no reply still counts as queued, though nothing was added.
        queued = true;
    }
    // Only the last 4096 bytes of an unended line are kept, so a stream that never ends a line
    // stays bounded.
    if (p.lineRest.size() > 4096)
        p.lineRest.erase(0, p.lineRest.size() - 4096);
    if (queued)
        SetEvent(S().arrived);
}

BOOL OpenPort(LPSTR name, PHANDLE port)
{
    // Logged before the argument check, so even a call with a null argument appears in Calls().
    if (!Enter("OpenPort", Text(name), ""))
        return FALSE;
    if (!name || !port) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard hold(S().lock);
    // Every open of the same name returns the same Printer, so those handles share jobs and
    // pending replies.
    auto& p = S().printers[name];
    if (!p) {
        p = std::make_unique<Printer>();
        p->name = name;
    }
    *port = p.get();
    return TRUE;
}

BOOL StartDocPort(HANDLE port, LPSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo)
{
    hxt::test::port::PrintedJob job;
    job.jobId = jobId;
    job.level = level;
    // Level 2 starts with the same fields as level 1, so both are read through DOC_INFO_1A.
    if (docInfo && (level == 1 || level == 2)) {
        auto* d = reinterpret_cast<DOC_INFO_1A*>(docInfo);
        job.document = Text(d->pDocName);
        job.datatype = Text(d->pDatatype);
        if (level == 2)
            job.mode = reinterpret_cast<DOC_INFO_2A*>(docInfo)->dwMode;
    }
    // Built before Enter so that a failed call is logged with the same detail as one that
    // succeeds.
    std::string detail = "printer=" + Text(printerName) + " job=" + std::to_string(jobId) +
                         " level=" + std::to_string(level) + " doc=" + job.document + " type=" + job.datatype +
                         " mode=" + std::to_string(job.mode);
    if (!Enter("StartDocPort", Of(port)->name, detail))
        return FALSE;
    std::lock_guard hold(S().lock);
    Of(port)->jobs.push_back(job);
    Of(port)->inJob = true;
    return TRUE;
}

BOOL WritePort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD written)
{
    // Zeroed first, so an injected failure reports no bytes written.
    if (written)
        *written = 0;
    if (!Enter("WritePort", Of(port)->name, std::to_string(size)))
        return FALSE;
    // Waits after being logged and before taking the bytes, so a held write shows in Calls() but
    // not in Written().
    WaitIfHeld([](State& s) { return s.holdWrites; });
    std::lock_guard hold(S().lock);
    Take(*Of(port), std::string(reinterpret_cast<const char*>(buffer), size));
    if (written)
        *written = size;
    return TRUE;
}

BOOL ReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read)
{
    if (read)
        *read = 0;
    if (!Enter("ReadPort", Of(port)->name, std::to_string(size)))
        return FALSE;
    WaitIfHeld([](State& s) { return s.holdReads; });
    uint32_t timeout;
    {
        std::lock_guard hold(S().lock);
        timeout = Of(port)->readTimeout;
    }
    // A timeout of 0 returns at once once nothing is pending; the call succeeds with no bytes when
    // time runs out.
    uint64_t start = GetTickCount();
    for (;;) {
        {
            std::lock_guard hold(S().lock);
            Printer& p = *Of(port);
            if (!p.pending.empty()) {
                size_t n = std::min<size_t>(size, p.pending.size());
                std::memcpy(buffer, p.pending.data(), n);
                p.pending.erase(0, n);
                if (read)
                    *read = DWORD(n);
                return TRUE;
            }
        }
        uint64_t spent = GetTickCount() - start;
        if (spent >= timeout)
            return TRUE;
        // Waits only for the time left: with a timeout of 100 and 30 spent, the wait is 70; the
        // auto-reset event wakes one waiter for each set.
        WaitForSingleObject(S().arrived, DWORD(timeout - spent));
    }
}

BOOL EndDocPort(HANDLE port)
{
    if (!Enter("EndDocPort", Of(port)->name, ""))
        return FALSE;
    std::lock_guard hold(S().lock);
    if (!Of(port)->jobs.empty())
        Of(port)->jobs.back().ended = true;
    Of(port)->inJob = false;
    return TRUE;
}

// Only logs: the Printer stays in the map, because every handle to that name points at it.
BOOL ClosePort(HANDLE port) { return Enter("ClosePort", Of(port)->name, ""); }

BOOL GetPrinterDataFromPort(HANDLE port, DWORD controlId, LPSTR valueName, LPSTR, DWORD, LPSTR, DWORD,
                            LPDWORD returned)
{
    if (returned)
        *returned = 0;
    if (!Enter("GetPrinterDataFromPort", Of(port)->name, std::to_string(controlId) + " " + Text(valueName)))
        return FALSE;
    // Succeeds with no data and 0 bytes returned.
    return TRUE;
}

BOOL SetPortTimeOuts(HANDLE port, LPCOMMTIMEOUTS timeouts, DWORD)
{
    // Checked before Enter, so a null timeout is not logged.
    if (!timeouts) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!Enter("SetPortTimeOuts", Of(port)->name, std::to_string(timeouts->ReadTotalTimeoutConstant)))
        return FALSE;
    std::lock_guard hold(S().lock);
    // Only the constant part of the read timeout is kept, and ReadPort uses it as its limit.
    Of(port)->readTimeout = timeouts->ReadTotalTimeoutConstant;
    return TRUE;
}

// Caller holds the lock.
bool IsLeftOut(const char* slot)
{
    for (const std::string& s : S().leftOut)
        if (s == slot)
            return true;
    return false;
}

}  // namespace

namespace hxt::test::port {

std::vector<Call> Calls()
{
    std::lock_guard hold(S().lock);
    return S().calls;
}

std::vector<Call> CallsOf(const std::string& name)
{
    std::vector<Call> out;
    // Filters a copy, so the lock is not held while it filters.
    for (const Call& c : Calls())
        if (c.name == name)
            out.push_back(c);
    return out;
}

std::vector<PrintedJob> Jobs(const std::string& port)
{
    std::lock_guard hold(S().lock);
    auto it = S().printers.find(port);
    return it == S().printers.end() ? std::vector<PrintedJob>{} : it->second->jobs;
}

std::string Written(const std::string& port)
{
    std::lock_guard hold(S().lock);
    auto it = S().printers.find(port);
    return it == S().printers.end() ? std::string() : it->second->written;
}

void FailCall(const std::string& name, uint32_t error, int count)
{
    std::lock_guard hold(S().lock);
    // Replaces any failure set before for the same call name.
    S().failures[name] = {error, count};
}

void LeaveOut(const std::string& slot)
{
    std::lock_guard hold(S().lock);
    S().leftOut.push_back(slot);
}

void HoldWrites(bool hold)
{
    std::lock_guard g(S().lock);
    S().holdWrites = hold;
    // Release is set only while neither writes nor reads are held.
    hold || S().holdReads ? ResetEvent(S().release) : SetEvent(S().release);
}

void HoldReads(bool hold)
{
    std::lock_guard g(S().lock);
    S().holdReads = hold;
    hold || S().holdWrites ? ResetEvent(S().release) : SetEvent(S().release);
}

int HeldCalls()
{
    std::lock_guard hold(S().lock);
    return S().held;
}

bool WaitForHeld(int n)
{
    // Polls up to 500 times, 10 ms apart: about five seconds.
    for (int i = 0; i < 500; ++i) {
        if (HeldCalls() >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void ScriptReply(const std::string& what, const std::string& reply)
{
    std::lock_guard hold(S().lock);
    S().replies[what] = reply;
}

void ScriptLine(const std::string& line, const std::string& reply)
{
    std::lock_guard hold(S().lock);
    // Replies queue in order for that line, and the last one repeats.
    S().lineReplies[line].push_back(reply);
}

void Send(const std::string& port, const std::string& bytes)
{
    {
        std::lock_guard hold(S().lock);
        auto& p = S().printers[port];
        // Creates the printer if no port is open for it yet, so a reply can be queued before
        // OpenPort.
        if (!p) {
            p = std::make_unique<Printer>();
            p->name = port;
        }
        p->pending += bytes;
    }
    SetEvent(S().arrived);
}

uint32_t ReadTimeout(const std::string& port)
{
    std::lock_guard hold(S().lock);
    auto it = S().printers.find(port);
    return it == S().printers.end() ? 0 : it->second->readTimeout;
}

void Reset()
{
    std::lock_guard hold(S().lock);
    S().calls.clear();
    // Port handles may still be held: the printers stay, emptied.
    for (auto& [name, p] : S().printers) {
        std::string keep = name;
        *p = Printer{};
        p->name = keep;
    }
    S().failures.clear();
    S().replies.clear();
    S().lineReplies.clear();
    S().leftOut.clear();
    S().holdWrites = S().holdReads = false;
    // Wakes any call still held, which then carries on.
    SetEvent(S().release);
}

}  // namespace hxt::test::port

extern "C" __attribute__((visibility("default"))) BOOL InitializeMonitorEx(LPSTR, LPMONITOR monitor)
{
    if (!monitor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard hold(S().lock);
    *monitor = MONITOR{};
    monitor->pfnOpenPort = OpenPort;
    monitor->pfnStartDocPort = StartDocPort;
    monitor->pfnWritePort = WritePort;
    monitor->pfnReadPort = ReadPort;
    monitor->pfnEndDocPort = EndDocPort;
    monitor->pfnClosePort = ClosePort;
    // Left-out slots are read here, so LeaveOut must come before InitializeMonitorEx for those
    // entries to stay null.
    if (!IsLeftOut("GetPrinterDataFromPort"))
        monitor->pfnGetPrinterDataFromPort = GetPrinterDataFromPort;
    if (!IsLeftOut("SetPortTimeOuts"))
        monitor->pfnSetPortTimeOuts = SetPortTimeOuts;
    return TRUE;
}
