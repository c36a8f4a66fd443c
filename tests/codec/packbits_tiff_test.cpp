// Our PackBits planes, stored as the one strip of a bilevel TIFF, read back by libtiff.
#include "rle.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// rowBytes is in bytes, so the TIFF is rowBytes x 8 pixels wide, one bit per pixel.
struct Plane {
    const char* name;
    int rowBytes, rows;
    Bytes bits;
};

// Each set byte (density 1 to 99) has exactly one random bit on; density 2 gives about 2 such
// bytes in 100.
Plane make_plane(const char* name, int rowBytes, int rows, unsigned seed, int density)
{
    // density: 0 blank, 1..99 percent of bytes set, 100 noise
    Plane p{name, rowBytes, rows, Bytes(size_t(rowBytes) * rows, 0)};
    std::mt19937 rng(seed);
    for (BYTE& b : p.bits) {
        if (density >= 100)
            b = BYTE(rng());
        else if (int(rng() % 100) < density)
            b = BYTE(1u << (rng() % 8));
    }
    return p;
}

std::string temp_path()
{
    std::string path = testing::TempDir() + "hxt_packbits_XXXXXX";
    int fd = mkstemp(path.data());
    if (fd >= 0)
        close(fd);
    return path;
}

// Writes the coded plane as the single PackBits strip and reads it back decoded.
bool through_libtiff(const Plane& p, const Bytes& coded, Bytes* decoded)
{
    std::string path = temp_path();
    TIFF* out = TIFFOpen(path.c_str(), "w");
    if (!out)
        return false;
    // The image is one bit deep, so every byte of the plane is eight pixels.
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(p.rowBytes * 8));
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(p.rows));
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    // All rows go into strip 0, so one raw write holds the whole coded plane.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, uint32_t(p.rows));
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The raw write stores the coded bytes as they are, with no compression by libtiff; success
    // means every byte was written.
    bool ok = TIFFWriteRawStrip(out, 0, const_cast<BYTE*>(coded.data()), tmsize_t(coded.size())) ==
              tmsize_t(coded.size());
    TIFFClose(out);

    TIFF* in = ok ? TIFFOpen(path.c_str(), "r") : nullptr;
    if (in) {
        // Every byte is prefilled with 0xA5, so any byte the read does not produce shows up as a
        // mismatch.
        decoded->assign(p.bits.size(), 0xA5);
        ok = TIFFReadEncodedStrip(in, 0, decoded->data(), tmsize_t(decoded->size())) == tmsize_t(decoded->size());
        TIFFClose(in);
    } else {
        ok = false;
    }
    // The temporary file is removed whether or not the round trip worked.
    std::remove(path.c_str());
    return ok;
}

}  // namespace

TEST(PackBitsTiff, LibtiffDecodesOurPlanes)
{
    // Stops libtiff from printing warnings during the test.
    TIFFSetWarningHandler(nullptr);
    const Plane planes[] = {
        make_plane("blank", 624, 64, 1, 0),
        make_plane("sparse", 624, 64, 2, 2),
        make_plane("half", 624, 64, 3, 50),
        make_plane("noise", 624, 64, 4, 100),
        make_plane("one row", 1, 1, 5, 100),
        make_plane("65536 bytes", 512, 128, 6, 10),
    };
    for (const Plane& p : planes) {
        // As the band writer does: the whole plane in one call.
        Bytes coded(p.bits.size() + p.bits.size() / 128 + 1);
        BOOL zero = 7;
        coded.resize(prn_pcl_rev_tiff(p.bits.data(), DWORD(p.bits.size()), coded.data(), &zero));
        Bytes decoded;
        ASSERT_TRUE(through_libtiff(p, coded, &decoded)) << p.name;
        EXPECT_EQ(decoded, p.bits) << p.name;

        // As the TIFF convention has it: each row on its own.
        Bytes rows;
        for (int r = 0; r < p.rows; ++r) {
            Bytes piece(size_t(p.rowBytes) + p.rowBytes / 128 + 1);
            // Each row is coded by itself and the pieces are joined; libtiff has to decode the
            // joined stream into the same plane.
            piece.resize(prn_pcl_rev_tiff(&p.bits[size_t(r) * p.rowBytes], DWORD(p.rowBytes), piece.data(), &zero));
            rows.insert(rows.end(), piece.begin(), piece.end());
        }
        ASSERT_TRUE(through_libtiff(p, rows, &decoded)) << p.name;
        EXPECT_EQ(decoded, p.bits) << p.name;
    }
}
