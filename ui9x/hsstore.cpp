#include "hsstore.h"

#include <string>
#include <vector>

#include "registry_values.h"
#include "win/registry.h"

namespace hxt::ui9x {

bool StoreHeadShading(const char* printer, const BYTE* reply, size_t size, bool keepRows)
{
    std::vector<BYTE> record;
    return HeadShadingRecordFromReply(reply, size, keepRows, record) &&
           WritePrinterBinary(printer, "HeadShading", record.data(), DWORD(record.size())) == ERROR_SUCCESS;
}

HeadShadingFtpSettings FtpSettings(const char* printer)
{
    HeadShadingFtpSettings settings;
    HKEY key = nullptr;
    const std::string path = std::string("System\\CurrentControlSet\\Control\\Print\\Printers\\") + printer;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS)
        return settings;
    auto text = [&](const char* name, std::string& out) {
        char value[256] = {};
        DWORD type = 0, size = sizeof value - 1;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) == ERROR_SUCCESS &&
            type == REG_SZ)
            out = value;
    };
    text("HeadShadingFtpUser", settings.user);
    text("HeadShadingFtpPassword", settings.password);
    DWORD timeout = 0, type = 0, size = sizeof timeout;
    if (RegQueryValueExA(key, "HeadShadingFtpTimeout", nullptr, &type, reinterpret_cast<LPBYTE>(&timeout), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof timeout && timeout > 0)
        settings.timeoutMs = timeout;
    RegCloseKey(key);
    return settings;
}

}  // namespace hxt::ui9x
