// Real photographs for the benchmarks: PNG files read with libpng and tiled to the size a
// benchmark needs. With $HXT_BENCH_PHOTOS set, every PNG file in that folder (any
// photographs one puts there; scripts/bench-photos.sh unpacks the sample data of Debian's
// python3-skimage there without installing the package); else three photographs of that
// package where it is installed.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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

// The photographs the benchmarks use, by file name, in name order.
inline const std::vector<std::string>& PhotoNames()
{
    static const std::vector<std::string> names = [] {
        const char* dir = std::getenv("HXT_BENCH_PHOTOS");
        if (!dir || !*dir)
            return std::vector<std::string>{"astronaut.png", "coffee.png", "chelsea.png"};
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file(ec) && name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
                found.push_back(name);
        }
        std::sort(found.begin(), found.end());
        return found;
    }();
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
