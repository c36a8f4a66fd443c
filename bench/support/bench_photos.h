// Real photographs for the benchmarks: PNG files read with libpng, JPEG files with libjpeg,
// tiled to the size a benchmark needs. With $HXT_BENCH_PHOTOS set, every PNG and JPEG file in
// that folder (any photographs one puts there; scripts/bench-photos.sh unpacks the colour
// photographs of Debian's python3-skimage sample data there without installing the
// package); else three photographs of that package where it is installed.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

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

inline bool HasEnding(const std::string& name, const std::string& end)
{
    if (name.size() <= end.size())
        return false;
    std::string tail = name.substr(name.size() - end.size());
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == end;
}

inline bool IsJpegName(const std::string& name) { return HasEnding(name, ".jpg") || HasEnding(name, ".jpeg"); }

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
            if (entry.is_regular_file(ec) && (HasEnding(name, ".png") || IsJpegName(name)))
                found.push_back(name);
        }
        std::sort(found.begin(), found.end());
        return found;
    }();
    return names;
}

// A JPEG file as RGB (greyscale ones too); false when libjpeg cannot read it. libjpeg reports
// a broken file through its error exit, which here ends the read by a long jump.
struct JpegFailure {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

inline bool LoadJpeg(const std::string& path, Photo* photo)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1); };
    // What the read makes goes to the caller's record only: locals changed after setjmp would
    // not be trustworthy after the jump.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t stride = size_t(info.output_width) * 3;
    photo->rgb.assign(stride * info.output_height, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = photo->rgb.data() + size_t(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    photo->width = int(info.output_width), photo->height = int(info.output_height);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return photo->width > 0 && photo->height > 0;
}

// One photograph as RGB; false when the file is missing or is not a PNG or JPEG file that
// libpng or libjpeg reads.
inline bool LoadPhoto(const std::string& name, Photo* photo)
{
    if (IsJpegName(name)) {
        if (!LoadJpeg(PhotoFolder() + "/" + name, photo))
            return false;
        photo->name = name.substr(0, name.rfind('.'));
        return true;
    }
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
