// The layout engine driven by any input: a layout record and a paper format as a device mode
// would give them, then a run of engine calls whose pages and headers carry the input's bytes
// through the engine's spool file to the spooler.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_sandbox.h"
#include "render/layout/kvix.h"
#include "spool_control.h"
#include "win/spool.h"

namespace {

struct Input {
    const uint8_t* p;
    size_t n;
    bool Take(void* out, size_t size)
    {
        if (n < size)
            return false;
        std::memcpy(out, p, size);
        p += size, n -= size;
        return true;
    }
    uint8_t Byte()
    {
        uint8_t b = 0;
        Take(&b, 1);
        return b;
    }
    // Up to `most` bytes of the input, as a piece a call carries.
    std::vector<uint8_t> Piece(size_t most)
    {
        size_t len = std::min<size_t>(Byte() % (most + 1), n);
        std::vector<uint8_t> v(p, p + len);
        p += len, n -= len;
        return v;
    }
};

HANDLE Printer()
{
    static HANDLE printer = [] {
        fuzzsandbox::Root();
        hxt::test::AddPrinter(u"Fuzz", u"HXT Driver", u"FILE:");
        HANDLE h = nullptr;
        OpenPrinterW(u"Fuzz", &h, nullptr);
        InitLayouter();
        return h;
    }();
    return printer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    LAYOUT layout{};
    PAPERFORMAT2 paper{};
    if (!in.Take(&layout, sizeof layout) || !in.Take(&paper, sizeof paper))
        return 0;
    // Every copy is a page written again: a few reach every path, billions only take time.
    layout.copies %= 8;
    HANDLE printer = Printer();
    std::u16string doc = u"fuzz";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    if (!StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)))
        return 0;
    if (Kvix_OpenJob(printer, &layout, &paper) == LONG_PTR(printer)) {
        for (int step = 0; step < 64 && in.n; ++step) {
            switch (in.Byte() % 12) {
            case 0: Kvix_StartSpoolPage(printer); break;
            case 1: {
                std::vector<uint8_t> b = in.Piece(255);
                Kvix_WriteSpool(printer, b.data(), b.size());
                break;
            }
            case 2: Kvix_EndSpoolPage(printer); break;
            case 3: {
                std::vector<uint8_t> a = in.Piece(32), b = in.Piece(32);
                HEADERSEGMENT seg[2] = {{DWORD(a.size()), a.data(), LONG(in.Byte() % 8)},
                                        {DWORD(b.size()), b.data(), LONG(in.Byte() % 8)}};
                if (layout.layoutVersion > 0x100)
                    Kvix_SetPageHeader(printer, seg, 2);
                else
                    Kvix_SetPageHeader(printer, a.data(), LONG(a.size()));
                break;
            }
            case 4: {
                std::vector<uint8_t> b = in.Piece(32);
                Kvix_SetPageFooter(printer, b.data(), b.size());
                break;
            }
            case 5: {
                std::vector<uint8_t> b = in.Piece(32);
                Kvix_SetJobHeader(printer, b.data(), b.size());
                break;
            }
            case 6: {
                std::vector<uint8_t> b = in.Piece(32);
                Kvix_SetJobFooter(printer, b.data(), b.size());
                break;
            }
            case 7: {
                LAYOUT l = layout;
                in.Take(&l, sizeof l);
                Kvix_ChangeLayoutData(printer, &l);
                break;
            }
            case 8: {
                PAPERFORMAT2 p2 = paper;
                in.Take(&p2, sizeof p2);
                Kvix_ChangePaperFormat(printer, &p2);
                break;
            }
            case 9: {
                PAPERFORMAT page{}, sheet{};
                POINTL off{};
                LONG rotation = 0, side = 0;
                in.Take(&page, sizeof page);
                Kvix_GetOffset(printer, &page, &off);
                Kvix_GetOrientation(printer, &page, &sheet);
                Kvix_GetPageOrientation(printer, &page, &rotation);
                Kvix_GetPageSide(printer, &side);
                break;
            }
            case 10: {
                PAPERFORMAT page{}, out{};
                LONG rotation = 0;
                in.Take(&page, sizeof page);
                ConvertSize(&layout, &page, &paper, &out);
                ConvertRotation(&layout, &page, &paper, &rotation);
                TrueConvertSize(&layout, &page, &paper, &out);
                break;
            }
            default: break;
            }
        }
        if (in.Byte() & 1)
            Kvix_CloseJob(printer);
        else
            Kvix_DeleteJob(printer);
    }
    EndDocPrinter(printer);
    hxt::test::ClearPrintedJobs();
    return 0;
}
