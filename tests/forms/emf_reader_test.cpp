// The EMF section of a form recorded by the band recorder, read by a real EMF reader:
// emf2svg-conv converts it without error, and the pictures it decodes from the
// STRETCHDIBITS records equal the recorded bands pixel for pixel.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "overlay/container/formfile.h"
#include "overlay/ovlformk/ovlformk.h"
#include "pictures.h"
#include "files.h"
#include "program.h"
#include "sandbox_fixture.h"
#include "win/sandbox.h"

using namespace formtest;
using hxt::test::FindProgram;
using hxt::test::ReadFile;
using hxt::test::RunCommand;

namespace {

struct Band {
    LONG top, width, height;
    std::vector<BYTE> bits;  // 24-bit rows padded to 4 bytes, as recorded
    DWORD Rgb(LONG x, LONG y) const
    {
        // Each storage row is 3 bytes per pixel rounded up to a multiple of 4: a 37-pixel band
        // takes 111 bytes, padded to 112. `y` counts storage rows, not page rows.
        const BYTE* p = &bits[size_t(y) * ((size_t(width) * 3 + 3) & ~size_t(3)) + 3 * size_t(x)];
        // Bytes are stored blue, green, red; the result is 0xRRGGBB.
        return DWORD(p[2]) << 16 | DWORD(p[1]) << 8 | p[0];
    }
};

// A band of `colors` distinct colours in vertical stripes with a diagonal mark.
Band MakeBand(LONG top, LONG width, LONG height, int colors)
{
    Band b{top, width, height, {}};
    size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    b.bits.assign(stride * size_t(height), 0);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            // The index cycles through `colors` along the row, and the x == y pixel takes the next
            // index. With 2 colours, pixel (3,3) gets index 0 where its stripe has 1.
            int i = (x + (x == y ? 1 : 0)) % colors;
            DWORD c = DWORD(i) * 0x0B1F3D + 0x203040;
            BYTE* p = &b.bits[size_t(y) * stride + 3 * size_t(x)];
            // Only the low three bytes of `c` are stored; the row padding stays zero from the
            // assign above.
            p[0] = BYTE(c), p[1] = BYTE(c >> 8), p[2] = BYTE(c >> 16);
        }
    return b;
}

// Each character outside the alphabet is skipped, including '=' padding and line breaks. Every
// character adds 6 bits, and a byte is emitted once 8 are held. Two characters give 12 bits and
// one byte; any bits left at the end are dropped.
std::string Base64Decode(const std::string& in)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    int acc = 0, bits = 0;
    for (char c : in) {
        int v = value(c);
        if (v < 0)
            continue;
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The mask keeps the oldest 8 unread bits. Bits already emitted stay above them in
            // `acc` and are ignored.
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// The PNG pictures embedded in the SVG, in document order.
std::vector<std::string> EmbeddedPngs(const std::string& svg)
{
    std::vector<std::string> out;
    const std::string mark = "data:image/png;base64,";
    // Each search resumes after the previous mark. A payload runs up to its closing quote, so the
    // pictures come out in document order.
    for (size_t at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at)) {
        at += mark.size();
        size_t end = svg.find('"', at);
        out.push_back(Base64Decode(svg.substr(at, end - at)));
    }
    return out;
}

}  // namespace

class EmfReader : public hxt::test::SandboxTest {};

TEST_F(EmfReader, FormPictureConvertsAndKeepsItsBands)
{
    std::string conv = FindProgram("emf2svg-conv");
    if (conv.empty())
        GTEST_SKIP() << "emf2svg-conv is not installed (Debian package emf2svg)";

    FORMINFO1 info{};
    info.wColors = 4;
    info.wPageWidth = 400;
    info.wPageHeight = 200;
    info.wPrintableWidth = 400;
    info.wPrintableHeight = 200;
    info.wResolution = 600;
    info.wUnit = 2;
    HFORM h = Form_Create(u"c:\\emf.olf", "Title", "Sub", &info, sizeof info, nullptr, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Form_Write(h, "DATA", 4), 4);
    // 1-bit, 4-bit, 8-bit and 24-bit pictures.
    std::vector<Band> bands = {MakeBand(0, 37, 9, 2), MakeBand(9, 61, 7, 12), MakeBand(16, 50, 12, 200),
                               MakeBand(28, 300, 3, 300)};
    // Each band is copied at its own top row with the full band as source. The bands sit edge to
    // edge (rows 0, 9, 16 and 28), and the call must report every row as taken.
    for (const Band& b : bands) {
        BITMAPINFOHEADER bih{};
        bih.biSize = 40;
        bih.biWidth = b.width;
        // A positive height makes the DIB bottom-up, which the comparison below relies on.
        bih.biHeight = b.height;
        bih.biPlanes = 1;
        bih.biBitCount = 24;
        ASSERT_EQ(Form_CopyBits(h, 0, b.top, 0, 0, b.width, b.height, b.bits.data(), &bih, nullptr), b.height);
    }
    ASSERT_TRUE(Form_Close(h));

    auto file = ReadFile(hxt::sandbox::MapPath(std::string("c:\\emf.olf")));
    ASSERT_GE(file.size(), sizeof(FORMHEADER));
    FORMHEADER fh;
    std::memcpy(&fh, file.data(), sizeof fh);
    ASSERT_GT(fh.dwEmfLength, 0u);
    // The size_t cast keeps offset plus length from wrapping in 32 bits before it is checked
    // against the file size.
    ASSERT_LE(size_t(fh.dwEmfOffset) + fh.dwEmfLength, file.size());
    std::string emf = root() + "/form.emf", svg = root() + "/form.svg";
    {
        std::ofstream out(emf, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data() + fh.dwEmfOffset), fh.dwEmfLength);
    }
    ASSERT_EQ(RunCommand({conv, "-i", emf, "-o", svg}), 0);
    auto text = ReadFile(svg);
    std::string s(text.begin(), text.end());
    ASSERT_NE(s.find("<svg"), std::string::npos);

    auto pngs = EmbeddedPngs(s);
    // The converter must produce exactly one embedded PNG for each recorded band, in recording
    // order.
    ASSERT_EQ(pngs.size(), bands.size());
    for (size_t i = 0; i < bands.size(); ++i) {
        const Band& b = bands[i];
        Image img;
        ASSERT_TRUE(DecodePng(pngs[i], &img)) << i;
        ASSERT_EQ(img.width, b.width) << i;
        ASSERT_EQ(img.height, b.height) << i;
        // The DIB is bottom-up: the reader's top row is the band's last stored row.
        int wrong = 0;
        for (LONG y = 0; y < b.height; ++y)
            for (LONG x = 0; x < b.width; ++x)
                wrong += img.rgb[size_t(y) * size_t(b.width) + size_t(x)] != b.Rgb(x, b.height - 1 - y);
        EXPECT_EQ(wrong, 0) << "band " << i;
    }
}
