// Form files of any content played by ovlform's player onto a memory context: nothing is
// read outside the file, and every object and block the player makes is gone afterwards
// (those still selected are taken back from the context here).
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "gdi_control.h"
#include "memory_control.h"
#include "overlay/ovlform/ovlform.h"
#include "win/sandbox.h"
#include "fuzz_sandbox.h"
#include "win/types.h"

namespace {

const std::string& Target()
{
    static const std::string path = fuzzsandbox::HostPath("C:\\play.olf");
    return path;
}

void Put(std::vector<uint8_t>& b, std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(w >> (8 * i)));
}

// A form of a 200 x 100 page whose picture has state, pen, brush, clip and stock selections
// and two pictures, one of 8 bits and one of 24 bits shrunk enough to be reduced.
std::vector<uint8_t> BaseForm()
{
    std::vector<uint8_t> emf;
    Put(emf, {1, 108, 0, 0, 199, 99, 0, 0, 846, 423, 0x464D4520, 0x10000, 0, 0, 16, 0, 0, 0, 200, 100, 8, 4, 0, 0, 0,
              8466, 4233});
    Put(emf, {21, 12, 4, 18, 12, 1, 38, 28, 1, 0, 2, 0, 0xFF, 37, 12, 1, 39, 24, 2, 0, 0xFF00, 0, 37, 12, 2});
    Put(emf, {75, 64, 48, 5, 32, 1, 1, 16, 0, 0, 150, 80, 0, 0, 150, 80});
    // 8 bits, 4 x 4, two colours.
    Put(emf, {81, 80 + 48 + 16, 10, 10, 49, 29, 10, 10, 0, 0, 4, 4, 80, 48, 128, 16, 0, 0x00CC0020, 40, 20});
    Put(emf, {40, 4, 4, 0x80001, 0, 0, 0, 0, 2, 0, 0xFFFFFF, 0x0000FF, 0x01000100, 0x00010001, 0x01000100, 0x00010001});
    // 24 bits, 9 x 9, drawn 2 high.
    Put(emf, {81, 80 + 40 + 9 * 28, 60, 60, 68, 61, 60, 60, 0, 0, 9, 9, 80, 40, 120, 9 * 28, 0, 0x00CC0020, 9, 2});
    Put(emf, {40, 9, 9, 0x180001, 0, 0, 0, 0, 0, 0});
    for (int i = 0; i < 9 * 28; ++i)
        emf.push_back(uint8_t(i * 7));
    Put(emf, {37, 12, 0x80000007, 37, 12, 0x8000000D, 40, 12, 1, 14, 20, 0, 16, 20});
    const uint32_t counts[2] = {uint32_t(emf.size()), 14};  // nBytes, nRecords
    std::memcpy(emf.data() + 48, counts, sizeof counts);

    const uint32_t header[15] = {0x4D524F46, 0x01000100, 60, 112, 6, 120, 4, 60, 24, 84, 26, 124, 4, 128, 0};
    std::vector<uint8_t> b(128, 0);
    std::memcpy(b.data(), header, sizeof header);
    const int16_t info1[12] = {4, 1, 0, 0, 200, 100, 200, 100, 0, 0, 600, 2};
    std::memcpy(b.data() + 60, info1, sizeof info1);
    std::memcpy(b.data() + 112, "Title", 5);
    std::memcpy(b.data() + 120, "Sub", 3);
    std::memcpy(b.data() + 124, "DATA", 4);
    uint32_t length = uint32_t(emf.size());
    std::memcpy(b.data() + 56, &length, 4);
    b.insert(b.end(), emf.begin(), emf.end());
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An odd first byte makes the rest a patch over the base form (XOR, the file cut to the
    // patch's length, or the base's when the patch is shorter); otherwise the bytes are the file.
    std::vector<uint8_t> file;
    if (size && (data[0] & 1)) {
        static const std::vector<uint8_t> base = BaseForm();
        file = base;
        if (size - 1 > file.size())
            file.resize(size - 1, 0);
        for (size_t i = 0; i + 1 < size; ++i)
            file[i] ^= data[i + 1];
    } else {
        file.assign(data, data + size);
    }
    {
        std::ofstream out(Target(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    HFORM h = Form_Open("C:\\play.olf");
    if (!h)
        return 0;
    size_t blocks = hxt::test::LiveBlocks();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 64, 64);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    size_t objects = hxt::test::LiveGdiObjects();
    for (RECT outer : {RECT{0, 0, 64, 64}, RECT{-7, 3, 20, 900}}) {
        Form_PlayEMF(h, dc, &outer);
        // Selections of a playback that stopped stay in the context: take them back.
        DeleteObject(SelectObject(dc, GetStockObject(BLACK_PEN)));
        DeleteObject(SelectObject(dc, GetStockObject(WHITE_BRUSH)));
        SelectClipRgn(dc, nullptr);
        if (hxt::test::LiveGdiObjects() != objects)
            abort();  // an object the player made was left behind
    }
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    if (hxt::test::LiveBlocks() != blocks)
        abort();
    char rest[8];
    Form_Read(h, rest, sizeof rest);
    Form_Close(h);
    return 0;
}
