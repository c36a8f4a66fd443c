// Documents judged by Ghostscript: its rendering of a PostScript or PDF file at 600 dpi
// scaled by the fit the sample printer gives each page, centred on the printable area as
// the sample printer places it; and how much of its ink our picture of the page lacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hxt::test {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows from the top
};

// Ghostscript's pictures of the file's pages (width x height, the printable area), each page
// of wPt x hPt points; empty when gs cannot render it. `dir` holds its files meanwhile.
std::vector<Picture> GhostscriptPages(const std::string& file, const std::string& dir, double wPt, double hPt,
                                      int width, int height);

// The share of the reference's ink (pixels whose darkest channel is at most 127) with no ink
// of ours (darkest channel below 192: a halftone dot counts) within `reach` pixels.
double MissingInk(const std::vector<uint8_t>& ours, const Picture& reference, int reach = 4);

// With HXT_DOCUMENT_PICTURES set to a folder, the picture (3 bytes a pixel, rows from the top)
// is written there as name.png, to be looked at.
void KeepPicture(const std::string& name, int width, int height, const std::vector<uint8_t>& rgb);

}  // namespace hxt::test
