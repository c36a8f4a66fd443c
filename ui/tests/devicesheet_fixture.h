// The device sheet's tests: the sheet run over the test printer, its extended mode switched on,
// and where its pictures go.
#pragma once

#include <filesystem>
#include <string>

#include "devicesheet.h"
#include "printerstore.h"
#include "ui_fixture.h"
#include "win/registry.h"

namespace hxt::test {

// Shared helpers for the device sheet tests: picture paths, the extended-mode registry value, and
// running the sheet.
class DeviceSheetTest : public UiTest {
protected:
    // Without an error_code, create_directories throws if the directory cannot be made.
    static std::string PicturePath(const std::string& name)
    {
        std::filesystem::create_directories(HXT_PICTURE_DIR);
        return std::string(HXT_PICTURE_DIR) + "/" + name + ".png";
    }
    // The key is created, or opened if it exists, under the printer's entry. A failure ends the
    // test before the value is written.
    void ExtendedMode()
    {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Print\\Printers\\HXT Label", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(k, kExtendedModeValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kExtendedModeText),
                       sizeof kExtendedModeText);
        RegCloseKey(k);
    }
    // Flags such as DPS_NOPERMISSION pass through the header; the sheet's own result is written
    // through result.
    LONG Run(WORD flags, DWORD* result)
    {
        DEVICEPROPERTYHEADER header{sizeof header, flags, printer_, const_cast<LPWSTR>(u"HXT")};
        return CommonPropertySheetUIW(nullptr, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&header), result);
    }
};

}  // namespace hxt::test
