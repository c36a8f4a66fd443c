// The spooler's sender of failed and restarted jobs: one thread per process, started at the
// first job it is given, that sends each due job from its first byte through the job's port.
#include "resend.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "jobstore.h"
#include "ports.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/sandbox.h"

namespace hxt::spool {
namespace {

struct Due {
    DWORD at;          // on the platform's clock
    std::string root;  // the sandbox the job belongs to
};

struct Resends {
    std::mutex lock;
    std::map<DWORD, Due> due;
    HANDLE wake = nullptr;
    std::thread sender;
    bool stop = false;
};

Resends& R()
{
    static Resends* r = new Resends;
    return *r;
}

enum class Outcome { Done, Again };

// Sends the job's bytes to the port in pieces; false when the port fails or takes nothing.
bool SendBytes(Port* port, DWORD id)
{
    std::vector<BYTE> piece(65536);
    for (uint64_t at = 0;;) {
        size_t got = 0;
        if (!ReadJobBytes(id, at, piece.data(), piece.size(), got))
            return false;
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

Outcome Resend(DWORD id)
{
    hxt::test::SpoolJob job;
    std::u16string printer;
    if (!FindJob(id, job, printer) || job.removed || job.aborted || !job.finished)
        return Outcome::Done;
    if (job.deleting) {  // deleted while it waited: nobody sends it any more
        UpdateJob(id, [](hxt::test::SpoolJob& j) { j.removed = true; });
        return Outcome::Done;
    }
    if (job.paused)
        return Outcome::Again;
    std::string portName, monitor;
    if (!PrinterPortNames(printer, portName, monitor))
        return Outcome::Done;
    const std::string printerA = hxt::Utf16ToCodePage(printer);
    DWORD error = 0;
    Port* port = OpenPrinterPort(printerA, portName, monitor, &error);
    if (!port) {
        if (error)
            return Outcome::Again;
        UpdateJob(id, [](hxt::test::SpoolJob& j) { j.failed = false; });  // no monitor's port
        return Outcome::Done;
    }
    if (!BeginResend(port))
        return Outcome::Again;
    std::string document = hxt::Utf16ToCodePage(job.document);
    DOC_INFO_2A info{document.data(), nullptr, nullptr, 0, id};
    bool sent = StartDocOnPort(port, printerA, id, 1, reinterpret_cast<LPBYTE>(&info));
    if (sent) {
        sent = SendBytes(port, id);
        sent = EndDocOnPort(port) && sent;
    }
    EndResend(port);
    if (sent) {
        UpdateJob(id, [](hxt::test::SpoolJob& j) { j.failed = false; });
        return Outcome::Done;
    }
    return Outcome::Again;
}

void Run()
{
    Resends& r = R();
    while (true) {
        DWORD id = 0, wait = INFINITE;
        {
            std::lock_guard hold(r.lock);
            if (r.stop)
                return;
            const DWORD now = GetTickCount();
            const std::string root = hxt::sandbox::Root();
            for (auto it = r.due.begin(); it != r.due.end();) {
                if (it->second.root != root) {  // the sandbox was left: its jobs are not ours
                    it = r.due.erase(it);
                    continue;
                }
                const DWORD left = DWORD(it->second.at - now);
                if (LONG(left) <= 0) {
                    id = it->first;
                    r.due.erase(it);
                    break;
                }
                wait = wait == INFINITE || left < wait ? left : wait;
                ++it;
            }
        }
        if (!id) {
            WaitForSingleObject(r.wake, wait);
            continue;
        }
        if (Resend(id) == Outcome::Again)
            QueueResend(id, false);
    }
}

}  // namespace

void QueueResend(DWORD id, bool atOnce)
{
    Resends& r = R();
    std::lock_guard hold(r.lock);
    if (!r.wake)
        r.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    r.stop = false;
    r.due[id] = Due{GetTickCount() + (atOnce ? 0 : kResendPause), hxt::sandbox::Root()};
    if (!r.sender.joinable())
        r.sender = std::thread(Run);
    SetEvent(r.wake);
}

void StopResends()
{
    Resends& r = R();
    std::thread sender;
    {
        std::lock_guard hold(r.lock);
        r.due.clear();
        r.stop = true;
        if (r.wake)
            SetEvent(r.wake);
        sender = std::move(r.sender);
    }
    if (sender.joinable())
        sender.join();
}

}  // namespace hxt::spool
