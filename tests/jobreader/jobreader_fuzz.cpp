// The job reader takes any bytes without reading past them.
#include <cstddef>
#include <cstdint>

#include "jobreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    hxt::jobreader::ReadJob(data + 1, size - 1);
    hxt::jobreader::ReadHxl(data + 1, size - 1, data[0] & 1);
    return 0;
}
