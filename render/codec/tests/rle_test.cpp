/*
 * Checks the three encoders declared in rle.h: the PackBits coders (prn_pcl_rev_tiff and each
 * entry of packbits_builds), encode_packbits, and the delta-row coder encode_deltarow with its
 * put_delta helper. The helpers below build inputs, size an output buffer for each encoder and
 * trim it to the length the encoder returns. Each encoder is checked against hand-written streams
 * and then round-tripped over the shared case table through the decoders in rle_decode.h. The
 * PackBits tests also check the all-zero flag the coder writes back, and compare every processor
 * build against the first one.
 */
#include "rle.h"
#include "rle_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace rletest;

// Each pair of hex digits, with spaces ignored, becomes one byte, so "1F FF 00" yields three
// bytes.
Bytes hex(const char* text)
{
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(BYTE(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

Bytes repeat(BYTE value, size_t n) { return Bytes(n, value); }

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes pack(const Bytes& in, BOOL* allZero, PACKBITSCODER coder = prn_pcl_rev_tiff)
{
    // For 129 distinct bytes this gives 129 + 1 + 1 = 131, exactly the size of a 128-byte literal
    // and a one-byte literal with their two control bytes.
    Bytes out(in.size() + in.size() / 128 + 1);  // the documented worst case, exactly
    out.resize(coder(in.data(), DWORD(in.size()), out.data(), allZero));
    return out;
}

Bytes runlength(const Bytes& in)
{
    // Literals here hold at most 127 bytes, so 128 distinct bytes need 128 + 1 + 1 = 130: "7F",
    // 127 bytes, "01" and the last byte.
    Bytes out(in.size() + in.size() / 127 + 1);
    out.resize(encode_packbits(out.data(), in.data(), DWORD(in.size())));
    return out;
}

Bytes delta(const Bytes& row, const Bytes& seed)
{
    // Each command carries at most eight bytes, so one command byte is allowed for every eight row
    // bytes, plus one.
    Bytes out(row.size() + row.size() / 8 + 1);
    out.resize(encode_deltarow(out.data(), row.data(), seed.data(), DWORD(row.size())));
    return out;
}

// A fixed seed keeps the planes reproducible; values limits the byte range, so 3 gives only 0, 1
// and 2 and many short runs.
Bytes noise(size_t n, unsigned seed, int values = 256)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (BYTE& b : out)
        b = BYTE(rng() % values);
    return out;
}

Bytes alternating(size_t n)
{
    Bytes out(n);
    // No two neighbours are equal, so the coders see no run at all.
    for (size_t i = 0; i < n; ++i)
        out[i] = i % 2 ? 0xAA : 0x55;
    return out;
}

Bytes distinct(size_t n)
{
    Bytes out(n);
    // Neighbours differ by 7 modulo 256, so no two adjacent bytes are equal and the input is all
    // literal.
    for (size_t i = 0; i < n; ++i)
        out[i] = BYTE(i * 7 + 1);
    return out;
}

struct Case {
    const char* name;
    Bytes data;
};

// Lengths sit on both sides of the 127- and 128-byte piece limits, and pairs are placed where a
// literal piece is about to fill or has just filled.
std::vector<Case> cases()
{
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"one zero", {0x00}},
        {"two equal", {7, 7}},
        {"all zero 300", repeat(0, 300)},
        {"all one value 65536", repeat(0xC3, 65536)},
        {"all zero 65536", repeat(0, 65536)},
        {"alternating 1000", alternating(1000)},
        {"run of 127", repeat(9, 127)},
        {"run of 128", repeat(9, 128)},
        {"run of 129", repeat(9, 129)},
        {"run of 130", repeat(9, 130)},
        {"run of 256", repeat(9, 256)},
        {"literal 127", distinct(127)},
        {"literal 128", distinct(128)},
        {"literal 129", distinct(129)},
        {"literal 255 then pair", cat({distinct(255), repeat(3, 2)})},
        {"literal 126 then pair", cat({distinct(126), {0xEE, 0xEE}, distinct(5)})},
        {"literal 127 then pair", cat({distinct(127), {0xEE, 0xEE}, distinct(5)})},
        {"literal 126 then run", cat({distinct(126), repeat(0xEE, 10)})},
        {"pairs", cat({repeat(1, 2), repeat(2, 2), repeat(3, 2), repeat(4, 1), repeat(5, 2)})},
        {"sparse", cat({repeat(0, 900), {1}, repeat(0, 50), {2, 2}, repeat(0, 3)})},
        {"noise 65536", noise(65536, 1)},
        {"few values 65536", noise(65536, 2, 3)},
    };
}

}  // namespace

TEST(PackBits, GivenStreams)
{
    struct {
        Bytes in;
        const char* out;
    } table[] = {
        {repeat(0, 300), "81 00 81 00 D5 00"},
        {{0x41, 0x41, 0x42}, "02 41 41 42"},
        {{0x41, 0x41}, "FF 41"},
        {{0x41, 0x42, 0x43, 0x43, 0x43, 0x44}, "01 41 42 FE 43 00 44"},
        {repeat(5, 129), "81 05 00 05"},
        {repeat(5, 130), "81 05 FF 05"},
        {distinct(129), nullptr},
    };
    for (auto& t : table) {
        // Starting at 7 shows that the coder really writes TRUE or FALSE.
        BOOL zero = 7;
        Bytes out = pack(t.in, &zero);
        if (t.out)
            EXPECT_EQ(out, hex(t.out)) << t.out;
        else
            EXPECT_EQ(out, cat({{0x7F}, distinct(128), {0x00, distinct(129).back()}}));
        // Only the first input is all zero; each of the others begins with a nonzero byte.
        EXPECT_EQ(zero, t.in.front() == 0 ? TRUE : FALSE);
    }
}

TEST(PackBits, TripleAtEveryOffset)
{
    // Distinct bytes with one run of three (or four) at every offset of a word and past it,
    // and near the end: a literal, the run, a literal.
    for (size_t total : {size_t(3), size_t(9), size_t(10), size_t(11), size_t(40)})
        for (size_t runBytes : {size_t(3), size_t(4)})
            for (size_t at = 0; at + runBytes <= total; ++at) {
                Bytes in = distinct(total);
                std::fill(in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(at + runBytes), 0xEE);
                Bytes want;
                if (at)
                    want = cat({{BYTE(at - 1)}, Bytes(in.begin(), in.begin() + ptrdiff_t(at))});
                // A run of three is written as "FE EE" and a run of four as "FD EE"; for 9 bytes
                // with the run of three at 2 the whole stream is "01", two bytes, "FE EE", "03"
                // and four bytes.
                want = cat({want, {BYTE(1 - int(runBytes)), 0xEE}});
                if (const size_t rest = total - at - runBytes)
                    want = cat({want, {BYTE(rest - 1)}, Bytes(in.end() - ptrdiff_t(rest), in.end())});
                EXPECT_EQ(pack(in, nullptr), want) << total << " bytes, run of " << runBytes << " at " << at;
            }
}

TEST(PackBits, EmptyInputLeavesFlag)
{
    BYTE out[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    BOOL zero = 7;
    // The same buffer serves as input and output, since with a length of zero nothing is read.
    EXPECT_EQ(prn_pcl_rev_tiff(out, 0, out, &zero), 0u);
    EXPECT_EQ(zero, 7);
    EXPECT_EQ(out[0], 0xCC);
}

TEST(PackBits, CaseTableRoundTrips)
{
    for (const Case& c : cases()) {
        BOOL zero = 7;
        Bytes out = pack(c.data, &zero);
        Bytes back;
        ASSERT_TRUE(unpack_packbits(out, &back)) << c.name;
        EXPECT_EQ(back, c.data) << c.name;
        // An empty input leaves the flag at 7, so its value is checked only for nonempty data.
        if (!c.data.empty()) {
            bool allZero = std::all_of(c.data.begin(), c.data.end(), [](BYTE b) { return b == 0; });
            EXPECT_EQ(zero, allZero ? TRUE : FALSE) << c.name;
        }
    }
    // Each 128-byte run takes two bytes, a control byte and the value.
    EXPECT_EQ(pack(repeat(0, 65536), nullptr).size(), 1024u);  // 512 pieces of 128
}

// Planes of literals and runs whose lengths sit around the 32-byte block of the vector scan
// and the 128-byte piece, cut to every length up to 300 so that runs and literals also meet
// both ends of the buffer; every build this processor runs, and the one prn_pcl_rev_tiff
// chose, against the portable one.
TEST(PackBits, FastPathMatchesPortable)
{
    const auto& builds = packbits_builds();
    bool listed = false;
    for (const PACKBITSINFO& b : builds)
        listed |= &b == &packbits_chosen();
    ASSERT_TRUE(listed);
    // With a single build the loop only compares the portable coder with itself.
    if (builds.size() < 2)
        std::printf("this processor runs only the portable PackBits build\n");
    const size_t runLengths[] = {1, 2, 3, 4, 5, 15, 16, 17, 30, 31, 32, 33, 34, 35, 63, 64, 65, 66,
                                 126, 127, 128, 129, 130, 131, 159, 160, 161, 255, 256, 257, 258, 300};
    std::mt19937 rng(11);
    auto make = [&](size_t n) {
        Bytes in;
        while (in.size() < n) {
            // Three values in four are 0x00 or 0xFF, so runs of the same value often sit next to
            // each other.
            const BYTE value = rng() % 4 == 0 ? BYTE(rng()) : rng() % 2 ? 0xFF : 0x00;
            in.insert(in.end(), runLengths[rng() % std::size(runLengths)], value);
            // One literal in three takes a length from runLengths; the rest are 0 to 40 bytes.
            const size_t literal = rng() % 3 == 0 ? runLengths[rng() % std::size(runLengths)] : rng() % 41;
            for (size_t i = 0; i < literal; ++i)
                in.push_back(BYTE(rng() % 4 ? rng() : 0));  // now and then a pair
        }
        in.resize(n);
        if (rng() % 2)
            std::reverse(in.begin(), in.end());  // a literal at the start, a run at the end
        return in;
    };
    // Lengths 0 to 300, forty planes each.
    for (size_t n = 0; n <= 300; ++n)
        for (int k = 0; k < 40; ++k) {
            const Bytes in = make(n);  // its own allocation: the sanitizer sees any read past it
            BOOL portableZero = 7;
            // The first build is the portable reference that every other build must match byte for
            // byte, including the flag.
            const Bytes portable = pack(in, &portableZero, builds.front().coder);
            for (const PACKBITSINFO& b : builds) {
                BOOL fastZero = 7;
                const Bytes fast = pack(in, &fastZero, b.coder);
                ASSERT_EQ(fast, portable) << b.name << " " << n << " bytes, plane " << k;
                ASSERT_EQ(fastZero, portableZero) << b.name << " " << n << " bytes, plane " << k;
            }
            BOOL chosenZero = 7;
            // The default coder must give the same stream, whichever build it chose.
            ASSERT_EQ(pack(in, &chosenZero), portable) << n << " bytes, plane " << k;
            Bytes back;
            ASSERT_TRUE(unpack_packbits(portable, &back)) << n << " bytes, plane " << k;
            ASSERT_EQ(back, in) << n << " bytes, plane " << k;
        }
}

TEST(RunLength, GivenStreams)
{
    struct {
        Bytes in;
        Bytes out;
    } table[] = {
        {{0x41, 0x41, 0x41, 0x42}, hex("FD 41 01 42")},
        {{0x41, 0x42}, hex("02 41 42")},
        {{0x41}, hex("01 41")},
        {repeat(0x33, 200), hex("81 33 B7 33")},
        {repeat(0x33, 127), hex("81 33")},
        {repeat(0x33, 128), hex("81 33 01 33")},
        {repeat(0x33, 129), hex("81 33 02 33 33")},
        {repeat(0x33, 130), hex("81 33 FD 33")},
        {repeat(0x33, 254), hex("81 33 81 33")},
        {repeat(0x33, 255), hex("81 33 81 33 01 33")},
        {cat({{1}, repeat(0x33, 129), {2}}), hex("01 01 81 33 03 33 33 02")},
        {{1, 2, 2, 3}, hex("04 01 02 02 03")},
        {{1, 2, 2, 2}, hex("01 01 FD 02")},
        {distinct(128), cat({{0x7F}, distinct(127), {0x01, distinct(128).back()}})},
    };
    for (auto& t : table)
        EXPECT_EQ(runlength(t.in), t.out);
}

TEST(RunLength, EmptyInputWritesNothing)
{
    BYTE out[2] = {0xCC, 0xCC};
    // Zero length with a null input must return 0 and write nothing.
    EXPECT_EQ(encode_packbits(out, nullptr, 0), 0u);
    EXPECT_EQ(out[0], 0xCC);
}

TEST(RunLength, CaseTableRoundTrips)
{
    for (const Case& c : cases()) {
        Bytes out = runlength(c.data);
        Bytes back;
        ASSERT_TRUE(unpack_runlength(out, &back)) << c.name;  // never 0x80, 0 or short runs
        EXPECT_EQ(back, c.data) << c.name;
    }
}

TEST(DeltaRow, GivenStreams)
{
    Bytes seed(64, 0);
    Bytes one = seed;
    one[40] = 0x5A;
    // The skip of 40 is past 30, so it is written as 31 in the command byte plus an extension byte
    // of 9.
    EXPECT_EQ(delta(one, seed), hex("1F 09 5A"));

    Bytes twenty = seed;
    for (int i = 0; i < 20; ++i)
        twenty[i] = BYTE(i + 1);
    // Twenty changed bytes take two full eight-byte commands (0xE0) and one of four (0x60), each
    // with a skip of zero from the end of the previous one.
    EXPECT_EQ(delta(twenty, seed), cat({{0xE0}, Bytes(twenty.begin(), twenty.begin() + 8), {0xE0},
                                        Bytes(twenty.begin() + 8, twenty.begin() + 16), {0x60},
                                        Bytes(twenty.begin() + 16, twenty.begin() + 20)}));
    // A row equal to its seed gives no commands.
    EXPECT_TRUE(delta(seed, seed).empty());
}

TEST(DeltaRow, LongOffsetsTakeExtraBytes)
{
    struct {
        DWORD offset;
        const char* head;
    } table[] = {
        {30, "1E"}, {31, "1F 00"}, {285, "1F FE"}, {286, "1F FF 00"}, {600, "1F FF FF 3B"},
    };
    for (auto& t : table) {
        BYTE out[16];
        BYTE b = 0x77;
        Bytes head = hex(t.head);
        // The returned length counts the offset bytes plus the one data byte that follows them.
        ASSERT_EQ(put_delta(out, &b, 1, t.offset), head.size() + 1) << t.offset;
        EXPECT_EQ(Bytes(out, out + head.size()), head) << t.offset;
        EXPECT_EQ(out[head.size()], 0x77);
    }
}

TEST(DeltaRow, CaseTableRoundTrips)
{
    for (const Case& c : cases()) {
        // Seeds of all zeros, of random zeros and ones, and the row itself test every change
        // pattern from all bytes to none.
        std::vector<Bytes> seeds = {Bytes(c.data.size(), 0), noise(c.data.size(), 9, 2), c.data};
        for (const Bytes& seed : seeds) {
            Bytes out = delta(c.data, seed);
            Bytes row = seed;
            ASSERT_TRUE(apply_deltas(out, &row)) << c.name;
            EXPECT_EQ(row, c.data) << c.name;
        }
    }
}
