// The card set-up protocol's texts: requests, the reply scanner, the card records and the
// version rules, and the panel job's bytes.
#include <gtest/gtest.h>

#include "paneljob.h"
#include "protocol.h"

namespace {

// Reply prepends the four header bytes that the scanner skips before reading text.
std::string Reply(const std::string& text) { return std::string("\x01\x02\x03\x04", 4) + text; }

TEST(SetRequest, TextsOfTheMethodsAndParts)
{
    struct Case {
        SetSettings s;
        const char* want;
    };
    SetSettings manual;
    manual.methodKey = "MANUAL";
    manual.ipAddress = "192.168.1.20";
    SetSettings masked = manual;
    masked.sendMask = true;
    masked.subnetMask = "255.255.255.0";
    SetSettings all = masked;
    all.sendGateway = true;
    all.gateway = "192.168.1.1";
    all.sendCommunity = true;
    all.communityName = "public";
    all.communityAddress = "10.0.0.1";
    all.communityMode = 3;
    all.sendTrap = true;
    all.trapName = "traps";
    all.trapAddress = "10.0.0.2";
    SetSettings dhcpTrap;
    dhcpTrap.methodRow = 4;
    dhcpTrap.methodKey = "DHCP";
    dhcpTrap.ipAddress = "1.2.3.4";
    dhcpTrap.sendMask = true;  // not sent with a method other than MANUAL
    dhcpTrap.subnetMask = "255.0.0.0";
    dhcpTrap.sendTrap = true;
    dhcpTrap.trapAddress = "10.0.0.5";
    SetSettings emptyCommunity = dhcpTrap;
    emptyCommunity.sendTrap = false;
    emptyCommunity.sendCommunity = true;
    emptyCommunity.communityAddress = "0.0.0.0";
    // Parts come in a fixed order: IP, SM, GW, RA, CM, TR. DHCP drops IP and SM, mode 3 is written
    // "readWrite", the default mode "none", and an empty trap name still leaves its comma.
    const Case cases[] = {
        {manual, "QOWSIP:192.168.1.20 RA:MANUAL"},
        {masked, "QOWSIP:192.168.1.20 SM:255.255.255.0 RA:MANUAL"},
        {all, "QOWSIP:192.168.1.20 SM:255.255.255.0 GW:192.168.1.1 RA:MANUAL CM:public,10.0.0.1,readWrite "
              "TR:traps,10.0.0.2"},
        {dhcpTrap, "QOWSRA:DHCP TR:,10.0.0.5"},
        {emptyCommunity, "QOWSRA:DHCP CM:,0.0.0.0,none"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(BuildSetRequest(c.s, out)) << c.want;
        EXPECT_EQ(out, c.want);
    }
}

TEST(SetRequest, ATextPastItsBufferIsRefused)
{
    SetSettings s;
    s.methodKey = "MANUAL";
    // 17 is 7 bytes for "QOWSIP:" plus 10 for " RA:MANUAL".
    s.ipAddress = std::string(511 - 17, '1');  // "QOWSIP:" + address + " RA:MANUAL" is 511 bytes
    std::string out = "unchanged";
    ASSERT_TRUE(BuildSetRequest(s, out));
    EXPECT_EQ(out.size(), 511u);
    s.ipAddress += "1";
    out = "unchanged";
    // At 512 bytes the text is refused and out keeps its old value.
    EXPECT_FALSE(BuildSetRequest(s, out));
    EXPECT_EQ(out, "unchanged");
    s.ipAddress = "1.2.3.4";
    s.sendCommunity = true;
    s.communityMode = 4;
    // Even a short text is refused when the community mode, 4 here, has no name.
    EXPECT_FALSE(BuildSetRequest(s, out));
}

TEST(ReplyScanner, KeysAndValues)
{
    std::string r = Reply("ETHERNET ADDRESS  :  0000A1B2C3D4  \n"
                          "no colon on this line\n"
                          "ip address(setup): 1.1.1.1\n"
                          "IP ADDRESS(SETUP):10.0.0.9\n"
                          "EMPTY:\n"
                          "LAST: no line end");
    std::string v;
    // Spaces around the key and value are trimmed.
    FindReplyValue(r, "ETHERNET ADDRESS", v);
    EXPECT_EQ(v, "0000A1B2C3D4");
    FindReplyValue(r, "IP ADDRESS(SETUP)", v);
    EXPECT_EQ(v, "10.0.0.9");  // keys are compared with regard to case
    FindReplyValue(r, "LAST", v);
    EXPECT_EQ(v, "no line end");
    FindReplyValue(r, "EMPTY", v);
    EXPECT_EQ(v, "");
    // A missing key still overwrites v with an empty string.
    FindReplyValue(r, "TRAP", v);
    EXPECT_EQ(v, "");
    // A line without a colon has no key.
    FindReplyValue(r, "no colon on this line", v);
    EXPECT_EQ(v, "");

    // The text ends at its first NUL; the four header bytes are not text.
    std::string cut = Reply("A:1\n") + std::string(1, '\0') + "B:2\n";
    FindReplyValue(cut, "B", v);
    EXPECT_EQ(v, "");
    // Three bytes are shorter than the header, so there is no text at all.
    FindReplyValue(std::string("A:1"), "A", v);
    EXPECT_EQ(v, "");
}

TEST(ReplyScanner, LongKeysAndValuesStayInsideTheirBuffers)
{
    std::string longKey(5000, 'K');
    std::string longValue(9000, 'v');
    std::string r = Reply(longKey + ":x\nVALUE:" + longValue + "\n" + "ETHERNET ADDRESS:" + std::string(300, 'A'));
    std::string v;
    // Keys are kept to their first 255 characters, and values likewise.
    FindReplyValue(r, longKey.substr(0, 255), v);
    EXPECT_EQ(v, "x");  // the key as kept: its first 255 characters
    FindReplyValue(r, "VALUE", v);
    EXPECT_EQ(v, std::string(255, 'v'));

    // ZibnetInfo keeps 12 characters of the address, while TZibnetInfo keeps 255.
    ZibnetInfo z;
    z.ParseReply(r);
    EXPECT_EQ(z.mac, std::string(12, 'A'));
    TZibnetInfo t;
    t.ParseReply(r);
    EXPECT_EQ(t.mac, std::string(255, 'A'));
}

TEST(CardRecord, CommunityAndTrapValues)
{
    struct Case {
        const char* community;
        const char* name;
        const char* address;
        const char* mode;
    } cases[] = {
        {"\"public\"x10.0.0.1,readOnly", "public", "10.0.0.1", "readOnly"},
        {"\"\"/10.0.0.1,none", "", "10.0.0.1", "none"},
        {"\"open", "open", "", ""},              // no closing quote
        {"\"name\"", "name", "", ""},            // nothing after the quote
        {"\"name\":1.2.3.4", "name", "1.2.3.4", ""},  // no comma
    };
    // A quoted name, any one separator character, an address up to the comma, then the mode. Each
    // missing piece stays empty.
    for (const Case& c : cases) {
        TZibnetInfo t;
        t.ParseReply(Reply(std::string("COMMUNITY: ") + c.community + "\nTRAP: \"tr\" 10.0.0.5\n"));
        EXPECT_EQ(t.communityName, c.name) << c.community;
        EXPECT_EQ(t.communityAddress, c.address) << c.community;
        EXPECT_EQ(t.communityMode, c.mode) << c.community;
        EXPECT_EQ(t.trapName, "tr");
        EXPECT_EQ(t.trapAddress, "10.0.0.5");
    }
    // An empty COMMUNITY value clears an earlier name.
    TZibnetInfo empty;
    empty.communityName = "old";
    empty.ParseReply(Reply("COMMUNITY:\n"));
    EXPECT_EQ(empty.communityName, "");
}

TEST(CardRecord, VersionsAndTheirFeatures)
{
    struct Case {
        const char* version;
        int number;
        bool valid;
        bool dhcp, broadcast, lacksBoth;
    } cases[] = {
        {"4.5", 405, true, false, false, false},  {"4.55", 455, true, false, true, true},
        {"4.70", 470, true, true, true, true},    {"5.10", 510, true, true, false, false},
        {"5.11", 511, true, true, true, false},   {"4.50", 450, true, false, true, true},
        {"5", 500, true, false, false, false},    {"4.999", 499, true, true, true, true},
        {"", 0, false, false, false, false},      {"v5.1", 0, false, false, false, false},
        {"5.x", 0, false, false, false, false},   {"5.", 0, false, false, false, false},
    };
    // The number is major×100 plus up to two minor digits read as written. "4.5" gives 405, "4.50"
    // 450 and "4.999" 499. Invalid text gives 0.
    for (const Case& c : cases) {
        TZibnetInfo t;
        t.swVersion = c.version;
        // valid starts opposite to the expected value, so the test proves it was written.
        bool valid = !c.valid;
        EXPECT_EQ(t.VersionNumber(&valid), c.number) << c.version;
        EXPECT_EQ(valid, c.valid) << c.version;
        unsigned flags = t.FeatureFlags();
        EXPECT_EQ((flags & kFeatureDhcp) != 0, c.dhcp) << c.version;
        EXPECT_EQ((flags & kFeatureBroadcast) != 0, c.broadcast) << c.version;
        // Without an argument, VersionNumber feeds LacksBothMethod directly.
        EXPECT_EQ(LacksBothMethod(t.VersionNumber()), c.lacksBoth) << c.version;
    }
}

TEST(Checks, AddressesNodeAddressesAndNames)
{
    struct Case {
        const char* text;
        const char* normal;  // nullptr: refused
    };
    // Any number of leading zeros is read as decimal. A part too large to hold is refused.
    const Case cases[] = {
        {"010.1.1.1", "10.1.1.1"},
        {"0127.0.0.1", "127.0.0.1"},  // decimal, not octal
        {"0.0.0.0", "0.0.0.0"},
        {"000.00.0.0000", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"0000000000000000255.1.1.1", "255.1.1.1"},
        {"192.168.1.20", "192.168.1.20"},
        {"1.2.3", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1..2.3", nullptr},
        {"256.1.1.1", nullptr},
        {"0256.1.1.1", nullptr},
        {"1000.1.1.1", nullptr},
        {"", nullptr},
        {"1.2.3.", nullptr},
        {".1.2.3", nullptr},
        {"1.2.3.4a", nullptr},
        {" 1.2.3.4", nullptr},
        {"0x7f.0.0.1", nullptr},
        {"99999999999999999999.1.1.1", nullptr},
    };
    for (const Case& c : cases) {
        // Starting with "untouched" shows that normal is written only on success.
        std::string normal = "untouched";
        EXPECT_EQ(NormalIpAddress(c.text, normal), c.normal != nullptr) << c.text;
        EXPECT_EQ(normal, c.normal ? c.normal : "untouched") << c.text;
        // IsValidIpAddress agrees with NormalIpAddress on every case.
        EXPECT_EQ(IsValidIpAddress(c.text), c.normal != nullptr) << c.text;
    }
    // A node address is exactly twelve hex digits, in either case.
    EXPECT_TRUE(IsValidNodeAddress("0000a1B2C3D4"));
    EXPECT_FALSE(IsValidNodeAddress("0000A1B2C3DG"));
    EXPECT_FALSE(IsValidNodeAddress("0000A1B2C3D"));
    EXPECT_TRUE(IsSafeCommunityName("kavlor"));
    EXPECT_TRUE(IsSafeCommunityName(""));
    // Comma, space, quote and tab are refused, while an empty name is allowed.
    for (const char* bad : {"a,b", "a b", "a\"b", "a\tb"})
        EXPECT_FALSE(IsSafeCommunityName(bad)) << bad;
}

TEST(Log, EveryCommunityNameIsMaskedAndNothingElse)
{
    // The name is masked whether quoted or not, up to a space or comma, under any key case and
    // leading whitespace. Other keys, empty values and lines without a colon stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"COMMUNITY : \"secret\"x10.0.0.1,readOnly", "COMMUNITY : \"********\"x10.0.0.1,readOnly"},
        {"TRAP: \"traps\" 10.0.0.5", "TRAP: \"********\" 10.0.0.5"},
        {"TRAP: \"open", "TRAP: \"********"},
        {"COMMUNITY:secretname", "COMMUNITY:********"},
        {"COMMUNITY : public 10.0.0.1,readOnly", "COMMUNITY : ******** 10.0.0.1,readOnly"},
        {"COMMUNITY:public,10.0.0.1,readOnly", "COMMUNITY:********,10.0.0.1,readOnly"},
        {"community : \"lower\"", "community : \"********\""},
        {"  Community\t: \"mixed\" 10.0.0.2,none", "  Community\t: \"********\" 10.0.0.2,none"},
        {"TRAP : kavlor 10.0.0.5", "TRAP : ******** 10.0.0.5"},
        {"trap:kavlor", "trap:********"},
        {"TRAP : \"\" 10.0.0.5", "TRAP : \"********\" 10.0.0.5"},
        {"IP ADDRESS(SETUP): 1.2.3.4", "IP ADDRESS(SETUP): 1.2.3.4"},
        {"COMMUNITY MODE : readOnly", "COMMUNITY MODE : readOnly"},
        {"TRAPS : public", "TRAPS : public"},
        {"ETHERNET ADDRESS : 0000A1B2C3D4", "ETHERNET ADDRESS : 0000A1B2C3D4"},
        {"COMMUNITY:", "COMMUNITY:"},
        {"COMMUNITY :   ", "COMMUNITY :   "},
        {"COMMUNITY \"no colon\"", "COMMUNITY \"no colon\""},
    };
    for (const auto& [line, logged] : cases)
        EXPECT_EQ(MaskedReplyLine(line), logged) << line;
}

// The job's fixed preamble binds spv and sps to the two panel procedures.
const char kHeader[] = "%!PS\n/pp /Panel /ProcSet findresource def\n/spv pp /setpanelvalue get def\n"
                       "/sps pp /setpanelstring get def\n";

TEST(PanelJob, BytesOfTheJob)
{
    SetSettings dhcp;
    dhcp.methodRow = 4;
    dhcp.methodKey = "DHCP";
    dhcp.ipAddress = "10.1.2.3";
    dhcp.sendMask = true;  // only with MANUAL
    std::string job;
    ASSERT_TRUE(BuildPanelJob(dhcp, job));
    // Item 512 carries methodRow, and DHCP sends no mask. The job ends with the byte 0x04.
    EXPECT_EQ(job, std::string(kHeader) + "512 4 spv\n513 (10.1.2.3) sps\n\x04");

    SetSettings s;
    s.methodRow = 0;
    s.methodKey = "MANUAL";
    s.ipAddress = "1.2.3.4";
    s.sendGateway = true;
    s.gateway = "1.2.3.254";
    s.sendCommunity = true;
    s.communityName = "";
    s.communityAddress = "10.0.0.1";
    s.communityMode = 2;
    s.sendTrap = true;
    s.trapName = "a(b)\\c";
    s.trapAddress = "10.0.0.2";
    ASSERT_TRUE(BuildPanelJob(s, job));
    // An empty community name gives an empty line in place of a 525 item. Parentheses and
    // backslashes in strings are escaped with backslashes.
    EXPECT_EQ(job, std::string(kHeader) +
                       "512 0 spv\n513 (1.2.3.4) sps\n515 (1.2.3.254) sps\n\n528 (10.0.0.1) sps\n529 2 spv\n"
                       "526 (a\\(b\\)\\\\c) sps\n527 (10.0.0.2) sps\n\x04");

    s.methodRow = -1;
    ASSERT_TRUE(BuildPanelJob(s, job));
    // A methodRow of -1 is written as 0.
    EXPECT_NE(job.find("512 0 spv\n"), std::string::npos);
    s.ipAddress = std::string(500, '1');
    // A 500-character address pushes the job past its limit.
    EXPECT_FALSE(BuildPanelJob(s, job));
}

}  // namespace
