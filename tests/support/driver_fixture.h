// Test fixture: the driver image loaded through gdihost, and documents printed on printers
// of the spooler stand-in, each returning the spooler's job.
#pragma once

#include <gtest/gtest.h>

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
    // Prints the pages as one document on a new printer; the spooler's job (empty when the
    // device could not be made).
    SpoolJob PrintDocument(const DRIVERDEVMODE& dm, const std::vector<gdihost::Page>& pages)
    {
        std::u16string name;
        HANDLE printer = NewPrinter(&name);
        gdihost::Device* d = gdihost::EnableDevice(driver_, printer, u"HXT", &dm, sizeof dm);
        if (!d || !gdihost::EnableSurface(d)) {
            ADD_FAILURE() << "no device";
            if (d)
                gdihost::DisableDevice(d);
            return {};
        }
        EXPECT_TRUE(gdihost::StartDocument(d, printer, u"test"));
        for (const gdihost::Page& p : pages)
            EXPECT_TRUE(gdihost::PrintPage(d, p));
        EXPECT_TRUE(gdihost::EndDocument(d, printer));
        gdihost::DisableDevice(d);
        const auto jobs = PrintedJobs(name);
        if (jobs.empty()) {
            ADD_FAILURE() << "no job";
            return {};
        }
        return jobs.back();
    }

    gdihost::Driver* driver_ = nullptr;
    std::vector<HANDLE> printers_;
};

}  // namespace hxt::test
