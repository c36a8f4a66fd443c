// The registry file of any content, loaded by the next call: every key of every hive walked,
// every value read, then one value written (saving the loaded tree) and read back.
#include <stdio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_sandbox.h"
#include "win/registry.h"

namespace {

void Walk(HKEY key, int depth)
{
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        BYTE data[64];
        DWORD nameLen = 256, type = 0, size = sizeof data;
        LSTATUS rc = RegEnumValueW(key, i, reinterpret_cast<LPWSTR>(name), &nameLen, nullptr, &type, data, &size);
        if (rc == ERROR_NO_MORE_ITEMS || i > 1000)
            break;
        DWORD need = 0;
        if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA)
            RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(name), nullptr, &type, nullptr, &need);
    }
    if (depth > 16)
        return;
    for (DWORD i = 0; i < 1000; ++i) {
        char16_t name[256];
        DWORD len = 256;
        LSTATUS rc = RegEnumKeyExW(key, i, reinterpret_cast<LPWSTR>(name), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            continue;
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, reinterpret_cast<LPCWSTR>(name), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            Walk(sub, depth + 1);
            RegCloseKey(sub);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Written new and renamed, as the registry writes it, so the next call sees a new file.
    const std::string file = fuzzsandbox::Root() + "/registry.txt";
    fuzzsandbox::Put("C:\\registry.new", data, size);
    rename(hxt::sandbox::MapPath(std::string("C:\\registry.new")).c_str(), file.c_str());
    Walk(HKEY_LOCAL_MACHINE, 0);
    Walk(HKEY_CURRENT_USER, 0);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        const BYTE v[4] = {1, 2, 3, 4};
        RegSetValueExW(key, u"Value", 0, REG_BINARY, v, sizeof v);
        RegCloseKey(key);
        Walk(HKEY_LOCAL_MACHINE, 0);
    }
    return 0;
}
