/*
 * Creates the CsBlock at its first use and hands page starts to it, while page ends go to the int
 * spool and the page number advances only when that call returns a positive result. Close lets the
 * block finish the job, then calls Redo once for each remaining job repetition.
 */
#include "render/layout/schedule.h"

#include "render/layout/block.h"
#include "render/layout/job.h"

CsSchedule::~CsSchedule() { delete block_; }

CsBlock* CsSchedule::Block()
{
    if (!block_)
        block_ = new (std::nothrow) CsBlock(job_);
    return block_;
}

LONG CsSchedule::StartSpoolPage()
{
    CsBlock* block = Block();
    return block ? block->StartVPage(pageNumber_) : -5;
}

LONG CsSchedule::EndSpoolPage()
{
    LONG r = intSpool_->EndSpoolPage(pageNumber_);
    if (r > 0)
        ++pageNumber_;
    return r;
}

LONG CsSchedule::Close()
{
    if (!block_)
        return 1;
    LONG r = block_->CloseJob();
    // A repetition runs only while the previous pass returned a positive result.
    while (r > 0 && job_->Repetitions() > 0) {
        job_->SetRepetitions(job_->Repetitions() - 1);
        r = Redo();
    }
    return r;
}

LONG CsSchedule::Redo()
{
    if (!block_)
        return 1;
    block_->InitOutputs();
    return block_->CloseJob();
}
