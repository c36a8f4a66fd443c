/*
 * Tracks, for one job, which virtual page is being output and how many outputs were made, while
 * the placement rules come from layout functions and the pages live in the job's internal spool.
 * The constructor applies a layout plan to the job and then resets the output counters. StartVPage
 * closes the page being output, opens the new page in the spool and lets out whatever is due;
 * CloseJob ends the spool job, closes and drains the remaining pages and closes the spool. Offset
 * and orientation queries all go through Place.
 */
#include "render/layout/block.h"

#include "render/layout/job.h"
#include "render/layout/placement.h"

CsBlock::CsBlock(CsJob* job) : job_(job)
{
    LAYOUTPLAN plan = ChooseLayoutPlan(job->Layout());
    mode_ = plan.mode;
    job->SetRepetitions(plan.repetitions);
    job->Layout().copies = plan.copies;
    InitOutputs();
}

OUTPUTSTATE CsBlock::State() const
{
    CsIntSpool& s = job_->IntSpool();
    return OUTPUTSTATE{s.HighestNumber(), s.Status() != kSpoolOpen, outputs_};
}

void CsBlock::InitOutputs()
{
    pageOut_ = 0;
    outputs_ = 0;
    job_->ForgetLastPageHeader();
}

LONG CsBlock::StartVPage(LONG number)
{
    // Only one page is out at a time, so the current one is closed before the spool starts
    // another.
    LONG r = ClosePage();
    if (r < 0)
        return r;
    CsIntSpool& s = job_->IntSpool();
    r = s.StartSpoolPage(number);
    if (r < 0)
        return r;
    s.SetPageAction(number, job_->PageAction());
    ProcessRPages();
    return 1;
}

void CsBlock::ChangeLayoutData() { job_->IntSpool().RefreshOutput(job_->PageAction()); }

BOOL CsBlock::ProcessRPages()
{
    CsIntSpool& s = job_->IntSpool();
    BOOL any = FALSE;
    OUTPUTSTATE st = State();
    DWORD options = kInitialPageOptions;
    // outputs_ takes the count that CalcOutputs may have changed in st.
    LONG due = CalcOutputs(job_->Layout(), st, options);
    outputs_ = st.outputs;
    while (due > 0) {
        CsVPage* page = s.GetVPage(due);
        if (!page)
            break;
        ++outputs_;
        any = TRUE;
        page->SetOption(options);
        pageOut_ = due;
        // A page still receiving data cannot be closed yet, so the loop stops and it stays the
        // page out.
        if (page->Status() == kPageReceiving)
            break;
        st = State();
        LONG next = CalcOutputs(job_->Layout(), st, options);
        outputs_ = st.outputs;
        // The current page is closed and the loop moves on only when a next page is due and
        // present in the spool.
        if (next <= 0 || !s.GetVPage(next))
            break;
        ClosePage();
        due = next;
    }
    return any;
}

LONG CsBlock::ClosePage()
{
    if (pageOut_ == 0)
        return 1;
    LONG page = pageOut_;
    pageOut_ = 0;
    OUTPUTSTATE st = State();
    LONG r = job_->IntSpool().ClosePage(page, CloseWritesFooter(job_->Layout(), page, st));
    // Closing a page numbered past the spool's highest takes back the output counted for it.
    if (page > st.highest)
        --outputs_;
    return r;
}

LONG CsBlock::CloseJob()
{
    CsIntSpool& s = job_->IntSpool();
    // The spool job is ended first so that the pages still waiting count as due when ProcessRPages
    // runs.
    LONG r = s.EndJob();
    LONG c = ClosePage();
    if (ProcessRPages())
        c = ClosePage() < 0 ? -1 : c;
    LONG f = s.CloseJob();
    // An error from EndJob wins, then a close error, otherwise the spool's CloseJob result.
    if (r < 0)
        return r;
    return c < 0 ? c : f;
}

void CsBlock::SetNewFormat(LONG number, const PAPERFORMAT& page)
{
    if (KeepsSheetFormat(job_->Layout(), number))
        sheetPage_ = page;
}

LONG CsBlock::GetPageSide(LONG number) const { return ::GetPageSide(job_->Layout(), number); }

LONG CsBlock::Place(LONG number, const PAPERFORMAT& page, PAGEPLACEMENT& out)
{
    SetNewFormat(number, page);
    return VPageLayout(job_->Layout(), sheetPage_, page, job_->PaperFormat(), number, out);
}

LONG CsBlock::GetOffset(LONG number, const PAPERFORMAT& page, POINTL* offset)
{
    PAGEPLACEMENT p{};
    LONG r = Place(number, page, p);
    *offset = p.offset;
    return r;
}

LONG CsBlock::GetOrientation(LONG number, const PAPERFORMAT& page, PAPERFORMAT* sheet)
{
    PAGEPLACEMENT p{};
    LONG r = Place(number, page, p);
    *sheet = p.sheet;
    return r;
}

LONG CsBlock::GetPageOrientation(LONG number, const PAPERFORMAT& page, LONG* rotation)
{
    PAGEPLACEMENT p{};
    LONG r = Place(number, page, p);
    *rotation = p.rotation;
    return r;
}
