// The band decoder takes any job, and any payload for a band of any height, without reading
// past it or asking for more memory than the page it declares.
#include <cstddef>
#include <cstdint>

#include "band_decode.h"
#include "jobreader.h"

namespace jr = hxt::jobreader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const jr::Job job = jr::ReadJob(data, size);
    std::vector<jr::InkPage> pages;
    std::string error;
    jr::DecodePages(job, &pages, &error);
    // Every writedata payload again as a band of the height the first two bytes give.
    const int64_t height = size >= 2 ? (data[0] << 8 | data[1]) + 1 : 1;
    for (const jr::Command& c : job.commands)
        if (c.name == "writedata") {
            jr::DataBand band;
            band.height = height;
            jr::DecodeBandPayload(c.payload, &band, &error);
        }
    if (size >= 2) {
        jr::DataBand band;
        band.height = height;
        jr::DecodeBandPayload(std::vector<uint8_t>(data + 2, data + size), &band, &error);
    }
    return 0;
}
