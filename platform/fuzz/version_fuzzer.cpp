// Version data of any file: its size, its block and the values programs query in it.
#include <cstdint>
#include <vector>

#include "fuzz_sandbox.h"
#include "win/winver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char kFile[] = "C:\\WINDOWS\\SYSTEM\\FUZZ.DLL";
    fuzzsandbox::Put(kFile, data, size);
    DWORD handle = 0;
    DWORD need = GetFileVersionInfoSizeA(kFile, &handle);
    if (!need || need > (1u << 24))
        return 0;
    // An exact-size block, so that a read past what the call delivered is caught.
    std::vector<uint8_t> block(need);
    if (!GetFileVersionInfoA(kFile, handle, need, block.data()))
        return 0;
    for (const char* query : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904E4\\FileVersion",
                              "\\StringFileInfo\\040904B0\\CompanyName", "\\StringFileInfo", ""}) {
        void* value = nullptr;
        UINT length = 0;
        if (VerQueryValueA(block.data(), query, &value, &length) && value && length) {
            const auto* p = static_cast<const uint8_t*>(value);
            volatile uint8_t sink = p[0];
            (void)sink;
        }
    }
    return 0;
}
