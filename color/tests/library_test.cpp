// Both images as their callers load them: vayo3 through its ordinals, vayo3k by name as the
// rendering driver binds it; what Vayo3Init does to the record; allocation and release.
#include <gtest/gtest.h>

#include "memory_control.h"
#include "win/eng.h"
#include "vayo3_api.h"

namespace {

using namespace vayo3test;

// Every test reaches the user build through this one accessor, so all of them share whatever state
// that build keeps between calls.
Api& Lib() { return UserLibrary(); }

// vayo3k loaded as the rendering driver loads it: EngLoadImage of the image in the driver's
// folder, the calls found by name.
KernelApi& Kernel()
{
    // The lambda runs only on the first call, so the image is loaded and its calls are looked up
    // once for the whole test run; nothing here unloads it.
    static KernelApi* k = [] {
        auto* api = new KernelApi;
        api->image = EngLoadImage(const_cast<LPWSTR>(u"C:\\WINNT\\System32\\spool\\DRIVERS\\W32X86\\3\\vayo3k.DLL"));
        // EXPECT rather than ASSERT, because gtest's fatal assertions may only be used in
        // functions returning void and this lambda returns a pointer.
        EXPECT_NE(api->image, nullptr);
        // Captures api by reference so each lookup goes through the engine handle just stored,
        // never through the module loader.
        auto get = [&](const char* n) { return EngFindImageProcAddress(api->image, const_cast<LPSTR>(n)); };
        // Each pointer is cast to the type of the function declared in vayo3_api.h, so calls
        // through KernelApi are checked against the same signatures as the user build's.
        api->Vayo3Init = reinterpret_cast<decltype(&::Vayo3Init)>(get("Vayo3Init"));
        api->Vayo3Execution = reinterpret_cast<decltype(&::Vayo3Execution)>(get("Vayo3Execution"));
        api->Vayo3Exec32 = reinterpret_cast<decltype(&::Vayo3Exec32)>(get("Vayo3Exec32"));
        api->Vayo3ExecSen = reinterpret_cast<decltype(&::Vayo3ExecSen)>(get("Vayo3ExecSen"));
        api->Vayo3Halftone = reinterpret_cast<decltype(&::Vayo3Halftone)>(get("Vayo3Halftone"));
        api->Vayo3Close = reinterpret_cast<decltype(&::Vayo3Close)>(get("Vayo3Close"));
        // The same image through the module loader, for what the engine does not offer.
        api->module = LoadLibraryA("vayo3k.dll");
        return api;
    }();
    return *k;
}

// The user build must answer a by-name lookup with the very address its ordinal binding produced,
// must not export ordinal 35, and must carry its tables as typed resources.
TEST(ColorLibrary, UserBuildResolvesEveryOrdinal)
{
    Api& a = Lib();
    ASSERT_NE(a.module, nullptr);
    // ProcAs turns the lookup result into a plain pointer so it can be compared with the bound
    // member.
    EXPECT_EQ(hxt::module::ProcAs<void*>(GetProcAddress(a.module, "Vayo3Halftone")), reinterpret_cast<void*>(a.Vayo3Halftone));
    EXPECT_EQ(GetProcAddress(a.module, MAKEINTRESOURCEA(35)), nullptr);
    // Its tables are resources of the image.
    HRSRC r = FindResourceA(a.module, MAKEINTRESOURCEA(164), "VAYO3DITHER");
    ASSERT_NE(r, nullptr);
    // 6 * 16 * 2432 = 96 * 2432 = 233472 bytes.
    EXPECT_EQ(SizeofResource(a.module, r), 6u * 16 * 2432);
    EXPECT_NE(FindResourceA(a.module, MAKEINTRESOURCEA(132), "VAYO3MASK"), nullptr);
}

// The kernel build must export the six main calls by name and a DriverEntry, and nothing else that
// is checked here: no internal helper names, no ordinal 1 and no dither resource.
TEST(ColorLibrary, KernelBuildExportsTheMainCallsByNameOnly)
{
    KernelApi& k = Kernel();
    ASSERT_NE(k.image, nullptr);
    ASSERT_NE(k.module, nullptr);
    for (auto* p : {reinterpret_cast<void*>(k.Vayo3Init), reinterpret_cast<void*>(k.Vayo3Execution),
                    reinterpret_cast<void*>(k.Vayo3Exec32), reinterpret_cast<void*>(k.Vayo3ExecSen),
                    reinterpret_cast<void*>(k.Vayo3Halftone), reinterpret_cast<void*>(k.Vayo3Close)})
        EXPECT_NE(p, nullptr);
    auto entry = hxt::module::ProcAs<LONG (*)(void*, void*)>(GetProcAddress(k.module, "DriverEntry"));
    ASSERT_NE(entry, nullptr);
    // Called with two null arguments, DriverEntry must still report 0.
    EXPECT_EQ(entry(nullptr, nullptr), 0);
    for (const char* hidden : {"Vayo3Fast4Colors", "Vayo3Dither", "Vayo3DitherCM", "Vayo3InitCallVB", "Vayo3Ned",
                               "Vayo4CMMMain", "Vayo4CMMNed", "Vayo4CMMNedInit"})
        EXPECT_EQ(GetProcAddress(k.module, hidden), nullptr) << hidden;
    EXPECT_EQ(GetProcAddress(k.module, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(FindResourceA(k.module, MAKEINTRESOURCEA(164), "VAYO3DITHER"), nullptr);
}

// dwColors is normalised: 2 and 0x1FF become 1, but 0x80000000 becomes 0, so only the bits below
// the top one decide.
TEST(ColorLibrary, InitNormalisesTheRecord)
{
    Api& a = Lib();
    struct Case {
        DWORD colors;
        DWORD wantColors;
    } inks[] = {{0, 0}, {1, 1}, {0x80000001u, 1}, {0x80000000u, 0}, {2, 1}, {0x1FF, 1}};
    for (auto c : inks) {
        tagCMMInfo r = Record(c.colors, 0);
        ASSERT_EQ(a.Vayo3Init(&r), 1);
        EXPECT_EQ(r.dwColors, c.wantColors) << std::hex << c.colors;
        // Six inks always come with their split curves.
        EXPECT_EQ(r.pInk != nullptr, c.wantColors == 1);
        EXPECT_EQ(a.Vayo3Close(&r), 1);
    }

    tagCMMInfo r = Record(0, 0);
    // With halftone 0, sAdjustAll is added to each channel and the sum is capped: 40 + 20 = 60 is
    // cut to 50, while -45 + 20 = -25 and 10 + 20 = 30 pass unchanged.
    r.sAdjust[0] = 40, r.sAdjust[1] = 0, r.sAdjust[2] = -45, r.sAdjust[3] = 10;
    r.sAdjustAll = 20;
    r.dwLayout = 7;
    ASSERT_EQ(a.Vayo3Init(&r), 1);
    EXPECT_EQ(r.sAdjust[0], 50);
    EXPECT_EQ(r.sAdjust[1], 20);
    EXPECT_EQ(r.sAdjust[2], -25);
    EXPECT_EQ(r.sAdjust[3], 30);
    EXPECT_EQ(r.sAdjustAll, 20);
    // A layout of 7 is out of range and is reset to 0.
    EXPECT_EQ(r.dwLayout, 0u);
    EXPECT_EQ(r.wPhotoLift, 1);
    EXPECT_NE(r.pDither, nullptr);
    EXPECT_EQ(r.pErrLine, nullptr);
    a.Vayo3Close(&r);

    // With halftone 1 and the third Record argument set, the adjustments are left as given, photo
    // lift is cleared, and the error-diffusion line and table are allocated.
    tagCMMInfo keep = Record(0, 1, 1);
    keep.sAdjust[0] = 70, keep.sAdjust[2] = -90;
    ASSERT_EQ(a.Vayo3Init(&keep), 1);
    EXPECT_EQ(keep.sAdjust[0], 70);
    EXPECT_EQ(keep.sAdjust[2], -90);
    EXPECT_EQ(keep.wPhotoLift, 0);
    EXPECT_NE(keep.pErrLine, nullptr);
    EXPECT_NE(keep.pErrTbl, nullptr);
    a.Vayo3Close(&keep);
}

// A density of 0 picks the table set's limit (4095 for sets 0, 1 and unknown set 9, 3071 for sets
// 2 and 3, 2866 for set 4). A nonzero density is kept, but above 4095 it becomes 4095 even for set
// 4. Mono always gets 4095.
TEST(ColorLibrary, DensityLimitAndShadingFields)
{
    Api& a = Lib();
    struct Case {
        WORD set, mono;
        DWORD density, want;
    } cases[] = {{0, 0, 0, 4095}, {1, 0, 0, 4095}, {2, 0, 0, 3071}, {3, 0, 0, 3071}, {4, 0, 0, 2866},
                 {9, 0, 0, 4095}, {4, 0, 5000, 4095}, {4, 0, 1000, 1000}, {4, 1, 1000, 4095}};
    for (auto c : cases) {
        tagCMMInfo r = Record(0, 0);
        r.wTableSet = c.set, r.wMono = c.mono, r.dwMaxDensity = c.density;
        ASSERT_EQ(a.Vayo3Init(&r), 1);
        EXPECT_EQ(r.dwMaxDensity, c.want) << c.set << " " << c.density;
        a.Vayo3Close(&r);
    }

    signed char shade[6 * 2432] = {};
    tagCMMInfo on = Record(1, 0);
    on.wShade = 1;
    on.wShadeRowLen = 2432;
    on.wShadeOffset[0] = 3000;
    on.wShadeOffset[1] = 100;
    // Vayo3InitCallVB takes the shading rows from the caller: pShade points at the given buffer,
    // the first offset is rewritten from 3000 to 16, and the second is kept.
    ASSERT_EQ(a.Vayo3InitCallVB(&on, shade), 1);
    EXPECT_EQ(on.pShade, shade);
    EXPECT_EQ(on.wShadeOffset[0], 16);
    EXPECT_EQ(on.wShadeOffset[1], 100);
    a.Vayo3Close(&on);

    // Plain Init asks for shading with no table to use, so shading is switched off and the row
    // length zeroed.
    tagCMMInfo nullShade = Record(0, 0);
    nullShade.wShade = 1;
    nullShade.wShadeRowLen = 2432;
    ASSERT_EQ(a.Vayo3Init(&nullShade), 1);
    EXPECT_EQ(nullShade.wShade, 0);
    EXPECT_EQ(nullShade.wShadeRowLen, 0);
    a.Vayo3Close(&nullShade);

    // With shading off, a supplied table and row length are dropped rather than kept.
    tagCMMInfo off = Record(0, 0);
    off.wShade = 0;
    off.wShadeRowLen = 2432;
    off.pShade = shade;
    ASSERT_EQ(a.Vayo3Init(&off), 1);
    EXPECT_EQ(off.pShade, nullptr);
    EXPECT_EQ(off.wShadeRowLen, 0);
    a.Vayo3Close(&off);
}

// Counts Global blocks that Init adds per combination, for example 4 for the plain record, 5 once
// six inks add the ink block, and 1 for mono with six inks.
TEST(ColorLibrary, BlocksPerSettingAndTheirRelease)
{
    Api& a = Lib();
    struct Case {
        DWORD colors;
        WORD mono, matching, icm, halftone;
        size_t blocks;  // gamma, mask, ucabg, ink, trc, error lines
    } cases[] = {
        {0, 0, 0, 0, 0, 4}, {1, 0, 0, 0, 0, 5}, {1, 0, 1, 0, 1, 6}, {0, 0, 2, 0, 0, 2},
        {0, 0, 0, 1, 2, 4}, {1, 1, 0, 0, 0, 1}, {0, 1, 0, 0, 1, 2},
    };
    for (auto c : cases) {
        // The difference against this baseline isolates the blocks Init itself allocated.
        size_t live = hxt::test::LiveBlocks(hxt::test::MemKind::Global);
        tagCMMInfo r = Record(c.colors, c.halftone, c.matching);
        r.wMono = c.mono, r.wICM = c.icm;
        ASSERT_EQ(a.Vayo3Init(&r), 1);
        EXPECT_EQ(hxt::test::LiveBlocks(hxt::test::MemKind::Global) - live, c.blocks)
            << c.colors << c.mono << c.matching << c.icm << c.halftone;
        EXPECT_EQ(a.Vayo3Close(&r), 1);
        // Close must return the count to the baseline and null the freed pointers, so a record is
        // left reusable.
        EXPECT_EQ(hxt::test::LiveBlocks(hxt::test::MemKind::Global), live);
        EXPECT_EQ(r.pGamma, nullptr);
        EXPECT_EQ(r.pTRC, nullptr);
        EXPECT_EQ(r.pErrLine, nullptr);
    }
}

// Record(1, 1, 1) is the six-block case above. Failure settings 1 to 6 make Init return 0, and
// setting 7 lets it succeed. In both builds, Close after a failed Init still returns 1 and frees
// whatever was allocated before the failure.
TEST(ColorLibrary, FailedAllocationFailsInitAndCloseStillReleases)
{
    Api& a = Lib();
    KernelApi& k = Kernel();
    for (bool kernel : {false, true}) {
        for (long n = 1; n <= 7; ++n) {
            size_t live = hxt::test::LiveBlocks();
            tagCMMInfo r = Record(1, 1, 1);
            LONG rc;
            {
                // The failure setting lives only for this scope, so the Close below allocates and
                // frees normally.
                hxt::test::ScopedAllocationFailure fail(n);
                rc = kernel ? k.Vayo3Init(&r) : a.Vayo3Init(&r);
            }
            EXPECT_EQ(rc, n <= 6 ? 0 : 1) << "allocation " << n;
            EXPECT_EQ(kernel ? k.Vayo3Close(&r) : a.Vayo3Close(&r), 1);
            EXPECT_EQ(hxt::test::LiveBlocks(), live);
        }
    }
}

// Close frees in a fixed order and returns 0 at the first pointer it cannot release. Here that is
// the mask, so error lines and gamma are gone while UCABG and TRC remain.
TEST(ColorLibrary, UserCloseStopsAtABlockItCannotRelease)
{
    Api& a = Lib();
    size_t live = hxt::test::LiveBlocks(hxt::test::MemKind::Global);
    tagCMMInfo r = Record(0, 1);
    ASSERT_EQ(a.Vayo3Init(&r), 1);
    SHORT* mask = r.pMask;
    std::vector<SHORT> notABlock(4096);
    // A pointer 1024 elements into a vector is not the start of any block, so releasing it fails.
    r.pMask = notABlock.data() + 1024;
    EXPECT_EQ(a.Vayo3Close(&r), 0);
    // Released before the failure: error lines and gamma; kept from it on.
    EXPECT_EQ(r.pErrLine, nullptr);
    EXPECT_EQ(r.pGamma, nullptr);
    EXPECT_NE(r.pUCABG, nullptr);
    EXPECT_NE(r.pTRC, nullptr);
    r.pMask = mask;
    // With the real mask restored, a second Close finishes the remaining blocks and the count
    // returns to its baseline.
    EXPECT_EQ(a.Vayo3Close(&r), 1);
    EXPECT_EQ(hxt::test::LiveBlocks(hxt::test::MemKind::Global), live);
}

TEST(ColorLibrary, CloseTwiceAndLateHalftoneAreHarmless)
{
    Api& a = Lib();
    tagCMMInfo r = Record(0, 1);
    ASSERT_EQ(a.Vayo3Init(&r), 1);
    r.wWidth = 64, r.wLines = 2;
    std::vector<BYTE> rgb = RgbBand(64, 2, [](int, int) { return std::tuple {10, 20, 30}; });
    std::vector<WORD> work(WorkLineWords(64) * 4 * 2);
    // Filled with 0xAA so that output cleared by Halftone can be told apart from untouched bytes.
    std::vector<BYTE> bits(BitLineBytes(64) * 4 * 2, 0xAA);
    EXPECT_EQ(a.Vayo3Execution(rgb.data(), work.data(), &r), 1);
    EXPECT_EQ(a.Vayo3Close(&r), 1);
    EXPECT_EQ(r.pErrLine, nullptr);
    // A second Close on an already closed record still returns 1.
    EXPECT_EQ(a.Vayo3Close(&r), 1);
    // Halftone after Close still returns 1 and writes zeros over every byte of the four-plane,
    // two-line buffer.
    EXPECT_EQ(a.Vayo3Halftone(work.data(), bits.data(), &r), 1);
    for (BYTE b : bits)
        ASSERT_EQ(b, 0);
}

// The kernel build allocates NonCached blocks, 4 for the plain record, and set 4 gives it density
// 2866.
TEST(ColorLibrary, KernelBuildUsesNonCachedMemoryAndSetZeroForHighSets)
{
    KernelApi& k = Kernel();
    Api& a = Lib();
    size_t live = hxt::test::LiveBlocks(hxt::test::MemKind::NonCached);
    tagCMMInfo kr = Record(0, 0);
    kr.wTableSet = 4;
    ASSERT_EQ(k.Vayo3Init(&kr), 1);
    EXPECT_EQ(kr.dwMaxDensity, 2866u);
    EXPECT_EQ(hxt::test::LiveBlocks(hxt::test::MemKind::NonCached) - live, 4u);
    tagCMMInfo ur = Record(0, 0);
    // The user record keeps table set 0 but takes the same explicit limit, so equal work planes
    // show the kernel build converts set 4 with set 0's tables.
    ur.dwMaxDensity = 2866;
    ASSERT_EQ(a.Vayo3Init(&ur), 1);

    const WORD w = 97, h = 5;
    auto rgb = RgbBand(w, h, [](int x, int y) { return std::tuple {x * 2, 255 - x, y * 40}; });
    // Each build gets its own copy of the band, since Execution takes the input through a
    // non-const pointer.
    auto rgb2 = rgb;
    std::vector<WORD> kw(WorkLineWords(w) * 4 * h), uw(kw.size());
    kr.wWidth = ur.wWidth = w;
    kr.wLines = ur.wLines = h;
    k.Vayo3Execution(rgb.data(), kw.data(), &kr);
    a.Vayo3Execution(rgb2.data(), uw.data(), &ur);
    EXPECT_EQ(kw, uw);
    EXPECT_EQ(k.Vayo3Close(&kr), 1);
    a.Vayo3Close(&ur);
    EXPECT_EQ(hxt::test::LiveBlocks(hxt::test::MemKind::NonCached), live);
}

// Both images, every ink set, halftone method, output layout and input form: the kernel
// build's planes equal the user build's (table sets 0..2 are the same tables), and the band
// is really printed.
TEST(ColorLibrary, KernelImageConvertsEveryInkSetLayoutAndHalftone)
{
    Api& a = Lib();
    KernelApi& k = Kernel();
    ASSERT_NE(k.Vayo3Init, nullptr);
    const WORD w = 203, h = 9;
    // A pattern that varies along both axes and wraps each channel into 0..255.
    auto px = [](int x, int y) { return std::tuple {(x * 5 + y * 9) & 255, (255 - x * 3) & 255, (x * y) & 255}; };
    for (int inks = 0; inks < 3; ++inks)
        for (WORD halftone = 0; halftone < 3; ++halftone)
            for (DWORD layout = 0; layout < 3; ++layout)
                for (int form = 0; form < 3; ++form) {
                    const std::string what = "inks " + std::to_string(inks) + " halftone " + std::to_string(halftone) +
                                             " layout " + std::to_string(layout) + " form " + std::to_string(form);
                    // inks 1 selects six inks and inks 2 mono; form % 2 fills the third Record
                    // argument, and form also picks table sets 0..2.
                    tagCMMInfo ur = Record(inks == 1 ? 1 : 0, halftone, WORD(form % 2));
                    ur.wMono = inks == 2;
                    ur.dwLayout = layout;
                    ur.wTableSet = WORD(form);
                    tagCMMInfo kr = ur;
                    ASSERT_EQ(a.Vayo3Init(&ur), 1) << what;
                    ASSERT_EQ(k.Vayo3Init(&kr), 1) << what;
                    const size_t planes = PlaneCount(ur);
                    std::vector<BYTE> ubits(BitLineBytes(w) * planes * h * 2), kbits(ubits.size());
                    // Two bands, at y0 = 0 and y0 = 9; wYOrigin tells the library where each band
                    // starts in the page.
                    for (WORD y0 = 0; y0 < 2 * h; y0 = WORD(y0 + h)) {
                        for (tagCMMInfo* r : {&ur, &kr})
                            r->wWidth = w, r->wLines = h, r->wYOrigin = y0;
                        // Form 1 packs four bytes per pixel and form 0 three. Form 2 is planar:
                        // each line is three single-byte rows, one per channel.
                        const size_t step = form == 1 ? 4 : 3;
                        std::vector<BYTE> band(form == 2 ? 3 * RgbLineBytes(w, 1) * h : RgbLineBytes(w, step) * h);
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x) {
                                auto [cr, cg, cb] = px(x, y0 + y);
                                const BYTE c[3] = {BYTE(cr), BYTE(cg), BYTE(cb)};
                                for (int ch = 0; ch < 3; ++ch)
                                    band[form == 2 ? (3 * y + ch) * RgbLineBytes(w, 1) + x : y * RgbLineBytes(w, step) + step * x + ch] = c[ch];
                            }
                        std::vector<BYTE> kband = band;
                        std::vector<WORD> uw(WorkLineWords(w) * planes * h), kw(uw.size());
                        auto exec = [&](auto& api, BYTE* in, WORD* out, tagCMMInfo* r) {
                            return form == 0 ? api.Vayo3Execution(in, out, r) : form == 1 ? api.Vayo3Exec32(in, out, r)
                                                                                          : api.Vayo3ExecSen(in, out, r);
                        };
                        ASSERT_EQ(exec(a, band.data(), uw.data(), &ur), 1);
                        ASSERT_EQ(exec(k, kband.data(), kw.data(), &kr), 1);
                        ASSERT_EQ(uw, kw) << what;
                        // The first band fills the first half of the bit buffer and the second
                        // band fills the second half.
                        BYTE* ub = ubits.data() + (y0 ? ubits.size() / 2 : 0);
                        BYTE* kb = kbits.data() + (y0 ? kbits.size() / 2 : 0);
                        ASSERT_EQ(a.Vayo3Halftone(uw.data(), ub, &ur), 1);
                        ASSERT_EQ(k.Vayo3Halftone(kw.data(), kb, &kr), 1);
                    }
                    EXPECT_EQ(ubits, kbits) << what;
                    size_t dots = 0;
                    for (BYTE b : kbits)
                        dots += size_t(__builtin_popcount(b));
                    // The band must actually print: there must be more set bits than bytes, on
                    // average over one dot per output byte.
                    EXPECT_GT(dots, ubits.size()) << what;
                    EXPECT_EQ(a.Vayo3Close(&ur), 1);
                    EXPECT_EQ(k.Vayo3Close(&kr), 1);
                }
}

}  // namespace
