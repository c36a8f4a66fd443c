// Our coders beside the outside libraries, in one run: PackBits against libtiff's on blank,
// sparse, noisy, error-diffused and photograph planes, and the DCT coder against
// libjpeg-turbo with and without SIMD on the bench image, a synthetic band and real
// photographs tiled to the band. Every ratio is of the medians of the repetitions (five
// unless the command line says), interleaved.
// libjpeg-turbo reads JSIMD_FORCENONE once, at its first call, so the run without SIMD
// takes place in a child process forked before any libjpeg call.
#include "bench_median.h"
#include "bench_photos.h"
#include "dct.h"
#include "dct_huffman.h"
#include "dct_kernel.h"
#include "jpeg_support.h"
#include "rle.h"
#include "common/cpu.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using codectest::Bytes;

// A band plane of an A4 page at 600 dpi: 4960 pixels, 620 bytes a row, 256 rows.
constexpr int kRowBytes = 620, kRows = 256;

// A real photograph's grey level, scaled to the page width, through a plain Floyd-Steinberg
// into dots (one for ink): the plane of one ink on a photo page, rows from the middle.
bool photo_plane(Bytes* bits)
{
    // Returns false with bits untouched where no photograph is listed or the first one fails to
    // load, so the caller's plane stays as it was.
    benchsupport::Photo photo;
    if (benchsupport::PhotoNames().empty() || !benchsupport::LoadPhoto(benchsupport::PhotoNames()[0], &photo))
        return false;
    constexpr int width = kRowBytes * 8;
    // Source pixels per dot. For example, a 4000-pixel-wide photo gives 4000 / 4960 ≈ 0.806.
    const double scale = double(photo.width) / width;  // source pixels a dot, both ways
    // Centres the 256 rows vertically: the photo spans height / scale dot rows. A 3000-pixel-high
    // photo at scale 0.806 spans about 3720 rows, so top = (3720 - 256) / 2 = 1732. A shorter
    // photo gives a negative top, and the clamp in ink repeats its edge rows.
    const int top = int((photo.height / scale - kRows) / 2);
    auto ink = [&](double x, double y) {  // 0..255, bilinear
        // Clamping to size - 1.001 keeps x0 at most size - 2, so the neighbours x0 + 1 and y0 + 1
        // stay inside the image.
        x = std::min(std::max(x, 0.0), photo.width - 1.001), y = std::min(std::max(y, 0.0), photo.height - 1.001);
        const int x0 = int(x), y0 = int(y);
        const double fx = x - x0, fy = y - y0;
        auto grey = [&](int xi, int yi) {
            // The photo is interleaved RGB, three bytes a pixel, rows of width pixels.
            const uint8_t* s = &photo.rgb[(size_t(yi) * size_t(photo.width) + size_t(xi)) * 3];
            return 0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2];
        };
        // Blends horizontally in the upper and lower rows, then vertically between the two
        // results.
        const double g = (grey(x0, y0) * (1 - fx) + grey(x0 + 1, y0) * fx) * (1 - fy) +
                         (grey(x0, y0 + 1) * (1 - fx) + grey(x0 + 1, y0 + 1) * fx) * fy;
        // Inverted so that white paper is 0 and full ink 255, the scale the threshold below works
        // on.
        return 255 - g;
    };
    // Starts all clear, so only ink dots need OR-ing in.
    bits->assign(size_t(kRowBytes) * kRows, 0);
    // Both lines are offset by one: index x + 1 is pixel x. The left and right neighbours of the
    // edge pixels then land in spare slots with no bounds checks. err holds this row's incoming
    // error, next the row below's.
    std::vector<double> err(width + 2, 0), next(width + 2, 0);
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < width; ++x) {
            // Maps the centre of dot x to source coordinates, so the dot grid and the photo's
            // pixel grid share their centres.
            const double v = ink((x + 0.5) * scale - 0.5, (top + y + 0.5) * scale - 0.5) + err[size_t(x) + 1];
            // Quantises to 0 or 255. The error is what the chosen level missed by: v - 255 for a
            // dot, v itself for none.
            const double e = v >= 128 ? v - 255 : v;
            if (v >= 128)
                (*bits)[size_t(y) * kRowBytes + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
            // Floyd-Steinberg weights: 7/16 to the right, then 3/16, 5/16 and 1/16 to the left,
            // middle and right below. Error pushed past the right edge lands in the last slot,
            // which is never read.
            err[size_t(x) + 2] += e * 7 / 16;
            next[size_t(x)] += e * 3 / 16;
            next[size_t(x) + 1] += e * 5 / 16;
            next[size_t(x) + 2] += e / 16;
        }
        // The row below becomes current, and the old buffer is cleared for reuse as the next row
        // below.
        err.swap(next);
        std::fill(next.begin(), next.end(), 0.0);
    }
    return true;
}

// Kinds other than photo, diffused, noisy and sparse, blank among them, stay all zero. The fixed
// seed gives every coder of a kind the same bytes, so output sizes compare.
Bytes plane(const std::string& kind)
{
    Bytes p(size_t(kRowBytes) * kRows, 0);
    std::mt19937 rng(17);
    // Recomputes the dithered photo on each call. Where it fails the plane stays zero.
    if (kind == "photo") {
        photo_plane(&p);
        return p;
    }
    if (kind == "diffused") {
        // Literals of 1 to 40 random bytes between runs of 0x00 or 0xFF of 3 to 20.
        for (size_t i = 0; i < p.size();) {
            // Each loop also stops at the plane's end, so the last literal or run may be cut
            // short.
            for (size_t n = 1 + rng() % 40; n > 0 && i < p.size(); --n)
                p[i++] = BYTE(rng());
            const BYTE v = rng() % 2 ? 0xFF : 0x00;
            // Run lengths 3 + (0..17), that is, 3 to 20 bytes.
            for (size_t n = 3 + rng() % 18; n > 0 && i < p.size(); --n)
                p[i++] = v;
        }
        return p;
    }
    // The rng advances for every byte in these kinds. About 3 bytes in 100 of a sparse plane get
    // one set bit.
    for (BYTE& b : p) {
        if (kind == "noisy")
            b = BYTE(rng());
        else if (kind == "sparse" && rng() % 100 < 3)
            b = BYTE(1u << (rng() % 8));
    }
    return p;
}

// Our band coder: one build, or prn_pcl_rev_tiff with the build it chose.
void packbits_coder(benchmark::State& state, const std::string& kind, PACKBITSCODER coder)
{
    // Room for one count byte per 128 input bytes plus one. For 158720 bytes that gives 158720 +
    // 1240 + 1 = 159961.
    Bytes in = plane(kind), out(in.size() + in.size() / 128 + 1);
    DWORD size = 0;
    for (auto _ : state) {
        // The flag the coder writes through this is not read.
        BOOL zero;
        // The same input each pass, so the size of the last pass stands for all.
        size = coder(in.data(), DWORD(in.size()), out.data(), &zero);
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts input bytes, so MB/s is of the raw plane whatever the compression.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["out_bytes"] = double(size);
}

void runlength_ours(benchmark::State& state, const std::string& kind)
{
    // Sized with one spare byte per 127 input bytes plus one.
    Bytes in = plane(kind), out(in.size() + in.size() / 127 + 1);
    DWORD size = 0;
    for (auto _ : state) {
        // Destination first, source second, unlike the coder above.
        size = encode_packbits(out.data(), in.data(), DWORD(in.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["out_bytes"] = double(size);
}

// libtiff's PackBits coder, reached through strip writes into a sink that only counts.
struct Sink {
    // pos is the current offset and size the furthest offset reached. written totals every byte
    // ever written, rewrites included; the benchmark reads its growth across one strip write.
    toff_t pos = 0, size = 0, written = 0;
};

// Nothing is stored, so nothing can be read back.
tmsize_t sink_read(thandle_t, void*, tmsize_t) { return 0; }
// Reports every byte as written and discards it, advancing the offsets as a file would.
tmsize_t sink_write(thandle_t h, void*, tmsize_t n)
{
    auto* s = static_cast<Sink*>(h);
    s->pos += toff_t(n);
    s->written += toff_t(n);
    if (s->pos > s->size)
        s->size = s->pos;
    return n;
}
toff_t sink_seek(thandle_t h, toff_t off, int whence)
{
    auto* s = static_cast<Sink*>(h);
    // Any whence other than SEEK_SET and SEEK_CUR counts from the end.
    s->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? s->pos + off : s->size + off;
    return s->pos;
}
int sink_close(thandle_t) { return 0; }
toff_t sink_size(thandle_t h) { return static_cast<Sink*>(h)->size; }
// Returning 0 declines memory mapping.
int sink_map(thandle_t, void**, toff_t*) { return 0; }
void sink_unmap(thandle_t, void*, toff_t) {}

void packbits_libtiff(benchmark::State& state, const std::string& kind)
{
    Bytes in = plane(kind);
    Sink sink;
    // A null handler silences libtiff's warnings.
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFClientOpen("plane", "w", &sink, sink_read, sink_write, sink_seek, sink_close, sink_size,
                               sink_map, sink_unmap);
    if (!tif) {
        state.SkipWithError("libtiff would not open a memory sink");
        return;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kRowBytes * 8));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kRows));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // One strip holds all 256 rows, so one strip write compresses the whole plane.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(kRows));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    // With MINISWHITE a set bit is black, matching the planes' one-for-ink.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    toff_t size = 0;
    for (auto _ : state) {
        toff_t before = sink.written;
        // Each pass rewrites strip 0. The growth of written across the call is everything that
        // call sent to the sink.
        if (TIFFWriteEncodedStrip(tif, 0, in.data(), tmsize_t(in.size())) < 0) {
            state.SkipWithError("strip write failed");
            break;
        }
        size = sink.written - before;
    }
    // Whatever TIFFClose writes comes after the loop and is not in size.
    TIFFClose(tif);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["out_bytes"] = double(size);
}

// The images of the DCT rows: the bench image, the synthetic band and real photographs tiled
// to the 2432 x 512 band the driver sends (the full width of the head).
constexpr int kBandWidth = 2432, kBandHeight = 512;

struct NamedImage {
    std::string name;
    codectest::RgbImage image;
};

const std::vector<NamedImage>& images()
{
    // Built once, on the first call. The registered rows keep pointers to its images, which must
    // stay put for the whole run.
    static const std::vector<NamedImage> all = [] {
        std::vector<NamedImage> v;
        // bench and band are always the first two entries. images()[0] is the bench image, and a
        // size of two or less means no photograph loaded.
        v.push_back({"bench", codectest::photo_like(1024, 768, 5)});
        v.push_back({"band", codectest::photo_like(kBandWidth, kBandHeight, 7)});
        for (const std::string& file : benchsupport::PhotoNames()) {
            benchsupport::Photo p;
            // Photos that fail to load are skipped without notice.
            if (!benchsupport::LoadPhoto(file, &p))
                continue;
            benchsupport::Photo t = benchsupport::TilePhoto(p, kBandWidth, kBandHeight);
            v.push_back({t.name, {t.width, t.height, std::move(t.rgb)}});
        }
        return v;
    }();
    return all;
}

// The qualities of the DCT rows: the sheets' low, normal and high settings.
constexpr int kQualities[] = {50, 75, 95};

void set_rate(benchmark::State& state, const codectest::RgbImage& im, size_t bytes)
{
    // kIsRate makes the library divide by the elapsed time. For example, 100 passes of 2432 x 512
    // is 124.5 Mpixels, and over one second that reads 124.5 MP/s.
    state.counters["Mpixels"] = benchmark::Counter(double(state.iterations()) * im.width * im.height / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["out_bytes"] = double(bytes);
}

// Our coder: encode_dct with the builds it chose (kernel NULL), or with one kernel build and
// the chosen entropy coder, or the chosen kernel and one entropy-coder build.
void dct_ours(benchmark::State& state, const codectest::RgbImage* im, int quality, const DCTKERNELINFO* kernel,
              const DCTCODERINFO* coder = nullptr)
{
    // The compressed output is assumed to fit in the size of the raw RGB.
    Bytes out(im->rgb.size());
    LONG n = 0;
    for (auto _ : state) {
        // One build given: encode_using gets it, with the chosen build filling the other part.
        // Neither given: encode_dct picks both itself.
        n = kernel || coder
                ? encode_dct_using(kernel ? *kernel : dct_kernel_chosen(), coder ? *coder : dct_coder_chosen(), quality,
                                   im->width, im->height, im->rgb.data(), 24, im->width * 3, out.data(), LONG(out.size()))
                   : encode_dct(nullptr, quality, im->width, im->height, im->rgb.data(), out.data(), LONG(out.size()),
                                nullptr, 0, 24, im->width * 3, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    // Only the last pass's result is checked. A failure there reports zero bytes.
    if (n < 0)
        state.SkipWithError("encode_dct failed");
    set_rate(state, *im, size_t(n < 0 ? 0 : n));
}

// libjpeg-turbo on its fastest documented path: one compressor set up once and reused, a
// destination that writes into a buffer allocated beforehand, and every row of the image
// handed over in one jpeg_write_scanlines.
void dct_libjpeg(benchmark::State& state, const codectest::RgbImage* im, int quality, bool islow)
{
    // The output buffer gets 65536 bytes of headroom over the raw image size.
    codectest::JpegPeer peer(im->width, im->height, quality, islow, im->rgb.size() + 65536);
    // Row pointers are made once, outside the timed loop. const_cast because the compressor takes
    // non-const rows.
    std::vector<uint8_t*> rows(size_t(im->height));
    for (int y = 0; y < im->height; ++y)
        rows[size_t(y)] = const_cast<uint8_t*>(&im->rgb[size_t(y) * size_t(im->width) * 3]);
    size_t size = 0;
    std::string error;
    for (auto _ : state) {
        if (!peer.compress(rows.data(), &size, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(peer.output());
    }
    set_rate(state, *im, size);
}

// The headline figure of a benchmark: megapixels or megabytes a second, medians.
double rate(const benchsupport::MedianReporter& r, const std::string& name)
{
    // DCT rows report Mpixels. The other rows fall back to bytes_per_second, scaled to MB/s.
    const double mp = r.Counter(name, "Mpixels");
    return mp > 0 ? mp : r.Counter(name, "bytes_per_second") / 1e6;
}

using benchsupport::Ratio;

}  // namespace

int main(int argc, char** argv)
{
    Bytes photo;
    // Only the success is used: it decides whether the photo kind gets rows. The rows build their
    // own plane through plane().
    const bool havePhoto = photo_plane(&photo);
    std::vector<const char*> kinds = {"blank", "sparse", "noisy", "diffused"};
    if (havePhoto)
        kinds.push_back("photo");
    for (const char* kind : kinds) {
        // packbits_ours goes through prn_pcl_rev_tiff, the coder with the build it chose. The loop
        // below adds one row per build.
        benchmark::RegisterBenchmark((std::string("packbits_ours/") + kind).c_str(), packbits_coder, std::string(kind),
                                     prn_pcl_rev_tiff);
        for (const PACKBITSINFO& b : packbits_builds())
            benchmark::RegisterBenchmark((std::string("packbits_") + b.name + "/" + kind).c_str(), packbits_coder,
                                         std::string(kind), b.coder);
        benchmark::RegisterBenchmark((std::string("packbits_libtiff/") + kind).c_str(), packbits_libtiff,
                                     std::string(kind));
        benchmark::RegisterBenchmark((std::string("runlength_ours/") + kind).c_str(), runlength_ours,
                                     std::string(kind));
    }
    // Short runs a repetition: the rows are many, and their repetitions interleave.
    constexpr double kMinTime = 0.1;
    for (const NamedImage& im : images())
        for (int q : kQualities) {
            const std::string tail = "/" + im.name + "/q" + std::to_string(q);
            benchmark::RegisterBenchmark(("dct_ours" + tail).c_str(), dct_ours, &im.image, q, nullptr, nullptr)
                ->MinTime(kMinTime);
            for (const DCTKERNELINFO& k : dct_kernels())
                benchmark::RegisterBenchmark(("dct_" + std::string(k.name) + tail).c_str(), dct_ours, &im.image, q, &k,
                                             nullptr)
                    ->MinTime(kMinTime);
            for (const DCTCODERINFO& c : dct_coders())
                benchmark::RegisterBenchmark(("dct_coder_" + std::string(c.name) + tail).c_str(), dct_ours, &im.image, q,
                                             nullptr, &c)
                    ->MinTime(kMinTime);
            benchmark::RegisterBenchmark(("dct_libjpeg_simd" + tail).c_str(), dct_libjpeg, &im.image, q, false)
                ->MinTime(kMinTime);
            benchmark::RegisterBenchmark(("dct_libjpeg_simd_islow" + tail).c_str(), dct_libjpeg, &im.image, q, true)
                ->MinTime(kMinTime);
        }
    // Registered in both processes with no MinTime. The parent's run pattern leaves it out, so
    // only the child runs it.
    benchmark::RegisterBenchmark("dct_libjpeg_nosimd/bench/q75", dct_libjpeg, &images()[0].image, 75, false);
    benchsupport::Initialize(argc, argv);
    // A filter given on the command line narrows every run to what it names.
    const std::string given = benchmark::GetBenchmarkFilter();
    // "." and "all" count as no filter.
    const bool narrowed = !given.empty() && given != "." && given != "all";
    // When narrowed, the given filter replaces each run's own pattern.
    auto spec = [&](const char* all) { return narrowed ? given : std::string(all); };

    // libjpeg-turbo without SIMD, in a child forked before any libjpeg call here.
    double noSimd = 0;
    int fds[2];
    // The child is forked only when the no-SIMD row may run and the pipe opened.
    if ((!narrowed || given.find("nosimd") != std::string::npos) && pipe(fds) == 0) {
        // Flushed first so that output buffered before the fork is not printed by both processes.
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            // Set before any libjpeg call in the child, the one moment libjpeg-turbo reads it.
            setenv("JSIMD_FORCENONE", "1", 1);
            benchsupport::MedianReporter c;
            benchmark::RunSpecifiedBenchmarks(&c, spec("^dct_libjpeg_nosimd/"));
            // The median rate of the one row goes back to the parent as a raw double.
            double v = rate(c, "dct_libjpeg_nosimd/bench/q75");
            ssize_t w = write(fds[1], &v, sizeof v);
            std::fflush(stdout);
            // _exit skips the child's static destructors and exit handlers. The status is 1 on a
            // short write.
            _exit(w == sizeof v ? 0 : 1);
        }
        // The parent closes its write end, so a read sees end of file if the child dies without
        // writing.
        close(fds[1]);
        // If the fork failed, noSimd stays 0 and the no-SIMD line is never printed.
        if (child > 0) {
            // A short read, such as from a child that failed, leaves 0.
            if (read(fds[0], &noSimd, sizeof noSimd) != sizeof noSimd)
                noSimd = 0;
            waitpid(child, nullptr, 0);
        }
        close(fds[0]);
    }

    benchsupport::MedianReporter c;
    // Runs every row but the no-SIMD one, which only the child runs.
    benchmark::RunSpecifiedBenchmarks(&c, spec("^(packbits_|runlength_|dct_ours/|dct_portable/|dct_avx|dct_coder_|dct_libjpeg_simd)"));

    std::printf("\nMedians of the repetitions.\n");
    std::vector<std::string> packers = {"packbits_ours"};
    for (const PACKBITSINFO& b : packbits_builds())
        packers.push_back(std::string("packbits_") + b.name);
    packers.push_back("runlength_ours");
    for (const std::string& coder : packers) {
        bool heading = false;
        for (const char* kind : kinds) {
            std::string o = coder + "/" + kind, t = std::string("packbits_libtiff/") + kind;
            if (!c.Has(o))
                continue;  // left out by the filter
            if (!heading)
                std::printf("%s%s against libtiff's PackBits, %d x %d byte plane:\n", coder.c_str(),
                            coder == "packbits_ours" ? (std::string(" (the ") + packbits_chosen().name + " build)").c_str() : "",
                            kRowBytes, kRows);
            heading = true;
            std::printf("  %-8s %8.1f MB/s vs %8.1f MB/s  speed x%.2f   size %6.0f vs %6.0f bytes\n", kind, rate(c, o),
                        rate(c, t), Ratio(rate(c, o), rate(c, t)), c.Counter(o, "out_bytes"), c.Counter(t, "out_bytes"));
        }
    }
    // The chosen PackBits build against the fastest one, kind by kind.
    for (const char* kind : kinds) {
        std::string fastest;
        double best = 0;
        // The fastest build by median rate. Rows left out by the filter read as no rate and never
        // win.
        for (const PACKBITSINFO& b : packbits_builds()) {
            const double r = rate(c, std::string("packbits_") + b.name + "/" + kind);
            if (r > best)
                best = r, fastest = b.name;
        }
        const double chosen = rate(c, std::string("packbits_ours/") + kind);
        if (best > 0 && chosen > 0)
            std::printf("PackBits %-8s chosen %s: time x%.3f of the fastest build's (%s)%s\n", kind, packbits_chosen().name,
                        best / chosen, fastest.c_str(), best / chosen > 1.05 ? "  [more than 5 % slower]" : "");
    }

    std::printf("DCT coder, 4:4:4: each kernel build with the %s entropy coder, and encode_dct with its own choice "
                "(kernel %s), against libjpeg-turbo with SIMD on its fastest path (one compressor reused, a buffer "
                "made beforehand, all rows in one call) with its fast DCT (JDCT_IFAST) and its accurate DCT "
                "(JDCT_ISLOW). Goal: chosen x1.5 of JDCT_IFAST at q50 and q75, x1.3 at q95.\n",
                dct_coder_chosen().name, dct_kernel_chosen().name);
    int missed = 0, slowChoices = 0;
    for (const NamedImage& im : images())
        for (int q : kQualities) {
            const std::string tail = "/" + im.name + "/q" + std::to_string(q);
            if (!c.Has("dct_ours" + tail))
                continue;
            const double ours = rate(c, "dct_ours" + tail), fast = rate(c, "dct_libjpeg_simd" + tail),
                         slow = rate(c, "dct_libjpeg_simd_islow" + tail);
            // Bits per pixel of our output. For example, 155648 bytes over 2432 x 512 = 1245184
            // pixels is 1.00.
            const double bpp = 8 * c.Counter("dct_ours" + tail, "out_bytes") / (double(im.image.width) * im.image.height);
            // The goal is x1.3 at q95 and up, x1.5 below.
            const double goal = q >= 95 ? 1.3 : 1.5;
            const bool met = Ratio(ours, fast) >= goal;
            missed += !met;
            std::printf("  %-9s %4d x %-4d q%-3d %.2f bits/pixel: chosen %6.1f MP/s; vs libjpeg-turbo fast DCT (JDCT_IFAST) "
                        "%6.1f MP/s: x%.2f%s; vs accurate DCT (JDCT_ISLOW) %6.1f MP/s: x%.2f\n",
                        im.name.c_str(), im.image.width, im.image.height, q, bpp, ours, fast, Ratio(ours, fast),
                        met ? "" : " [below goal]", slow, Ratio(ours, slow));
            std::string fastest;
            double best = 0;
            std::printf("            builds:");
            // The fastest is sought over the kernel builds and then the entropy-coder builds, the
            // latter labelled "coder <name>".
            for (const DCTKERNELINFO& k : dct_kernels()) {
                const double r = rate(c, "dct_" + std::string(k.name) + tail);
                std::printf(" %s %.1f MP/s (x%.2f of IFAST)", k.name, r, Ratio(r, fast));
                if (r > best)
                    best = r, fastest = k.name;
            }
            std::printf("; entropy coders with the %s kernel:", dct_kernel_chosen().name);
            double bestCoder = 0;
            std::string fastestCoder;
            for (const DCTCODERINFO& e : dct_coders()) {
                const double r = rate(c, "dct_coder_" + std::string(e.name) + tail);
                std::printf(" %s %.1f MP/s", e.name, r);
                if (r > bestCoder)
                    bestCoder = r, fastestCoder = std::string("coder ") + e.name;
            }
            if (bestCoder > best)
                best = bestCoder, fastest = fastestCoder;
            // Close when the chosen coder's rate is within 5% of the best: ours * 1.05 >= best.
            const bool close = ours * 1.05 >= best;
            slowChoices += !close;
            std::printf("; fastest %s, chosen's time x%.3f of it%s\n", fastest.c_str(), Ratio(best, ours),
                        close ? "" : " [more than 5 % slower]");
            // Only bench q75 has a no-SIMD figure, the one row the child ran.
            if (tail == "/bench/q75" && noSimd > 0)
                std::printf("            libjpeg-turbo without SIMD %.1f MP/s (chosen x%.2f)\n", noSimd, Ratio(ours, noSimd));
        }
    std::printf("DCT rows below the goal: %d; rows where the chosen kernel is more than 5 %% slower than the fastest: %d%s\n",
                missed, slowChoices, hxtcpu::Avx512Masked() ? " (AVX-512 masked by HXT_NO_AVX512)" : "");
    // Two images or fewer means only bench and band: no photograph loaded.
    if (images().size() <= 2)
        std::printf("  no photographs in %s (scripts/bench-photos.sh unpacks them)\n",
                    benchsupport::PhotoFolder().c_str());
    benchmark::Shutdown();
    return 0;
}
