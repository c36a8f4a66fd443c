// The texts the monitor checks and sends, and the probe's echo request.
#include <gtest/gtest.h>

#include <cstring>

#include "names.h"
#include "win/codepage.h"

namespace lprmon {
// Declared here so the test can call the checksum directly. Words are read in host (little-endian)
// order. For the request below, the only non-zero word is 0x0008. Its complement is 0xFFF7, and
// memcpy stores that as F7 FF at offsets 2 and 3.
uint16_t InternetChecksum(const void* data, int count);
}

namespace {

TEST(LprNames, DottedQuadsAreCheckedAndRewritten)
{
    struct Case {
        const char* text;
        const char* rewritten;  // nullptr: refused
    };
    const Case cases[] = {
        {"192.168.001.010", "192.168.1.10"}, {"10.0.0.7", "10.0.0.7"}, {"0.0.0.0", "0.0.0.0"},
        {"192.168.1", nullptr},             {"192.168.1.256", nullptr}, {"192.168.1.1.", nullptr},
        {".1.2.3.4", nullptr},              {"1..2.3", nullptr},        {"1.2.3.4a", nullptr},
        {"", nullptr},                      {"1.2.3.4.5", nullptr},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // The rewritten text is compared only when the quad is accepted; nothing is asserted about
        // a refused string's contents.
        EXPECT_EQ(lprmon::IsDottedQuad(text), c.rewritten != nullptr) << c.text;
        if (c.rewritten) {
            EXPECT_EQ(text, c.rewritten);
        }
    }
}

TEST(LprNames, HostAndQueueNames)
{
    for (const char* ok : {"print-server.lan", "a", "host1.x-y.lan"})
        EXPECT_TRUE(lprmon::IsHostName(ok)) << ok;
    // Every label must start with a letter and may not end with a hyphen, as "9net", "a.1b" and
    // "print-" show. Empty labels and spaces are refused.
    for (const char* bad : {"print-.lan", "9net.lan", "host.", "host-", "a.1b", "a b", "", "a..b"})
        EXPECT_FALSE(lprmon::IsHostName(bad)) << bad;
    // 63 characters is the longest accepted name; 64 is refused.
    EXPECT_TRUE(lprmon::IsHostName(std::string(63, 'h')));
    EXPECT_FALSE(lprmon::IsHostName(std::string(64, 'h')));
    for (const char* ok : {"lp", "raw_1", "Q"})
        EXPECT_TRUE(lprmon::IsQueueName(ok)) << ok;
    // A queue name must start with a letter, and after that only letters, digits and underscores
    // pass.
    for (const char* bad : {"1lp", "lp-1", "", "_lp", "lp q"})
        EXPECT_FALSE(lprmon::IsQueueName(bad)) << bad;
}

TEST(LprNames, FileNamesAndControlFile)
{
    // Only the last three digits of the job number are kept, zero-padded: 123456 gives "456" and 7
    // gives "007".
    EXPECT_EQ(lprmon::ControlFileName(123456, "PC1"), "cfA456PC1");
    EXPECT_EQ(lprmon::DataFileName(7, "PC1"), "dfA007PC1");
    // Empty P, J and N lines are still written when the user and title are empty.
    EXPECT_EQ(lprmon::BuildControlFile("PC1", "", "", 7), "HPC1\nP\nJ\nN\nldfA007PC1\nUdfA007PC1\n");
    // Newline, carriage return and DEL become '_'. A space is kept unless the second argument is
    // true.
    EXPECT_EQ(lprmon::CleanName("a\nb\rc\x7f d", false), "a_b_c_ d");
    EXPECT_EQ(lprmon::CleanName("a b", true), "a_b");
}

TEST(LprNames, CutNeverSplitsADoubleByteCharacter)
{
    // Under 932, 0x82 is a lead byte: a cut at 99 would split the pair, so the pair is dropped.
    // Under 1252 there are no lead bytes, so the cut falls at exactly 99 bytes.
    hxt::SetAnsiCodePage(932);
    std::string text = std::string(98, 'a') + "\x82\xa0" + "b";
    EXPECT_EQ(lprmon::CutText(text, 99), std::string(98, 'a'));
    EXPECT_EQ(lprmon::CutText(text, 100), std::string(98, 'a') + "\x82\xa0");
    hxt::SetAnsiCodePage(1252);
    EXPECT_EQ(lprmon::CutText(text, 99), std::string(98, 'a') + "\x82");
}

TEST(LprProbe, ChecksumOfTheEchoRequest)
{
    uint8_t request[12] = {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint16_t sum = lprmon::InternetChecksum(request, sizeof request);
    std::memcpy(request + 2, &sum, 2);
    EXPECT_EQ(request[2], 0xF7);
    EXPECT_EQ(request[3], 0xFF);
    // Over the finished request the sum folds to zero.
    EXPECT_EQ(lprmon::InternetChecksum(request, sizeof request), 0);
    // An odd last byte counts as a word with a zero high byte.
    const uint8_t odd[3] = {0x01, 0x02, 0x03};
    EXPECT_EQ(lprmon::InternetChecksum(odd, 3), uint16_t(~(0x0201 + 0x0003)));
}

}  // namespace
