// Test fixture: the driver image loaded through gdihost, and documents printed on printers
// of the spooler stand-in, each returning the spooler's job.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/gdihost.h"
#include "win/spool.h"

namespace hxt::test {

class DriverTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        ClearPrintedJobs();
        driver_ = gdihost::LoadDriver();
        ASSERT_NE(driver_, nullptr) << "the driver image is loaded from HXT_BIN";
    }
    void TearDown() override
    {
        for (HANDLE h : printers_)
            ClosePrinter(h);
        gdihost::UnloadDriver(driver_);
        ClearPrintedJobs();
        SandboxTest::TearDown();
    }
    // A new printer of the driver, with a name of its own.
    HANDLE NewPrinter(std::u16string* name)
    {
        const size_t n = printers_.size();
        *name = u"Printer " + std::u16string(1, char16_t(u'A' + n % 26)) + std::u16string(1, char16_t(u'a' + n / 26 % 26));
        HANDLE h = nullptr;
        EXPECT_TRUE(AddPrinter(*name, u"hxtdrv", u"FILE:"));
        EXPECT_TRUE(OpenPrinterW(name->c_str(), &h, nullptr));
        printers_.push_back(h);
        return h;
    }
    // A device of the driver on a printer, its surface enabled; nullptr (and a failure) when
    // it cannot be made.
    gdihost::Device* Enable(HANDLE printer, const DRIVERDEVMODE& dm)
    {
        gdihost::Device* d = gdihost::EnableDevice(driver_, printer, u"HXT", &dm, sizeof dm);
        if (!d || !gdihost::EnableSurface(d)) {
            ADD_FAILURE() << "no device";
            if (d)
                gdihost::DisableDevice(d);
            return nullptr;
        }
        return d;
    }

    // What one document reported: every page and the end of the document, and the printer's
    // newest spooler job (empty when none reached it).
    struct Printed {
        BOOL pages = FALSE;
        BOOL ended = FALSE;
        SpoolJob job;
    };
    using PageMaker = std::function<gdihost::Page(const gdihost::Device& device, size_t index)>;

    // Prints `count` pages, page(device, i) each, as one document on a new printer. Every page
    // is tried and the document ended whatever they report; the device is disabled after.
    Printed Print(const DRIVERDEVMODE& dm, size_t count, const PageMaker& page)
    {
        std::u16string name;
        HANDLE printer = NewPrinter(&name);
        Printed r;
        gdihost::Device* d = Enable(printer, dm);
        if (!d)
            return r;
        EXPECT_TRUE(gdihost::StartDocument(d, printer, u"test"));
        r.pages = TRUE;
        for (size_t i = 0; i < count; ++i)
            r.pages = gdihost::PrintPage(d, page(*d, i)) && r.pages;
        r.ended = gdihost::EndDocument(d, printer);
        gdihost::DisableDevice(d);
        const auto jobs = PrintedJobs(name);
        if (!jobs.empty())
            r.job = jobs.back();
        return r;
    }

    // Prints the pages as one document on a new printer, expecting every step to succeed;
    // the spooler's job.
    SpoolJob PrintDocument(const DRIVERDEVMODE& dm, const std::vector<gdihost::Page>& pages)
    {
        Printed r = Print(dm, pages.size(), [&](const gdihost::Device&, size_t i) { return pages[i]; });
        EXPECT_TRUE(r.pages);
        EXPECT_TRUE(r.ended);
        if (r.job.bytes.empty())
            ADD_FAILURE() << "no job";
        return r.job;
    }

    gdihost::Driver* driver_ = nullptr;
    std::vector<HANDLE> printers_;
};

}  // namespace hxt::test
