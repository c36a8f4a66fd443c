// HXL commands per second in both encodings, and data-block throughput from the output
// stream through the layout engine to the spooler, beside memcpy.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "render/hxl/hxl.h"
#include "render/layout/kvix.h"
#include "render/output/stream.h"
#include "spool_control.h"
#include "win/sandbox.h"
#include "win/spool.h"

namespace {

const char16_t kPrinter[] = u"HXT Bench Printer";

// A sandbox, a printer with an open document, and a device record writing into a plain job.
struct Bench {
    std::string root;
    HANDLE printer = nullptr;
    std::unique_ptr<PDEV> pdev;

    // If mkdtemp fails, root stays empty. The printer is opened and its document started before
    // the layout job opens on it. The stream buffer and HXL status are set up on the device record
    // last.
    Bench()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "hxt-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            root = tmpl;
        hxt::sandbox::SetRoot(root);
        hxt::test::AddPrinter(kPrinter, u"HXT Driver", u"FILE:");
        OpenPrinterW(kPrinter, &printer, nullptr);
        StartDoc();
        InitLayouter();
        pdev = std::make_unique<PDEV>();
        pdev->heap = HEAPCREATE();
        pdev->devmode.main.overlayMode = 1;
        pdev->zoomNum = pdev->zoomDen = 1;
        // Drawing and spooling both go to the one printer handle opened above.
        pdev->printer = pdev->job = printer;
        LAYOUT l{0x101, 64, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, -1};
        PAPERFORMAT2 p{};
        Kvix_OpenJob(printer, &l, &p);
        Kvix_StartSpoolPage(printer);
        Spool_InitBuf(pdev.get());
        HXL_InitStatus(pdev.get());
    }
    // The layout job is deleted before the device heap and the document go. remove_all takes an
    // error_code, so a failed cleanup does not throw from the destructor.
    ~Bench()
    {
        Kvix_DeleteJob(printer);
        HEAPDESTROY(pdev->heap);
        EndDocPrinter(printer);
        ClosePrinter(printer);
        hxt::test::ClearPrintedJobs();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    void StartDoc()
    {
        std::u16string doc = u"bench";
        DOC_INFO_1W info{doc.data(), nullptr, nullptr};
        StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
    }
    // Drops what the spooler has collected so that memory stays flat.
    void RestartDoc()
    {
        EndDocPrinter(printer);
        hxt::test::ClearPrintedJobs();
        StartDoc();
    }
};

// A mix of drawing commands; 16 per call.
void DrawBatch(PDEV* p, LONG i)
{
    static const BYTE text[] = "Label 0042";
    static const POINTL pts[4] = {{10, 10}, {400, 20}, {380, 300}, {15, 290}};
    HXL_newpath(p, nullptr);
    // The low 14 bits of i move the path on each call, so consecutive batches carry different
    // operands; i & 0xFF keeps the grey and colour values in 0..255, and i & 7 keeps the line
    // width in 0..7.
    HXL_moveto(p, i & 0x3FFF, 120, nullptr);
    HXL_lineto(p, 480, i & 0x3FFF, nullptr);
    HXL_curveto(p, 1, 2, 300, 400, 5000, 6000);
    HXL_closepath(p);
    HXL_rectangle(p, 10, 20, 3000, 4000);
    HXL_polyline(p, 4, pts);
    HXL_stroke(p);
    HXL_setgray(p, i & 0xFF, nullptr);
    HXL_setrgbcolor(p, 10, 200, i & 0xFF, nullptr);
    HXL_setlinewidth(p, DWORD(i & 7));
    HXL_fill(p);
    HXL_show(p, text, sizeof text - 1, FALSE, nullptr);
    HXL_scalefont(p, 48, nullptr);
    HXL_setclip(p, 0, 0, 4000, 6000);
    HXL_resetclip(p, nullptr);
}

// The batch stays inside the stream's buffer, which is then dropped: a null sink.
void Commands(benchmark::State& state, bool binary)
{
    Bench b;
    b.pdev->hxl.binary = binary;
    LONG i = 0;
    for (auto _ : state) {
        DrawBatch(b.pdev.get(), i++);
        // Called after each batch, so the buffer never fills and nothing reaches the spooler.
        Spool_InitBuf(b.pdev.get());
    }
    // Each iteration issues 16 commands, so items processed are commands.
    state.SetItemsProcessed(state.iterations() * 16);
}

void BM_CommandsText(benchmark::State& state) { Commands(state, false); }
void BM_CommandsBinary(benchmark::State& state) { Commands(state, true); }

// Data blocks of state.range(0) bytes through pswrite, Kvix_WriteSpool and the spooler.
void BM_DataBlocksToSpooler(benchmark::State& state)
{
    Bench b;
    b.pdev->hxl.binary = TRUE;
    std::vector<BYTE> data(size_t(state.range(0)));
    // Byte k is k * 31 truncated, e.g. k = 9 gives 279, stored as 23.
    for (size_t k = 0; k < data.size(); ++k)
        data[k] = BYTE(k * 31);
    size_t sent = 0;
    for (auto _ : state) {
        // Each block is announced with its length, written raw through pswrite and then closed.
        HXL_writedata(b.pdev.get(), DWORD(data.size()));
        pswrite(b.pdev.get(), data.data(), data.size());
        HXL_imageend(b.pdev.get());
        sent += data.size();
        // 4u << 20 is 4 MiB: every 1024 blocks of 4096 bytes or every 64 of 65536. The flush and
        // document restart are paused, so they stay out of the timing.
        if (sent >= (4u << 20)) {
            state.PauseTiming();
            Spool_Flush(b.pdev.get());
            b.RestartDoc();
            sent = 0;
            state.ResumeTiming();
        }
    }
    // The failure flag is checked once after the loop, so the timing loop runs in full even after
    // a stream failure.
    if (b.pdev->flags & PDEVF_FAILED)
        state.SkipWithError("the stream failed");
    // Only payload bytes are counted, not the command bytes around each block.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<BYTE> src(size_t(state.range(0)), 7), dst(size_t(state.range(0)));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        // DoNotOptimize and ClobberMemory keep the copy from being removed as a dead store.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_CommandsText);
BENCHMARK(BM_CommandsBinary);
// The same two sizes as BM_Memcpy, so the two throughputs compare directly.
BENCHMARK(BM_DataBlocksToSpooler)->Arg(4096)->Arg(65536);
BENCHMARK(BM_Memcpy)->Arg(4096)->Arg(65536);

BENCHMARK_MAIN();
