/*
 * Holds one job's layout record, paper format, repetitions, output held back for the spooler, and
 * the last page header written, and owns the job's internal spool and schedule. intSpool_ is
 * declared before schedule_, so it is built first and the schedule gets an already constructed
 * spool. Close returns the schedule's result and then tells the writer; Delete empties pages and
 * pending output. LastPageHeader picks which header segments to write by comparing with the stored
 * header.
 */
#include "render/layout/job.h"

#include <cstring>

#include "render/layout/extspool.h"
#include "render/layout/placement.h"

LAYOUT TakeLayout(const LAYOUT& layout)
{
    LAYOUT l{};
    LONG n = layout.layoutSize;
    // layoutSize 30 takes 28 bytes (whole LONGs), 100 takes 64, and 0, negative or 2 takes none.
    size_t take = n <= 0 ? 0 : size_t(n) > sizeof(LAYOUT) ? sizeof(LAYOUT) : size_t(n) / sizeof(LONG) * sizeof(LONG);
    // Even when nothing is taken, the first LONG (layoutVersion) is copied.
    std::memcpy(&l, &layout, take < sizeof(LONG) ? sizeof(LONG) : take);
    return l;
}

CsJob::CsJob(HANDLE key, const LAYOUT& layout, const PAPERFORMAT2& paper, CsExtSpool* ext)
    : key_(key),
      paper_(paper),
      layout_(TakeLayout(layout)),
      layoutVersion_(layout.layoutVersion),
      ext_(ext),
      intSpool_(this, ext),
      schedule_(this, &intSpool_)
{
}

// copies of 0 or less count as 1: repetitions 1 and copies 3 give 6, copies 0 gives 2.
LONG CsJob::PageAction() const { return (repetitions_ + 1) * (layout_.copies > 0 ? layout_.copies : 1); }

LONG CsJob::Close()
{
    LONG r = schedule_.Close();
    // The writer's result is not reported; the schedule's is.
    ext_->CloseJob(this);
    return r;
}

LONG CsJob::Delete()
{
    intSpool_.DeleteJob();
    ext_->DeleteJob(this);
    pending_.Delete();
    return 1;
}

LONG CsJob::ChangeLayoutData(const LAYOUT& layout)
{
    layout_ = TakeLayout(layout);
    layoutVersion_ = layout.layoutVersion;
    // The plan replaces repetitions and copies, and every page received so far gets the new output
    // count.
    LAYOUTPLAN plan = ChooseLayoutPlan(layout_);
    repetitions_ = plan.repetitions;
    layout_.copies = plan.copies;
    intSpool_.RefreshOutput(PageAction());
    return 1;
}

LONG CsJob::ChangePaperFormat(const PAPERFORMAT2& paper)
{
    paper_ = paper;
    return 1;
}

void CsJob::ForgetLastPageHeader()
{
    lastHeader_.Clear();
    lastHeaderText_.Delete();
    hasLastHeader_ = false;
}

LONG CsJob::LastPageHeader(const CsPageHeader& header, LONG ask, CgByteStr& text)
{
    text.Delete();
    size_t n = header.Count();
    if (n == 0) {
        ForgetLastPageHeader();
        return 1;
    }
    // Without a stored header or with a different segment count, every segment is taken.
    bool all = !hasLastHeader_ || lastHeader_.Count() != n;
    bool chosen = false;
    for (size_t i = 0; i < n; ++i) {
        const CgByteStr* seg = header.Segment(i);
        LONG kind = header.Kind(i);
        bool take = all;
        if (!take) {
            const CgByteStr* last = lastHeader_.Segment(i);
            // Example: stored "A","B" and new "A","C", both of kind 0; with ask 0 the changed
            // second segment is dropped because its stored kind is 0, so nothing is chosen and
            // text stays empty; with ask 9 it is taken and text is "C".
            take = (kind & 0x4) || ((kind & 0x8) && (ask & 0x8)) || !last || !seg || *seg != *last;
            if (take && ask == 0 && lastHeader_.Kind(i) == 0)
                take = false;
        }
        if (!take || !seg)
            continue;
        chosen = true;
        // An empty segment still counts as chosen, so the header is stored even when text stays
        // empty.
        if (seg->Empty())
            continue;
        CgByteStr joined = text + *seg;
        // A join that came out short means an allocation failed.
        if (joined.Length() != text.Length() + seg->Length())
            return -5;
        text = joined;
        if (text.Length() != joined.Length())
            return -5;
    }
    // Nothing chosen keeps the stored header unchanged.
    if (!chosen)
        return 1;
    if (!lastHeader_.CopyFrom(header) || !lastHeaderText_.Assign(text.Pointer(), text.Length())) {
        // Forgetting makes the next call take every segment.
        ForgetLastPageHeader();
        return -5;
    }
    hasLastHeader_ = true;
    return 1;
}

LONG CsJob::AddOutputData(const CgByteStr& bytes)
{
    // An empty append succeeds without touching the pending output.
    if (bytes.Empty())
        return 1;
    CgByteStr joined = pending_ + bytes;
    if (joined.Length() != pending_.Length() + bytes.Length())
        return -5;
    pending_ = joined;
    return pending_.Length() == joined.Length() ? 1 : -5;
}
