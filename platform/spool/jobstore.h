// Spooler jobs kept under the sandbox ("<root>/spool"), so that a job printed by one program
// can be read by another: "<id>.spl" holds the job's bytes as they are written, "<id>.shd"
// its printer, document and state. Ids come from one counter for all programs.
#pragma once

#include <string>
#include <vector>

#include "spool_control.h"

namespace hxt::spool {

// A new job of a printer; its id, 0 when it cannot be made.
DWORD CreateJob(const std::u16string& printer, const std::u16string& document);
// Appends bytes to a job; false when they cannot be written.
bool AppendJob(DWORD id, const BYTE* data, size_t size);
bool FinishJob(DWORD id, bool aborted);
// A job's status bits (set, then cleared) and, when text is given, its status text.
bool SetJobStatus(DWORD id, DWORD set, DWORD clear, const std::u16string* text = nullptr);
// The jobs of a printer (all printers when empty), oldest first.
std::vector<hxt::test::SpoolJob> ListJobs(const std::u16string& printer);
void RemoveAllJobs();

}  // namespace hxt::spool
