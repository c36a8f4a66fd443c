// Jobs the spooler sends again whole: a job whose port reported a failure, after a pause and
// for as long as it is neither deleted nor paused, and a job restarted by its user.
#pragma once

#include <string>

#include "win/types.h"

namespace hxt::spool {

// The pause before a failed job is sent again, on the platform's clock.
constexpr DWORD kResendPause = 3000;

// Queues the job to be sent from its first byte: after the pause, or at once.
void QueueResend(DWORD id, bool atOnce);
// Forgets every queued job and stops the sender (the spooler stops).
void StopResends();

// The port and language monitor (ANSI) a printer's jobs go through; false for an unknown printer.
bool PrinterPortNames(const std::u16string& printer, std::string& port, std::string& monitor);

}  // namespace hxt::spool
