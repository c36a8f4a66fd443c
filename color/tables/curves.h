// Our own stand-in tuning curves as formulas, shared by the table generator and the tests.
// They are not measured printer data: they give the tables plausible shapes where the
// printer's tuning data is not available, beside the plain placeholders (identity gamma,
// the inverting CG curve, identity masking, no under-colour addition).
//
//   gamma g:        out = round(4095 (i/4095)^g), g = 1.0, 1.4, 1.8, 2.2 (ids 104, 102, 103, 101)
//   input curves:   density = round(4095 (1 - (i/4095)^k)); CG and none k = 1 (the straight
//                   line 4095..0), video k = 0.9, scanner k = 1.1, digital camera k = 0.95
//   masking:        each ink row takes its single and its two pair terms at 4096 (photo:
//                   pair terms at 4096 + 32 + 16 t) and no grey; the fourth row takes the
//                   grey term alone at 3604, so that the darkest grey reaches 3603 and the
//                   curves keep the entries above it to end at 0 (under colour) and 4095
//                   (black); six inks take the same products as four
//   density limit:  each table set's default limit L (1, 1, 3071/4095, 3071/4095, 2866/4095)
//                   is taken back by the tone curves, and a wanted coverage c above 0.3 is
//                   pressed into what is left below it: 0.3 + (L - 0.3)(c - 0.3)/0.7; no
//                   plane goes beyond L
//   black (BG):     for the neutral of each fourth-row grey g (density d = g 4096 / 3604):
//                   T = (1 - d)^(1/1.8) what the document lets through; 0 while T >= 0.4
//                   (grey 102) and up to g 2048, then k with (1 - u(k))(1 - k) = T, the
//                   colour inks under black u(k) = min(0.6 + k / 4, (2.45 - k / 2) / 3) (0.6
//                   on media with a limit; three of them and black at most 295 %), at most L;
//                   stored as 4095 k / L; beyond the darkest grey it climbs to 4095
//   under colour:   the same curve for cyan, magenta and yellow: the density whose coverage
//                   c = 1 - T / (1 - k) (the black actually stored) lets the neutral print its
//                   tone, c at most u(k); so the grey itself before black starts; beyond the
//                   darkest grey it falls to 0
//   tone curves:    cyan, magenta, yellow 4095 pressed(1 - (1 - min(1, x / (4095 L)))^(1/1.8)):
//                   the limit and the gamma of the default settings taken back, so that an
//                   ink's coverage is 1 - level; black and the light inks straight (their
//                   amounts are coverage), all at most 4095 L
//   ink split:      the light ink (it lets 150 of 255 through, absorbing a = 105/255) alone
//                   carries the coverage D = tone(x) up to a D of a s, at the share
//                   s = min(0.96 - 0.05 t, L) (light = 4095 D / a); beyond it falls to 0 at
//                   D = 0.6, linearly; the dark ink adds c = 1 - (1 - D) / (1 - a light) (the
//                   two inks' dots independent), stored through the inverse of the tone
//                   curve; neither goes beyond L
//   dither:         six matrices, one an ink: cyan's the 16 x 16 Bayer index tiled across
//                   2432 columns; magenta, yellow, black, light cyan and light magenta cells
//                   of 16 rows and 17, 21, 19, 23 and 25 columns (void and cluster, Gaussian
//                   of 1.5 pixels, levels n 256 / cells as bytes), so that every two inks'
//                   dots fall independently of each other row by row
//   LUT grid:       identity nodes, component n -> min(255, 32 n)
// t is the table set (0..4). Every curve is quantised to the step limits of its coding.
//
// The eight-bit edition (vayo25) carries 256-entry tables of its own; these are our own
// stand-in values too, the main curves at 8 bits:
//   tone curves:    round(255 (x/255)^p), p = 1.10 + 0.02 t for cyan..black, 1.0 for the light inks
//   ink split:      dark = 0 up to 85, then round(255 (x - 85) / 170); light = round(255 x / 102)
//                   up to 102, then round(255 - 127 (x - 102) / 153), falling to 128 at 255;
//                   the same for every table set
//   dither:         the bytes of the main library's matrices for cyan and for black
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
// 6 matrices (one an ink, in plane order) x 16 rows x 2432 columns.
std::vector<uint8_t> DitherMatrices();
// The eight-bit edition's two: cyan's, which its colour inks share, and black's.
std::vector<uint8_t> DitherMatrices25();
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
