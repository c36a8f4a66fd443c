// A document printed by the sample printer into a job file, and the job's pages drawn as a
// printer would print them.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "jobreader.h"
#include "page_view.h"
#include "program.h"

namespace hxt::test {

// False, with what went wrong in `problem`, when the sample printer fails or the job cannot
// be drawn. `read`, when given, gets the job's commands.
inline bool PrintAndDraw(const std::string& document, bool vector, const std::string& job,
                         std::vector<hxt::pageview::PagePicture>* pages, std::string* problem,
                         hxt::jobreader::Job* read = nullptr)
{
    std::string said;
    if (RunProgram("hxtsample", {"--document", document, vector ? "--vector" : "--raster", "--out", job}, &said) != 0)
        return *problem = "hxtsample: " + said, false;
    std::ifstream f(job, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    hxt::jobreader::Job commands = hxt::jobreader::ReadJob(bytes);
    std::string error;
    if (!hxt::pageview::DrawJob(commands, {}, pages, &error))
        return *problem = "job not drawn: " + error, false;
    if (read)
        *read = std::move(commands);
    return true;
}

// The largest resident size in bytes of a run of the sample printer with args that printed;
// -1 when it failed.
inline double SamplePeakBytes(const std::vector<std::string>& args)
{
    const char* bin = getenv("HXT_BIN");
    if (!bin)
        return -1;
    std::vector<std::string> all{std::string(bin) + "/hxtsample"};
    all.insert(all.end(), args.begin(), args.end());
    rusage use{};
    return RunMeasured(all, &use) ? double(use.ru_maxrss) * 1024 : -1;
}

}  // namespace hxt::test
