// Test support for the DCT coder's stream: libjpeg coding and decoding, and the reading and
// rewrapping of our marker-less stream into a baseline JPEG file a standard decoder takes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace codectest {

using Bytes = std::vector<uint8_t>;

struct RgbImage {
    int width = 0, height = 0;
    Bytes rgb;  // rows of width x 3 bytes, red first
};

// Smooth shading, edges and a little grain, as in a photograph.
RgbImage photo_like(int width, int height, unsigned seed);
// Peak signal-to-noise ratio of b against a, in dB (infinity when equal).
double psnr(const RgbImage& a, const RgbImage& b);

// Quantised coefficients [component][block in raster order][natural index].
using Coefficients = std::array<std::vector<std::array<int16_t, 64>>, 3>;

// Baseline JPEG by libjpeg at the coder's settings: 4:4:4 Y Cb Cr, fast integer DCT, the
// typical Huffman tables, and (with `restarts`) a restart interval of one strip of blocks.
bool libjpeg_compress(const RgbImage& image, int quality, Bytes* jpeg, std::string* error, bool restarts = true);

// libjpeg-turbo on its fastest path, for speed comparisons: one compressor at the coder's
// settings (`islow`: the accurate integer DCT instead of the fast one), reused for every
// image of its size, writing into a buffer of `capacity` bytes allocated once; each
// compress() hands all the rows over in one call.
class JpegPeer {
public:
    JpegPeer(int width, int height, int quality, bool islow, size_t capacity);
    ~JpegPeer();
    JpegPeer(const JpegPeer&) = delete;
    JpegPeer& operator=(const JpegPeer&) = delete;
    // `rows` holds `height` rows of width x 3 bytes; the JPEG file's size goes to *size.
    bool compress(uint8_t* const* rows, size_t* size, std::string* error);
    const uint8_t* output() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

bool libjpeg_decode(const Bytes& jpeg, RgbImage* image, std::string* error);
bool libjpeg_coefficients(const Bytes& jpeg, Coefficients* coef, std::string* error);

// Our stream read back: its quality byte, the bit position after each strip (from the first
// entropy-coded byte), and every block's coefficients.
struct DctStream {
    int quality = 0;
    std::vector<size_t> stripEnds;
    Coefficients coef;
};
bool parse_dct_stream(const Bytes& stream, int width, int height, DctStream* parsed, std::string* error);
// Our stream as a JPEG file: libjpeg's header for the same settings, each strip byte-aligned
// with one bits and followed by a restart marker, FF bytes stuffed, EOI at the end.
bool wrap_dct_stream(const Bytes& stream, int width, int height, Bytes* jpeg, std::string* error);

}  // namespace codectest
