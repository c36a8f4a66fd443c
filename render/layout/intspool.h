// CsIntSpool: the pages of a job, its job header and footer, and their way to the spooler.
#pragma once

#include "render/layout/bytestr.h"
#include "render/layout/tglist.h"
#include "render/layout/vpage.h"

class CsJob;
class CsExtSpool;

class CsVPageList : public TgList<CsVPage> {
public:
    // The page with a number; a number of 0 or less matches any page numbered 0 or less.
    CsVPage* GetNum(LONG number);
};

enum : LONG {
    kSpoolOpen = 0,
    kSpoolAllReceived = 1,
    kSpoolDeleted = 2,
};

class CsIntSpool : public KvObject {
public:
    CsIntSpool(CsJob* job, CsExtSpool* ext) : job_(job), ext_(ext) {}
    ~CsIntSpool() { DeletePages(); }
    CsIntSpool(const CsIntSpool&) = delete;
    CsIntSpool& operator=(const CsIntSpool&) = delete;

    LONG StartSpoolPage(LONG number);
    LONG_PTR WriteSpool(LONG number, const void* bytes, size_t length);
    LONG EndSpoolPage(LONG number);
    // All pages are received.
    LONG EndJob();
    // Writes the job footer behind anything still pending.
    LONG CloseJob();
    LONG DeleteJob();
    LONG SetPageHeader(const HEADERSEGMENT* segments, size_t count);
    LONG SetPageFooter(const void* bytes, size_t length);
    LONG SetJobHeader(const void* bytes, size_t length);
    LONG SetJobFooter(const void* bytes, size_t length);

    CsVPage* GetVPage(LONG number) { return pages_.GetNum(number); }
    // Hands a page its output options.
    LONG OutputPage(LONG number, DWORD options);
    LONG SetPageAction(LONG number, LONG outputs);
    // Gives every page received so far the number of outputs.
    void RefreshOutput(LONG outputs);
    // Ends one output of a page (with its footer when asked) and deletes a page that is done.
    LONG ClosePage(LONG number, bool writeFooter);
    // Straight to the spooler behind the pending output: bytes written or a negative code.
    LONG_PTR DirectWrite(const void* bytes, size_t length);

    LONG Status() const { return status_; }
    LONG CurrentNumber() const { return currentNumber_; }
    LONG HighestNumber() const { return highest_; }
    size_t PageCount() const { return pages_.Count(); }

private:
    LONG QueueJobHeader();
    void RemovePage(CsVPage* page);
    void DeletePages();

    CsJob* job_;
    CsExtSpool* ext_;
    LONG status_ = kSpoolOpen;
    CsVPage* current_ = nullptr;
    LONG currentNumber_ = 0;
    LONG highest_ = 0;
    CgByteStr jobHeader_;
    CgByteStr jobFooter_;
    CgByteStr lastPageFooter_;
    bool headerQueued_ = false;
    CsVPageList pages_;
};
