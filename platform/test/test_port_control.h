// The test port monitor (module "hxttestport.dll") and the printer it stands before. It
// fills the MONITOR table like a real port monitor; a test reads its call log, makes calls
// fail, holds writes and reads, and scripts the printer's PJL answers. The printer keeps
// every job's bytes and answers "@PJL INFO ..." queries; replies queue up for ReadPort,
// which waits up to the read time-out set through pfnSetPortTimeOuts (0 unless set).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hxt::test::port {

struct Call {
    std::string name;    // "OpenPort", "StartDocPort", "WritePort", ...
    std::string port;    // the port's name
    std::string detail;  // the call's arguments as text (see testport.cpp)
};
std::vector<Call> Calls();
// The calls of one name, in order.
std::vector<Call> CallsOf(const std::string& name);

struct PrintedJob {
    uint32_t jobId = 0;
    uint32_t level = 0;
    std::string document;
    std::string datatype;
    uint32_t mode = 0;  // DOC_INFO_2 dwMode, 0 at level 1
    std::string bytes;
    bool ended = false;
};
// The jobs the printer of a port took, oldest first.
std::vector<PrintedJob> Jobs(const std::string& port);
// Everything written to a port, across jobs.
std::string Written(const std::string& port);

// The next `count` calls of this name fail with the given last error.
void FailCall(const std::string& name, uint32_t error, int count = 1);
// Slots the next InitializeMonitorEx leaves empty: "GetPrinterDataFromPort", "SetPortTimeOuts".
void LeaveOut(const std::string& slot);

// Writes (reads) stop inside the call until released.
void HoldWrites(bool hold);
void HoldReads(bool hold);
// Waits (real time, up to 5 s) until n calls are held.
bool WaitForHeld(int n);
int HeldCalls();

// The printer's answer to "@PJL INFO <what>" (e.g. "STATUS"): the reply text queued for
// reading. Unscripted queries of STATUS answer a ready, on-line printer.
void ScriptReply(const std::string& what, const std::string& reply);
// The printer's answer to any other PJL line ("@PJL " + line, ended by CR LF or LF). Replies
// scripted for one line answer its arrivals in order; the last one answers every later one.
void ScriptLine(const std::string& line, const std::string& reply);
// Bytes the printer sends on its own (unsolicited status).
void Send(const std::string& port, const std::string& bytes);
// The read time-out the port was given last (ms), 0 when none.
uint32_t ReadTimeout(const std::string& port);

// Forgets calls, jobs, replies, failures and holds (releasing held calls).
void Reset();

}  // namespace hxt::test::port
