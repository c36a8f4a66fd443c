// SIGINT and SIGTERM during a run: caught, so that the run can end its child programs and
// remove what it made, then end by the same signal.
#pragma once

// Catches both signals from here on.
void CatchInterrupts();
// The signal that asked the run to stop, or 0.
int Interrupted();
// Ends the process by the caught signal, when there was one (after the clean-up).
void EndIfInterrupted();
