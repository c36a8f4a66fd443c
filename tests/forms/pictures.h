// Pictures the form tests read back: PNG data decoded to RGB.
#pragma once

#include <png.h>

#include <string>
#include <vector>

#include "win/types.h"

namespace formtest {

struct Image {
    int width = 0, height = 0;
    std::vector<DWORD> rgb;  // row-major, top row first
};

inline bool DecodePng(const std::string& data, Image* out)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data.data(), data.size()))
        return false;
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr))
        return false;
    out->width = int(img.width);
    out->height = int(img.height);
    out->rgb.resize(size_t(img.width) * img.height);
    for (size_t i = 0; i < out->rgb.size(); ++i)
        out->rgb[i] = DWORD(px[3 * i]) << 16 | DWORD(px[3 * i + 1]) << 8 | px[3 * i + 2];
    return true;
}

// The colour at (x, y); 0xFFFFFFFF outside the picture.
inline DWORD PixelOf(const Image& img, int x, int y)
{
    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
        return 0xFFFFFFFF;
    return img.rgb[size_t(y) * size_t(img.width) + size_t(x)];
}

// A colour close to the expected one (readers smooth edges and may round).
inline bool Near(DWORD got, DWORD want, int tolerance = 30)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        int a = int(got >> shift & 0xFF), b = int(want >> shift & 0xFF);
        if (a - b > tolerance || b - a > tolerance)
            return false;
    }
    return true;
}

// Writes the picture as an RGB PNG.
inline bool SavePng(const Image& img, const std::string& path)
{
    std::vector<uint8_t> px(img.rgb.size() * 3);
    for (size_t i = 0; i < img.rgb.size(); ++i) {
        px[3 * i] = uint8_t(img.rgb[i] >> 16);
        px[3 * i + 1] = uint8_t(img.rgb[i] >> 8);
        px[3 * i + 2] = uint8_t(img.rgb[i]);
    }
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = png_uint_32(img.width);
    out.height = png_uint_32(img.height);
    out.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&out, path.c_str(), 0, px.data(), 0, nullptr) != 0;
}

}  // namespace formtest
