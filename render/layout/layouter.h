// CsLayouter: the process-wide object of the layout engine: the list of open jobs, keyed by
// the handle each was opened with, and the writer to the spooler. List operations are
// safe against each other; a job itself is used only by the document that opened it.
#pragma once

#include <mutex>

#include "render/layout/extspool.h"
#include "render/layout/tglist.h"

class CsJob;

class CsJobList : public TgList<CsJob> {
public:
    // The first job opened with the handle.
    CsJob* SearchHJob(HANDLE key);
};

class CsLayouter : public KvObject {
public:
    // Appends a job: false when no list node can be allocated.
    bool AddJob(CsJob* job);
    CsJob* FindJob(HANDLE key);
    void RemoveJob(CsJob* job);
    size_t JobCount();
    CsExtSpool* ExtSpool() { return &ext_; }

private:
    std::mutex lock_;
    CsJobList jobs_;
    CsExtSpool ext_;
};

// The process-wide object; nullptr until InitLayouter (or the first Kvix_OpenJob) made it.
CsLayouter* Layouter();
