// Spooler jobs kept under the sandbox ("<root>/spool"), so that a job printed by one program
// can be read by another: "<id>.spl" holds the job's bytes as they are written, "<id>.shd"
// its printer, document and state. Ids come from one counter for all programs. Every change
// of the store (a job made, changed, ended or removed, the counter) is made under one lock
// across programs, waited for a bounded time: a change that cannot have it fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "spool_control.h"

namespace hxt::spool {

// A new job of a printer; its id, 0 (errno set, nothing left behind, the id not used up)
// when it cannot be made.
DWORD CreateJob(const std::u16string& printer, const std::u16string& document);
// Appends bytes to a job through `file`, the job's data file opened on the first call (-1
// before it; the caller closes it when the job ends); false when they cannot be written,
// also when the job's file was removed meanwhile (`file` is then closed and -1).
bool AppendJob(DWORD id, const BYTE* data, size_t size, int& file);
// Ends a job, aborted or not, and makes `more` of the change in the same step (when given);
// false (errno set) when it cannot be written, ETIMEDOUT when the store's lock was not had.
bool FinishJob(DWORD id, bool aborted, const std::function<void(hxt::test::SpoolJob&)>& more = nullptr);
// Changes a job's description; false when the job is unknown or the change cannot be
// written. A job the change takes off the queue (removed) gives up its data at once.
bool UpdateJob(DWORD id, const std::function<void(hxt::test::SpoolJob&)>& change);
// The job and its printer; false when it is unknown.
bool FindJob(DWORD id, hxt::test::SpoolJob& job, std::u16string& printer);
// Up to `size` of a job's bytes from `offset` (none past the end); false when the job's bytes
// cannot be read.
bool ReadJobBytes(DWORD id, uint64_t offset, BYTE* out, size_t size, size_t& got);
// Claims the job's sending for this caller across every program on the store (a lock on its
// data file, let go by ReleaseJob or the program's end): the claim's handle, kClaimBusy while
// another holds it, kClaimGone when the job has no data.
constexpr int kClaimBusy = -1, kClaimGone = -2;
int ClaimJob(DWORD id);
void ReleaseJob(int claim);
// The jobs of a printer (all printers when empty), oldest first; with their bytes, or only
// their descriptions.
std::vector<hxt::test::SpoolJob> ListJobs(const std::u16string& printer, bool withBytes = true);
void RemoveAllJobs();
// At the spooler's start: a job left open by a program that is gone is aborted, every
// aborted job's data are freed and removed jobs are forgotten. Its answer: the jobs that
// failed and wait to be sent again (the resend queue kept on disk), oldest first. false when
// the store's lock was not had (nothing swept).
bool SweepLeftJobs(std::vector<DWORD>& resend);
// The descriptions of removed jobs but the newest `keep` go (a removed job's data went with
// its removal).
void ForgetRemovedJobs(size_t keep);
constexpr size_t kRemovedKept = 64;

}  // namespace hxt::spool
