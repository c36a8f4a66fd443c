// The head-shading reply check and layout, and the host texts the FTP script accepts.
#include "common/headshading.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A reply in the normal layout: three distinct registration rows, the marker at byte 56 and
// the length field 14656 (0x00003940) at bytes 88..91, a table byte per position.
std::vector<BYTE> NormalReply(size_t size = 14692)
{
    std::vector<BYTE> b(size);
    // A position-dependent pattern, so any byte copied to the wrong place shows up as a mismatch.
    for (size_t i = 0; i < size; ++i) b[i] = BYTE(i * 7 + 3);
    // Each of the three 12-byte rows has its own fill, which makes copying row zero over rows 1
    // and 2 visible.
    for (int r = 0; r < 3; ++r) std::memset(b.data() + 12 * r, 0x10 + r, 12);
    std::memcpy(b.data() + 56, "DOWNLOAD PROGRAM", 16);
    // The length field is big-endian: 0x3940 = 14656, and 36 + 14656 = 14692, the record size.
    b[88] = 0x00, b[89] = 0x00, b[90] = 0x39, b[91] = 0x40;
    return b;
}

// The same data as the card sends it shifted: one row, four bytes, the block from byte 16.
std::vector<BYTE> ShiftedReply(const std::vector<BYTE>& normal, size_t size = 14672)
{
    std::vector<BYTE> b(size, 0xEE);
    // In the shifted layout, row zero is at 0..11, four extra bytes are at 12..15, and the block
    // from byte 36 follows at 16. That gives 16 + 14656 = 14672.
    std::memcpy(b.data(), normal.data(), 12);
    std::memcpy(b.data() + 12, "\x01\x02\x03\x04", 4);
    // The bound keeps a shorter reply from copying past its end.
    std::memcpy(b.data() + 16, normal.data() + 36, std::min<size_t>(14656, size - 16));
    return b;
}

TEST(HeadShadingReply, NormalLayoutIsStoredWithRowZeroCopied)
{
    auto reply = NormalReply(20000);  // more than the record: cut to 14692
    std::vector<BYTE> record;
    ASSERT_TRUE(HeadShadingRecordFromReply(reply.data(), reply.size(), false, record));
    ASSERT_EQ(record.size(), 14692u);
    for (int r = 1; r < 3; ++r) EXPECT_EQ(std::memcmp(record.data() + 12 * r, reply.data(), 12), 0) << r;
    EXPECT_EQ(std::memcmp(record.data() + 36, reply.data() + 36, 14656), 0);

    // With the flag set, the received rows are stored as they are instead of being copied from row
    // zero.
    ASSERT_TRUE(HeadShadingRecordFromReply(reply.data(), reply.size(), true, record));
    EXPECT_EQ(std::memcmp(record.data(), reply.data(), 14692), 0);  // rows kept as received
}

TEST(HeadShadingReply, ShiftedLayoutIsMovedIntoPlace)
{
    auto normal = NormalReply();
    auto shifted = ShiftedReply(normal);
    std::vector<BYTE> record;
    // A shifted reply carries only one row, so it is copied into all three whatever the flag says.
    ASSERT_TRUE(HeadShadingRecordFromReply(shifted.data(), shifted.size(), true, record));  // rows copied anyway
    ASSERT_EQ(record.size(), 14692u);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(std::memcmp(record.data() + 12 * r, normal.data(), 12), 0) << r;
    EXPECT_EQ(std::memcmp(record.data() + 36, normal.data() + 36, 14656), 0);
    EXPECT_EQ(std::memcmp(record.data() + 56, "DOWNLOAD PROGRAM", 16), 0);
}

TEST(HeadShadingReply, IncompleteOrForeignRepliesAreRefused)
{
    auto normal = NormalReply();
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"normal, one byte short", NormalReply(14691)});
    cases.push_back({"shifted, one byte short", ShiftedReply(normal, 14671)});
    auto noMarker = normal;
    // Byte 60 lies inside the marker at 56..71.
    noMarker[60] = 'x';
    cases.push_back({"no marker", noMarker});
    auto wrongLength = normal;
    // The last length byte becomes 0x41, giving 14657.
    wrongLength[91] = 0x41;
    cases.push_back({"length field 14657", wrongLength});
    auto shortLength = normal;
    // Clearing byte 90 leaves 0x0040 = 64.
    shortLength[90] = 0x00;
    cases.push_back({"length field 64", shortLength});
    cases.push_back({"empty", {}});
    cases.push_back({"marker only", std::vector<BYTE>(normal.begin(), normal.begin() + 92)});
    for (const Case& c : cases) {
        // The record is prefilled so the test can show that a refusal leaves the caller's output
        // untouched.
        std::vector<BYTE> record{1, 2, 3};
        EXPECT_FALSE(HeadShadingRecordFromReply(c.bytes.data(), c.bytes.size(), false, record)) << c.what;
        EXPECT_EQ(record.size(), 3u) << c.what;
    }
    std::vector<BYTE> record;
    EXPECT_FALSE(HeadShadingRecordFromReply(nullptr, 14692, false, record));
}

TEST(HeadShadingFtpHost, HostsAndPortsAreTakenAndAnythingElseRefused)
{
    struct Case {
        const char* text;
        const char* script;
    } cases[] = {
        {"192.168.0.20", "192.168.0.20"},
        {"127.0.0.1:2121", "127.0.0.1 2121"},
        {"127.0.0.1 2121", "127.0.0.1 2121"},
        {"card-7.labels.example", "card-7.labels.example"},
        {"fe80::1", "fe80::1"},
        {"[::1]:21", "::1 21"},
        {"", ""},
        {" ", ""},
        {"host\nuser x y", ""},
        {"host\r", ""},
        {"-d host", ""},
        {"host 0", ""},
        {"host:65536", ""},
        {"host:21 extra", ""},
        {"a..b", ""},
        {"-host", ""},
        {"host\"", ""},
        {"[::1", ""},
        {"[zz]:21", ""},
    };
    // An accepted host comes back as script text. A port after ':' or a space is joined with one
    // space, and brackets around an IPv6 address are dropped. Any refused text gives an empty
    // string: line breaks, a leading '-', a port of 0 or above 65535, extra words, or an empty
    // label.
    for (const Case& c : cases) EXPECT_EQ(HeadShadingFtpHost(c.text), c.script) << '"' << c.text << '"';
}

}  // namespace
