/*
 * Test helpers around libjpeg and the DCT coder's stream, which has no markers: synthetic images,
 * PSNR, libjpeg compression (one-shot, or through a reusable JpegPeer writing into a fixed
 * buffer), and decoding to pixels or to coefficients. Each libjpeg call runs after a setjmp;
 * on_error formats the message into ErrorMgr and jumps back, so the caller can destroy the object
 * and return false. To read our stream, libjpeg_header compresses a blank image of the same size
 * and quality and keeps its header and Huffman tables. parse_with decodes the stream with those
 * tables and records where each strip ends, and wrap_dct_stream splices the strips behind that
 * header.
 */
#include "jpeg_support.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include <jpeglib.h>
#include <jerror.h>

namespace codectest {

RgbImage photo_like(int width, int height, unsigned seed)
{
    RgbImage im{width, height, Bytes(size_t(width) * height * 3)};
    std::mt19937 rng(seed);
    std::normal_distribution<double> grain(0.0, 3.0);
    // The disc is centred at 60% across and 40% down, with a quarter of the shorter side as its
    // radius; a 1 x 1 image gets radius 0.25, so no pixel is inside.
    double cx = width * 0.6, cy = height * 0.4, radius = 0.25 * (width < height ? width : height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sky = 0.5 + 0.5 * std::sin(x * 0.013 + y * 0.021);
            double ripple = std::sin(x * 0.09) * std::cos(y * 0.07);
            bool inside = (x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius;
            // At x = y = 0 outside the disc, sky is 0.5 and ripple 0, which gives {135, 130, 125}
            // before the grain is added.
            double v[3] = {60 + 150 * sky + 20 * ripple, 80 + 100 * sky - 25 * ripple, 170 - 90 * sky};
            if (inside) {
                v[0] = 200 - 0.2 * (y - cy);
                v[1] = 150 + 0.3 * (x - cx);
                v[2] = 60;
            }
            for (int c = 0; c < 3; ++c) {
                double s = std::lround(v[c] + grain(rng));
                // Rounding happens before the clamp, so grain can push a value past 0 or 255 only
                // as far as the limit.
                im.rgb[(size_t(y) * width + x) * 3 + c] = uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
            }
        }
    }
    return im;
}

double psnr(const RgbImage& a, const RgbImage& b)
{
    // Different sizes or empty images give 0, which fails any positive dB threshold in the tests.
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        double d = double(a.rgb[i]) - double(b.rgb[i]);
        sum += d * d;
    }
    if (sum == 0)
        return std::numeric_limits<double>::infinity();
    // This is 10 log10(255² / mean squared error); with every byte off by 1 the mean error is 1
    // and the result is about 48.1 dB.
    return 10 * std::log10(255.0 * 255.0 * double(a.rgb.size()) / sum);
}

namespace {

struct ErrorMgr {
    // pub must stay the first member, because on_error casts libjpeg's err pointer back to
    // ErrorMgr.
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr c)
{
    // Saves the message before the jump, because the caller reads it only after setjmp returns 1.
    auto* e = reinterpret_cast<ErrorMgr*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

// Drops the text libjpeg would print; with_decoder judges warnings by num_warnings instead.
void on_message(j_common_ptr) {}

// libjpeg's error handling with a jump back to the caller and no printing.
jpeg_error_mgr* errors(ErrorMgr* e)
{
    // Must run before jpeg_create_compress or jpeg_create_decompress, which need the error manager
    // already in place.
    jpeg_std_error(&e->pub);
    e->pub.error_exit = on_error;
    e->pub.output_message = on_message;
    return &e->pub;
}

// Memory from jpeg_mem_dest, released whatever happens.
struct MemDest {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    // Freeing the buffer here covers both the normal return and the return after a jump back to
    // setjmp.
    ~MemDest() { std::free(data); }
};

}  // namespace

bool libjpeg_compress(const RgbImage& image, int quality, Bytes* jpeg, std::string* error, bool restarts)
{
    jpeg_compress_struct c;
    ErrorMgr err;
    MemDest mem;
    c.err = errors(&err);
    // The jump point is set before create, so an error at any later step lands here with the
    // message filled in.
    if (setjmp(err.jump)) {
        *error = err.message;
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &mem.data, &mem.size);
    c.image_width = JDIMENSION(image.width);
    c.image_height = JDIMENSION(image.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // TRUE forces baseline tables, so every quantiser is limited to 255 whatever the quality.
    jpeg_set_quality(&c, quality, TRUE);
    // Full-resolution chroma (4:4:4) makes each MCU one 8 x 8 block from each component, the same
    // unit the coder's stream uses.
    for (int i = 0; i < 3; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.dct_method = JDCT_IFAST;
    // The interval counts MCUs, so one strip of blocks across is one interval: width 9 gives 2.
    c.restart_interval = restarts ? unsigned((image.width + 7) / 8) : 0;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&image.rgb[size_t(c.next_scanline) * image.width * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // jpeg_mem_dest sets mem.data and mem.size only once compression has finished.
    jpeg->assign(mem.data, mem.data + mem.size);
    jpeg_destroy_compress(&c);
    return true;
}

// The destination of the peer: the fixed buffer; running out of it is an error.
struct JpegPeer::State {
    // client_data points back at this State, so the destination callbacks can reach buffer.
    jpeg_compress_struct c;
    jpeg_destination_mgr dest;
    ErrorMgr err;
    Bytes buffer;
    bool ready = false;
};

namespace {

void peer_init(j_compress_ptr c)
{
    auto* s = static_cast<JpegPeer::State*>(c->client_data);
    // Each jpeg_start_compress calls this, so every compress writes from the start of the buffer
    // and overwrites the last image.
    c->dest->next_output_byte = s->buffer.data();
    c->dest->free_in_buffer = s->buffer.size();
}

boolean peer_full(j_compress_ptr c)
{
    // A full buffer is an error and never gets flushed; ERREXIT jumps to the setjmp that compress
    // set.
    ERREXIT(c, JERR_BUFFER_SIZE);
    return FALSE;
}

// Nothing to flush; compress works out the size from free_in_buffer.
void peer_term(j_compress_ptr) {}

}  // namespace

JpegPeer::JpegPeer(int width, int height, int quality, bool islow, size_t capacity) : state_(new State)
{
    State& s = *state_;
    s.buffer.resize(capacity);
    s.c.err = errors(&s.err);
    // This jump point is only good while the constructor runs; compress sets its own before any
    // later libjpeg call.
    if (setjmp(s.err.jump)) {
        jpeg_destroy_compress(&s.c);
        return;
    }
    jpeg_create_compress(&s.c);
    s.c.client_data = &s;
    s.dest.init_destination = peer_init;
    s.dest.empty_output_buffer = peer_full;
    s.dest.term_destination = peer_term;
    s.c.dest = &s.dest;
    s.c.image_width = JDIMENSION(width);
    s.c.image_height = JDIMENSION(height);
    s.c.input_components = 3;
    s.c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&s.c);
    jpeg_set_quality(&s.c, quality, TRUE);
    for (int i = 0; i < 3; ++i)
        s.c.comp_info[i].h_samp_factor = s.c.comp_info[i].v_samp_factor = 1;
    s.c.dct_method = islow ? JDCT_ISLOW : JDCT_IFAST;
    // ready stays false if setup failed. compress then refuses to run, and the destructor skips
    // destroying an object that is already destroyed.
    s.ready = true;
}

JpegPeer::~JpegPeer()
{
    if (state_->ready)
        jpeg_destroy_compress(&state_->c);
}

bool JpegPeer::compress(uint8_t* const* rows, size_t* size, std::string* error)
{
    State& s = *state_;
    if (!s.ready) {
        *error = "libjpeg would not set up a compressor";
        return false;
    }
    // jpeg_abort_compress, unlike destroy, keeps the compressor so the next compress can use it.
    if (setjmp(s.err.jump)) {
        *error = s.err.message;
        jpeg_abort_compress(&s.c);
        return false;
    }
    jpeg_start_compress(&s.c, TRUE);
    // All image_height rows are passed in a single call.
    jpeg_write_scanlines(&s.c, const_cast<JSAMPARRAY>(rows), s.c.image_height);
    jpeg_finish_compress(&s.c);
    *size = s.buffer.size() - s.dest.free_in_buffer;
    return true;
}

// Holds the last compress's file, up to the size it reported; the next compress overwrites it.
const uint8_t* JpegPeer::output() const { return state_->buffer.data(); }

namespace {

// Runs `work` on a decompressor that has read the header; false with libjpeg's message on
// an error, or when it warned of corrupt data it made up for.
template <class Work>
bool with_decoder(const Bytes& jpeg, std::string* error, Work&& work)
{
    jpeg_decompress_struct d;
    ErrorMgr err;
    d.err = errors(&err);
    if (setjmp(err.jump)) {
        *error = err.message;
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), (unsigned long)jpeg.size());
    jpeg_read_header(&d, TRUE);
    work(d);
    // libjpeg counts corrupt-data warnings even when it recovers from them, so a stream that
    // decodes with warnings still counts as a failure.
    bool clean = err.pub.num_warnings == 0;
    if (!clean)
        *error = "decoder warnings";
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return clean;
}

}  // namespace

bool libjpeg_decode(const Bytes& jpeg, RgbImage* image, std::string* error)
{
    return with_decoder(jpeg, error, [image](jpeg_decompress_struct& d) {
        // The colour space must be set before jpeg_start_decompress, which fixes the output
        // format.
        d.out_color_space = JCS_RGB;
        jpeg_start_decompress(&d);
        image->width = int(d.output_width);
        image->height = int(d.output_height);
        image->rgb.assign(size_t(image->width) * image->height * 3, 0);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = &image->rgb[size_t(d.output_scanline) * image->width * 3];
            // Each scanline is written straight into its row of image->rgb, which was sized from
            // the output dimensions.
            jpeg_read_scanlines(&d, &row, 1);
        }
    });
}

bool libjpeg_coefficients(const Bytes& jpeg, Coefficients* coef, std::string* error)
{
    return with_decoder(jpeg, error, [coef](jpeg_decompress_struct& d) {
        // Gives each component's quantised blocks with no inverse DCT, as virtual arrays read one
        // block row at a time.
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
        for (int ci = 0; ci < 3 && ci < d.num_components; ++ci) {
            jpeg_component_info* comp = &d.comp_info[ci];
            (*coef)[size_t(ci)].clear();
            // Partial blocks count: a width of 9 gives 2 blocks across, matching parse_with's
            // layout.
            for (JDIMENSION by = 0; by < comp->height_in_blocks; ++by) {
                JBLOCKARRAY rows =
                    (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[ci], by, 1, FALSE);
                for (JDIMENSION bx = 0; bx < comp->width_in_blocks; ++bx) {
                    std::array<int16_t, 64> block;
                    for (int k = 0; k < 64; ++k)
                        block[size_t(k)] = int16_t(rows[0][bx][k]);
                    (*coef)[size_t(ci)].push_back(block);
                }
            }
        }
    });
}

namespace {

struct Huffman {
    // count[l] holds the number of codes of length l (1 to 16); index 0 is unused.
    int count[17] = {};
    std::vector<uint8_t> symbols;
};

// The header libjpeg writes for these settings, up to the end of its SOS segment, and its
// Huffman tables (0: DC luminance, 1: DC chrominance, 2: AC luminance, 3: AC chrominance).
bool libjpeg_header(int width, int height, int quality, Bytes* header, Huffman tables[4], std::string* error)
{
    // Only the header and tables are kept, so the picture's content does not matter; its size and
    // quality make libjpeg write the same header our stream needs.
    RgbImage blank{width, height, Bytes(size_t(width) * height * 3, 128)};
    Bytes jpeg;
    if (!libjpeg_compress(blank, quality, &jpeg, error))
        return false;
    // Segments begin after the 2-byte SOI; a length counts itself but not the FF and the marker
    // byte.
    for (size_t pos = 2; pos + 4 <= jpeg.size();) {
        if (jpeg[pos] != 0xFF)
            break;
        uint8_t marker = jpeg[pos + 1];
        size_t length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        size_t end = pos + 2 + length;
        if (end > jpeg.size())
            break;
        if (marker == 0xC4) {
            // A DHT segment can hold several tables, each with a class/id byte, 16 counts and then
            // the symbols.
            for (size_t p = pos + 4; p + 17 <= end;) {
                int cls = jpeg[p] >> 4, id = jpeg[p] & 15;
                // Class 0 is DC and 1 is AC; id 0 is luminance, and any other id is treated as
                // chrominance.
                Huffman& h = tables[(cls ? 2 : 0) + (id ? 1 : 0)];
                int total = 0;
                for (int l = 1; l <= 16; ++l)
                    total += h.count[l] = jpeg[p + l];
                h.symbols.assign(jpeg.begin() + long(p) + 17, jpeg.begin() + long(p) + 17 + total);
                p += 17 + size_t(total);
            }
        } else if (marker == 0xDA) {
            // The header ends with the SOS segment, so entropy-coded data can follow it directly.
            header->assign(jpeg.begin(), jpeg.begin() + long(end));
            return true;
        }
        pos = end;
    }
    *error = "no scan header in libjpeg's output";
    return false;
}

struct BitReader {
    const Bytes& data;
    // In the coder's stream this is 1, after the quality byte; pos counts bits from there.
    size_t start;  // first entropy-coded byte
    size_t pos = 0;

    int bit()
    {
        size_t byte = start + pos / 8;
        if (byte >= data.size())
            return -1;
        // Bits are read most significant first, which matches how put_bit builds bytes.
        int b = (data[byte] >> (7 - pos % 8)) & 1;
        ++pos;
        return b;
    }
    bool bits(int n, int* value)
    {
        *value = 0;
        for (int i = 0; i < n; ++i) {
            int b = bit();
            if (b < 0)
                return false;
            *value = *value << 1 | b;
        }
        return true;
    }
    // Decodes a canonical Huffman code. With count[1] = 0, count[2] = 1 and count[3] = 5, bits 00
    // give symbols[0]; bits 010 fail at length 2 (first becomes 2) and give symbols[1] at length
    // 3. Returns -1 at the end of data or when no code fits.
    int decode(const Huffman& h)
    {
        int code = 0, first = 0, index = 0;
        for (int l = 1; l <= 16; ++l) {
            int b = bit();
            if (b < 0)
                return -1;
            code = code << 1 | b;
            if (code - first < h.count[l])
                return h.symbols[size_t(index + code - first)];
            index += h.count[l];
            first = (first + h.count[l]) << 1;
        }
        return -1;
    }
};

// Turns a magnitude of size bits into a signed value: size 3 with v = 2 gives -5, v = 5 stays 5,
// and size 0 gives v, which bits() set to 0.
int extend(int v, int size)
{
    return size && v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

// Zig-zag index -> natural index, walking the anti-diagonals.
std::array<int, 64> zigzag()
{
    std::array<int, 64> order{};
    int i = 0;
    // s is row + col; odd diagonals go down the rows and even ones go up. This gives 0, 1, 8, 16,
    // 9, 2 ..., and cells off the 8 x 8 grid are skipped, so exactly 64 entries are filled.
    for (int s = 0; s < 15; ++s) {
        for (int t = 0; t <= s; ++t) {
            int row = s % 2 ? t : s - t;
            int col = s - row;
            if (row < 8 && col < 8)
                order[size_t(i++)] = row * 8 + col;
        }
    }
    return order;
}

bool parse_with(const Bytes& stream, int width, int height, const Huffman tables[4], DctStream* parsed,
                std::string* error)
{
    if (stream.empty()) {
        *error = "empty stream";
        return false;
    }
    static const std::array<int, 64> order = zigzag();
    // The first byte holds the quality, not coded data.
    parsed->quality = stream[0];
    parsed->stripEnds.clear();
    for (auto& c : parsed->coef)
        c.clear();
    BitReader in{stream, 1};
    int strips = (height + 7) / 8, across = (width + 7) / 8;
    for (int s = 0; s < strips; ++s) {
        // The DC predictors start again at 0 on each strip, as they do after each restart marker
        // in the wrapped JPEG.
        int predictor[3] = {0, 0, 0};
        for (int b = 0; b < across; ++b) {
            for (int ci = 0; ci < 3; ++ci) {
                const Huffman& dc = tables[ci ? 1 : 0];
                const Huffman& ac = tables[ci ? 3 : 2];
                std::array<int16_t, 64> block{};
                int size = in.decode(dc), v;
                // DC sizes above 11 cannot happen in baseline JPEG, so they count as corrupt.
                if (size < 0 || size > 11 || !in.bits(size, &v)) {
                    *error = "bad DC code in strip " + std::to_string(s);
                    return false;
                }
                predictor[ci] += extend(v, size);
                block[0] = int16_t(predictor[ci]);
                for (int k = 1; k < 64;) {
                    int rs = in.decode(ac);
                    if (rs < 0) {
                        *error = "bad AC code in strip " + std::to_string(s);
                        return false;
                    }
                    int run = rs >> 4;
                    size = rs & 15;
                    if (size == 0) {
                        // Run 15 with size 0 (ZRL) skips 16 zeros; any other size-0 symbol ends
                        // the block.
                        if (run != 15)
                            break;  // EOB
                        k += 16;
                        continue;
                    }
                    k += run;
                    if (k > 63 || !in.bits(size, &v)) {
                        *error = "AC coefficients beyond the block in strip " + std::to_string(s);
                        return false;
                    }
                    block[size_t(order[size_t(k++)])] = int16_t(extend(v, size));
                }
                parsed->coef[size_t(ci)].push_back(block);
            }
        }
        // Bit position where this strip's codes end, before any padding; wrap_dct_stream cuts the
        // strips here.
        parsed->stripEnds.push_back(in.pos);
    }
    // The stream must end in the byte holding the last code bit, with no trailing bytes.
    size_t used = 1 + (in.pos + 7) / 8;
    if (used != stream.size()) {
        *error = "stream has " + std::to_string(stream.size()) + " bytes, codes end in byte " + std::to_string(used);
        return false;
    }
    // The coder pads with 0 bits, while JPEG expects 1 bits, so wrap_dct_stream repads each strip.
    for (size_t p = in.pos; p % 8; ++p)
        if (in.bit() != 0) {
            *error = "padding bits of the last byte are not 0";
            return false;
        }
    return true;
}

}  // namespace

bool parse_dct_stream(const Bytes& stream, int width, int height, DctStream* parsed, std::string* error)
{
    Bytes header;
    Huffman tables[4];
    return !stream.empty() && libjpeg_header(width, height, stream[0], &header, tables, error) &&
           parse_with(stream, width, height, tables, parsed, error);
}

bool wrap_dct_stream(const Bytes& stream, int width, int height, Bytes* jpeg, std::string* error)
{
    Bytes header;
    Huffman tables[4];
    DctStream parsed;
    if (stream.empty() || !libjpeg_header(width, height, stream[0], &header, tables, error) ||
        !parse_with(stream, width, height, tables, &parsed, error))
        return false;
    *jpeg = header;
    int acc = 0, count = 0;
    auto put_bit = [&](int b) {
        acc = acc << 1 | b;
        if (++count == 8) {
            jpeg->push_back(uint8_t(acc));
            // A coded FF byte is followed by a stuffed 00, so the decoder does not read it as a
            // marker.
            if (acc == 0xFF)
                jpeg->push_back(0x00);
            acc = count = 0;
        }
    };
    BitReader in{stream, 1};
    for (size_t s = 0; s < parsed.stripEnds.size(); ++s) {
        // Only the strip's code bits are copied; the 0 padding of the stream's last byte is
        // dropped.
        while (in.pos < parsed.stripEnds[s])
            put_bit(in.bit());
        // Each strip is filled to a byte boundary with 1 bits, as JPEG requires before a restart
        // marker or EOI.
        while (count != 0)
            put_bit(1);
        if (s + 1 < parsed.stripEnds.size()) {
            jpeg->push_back(0xFF);
            // Restart markers cycle through RST0 to RST7, one between each pair of strips and none
            // after the last.
            jpeg->push_back(uint8_t(0xD0 + s % 8));
        }
    }
    jpeg->push_back(0xFF);
    jpeg->push_back(0xD9);
    return true;
}

}  // namespace codectest
