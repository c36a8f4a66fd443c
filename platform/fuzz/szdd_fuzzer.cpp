// Compressed (SZDD) files of any content expanded by LZCopy: the copy is whole or refused.
#include <cstdint>

#include "fuzz_sandbox.h"
#include "win/kernel.h"
#include "win/lzexpand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsandbox::Put("C:\\SETUP\\FUZZ.DL_", data, size);
    char source[] = "C:\\SETUP\\FUZZ.DL_";
    char target[] = "C:\\WINDOWS\\FUZZ.DLL";
    fuzzsandbox::HostPath(target);  // its folder
    OFSTRUCT a{}, b{};
    INT in = LZOpenFileA(source, &a, OF_READ);
    if (in < 0)
        return 0;
    INT out = LZOpenFileA(target, &b, OF_CREATE);
    if (out >= 0) {
        LZCopy(in, out);
        LZClose(out);
    }
    LZClose(in);
    return 0;
}
