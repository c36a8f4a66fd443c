#include "picture.h"

#include <png.h>

#include <cstdio>

namespace jobview {

namespace {

struct Ink {
    uint8_t r, g, b;
};
// Cyan, magenta, yellow, black, light cyan, light magenta: what each ink lets through.
constexpr Ink kInks[6] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}, {150, 255, 255}, {255, 150, 255}};

}  // namespace

Picture Composite(const hxt::jobreader::InkPage& page, size_t width, int monoInk)
{
    Picture pic;
    pic.width = width;
    pic.height = size_t(page.rows);
    pic.rgb.assign(pic.width * pic.height * 3, 255);
    for (size_t p = 0; p < page.planes.size(); ++p) {
        const Ink ink = kInks[page.planes.size() == 1 ? size_t(monoInk & 3) : p];
        for (size_t y = 0; y < pic.height; ++y)
            for (size_t x = 0; x < pic.width; ++x)
                if (page.Dot(p, int64_t(x), int64_t(y))) {
                    uint8_t* px = &pic.rgb[(y * pic.width + x) * 3];
                    px[0] = uint8_t(px[0] * ink.r / 255);
                    px[1] = uint8_t(px[1] * ink.g / 255);
                    px[2] = uint8_t(px[2] * ink.b / 255);
                }
    }
    return pic;
}

bool WritePng(const Picture& picture, const std::string& path, std::string* error)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_pHYs(png, info, 23622, 23622, PNG_RESOLUTION_METER);  // 600 dpi
        png_write_info(png, info);
        for (size_t y = 0; y < picture.height; ++y)
            png_write_row(png, picture.rgb.data() + y * picture.width * 3);
        png_write_end(png, info);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok)
        *error = "cannot write " + path;
    return ok;
}

}  // namespace jobview
