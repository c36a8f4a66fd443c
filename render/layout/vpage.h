// CsVPage: one logical page of a job with its header, footer, data file and outputs.
#pragma once

#include "render/layout/bytestr.h"
#include "render/layout/placement.h"
#include "render/layout/pageheader.h"
#include "render/layout/spoolfile.h"

class CsJob;
class CsExtSpool;

enum : LONG {
    kPageReceiving = 1,
    kPageComplete = 2,
    kPageWritten = 3,
    kPageDiscarded = 4,
};

class CsVPage : public KvObject {
public:
    CsVPage(CsJob* job, CsExtSpool* ext, LONG number) : job_(job), ext_(ext), number_(number) {}
    CsVPage(const CsVPage&) = delete;
    CsVPage& operator=(const CsVPage&) = delete;

    // Keeps and/or writes page data: length on success, else a negative code.
    LONG_PTR AddData(const void* bytes, size_t length);
    LONG SetPageHead(const HEADERSEGMENT* segments, size_t count);
    LONG SetPageFoot(const void* bytes, size_t length);
    void SetAction(LONG outputs) { action_ = outputs; }
    // New output options; writes the page now when they newly ask for it.
    LONG SetOption(DWORD options);
    // Ends one output of a complete page, with its footer when writeFooter is set.
    LONG ClosePage(bool writeFooter);
    // 2: the page has ended (complete with a footer, else discarded).
    LONG SetStatus(LONG status);
    void SpoolFileOptimize();
    LONG OutputPageHeader();

    LONG Number() const { return number_; }
    LONG Status() const { return status_; }
    LONG Action() const { return action_; }
    DWORD Options() const { return options_; }
    CsSpoolFile& SpoolFile() { return file_; }

private:
    LONG OpenSpoolerPage();
    LONG EndSpoolerPage();
    LONG_PTR Write(const void* bytes, size_t length);
    LONG WriteFromFile();

    CsJob* job_;
    CsExtSpool* ext_;
    LONG status_ = kPageReceiving;
    LONG number_;
    LONG action_ = 1;
    DWORD options_ = kInitialPageOptions;
    CsSpoolFile file_;
    CsPageHeader header_;
    bool hasHeader_ = false;
    CgByteStr footer_;
    bool hasFooter_ = false;
    bool spoolerPageOpen_ = false;
};
