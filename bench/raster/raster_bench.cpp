// Band turning at 90 degrees beside memcpy of the same bytes, and an A4 page at 600 dpi with
// six inks through the whole band path (turn, convert, compress, write to the spooler)
// beside the colour library's own time for the same pixels and beside a plain pipeline of
// the same page (a six-channel LittleCMS link and the ordinary serpentine Floyd-Steinberg on
// each plane; the slow form that tests the direction at every pixel beside it), on a mixed
// page and on a full-page photograph. Counters
// give the ratios: x_memcpy (turning time / memcpy time), library_share and band_path_share
// of the page; the closing lines print the medians of the repetitions (five unless the
// command line says): the turning kernel and its ratio to memcpy, and the page path's time
// over the plain pipeline's.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/lcms_link.h"
#include "bench_median.h"
#include "bench_photos.h"
#include "plain_pipeline.h"
#include "render/hxl/hxl.h"
#include "render/layout/kvix.h"
#include "render/output/stream.h"
#include "render/page/banddata.h"
#include "render/raster/raster.h"
#include "render/raster/turn_kernel.h"
#include "common/cpu.h"
#include "spool_control.h"
#include "win/gdihost.h"
#include "win/sandbox.h"
#include "win/spool.h"

namespace {

// Times are of this thread's processor time, which a busy machine disturbs least.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;
    static time_point now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(rep(ts.tv_sec) * 1000000000 + ts.tv_nsec));
    }
};
constexpr LONG kA4W = 4960, kA4H = 7015, kSlot = 209;  // 0x1FFFFF81 / (4960 x 516) rows
const char16_t kPrinter[] = u"HXT Raster Bench";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A page of a gradient beside text-like strokes and white (the mixed page).
void PaintMixedPage(std::vector<BYTE>& bits, LONG w, LONG h)
{
    const size_t stride = RasterRowBytes(w);
    bits.assign(stride * size_t(h), 0xFF);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE* p = bits.data() + size_t(y) * stride + size_t(x) * 3;
            if (x < w / 2 && y < h / 2) {
                p[0] = BYTE(x * 255 / w), p[1] = BYTE(y * 255 / h), p[2] = BYTE(255 - (x + y) % 256);
            } else if ((y / 40) % 3 == 0 && (x / 7) % 5 < 3) {
                p[0] = p[1] = p[2] = 0;
            }
        }
}

// A full-page photograph: a real one (bench_photos.h) tiled over the page; false without it.
bool PaintPhotoPage(std::vector<BYTE>& bits, LONG w, LONG h, const std::string& file)
{
    benchsupport::Photo photo;
    if (!benchsupport::LoadPhoto(file, &photo))
        return false;
    const benchsupport::Photo page = benchsupport::TilePhoto(photo, int(w), int(h));
    const size_t stride = RasterRowBytes(w);
    bits.assign(stride * size_t(h), 0xFF);
    for (LONG y = 0; y < h; ++y)
        std::memcpy(bits.data() + size_t(y) * stride, page.rgb.data() + size_t(y) * size_t(w) * 3, size_t(w) * 3);
    return true;
}

// Colours a page never repeats: smooth gradients across the page with +-6 of noise on each
// channel (gradient_noise), or every channel uniform noise (noise).
void PaintNoisePage(std::vector<BYTE>& bits, LONG w, LONG h, bool uniform)
{
    const size_t stride = RasterRowBytes(w);
    bits.assign(stride * size_t(h), 0xFF);
    uint32_t seed = 2463534242u;
    auto next = [&] { return seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5; };
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE* p = bits.data() + size_t(y) * stride + size_t(x) * 3;
            if (uniform) {
                const uint32_t v = next();
                p[0] = BYTE(v), p[1] = BYTE(v >> 8), p[2] = BYTE(v >> 16);
                continue;
            }
            const int base[3] = {int(x * 255 / w), int(y * 255 / h), int(255 - (x + y) * 255 / (w + h))};
            for (int c = 0; c < 3; ++c)
                p[c] = BYTE(std::clamp(base[c] + int(next() % 13) - 6, 0, 255));
        }
}

// The pages of the A4 rows: the mixed page, the noisy gradient, uniform noise, and every
// photograph the benchmark finds (bench_photos.h), by name.
const std::vector<std::string>& PageNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v = {"mixed", "gradient_noise", "noise"};
        for (const std::string& file : benchsupport::PhotoNames())
            v.push_back("photo_" + file.substr(0, file.rfind('.')));
        return v;
    }();
    return names;
}

// The page of a name, made once; empty when its photograph cannot be read.
const std::vector<BYTE>& PageOf(const std::string& name)
{
    static std::map<std::string, std::vector<BYTE>> pages;
    auto it = pages.find(name);
    if (it != pages.end())
        return it->second;
    std::vector<BYTE>& page = pages[name];
    if (name == "mixed")
        PaintMixedPage(page, kA4W, kA4H);
    else if (name == "gradient_noise" || name == "noise")
        PaintNoisePage(page, kA4W, kA4H, name == "noise");
    else
        for (const std::string& file : benchsupport::PhotoNames())
            if ("photo_" + file.substr(0, file.rfind('.')) == name && !PaintPhotoPage(page, kA4W, kA4H, file))
                page.clear();
    return page;
}

// The first photograph's page, for the rows that take one photograph only.
std::string FirstPhoto() { return PageNames().size() > 3 ? PageNames()[3] : "photo"; }

bool SkipWithoutPage(benchmark::State& state, const std::string& kind)
{
    if (!PageOf(kind).empty())
        return false;
    state.SkipWithError("no photograph (scripts/bench-photos.sh unpacks them)");
    return true;
}

// Turning by 90 degrees with one build, or with the band path's own choice (kernel NULL).
void Turn90(benchmark::State& state, TURNKERNEL kernel)
{
    constexpr LONG n = 512;
    std::vector<BYTE> src(size_t(n) * n * 3), out(src.size());
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = BYTE(i * 31);
    const TURNKERNEL k = kernel ? kernel : turn_kernel();
    const BYTE* first = src.data() + size_t(n - 1) * n * 3;
    for (auto _ : state) {
        k(out.data(), size_t(n) * 3, first, 3, -ptrdiff_t(n) * 3, n, n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void BM_Turn90(benchmark::State& state)
{
    // One band of an A4 landscape page: 209 columns of 4960 rows, turned into 4960 x 209.
    PDEV pdev{};
    pdev.rotation = 90;
    pdev.pageFormat.sizeXDots = kSlot, pdev.pageFormat.sizeYDots = kA4W;
    const size_t stride = RasterRowBytes(kSlot);
    std::vector<BYTE> band(stride * kA4W, 0x5A), out(RasterRowBytes(kA4W) * kSlot), copy(band.size());
    for (size_t i = 0; i < band.size(); ++i) band[i] = BYTE(i * 31);
    const RECTL bandRect{0, 0, kSlot, kA4W}, outRect{0, 0, kA4W, kSlot};
    Clock::duration turn{}, memcpyTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        ConvertOutputBandData(&pdev, out.data(), &outRect, band.data(), &bandRect, LONG(stride));
        auto t1 = Clock::now();
        std::memcpy(copy.data(), band.data(), band.size());
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(copy.data());
        turn += t1 - t0, memcpyTime += t2 - t1;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(band.size()));
    state.counters["x_memcpy"] = Seconds(turn) / Seconds(memcpyTime);
}
BENCHMARK(BM_Turn90)->Unit(benchmark::kMillisecond);

// The colour library the driver loads, with its two stage calls timed.
struct Library {
    HANDLE image = nullptr;
    LONG (*init)(tagCMMInfo*) = nullptr;
    LONG (*close)(tagCMMInfo*) = nullptr;
    static inline PFN_Vayo3Execution execution = nullptr;
    static inline PFN_Vayo3Halftone halftone = nullptr;
    static inline Clock::duration spent{};

    static LONG TimedExecution(BYTE* rgb, WORD* work, tagCMMInfo* ci)
    {
        auto t0 = Clock::now();
        LONG r = execution(rgb, work, ci);
        spent += Clock::now() - t0;
        return r;
    }
    static LONG TimedHalftone(WORD* work, BYTE* planes, tagCMMInfo* ci)
    {
        auto t0 = Clock::now();
        LONG r = halftone(work, planes, ci);
        spent += Clock::now() - t0;
        return r;
    }
    bool Load()
    {
        std::error_code ec;
        if (!getenv("HXT_BIN"))
            setenv("HXT_BIN", std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().c_str(), 1);
        std::u16string path = hxt::gdihost::kDefaultDriverPath;
        path = path.substr(0, path.rfind(u'\\') + 1) + u"vayo3k.DLL";
        image = EngLoadImage(path.data());
        auto find = [&](const char* n) { return image ? EngFindImageProcAddress(image, const_cast<LPSTR>(n)) : nullptr; };
        init = reinterpret_cast<decltype(init)>(find("Vayo3Init"));
        close = reinterpret_cast<decltype(close)>(find("Vayo3Close"));
        execution = reinterpret_cast<PFN_Vayo3Execution>(find("Vayo3Execution"));
        halftone = reinterpret_cast<PFN_Vayo3Halftone>(find("Vayo3Halftone"));
        return init && close && execution && halftone;
    }
};

// The library loaded and the page there; false, with the benchmark skipped, where either is not.
bool LibraryAndPage(benchmark::State& state, Library& lib, const std::string& kind)
{
    if (!lib.Load()) {
        state.SkipWithError("vayo3k could not be loaded");
        return false;
    }
    return !SkipWithoutPage(state, kind);
}

// LittleCMS's link to six inks; NULL, with the benchmark skipped, where it cannot be made.
cmsHTRANSFORM SixInkLink(benchmark::State& state)
{
    cmsHTRANSFORM t = benchlink::SeparationLink(6);
    if (!t)
        state.SkipWithError("no LittleCMS transform");
    return t;
}

// A device record on an unbanded A4 page writing into a plain job on a spooler printer.
struct PageBench {
    std::string root;
    HANDLE printer = nullptr;
    std::unique_ptr<PDEV> pdev;
    std::vector<BYTE> page, surface, conv, work;

    PageBench(tagCMMInfo settings, const std::vector<BYTE>& painted)
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "hxt-raster-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            root = tmpl;
        hxt::sandbox::SetRoot(root);
        hxt::test::AddPrinter(kPrinter, u"HXT Driver", u"FILE:");
        OpenPrinterW(kPrinter, &printer, nullptr);
        std::u16string doc = u"bench";
        DOC_INFO_1W info{doc.data(), nullptr, nullptr};
        StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
        InitLayouter();
        pdev = std::make_unique<PDEV>();
        PDEV* p = pdev.get();
        p->heap = HEAPCREATE();
        p->devmode.main.overlayMode = 1;
        p->zoomNum = p->zoomDen = 1;
        p->printer = p->job = printer;
        p->rasterMode = 1;
        p->hxl.binary = TRUE;
        p->pageFormat.sizeXDots = p->pageFormat.printXDots = kA4W;
        p->pageFormat.sizeYDots = p->pageFormat.printYDots = kA4H;
        p->sheetFormat = p->pageFormat;
        p->printWidth = kA4W, p->printHeight = kA4H;
        p->bandSize = {kA4W, kSlot};
        p->cmmInfo = settings;
        LAYOUT l{0x101, 64, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, -1};
        PAPERFORMAT2 pf{};
        Kvix_OpenJob(printer, &l, &pf);
        Spool_InitBuf(p);
        HXL_InitStatus(p);
        page = painted;
        surface = page;
        conv.assign(page.size(), 0);
        work.assign(12 * size_t(kA4W) * (kSlot + 3), 0);
        p->surfaceBits = surface.data(), p->convBuffer = conv.data(), p->colorWork = work.data();
    }
    ~PageBench()
    {
        Kvix_DeleteJob(printer);
        HEAPDESTROY(pdev->heap);
        EndDocPrinter(printer);
        ClosePrinter(printer);
        hxt::test::ClearPrintedJobs();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

tagCMMInfo SixInks(WORD halftone)
{
    tagCMMInfo ci{};
    ci.dwColors = 1, ci.wMatching = 1, ci.wGamma = 2, ci.wHalftone = halftone, ci.wMonoTRC = 3;
    return ci;
}

// One page through Spool_SendBandData: the time of the band path alone.
Clock::duration BandPathPage(PageBench& b)
{
    PDEV* p = b.pdev.get();
    const RECTL page{0, 0, kA4W, kA4H};
    std::memcpy(b.surface.data(), b.page.data(), b.page.size());
    Kvix_StartSpoolPage(b.printer);
    p->bandCount = 1;
    const auto t0 = Clock::now();
    Spool_SendBandData(p, &page, LONG(RasterRowBytes(kA4W)), b.surface.data(), &page, FALSE);
    Spool_Flush(p);
    const Clock::duration spent = Clock::now() - t0;
    Kvix_EndSpoolPage(b.printer);
    return spent;
}

// Pages per minute through Spool_SendBandData; the library's share timed inside it.
void PagePath(benchmark::State& state, WORD halftone, const std::string& kind)
{
    Library lib;
    if (!LibraryAndPage(state, lib, kind))
        return;
    PageBench b(SixInks(halftone), PageOf(kind));
    PDEV* p = b.pdev.get();
    lib.init(&p->cmmInfo);
    p->vayo3Execution = Library::TimedExecution;
    p->vayo3Halftone = Library::TimedHalftone;
    Clock::duration total{};
    Library::spent = {};
    for (auto _ : state)
        total += BandPathPage(b);
    lib.close(&p->cmmInfo);
    const double share = Seconds(Library::spent) / Seconds(total);
    state.counters["pages_per_minute"] = 60.0 * double(state.iterations()) / Seconds(total);
    state.counters["library_share"] = share;
    state.counters["band_path_share"] = 1.0 - share;
    state.counters["seconds_per_page"] = Seconds(total) / double(state.iterations());
}

// Each page benchmark runs a few pages an iteration set, and its repetitions (five unless
// the command line says) interleave with its peers'.
constexpr int kPages = 2;

void BM_A4SixInksDiffusion(benchmark::State& state, const std::string& kind) { PagePath(state, 1, kind); }
void BM_A4SixInksDither(benchmark::State& state, const std::string& kind) { PagePath(state, 0, kind); }

// The colour library alone on the same pixels, slot by slot, for pages per minute beside it.
void BM_A4SixInksLibraryAlone(benchmark::State& state, const std::string& kind)
{
    Library lib;
    if (!LibraryAndPage(state, lib, kind))
        return;
    tagCMMInfo ci = SixInks(1);
    lib.init(&ci);
    std::vector<BYTE> rows, work(12 * size_t(kA4W) * (kSlot + 3)), planes(6 * PlaneLineBytes(kA4W) * kSlot);
    const std::vector<BYTE>& page = PageOf(kind);
    const size_t stride = RasterRowBytes(kA4W);
    Clock::duration total{};
    for (auto _ : state) {
        for (LONG top = 0; top < kA4H; top += kSlot) {
            const LONG lines = std::min(kSlot, kA4H - top);
            state.PauseTiming();
            rows.assign(page.begin() + ptrdiff_t(size_t(top) * stride), page.begin() + ptrdiff_t(size_t(top + lines) * stride));
            state.ResumeTiming();
            auto t0 = Clock::now();
            ci.wWidth = kA4W, ci.wLines = WORD(lines), ci.wYOrigin = WORD(top), ci.wInAlign = ci.wOutAlign = 4;
            Library::execution(rows.data(), reinterpret_cast<WORD*>(work.data()), &ci);
            Library::halftone(reinterpret_cast<WORD*>(work.data()), planes.data(), &ci);
            total += Clock::now() - t0;
        }
    }
    lib.close(&ci);
    state.counters["pages_per_minute"] = 60.0 * double(state.iterations()) / Seconds(total);
}

// Floyd-Steinberg of one 8-bit plane of `w` x `lines` (samples `step` apart), serpentine,
// errors carried in `err` (w + 2 entries, entry x + 1 for column x) from line to line; dots
// packed into `bits`. This one tests the direction at every pixel and divides signed
// sixteenths: the slow form, kept to compare with.
void FloydSteinbergPerPixelDirection(const BYTE* in, size_t step, LONG w, LONG lines, std::vector<int>& err, BYTE* bits,
                                     size_t bitLine)
{
    for (LONG y = 0; y < lines; ++y) {
        const bool ltr = (y & 1) == 0;
        BYTE* out = bits + size_t(y) * bitLine;
        std::memset(out, 0, bitLine);
        int right = 0, below = 0, belowBack = 0;
        for (LONG i = 0; i < w; ++i) {
            const LONG x = ltr ? i : w - 1 - i;
            const int v = in[(size_t(y) * size_t(w) + size_t(x)) * step] * 16 + err[size_t(x) + 1] + right;
            const int dot = v >= 128 * 16;
            const int e = v - (dot ? 255 * 16 : 0);
            if (dot)
                out[x >> 3] |= BYTE(0x80 >> (x & 7));
            // 7/16 ahead, 3/16 below behind, 5/16 below, 1/16 below ahead.
            right = e * 7 / 16;
            err[size_t(ltr ? x : x + 2)] = belowBack + e * 3 / 16;
            belowBack = below + e * 5 / 16;
            below = e / 16;
        }
        err[size_t(ltr ? w : 1)] = belowBack;
    }
}

using benchsupport::FloydSteinberg;

// The plain pipeline's buffers: six 8-bit inks and six planes of dots a slot, and the errors
// each plane carries from line to line.
struct PlainBuffers : benchsupport::PlainBuffers {
    PlainBuffers() : benchsupport::PlainBuffers(kA4W, kSlot, 6) {}
};

// One page of the plain pipeline: LittleCMS to six 8-bit inks, then every plane diffused.
Clock::duration PlainPage(cmsHTRANSFORM t, const std::vector<BYTE>& page, benchsupport::Diffuser diffuse, PlainBuffers& buf)
{
    const auto t0 = Clock::now();
    benchsupport::PlainPage(t, page.data(), RasterRowBytes(kA4W), kA4H, diffuse, buf, false);
    benchmark::DoNotOptimize(buf.bits.data());
    return Clock::now() - t0;
}

// The plain pipeline on the same page.
void PlainPipeline(benchmark::State& state, const std::string& kind, benchsupport::Diffuser diffuse)
{
    if (SkipWithoutPage(state, kind))
        return;
    cmsHTRANSFORM t = SixInkLink(state);
    if (!t)
        return;
    PlainBuffers buf;
    Clock::duration total{};
    for (auto _ : state)
        total += PlainPage(t, PageOf(kind), diffuse, buf);
    cmsDeleteTransform(t);
    state.counters["seconds_per_page"] = Seconds(total) / double(state.iterations());
    state.counters["pages_per_minute"] = 60.0 * double(state.iterations()) / Seconds(total);
}

void BM_A4SixInksPlainPipeline(benchmark::State& state, const std::string& kind) { PlainPipeline(state, kind, FloydSteinberg); }
void BM_A4SixInksPlainPipelinePerPixelDirection(benchmark::State& state, const std::string& kind)
{
    PlainPipeline(state, kind, FloydSteinbergPerPixelDirection);
}

// The band path and the plain pipeline on the same page in turn, both timed in each pass:
// their ratio does not depend on how fast the machine ran at one moment or another.
void BM_A4SixInksInTurn(benchmark::State& state, const std::string& kind)
{
    Library lib;
    if (!LibraryAndPage(state, lib, kind))
        return;
    cmsHTRANSFORM t = SixInkLink(state);
    if (!t)
        return;
    PageBench b(SixInks(1), PageOf(kind));
    lib.init(&b.pdev->cmmInfo);
    b.pdev->vayo3Execution = Library::TimedExecution;
    b.pdev->vayo3Halftone = Library::TimedHalftone;
    PlainBuffers buf;
    Clock::duration path{}, plain{};
    for (auto _ : state) {
        path += BandPathPage(b);
        plain += PlainPage(t, PageOf(kind), FloydSteinberg, buf);
    }
    lib.close(&b.pdev->cmmInfo);
    cmsDeleteTransform(t);
    state.counters["ratio"] = Seconds(path) / Seconds(plain);
    state.counters["path_seconds"] = Seconds(path) / double(state.iterations());
    state.counters["plain_seconds"] = Seconds(plain) / double(state.iterations());
}

// The rows of every page, photograph and build, registered at start.
void RegisterRows()
{
    benchmark::RegisterBenchmark("turn90/chosen", Turn90, nullptr);
    for (const TURNKERNELINFO& k : turn_kernels())
        benchmark::RegisterBenchmark(("turn90/" + std::string(k.name)).c_str(), Turn90, k.kernel);
    for (const std::string& page : PageNames())
        benchmark::RegisterBenchmark(("BM_A4SixInksInTurn/" + page).c_str(), BM_A4SixInksInTurn, page)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kPages);
    for (const std::string& page : {std::string("mixed"), FirstPhoto()}) {
        benchmark::RegisterBenchmark(("BM_A4SixInksDiffusion/" + page).c_str(), BM_A4SixInksDiffusion, page)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kPages);
        benchmark::RegisterBenchmark(("BM_A4SixInksLibraryAlone/" + page).c_str(), BM_A4SixInksLibraryAlone, page)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kPages);
        benchmark::RegisterBenchmark(("BM_A4SixInksPlainPipeline/" + page).c_str(), BM_A4SixInksPlainPipeline, page)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kPages);
    }
    benchmark::RegisterBenchmark("BM_A4SixInksDither/mixed", BM_A4SixInksDither, std::string("mixed"))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kPages);
    benchmark::RegisterBenchmark("BM_A4SixInksPlainPipelinePerPixelDirection/mixed",
                                 BM_A4SixInksPlainPipelinePerPixelDirection, std::string("mixed"))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(kPages);
}


}  // namespace

int main(int argc, char** argv)
{
    RegisterRows();
    benchsupport::Initialize(argc, argv);
    benchsupport::MedianReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    std::printf("\nMedians of the repetitions%s.\n", hxtcpu::Avx512Masked() ? " (AVX-512 masked by HXT_NO_AVX512)" : "");
    if (r.Has("BM_Turn90"))
        std::printf("Turning a band by 90 degrees (%s kernel): x%.2f the time of memcpy\n", turn_kernel_name(),
                    r.Counter("BM_Turn90", "x_memcpy"));
    if (r.Has("turn90/chosen")) {
        double best = 0;
        std::string fastest;
        std::printf("Turning 512 x 512 pixels by 90 degrees, each build:");
        for (const TURNKERNELINFO& k : turn_kernels()) {
            const double t = r.CpuSeconds("turn90/" + std::string(k.name));
            std::printf(" %s %.3f ms", k.name, 1e3 * t);
            if (t > 0 && (best == 0 || t < best))
                best = t, fastest = k.name;
        }
        const double chosen = r.CpuSeconds("turn90/chosen");
        std::printf("; chosen %s %.3f ms, x%.3f the fastest's time (%s)%s\n", turn_kernel_name(), 1e3 * chosen,
                    benchsupport::Ratio(chosen, best), fastest.c_str(), chosen > 1.05 * best ? " [more than 5 % slower]" : "");
    }
    const std::string iters = "/iterations:" + std::to_string(kPages);
    auto perPage = [&](const std::string& name) { return r.Counter(name + iters, "seconds_per_page"); };
    int over = 0, rows = 0;
    for (const std::string& k : PageNames()) {
        const std::string n = "BM_A4SixInksInTurn/" + k + iters;
        if (!r.Has(n))
            continue;
        if (rows++ == 0)
            std::printf("A4 six inks with diffusion, the band path and the plain pipeline (LittleCMS + the ordinary "
                        "serpentine Floyd-Steinberg) timed in turn on each page (goal: ratio at most 0.25):\n");
        const double ratio = r.Counter(n, "ratio");
        over += ratio > 0.25;
        std::printf("  %-22s band path %5.0f ms, plain pipeline %5.0f ms, ratio %.3f%s\n", k.c_str(),
                    1e3 * r.Counter(n, "path_seconds"), 1e3 * r.Counter(n, "plain_seconds"), ratio,
                    ratio > 0.25 ? " [above 0.25]" : "");
    }
    if (rows)
        std::printf("  pages above 0.25: %d of %d\n", over, rows);
    for (const std::string& k : {std::string("mixed"), FirstPhoto()}) {
        const double path = perPage("BM_A4SixInksDiffusion/" + k), plain = perPage("BM_A4SixInksPlainPipeline/" + k);
        if (path > 0 && plain > 0)
            std::printf("A4 six inks with diffusion, %s page, timed apart: band path %.0f ms, plain pipeline %.0f ms, "
                        "ratio %.2f\n",
                        k.c_str(), 1e3 * path, 1e3 * plain, path / plain);
        const double slow = perPage("BM_A4SixInksPlainPipelinePerPixelDirection/" + k);
        if (path > 0 && slow > 0)
            std::printf("  against LittleCMS + the Floyd-Steinberg that tests the direction at every pixel: %.0f ms, "
                        "ratio %.2f\n",
                        1e3 * slow, path / slow);
    }
    benchmark::Shutdown();
    return 0;
}
