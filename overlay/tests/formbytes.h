// Helpers of the form tests: form files as bytes, FORMINFO records of a typical job.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memory_control.h"
#include "overlay/container/formfile.h"
#include "win/gdi.h"
#include "win/sandbox.h"

namespace formtest {

// Reads the whole host file as bytes; when the file cannot be opened the stream fails at once and
// the result is empty rather than an error.
inline std::vector<uint8_t> ReadHost(const std::string& host)
{
    std::ifstream in(host, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes a host file (creating its folders); false when it could not be written.
inline bool WriteHost(const std::string& host, const std::vector<uint8_t>& bytes)
{
    // Folders are made first, since the stream cannot open a file in a folder that does not exist.
    if (!hxt::sandbox::MakeParents(host))
        return false;
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream converts to false if the open, the write or the flush failed, so a short write on
    // a full disk also reports false.
    return bool(out.flush());
}

// Reads four bytes at `at` in host byte order; the caller must keep at + 4 <= b.size(), because
// nothing here checks the length.
inline DWORD U32(const std::vector<uint8_t>& b, size_t at)
{
    DWORD v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Overwrites four bytes in place and never grows the vector, so `at` + 4 must already lie inside
// it.
inline void PutU32(std::vector<uint8_t>& b, size_t at, DWORD v) { std::memcpy(b.data() + at, &v, 4); }

// Copies the first sizeof(FORMHEADER) bytes; callers check the length first, as container_test and
// EmfSection do, because shorter input would be read past its end.
inline FORMHEADER HeaderOf(const std::vector<uint8_t>& b)
{
    FORMHEADER h{};
    std::memcpy(&h, b.data(), sizeof h);
    return h;
}

// The header of an uncompressed bottom-up 24-bit picture.
inline BITMAPINFOHEADER Header24(LONG w, LONG h)
{
    BITMAPINFOHEADER bih{};
    bih.biSize = 40;
    bih.biWidth = w;
    bih.biHeight = h;
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    return bih;
}

// A letter-size page at 600 dpi.
inline FORMINFO1 SampleInfo1()
{
    FORMINFO1 fi{};
    fi.wColors = 4;
    fi.wSheetType = 1;
    fi.wPageWidth = 5100;
    fi.wPageHeight = 6600;
    // A printable area of 4900 x 6400 at offset (100, 100) leaves a margin of 100 on every side:
    // right edge 100 + 4900 = 5000, bottom 100 + 6400 = 6500, the bounds that FormGeometry is
    // expected to give.
    fi.wPrintableWidth = 4900;
    fi.wPrintableHeight = 6400;
    fi.wLeft = 100;
    fi.wTop = 100;
    fi.wResolution = 600;
    fi.wUnit = 2;
    return fi;
}

inline FORMINFO2 SampleInfo2()
{
    FORMINFO2 f2{};
    // Settings 1 to 11 make every word different, so a block copied to the wrong offset or cut
    // short shows up in a byte comparison.
    for (int i = 0; i < 11; ++i)
        f2.wSettings[i] = WORD(i + 1);
    f2.wImageEffect = 100;
    f2.wMonoColor = 3;
    return f2;
}

// A valid 24/26-byte form: header, blocks, `data` bytes, no EMF section.
inline std::vector<uint8_t> BuildForm(const std::string& title, const std::string& sub, const std::string& data)
{
    FORMINFO1 i1 = SampleInfo1();
    FORMINFO2 i2 = SampleInfo2();
    FORMHEADER h{};
    h.dwMagic = kFormMagic;
    h.dwVersion = kFormVersion;
    // Block layout: info1 at 60 ends at 84, and info2's 26 bytes are padded to 28, which puts the
    // title at 112; "Letterhead" plus its zero is 11 bytes, padded to 12, so the subtitle starts
    // at 124; "Blue\0" pads to 8, so the data starts at 132.
    h.dwHeaderSize = 60;
    h.dwInfo1Offset = 60;
    h.dwInfo1Length = 24;
    h.dwInfo2Offset = 84;
    h.dwInfo2Length = 26;
    h.dwTitleOffset = 112;
    h.dwTitleLength = DWORD(title.size() + 1);
    h.dwSubTitleOffset = h.dwTitleOffset + Pad4(h.dwTitleLength);
    h.dwSubTitleLength = DWORD(sub.size() + 1);
    h.dwDataOffset = h.dwSubTitleOffset + Pad4(h.dwSubTitleLength);
    h.dwDataLength = DWORD(data.size());
    // The buffer starts zero-filled, so the padding and the strings' terminating zeros come from
    // here; the copies below write only the characters.
    std::vector<uint8_t> b(h.dwDataOffset + data.size(), 0);
    std::memcpy(b.data(), &h, sizeof h);
    std::memcpy(b.data() + 60, &i1, 24);
    std::memcpy(b.data() + 84, &i2, 26);
    std::memcpy(b.data() + h.dwTitleOffset, title.data(), title.size());
    std::memcpy(b.data() + h.dwSubTitleOffset, sub.data(), sub.size());
    std::memcpy(b.data() + h.dwDataOffset, data.data(), data.size());
    return b;
}

// Damaged forms that a reader must refuse.
struct BadForm {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
};

inline const std::vector<BadForm>& BadForms()
{
    // Built once and shared. Each case writes one header field at the byte offset its name refers
    // to (4 version, 8 header size, 12/16 title, 20/24 subtitle, 32 info1 length, 40 info2 length,
    // 44/48 data, 52/56 picture).
    static const std::vector<BadForm> cases = {
        {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"header cut at 59 bytes", [](std::vector<uint8_t>& b) { b.resize(59); }},
        {"blocks cut short", [](std::vector<uint8_t>& b) { b.resize(100); }},
        {"data cut short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"wrong magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"version above 0x01000100", [](std::vector<uint8_t>& b) { PutU32(b, 4, 0x01000101); }},
        {"header size 64", [](std::vector<uint8_t>& b) { PutU32(b, 8, 64); }},
        {"header size 0", [](std::vector<uint8_t>& b) { PutU32(b, 8, 0); }},
        {"data offset inside the header", [](std::vector<uint8_t>& b) { PutU32(b, 44, 20); }},
        {"data offset past the end", [](std::vector<uint8_t>& b) { PutU32(b, 44, 0x7FFFFFF0); }},
        {"data length past the end", [](std::vector<uint8_t>& b) { PutU32(b, 48, 0xFFFFFFFF); }},
        {"title offset past the blocks", [](std::vector<uint8_t>& b) { PutU32(b, 12, 0xFFFFFFF0); }},
        {"title offset inside the header", [](std::vector<uint8_t>& b) { PutU32(b, 12, 4); }},
        {"subtitle length past the blocks", [](std::vector<uint8_t>& b) { PutU32(b, 24, 0x10000); }},
        {"info2 length wraps", [](std::vector<uint8_t>& b) { PutU32(b, 40, 0xFFFFFFFF); }},
        {"emf section past the end", [](std::vector<uint8_t>& b) { PutU32(b, 52, U32(b, 44)); PutU32(b, 56, 1000); }},
        {"emf section over the data", [](std::vector<uint8_t>& b) { PutU32(b, 52, 60); PutU32(b, 56, 4); }},
        {"title without its zero",
         [](std::vector<uint8_t>& b) {
             // The whole title area, zero included, becomes 'A', so no terminator is left inside
             // the stated length.
             DWORD off = U32(b, 12), len = U32(b, 16);
             std::memset(b.data() + off, 'A', len);
         }},
        {"subtitle without its zero",
         [](std::vector<uint8_t>& b) {
             DWORD off = U32(b, 20), len = U32(b, 24);
             std::memset(b.data() + off, 'B', len);
         }},
        {"info1 of 20 bytes", [](std::vector<uint8_t>& b) { PutU32(b, 32, 20); }},
        {"no info1", [](std::vector<uint8_t>& b) { PutU32(b, 32, 0); }},
    };
    return cases;
}

// A good form opens; every damaged one is refused and leaves no memory behind.
template <class Open, class Close>
void ExpectBadFormsRefused(const std::string& host, Open open, Close close)
{
    // A good form must open first, so that a refusal further on comes from the damage and not from
    // the path or the open call.
    ASSERT_TRUE(WriteHost(host, BuildForm("Letterhead", "Blue", "0123456789")));
    HFORM good = open();
    ASSERT_NE(good, nullptr);
    close(good);
    // The block count is taken after the good form is closed, so any block that a refused open
    // keeps shows up as a difference.
    size_t live = hxt::test::LiveBlocks();
    for (const auto& c : BadForms()) {
        auto b = BuildForm("Letterhead", "Blue", "0123456789");
        c.damage(b);
        ASSERT_TRUE(WriteHost(host, b));
        HFORM h = open();
        EXPECT_EQ(h, nullptr) << c.what;
        // Close is also called with the null handle of a refused open, so the close callable has
        // to accept null.
        close(h);
        EXPECT_EQ(hxt::test::LiveBlocks(), live) << c.what;
    }
}

}  // namespace formtest
