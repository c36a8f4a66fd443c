// Jobs the spooler sends again whole: a job whose port reported a failure, after a pause and
// for as long as it is neither deleted nor paused, and a job restarted by its user.
#pragma once

#include <string>

#include "win/types.h"

namespace hxt::spool {

// The pause before a failed job is sent again, on the platform's clock, and the longest one
// its back-off reaches.
constexpr DWORD kResendPause = 3000;
constexpr DWORD kMaxResendPause = 15000;

// Queues the job to be sent from its first byte: after the pause, or at once. While the
// spooler stops it queues nothing (the job stays failed on disk and goes at the next start).
void QueueResend(DWORD id, bool atOnce);
// Ends a job in the store, with what its port (viaPort) said: portError, 0 when it took the
// job. A job its port failed, or one restarted while it was sent, is queued to be sent again;
// one whose fate is unknown (ERROR_TIMEOUT) waits for its user's restart. Later: the store
// could not be written now (its lock held by a stuck program); the end is written by the
// sender after a pause, a job that went to no port as aborted. Failed: it cannot be written.
enum class EndRecord { Done, Later, Failed };
EndRecord EndJob(DWORD id, bool aborted, bool viaPort, DWORD portError);
// Forgets every queued job and stops the sender and its attempts (the spooler stops); an
// attempt on a silent peer gives up at its port's next check, within the port's time-out.
void StopResends();
// Whether the spooler is stopping: its job calls then fail with RPC_S_SERVER_UNAVAILABLE, as a
// stopped spooler's do, and the monitors let go of the jobs they send.
bool SpoolerStopping();

// The port and language monitor (ANSI) a printer's jobs go through; false for an unknown printer.
bool PrinterPortNames(const std::u16string& printer, std::string& port, std::string& monitor);

}  // namespace hxt::spool
