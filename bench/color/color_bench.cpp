// Megapixels per second of the colour library's two stages (vayo3k, loaded as the driver
// loads it) beside LittleCMS 2 converting the same pixels RGB to CMYK with a precalculated
// 8-bit transform. Prints the conversion ratio and the halftoning share of each setting.
// Beside them: vayo3's lookup-table path (grid look-up, nine-level diffusion) and the
// eight-bit edition vayo25, both through their ordinals as outside callers load them.
// Rates are per CPU second, which a busy build machine disturbs least.
#include <benchmark/benchmark.h>

#include "bench_median.h"
#include "color/core/kernels.h"
#include "common/cpu.h"
#include "static_backend.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/lcms_link.h"
#include "color/vayo25.h"
#include "color/vayo3.h"
#include "win/module.h"

namespace {

constexpr WORD kWidth = 2432, kLines = 64;
constexpr size_t kPixels = size_t(kWidth) * kLines;

struct Library {
    HMODULE module = LoadLibraryA("vayo3k.dll");
    PFN_Vayo3Init init = hxt::module::ProcAs<PFN_Vayo3Init>(GetProcAddress(module, "Vayo3Init"));
    PFN_Vayo3Execution exec = hxt::module::ProcAs<PFN_Vayo3Execution>(GetProcAddress(module, "Vayo3Execution"));
    PFN_Vayo3Halftone halftone = hxt::module::ProcAs<PFN_Vayo3Halftone>(GetProcAddress(module, "Vayo3Halftone"));
    PFN_Vayo3Close close = hxt::module::ProcAs<PFN_Vayo3Close>(GetProcAddress(module, "Vayo3Close"));
    bool ok() const { return init && exec && halftone && close; }
};

Library& Lib()
{
    static Library lib;
    return lib;
}

// Photo-like: smooth gradients with fine noise, so neighbouring pixels rarely repeat.
// Flat: a few large uniform areas, as in business graphics.
std::vector<BYTE> Content(bool photo)
{
    std::vector<BYTE> rgb(kPixels * 3);
    uint32_t seed = 12345;
    for (size_t y = 0; y < kLines; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            BYTE* p = &rgb[(y * kWidth + x) * 3];
            if (photo) {
                seed = seed * 1664525u + 1013904223u;
                const int n = int(seed >> 29) - 4;
                p[0] = BYTE(std::clamp(int(128 + 110 * std::sin(x * 0.004 + y * 0.02)) + n, 0, 255));
                p[1] = BYTE(std::clamp(int(128 + 100 * std::cos(x * 0.003 - y * 0.03)) + n, 0, 255));
                p[2] = BYTE(std::clamp(int((x / 9 + y) % 256) + n, 0, 255));
            } else {
                static const BYTE kFlat[4][3] = {{255, 255, 255}, {200, 30, 30}, {20, 90, 200}, {240, 220, 40}};
                std::memcpy(p, kFlat[(x / 600 + y / 32) % 4], 3);
            }
        }
    return rgb;
}

const std::vector<BYTE>& Pixels(bool photo)
{
    static const std::vector<BYTE> photoBand = Content(true), flatBand = Content(false);
    return photo ? photoBand : flatBand;
}

enum Inks { kFour = 0, kSix = 1, kMono = 2 };
const char* const kInkName[] = {"four", "six", "mono"};

// One band of the library: args ink set, halftone (-1: conversion only, 2 diffusion with the
// colour pairs), photo content,
// matching (0 photo matching, which lifts saturation first; 1 graphics matching).
// The library set up for bands of an ink set, halftone (-1: conversion only) and matching;
// false, with the benchmark skipped, where it cannot be.
bool SetUpBands(benchmark::State& state, Library& lib, int inks, int halftone, WORD matching, tagCMMInfo* r)
{
    if (!lib.ok()) {
        state.SkipWithError("vayo3k did not load");
        return false;
    }
    *r = {};
    r->dwColors = inks == kSix ? 1 : 0;
    r->wMono = inks == kMono ? 1 : 0;
    r->wHalftone = WORD(halftone < 0 ? 0 : halftone);
    r->wMatching = matching;
    r->wGamma = 2;
    if (lib.init(r) != 1) {
        state.SkipWithError("Vayo3Init failed");
        return false;
    }
    r->wWidth = kWidth, r->wLines = kLines, r->wInAlign = r->wOutAlign = 4;
    return true;
}

void BM_Library(benchmark::State& state)
{
    Library& lib = Lib();
    const int inks = int(state.range(0)), halftone = int(state.range(1));
    const bool photo = state.range(2) != 0;
    const WORD matching = WORD(state.range(3));
    tagCMMInfo r;
    if (!SetUpBands(state, lib, inks, halftone, matching, &r))
        return;
    const size_t planes = inks == kMono ? 1 : (inks == kSix ? 6 : 4);
    std::vector<BYTE> band(Pixels(photo));
    std::vector<WORD> work(kPixels * planes);
    std::vector<BYTE> bits(((kWidth + 7) / 8 + 3) / 4 * 4 * kLines * planes);
    // The two stages timed apart in the same passes, so that the halftoning share does not
    // depend on how fast the machine ran during another benchmark.
    using Clock = std::chrono::steady_clock;
    Clock::duration converting{}, halftoning{};
    for (auto _ : state) {
        // Photo matching lifts the band in place: every pass starts from the same pixels.
        state.PauseTiming();
        std::memcpy(band.data(), Pixels(photo).data(), band.size());
        state.ResumeTiming();
        const Clock::time_point t0 = Clock::now();
        lib.exec(band.data(), work.data(), &r);
        const Clock::time_point t1 = Clock::now();
        if (halftone >= 0)
            lib.halftone(work.data(), bits.data(), &r);
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
        converting += t1 - t0;
        halftoning += Clock::now() - t1;
    }
    lib.close(&r);
    if (halftone >= 0 && (converting + halftoning).count() > 0)
        state.counters["halftone_share"] = std::chrono::duration<double>(halftoning).count() /
                                           std::chrono::duration<double>(converting + halftoning).count();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
    state.SetLabel(std::string(kInkName[inks]) + (matching ? " graphics" : "") +
                   (halftone < 0 ? " convert" : halftone == 0 ? " dither" : halftone == 1 ? " diffusion" : " paired") + (photo ? " photo" : " flat"));
}

// The lookup-table path: args 0 look-up only, 1 look-up and nine-level diffusion.
void BM_Lut(benchmark::State& state)
{
    HMODULE m = LoadLibraryA("vayo3.dll");
    auto lut = hxt::module::ProcAs<decltype(&Vayo4CMMMain)>(GetProcAddress(m, MAKEINTRESOURCEA(6)));
    auto ned = hxt::module::ProcAs<decltype(&Vayo4CMMNed)>(GetProcAddress(m, MAKEINTRESOURCEA(7)));
    auto nedInit = hxt::module::ProcAs<decltype(&Vayo4CMMNedInit)>(GetProcAddress(m, MAKEINTRESOURCEA(8)));
    HRSRC res = m ? FindResourceA(m, MAKEINTRESOURCEA(156), "VAYO4LUT") : nullptr;
    if (!lut || !ned || !nedInit || !res) {
        state.SkipWithError("vayo3 did not load with its lookup-table calls");
        return;
    }
    const BYTE* grid = static_cast<const BYTE*>(LockResource(LoadResource(m, res)));
    const bool diffuse = state.range(0) != 0;
    tagCMMInfo r {};
    r.wWidth = kWidth, r.wLines = kLines, r.wInAlign = r.wOutAlign = 4;
    std::vector<BYTE> out(kPixels * 3), levels(kPixels * 3);
    std::vector<LONG> tables(4 * 256), lines(3 * kVayo3ErrLineLen);
    nedInit(tables.data());
    for (auto _ : state) {
        lut(VAYO3_INTERLEAVED, VAYO3_INTERLEAVED, Pixels(true).data(), out.data(), 3, 3, &r, grid);
        if (diffuse)
            ned(VAYO3_INTERLEAVED, VAYO3_PLANAR, out.data(), levels.data(), &r, tables.data(), lines.data(), nullptr);
        benchmark::DoNotOptimize(levels.data());
        benchmark::ClobberMemory();
    }
    FreeLibrary(m);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
    state.SetLabel(diffuse ? "lut diffusion photo" : "lut convert photo");
}

// The eight-bit edition: args ink set, 0 conversion only or 1 with its ordered dither.
void BM_Vayo25(benchmark::State& state)
{
    HMODULE m = LoadLibraryA("vayo25.dll");
    auto init = hxt::module::ProcAs<PFN_Vayo25Init>(GetProcAddress(m, MAKEINTRESOURCEA(1)));
    auto halftone = hxt::module::ProcAs<PFN_Vayo25Halftone>(GetProcAddress(m, MAKEINTRESOURCEA(3)));
    auto close = hxt::module::ProcAs<PFN_Vayo25Close>(GetProcAddress(m, MAKEINTRESOURCEA(4)));
    auto exec = hxt::module::ProcAs<PFN_Vayo25ExecSen>(GetProcAddress(m, MAKEINTRESOURCEA(11)));
    if (!init || !halftone || !close || !exec) {
        state.SkipWithError("vayo25 did not load with its ordinals");
        return;
    }
    const int inks = int(state.range(0));
    const bool dither = state.range(1) != 0;
    tagCMMInfo r {};
    r.dwColors = inks == kSix ? kVayo25SixInks : kVayo25FourInks;
    r.wMono = inks == kMono ? 1 : 0;
    if (init(&r) != 1) {
        state.SkipWithError("Vayo25Init failed");
        return;
    }
    r.wWidth = kWidth, r.wLines = kLines, r.wInAlign = r.wOutAlign = 4;
    // The photo band as separate red, green and blue lines.
    std::vector<BYTE> in(kPixels * 3);
    const std::vector<BYTE>& px = Pixels(true);
    for (size_t y = 0; y < kLines; ++y)
        for (size_t x = 0; x < kWidth; ++x)
            for (size_t c = 0; c < 3; ++c)
                in[(3 * y + c) * kWidth + x] = px[(y * kWidth + x) * 3 + c];
    const size_t planes = inks == kMono ? 1 : (inks == kSix ? 6 : 4);
    std::vector<BYTE> work(kPixels * planes), bits((kWidth + 7) / 8 * kLines * planes);
    for (auto _ : state) {
        exec(in.data(), work.data(), &r);
        if (dither)
            halftone(work.data(), bits.data(), &r);
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
    }
    close(&r);
    FreeLibrary(m);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
    state.SetLabel(std::string("vayo25 ") + kInkName[inks] + (dither ? " dither" : " convert") + " photo");
}

// LittleCMS on the same pixels: args photo content, inks (4 or 6).
void BM_Lcms(benchmark::State& state)
{
    const bool photo = state.range(0) != 0;
    const int inks = int(state.range(1));
    cmsHTRANSFORM t = benchlink::SeparationLink(inks);
    if (!t) {
        state.SkipWithError("no LittleCMS transform");
        return;
    }
    std::vector<BYTE> out(kPixels * size_t(inks));
    for (auto _ : state) {
        cmsDoTransform(t, Pixels(photo).data(), out.data(), cmsUInt32Number(kPixels));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(t);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
    state.SetLabel(std::string(inks == 6 ? "lcms2 rgb->6 inks" : "lcms2 rgb->cmyk") + (photo ? " photo" : " flat"));
}

// The library's conversion and LittleCMS's on the same photo band in turn, both timed in each
// pass: the ratio of their times does not depend on how fast the machine ran at one moment
// or another. Args ink set (four or six), matching.
void BM_ConvertInTurn(benchmark::State& state)
{
    Library& lib = Lib();
    const int inks = int(state.range(0));
    const WORD matching = WORD(state.range(1));
    tagCMMInfo r;
    if (!SetUpBands(state, lib, inks, -1, matching, &r))
        return;
    cmsHTRANSFORM t = benchlink::SeparationLink(inks == kSix ? 6 : 4);
    if (!t) {
        lib.close(&r);
        state.SkipWithError("no LittleCMS transform");
        return;
    }
    std::vector<BYTE> band(Pixels(true)), out(kPixels * (inks == kSix ? 6 : 4));
    std::vector<WORD> work(kPixels * (inks == kSix ? 6 : 4));
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(band.data(), Pixels(true).data(), band.size());
        state.ResumeTiming();
        const Clock::time_point t0 = Clock::now();
        lib.exec(band.data(), work.data(), &r);
        const Clock::time_point t1 = Clock::now();
        cmsDoTransform(t, Pixels(true).data(), out.data(), cmsUInt32Number(kPixels));
        benchmark::DoNotOptimize(work.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        ours += t1 - t0;
        theirs += Clock::now() - t1;
    }
    cmsDeleteTransform(t);
    lib.close(&r);
    if (ours.count() > 0)
        state.counters["lcms_ratio"] = std::chrono::duration<double>(theirs).count() / std::chrono::duration<double>(ours).count();
    state.SetLabel(std::string(kInkName[inks]) + (matching ? " graphics" : "") + " convert photo, in turn with lcms2");
}

// Each build of the conversion and of the diffusion walker side by side, with the library's
// core linked into this program (its build switches are its own): six inks, graphics matching
// as the A4 page has them, on the photo-like band and on a band of uniform noise (colours
// that never repeat), the conversion also on a band of recurring colours (RecurringBand).
// Build -1 is the library's own choice.
const std::vector<BYTE>& NoiseBand()
{
    static const std::vector<BYTE> band = [] {
        std::vector<BYTE> rgb(kPixels * 3);
        uint32_t seed = 2463534242u;
        for (BYTE& b : rgb)
            b = BYTE((seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5) >> 7);
        return rgb;
    }();
    return band;
}

// Sixty-four colours in runs of three pixels, over and over (a chart's or a pattern's fills
// at the edges of the cells): the colours recur every 192 pixels, so that the conversion's
// colour cache finds nearly every group of them.
const std::vector<BYTE>& RecurringBand()
{
    static const std::vector<BYTE> band = [] {
        std::vector<BYTE> rgb(kPixels * 3);
        uint32_t seed = 2463534242u;
        BYTE colours[64][3];
        for (auto& c : colours)
            for (BYTE& b : c)
                b = BYTE(1 + (seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5) % 254);
        for (size_t i = 0; i < kPixels; ++i)
            std::memcpy(&rgb[3 * i], colours[(i / 3) % 64], 3);
        return rgb;
    }();
    return band;
}

struct CoreRecord {
    tagCMMInfo r{};
    bool ok = false;
    CoreRecord()
    {
        r.dwColors = 1, r.wMatching = 1, r.wGamma = 2, r.wHalftone = 1;
        ok = vayo3::Init(&r, vayo3test::kStaticBackend) == 1;
        r.wWidth = kWidth, r.wLines = kLines, r.wInAlign = r.wOutAlign = 4;
    }
    ~CoreRecord() { vayo3::Close(&r, vayo3test::kStaticBackend); }
};

void BM_ConvertBuild(benchmark::State& state, const std::vector<BYTE>* content, int build)
{
    CoreRecord rec;
    if (!rec.ok) {
        state.SkipWithError("the core did not initialise");
        return;
    }
    std::vector<BYTE> band(*content);
    std::vector<WORD> work(kPixels * 6);
    vayo3::UsePortableKernels(build == vayo3::kPortableWalker);
    vayo3::UseConversion(build);
    for (auto _ : state) {
        vayo3::Convert(band.data(), work.data(), vayo3::Input::Rgb3, &rec.r);
        benchmark::DoNotOptimize(work.data());
    }
    vayo3::UsePortableKernels(false);
    vayo3::UseConversion(vayo3::kChosenWalker);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

void BM_WalkerBuild(benchmark::State& state, bool noise, int walker)
{
    CoreRecord rec;
    if (!rec.ok) {
        state.SkipWithError("the core did not initialise");
        return;
    }
    std::vector<BYTE> band(noise ? NoiseBand() : Pixels(true));
    std::vector<WORD> work(kPixels * 6);
    vayo3::Convert(band.data(), work.data(), vayo3::Input::Rgb3, &rec.r);
    std::vector<BYTE> bits(((kWidth + 7) / 8 + 3) / 4 * 4 * kLines * 6);
    std::vector<LONG> tables(4 * 4096), lines(6 * kVayo3ErrLineLen);
    Vayo3NedInit(tables.data(), lines.data(), 6);
    vayo3::UseWalker(walker);
    for (auto _ : state) {
        BYTE flags[6] = {1, 1, 1, 1, 1, 1};
        Vayo3Ned(0, 0, work.data(), bits.data(), &rec.r, 6, tables.data(), lines.data(), flags);
        benchmark::DoNotOptimize(bits.data());
    }
    vayo3::UseWalker(vayo3::kChosenWalker);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

// The saturation lift of photo matching (Vayo3Effect) in its portable build (0), its AVX2
// build (1) or as the library chooses (-1), on the photo-like band.
void BM_LiftBuild(benchmark::State& state, int build)
{
    tagCMMInfo r{};
    r.wPhotoLift = 1, r.wWidth = kWidth, r.wLines = kLines, r.wInAlign = r.wOutAlign = 4;
    std::vector<BYTE> out(Pixels(true).size());
    vayo3::UsePortableKernels(build == 0);
    for (auto _ : state) {
        Vayo3Effect(VAYO3_INTERLEAVED, VAYO3_INTERLEAVED, Pixels(true).data(), out.data(), 3, 3, &r, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    vayo3::UsePortableKernels(false);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

// The error spread of a lone plane's walk (the next error line from the line's pixel errors)
// in its portable build, its AVX2 build or as the library chooses (-1), on the pixel errors
// of a band's lines, walking each way in turn.
void BM_LoneSpreadBuild(benchmark::State& state, int build)
{
    constexpr size_t kPad = 4;
    std::vector<LONG> e(kWidth + 2 * kPad), err(kVayo3ErrLineLen);
    uint32_t seed = 2463534242u;
    for (size_t i = kPad; i < kPad + kWidth; ++i)
        e[i] = LONG(int((seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5) % 4095) - 2047) * 2048;
    const int used = build < 0 ? vayo3::LoneSpreadBuild() : build;
    for (auto _ : state) {
        for (size_t y = 0; y < kLines; ++y) {
            const bool ltr = y % 2 == 0;
            vayo3::SpreadLoneErrors(err.data(), e.data() + kPad, ltr ? 0 : 2, kWidth + (ltr ? 2 : 4), ltr ? 0 : 4,
                                    ltr ? 1 : 3, used);
        }
        benchmark::DoNotOptimize(err.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

// The conversion's builds: the portable one and, where the processor has them, the AVX2 and
// the AVX-512 ones.
std::vector<std::pair<std::string, int>> ConvertBuilds()
{
    std::vector<std::pair<std::string, int>> v = {{"portable", vayo3::kPortableWalker}};
    if (vayo3::HasAvx2())
        v.push_back({"avx2", vayo3::kAvx2Walker});
    if (vayo3::HasAvx512() && __builtin_cpu_supports("avx512vbmi"))
        v.push_back({"avx512", vayo3::kAvx512Walker});
    return v;
}

void RegisterBuildRows()
{
    benchmark::RegisterBenchmark("lift_build/photo/portable", BM_LiftBuild, 0)->MinTime(0.1);
    if (vayo3::HasAvx2())
        benchmark::RegisterBenchmark("lift_build/photo/avx2", BM_LiftBuild, 1)->MinTime(0.1);
    benchmark::RegisterBenchmark("lift_build/photo/chosen", BM_LiftBuild, -1)->MinTime(0.1);
    benchmark::RegisterBenchmark("lone_spread_build/line/portable", BM_LoneSpreadBuild, int(vayo3::kPortableWalker))
        ->MinTime(0.1);
    if (vayo3::HasAvx2())
        benchmark::RegisterBenchmark("lone_spread_build/line/avx2", BM_LoneSpreadBuild, int(vayo3::kAvx2Walker))
            ->MinTime(0.1);
    benchmark::RegisterBenchmark("lone_spread_build/line/chosen", BM_LoneSpreadBuild, -1)->MinTime(0.1);
    const std::pair<std::string, const std::vector<BYTE>*> bands[] = {
        {"photo", &Pixels(true)}, {"noise", &NoiseBand()}, {"recurring", &RecurringBand()}};
    for (const auto& [content, band] : bands) {
        for (const auto& [name, build] : ConvertBuilds())
            benchmark::RegisterBenchmark(("convert_build/" + content + "/" + name).c_str(), BM_ConvertBuild, band, build)
                ->MinTime(0.1);
        benchmark::RegisterBenchmark(("convert_build/" + content + "/chosen").c_str(), BM_ConvertBuild, band, -1)
            ->MinTime(0.1);
    }
    for (bool noise : {false, true}) {
        const std::string content = noise ? "noise" : "photo";
        for (int w : vayo3::Walkers())
            benchmark::RegisterBenchmark(("walker_build/" + content + "/" + vayo3::WalkerName(w)).c_str(), BM_WalkerBuild,
                                         noise, w)
                ->MinTime(0.1);
        benchmark::RegisterBenchmark(("walker_build/" + content + "/chosen").c_str(), BM_WalkerBuild, noise,
                                     int(vayo3::kChosenWalker))
            ->MinTime(0.1);
    }
}

// The rows of RegisterBuildRows: each build's processor time and the chosen one's against the fastest.
void PrintBuildRows(const benchsupport::MedianReporter& r)
{
    // A kernel with a portable and an AVX2 build, rows base + "portable", "avx2", "chosen".
    auto twoBuilds = [&](const std::string& base, const char* what, const char* chosenName) {
        if (!r.Has(base + "chosen"))
            return;
        const double p = r.CpuSeconds(base + "portable"), v = r.CpuSeconds(base + "avx2"), c = r.CpuSeconds(base + "chosen");
        const double best = v > 0 && v < p ? v : p;
        std::printf("%s, %s %d x %d: portable %.3f ms avx2 %.3f ms; chosen %s %.3f ms, x%.3f the fastest's time (%s)%s\n",
                    base.substr(0, base.find('/')).c_str(), what, kWidth, kLines, 1e3 * p, 1e3 * v, chosenName, 1e3 * c,
                    benchsupport::Ratio(c, best), best == v ? "avx2" : "portable", c > 1.05 * best ? " [more than 5 % slower]" : "");
    };
    twoBuilds("lift_build/photo/", "photo band", vayo3::HasAvx2() ? "avx2" : "portable");
    twoBuilds("lone_spread_build/line/", "a lone plane's error lines of a band", vayo3::WalkerName(vayo3::LoneSpreadBuild()));
    for (const char* kernel : {"convert_build", "walker_build"})
        for (const char* content : {"photo", "noise", "recurring"}) {
            const std::string base = std::string(kernel) + "/" + content + "/";
            if (!r.Has(base + "chosen"))
                continue;
            std::vector<std::string> names;
            if (std::string(kernel) == "convert_build")
                for (const auto& b : ConvertBuilds())
                    names.push_back(b.first);
            else
                for (int w : vayo3::Walkers())
                    names.push_back(vayo3::WalkerName(w));
            double best = 0;
            std::string fastest;
            std::printf("%s, six inks, %s band %d x %d:", kernel, content, kWidth, kLines);
            for (const std::string& n : names) {
                const double t = r.CpuSeconds(base + n);
                std::printf(" %s %.3f ms", n.c_str(), 1e3 * t);
                if (t > 0 && (best == 0 || t < best))
                    best = t, fastest = n;
            }
            const double chosen = r.CpuSeconds(base + "chosen");
            const std::string chosenName = vayo3::WalkerName(std::string(kernel) == "walker_build" ? vayo3::WalkerInUse()
                                                                                                  : vayo3::ConversionInUse());
            std::printf("; chosen %s %.3f ms, x%.3f the fastest's time (%s)%s\n", chosenName.c_str(), 1e3 * chosen,
                        benchsupport::Ratio(chosen, best), fastest.c_str(), chosen > 1.05 * best ? " [more than 5 % slower]" : "");
        }
}

BENCHMARK(BM_Library)->ArgsProduct({{kFour, kSix, kMono}, {-1, 0, 1, 2}, {1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lcms)->ArgsProduct({{1, 0}, {4, 6}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertInTurn)->ArgsProduct({{kFour, kSix}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lut)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vayo25)->ArgsProduct({{kFour, kSix, kMono}, {0, 1}})->Unit(benchmark::kMillisecond);

// Console output plus the ratios, from the pixels per second of each labelled run.
class RatioReporter : public benchsupport::MedianReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        MedianReporter::ReportRuns(runs);
        // With repetitions the median stands for a setting; aggregates other than it are skipped.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end() && !run.report_label.empty() && (median || !medians_.count(run.report_label)))
                rate_[run.report_label] = it->second.value;
            auto ratio = run.counters.find("lcms_ratio");
            if (ratio != run.counters.end() && !run.report_label.empty() && (median || !medians_.count(run.report_label)))
                inTurn_[run.report_label] = ratio->second.value;
            auto share = run.counters.find("halftone_share");
            if (share != run.counters.end() && !run.report_label.empty() && (median || !medians_.count(run.report_label)))
                share_[run.report_label] = share->second.value;
            if (median)
                medians_.insert(run.report_label);
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-34s %10s %14s %16s\n", "setting", "Mpx/s", "vs lcms2 conv", "halftone share");
        for (const char* content : {"photo", "flat"}) {
            // Four inks and mono against the four-channel link, six inks against the six-channel one.
            const std::string lcmsName = std::string("lcms2 rgb->cmyk ") + content;
            const std::string lcms6Name = std::string("lcms2 rgb->6 inks ") + content;
            const double lcms = Rate(lcmsName), lcms6 = Rate(lcms6Name);
            if (lcms > 0)
                std::printf("%-34s %10.1f\n", lcmsName.c_str(), lcms / 1e6);
            if (lcms6 > 0)
                std::printf("%-34s %10.1f\n", lcms6Name.c_str(), lcms6 / 1e6);
            if (std::string(content) == "photo") {
                // The other paths, on the same photo pixels.
                for (const char* name : {"lut convert photo", "lut diffusion photo", "vayo25 four convert photo",
                                         "vayo25 four dither photo", "vayo25 six convert photo", "vayo25 six dither photo",
                                         "vayo25 mono convert photo", "vayo25 mono dither photo"}) {
                    const double rate = Rate(name);
                    if (rate > 0 && lcms > 0)
                        std::printf("%-34s %10.1f %13.2fx\n", name, rate / 1e6, rate / lcms);
                }
            }
            for (const char* ink : {"four", "four graphics", "six", "six graphics", "mono"}) {
                const std::string base = std::string(ink) + " ";
                const std::string convName = base + "convert " + content;
                const double conv = Rate(convName), peer = base.rfind("six", 0) == 0 ? lcms6 : lcms;
                if (conv > 0 && peer > 0)
                    std::printf("%-34s %10.1f %13.2fx\n", convName.c_str(), conv / 1e6, conv / peer);
                auto inTurn = inTurn_.find(convName + ", in turn with lcms2");
                if (inTurn != inTurn_.end())
                    std::printf("%-34s %10s %13.2fx\n", "  timed in turn with lcms2", "", inTurn->second);
                for (const char* ht : {"dither", "diffusion", "paired"}) {
                    const std::string name = base + ht + " " + content;
                    const double total = Rate(name);
                    auto share = share_.find(name);
                    if (total <= 0 || share == share_.end())
                        continue;
                    // Share of the band's time spent halftoning, timed in the same passes.
                    std::printf("%-34s %10.1f %14s %15.0f%%\n", name.c_str(), total / 1e6, "", 100 * share->second);
                }
            }
        }
    }

    double Rate(const std::string& label) const
    {
        auto it = rate_.find(label);
        return it == rate_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> rate_;
    std::map<std::string, double> share_;  // halftoning's share of the band's time
    std::map<std::string, double> inTurn_;  // LittleCMS's time over ours, timed in turn
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv)
{
    RegisterBuildRows();
    benchsupport::Initialize(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nMedians of the repetitions%s; diffusion walker %s, conversion kernel %s\n",
                hxtcpu::Avx512Masked() ? " (AVX-512 masked by HXT_NO_AVX512)" : "", vayo3::WalkerName(vayo3::WalkerInUse()),
                vayo3::WalkerName(vayo3::ConversionInUse()));
    PrintBuildRows(reporter);
    benchmark::Shutdown();
    return 0;
}
