// Test controls of the spooler: adding printers, reading the jobs that were printed, and
// making the spooler take fewer bytes than it is given.
#pragma once

#include <cstddef>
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
    DWORD status = 0;         // JOB_STATUS_ bits set through SetJob (paused, deleting, deleted)
    std::u16string statusText;  // the job's status text (JOB_INFO_1 pStatus), "" for none
};
// Jobs printed to a printer by any program of this sandbox, oldest first; an open job holds
// the bytes written so far.
std::vector<SpoolJob> PrintedJobs(const std::u16string& printer);
void ClearPrintedJobs();

// A port of an installed monitor (AddMonitorA): the monitor's key gets Ports\<port>.
bool AddPort(const std::string& port, const std::string& monitor);
// The language monitor the printer's jobs pass through, stacked over the port's monitor
// ("" for none).
bool SetLanguageMonitor(const std::u16string& printer, const std::string& monitor);
// Closes every open port and unloads every monitor, as the spooler does when it stops.
void ShutdownSpooler();

// After n more bytes WritePrinter takes nothing more (reports fewer bytes written); -1 = no limit.
void LimitSpoolBytes(long n);

}  // namespace hxt::test
