/*
 * Keeps a job's pages as a list of CsVPage objects, one of which is current between StartSpoolPage
 * and EndSpoolPage, and hands page data to that page under the page number it was started with.
 * The job header goes into the job's pending output once, on the first write, page end or EndJob,
 * and job headers set after that are ignored. Other bytes, such as the job footer and the last
 * page footer, go to the spooler through CsExtSpool::WriteSpool, which writes the pending output
 * first. A page is freed once it is written and no longer current, and DeleteJob frees every page.
 */
#include "render/layout/intspool.h"

#include "render/layout/extspool.h"
#include "render/layout/job.h"

CsVPage* CsVPageList::GetNum(LONG number)
{
    for (TgListIter it = Begin(); CsVPage* p = GetAt(it); it.Next()) {
        // A number of 0 or less matches the first listed page numbered 0 or less: GetNum(-3)
        // returns a page numbered 0.
        if (p->Number() == number || (number <= 0 && p->Number() <= 0))
            return p;
    }
    return nullptr;
}

LONG CsIntSpool::QueueJobHeader()
{
    if (headerQueued_)
        return 1;
    // The flag is set before the append, so a failed append is never retried and later
    // SetJobHeader calls stay ignored.
    headerQueued_ = true;
    return job_->AddOutputData(jobHeader_);
}

LONG CsIntSpool::StartSpoolPage(LONG number)
{
    // After EndJob or DeleteJob no page can start.
    if (status_ != kSpoolOpen)
        return -1;
    auto* page = new (std::nothrow) CsVPage(job_, ext_, number);
    if (!page)
        return -5;
    if (!pages_.Add(page)) {
        delete page;
        return -5;
    }
    current_ = page;
    // Writes and page ends naming another number are refused with -1; highest_ lets ClosePage tell
    // numbers past every page started.
    currentNumber_ = number;
    if (number > highest_)
        highest_ = number;
    return 1;
}

LONG_PTR CsIntSpool::WriteSpool(LONG number, const void* bytes, size_t length)
{
    if (!current_ || number != currentNumber_)
        return -1;
    // The job header is queued ahead of the first page data handed on.
    LONG q = QueueJobHeader();
    if (q < 0)
        return q;
    return current_->AddData(bytes, length);
}

LONG CsIntSpool::EndSpoolPage(LONG number)
{
    if (!current_ || number != currentNumber_)
        return -1;
    LONG q = QueueJobHeader();
    if (q < 0)
        return q;
    CsVPage* page = current_;
    // current_ is cleared first, so the page stops being current even if it is freed just below; a
    // page not yet written stays listed for ClosePage.
    current_ = nullptr;
    page->SetStatus(kPageComplete);
    if (page->Status() == kPageDiscarded || page->Status() == kPageWritten)
        RemovePage(page);
    return 1;
}

LONG CsIntSpool::EndJob()
{
    LONG q = QueueJobHeader();
    // The status changes even when queuing the header fails; that failure is the return value.
    status_ = kSpoolAllReceived;
    return q;
}

LONG CsIntSpool::CloseJob()
{
    ext_->StartSpoolPage(job_);
    LONG_PTR n = ext_->WriteSpool(job_, jobFooter_.Pointer(), jobFooter_.Length());
    ext_->EndSpoolPage(job_);
    // A footer of 10 bytes for which WriteSpool returns 0, because the pending output was not
    // written whole, gives -1.
    if (n < 0 || size_t(n) != jobFooter_.Length() || !job_->PendingOutput().Empty())
        return -1;
    return 1;
}

LONG CsIntSpool::DeleteJob()
{
    status_ = kSpoolDeleted;
    DeletePages();
    return 1;
}

LONG CsIntSpool::SetPageHeader(const HEADERSEGMENT* segments, size_t count)
{
    return current_ ? current_->SetPageHead(segments, count) : -1;
}

LONG CsIntSpool::SetPageFooter(const void* bytes, size_t length)
{
    if (!current_)
        return -1;
    LONG r = current_->SetPageFoot(bytes, length);
    // The footer is kept only once the page accepted it, for ClosePage to write for numbers past
    // the highest page.
    if (r > 0 && !lastPageFooter_.Assign(bytes, length))
        r = -5;
    return r;
}

LONG CsIntSpool::SetJobHeader(const void* bytes, size_t length)
{
    if (headerQueued_)
        return 1;
    return jobHeader_.Assign(bytes, length) ? 1 : -5;
}

LONG CsIntSpool::SetJobFooter(const void* bytes, size_t length)
{
    return jobFooter_.Assign(bytes, length) ? 1 : -5;
}

LONG CsIntSpool::OutputPage(LONG number, DWORD options)
{
    CsVPage* p = GetVPage(number);
    return p ? p->SetOption(options) : -1;
}

LONG CsIntSpool::SetPageAction(LONG number, LONG outputs)
{
    CsVPage* p = GetVPage(number);
    if (!p)
        return -1;
    p->SetAction(outputs);
    return 1;
}

void CsIntSpool::RefreshOutput(LONG outputs)
{
    for (TgListIter it = pages_.Begin(); CsVPage* p = pages_.GetAt(it); it.Next())
        p->SetAction(outputs);
}

LONG CsIntSpool::ClosePage(LONG number, bool writeFooter)
{
    if (CsVPage* p = GetVPage(number)) {
        LONG r = p->ClosePage(writeFooter);
        // The current page is kept even when written, because EndSpoolPage still uses it.
        if (p->Status() == kPageWritten && p != current_)
            RemovePage(p);
        return r;
    }
    // With highest_ 3 and a stored footer, ClosePage(5, true) writes that footer straight to the
    // spooler.
    if (number > highest_ && writeFooter && !lastPageFooter_.Empty())
        return DirectWrite(lastPageFooter_.Pointer(), lastPageFooter_.Length()) < 0 ? -1 : 1;
    return 1;
}

LONG_PTR CsIntSpool::DirectWrite(const void* bytes, size_t length)
{
    return ext_->WriteSpool(job_, bytes, length);
}

void CsIntSpool::RemovePage(CsVPage* page)
{
    pages_.Remove(page);
    delete page;
}

void CsIntSpool::DeletePages()
{
    for (TgListIter it = pages_.Begin(); CsVPage* p = pages_.GetAt(it); it.Next())
        delete p;
    pages_.RemoveAll();
    // Cleared so no freed page stays current.
    current_ = nullptr;
}
