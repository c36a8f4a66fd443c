// Random records and bands through Vayo3Init, the three conversion entries, the halftone
// and Vayo3Close, with buffers sized as a caller sizes them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "static_backend.h"

namespace {

// Reader hands out fixed-size values from the fuzzer's bytes; once they run out, Get returns
// zero-filled values instead of failing, so every field below is set whatever the input length.
struct Reader {
    const uint8_t* p;
    size_t n;
    template <class T>
    T Get()
    {
        T v {};
        // k clamps the copy to the bytes left, so a short tail fills only the first bytes of v and
        // the rest stays zero.
        const size_t k = std::min(sizeof v, n);
        std::memcpy(&v, p, k);
        p += k, n -= k;
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in {data, size};
    tagCMMInfo r {};
    r.dwColors = in.Get<DWORD>();
    r.sAdjust[0] = in.Get<SHORT>(), r.sAdjust[1] = in.Get<SHORT>(), r.sAdjust[2] = in.Get<SHORT>(), r.sAdjust[3] = in.Get<SHORT>();
    r.sAdjustAll = in.Get<SHORT>();
    r.wMatching = in.Get<BYTE>() % 4, r.wInput = in.Get<BYTE>() % 6, r.wGamma = in.Get<BYTE>() % 5;
    r.wHalftone = in.Get<BYTE>() % 4, r.wTableSet = in.Get<BYTE>() % 6, r.wICM = in.Get<BYTE>() % 2;
    r.wMono = in.Get<BYTE>() % 2, r.wMonoTRC = in.Get<BYTE>() % 5, r.wEffect = in.Get<BYTE>() % 2;
    r.wEffectKind = in.Get<BYTE>() % 7, r.dwMaxDensity = in.Get<WORD>(), r.dwLayout = in.Get<BYTE>();
    r.wShade = in.Get<BYTE>() % 2;
    r.wShadeRowLen = in.Get<WORD>() % 2600;
    for (WORD& off : r.wShadeOffset)
        off = in.Get<WORD>() % 3000;
    // Six rows of wShadeRowLen signed bytes, sized from the clamped length.
    std::vector<signed char> shade(6 * size_t(r.wShadeRowLen));
    for (signed char& s : shade)
        s = in.Get<signed char>();
    // One input in four passes no shade table.
    r.pShade = in.Get<BYTE>() % 4 ? shade.data() : nullptr;
    const int form = in.Get<BYTE>() % 3;

    if (vayo3::Init(&r, vayo3test::kStaticBackend) == 1) {
        // At most two bands reuse the record Init prepared, stopping early once the input is
        // spent.
        for (int band = 0; band < 2 && in.n > 0; ++band) {
            r.wWidth = WORD(in.Get<WORD>() % 600);
            // Always 1 to 6 lines, never zero.
            r.wLines = WORD(1 + in.Get<BYTE>() % 6);
            r.wYOrigin = in.Get<WORD>();
            r.wInAlign = r.wOutAlign = WORD(in.Get<BYTE>() % 5);
            const size_t w = r.wWidth, h = r.wLines, planes = vayo3::PlaneCount(&r);
            const size_t step = form == 1 ? 4 : 3;
            // Form 2 takes three padded single-channel lines per row; the others take one line of
            // 3- or 4-byte pixels, e.g. 40 bytes before padding for width 10 in form 1.
            std::vector<BYTE> rgb((form == 2 ? 3 * vayo3::PadLine(w, r.wInAlign) : vayo3::PadLine(step * w, r.wInAlign)) * h);
            for (BYTE& b : rgb)
                b = in.Get<BYTE>();
            std::vector<WORD> work(vayo3::PadLine(2 * w, r.wOutAlign) / 2 * planes * h);
            // One bit per pixel: width 9 needs (9 + 7) / 8 = 2 bytes a line before padding.
            std::vector<BYTE> bits(vayo3::PadLine((w + 7) / 8, r.wOutAlign) * planes * h);
            (form == 0 ? Vayo3Execution : form == 1 ? Vayo3Exec32 : Vayo3ExecSen)(rgb.data(), work.data(), &r);
            Vayo3Halftone(work.data(), bits.data(), &r);
        }
    }
    // Close runs whether or not Init succeeded.
    vayo3::Close(&r, vayo3test::kStaticBackend);
    return 0;
}
