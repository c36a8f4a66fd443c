/*
 * Writes a page picture to a PNG file in two layers. WriteRows encodes the picture with libpng as
 * 8-bit RGB rows at 600 dpi. WritePng writes into a ".part" file beside the target and renames it
 * over the target only when encoding, flush and close all succeed, so an older picture at that
 * path is never left half-written.
 */
#include "picture.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdint>

namespace jobview {

namespace {

// libpng returns here by longjmp on any failure; nothing of this frame is changed after setjmp.
bool WriteRows(const hxt::pageview::PagePicture& picture, FILE* f)
{
    // With null error handlers, libpng's default error routine jumps back to the setjmp below
    // instead of returning.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(png ? &png : nullptr, nullptr);
        return false;
    }
    // Nonzero only when a later libpng call failed; both structs are freed before reporting
    // failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // 600 dots per inch is 600 / 0.0254 m, which is about 23622 per meter.
    png_set_pHYs(png, info, 23622, 23622, PNG_RESOLUTION_METER);  // 600 dpi
    png_write_info(png, info);
    // Each row is width × 3 bytes, so row y starts at y × width × 3; rgb must hold height × width
    // × 3 bytes.
    for (size_t y = 0; y < size_t(picture.height); ++y)
        png_write_row(png, picture.rgb.data() + y * size_t(picture.width) * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const hxt::pageview::PagePicture& picture, const std::string& path, std::string* error)
{
    const std::string temp = path + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + path + ": " + std::strerror(errno) + "; give --out a prefix in a writable folder";
        return false;
    }
    // Cleared so that a libpng failure with no system error shows "the picture could not be made",
    // not an older errno.
    errno = 0;
    bool ok = WriteRows(picture, f) && std::fflush(f) == 0;
    int err = errno;
    // A close error is kept only when nothing failed before it, so the first cause is reported.
    if (std::fclose(f) != 0 && ok)
        ok = false, err = errno;
    // The rename replaces the old file in one step; on any failure the partial file is removed
    // instead.
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
        ok = false, err = errno;
    if (!ok) {
        std::remove(temp.c_str());
        *error = "cannot write " + path + ": " + (err ? std::strerror(err) : "the picture could not be made") +
                 "; a picture that was there is unchanged";
    }
    return ok;
}

}  // namespace jobview
