// The spooler's job description files (.shd) of any content, found and listed as every
// program of the sandbox finds them.
#include <cstdint>
#include <string>

#include "fuzz_sandbox.h"
#include "spool/jobstore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzzsandbox::Root() + "/spool";
    hxt::sandbox::MakeParents(folder + "/x");
    for (const char* name : {"/7.shd", "/7.spl"}) {
        std::ofstream f(folder + name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    hxt::test::SpoolJob job;
    std::u16string printer;
    hxt::spool::FindJob(7, job, printer);
    hxt::spool::ListJobs(u"");
    hxt::spool::ListJobs(u"printer");
    hxt::spool::UpdateJob(7, [](hxt::test::SpoolJob& j) { j.paused = !j.paused; });
    hxt::spool::FindJob(7, job, printer);
    return 0;
}
