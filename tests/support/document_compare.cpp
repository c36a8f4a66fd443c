/*
 * Renders a PostScript or PDF file with Ghostscript into page pictures of a given size, and
 * measures how much of a reference picture's ink another picture lacks. GhostscriptPages runs gs
 * so it writes one raw PPM per page into dir. It reads each page back with ReadPpm, centres it on
 * a white canvas and deletes the file. MissingInk builds a summed-area table of our dark pixels,
 * so each reference ink pixel's neighbourhood is checked in constant time. KeepPicture writes an
 * RGB buffer as PNG through cairo, only when HXT_DOCUMENT_PICTURES names a folder.
 */
#include "document_compare.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "program.h"

namespace fs = std::filesystem;

namespace hxt::test {

namespace {

// The pixels of a binary PPM file (P6, 8 bits a sample) that Ghostscript wrote; false when it
// is not one.
bool ReadPpm(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic != "P6")
        return false;
    long v[3] = {0, 0, 0};
    for (long& n : v) {
        // Comment lines may come before each of the three numbers and are skipped.
        while (in >> std::ws && in.peek() == '#')
            in.ignore(1 << 20, '\n');
        if (!(in >> n) || n <= 0 || n > 100000)
            return false;
    }
    // Only a maximum sample value of 255 is accepted. The get() consumes the single whitespace
    // byte that separates the header from the pixels.
    if (v[2] != 255 || in.get() == EOF)
        return false;
    *w = int(v[0]), *h = int(v[1]);
    rgb->resize(size_t(*w) * size_t(*h) * 3);
    return bool(in.read(reinterpret_cast<char*>(rgb->data()), std::streamsize(rgb->size())));
}

}  // namespace

std::vector<Picture> GhostscriptPages(const std::string& file, const std::string& dir, double wPt, double hPt,
                                      int width, int height)
{
    // Converts points to pixels at 600 dpi; for example, 612 pt gives 5100 px.
    const double wPx = wPt / 72 * 600, hPx = hPt / 72 * 600;
    // The smaller ratio makes the page fit both ways; for example, a width of 4800 for 5100 px
    // gives a fit of about 0.941.
    const double fit = std::min(width / wPx, height / hPx);
    char resolution[32];
    // Rendering at 600 x fit dpi makes gs produce the picture already scaled.
    std::snprintf(resolution, sizeof resolution, "-r%.4f", 600 * fit);
    // Raw pixels: a compressed picture of a whole page at 600 dpi costs more to write and read
    // than to render.
    const std::string out = dir + "/gs-%d.ppm";
    const std::string gs = FindProgram("gs");
    if (gs.empty() || RunCommand({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", resolution,
                                  "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-o", out, file}) != 0)
        return {};
    std::vector<Picture> pages;
    // gs numbers the files from 1; the loop stops at the first number with no file.
    for (int i = 1;; ++i) {
        const std::string ppm = dir + "/gs-" + std::to_string(i) + ".ppm";
        if (!fs::exists(ppm))
            break;
        // A page whose PPM cannot be read stays all white but still counts as a page.
        Picture p{width, height, std::vector<uint8_t>(size_t(width) * height * 3, 255)};
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        if (ReadPpm(ppm, &w, &h, &rgb)) {
            // The offset is negative when the rendering is larger than the area. Rows outside the
            // area are skipped, and columns outside it are clipped by from and to.
            const int left = int(std::lround((width - w) / 2.0)), top = int(std::lround((height - h) / 2.0));
            for (int y = 0; y < h; ++y) {
                const int py = y + top;
                if (py < 0 || py >= height)
                    continue;
                const int from = std::max(0, -left), to = std::min(w, width - left);
                if (from < to)
                    std::memcpy(&p.rgb[(size_t(py) * width + size_t(from + left)) * 3],
                                &rgb[(size_t(y) * w + size_t(from)) * 3], size_t(to - from) * 3);
            }
        }
        // Removing each file keeps a later call in the same dir from reading stale pages.
        fs::remove(ppm);
        pages.push_back(std::move(p));
    }
    return pages;
}

double MissingInk(const std::vector<uint8_t>& ours, const Picture& reference, int reach)
{
    const int w = reference.width, h = reference.height;
    // A size mismatch or empty picture counts as all ink missing.
    if (ours.size() != reference.rgb.size() || w <= 0 || h <= 0)
        return 1;
    auto darkest = [](const uint8_t* p) { return std::min({p[0], p[1], p[2]}); };
    // Sums of our ink over the rectangle above and left of each pixel.
    std::vector<uint32_t> sum(size_t(w + 1) * size_t(h + 1), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t ink = darkest(&ours[(size_t(y) * w + x) * 3]) < 192 ? 1 : 0;
            sum[size_t(y + 1) * (w + 1) + x + 1] =
                ink + sum[size_t(y) * (w + 1) + x + 1] + sum[size_t(y + 1) * (w + 1) + x] - sum[size_t(y) * (w + 1) + x];
        }
    size_t inked = 0, missing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (darkest(&reference.rgb[(size_t(y) * w + x) * 3]) > 127)
                continue;
            ++inked;
            const int x0 = std::max(0, x - reach), x1 = std::min(w, x + reach + 1);
            const int y0 = std::max(0, y - reach), y1 = std::min(h, y + reach + 1);
            // By inclusion and exclusion, this gives the ink count in the clamped window; with
            // reach 4, the window is at most 9x9 pixels.
            const uint32_t near = sum[size_t(y1) * (w + 1) + x1] - sum[size_t(y0) * (w + 1) + x1] -
                                  sum[size_t(y1) * (w + 1) + x0] + sum[size_t(y0) * (w + 1) + x0];
            missing += near == 0;
        }
    // A reference with no ink misses nothing.
    return inked ? double(missing) / double(inked) : 0;
}

void KeepPicture(const std::string& name, int width, int height, const std::vector<uint8_t>& rgb)
{
    const char* dir = getenv("HXT_DOCUMENT_PICTURES");
    if (!dir)
        return;
    // An RGB24 pixel is a 32-bit word with red in bits 16-23. Rows are addressed by stride because
    // it may exceed width x 4.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            reinterpret_cast<uint32_t*>(data + size_t(y) * stride)[x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    // Cairo must be told the data was written directly before it writes the PNG.
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, (std::string(dir) + "/" + name + ".png").c_str());
    cairo_surface_destroy(s);
}

}  // namespace hxt::test
