// Real photographs for the benchmarks: PNG files of a Debian package (the sample data of
// python3-skimage; scripts/bench-photos.sh unpacks them without installing the package),
// read with libpng and tiled to the size a benchmark needs. The folder is
// $HXT_BENCH_PHOTOS, else the installed package's own.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace benchsupport {

struct Photo {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows of width x 3 bytes, red first
};

inline std::string PhotoFolder()
{
    const char* dir = std::getenv("HXT_BENCH_PHOTOS");
    return dir && *dir ? dir : "/usr/lib/python3/dist-packages/skimage/data";
}

// The photographs the benchmarks use, by file name.
inline const std::vector<std::string>& PhotoNames()
{
    static const std::vector<std::string> names = {"astronaut.png", "coffee.png", "chelsea.png"};
    return names;
}

// One photograph as RGB; false when the file is missing or is not a PNG libpng reads.
inline bool LoadPhoto(const std::string& name, Photo* photo)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string path = PhotoFolder() + "/" + name;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    photo->name = name.substr(0, name.rfind('.'));
    photo->width = int(image.width), photo->height = int(image.height);
    photo->rgb = std::move(rgb);
    return true;
}

// The photograph repeated to width x height (mirrored at every other tile, so the seams
// add no edges that the photograph does not have).
inline Photo TilePhoto(const Photo& p, int width, int height)
{
    Photo t{p.name, width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    for (int y = 0; y < height; ++y) {
        const int ty = y / p.height, sy = ty % 2 ? p.height - 1 - y % p.height : y % p.height;
        for (int x = 0; x < width; ++x) {
            const int tx = x / p.width, sx = tx % 2 ? p.width - 1 - x % p.width : x % p.width;
            const uint8_t* s = &p.rgb[(size_t(sy) * size_t(p.width) + size_t(sx)) * 3];
            uint8_t* d = &t.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
        }
    }
    return t;
}

}  // namespace benchsupport
