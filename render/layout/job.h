// CsJob: one open job of the layout engine, keyed by the handle it was opened with.
#pragma once

#include "render/layout/bytestr.h"
#include "render/layout/intspool.h"
#include "render/layout/layout.h"
#include "render/layout/pageheader.h"
#include "render/layout/schedule.h"
#include "render/paperformat.h"

class CsExtSpool;

class CsJob : public KvObject {
public:
    CsJob(HANDLE key, const LAYOUT& layout, const PAPERFORMAT2& paper, CsExtSpool* ext);
    CsJob(const CsJob&) = delete;
    CsJob& operator=(const CsJob&) = delete;

    // Writes what is still due and the job footer.
    LONG Close();
    // Discards everything; nothing more is written.
    LONG Delete();
    LONG ChangeLayoutData(const LAYOUT& layout);
    LONG ChangePaperFormat(const PAPERFORMAT2& paper);
    // The text to write for a page header (empty: nothing), given the last one written;
    // ask 9 also takes kind-0 segments that changed. 1, or -5 when out of memory.
    LONG LastPageHeader(const CsPageHeader& header, LONG ask, CgByteStr& text);
    void ForgetLastPageHeader();
    // Appends to the output held back until the next spooler write: 1, -5 no memory.
    LONG AddOutputData(const CgByteStr& bytes);

    HANDLE Key() const { return key_; }
    const LAYOUT& Layout() const { return layout_; }
    LAYOUT& Layout() { return layout_; }
    const PAPERFORMAT2& PaperFormat() const { return paper_; }
    LONG LayoutVersion() const { return layoutVersion_; }
    LONG Repetitions() const { return repetitions_; }
    void SetRepetitions(LONG n) { repetitions_ = n; }
    // Outputs every page gets: (repetitions + 1) x copies.
    LONG PageAction() const;
    CgByteStr& PendingOutput() { return pending_; }
    CsIntSpool& IntSpool() { return intSpool_; }
    CsSchedule& Schedule() { return schedule_; }
    CsExtSpool* ExtSpool() { return ext_; }

private:
    HANDLE key_;
    PAPERFORMAT2 paper_;
    LAYOUT layout_;
    LONG layoutVersion_;
    LONG repetitions_ = 0;
    CsExtSpool* ext_;
    CgByteStr lastHeaderText_;
    CsPageHeader lastHeader_;
    bool hasLastHeader_ = false;
    CgByteStr pending_;
    CsIntSpool intSpool_;
    CsSchedule schedule_;
};

// Takes at most layoutSize (and at most 64) bytes of a layout record; the rest is zero.
LAYOUT TakeLayout(const LAYOUT& layout);
