// Test fixtures: a printer of the spooler stand-in with an open document whose bytes a test
// reads back, and a device record whose output stream reaches it through the layout engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/layout/kvix.h"
#include "render/output/stream.h"
#include "render/pdev.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/spool.h"

namespace hxt::test {

// One open spooler document on its own printer handle.
struct SpoolDoc {
    HANDLE printer = nullptr;
    DWORD id = 0;
    std::u16string printerName;

    bool Open(const std::u16string& name)
    {
        printerName = name;
        if (!OpenPrinterW(name.c_str(), &printer, nullptr))
            return false;
        std::u16string doc = u"test";
        DOC_INFO_1W info{doc.data(), nullptr, nullptr};
        id = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
        return id != 0;
    }
    void Close()
    {
        if (printer) {
            EndDocPrinter(printer);
            ClosePrinter(printer);
        }
        printer = nullptr;
    }
    std::vector<BYTE> Bytes() const
    {
        for (const auto& j : PrintedJobs(printerName))
            if (j.id == id)
                return j.bytes;
        return {};
    }
    std::string Text() const
    {
        std::vector<BYTE> b = Bytes();
        return std::string(b.begin(), b.end());
    }
};

class SpoolerTest : public SandboxTest {
protected:
    static constexpr const char16_t* kPrinter = u"HXT Test Printer";

    void SetUp() override
    {
        SandboxTest::SetUp();
        ClearPrintedJobs();
        LimitSpoolBytes(-1);
        ASSERT_TRUE(AddPrinter(kPrinter, u"HXT Driver", u"FILE:"));
        ASSERT_TRUE(doc_.Open(kPrinter));
        ASSERT_EQ(InitLayouter(), 1);
    }
    void TearDown() override
    {
        LimitSpoolBytes(-1);
        doc_.Close();
        ClearPrintedJobs();
        SandboxTest::TearDown();
    }
    HANDLE printer() const { return doc_.printer; }
    std::vector<BYTE> Printed() const { return doc_.Bytes(); }
    std::string PrintedText() const { return doc_.Text(); }

    SpoolDoc doc_;
};

// Plain layout and a paper of A4 at 600 dpi, as the driver hands them over.
inline LAYOUT PlainLayout()
{
    LAYOUT l{};
    l.layoutVersion = 0x101;
    l.layoutSize = sizeof(LAYOUT);
    l.copies = 1;
    l.simplex = 1;
    l.forwardOrder = 1;
    l.usePrintable = 1;
    l.printableOnly = 1;
    l.pagesPerSheet = 1;
    l.bookletSide = -1;
    return l;
}

inline PAPERFORMAT2 A4Paper()
{
    PAPERFORMAT2 p{};
    p.sizeX = 2100, p.sizeY = 2970;
    p.sizeDots = {4960, 7015, 7015, 4960};
    p.printSize = {2000, 2870, 2870, 2000};
    p.printDots = {4724, 6780, 6780, 4724};
    p.offsetDots = {118, 118, 118, 118};
    p.res = {600, 600, 600, 600};
    p.feedTurned = 0;
    return p;
}

// A device record with its heap, writing into a layout-engine job on the test printer with
// one page open. Bytes() flushes the stream and returns what the spooler received.
class PdevTest : public SpoolerTest {
protected:
    void SetUp() override
    {
        SpoolerTest::SetUp();
        pdev_ = std::make_unique<PDEV>();
        pdev_->heap = HEAPCREATE();
        ASSERT_NE(pdev_->heap, nullptr);
        pdev_->printer = printer();
        pdev_->devmode.main.overlayMode = 1;
        pdev_->zoomNum = pdev_->zoomDen = 1;
        pdev_->pageFormat.printXDots = 4724;
        pdev_->pageFormat.printYDots = 6780;
        LAYOUT l = PlainLayout();
        PAPERFORMAT2 p = A4Paper();
        ASSERT_EQ(Kvix_OpenJob(printer(), &l, &p), LONG_PTR(printer()));
        pdev_->job = printer();
        ASSERT_EQ(Kvix_StartSpoolPage(printer()), 1);
        Spool_InitBuf(pdev());
    }
    void TearDown() override
    {
        Kvix_DeleteJob(printer());
        FreeRecord();
        SpoolerTest::TearDown();
    }
    void FreeRecord()
    {
        if (pdev_ && pdev_->heap)
            HEAPDESTROY(pdev_->heap);
        pdev_.reset();
    }
    PDEV* pdev() { return pdev_.get(); }
    std::vector<BYTE> Bytes()
    {
        Spool_Flush(pdev());
        return Printed();
    }

    std::unique_ptr<PDEV> pdev_;
};

}  // namespace hxt::test
