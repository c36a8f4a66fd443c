// Device-mode conversion and merge over arbitrary incoming bytes. The first byte picks the
// working record's private size, so short and odd working records are covered as well.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/devmode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    DRIVERDEVMODE work;
    SetBaseDevMode(&work, u"fuzz");
    if (data[0] & 0x80)
        work.dmPublic.dmDriverExtra = WORD((data[0] & 0x7F) * 24);
    // An exact-size copy, so that any read past the incoming bytes is caught.
    std::vector<uint8_t> in(data + 1, data + size);
    const auto* dm = in.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(in.data());

    DRIVERDEVMODE copy = work;
    ConvertDevmode(dm, in.size(), &copy.dmPublic, sizeof copy);
    CheckDevmodeVersion(dm, in.size());
    ValidateSetDevMode(&work, dm, in.size());
    ModifyDevMode(&work);
    return 0;
}
