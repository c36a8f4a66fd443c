// CsSchedule: the logical page count of a job and its placement block.
#pragma once

#include "render/layout/kvmem.h"
#include "win/types.h"

class CsJob;
class CsBlock;
class CsIntSpool;

class CsSchedule : public KvObject {
public:
    CsSchedule(CsJob* job, CsIntSpool* intSpool) : job_(job), intSpool_(intSpool) {}
    ~CsSchedule();
    CsSchedule(const CsSchedule&) = delete;
    CsSchedule& operator=(const CsSchedule&) = delete;

    LONG StartSpoolPage();
    LONG EndSpoolPage();
    // Lets out what is due at the job end and writes the job footer; nothing without pages.
    LONG Close();
    // Starts the outputs anew for a whole-job repetition.
    LONG Redo();
    // The placement block, created at the first need; nullptr when out of memory.
    CsBlock* Block();
    bool HasBlock() const { return block_ != nullptr; }
    LONG PageNumber() const { return pageNumber_; }

private:
    CsJob* job_;
    CsIntSpool* intSpool_;
    CsBlock* block_ = nullptr;
    LONG pageNumber_ = 1;
};
