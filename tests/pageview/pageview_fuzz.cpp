// The page viewer takes any bytes as a job: it draws or refuses, never reads or writes
// outside what it holds, and keeps its pictures small.
#include <cstddef>
#include <cstdint>

#include "jobreader.h"
#include "page_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hxt::pageview::ViewOptions options;
    options.maxPixels = 1 << 21;
    options.deviceFonts["Helvetica"] = "DejaVu Sans";
    std::vector<hxt::pageview::PagePicture> pages;
    std::string error;
    hxt::pageview::DrawJob(hxt::jobreader::ReadJob(data, size), options, &pages, &error);
    return 0;
}
