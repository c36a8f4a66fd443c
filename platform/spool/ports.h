// Ports that belong to a monitor: the monitors loaded through InitializeMonitorEx, a
// language monitor stacked over the port monitor, and the spooler's calls into them. No
// spooler lock is held during a monitor call, since a monitor may call the spooler back.
#pragma once

#include <string>

#include "win/monitor.h"

namespace hxt::spool {

struct Port;

// The open port behind a printer's port name, opened at its first job and kept open; NULL
// with *error 0 for a port no monitor owns, NULL with *error set when it cannot be opened.
Port* OpenPrinterPort(const std::string& printer, const std::string& portName, const std::string& languageMonitor,
                      DWORD* error);
// A program's job on the port (it waits while the spooler sends a job again on it), and the
// spooler's own send of a job, which the port takes only when no other job is on it.
void BeginLiveJob(Port* port);
void EndLiveJob(Port* port);
bool BeginResend(Port* port);
void EndResend(Port* port);
BOOL StartDocOnPort(Port* port, const std::string& printer, DWORD jobId, DWORD level, LPBYTE docInfo);
BOOL WriteToPort(Port* port, LPBYTE data, DWORD size, LPDWORD written);
BOOL ReadFromPort(Port* port, LPBYTE buffer, DWORD size, LPDWORD read);
// Ends the port's document of the job. While it runs, JobEndingHere on its thread answers the
// job: a monitor's removal of that job from within is its finish step, the port's word that the
// job went. An abandoned document (the spooler could not give the port all of the job's bytes)
// is one the port must not end as a whole job: while it ends, the job shows to the calls of
// that thread as being deleted, so that the monitor breaks its transfer off, and its removal
// from within leaves the job as it is.
BOOL EndDocOnPort(Port* port, DWORD jobId, bool abandoned = false);
DWORD JobEndingHere(bool* abandoned = nullptr);

// The registry key of the monitors, below HKEY_LOCAL_MACHINE (internal to each image, so a
// second copy of the library loaded under another name keeps its own).
constexpr char kMonitorsKey[] = "System\\CurrentControlSet\\Control\\Print\\Monitors";

}  // namespace hxt::spool
