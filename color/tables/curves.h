// Our own stand-in tuning curves as formulas, shared by the table generator and the tests.
// They are not measured printer data: they give the tables plausible shapes where the
// printer's tuning data is not available, beside the plain placeholders (identity gamma,
// the inverting CG curve, identity masking, no under-colour addition).
//
//   gamma g:        out = round(4095 (i/4095)^g), g = 1.0, 1.4, 1.8, 2.2 (ids 104, 102, 103, 101)
//   input curves:   density = round(4095 (1 - (i/4095)^k)); CG and none k = 1 (the straight
//                   line 4095..0), video k = 0.9, scanner k = 1.1, digital camera k = 0.95
//   masking:        each ink row takes its single, its two pair terms and the grey term at
//                   4096 (photo: pair terms at 4096 + 32 + 16 t); the fourth row takes
//                   yellow's single term at 2047 and no grey, so black is left to pure black
//                   (each of cyan, magenta and yellow carries its whole density) and the
//                   fourth row stays below the grey at which black starts
//   black (BG):     0 up to grey 2048, then 4095 ((g - 2048) / 2047)^3.5
//   under colour:   none, except that six inks, which take yellow's single term through the
//                   gamma 1.4 curve c, get back in yellow's curve what c took: at each g of
//                   the fourth row the mean of t - c(t) over the terms t with 2047 c(t) / 4096 = g,
//                   held at its peak once reached (505 from g 627); beyond the fourth row's
//                   reach it gives way to black, peak - max(0, BG(g) - 16) / 4, down to 0
//   tone curves:    cyan, magenta, yellow 4095 (1 - (1 - min(1, x / (4095 L)))^(1/1.8)): the
//                   table set's default density limit L (1, 1, 3071/4095, 3071/4095,
//                   2866/4095) and the gamma of the default settings taken back, so that an
//                   ink's coverage is 1 - level; black and the light inks straight (their
//                   amounts are coverage)
//   ink split:      the light ink (it lets 150 of 255 through, absorbing a = 105/255) alone
//                   carries the coverage D = tone(x) up to a D of a s, at the share
//                   s = 1 - 0.05 t (light = 4095 min(s, D / a)); above, the dark ink adds
//                   c = 1 - (1 - D) / (1 - a s) (the two inks' dots independent), stored
//                   through the inverse of the tone curve: dark = 4095 L (1 - (1 - c)^1.8)
//   dither:         16 x 16 Bayer index tiled across 2432 columns; the black matrix is the
//                   same pattern moved by 8 rows and 8 columns
//   LUT grid:       identity nodes, component n -> min(255, 32 n)
// t is the table set (0..4). Every curve is quantised to the step limits of its coding.
//
// The eight-bit edition (vayo25) carries 256-entry tables of its own; these are our own
// stand-in values too, the main curves at 8 bits:
//   tone curves:    round(255 (x/255)^p), p = 1.10 + 0.02 t for cyan..black, 1.0 for the light inks
//   ink split:      dark = 0 up to 85, then round(255 (x - 85) / 170); light = round(255 x / 102)
//                   up to 102, then round(255 - 127 (x - 102) / 153), falling to 128 at 255;
//                   the same for every table set
//   dither:         the bytes of the main library's threshold matrices
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vayo3tbl {

using Curve = std::array<int32_t, 4096>;

enum class Coding { Delta4, Delta8 };

Curve GammaCurve(double gamma);
Curve InputCurve(double k);
std::array<int32_t, 28> MaskCoefficients(bool photo, int set);
// Four curves: under-colour cyan, magenta, yellow, then black generation.
std::array<Curve, 4> UcaBgCurves(bool sixInks, bool diffusion, int set);
// Four curves: cyan dark, cyan light, magenta dark, magenta light.
std::array<Curve, 4> InkSplitCurves(bool diffusion, int set);
std::array<Curve, 6> ToneCurves(bool diffusion, int set);
// 2 matrices x 16 rows x 2432 columns.
std::vector<uint8_t> DitherMatrices();
std::vector<uint8_t> LutGrid();

using Curve8 = std::array<uint8_t, 256>;
std::array<Curve8, 6> ToneCurves8(int set);
// Four curves: cyan dark, cyan light, magenta dark, magenta light.
std::array<Curve8, 4> InkSplitCurves8();

// The curve quantised so that every step fits its coding (entry 0 is 0).
Curve Quantise(const Curve& c, Coding coding);
// Packs quantised curves into the delta coding; false when a step does not fit.
bool Pack(const Curve& c, Coding coding, std::vector<uint8_t>& out);

}  // namespace vayo3tbl
