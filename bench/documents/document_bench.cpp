// hxtsample --document beside Ghostscript, run side by side in one process:
// - Speed: the CPU time (user and system, with the converter it starts) of printing a
//   text-dense PostScript file (gdb's refcard.ps), a 15-page PDF (fontconfig's user manual)
//   and a 26-page PostScript manual (man-db's), against Ghostscript rendering the same pages
//   at 600 dpi halftoned (tiffsep1); the ratio is the counter "ratio" (goal: at most 2). As
//   Ghostscript renders the document at its own size, more pixels than we print, the counter
//   "ratio_equal" holds the ratio against Ghostscript rendering at the pixel size we print
//   (the first page fitted to our page, as the agreement tests draw it).
// - Fidelity: pages with images and clipping printed raster and vector, and the share of
//   Ghostscript's ink with no ink of ours within 4 pixels as the counter "missing" (goal: at
//   most 0.02).
// - A full-page photograph (the first of bench_photos.h, tiled to the pixel size of our page
//   and made a PDF page of that size here): our CPU time against the plain pipeline
//   (LittleCMS to six inks, the ordinary serpentine Floyd-Steinberg, PackBits) on the same
//   pixels in this process, as "cpu_ratio" (goal: at most 1), and our peak memory against
//   Ghostscript's tiffsep1 at 600 dpi on the same page, the same pixel size, as
//   "memory_ratio" (goal: at most 2); both programs' peaks are their largest resident size.
// The documents come from Debian packages (gdb, fontconfig, man-db, ghostscript-doc,
// shared-mime-info); one that is not installed is skipped with a message.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <cairo-pdf.h>
#include <cairo.h>
#include <time.h>

#include "bench/lcms_link.h"
#include "bench_photos.h"
#include "document_compare.h"
#include "plain_pipeline.h"
#include "jobreader.h"
#include "page_view.h"
#include "program.h"

namespace fs = std::filesystem;

namespace {

std::string Work()
{
    static const std::string dir = [] {
        std::string t = (fs::temp_directory_path() / "hxtdocbench-XXXXXX").string();
        return mkdtemp(t.data()) ? t : std::string();
    }();
    return dir;
}

std::string SamplePrinter()
{
    const char* bin = getenv("HXT_BIN");
    return std::string(bin ? bin : ".") + "/hxtsample";
}

// Runs the program; its CPU seconds (with its children) or -1 when it failed; its largest
// resident size in bytes in peak when asked.
double CpuSeconds(std::vector<std::string> args, double* peak = nullptr)
{
    rusage use{};
    if (!hxt::test::RunMeasured(std::move(args), &use))
        return -1;
    if (peak)
        *peak = double(use.ru_maxrss) * 1024;
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// A document file of a package, unpacked when it is compressed; empty when not installed.
std::string Document(const std::string& path)
{
    if (fs::exists(path)) return path;
    if (!fs::exists(path + ".gz")) return "";
    const std::string out = Work() + "/" + fs::path(path).filename().string();
    if (!fs::exists(out) && hxt::test::RunCommand({"/bin/gzip", "-dc", path + ".gz"}, nullptr, out) != 0) return "";
    return out;
}

// The resolution at which Ghostscript draws the document's first page at the pixel size of the
// first page of our job; empty when either cannot be read.
std::string EqualResolution(const std::string& doc, const std::string& job)
{
    std::ifstream f(job, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    std::vector<hxt::pageview::PagePicture> ours;
    std::string error, sizes;
    if (!hxt::pageview::DrawJob(hxt::jobreader::ReadJob(bytes), {}, &ours, &error) || ours.empty() ||
        hxt::test::RunCommand({hxt::test::FindProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dLastPage=1",
                               "-sDEVICE=nullpage", "-c",
                               "<< /EndPage { exch pop 2 ne { currentpagedevice /PageSize get { = } forall } if "
                               "true } >> setpagedevice",
                               "-f", doc},
                              &sizes) != 0)
        return "";
    double w = 0, h = 0;
    std::sscanf(sizes.c_str(), "%lf %lf", &w, &h);
    if (w <= 0 || h <= 0)
        return "";
    const double fit = std::min(ours[0].width / (w / 72 * 600), ours[0].height / (h / 72 * 600));
    char r[32];
    std::snprintf(r, sizeof r, "-r%.4f", 600 * fit);
    return r;
}

void Speed(benchmark::State& state, const char* path)
{
    const std::string doc = Document(path);
    if (doc.empty() || hxt::test::FindProgram("gs").empty()) {
        state.SkipWithError((std::string("needs gs and ") + path).c_str());
        return;
    }
    double ours = 0, theirs = 0, equal = 0;
    std::string resolution;
    for (auto _ : state) {
        const double a = CpuSeconds({SamplePrinter(), "--document", doc, "--out", Work() + "/speed.job"});
        const double b = CpuSeconds({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffsep1", "-r600",
                                     "-o", Work() + "/sep-%d.tif", doc});
        if (resolution.empty())
            resolution = EqualResolution(doc, Work() + "/speed.job");
        const double c = resolution.empty() ? -1
                                            : CpuSeconds({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                                          "-sDEVICE=tiffsep1", resolution, "-o", Work() + "/eq-%d.tif", doc});
        if (a < 0 || b < 0 || c < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        ours += a, theirs += b, equal += c;
        state.SetIterationTime(a);
    }
    for (const auto& e : fs::directory_iterator(Work()))
        if (e.path().extension() == ".tif") fs::remove(e.path());
    state.counters["ours_s"] = ours / double(state.iterations());
    state.counters["gs_s"] = theirs / double(state.iterations());
    state.counters["ratio"] = ours / theirs;
    state.counters["gs_equal_s"] = equal / double(state.iterations());
    state.counters["ratio_equal"] = ours / equal;
}

void Fidelity(benchmark::State& state, const char* path, int page, bool vector)
{
    const std::string doc = Document(path);
    if (doc.empty() || hxt::test::FindProgram("gs").empty()) {
        state.SkipWithError((std::string("needs gs and ") + path).c_str());
        return;
    }
    const std::string pdf = Work() + "/page.pdf", job = Work() + "/page.job";
    const std::string n = std::to_string(page);
    if (hxt::test::RunCommand({hxt::test::FindProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                               "-sDEVICE=pdfwrite", "-dFirstPage=" + n, "-dLastPage=" + n, "-o", pdf, doc}) != 0) {
        state.SkipWithError("gs cannot take the page out");
        return;
    }
    double missing = 1;
    for (auto _ : state) {
        const double cpu = CpuSeconds({SamplePrinter(), "--document", pdf, vector ? "--vector" : "--raster", "--out", job});
        std::ifstream f(job, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
        std::vector<hxt::pageview::PagePicture> ours;
        std::string error, sizes;
        if (cpu < 0 || !hxt::pageview::DrawJob(hxt::jobreader::ReadJob(bytes), {}, &ours, &error) || ours.size() != 1 ||
            hxt::test::RunCommand({hxt::test::FindProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                   "-sDEVICE=nullpage", "-c",
                                   "<< /EndPage { exch pop 2 ne { currentpagedevice /PageSize get { = } forall } if "
                                   "true } >> setpagedevice",
                                   "-f", pdf},
                                  &sizes) != 0) {
            state.SkipWithError("the page did not print");
            return;
        }
        double w = 0, h = 0;
        std::sscanf(sizes.c_str(), "%lf %lf", &w, &h);
        const auto ref = hxt::test::GhostscriptPages(pdf, Work(), w, h, ours[0].width, ours[0].height);
        if (ref.size() != 1) {
            state.SkipWithError("gs drew no page");
            return;
        }
        missing = hxt::test::MissingInk(ours[0].rgb, ref[0]);
        state.SetIterationTime(cpu);
    }
    state.counters["missing"] = missing;
}


// This thread's CPU seconds.
double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The pixel size of the page we print a document on: that of a blank page's job; false when
// it did not print.
bool OurPageSize(int* width, int* height)
{
    const std::string pdf = Work() + "/blank.pdf", job = Work() + "/blank.job";
    cairo_surface_t* s = cairo_pdf_surface_create(pdf.c_str(), 200, 300);
    cairo_t* cr = cairo_create(s);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    if (CpuSeconds({SamplePrinter(), "--document", pdf, "--out", job}) < 0)
        return false;
    std::ifstream f(job, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    std::vector<hxt::pageview::PagePicture> pages;
    std::string error;
    if (!hxt::pageview::DrawJob(hxt::jobreader::ReadJob(bytes), {}, &pages, &error) || pages.size() != 1)
        return false;
    *width = pages[0].width, *height = pages[0].height;
    return true;
}

// The photograph as one PDF page of width x height pixels at 600 dpi, its image of as many.
bool WritePhotoPage(const benchsupport::Photo& photo, const std::string& pdf)
{
    const int w = photo.width, h = photo.height;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS)
        return false;
    uint8_t* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &photo.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride))[x] = uint32_t(p[0] << 16 | p[1] << 8 | p[2]);
        }
    cairo_surface_mark_dirty(image);
    const double pw = w / 600.0 * 72, ph = h / 600.0 * 72;
    cairo_surface_t* s = cairo_pdf_surface_create(pdf.c_str(), pw, ph);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, pw / w, ph / h);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(s);
    const bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    cairo_surface_destroy(image);
    return ok;
}

void Photo(benchmark::State& state)
{
    benchsupport::Photo photo;
    int w = 0, h = 0;
    if (hxt::test::FindProgram("gs").empty() || benchsupport::PhotoNames().empty() ||
        !benchsupport::LoadPhoto(benchsupport::PhotoNames()[0], &photo)) {
        state.SkipWithError("needs gs and a photograph (scripts/bench-photos.sh, HXT_BENCH_PHOTOS)");
        return;
    }
    if (!OurPageSize(&w, &h)) {
        state.SkipWithError("a blank page did not print");
        return;
    }
    const benchsupport::Photo page = benchsupport::TilePhoto(photo, w, h);
    const std::string pdf = Work() + "/photo.pdf";
    cmsHTRANSFORM link = benchlink::SeparationLink(6);
    if (!WritePhotoPage(page, pdf) || !link) {
        if (link)
            cmsDeleteTransform(link);
        state.SkipWithError("the photograph's page or the LittleCMS link cannot be made");
        return;
    }
    benchsupport::PlainBuffers buf(w, 209, 6);
    double ours = 0, plain = 0, gs = 0, ourPeak = 0, gsPeak = 0;
    size_t coded = 0;
    for (auto _ : state) {
        double a = 0, b = 0;
        const double t = CpuSeconds({SamplePrinter(), "--document", pdf, "--out", Work() + "/photo.job"}, &a);
        const double g = CpuSeconds({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffsep1", "-r600",
                                     "-o", Work() + "/photo-%d.tif", pdf},
                                    &b);
        if (t < 0 || g < 0) {
            state.SkipWithError("a run failed");
            break;
        }
        const double t0 = ThreadSeconds();
        coded = benchsupport::PlainPage(link, page.rgb.data(), size_t(w) * 3, h, benchsupport::FloydSteinberg, buf, true);
        plain += ThreadSeconds() - t0;
        ours += t, gs += g;
        ourPeak = std::max(ourPeak, a), gsPeak = std::max(gsPeak, b);
        state.SetIterationTime(t);
    }
    cmsDeleteTransform(link);
    for (const auto& e : fs::directory_iterator(Work()))
        if (e.path().extension() == ".tif") fs::remove(e.path());
    const double n = double(state.iterations());
    state.counters["pixels"] = double(w) * h;
    state.counters["ours_s"] = ours / n;
    state.counters["plain_s"] = plain / n;
    state.counters["gs_s"] = gs / n;
    state.counters["cpu_ratio"] = plain > 0 ? ours / plain : 0;
    state.counters["ours_MB"] = ourPeak / 1e6;
    state.counters["gs_MB"] = gsPeak / 1e6;
    state.counters["memory_ratio"] = gsPeak > 0 ? ourPeak / gsPeak : 0;
    state.counters["plain_coded_MB"] = double(coded) / 1e6;
}

void Speeds()
{
    const struct {
        const char* name;
        const char* path;
    } docs[] = {
        {"Speed/refcard.ps", "/usr/share/doc/gdb/refcard.ps"},
        {"Speed/fontconfig-user.pdf", "/usr/share/doc/fontconfig/fontconfig-user.pdf"},
        {"Speed/man-db-manual.ps", "/usr/share/doc/man-db/man-db-manual.ps"},
    };
    for (const auto& d : docs)
        benchmark::RegisterBenchmark(d.name, Speed, d.path)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Photo/full-page", Photo)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
    const struct {
        const char* name;
        const char* path;
        int page;
    } pages[] = {
        {"GS9_Color_Management.pdf/5", "/usr/share/doc/ghostscript/GS9_Color_Management.pdf", 5},
        {"GS9_Color_Management.pdf/8", "/usr/share/doc/ghostscript/GS9_Color_Management.pdf", 8},
        {"shared-mime-info-spec.pdf/1", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", 1},
    };
    for (const auto& p : pages)
        for (bool vector : {false, true})
            benchmark::RegisterBenchmark((std::string("Fidelity/") + p.name + (vector ? "/vector" : "/raster")).c_str(),
                                         Fidelity, p.path, p.page, vector)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    Speeds();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!Work().empty()) fs::remove_all(Work());
    return 0;
}
