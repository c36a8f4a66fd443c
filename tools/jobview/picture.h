// A page's ink planes as an RGB picture, and the picture as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "band_decode.h"

namespace jobview {

struct Picture {
    size_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, red first, no padding
};

// The mono plane is printed in this ink: 0 cyan, 1 magenta, 2 yellow, 3 black.
Picture Composite(const hxt::jobreader::InkPage& page, size_t width, int monoInk);
// false (with a reason) when the file cannot be written.
bool WritePng(const Picture& picture, const std::string& path, std::string* error);

}  // namespace jobview
