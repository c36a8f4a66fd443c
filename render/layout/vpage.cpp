/*
 * Holds one page's data for its outputs. AddData keeps the bytes in the spool file while more than
 * one output remains or OUTOPT_KEEP is set, and sends them straight to the spooler under
 * OUTOPT_WRITE_NOW, with the page header first. SetOption replays the kept file when write-now is
 * switched on later. ClosePage ends one output of a complete page, and SetStatus marks the end of
 * reception. spoolerPageOpen_ pairs the spooler page calls, and SpoolFileOptimize drops the file
 * once no output needs it.
 */
#include "render/layout/vpage.h"

#include "render/layout/extspool.h"
#include "render/layout/job.h"

namespace {
constexpr DWORD kFilePiece = 4096;
}

LONG CsVPage::OpenSpoolerPage()
{
    // A second open before EndSpoolerPage makes no second StartSpoolPage call.
    if (spoolerPageOpen_)
        return 1;
    spoolerPageOpen_ = true;
    return ext_->StartSpoolPage(job_);
}

LONG CsVPage::EndSpoolerPage()
{
    if (!spoolerPageOpen_)
        return 1;
    spoolerPageOpen_ = false;
    return ext_->EndSpoolPage(job_);
}

// All of the bytes to the spooler: length, else -1.
LONG_PTR CsVPage::Write(const void* bytes, size_t length)
{
    if (length == 0)
        return 0;
    LONG_PTR n = ext_->WriteSpool(job_, bytes, length);
    return n == LONG_PTR(length) ? n : -1;
}

LONG CsVPage::OutputPageHeader()
{
    if (!(options_ & OUTOPT_HEADER) || !hasHeader_)
        return 1;
    if (options_ & OUTOPT_FORGET_HEADER)
        job_->ForgetLastPageHeader();
    CgByteStr text;
    LONG r = job_->LastPageHeader(header_, (options_ & OUTOPT_ASK_KIND0) ? 9 : 0, text);
    if (r < 0)
        return r;
    // The header goes out once: with these flags cleared, later calls return 1 at once.
    options_ &= ~DWORD(OUTOPT_HEADER | OUTOPT_SHEET_SIDE | OUTOPT_ASK_KIND0);
    return Write(text.Pointer(), text.Length()) < 0 ? -1 : 1;
}

LONG_PTR CsVPage::AddData(const void* bytes, size_t length)
{
    // The data is stored in pieces of at most 0x10000000 bytes so each length fits Append's DWORD;
    // 0x18000000 bytes take two appends, 0x10000000 then 0x08000000.
    if (action_ > 1 || (options_ & OUTOPT_KEEP)) {
        for (size_t done = 0; done < length;) {
            size_t left = length - done;
            DWORD piece = left > 0x10000000u ? 0x10000000u : DWORD(left);
            LONG a = file_.Append(static_cast<const BYTE*>(bytes) + done, piece);
            if (a < 0)
                return a;
            done += piece;
        }
    }
    if (options_ & OUTOPT_WRITE_NOW) {
        // The spooler page stays open after this; SetStatus ends it when the page completes.
        OpenSpoolerPage();
        LONG h = OutputPageHeader();
        if (h < 0)
            return h;
        if (Write(bytes, length) < 0)
            return -1;
    }
    return LONG_PTR(length);
}

LONG CsVPage::SetPageHead(const HEADERSEGMENT* segments, size_t count)
{
    hasHeader_ = header_.Set(segments, count);
    return hasHeader_ ? 1 : -5;
}

LONG CsVPage::SetPageFoot(const void* bytes, size_t length)
{
    hasFooter_ = footer_.Assign(bytes, length);
    return hasFooter_ ? 1 : -5;
}

LONG CsVPage::WriteFromFile()
{
    BYTE piece[kFilePiece];
    for (;;) {
        LONG n = file_.Read(piece, kFilePiece);
        // A zero or negative read ends the copy with success.
        if (n <= 0)
            return 1;
        if (Write(piece, size_t(n)) < 0)
            return -1;
    }
}

LONG CsVPage::SetOption(DWORD options)
{
    bool wasWriting = (options_ & OUTOPT_WRITE_NOW) != 0;
    options_ = options;
    LONG r = 1;
    // Only the switch from off to on replays the kept data; setting write-now again does nothing
    // here.
    if (!wasWriting && (options & OUTOPT_WRITE_NOW)) {
        OpenSpoolerPage();
        r = OutputPageHeader();
        if (r > 0)
            r = WriteFromFile();
        EndSpoolerPage();
        // A page that is already complete receives nothing more, so write-now is cleared and the
        // file flushed.
        if (status_ == kPageComplete) {
            options_ &= ~DWORD(OUTOPT_WRITE_NOW);
            file_.Flush();
        }
    }
    SpoolFileOptimize();
    return r;
}

LONG CsVPage::ClosePage(bool writeFooter)
{
    // Pages still receiving, written or discarded are left alone and report 1.
    if (status_ != kPageComplete)
        return 1;
    OpenSpoolerPage();
    // One output fewer remains; SpoolFileOptimize below drops the file once this reaches zero.
    --action_;
    LONG r = OutputPageHeader();
    if (r > 0 && writeFooter && hasFooter_ && Write(footer_.Pointer(), footer_.Length()) < 0)
        r = -1;
    EndSpoolerPage();
    SpoolFileOptimize();
    return r;
}

LONG CsVPage::SetStatus(LONG status)
{
    if (status != kPageComplete) {
        status_ = status;
        return 1;
    }
    EndSpoolerPage();
    // Without a footer the page is dropped: its file is discarded and its status becomes
    // kPageDiscarded.
    if (!hasFooter_) {
        file_.Discard();
        status_ = kPageDiscarded;
        return 1;
    }
    status_ = kPageComplete;
    file_.Flush();
    if (options_ & OUTOPT_WRITE_NOW) {
        options_ &= ~DWORD(OUTOPT_WRITE_NOW);
        SpoolFileOptimize();
    }
    return 1;
}

void CsVPage::SpoolFileOptimize()
{
    // The file stays while outputs remain, while it is kept, or while the job repeats.
    if (status_ == kPageComplete && action_ <= 0 && !(options_ & OUTOPT_KEEP) && job_->Repetitions() == 0) {
        file_.Discard();
        status_ = kPageWritten;
    }
}
