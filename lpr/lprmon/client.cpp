// The job path: WritePort and EndDocPort over the client side of the LPR protocol, with the
// retry policies and the finish step.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lprmon.h"
#include "names.h"
#include "win/file.h"
#include "win/spool_job.h"
#include "win/sysinfo.h"

namespace lprmon {
namespace {

constexpr u_short kLpdPort = 515;
constexpr u_short kFirstReserved = 721, kLastReserved = 731;
constexpr DWORD kDataSleep = 30, kCommandSleep = 2000;
constexpr DWORD kErrorSleep = 2000;  // after a socket error, before the job is looked at again
constexpr unsigned kProbeEvery = 700;
// The socket's send buffer, and the pieces in which a spool file goes out: one piece fills
// the buffer, so a transfer costs one wait and one send per buffer, not one per kilobyte.
constexpr int kSendBuffer = 16384;
constexpr DWORD kPieceBytes = kSendBuffer;

std::vector<BYTE> JobInfo(const LprPortRecord& r)
{
    DWORD needed = 0;
    if (!r.printer || GetJobA(r.printer, r.jobId, 1, nullptr, 0, &needed) || needed < sizeof(JOB_INFO_1A))
        return {};
    std::vector<BYTE> info(needed);
    if (!GetJobA(r.printer, r.jobId, 1, info.data(), needed, &needed))
        return {};
    return info;  // moved: the record's texts point into this buffer
}

// The job's status. A job the spooler no longer has counts as deleted; when the spooler
// stops, the job's transfer ends too (spoolerGone). Any other failure to read counts as 0.
DWORD JobStatus(const LprPortRecord& r, bool* spoolerGone = nullptr)
{
    std::vector<BYTE> info = JobInfo(r);
    if (!info.empty())
        return reinterpret_cast<const JOB_INFO_1A*>(info.data())->Status;
    const DWORD error = GetLastError();
    if (spoolerGone)
        *spoolerGone = error == kErrorSpoolerGone;
    return r.printer && (error == ERROR_INVALID_PARAMETER || error == kErrorSpoolerGone) ? DWORD(JOB_STATUS_DELETED)
                                                                                         : 0;
}

DWORD PrinterStatus(const LprPortRecord& r)
{
    DWORD needed = 0;
    if (!r.printer || GetPrinterA(r.printer, 2, nullptr, 0, &needed) || needed < sizeof(PRINTER_INFO_2A))
        return 0;
    std::vector<BYTE> info(needed);
    if (!GetPrinterA(r.printer, 2, info.data(), needed, &needed))
        return 0;
    return reinterpret_cast<const PRINTER_INFO_2A*>(info.data())->Status;
}

void SetJobStatusText(LprPortRecord& r, UINT id)
{
    if (r.shownStatus == id)
        return;
    std::vector<BYTE> info = JobInfo(r);
    if (info.empty())
        return;
    std::string text = LoadText(id, 64);
    auto* job = reinterpret_cast<JOB_INFO_1A*>(info.data());
    job->pStatus = text.data();
    if (SetJobA(r.printer, r.jobId, 1, info.data(), 0))
        r.shownStatus = id;
}

// Whether the user is deleting the job; the failure is kept for the caller when so. Between
// the pieces of a transfer (`often`) the job is looked at every 50 ms at most, so that the
// spooler's job reads cost the transfer little.
bool JobDeleted(LprPortRecord& r, bool often = false)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (often && now - r.jobCheckedAt < std::chrono::milliseconds(50))
        return false;
    r.jobCheckedAt = now;
    bool gone = false;
    if (!(JobStatus(r, &gone) & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)))
        return false;
    r.failure = gone ? kErrorSpoolerGone : kErrorPrintCancelled;
    return true;
}

// Whether the job goes on: not while it is being deleted, nor while it is paused on a
// printer that is being deleted.
bool JobGoesOn(LprPortRecord& r)
{
    while (true) {
        bool gone = false;
        DWORD job = JobStatus(r, &gone);
        if (job & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) {
            r.failure = gone ? kErrorSpoolerGone : kErrorPrintCancelled;
            return false;
        }
        if (!(job & JOB_STATUS_PAUSED))
            return true;
        if (PrinterStatus(r) & PRINTER_STATUS_PENDING_DELETION) {
            r.failure = kErrorPrintCancelled;
            return false;
        }
        Sleep(2000);
    }
}

// Errors after which the connection carries nothing more: the peer reset or closed it.
bool ConnectionLost(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN || error == WSAESHUTDOWN ||
           error == WSAENETRESET;
}

// Ends the transfer on a lost connection: the failure is shown and kept for the caller.
bool EndOnLostConnection(LprPortRecord& r, int error)
{
    if (!ConnectionLost(error))
        return false;
    SetJobStatusText(r, 308);
    r.failure = DWORD(error);
    return true;
}

// 1 tries again, 0 gives up. Reads the socket layer's last error: 0 after a wait that timed
// out, WSAEWOULDBLOCK, or the error of a failed call.
int RetryPolicy(LprPortRecord& r, bool command)
{
    int error = WSAGetLastError();
    if (error != 0 && error != WSAEWOULDBLOCK) {
        SetJobStatusText(r, 308);
        r.failure = DWORD(error);
        Sleep(kErrorSleep);
    } else {
        if (error == 0)  // a whole time-out of the port passed without progress
            SetJobStatusText(r, 308);
        Sleep(command ? kCommandSleep : kDataSleep);
        if (error == WSAEWOULDBLOCK) {
            if (++M().wouldBlock >= kProbeEvery) {
                M().wouldBlock = 0;
                ProbePrinter(r, command ? "Ping4" : "Ping2");
            }
        } else {
            ProbePrinter(r, command ? "Ping5" : "Ping3");
        }
    }
    if (!JobGoesOn(r))
        return 0;
    r.failure = 0;
    return 1;
}

constexpr int kJobEnded = -2;  // Wait: the job is deleted (or its spooler stops) meanwhile

// Waits until the socket can be written (write) or read, at most `seconds`; >0 ready, 0 with
// the last error 0 on a time-out, <0 on failure. The job is looked at every second of the
// wait: kJobEnded when it is deleted meanwhile (the failure kept in the record).
int Wait(LprPortRecord& r, bool write, DWORD seconds)
{
    const DWORD start = GetTickCount(), limit = seconds * 1000;
    while (true) {
        const DWORD spent = GetTickCount() - start;
        const DWORD slice = spent >= limit ? 0 : limit - spent > 1000 ? 1000 : limit - spent;
        fd_set set{};
        FD_ZERO(&set);
        FD_SET(r.socket, &set);
        timeval wait{LONG(slice / 1000), LONG(slice % 1000 * 1000)};
        int n = select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &wait);
        if (n != 0)
            return n;
        if (GetTickCount() - start >= limit) {
            WSASetLastError(0);
            return 0;
        }
        if (JobDeleted(r))
            return kJobEnded;
    }
}

BOOL Send(LprPortRecord& r, const char* data, size_t length, DWORD seconds, bool command)
{
    M().wouldBlock = 0;
    size_t done = 0;
    while (true) {
        const int ready = Wait(r, true, seconds);
        if (ready == kJobEnded)
            return FALSE;
        if (ready > 0) {
            int sent = send(r.socket, data + done, int(length - done), 0);
            if (sent > 0) {
                SetJobStatusText(r, 307);
                done += size_t(sent);
                if (done == length)
                    return TRUE;
                // A part went: the rest follows as soon as the socket takes it, unless the
                // user deletes the job meanwhile.
                if (JobDeleted(r, true))
                    return FALSE;
                continue;
            }
            if (sent == 0)
                WSASetLastError(WSAEWOULDBLOCK);
            else if (EndOnLostConnection(r, WSAGetLastError()))
                return FALSE;
        }
        if (!RetryPolicy(r, command))
            return FALSE;
    }
}

}  // namespace

BOOL LprSendData(LprPortRecord& r, const char* data, size_t length, DWORD seconds)
{
    return Send(r, data, length, seconds, false);
}

BOOL LprSendCommand(LprPortRecord& r, const std::string& command, DWORD seconds)
{
    return Send(r, command.data(), command.size(), seconds, true);
}

// Reads the server's answer from a readable socket: TRUE for an acknowledgement; a negative
// one, the connection closed, or a failed receive is a failure kept for the caller.
static BOOL ReadAnswer(LprPortRecord& r)
{
    char piece[79];
    int got = recv(r.socket, piece, sizeof piece, 0);
    if (got > 0 && piece[0] == 0)
        return TRUE;
    r.refused = got > 0;  // a word, and not the acknowledgement
    int error = got < 0 ? WSAGetLastError() : 0;
    SetJobStatusText(r, 308);
    r.failure = error && error != WSAEWOULDBLOCK ? DWORD(error) : ERROR_PORT_FAILURE;
    return FALSE;
}

BOOL LprWaitAck(LprPortRecord& r, DWORD seconds)
{
    while (true) {
        const int ready = Wait(r, false, seconds);
        if (ready == kJobEnded)
            return FALSE;
        if (ready > 0)
            return ReadAnswer(r);
        if (!RetryPolicy(r, false))
            return FALSE;
    }
}

bool LprResolveHost(const std::string& host, sockaddr_in& address)
{
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kLpdPort);
    unsigned long dotted = inet_addr(host.c_str());
    if (dotted != INADDR_NONE) {
        address.sin_addr.s_addr = u_long(dotted);
        return true;
    }
    hostent* found = gethostbyname(host.c_str());
    if (!found || found->h_length != 4 || !found->h_addr_list[0])
        return false;
    std::memcpy(&address.sin_addr.s_addr, found->h_addr_list[0], 4);
    return true;
}

// A connection from a reserved port (721 to 731, the next one when a port is in use); a
// process that may not bind reserved ports connects from an ordinary one. After a whole
// round of ports in use it fails with WSAEADDRINUSE, so the retry policy waits.
// The eleven ports are shared by every port of the monitor: a port whose last connection
// waits out its time after a graceful close may be bound again (SO_REUSEADDR), and the stack
// lets the connection through where it may reuse that time-wait (else WSAEADDRNOTAVAIL and
// the next port). A failed transfer closes with a reset, which leaves no time-wait at all.
SOCKET LprConnectReserved(const sockaddr_in& to)
{
    u_short port = kFirstReserved;
    for (int tried = 0; tried <= kLastReserved - kFirstReserved; ++tried) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        if (s == INVALID_SOCKET)
            return INVALID_SOCKET;
        BOOL reuse = TRUE;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        int bound = bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        if (bound != 0 && WSAGetLastError() == WSAEACCES) {
            local.sin_port = 0;
            bound = bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        }
        if (bound == 0 && connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
            return s;
        int error = WSAGetLastError();
        closesocket(s);
        WSASetLastError(error);
        if (error != WSAEADDRINUSE && error != WSAEADDRNOTAVAIL)
            return INVALID_SOCKET;
        port = port == kLastReserved ? kFirstReserved : u_short(port + 1);
    }
    return INVALID_SOCKET;
}

// A name of the system's, whatever its length (the control file cuts it); "" when it cannot
// be read.
template <typename Get>
static std::string SystemName(Get get)
{
    std::vector<char> name(64);
    for (int tries = 0; tries < 3; ++tries) {
        DWORD size = DWORD(name.size());
        if (get(name.data(), &size))
            return std::string(name.data(), strnlen(name.data(), name.size()));
        if (size <= name.size())
            break;
        name.assign(size_t(size) + 1, '\0');
    }
    return std::string();
}

static std::string ComputerName() { return SystemName(GetComputerNameA); }
static std::string UserName() { return SystemName(GetUserNameA); }

BOOL LprSendDataFileCommand(LprPortRecord& r, long long size)
{
    std::string name = DataFileName(r.jobId, ComputerName());
    char line[128];
    if (size < 0)
        std::snprintf(line, sizeof line, "%c140735340871679 %s\n", 3, name.c_str());
    else
        std::snprintf(line, sizeof line, "%c%lld %s\n", 3, size, name.c_str());
    return LprSendCommand(r, line, r.commandTimeout) && LprWaitAck(r, r.commandTimeout);
}

// Resolves, connects and sends the receive-job command with its acknowledgement.
static BOOL LprConnect(LprPortRecord& r)
{
    while (true) {
        sockaddr_in to;
        if (!LprResolveHost(r.host, to)) {
            SetJobStatusText(r, 308);
            Sleep(5000);
        } else {
            r.printerAddress = to.sin_addr.s_addr;
            r.socket = LprConnectReserved(to);
            if (r.socket != INVALID_SOCKET)
                break;
            SetJobStatusText(r, 308);
        }
        if (!RetryPolicy(r, false))
            return FALSE;
    }
    u_long on = 1;
    int buffer = kSendBuffer;
    ioctlsocket(r.socket, long(FIONBIO), &on);
    setsockopt(r.socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    // Pieces go out as they are sent: held back for the acknowledgement of the last one, as
    // the host's stack would hold small pieces, each filled send buffer would wait out the
    // server's delayed acknowledgement.
    BOOL noDelay = TRUE;
    setsockopt(r.socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);

    std::string receive = std::string(1, '\x02') + CleanName(r.queue, true) + "\n";
    return LprSendCommand(r, receive, r.commandTimeout) && LprWaitAck(r, r.commandTimeout);
}

// The control-file subcommand, the control file and its NUL, each acknowledged. With last,
// the control file ends the job: once it went whole, only the server's word tells.
static BOOL LprSendControlFile(LprPortRecord& r, bool last)
{
    std::string document;
    std::vector<BYTE> info = JobInfo(r);
    if (!info.empty() && reinterpret_cast<const JOB_INFO_1A*>(info.data())->pDocument)
        document = reinterpret_cast<const JOB_INFO_1A*>(info.data())->pDocument;
    std::string computer = ComputerName();
    std::string control = BuildControlFile(computer, UserName(), document, r.jobId);
    char line[128];
    std::snprintf(line, sizeof line, "%c%ld %s\n", 2, long(control.size()),
                  ControlFileName(r.jobId, computer).c_str());
    // The job's last chance to be deleted: the server prints nothing without its control file.
    if (!LprSendCommand(r, line, r.commandTimeout) || !LprWaitAck(r, r.commandTimeout) ||
        (last && JobDeleted(r)) || !LprSendData(r, control.c_str(), control.size() + 1, r.dataTimeout))
        return FALSE;
    r.wholeSent = last;
    return LprWaitAck(r, r.commandTimeout);
}

BOOL LprOpenConnection(LprPortRecord& r) { return LprConnect(r) && LprSendControlFile(r, false); }

static void CountConnection(LprPortRecord& r)
{
    r.connected = TRUE;
    EnterCriticalSection(&M().lock);
    ++M().connections;
    LeaveCriticalSection(&M().lock);
}

// Stream mode's end: the data file ends with the sending half of the connection, and the
// server takes the job with its acknowledgement; anything else, its close without one, or
// no word within the port's command time-out means the job was not taken.
static BOOL EndStream(LprPortRecord& r)
{
    if (shutdown(r.socket, SD_SEND) != 0) {
        r.failure = DWORD(WSAGetLastError());
        SetJobStatusText(r, 308);
        return FALSE;
    }
    r.wholeSent = true;
    for (DWORD waited = 0;; ++waited) {
        int n = Wait(r, false, 1);
        if (n == kJobEnded)
            return FALSE;
        if (n > 0)
            return ReadAnswer(r);
        if (n < 0) {
            r.failure = DWORD(WSAGetLastError());
            SetJobStatusText(r, 308);
            return FALSE;
        }
        if (JobDeleted(r))
            return FALSE;
        if (waited + 1 >= r.commandTimeout) {
            r.failure = kErrorTimeout;
            SetJobStatusText(r, 308);
            return FALSE;
        }
    }
}

// After a job's end: what the server still says (BSD lpd sends a NUL as its printing starts)
// is read until it closes its side, so that the close sends no reset (at which lpd drops the
// files of the job it took), and the port's time-wait follows the server's own end. At most
// kDrainSeconds: a server that holds the connection open is left to it.
constexpr DWORD kDrainSeconds = 2;
static void DrainUntilClosed(LprPortRecord& r)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kDrainSeconds * 1000) {
        fd_set set{};
        FD_ZERO(&set);
        FD_SET(r.socket, &set);
        timeval wait{0, 100000};
        if (select(0, &set, nullptr, nullptr, &wait) < 0)
            return;
        if (!FD_ISSET(r.socket, &set))
            continue;
        char piece[64];
        if (recv(r.socket, piece, sizeof piece, 0) <= 0)
            return;
    }
}

// The finish step; the job lets go of its record last, so r may be gone afterwards. A job the
// server took ends its connection gracefully, as the server waits for that end (and drops
// what it took at a reset); a failed one ends it with a reset: the server drops the part it
// has, and the reserved port is free at once instead of waiting out its time.
void LprFinishJob(LprPortRecord& r, bool removeJob, bool taken)
{
    if (removeJob && r.printer)
        SetJobA(r.printer, r.jobId, 0, nullptr, JOB_CONTROL_CANCEL);
    if (r.socket != INVALID_SOCKET) {
        if (taken) {
            shutdown(r.socket, SD_SEND);
            DrainUntilClosed(r);
        } else {
            linger reset{1, 0};
            setsockopt(r.socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
        }
        closesocket(r.socket);
        r.socket = INVALID_SOCKET;
        if (r.connected) {
            EnterCriticalSection(&M().lock);
            --M().connections;
            LeaveCriticalSection(&M().lock);
        }
        r.connected = FALSE;
    }
    if (r.tempFile != INVALID_HANDLE_VALUE) {
        CloseHandle(r.tempFile);
        r.tempFile = INVALID_HANDLE_VALUE;
    }
    if (!r.tempPath.empty()) {
        DeleteFileA(r.tempPath.c_str());
        r.tempPath.clear();
    }
    if (r.printer) {
        ClosePrinter(r.printer);
        r.printer = nullptr;
    }
    r.shownStatus = 0;
    ReleasePort(&r);
}

// Ends a transfer that failed: the job stays in the queue unless it was being deleted, and
// the failure goes to the caller. With keep, the record remembers it for the job's later
// calls (a broken stream). r may be gone afterwards.
static BOOL Fail(LprPortRecord& r, bool keep)
{
    if (!r.failure)
        r.failure = ERROR_PORT_FAILURE;
    // The job went whole and the server said neither yes nor no: sent again it could print
    // twice, so it waits for the user's restart.
    if (r.wholeSent && !r.refused && r.failure != kErrorPrintCancelled && r.failure != kErrorSpoolerGone)
        r.failure = kErrorTimeout;
    DWORD e = r.failure;
    if (!keep)
        r.failure = 0;
    LprFinishJob(r, e == kErrorPrintCancelled, false);
    SetLastError(e);
    return FALSE;
}

BOOL WritePort(HANDLE port, LPBYTE buffer, DWORD count, LPDWORD written)
{
    LprPortRecord* r = RecordOf(port);
    if (written)
        *written = 0;
    if (!r || !written || (!buffer && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (r->failure) {  // the stream of this job broke: nothing more goes out
        SetLastError(r->failure);
        return FALSE;
    }
    if (r->transferMode == kByteCountMode) {
        DWORD n = 0;
        if (r->tempFile == INVALID_HANDLE_VALUE || !WriteFile(r->tempFile, buffer, count, &n, nullptr))
            return FALSE;
        r->bytesTaken += n;
        *written = n;
        return TRUE;
    }
    if (!r->connected) {
        if (!r->printer) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (!LprOpenConnection(*r))
            return Fail(*r, true);
        CountConnection(*r);
        if (!LprSendDataFileCommand(*r, -1))
            return Fail(*r, true);
    }
    if (count && !LprSendData(*r, reinterpret_cast<const char*>(buffer), count, r->dataTimeout))
        return Fail(*r, true);
    *written = count;
    r->bytesTaken += count;
    return TRUE;
}

// The byte-count exchange of EndDocPort: connection, data-file subcommand with the spool
// file's size, the file in pieces of the send buffer's size, its NUL and the acknowledgement,
// then the control file. The data file goes first: a server queues a job as soon as its
// control file is in, and would print a data file that is still arriving; and a transfer
// broken before the control file leaves the server no job without its data.
static BOOL SendSpoolFile(LprPortRecord& r)
{
    LprLog("EndDoc 5");
    if (!LprConnect(r)) {
        LprLog("EndDoc 6");
        return FALSE;
    }
    CountConnection(r);
    LprLog("EndDoc 7");
    DWORD size = GetFileSize(r.tempFile, nullptr);
    if (size == 0 || size == DWORD(-1) || !LprSendDataFileCommand(r, size)) {
        LprLog("EndDoc 8");
        return FALSE;
    }
    LprLog("EndDoc 9");
    if (SetFilePointer(r.tempFile, 0, nullptr, FILE_BEGIN) != 0) {
        r.failure = GetLastError();
        LprLog("EndDoc 10");
        return FALSE;
    }
    LprLog("EndDoc 11");
    for (DWORD left = size; left > 0;) {
        if (JobDeleted(r, true)) {  // the user deletes the job: the data file stays incomplete
            LprLog("EndDoc 13");
            return FALSE;
        }
        char piece[kPieceBytes];
        DWORD got = 0;
        if (!ReadFile(r.tempFile, piece, left < sizeof piece ? left : sizeof piece, &got, nullptr) || got == 0) {
            r.failure = GetLastError() ? GetLastError() : ERROR_HANDLE_EOF;
            LprLog("EndDoc 12");
            return FALSE;
        }
        if (!LprSendData(r, piece, got, r.dataTimeout)) {
            LprLog("EndDoc 13");
            return FALSE;
        }
        left -= got;
    }
    LprLog("EndDoc 14");
    CloseHandle(r.tempFile);
    r.tempFile = INVALID_HANDLE_VALUE;
    if (!LprSendData(r, "", 1, r.commandTimeout)) {
        LprLog("EndDoc 15");
        return FALSE;
    }
    LprLog("EndDoc 16");
    if (!LprWaitAck(r, r.commandTimeout) || !LprSendControlFile(r, true)) {
        LprLog("EndDoc 17");
        return FALSE;
    }
    LprLog("EndDoc 18");
    return TRUE;
}

BOOL EndDocPort(HANDLE port)
{
    LprLog("EndDoc 1");
    LprPortRecord* r = RecordOf(port);
    if (!r) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (r->failure) {  // a stream write failed; its job stays queued
        LprLog("EndDoc 2");
        return Fail(*r, false);
    }
    if (r->bytesTaken == 0) {
        LprLog("EndDoc 3");
        LprFinishJob(*r, true, true);
        LprLog("EndDoc 20");
        return TRUE;
    }
    if (PrinterStatus(*r) & PRINTER_STATUS_PENDING_DELETION) {
        LprLog("EndDoc 4");
        r->failure = kErrorPrintCancelled;
        return Fail(*r, false);
    }
    // A job being deleted, or one whose bytes the spooler could not all give, ends here: a
    // stream ends whole only by its orderly close, so it breaks off instead and the server
    // takes no part of it; and no byte-count exchange sends a part of it as a whole job.
    if (JobDeleted(*r))
        return Fail(*r, false);
    if (r->transferMode != kByteCountMode) {
        LprLog("EndDoc 3");
        if (!EndStream(*r))
            return Fail(*r, false);
        LprFinishJob(*r, true, true);
        LprLog("EndDoc 20");
        return TRUE;
    }
    if (!SendSpoolFile(*r)) {
        LprLog("EndDoc 19");
        return Fail(*r, false);
    }
    LprFinishJob(*r, true, true);
    LprLog("EndDoc 20");
    return TRUE;
}

}  // namespace lprmon
