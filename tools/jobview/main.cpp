// hxtjobview: turns a job file into one PNG picture per page, vector and raster pages alike,
// as the printer would print them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "jobreader.h"
#include "page_view.h"
#include "picture.h"
#include "read_input.h"

namespace jr = hxt::jobreader;
namespace pv = hxt::pageview;

namespace {

void Usage(FILE* to)
{
    std::fprintf(to,
                 "usage: hxtjobview [--out PREFIX] [--substitute FACE=DEVICEFONT]... JOBFILE\n"
                 "  writes PREFIX-1.png, PREFIX-2.png, ... one picture per page\n"
                 "  (default PREFIX: the job file's name without its extension)\n"
                 "  --substitute  an entry of the printer's font substitution table: the\n"
                 "                TrueType face that draws a device font the job names\n");
}

// The largest job read: a printer's job of many raster pages stays well below it.
constexpr size_t kMaxJobBytes = size_t(256) << 20;

// The whole file, or false with the reason.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error)
{
    // Streams are allowed here, so a FIFO or pipe is read as well, with the default idle limit;
    // anything above 256 MiB is refused.
    if (!hxt::tools::ReadInput(path, {kMaxJobBytes, true}, bytes, error))
        return false;
    // ReadInput accepts an empty file, so it is refused here instead of becoming a job with no
    // pages.
    if (bytes->empty()) {
        *error = path + " is empty";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string in, prefix;
    pv::ViewOptions options;
    // An option that needs a value but ends the line, such as a trailing "--out", falls to the
    // unknown-option branch and exits with 2.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--out" && i + 1 < argc) {
            prefix = argv[++i];
        } else if (a == "--substitute" && i + 1 < argc) {
            if (!pv::AddSubstitution(argv[++i], &options)) {
                std::fprintf(stderr, "hxtjobview: --substitute takes FACE=DEVICEFONT, not '%s'\n", argv[i]);
                return 2;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "hxtjobview: unknown option '%s'\n", a.c_str());
            Usage(stderr);
            return 2;
        } else if (in.empty()) {
            in = a;
        } else {
            // A second file name is refused: one job per run.
            Usage(stderr);
            return 2;
        }
    }
    if (in.empty()) {
        Usage(stderr);
        return 2;
    }
    if (prefix.empty()) {
        // The extension is cut only when its dot follows the last slash: "out/job.prn" gives
        // "out/job", while "a.b/job" stays whole.
        const size_t dot = in.rfind('.'), slash = in.rfind('/');
        prefix = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? in.substr(0, dot) : in;
    }

    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadFile(in, &bytes, &error))
        return std::fprintf(stderr, "hxtjobview: %s\n", error.c_str()), 1;
    const jr::Job job = jr::ReadJob(bytes);
    std::vector<pv::PagePicture> pages;
    if (!pv::DrawJob(job, options, &pages, &error))
        return std::fprintf(stderr, "hxtjobview: %s is not a job the printer would print: %s\n", in.c_str(),
                            error.c_str()),
               1;
    for (size_t i = 0; i < pages.size(); ++i) {
        const pv::PagePicture& page = pages[i];
        // Pages are numbered from 1, and an existing picture of that name is replaced.
        const std::string path = prefix + "-" + std::to_string(i + 1) + ".png";
        // The first picture that cannot be written stops the run; pictures already written stay.
        if (!jobview::WritePng(page, path, &error))
            return std::fprintf(stderr, "hxtjobview: %s\n", error.c_str()), 1;
        // The label comes from the page's vector and raster flags; a page with neither is called
        // blank.
        std::printf("hxtjobview: page %zu (%s): %d x %d pixels to %s\n", i + 1,
                    page.vector && page.raster ? "vector and raster"
                    : page.vector              ? "vector"
                    : page.raster              ? "raster"
                                               : "blank",
                    page.width, page.height, path.c_str());
    }
    return 0;
}
