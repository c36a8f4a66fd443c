// hxtjobview: turns a job file into one PNG picture per page, as the printer would print
// its raster pages.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "band_decode.h"
#include "jobreader.h"
#include "picture.h"

namespace jr = hxt::jobreader;

namespace {

void Usage(FILE* to)
{
    std::fprintf(to,
                 "usage: hxtjobview [--out PREFIX] JOBFILE\n"
                 "  writes PREFIX-1.png, PREFIX-2.png, ... one picture per raster page\n"
                 "  (default PREFIX: the job file's name without its extension)\n");
}

// A PJL SET value of the job, or empty.
std::string PjlValue(const jr::Job& job, const std::string& name)
{
    const std::string key = "@PJL SET " + name + "=";
    for (const jr::Command& c : job.commands)
        if (c.kind == jr::Kind::Pjl && c.name.compare(0, key.size(), key) == 0)
            return c.name.substr(key.size());
    return {};
}

int MonoInk(const jr::Job& job)
{
    const std::string v = PjlValue(job, "MONOCOLOR");
    return v == "CYAN" ? 0 : v == "MAGENTA" ? 1 : v == "YELLOW" ? 2 : 3;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string in, prefix;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--out" && i + 1 < argc) {
            prefix = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "hxtjobview: unknown option '%s'\n", a.c_str());
            Usage(stderr);
            return 2;
        } else if (in.empty()) {
            in = a;
        } else {
            Usage(stderr);
            return 2;
        }
    }
    if (in.empty()) {
        Usage(stderr);
        return 2;
    }
    if (prefix.empty()) {
        const size_t dot = in.rfind('.'), slash = in.rfind('/');
        prefix = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? in.substr(0, dot) : in;
    }

    std::ifstream f(in, std::ios::binary);
    if (!f)
        return std::fprintf(stderr, "hxtjobview: cannot read %s\n", in.c_str()), 1;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    const jr::Job job = jr::ReadJob(bytes);
    if (!job.ok)
        return std::fprintf(stderr, "hxtjobview: %s is not a readable job: %s\n", in.c_str(), job.error.c_str()), 1;
    std::vector<jr::InkPage> pages;
    std::string error;
    if (!jr::DecodePages(job, &pages, &error))
        return std::fprintf(stderr, "hxtjobview: %s\n", error.c_str()), 1;

    const std::string pageWidth = PjlValue(job, "PAGEWIDTH");
    const size_t pjlWidth = pageWidth.empty() ? 0 : size_t(std::strtoul(pageWidth.c_str(), nullptr, 10));
    int written = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        const jr::InkPage& page = pages[i];
        if (page.vector || page.lineBytes == 0) {
            std::printf("hxtjobview: page %zu has no raster data (%s); no picture\n", i + 1,
                        page.vector ? "printed in vector mode" : "blank");
            continue;
        }
        const size_t full = page.lineBytes * 8;
        const jobview::Picture pic =
            jobview::Composite(page, pjlWidth && pjlWidth <= full ? pjlWidth : full, MonoInk(job));
        const std::string path = prefix + "-" + std::to_string(i + 1) + ".png";
        if (!jobview::WritePng(pic, path, &error))
            return std::fprintf(stderr, "hxtjobview: %s\n", error.c_str()), 1;
        std::printf("hxtjobview: page %zu: %zu x %zu pixels to %s\n", i + 1, pic.width, pic.height, path.c_str());
        ++written;
    }
    if (!written)
        std::printf("hxtjobview: no raster pages in %s (print with --raster)\n", in.c_str());
    return 0;
}
