// Images of a job read back as a printer would paint them: each image command with the
// position, palette, band, clip and raster operations in force, and its rows decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobreader.h"

namespace hxt::imagedecode {

using Bytes = std::vector<uint8_t>;

struct Image {
    size_t index = 0;      // the image command in Job::commands
    std::string command;   // "image", "colorimage" or "paletteimage"
    int64_t x = 0, y = 0;  // the moveto before it
    int width = 0, height = 0, bits = 0, components = 1;
    int destWidth = 0, destHeight = 0;
    int compression = -1;
    std::vector<uint32_t> palette;  // 0x00RRGGBB, from the setcolorpalette in force
    std::vector<Bytes> rows;        // decoded rows (empty for JPEG data)
    Bytes jpeg;                     // the data of a JPEG-coded image
    bool inBand = false;            // between startband and endband
    int64_t bandY = 0, bandHeight = 0;
    bool clipped = false;  // a setclip rectangle is in force
    int64_t clip[4] = {};  // its left, top, right, bottom
    bool eoclip = false;   // an eoclip path is in force
    int rop2 = -1, rop3 = -1;

    // Bytes of one decoded row.
    size_t RowBytes() const;
    // The colour painted at (px, py) of the image, 0x00RRGGBB.
    uint32_t Pixel(int px, int py) const;
};

// Rows of a data block: one chunk a row; run-length chunks (compression 10) expanded. Every
// row must come out rowBytes long.
bool DecodeRows(const jobreader::Command& command, size_t rowBytes, std::vector<Bytes>* rows, std::string* error);

// Every image of a job in order. False, with the reason, on a job the reader could not
// read whole, a data block that does not decode or a palette that does not match its count.
bool ReadImages(const jobreader::Job& job, std::vector<Image>* images, std::string* error);

// Replaces an image's rows with width x height RGB pixels (a decoded JPEG image).
void SetRgbRows(Image* image, const uint8_t* rgb);

}  // namespace hxt::imagedecode
