// Raster data bands read back as a printer reads them: each band's payload unpacked into
// ink planes, and each page's bands joined into whole planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jobreader.h"

namespace hxt::jobreader {

// One startdataband ... endband.
struct DataBand {
    int64_t number = 0, y = 0, height = 0;
    bool empty = true;              // no writedata: nothing to print
    int planeCount = 0;             // from the payload header
    std::vector<uint32_t> lengths;  // the header's length slots, in payload order
    bool hasMask = false;
    uint32_t maskLength = 0;
    // Ink order (cyan, magenta, yellow, black, light cyan, light magenta; or the one mono
    // plane), height x lineBytes bytes each; all zero for a blank plane.
    std::vector<std::vector<uint8_t>> planes;
    std::vector<uint8_t> mask;
    size_t lineBytes = 0;
};

// The raster planes of one page, rows from `top` (page rows as startdataband gives them).
struct InkPage {
    std::vector<DataBand> bands;
    bool vector = false;  // holds vector bands (startband) instead of data bands
    int planeCount = 0;
    int64_t top = 0, rows = 0;
    size_t lineBytes = 0;
    std::vector<std::vector<uint8_t>> planes;  // ink order, rows x lineBytes

    bool Dot(size_t plane, int64_t x, int64_t row) const
    {
        return (planes[plane][size_t(row) * lineBytes + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
    }
};

// PackBits with 0x80 as padding; false when a run passes the end of the data.
bool UnpackBits(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

// Decodes one writedata payload (colour planes or the mask block) of a band of
// band->height lines into the band.
bool DecodeBandPayload(const std::vector<uint8_t>& payload, DataBand* band, std::string* error);

// Every page of a job (startpage .. endpage) with its data bands decoded and joined.
bool DecodePages(const Job& job, std::vector<InkPage>* pages, std::string* error);

}  // namespace hxt::jobreader
