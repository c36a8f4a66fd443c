// The spooler's sender of failed and restarted jobs: one dispatching thread per process,
// started at the first job it is given, and one attempt thread per port while a job is sent
// again on it, from its first byte, through the job's port.
//
// What it keeps to:
// - The queue is on disk: a job marked failed (neither held, removed nor aborted) waits to be
//   sent again, and the sender's memory only orders the attempts. The spooler's start
//   (SweepLeftJobs) queues every such job again, so that neither a restart nor a kill -9 loses
//   one; a job's mark goes only once its port took it.
// - One program at a time sends a job again (a lock on its data file), and looks at the job
//   anew once it holds it: two spoolers on one store print a queued job once.
// - At most one attempt per port is in flight, each on a thread of its own: a port whose peer
//   is silent holds up no other port's jobs.
// - Back-off: after a failed attempt the job waits the pause, doubled with each failure of its
//   own up to the longest pause, and so does its port (its next attempt of any job); a port
//   that takes a job makes its other jobs due at once, those that failed least first. A port
//   busy with a program's job is tried again after one pause, as is a paused job.
// - A job whose port said it went whole with its fate unknown (ERROR_TIMEOUT) is held: it is
//   not sent again until its user restarts it.
// - A restart is print again from the start: one given while the job is sent (by any program)
//   is kept on disk and honoured by another send right after that one ends, whatever it did.
// - StopResends ends the dispatcher and every attempt: while it stops, the spooler's job calls
//   fail, so a monitor gives up at its next check of the job (within its port's time-out);
//   what was queued stays failed on disk, and what was still to be written is written then
//   (one more wait for the store's lock at most).
// - What a job's end or a send found is never lost to a store that cannot be written for a
//   while (its lock held by a stuck program): the record waits in the job's entry and is
//   tried again after each pause until it is on disk; the job is not sent meanwhile.
// - Memory: one entry per queued job and one per port that had one.
#include "resend.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "jobstore.h"
#include "ports.h"
#include "spool_control.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/sandbox.h"

namespace hxt::spool {
namespace {

// Again: the job is to be sent once more at once (its user restarted it during the send).
// Unrecorded: what happened could not be written to the store yet (its lock was not had).
enum class Outcome { Printed, Gone, Failed, Busy, Held, Again, Unrecorded };

struct Due {
    DWORD at = 0;           // on the platform's clock
    unsigned failures = 0;  // failed attempts of this job in a row
    bool inFlight = false;
    std::string port;       // the port it goes through, "" until looked up
    std::string root;       // the sandbox the job belongs to
    std::function<Outcome()> record;  // what is still to be written of its last attempt, if any
};

struct PortState {
    DWORD at = 0;  // no attempt on the port before this
    unsigned failures = 0;
    bool busy = false;  // an attempt is in flight
    std::thread attempt;
};

struct Resends {
    std::mutex lock;
    std::map<DWORD, Due> due;
    std::map<std::string, PortState> ports;
    HANDLE wake = nullptr;
    std::thread sender;
    std::atomic<bool> stop{false};
    DWORD pause = kResendPause, most = kMaxResendPause;
};

Resends& R()
{
    static Resends* r = new Resends;
    return *r;
}

// The pause after n failures in a row.
DWORD Backoff(const Resends& r, unsigned n)
{
    DWORD pause = r.pause;
    for (unsigned i = 1; i < n && pause < r.most; ++i)
        pause *= 2;
    return pause < r.most ? pause : r.most;
}

bool Reached(DWORD at, DWORD now) { return LONG(at - now) <= 0; }

// Sends the job's bytes to the port in pieces; false when the port fails or takes nothing, and
// when the job's bytes cannot be read (readFailed).
bool SendBytes(Port* port, DWORD id, bool& readFailed)
{
    std::vector<BYTE> piece(65536);
    readFailed = false;
    for (uint64_t at = 0;;) {
        size_t got = 0;
        if (!ReadJobBytes(id, at, piece.data(), piece.size(), got)) {
            readFailed = true;
            return false;
        }
        if (got == 0)
            return true;
        for (size_t done = 0; done < got;) {
            DWORD written = 0;
            if (!WriteToPort(port, piece.data() + done, DWORD(got - done), &written) || written == 0)
                return false;
            done += written;
        }
        at += got;
    }
}

Outcome Send(DWORD id, std::function<Outcome()>& later);

// One program at a time sends a job again: the others find it busy, and after the claim the
// job is looked at anew (another program may have printed it meanwhile).
Outcome Resend(DWORD id, std::function<Outcome()>& later)
{
    const int claim = ClaimJob(id);
    if (claim == kClaimBusy)
        return Outcome::Busy;
    if (claim == kClaimGone)  // no data to send: it stays in error on disk
        return Outcome::Gone;
    const Outcome outcome = Send(id, later);
    ReleaseJob(claim);
    return outcome;
}

// A change of the store made, Unrecorded when its lock was not had, Gone when the job is not
// known any more.
Outcome Recorded(bool changed, Outcome outcome)
{
    if (changed)
        return outcome;
    return errno == ETIMEDOUT ? Outcome::Unrecorded : Outcome::Gone;
}

// What a send that went whole (sent) or whose fate is unknown found, written to the store.
Outcome RecordSend(DWORD id, bool sent)
{
    // Printed, or gone whole with its fate unknown: either way a restart given during the send
    // sends the job again at once, and it stays queued (failed) on disk until then.
    Outcome outcome = sent ? Outcome::Printed : Outcome::Held;
    errno = 0;
    const bool changed = UpdateJob(id, [&](hxt::test::SpoolJob& j) {
        if (j.restart && !j.removed && !j.deleting)
            outcome = Outcome::Again;
        else if (sent)
            j.failed = false;
        else
            j.held = true;
    });
    return Recorded(changed, outcome);
}

// A job's end written to the store (written: whether it was).
Outcome RecordEnd(DWORD id, bool aborted, bool viaPort, DWORD portError, bool* written = nullptr)
{
    Outcome outcome = aborted ? Outcome::Gone : Outcome::Printed;
    errno = 0;
    const bool changed = FinishJob(id, aborted, [&](hxt::test::SpoolJob& j) {
        // A job deleted while it was written leaves the queue with its end.
        if (j.deleting)
            j.removed = true;
        if (aborted || !viaPort || j.removed || j.deleting)
            return;
        // A job its port failed stays queued and goes again whole after a pause; one restarted
        // while it was sent goes again at once. One that went whole with its fate unknown
        // waits for its user's restart.
        const bool held = portError == ERROR_TIMEOUT && !j.restart;
        const bool resend = (portError || j.restart) && !held;
        if (resend || held) {
            j.failed = true;
            j.held = held;
            j.restart = false;
        }
        outcome = held ? Outcome::Held : !resend ? Outcome::Printed : portError ? Outcome::Failed : Outcome::Again;
    });
    if (written)
        *written = changed;
    return Recorded(changed, outcome);
}

Outcome Send(DWORD id, std::function<Outcome()>& later)
{
    hxt::test::SpoolJob job;
    std::u16string printer;
    if (!FindJob(id, job, printer) || job.removed || job.aborted || !job.finished || !job.failed || job.held)
        return Outcome::Gone;
    if (job.deleting) {  // deleted while it waited: nobody sends it any more
        UpdateJob(id, [](hxt::test::SpoolJob& j) { j.removed = true; });
        return Outcome::Gone;
    }
    if (job.paused)
        return Outcome::Busy;
    std::string portName, monitor;
    if (!PrinterPortNames(printer, portName, monitor))
        return Outcome::Gone;
    const std::string printerA = hxt::Utf16ToCodePage(printer);
    DWORD error = 0;
    Port* port = OpenPrinterPort(printerA, portName, monitor, &error);
    if (!port) {
        if (error)
            return Outcome::Failed;
        UpdateJob(id, [](hxt::test::SpoolJob& j) { j.failed = false; });  // no monitor's port
        return Outcome::Gone;
    }
    if (!BeginResend(port))
        return Outcome::Busy;
    // This send prints the job from its first byte: a restart given before it is done with; one
    // given from here on asks for another send after it.
    if (!UpdateJob(id, [](hxt::test::SpoolJob& j) { j.restart = false; })) {
        EndResend(port);
        return Outcome::Failed;
    }
    std::string document = hxt::Utf16ToCodePage(job.document);
    DOC_INFO_2A info{document.data(), nullptr, nullptr, 0, id};
    bool sent = StartDocOnPort(port, printerA, id, 1, reinterpret_cast<LPBYTE>(&info));
    error = 0;
    if (sent) {
        // A job whose bytes could not all be read is abandoned: the port breaks its transfer off
        // instead of ending a part of the job as a whole one.
        bool readFailed = false;
        sent = SendBytes(port, id, readFailed);
        if (!EndDocOnPort(port, id, readFailed)) {
            error = GetLastError();
            sent = false;
        }
    }
    EndResend(port);
    if (!sent && error != ERROR_TIMEOUT)
        return Outcome::Failed;
    const Outcome outcome = RecordSend(id, sent);
    if (outcome == Outcome::Unrecorded)
        later = [id, sent] { return RecordSend(id, sent); };
    return outcome;
}

// The port a queued job goes through ("" when it has none any more).
std::string PortOf(DWORD id)
{
    hxt::test::SpoolJob job;
    std::u16string printer;
    std::string port, monitor;
    if (!FindJob(id, job, printer) || !PrinterPortNames(printer, port, monitor))
        return "";
    return port;
}

// An attempt's end, under the lock.
void Settle(Resends& r, DWORD id, const std::string& portName, Outcome outcome)
{
    const DWORD now = GetTickCount();
    PortState& port = r.ports[portName];
    port.busy = false;
    auto it = r.due.find(id);
    if (it == r.due.end())
        return;
    Due& job = it->second;
    job.inFlight = false;
    if (outcome != Outcome::Unrecorded)
        job.record = nullptr;
    switch (outcome) {
    case Outcome::Printed:
        r.due.erase(it);
        port.failures = 0;
        port.at = now;
        for (auto& [other, d] : r.due)
            if (d.port == portName)
                d.at = now;
        break;
    case Outcome::Gone:
    case Outcome::Held: r.due.erase(it); break;
    case Outcome::Busy:
    case Outcome::Unrecorded: job.at = now + r.pause; break;
    case Outcome::Again:
        job.at = now;
        job.failures = 0;
        break;
    case Outcome::Failed:
        job.at = now + Backoff(r, ++job.failures);
        port.at = now + Backoff(r, ++port.failures);
        break;
    }
}

void Attempt(DWORD id, std::string portName, std::function<Outcome()> record)
{
    std::function<Outcome()> later;
    const Outcome outcome = record ? record() : Resend(id, later);
    Resends& r = R();
    std::lock_guard hold(r.lock);
    Settle(r, id, portName, outcome);
    auto it = r.due.find(id);
    if (it != r.due.end() && later)
        it->second.record = std::move(later);
    SetEvent(r.wake);
}

void Run()
{
    Resends& r = R();
    std::unique_lock hold(r.lock);
    while (!r.stop) {
        const DWORD now = GetTickCount();
        const std::string root = hxt::sandbox::Root();
        DWORD wait = INFINITE;
        // The next job of each free port: the due one that failed least, the oldest first.
        std::map<std::string, DWORD> next;
        for (auto it = r.due.begin(); it != r.due.end();) {
            Due& d = it->second;
            if (d.root != root) {  // the sandbox was left: its jobs are not ours
                it = r.due.erase(it);
                continue;
            }
            if (d.port.empty())
                d.port = PortOf(it->first);
            if (d.port.empty()) {
                it = r.due.erase(it);
                continue;
            }
            PortState& port = r.ports[d.port];
            if (!d.inFlight && !port.busy) {
                const DWORD at = LONG(port.at - d.at) > 0 ? port.at : d.at;
                if (Reached(at, now)) {
                    auto chosen = next.find(d.port);
                    if (chosen == next.end() || r.due[chosen->second].failures > d.failures)
                        next[d.port] = it->first;
                } else {
                    const DWORD left = at - now;
                    wait = wait == INFINITE || left < wait ? left : wait;
                }
            }
            ++it;
        }
        for (auto& [portName, id] : next) {
            PortState& port = r.ports[portName];
            if (port.attempt.joinable())
                port.attempt.join();  // its last attempt has settled: it ends at once
            port.busy = true;
            r.due[id].inFlight = true;
            port.attempt = std::thread(Attempt, id, portName, r.due[id].record);
        }
        hold.unlock();
        WaitForSingleObject(r.wake, wait);
        hold.lock();
    }
}

}  // namespace

namespace {

void Queue(DWORD id, bool atOnce, std::function<Outcome()> record)
{
    Resends& r = R();
    std::lock_guard hold(r.lock);
    if (r.stop)
        return;
    if (!r.wake)
        r.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The job's failure that queued it counts toward its back-off; a restart starts it anew.
    Due& d = r.due[id];
    d.failures = atOnce ? 0 : d.failures + 1;
    d.at = GetTickCount() + (atOnce ? 0 : Backoff(r, d.failures));
    d.root = hxt::sandbox::Root();
    if (record)
        d.record = std::move(record);
    if (!r.sender.joinable())
        r.sender = std::thread(Run);
    SetEvent(r.wake);
}

}  // namespace

void QueueResend(DWORD id, bool atOnce) { Queue(id, atOnce, nullptr); }

EndRecord EndJob(DWORD id, bool aborted, bool viaPort, DWORD portError)
{
    bool written = false;
    switch (RecordEnd(id, aborted, viaPort, portError, &written)) {
    case Outcome::Failed: QueueResend(id, false); break;
    case Outcome::Again: QueueResend(id, true); break;
    case Outcome::Unrecorded: {
        // Written after a pause. A job that went to no port is only in the store: its program
        // hears that it failed, so it is written as aborted.
        const bool abort = aborted || !viaPort;
        Queue(id, false, [id, abort, viaPort, portError] { return RecordEnd(id, abort, viaPort, portError); });
        return EndRecord::Later;
    }
    default: break;
    }
    return written ? EndRecord::Done : EndRecord::Failed;
}

void StopResends()
{
    Resends& r = R();
    std::thread sender;
    {
        std::lock_guard hold(r.lock);
        r.stop = true;
        if (r.wake)
            SetEvent(r.wake);
        sender = std::move(r.sender);
    }
    if (sender.joinable())
        sender.join();
    std::vector<std::thread> attempts;
    {
        std::lock_guard hold(r.lock);
        for (auto& [name, port] : r.ports)
            if (port.attempt.joinable())
                attempts.push_back(std::move(port.attempt));
    }
    for (std::thread& t : attempts)
        t.join();
    // What is still to be written of a job's end or send is written now, so that the stop
    // loses none of it (what it queues again stays failed on disk for the next start). One
    // wait for the store's lock at most: while it is still held, the rest is left.
    std::vector<std::function<Outcome()>> records;
    {
        std::lock_guard hold(r.lock);
        for (auto& [id, d] : r.due)
            if (d.record)
                records.push_back(d.record);
    }
    for (auto& record : records)
        if (record() == Outcome::Unrecorded)
            break;
    std::lock_guard hold(r.lock);
    r.due.clear();
    r.ports.clear();
    r.stop = false;
}

bool SpoolerStopping() { return R().stop; }

}  // namespace hxt::spool

namespace hxt::test {

void SetResendPauses(DWORD first, DWORD most)
{
    hxt::spool::Resends& r = hxt::spool::R();
    std::lock_guard hold(r.lock);
    r.pause = first ? first : hxt::spool::kResendPause;
    r.most = most ? most : hxt::spool::kMaxResendPause;
}

}  // namespace hxt::test
