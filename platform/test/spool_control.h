// Test controls of the spooler: adding printers, reading the jobs that were printed, and
// making the spooler take fewer bytes than it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

namespace hxt::test {

// Adds (or replaces) a printer with its driver, port and default device mode (none when
// devmode is NULL). FALSE when the device mode's own sizes do not fit size.
bool AddPrinter(const std::u16string& name, const std::u16string& driver, const std::u16string& port,
                const void* devmode = nullptr, size_t size = 0);
bool DeletePrinter(const std::u16string& name);

struct SpoolJob {
    DWORD id = 0;
    std::u16string document;
    std::vector<BYTE> bytes;
    bool finished = false;  // EndDocPrinter was called
    bool aborted = false;
    std::u16string statusText;  // SetJob level 1
    bool paused = false;
    bool removed = false;  // cancelled: off the queue, its data freed; found by GetJob as deleted
                           // until the spooler forgets it (at its next start at the latest)
    bool deleting = false;  // JOB_CONTROL_DELETE: marked for deletion, still queued
    bool failed = false;    // its port reported a failure: queued to be sent again whole
    bool held = false;      // failed after it went whole, its fate unknown: waits for a restart
    bool restart = false;   // JOB_CONTROL_RESTART after its send under way began: sent again after it
    uint32_t owner = 0;     // the process that writes it while it is open
};
// Jobs printed to a printer by any program of this sandbox, oldest first; an open job holds
// the bytes written so far.
std::vector<SpoolJob> PrintedJobs(const std::u16string& printer);
void ClearPrintedJobs();

// A port of an installed monitor (AddMonitorA): the monitor's key gets Ports\<port>.
bool AddPort(const std::string& port, const std::string& monitor);
// The language monitor the printer's jobs pass through, stacked over the port's monitor
// ("" for none): the pMonitorName of the printer's driver, installed when it is not.
bool SetLanguageMonitor(const std::u16string& printer, const std::string& monitor);
// Closes every open port and unloads every monitor, as the spooler does when it stops (a job
// being sent again gives up within its port's time-out); the jobs it was to send again stay
// queued and go at its next start.
void ShutdownSpooler();
// The next use of the spooler is its start again: it sweeps up what a killed run left.
void RestartSpooler();
// The pause before a failed job is sent again and the longest its back-off reaches, in ms
// of the platform's clock (0: the spooler's own, 3000 and 15000).
void SetResendPauses(DWORD first, DWORD most);

// How long a change of the spool store waits for the store's lock that another program holds,
// in ms of the host's clock (0: the spooler's own, 10 s); then the change fails.
void SetStoreLockWait(DWORD ms);

// Whether the user may change printers' settings (the default): without it an open asking
// PRINTER_ACCESS_ADMINISTER and every write of printer data or device mode fail with
// ERROR_ACCESS_DENIED.
void AllowPrinterAdministration(bool allowed);

// After n more bytes WritePrinter takes nothing more (reports fewer bytes written); -1 = no limit.
void LimitSpoolBytes(long n);

}  // namespace hxt::test
