/*
 * ReadImages walks a job's HXL commands and keeps one Image as the graphics state: position,
 * palette, band, clip and raster operations. At each image command it copies that state and fills
 * in the size, depth and components, then the rows from DecodeRows or, for JPEG, the raw data.
 * Pixel reads one pixel's colour from those rows, choosing the layout by command and bit depth. It
 * looks up paletteimage samples in the palette and turns one-component ink into grey. SetRgbRows
 * puts decoded RGB pixels in place of the rows.
 */
#include "image_decode.h"

#include "common/hxl.h"
#include "render/codec/tests/rle_decode.h"

namespace hxt::imagedecode {
namespace {

uint32_t Grey(uint8_t ink)
{
    // Ink is inverted into a grey level: ink 0 gives white 0xFFFFFF and 255 gives black. Ink 0x40
    // gives g = 0xBF, so 0xBFBFBF.
    const uint32_t g = 255u - ink;
    return g << 16 | g << 8 | g;
}

bool ReadPalette(const jobreader::Command& c, std::vector<uint32_t>* palette, std::string* error)
{
    if (c.operands.size() < 2) {
        *error = "setcolorpalette without operands";
        return false;
    }
    // A count of 0 stands for 256 entries; the count operand is a single byte in the binary
    // layout.
    const size_t count = c.operands[0] == 0 ? 256 : size_t(c.operands[0]);
    const int comps = int(c.operands[1]);
    const Bytes data = c.Data();
    // The data must be exactly count x components bytes; for example, 16 RGB entries need 48
    // bytes.
    if ((comps != 1 && comps != 3) || data.size() != count * size_t(comps)) {
        *error = "setcolorpalette data does not match its count";
        return false;
    }
    palette->clear();
    for (size_t i = 0; i < count; ++i)
        palette->push_back(comps == 1 ? Grey(data[i])
                                      : uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2]);
    return true;
}

}  // namespace

size_t Image::RowBytes() const
{
    // A one-bit colorimage rounds each plane up to whole bytes. Width 10 with 3 components gives 3
    // x 2 = 6 bytes, where packed samples would need (30 + 7) / 8 = 4.
    if (command == "colorimage" && bits == 1)
        return size_t(components) * ((size_t(width) + 7) / 8);
    // Every other case packs its samples end to end: width 10 at 4 bits gives 5 bytes.
    return (size_t(width) * bits * (command == "colorimage" ? components : 1) + 7) / 8;
}

uint32_t Image::Pixel(int px, int py) const
{
    const Bytes& row = rows.at(size_t(py));
    if (command == "colorimage" && bits == 8) {
        if (components == 1)
            return Grey(row.at(size_t(px)));
        const size_t i = 3 * size_t(px);
        return uint32_t(row.at(i)) << 16 | uint32_t(row.at(i + 1)) << 8 | row.at(i + 2);
    }
    if (command == "colorimage" && bits == 1) {  // three one-bit planes interleaved per 8 pixels
        // Pixel px lies in the byte group px / 8, which holds one byte for each of red, green and
        // blue. A set bit fills its whole channel with 0xFF.
        uint32_t c = 0;
        for (int i = 0; i < 3; ++i)
            if (row.at(3 * size_t(px / 8) + i) & (0x80 >> (px % 8)))
                c |= 0xFFu << (16 - 8 * i);
        return c;
    }
    const size_t bit = size_t(px) * bits;
    // Samples are read from the most significant bit down. Pixel 3 at 2 bits starts at bit 6 of
    // byte 0, so the shift is 8 - 2 - 6 = 0 and the mask is 3.
    const uint32_t v = (row.at(bit / 8) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    if (command == "paletteimage")
        return v < palette.size() ? palette[v] : 0xFF000000u;
    return v ? 0xFFFFFF : 0;  // image: 1 is white
}

bool DecodeRows(const jobreader::Command& c, size_t rowBytes, std::vector<Bytes>* rows, std::string* error)
{
    rows->clear();
    for (const Bytes& chunk : c.chunks) {
        Bytes row;
        // Only run-length and uncompressed chunks give rows. ReadImages keeps JPEG data aside
        // before it calls here.
        if (c.compression == hxl::kCompressRunLength) {
            if (!rletest::unpack_runlength(chunk, &row)) {
                *error = "bad run-length row " + std::to_string(rows->size());
                return false;
            }
        } else if (c.compression == hxl::kCompressNone) {
            row = chunk;
        } else {
            *error = "compression " + std::to_string(c.compression) + " has no rows";
            return false;
        }
        // Each chunk is one row, and every row must match rowBytes, so one odd chunk fails the
        // whole block.
        if (row.size() != rowBytes) {
            *error = "row " + std::to_string(rows->size()) + " holds " + std::to_string(row.size()) + " bytes, not " +
                     std::to_string(rowBytes);
            return false;
        }
        rows->push_back(std::move(row));
    }
    return true;
}

bool ReadImages(const jobreader::Job& job, std::vector<Image>* images, std::string* error)
{
    images->clear();
    if (!job.ok) {
        *error = job.error;
        return false;
    }
    // The state builds up across commands. Each image takes a copy, so later state commands do not
    // change images already taken.
    Image state;
    for (size_t i = 0; i < job.commands.size(); ++i) {
        const jobreader::Command& c = job.commands[i];
        if (c.kind != jobreader::Kind::Hxl)
            continue;
        const auto& op = c.operands;
        if (c.name == "moveto" && op.size() == 2) {
            state.x = op[0], state.y = op[1];
        } else if (c.name == "setcolorpalette") {
            if (!ReadPalette(c, &state.palette, error))
                return false;
        } else if (c.name == "startband" && op.size() == 3) {
            state.inBand = true, state.bandY = op[1], state.bandHeight = op[2];
        } else if (c.name == "endband" || c.name == "endpage") {
            state.inBand = false;
        } else if (c.name == "setclip" && op.size() == 4) {
            // setclip and eoclip rule each other out, and resetclip clears both.
            state.clipped = true, state.eoclip = false;
            for (int k = 0; k < 4; ++k)
                state.clip[k] = op[size_t(k)];
        } else if (c.name == "resetclip") {
            state.clipped = state.eoclip = false;
        } else if (c.name == "eoclip") {
            state.clipped = false, state.eoclip = true;
        } else if (c.name == "setrop2" && !op.empty()) {
            state.rop2 = int(op[0]);
        } else if (c.name == "setrop3" && !op.empty()) {
            state.rop3 = int(op[0]);
        } else if ((c.name == "image" || c.name == "colorimage" || c.name == "paletteimage") && op.size() >= 5) {
            Image im = state;
            im.index = i;
            im.command = c.name;
            im.width = int(op[0]), im.height = int(op[1]), im.bits = int(op[2]);
            im.destWidth = int(op[3]), im.destHeight = int(op[4]);
            // Only a colorimage with a sixth operand sets components; every other image keeps 1.
            im.components = c.name == "colorimage" && op.size() >= 6 ? int(op[5]) : 1;
            im.compression = c.compression;
            // JPEG data is kept whole and its rows stay empty; SetRgbRows can fill them once the
            // data is decoded.
            if (c.compression == hxl::kCompressJpeg) {
                im.jpeg = c.Data();
            } else if (!DecodeRows(c, im.RowBytes(), &im.rows, error)) {
                *error = c.name + " at " + std::to_string(c.offset) + ": " + *error;
                return false;
            } else if (im.rows.size() != size_t(im.height)) {
                *error = c.name + " at " + std::to_string(c.offset) + " has " + std::to_string(im.rows.size()) +
                         " rows, not " + std::to_string(im.height);
                return false;
            }
            images->push_back(std::move(im));
        }
    }
    return true;
}

// rgb must hold width x height x 3 bytes, read row after row.
void SetRgbRows(Image* image, const uint8_t* rgb)
{
    image->rows.clear();
    const size_t row = size_t(image->width) * 3;
    for (int y = 0; y < image->height; ++y)
        image->rows.emplace_back(rgb + size_t(y) * row, rgb + size_t(y + 1) * row);
}

}  // namespace hxt::imagedecode
