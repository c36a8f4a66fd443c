// Fixture of the interface's tests: a sandbox with one printer of the driver, the test
// program's own string table, and plug-ins installed under the name the base path gives.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "dialog_helpers.h"
#include "modeltables.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "user_control.h"
#include "win/sandbox.h"
#include "win/spool.h"

namespace hxt::test {

// The interface as if installed at C:\DRV\HXTUI.DLL: its plug-in is C:\DRV\HXTUId.dll.
constexpr char16_t kBasePath[] = u"C:\\DRV\\HXTUI";

class UiTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        hxt::user::test::Reset();
        hxt::ui::SetHelperModule(nullptr);  // the test program carries the string table
        FreeModelTables();
        ASSERT_TRUE(AddPrinter(u"HXT", u"HXT Label", u"LPT1:", nullptr, 0));
        ASSERT_TRUE(OpenPrinterW(u"HXT", &printer_, nullptr));
    }
    void TearDown() override
    {
        if (printer_) ClosePrinter(printer_);
        FreeModelTables();
        unsetenv("HXT_TESTPLUGIN");
        hxt::user::test::Reset();
        SandboxTest::TearDown();
    }
    // Copies a build image (lib<name>.so of HXT_BIN) to a Windows path of the sandbox.
    void Install(const std::string& image, const std::string& windowsPath)
    {
        const char* bin = getenv("HXT_BIN");
        ASSERT_TRUE(bin && *bin) << "HXT_BIN names the build's image folder";
        const std::filesystem::path to = hxt::sandbox::MapPath(windowsPath);
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(std::string(bin) + "/" + image, to,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void InstallPlugin(const std::string& image) { Install(image, "C:\\DRV\\libhxtuid.so"); }

    HANDLE printer_ = nullptr;
};

}  // namespace hxt::test
