// Tones and hues of a raster print. A page of patches (a grey ramp, the primaries and
// secondaries, orange, skin tones, 50 % tints) is printed by the sample printer in raster mode
// with four and six inks at its default settings and drawn by the job viewer's ideal inks; the
// same patches go through Ghostscript's own conversion to CMYK (tiff32nc, its default
// profiles), drawn with the same inks, each ink letting through (1 - coverage) of the channels
// it absorbs. Our print must be at least as close to the document as Ghostscript's (mean
// distance over the patches), every grey within 24 levels and every hue within 10 degrees;
// beside them the 24 patches of a colour checker, and the mean CIEDE2000 difference from the
// document over the checker, the greys and the skin tones stays within 3.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emf_writer.h"
#include "jobreader.h"
#include "page_view.h"
#include "program.h"
#include "sandbox_fixture.h"

namespace pv = hxt::pageview;
namespace jr = hxt::jobreader;

namespace {

using Rgb = std::array<double, 3>;

// One document colour in sRGB levels 0..255. Greys take the grey branch of the test before hue is
// looked at, so hue matters only for coloured patches.
struct Patch {
    const char* name;
    int r, g, b;
    bool hue = true;    // its hue is held to 10 degrees
    // Greys, skin tones and checker patches are judged (36 of them); the saturated primaries,
    // secondaries, tints and darks are held only to their hue.
    bool judged = true;  // counts in the mean CIEDE2000 difference
};

// 52 patches laid out six to a row, filling 8 full rows and 4 cells of the ninth; the order fixes
// each patch's place through PatchBox.
const Patch kPatches[] = {
    {"grey 0", 0, 0, 0},          {"grey 32", 32, 32, 32},         {"grey 64", 64, 64, 64},
    {"grey 96", 96, 96, 96},      {"grey 128", 128, 128, 128},     {"grey 160", 160, 160, 160},
    {"grey 192", 192, 192, 192},  {"grey 224", 224, 224, 224},     {"red", 255, 0, 0, true, false},
    {"green", 0, 255, 0, true, false}, {"blue", 0, 0, 255, true, false}, {"cyan", 0, 255, 255, true, false},
    {"magenta", 255, 0, 255, true, false}, {"yellow", 255, 255, 0, true, false}, {"orange", 255, 128, 0, true, false},
    {"light skin", 255, 219, 172}, {"skin", 224, 172, 150},        {"tan skin", 198, 134, 66},
    {"dark skin", 141, 85, 36},   {"red 50 %", 255, 128, 128, true, false}, {"green 50 %", 128, 255, 128, true, false},
    {"blue 50 %", 128, 128, 255, true, false}, {"cyan 50 %", 128, 255, 255, true, false},
    {"magenta 50 %", 255, 128, 255, true, false}, {"yellow 50 %", 255, 255, 128, true, false},
    {"dark red", 128, 0, 0, true, false}, {"dark green", 0, 128, 0, true, false}, {"dark blue", 0, 0, 128, true, false},
    // The colour checker's patches in sRGB.
    {"checker dark skin", 115, 82, 68, false},      {"checker light skin", 194, 150, 130, false},
    {"checker blue sky", 98, 122, 157, false},      {"checker foliage", 87, 108, 67, false},
    {"checker blue flower", 133, 128, 177, false},  {"checker bluish green", 103, 189, 170, false},
    {"checker orange", 214, 126, 44, false},        {"checker purplish blue", 80, 91, 166, false},
    {"checker moderate red", 193, 90, 99, false},   {"checker purple", 94, 60, 108, false},
    {"checker yellow green", 157, 188, 64, false},  {"checker orange yellow", 224, 163, 46, false},
    {"checker blue", 56, 61, 150, false},           {"checker green", 70, 148, 73, false},
    {"checker red", 175, 54, 60, false},            {"checker yellow", 231, 199, 31, false},
    {"checker magenta", 187, 86, 149, false},       {"checker cyan", 8, 133, 161, false},
    {"checker white", 243, 243, 242, false},        {"checker neutral 8", 200, 200, 200, false},
    {"checker neutral 6.5", 160, 160, 160, false},  {"checker neutral 5", 122, 122, 121, false},
    {"checker neutral 3.5", 85, 85, 85, false},     {"checker black", 52, 52, 52, false},
};
constexpr int kPatchCount = int(sizeof kPatches / sizeof kPatches[0]);

// Page of 96 x 145 mm in 0.1 mm units: a black frame from 40 to 920 across and 40 to 1410
// down, white inside from 60 to 900 and 60 to 1390, the patches in 6 columns of 140 and 9
// rows of 147 units.
constexpr int kFrame0 = 40, kFrameX1 = 920, kFrameY1 = 1410, kInner = 60, kCellW = 140, kCellH = 147, kColumns = 6;

// Patch i sits in column i % 6 and row i / 6, inset 15 units on every side, giving a 110 x 117
// box; for i = 7, l = 60 + 140 + 15 = 215, t = 60 + 147 + 15 = 222, r = 325, b = 339.
void PatchBox(int i, int* l, int* t, int* r, int* b)
{
    *l = kInner + (i % kColumns) * kCellW + 15, *t = kInner + (i / kColumns) * kCellH + 15;
    *r = *l + kCellW - 30, *b = *t + kCellH - 30;
}

// Builds the same page twice, as an EMF for the sample printer and as PostScript for Ghostscript,
// both in 0.1 mm units measured down from the top.
void Document(hxt::test::Bytes* emf, std::string* ps)
{
    // The PostScript page is 272 x 411 points; translating to the top edge and scaling by 72/254
    // with y negated makes one PostScript unit 0.1 mm, counted downwards like the EMF.
    hxt::test::EmfWriter e({0, 0, 9596, 14499}, {2540, 2540}, {254, 254}, 4);
    *ps = "%!PS\n<< /PageSize [272 411] >> setpagedevice\n0 411 translate 72 254 div dup neg scale\n";
    // With the null pen, rectangles get no outline, so only the brush colours the page.
    e.NullPen();
    auto fill = [&](int l, int t, int r, int b, int red, int green, int blue) {
        // The brush colour is a COLORREF, red in the low byte and blue in the third.
        e.Brush(1, uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16);
        e.Select(1);
        e.Rect(l, t, r + 1, b + 1);  // the null pen leaves the last row and column out
        // Deleting the brush after each rectangle frees index 1, so the next Brush call can create
        // it again.
        e.Rec(40, {1});              // DELETEOBJECT
        char line[160];
        // rectfill takes a width and height of r - l and b - t, covering l..r, the same area the
        // EMF rectangle gets with its r + 1 and b + 1.
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f setrgbcolor %d %d %d %d rectfill\n", red / 255.0,
                      green / 255.0, blue / 255.0, l, t, r - l, b - t);
        *ps += line;
    };
    // Black frame first, then white over it from 60 to 900 and 60 to 1390, leaving a 20-unit black
    // border; reversing the two would hide the frame that Measure looks for.
    fill(kFrame0, kFrame0, kFrameX1, kFrameY1, 0, 0, 0);
    fill(kInner, kInner, kFrameX1 - 20, kFrameY1 - 20, 255, 255, 255);
    // Patches come last, so they lie on the white inside the frame.
    for (int i = 0; i < kPatchCount; ++i) {
        int l, t, r, b;
        PatchBox(i, &l, &t, &r, &b);
        fill(l, t, r, b, kPatches[i].r, kPatches[i].g, kPatches[i].b);
    }
    *ps += "showpage\n";
    *emf = e.Done();
}

// The mean colour of each patch's middle half, the page mapped through the black frame's box.
std::vector<Rgb> Measure(const pv::PagePicture& p, std::string* problem)
{
    // Starts the box inverted, so that with no dark pixel x1 - x0 stays negative and the check
    // below fails.
    int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
            // Any pixel darker than 64 in all three channels counts; dark patches lie inside the
            // frame, so the box found is still the frame's.
            if (c[0] < 64 && c[1] < 64 && c[2] < 64)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    // A box under 100 pixels across or down is taken as no frame, including a page with no dark
    // pixel at all.
    if (x1 - x0 < 100 || y1 - y0 < 100)
        return *problem = "no frame on the page", std::vector<Rgb>{};
    // Pixels per 0.1 mm unit, from the frame's 880 x 1370 units; a frame 1040 pixels wide gives sx
    // = 1040 / 880, about 1.18.
    const double sx = (x1 + 1 - x0) / double(kFrameX1 - kFrame0), sy = (y1 + 1 - y0) / double(kFrameY1 - kFrame0);
    std::vector<Rgb> out;
    for (int i = 0; i < kPatchCount; ++i) {
        int l, t, r, b;
        PatchBox(i, &l, &t, &r, &b);
        const int w = r - l, h = b - t;
        // The middle half runs from a quarter to three quarters of the box; for patch 0, l = 75
        // and w = 110, so w / 4 = 27 and px0 = x0 + int(62 * sx).
        const int px0 = x0 + int((l + w / 4 - kFrame0) * sx), px1 = x0 + int((r - w / 4 - kFrame0) * sx);
        const int py0 = y0 + int((t + h / 4 - kFrame0) * sy), py1 = y0 + int((b - h / 4 - kFrame0) * sy);
        Rgb sum{};
        // Half-open ranges: columns px0 to px1 - 1 and rows py0 to py1 - 1.
        for (int y = py0; y < py1; ++y)
            for (int x = px0; x < px1; ++x)
                for (int k = 0; k < 3; ++k)
                    sum[k] += p.rgb[(size_t(y) * p.width + x) * 3 + k];
        for (double& s : sum)
            s /= double(px1 - px0) * (py1 - py0);
        out.push_back(sum);
    }
    return out;
}

// Ghostscript's CMYK of each patch, drawn with ideal inks.
std::vector<Rgb> Ghostscript(const std::string& ps, const std::string& dir, std::string* problem)
{
    const std::string psFile = dir + "/patches.ps", tiff = dir + "/patches.tif";
    std::ofstream(psFile) << ps;
    const std::string gs = hxt::test::FindProgram("gs");
    // tiff32nc writes 8-bit CMYK; at -r72 one pixel is one point, so the page comes out 272 x 411
    // pixels.
    if (hxt::test::RunCommand({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiff32nc", "-r72", "-o", tiff,
                               psFile}) != 0)
        return *problem = "gs made no TIFF", std::vector<Rgb>{};
    TIFF* t = TIFFOpen(tiff.c_str(), "r");
    if (!t)
        return *problem = "gs's TIFF does not open", std::vector<Rgb>{};
    uint32_t width = 0, height = 0;
    uint16_t samples = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // One buffer per row, sized by libtiff for the file's own scanline layout.
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(size_t(TIFFScanlineSize(t))));
    // Scanlines are read only when there are 4 samples a pixel, and reading stops at the first one
    // that fails.
    bool read = samples == 4;
    for (uint32_t y = 0; read && y < height; ++y)
        read = TIFFReadScanline(t, rows[y].data(), y) == 1;
    TIFFClose(t);
    if (!read)
        return *problem = "gs's TIFF is not 4 samples a pixel", std::vector<Rgb>{};
    std::vector<Rgb> out;
    for (int i = 0; i < kPatchCount; ++i) {
        int l, tp, r, b;
        PatchBox(i, &l, &tp, &r, &b);
        // Takes the single pixel at the patch's centre, converting 0.1 mm to points in integers;
        // for patch 0, (75 + 185) / 2 = 130 gives x = 9360 / 254 = 36, and (75 + 192) / 2 = 133
        // gives y = 9576 / 254 = 37.
        const int x = int((l + r) / 2 * 72 / 254), y = int((tp + b) / 2 * 72 / 254);
        if (x >= int(width) || y >= int(height))
            return *problem = "gs's page is too small", std::vector<Rgb>{};
        const uint8_t* c = &rows[size_t(y)][size_t(x) * 4];
        // Ideal inks: black passes (1 - K) of every channel, and cyan, magenta and yellow each
        // pass (1 - coverage) of red, green and blue; full cyan alone gives (0, 255, 255).
        const double k = 1 - c[3] / 255.0;
        out.push_back({255 * (1 - c[0] / 255.0) * k, 255 * (1 - c[1] / 255.0) * k, 255 * (1 - c[2] / 255.0) * k});
    }
    return out;
}

// Euclidean distance in RGB levels, from 0 up to about 441.7 for black against white.
double Distance(const Rgb& a, const Patch& p)
{
    return std::sqrt(std::pow(a[0] - p.r, 2) + std::pow(a[1] - p.g, 2) + std::pow(a[2] - p.b, 2));
}

// CIELAB (D65) of an sRGB colour.
std::array<double, 3> Lab(const Rgb& c)
{
    double lin[3];
    for (int k = 0; k < 3; ++k) {
        // Clamping keeps averaged or converted values inside 0..1 before the sRGB curve is
        // applied.
        const double v = std::clamp(c[k] / 255.0, 0.0, 1.0);
        lin[k] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    // Linear sRGB to XYZ with the D65 matrix; X and Z are divided by the white point, and Y's
    // white is already 1.
    const double x = (0.4124564 * lin[0] + 0.3575761 * lin[1] + 0.1804375 * lin[2]) / 0.95047;
    const double y = 0.2126729 * lin[0] + 0.7151522 * lin[1] + 0.0721750 * lin[2];
    const double z = (0.0193339 * lin[0] + 0.1191920 * lin[1] + 0.9503041 * lin[2]) / 1.08883;
    // CIELAB's cube root, with its linear part below (6/29)^3 = 216/24389.
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// The CIEDE2000 colour difference of two sRGB colours.
double DeltaE2000(const Rgb& first, const Rgb& second)
{
    constexpr double kPi = 3.14159265358979323846, kDeg = kPi / 180;
    const auto [l1, a1, b1] = Lab(first);
    const auto [l2, a2, b2] = Lab(second);
    const double cMean = (std::hypot(a1, b1) + std::hypot(a2, b2)) / 2;
    // Raises a* for colours of low mean chroma, the CIEDE2000 correction near neutral.
    const double g = 0.5 * (1 - std::sqrt(std::pow(cMean, 7) / (std::pow(cMean, 7) + std::pow(25.0, 7))));
    const double ap1 = (1 + g) * a1, ap2 = (1 + g) * a2;
    const double cp1 = std::hypot(ap1, b1), cp2 = std::hypot(ap2, b2);
    auto hue = [&](double b, double ap) {
        // A colour with a' and b both zero has no hue and is given 0 degrees.
        if (b == 0 && ap == 0)
            return 0.0;
        const double h = std::atan2(b, ap) / kDeg;
        return h < 0 ? h + 360 : h;
    };
    const double hp1 = hue(b1, ap1), hp2 = hue(b2, ap2);
    const double dL = l2 - l1, dC = cp2 - cp1;
    double dh = 0;
    // If either chroma is zero, the hue difference is left at 0.
    if (cp1 * cp2 != 0) {
        dh = hp2 - hp1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(dh / 2 * kDeg);
    const double lMean = (l1 + l2) / 2, cpMean = (cp1 + cp2) / 2;
    double hMean = hp1 + hp2;
    // Hues more than 180 degrees apart are averaged around the wrap; 350 and 10 sum to 360, which
    // is not below 360, so the mean is (360 - 360) / 2 = 0.
    if (cp1 * cp2 != 0) {
        if (std::fabs(hp1 - hp2) <= 180)
            hMean /= 2;
        else
            hMean = hMean < 360 ? (hMean + 360) / 2 : (hMean - 360) / 2;
    }
    // t weights the hue term by where the mean hue lies on the circle.
    const double t = 1 - 0.17 * std::cos((hMean - 30) * kDeg) + 0.24 * std::cos(2 * hMean * kDeg) +
                     0.32 * std::cos((3 * hMean + 6) * kDeg) - 0.20 * std::cos((4 * hMean - 63) * kDeg);
    const double sl = 1 + 0.015 * std::pow(lMean - 50, 2) / std::sqrt(20 + std::pow(lMean - 50, 2));
    const double sc = 1 + 0.045 * cpMean, sh = 1 + 0.015 * cpMean * t;
    // The rotation term, which matters only near a mean hue of 275 degrees and for large chroma.
    const double rt = -2 * std::sqrt(std::pow(cpMean, 7) / (std::pow(cpMean, 7) + std::pow(25.0, 7))) *
                      std::sin(60 * std::exp(-std::pow((hMean - 275) / 25, 2)) * kDeg);
    // Unit weights for lightness, chroma and hue.
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

// Hue in degrees, or -1 for a colour without one.
double Hue(double r, double g, double b)
{
    // c is the chroma, max minus min; below 1e-9 the colour is grey and -1 is returned.
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), c = mx - mn;
    if (c < 1e-9)
        return -1;
    // Picks the 60-degree sector by the largest channel; orange (255, 128, 0) gives fmod(128 / 255
    // + 6, 6) = 0.502, so 30.1 degrees.
    double h = mx == r ? std::fmod((g - b) / c + 6, 6) : mx == g ? (b - r) / c + 2 : (r - g) / c + 4;
    return h * 60;
}

double HueApart(double a, double b)
{
    // Shortest way round the circle: 350 against 10 is 20, not 340.
    const double d = std::fabs(a - b);
    return std::min(d, 360 - d);
}

// Parameterised by the number of inks the sample printer prints with.
class PrintTones : public hxt::test::SandboxTest, public testing::WithParamInterface<int> {};

TEST_P(PrintTones, RasterPrintIsAsCloseToTheDocumentAsGhostscript)
{
    if (hxt::test::FindProgram("gs").empty())
        GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const int inks = GetParam();
    hxt::test::Bytes emf;
    std::string ps, problem;
    Document(&emf, &ps);
    // The EMF and the job go in the sandbox root, where Ghostscript's files also land.
    const std::string emfFile = root() + "/patches.emf", job = root() + "/patches.job";
    std::ofstream(emfFile, std::ios::binary).write(reinterpret_cast<const char*>(emf.data()), std::streamsize(emf.size()));
    std::string said;
    ASSERT_EQ(hxt::test::RunProgram("hxtsample", {"--document", emfFile, "--raster", "--inks", std::to_string(inks),
                                                  "--out", job},
                                    &said),
              0)
        << said;
    std::ifstream f(job, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    std::vector<pv::PagePicture> pages;
    // Drawn with default view options; a raster print is expected to make exactly one page.
    ASSERT_TRUE(pv::DrawJob(jr::ReadJob(bytes), {}, &pages, &problem)) << problem;
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<Rgb> ours = Measure(pages[0], &problem);
    // Measure and Ghostscript return an empty vector on failure, so this size check is what
    // carries their problem text.
    ASSERT_EQ(ours.size(), size_t(kPatchCount)) << problem;
    const std::vector<Rgb> theirs = Ghostscript(ps, root(), &problem);
    ASSERT_EQ(theirs.size(), size_t(kPatchCount)) << problem;

    double oursSum = 0, theirsSum = 0, oursDe = 0, theirsDe = 0;
    int judged = 0;
    for (int i = 0; i < kPatchCount; ++i) {
        const Patch& p = kPatches[i];
        const Rgb& o = ours[i];
        const Rgb doc {double(p.r), double(p.g), double(p.b)};
        // Distance is summed over all 52 patches for both prints, so comparing the sums is the
        // same as comparing the means.
        oursSum += Distance(o, p), theirsSum += Distance(theirs[i], p);
        if (p.judged)
            oursDe += DeltaE2000(doc, o), theirsDe += DeltaE2000(doc, theirs[i]), ++judged;
        // Puts this patch's measured values into any failure reported in this iteration.
        SCOPED_TRACE(std::string(p.name) + ": ours " + std::to_string(int(o[0])) + "," + std::to_string(int(o[1])) +
                     "," + std::to_string(int(o[2])) + ", Ghostscript's " + std::to_string(int(theirs[i][0])) + "," +
                     std::to_string(int(theirs[i][1])) + "," + std::to_string(int(theirs[i][2])));
        // A grey must have every channel within 24 levels of the document, while a coloured patch
        // with hue set must keep its hue within 10 degrees; checker patches have hue off and are
        // held only through the CIEDE2000 mean.
        if (p.r == p.g && p.g == p.b) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(o[k], p.r, 24);
        } else if (p.hue) {
            EXPECT_LE(HueApart(Hue(o[0], o[1], o[2]), Hue(p.r, p.g, p.b)), 10);
        }
    }
    // judged is 36 here: 8 greys, 4 skin tones and 24 checker patches.
    EXPECT_LE(oursDe / judged, 3) << "mean CIEDE2000 over the checker, greys and skin: ours " << oursDe / judged
                                  << ", Ghostscript's " << theirsDe / judged;
    // Only our print is held to limits; Ghostscript's figures are the bar for the distance and are
    // shown for comparison.
    EXPECT_LE(oursSum, theirsSum) << "mean distance from the document: ours " << oursSum / kPatchCount
                                  << ", Ghostscript's " << theirsSum / kPatchCount;
    // Setting HXT_TONES_REPORT prints every patch's document, our and Ghostscript's colours, plus
    // both means.
    if (getenv("HXT_TONES_REPORT")) {
        for (int i = 0; i < kPatchCount; ++i)
            std::printf("%-14s doc %3d %3d %3d  ours %5.1f %5.1f %5.1f  gs %5.1f %5.1f %5.1f\n", kPatches[i].name,
                        kPatches[i].r, kPatches[i].g, kPatches[i].b, ours[i][0], ours[i][1], ours[i][2], theirs[i][0],
                        theirs[i][1], theirs[i][2]);
        std::printf("mean distance: ours %.2f, Ghostscript's %.2f\n", oursSum / kPatchCount, theirsSum / kPatchCount);
        std::printf("mean CIEDE2000 over the checker, greys and skin: ours %.2f, Ghostscript's %.2f\n",
                    oursDe / judged, theirsDe / judged);
    }
}

// Runs once with four inks and once with six, named 4Inks and 6Inks.
INSTANTIATE_TEST_SUITE_P(Inks, PrintTones, testing::Values(4, 6),
                         [](const testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "Inks"; });

}  // namespace
