/*
 * Holds the one engine object in an atomic pointer; InitLayouter creates it with a check, a lock
 * and a second check, so first calls racing each other make just one object. Every job-list
 * operation holds the layouter's mutex. ReleaseLayouter swaps the pointer to nullptr before
 * deleting, so Layouter() then returns nullptr.
 */
#include "render/layout/layouter.h"

#include <atomic>

#include "render/layout/job.h"
#include "render/layout/kvix.h"

namespace {
std::atomic<CsLayouter*> g_layouter{nullptr};
std::mutex g_createLock;
}  // namespace

CsJob* CsJobList::SearchHJob(HANDLE key)
{
    // The scan runs from the list start, so with duplicate keys the earliest added job wins.
    for (TgListIter it = Begin(); CsJob* job = GetAt(it); it.Next()) {
        if (job->Key() == key)
            return job;
    }
    return nullptr;
}

bool CsLayouter::AddJob(CsJob* job)
{
    std::lock_guard g(lock_);
    return jobs_.Add(job) != nullptr;
}

CsJob* CsLayouter::FindJob(HANDLE key)
{
    std::lock_guard g(lock_);
    return jobs_.SearchHJob(key);
}

void CsLayouter::RemoveJob(CsJob* job)
{
    std::lock_guard g(lock_);
    jobs_.Remove(job);
}

size_t CsLayouter::JobCount()
{
    std::lock_guard g(lock_);
    return jobs_.Count();
}

CsLayouter* Layouter() { return g_layouter.load(std::memory_order_acquire); }

void ReleaseLayouter() { delete g_layouter.exchange(nullptr, std::memory_order_acq_rel); }

int InitLayouter()
{
    if (Layouter())
        return 1;
    std::lock_guard g(g_createLock);
    if (!Layouter())
        g_layouter.store(new (std::nothrow) CsLayouter, std::memory_order_release);
    return Layouter() ? 1 : 0;
}
