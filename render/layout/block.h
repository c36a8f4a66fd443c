// CsBlock: the placement state of one job (created at its first page): which page is being
// output, how many outputs were made, and the page format of the current sheet. The
// placement rules themselves are the functions of placement.h.
#pragma once

#include "render/layout/kvmem.h"
#include "render/paperformat.h"
#include "win/types.h"

class CsJob;
struct OUTPUTSTATE;
struct PAGEPLACEMENT;

class CsBlock : public KvObject {
public:
    // Chooses the mode and the whole-job repetitions and prepares the outputs.
    explicit CsBlock(CsJob* job);
    CsBlock(const CsBlock&) = delete;
    CsBlock& operator=(const CsBlock&) = delete;

    LONG StartVPage(LONG number);
    // All pages are in: lets out what is due and writes the job footer.
    LONG CloseJob();
    void ChangeLayoutData();
    // TRUE when a page was output.
    BOOL ProcessRPages();
    void InitOutputs();
    LONG ClosePage();
    void SetNewFormat(LONG number, const PAPERFORMAT& page);
    LONG GetPageSide(LONG number) const;
    LONG GetOffset(LONG number, const PAPERFORMAT& page, POINTL* offset);
    LONG GetOrientation(LONG number, const PAPERFORMAT& page, PAPERFORMAT* sheet);
    LONG GetPageOrientation(LONG number, const PAPERFORMAT& page, LONG* rotation);

    LONG Mode() const { return mode_; }
    LONG Outputs() const { return outputs_; }

private:
    OUTPUTSTATE State() const;
    LONG Place(LONG number, const PAPERFORMAT& page, PAGEPLACEMENT& out);

    LONG mode_;
    CsJob* job_;
    LONG pageOut_ = 0;
    LONG outputs_ = 0;
    PAPERFORMAT sheetPage_{};
};
