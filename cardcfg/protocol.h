// The card set-up protocol over UDP port 5500: requests, the reply scanner, the card records
// and the feature rules that follow from a card's firmware version.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr unsigned short kCardPort = 5500;
constexpr char kRequestTag[] = "QOWS";
constexpr char BroadcastAddress[] = "255.255.255.255";
constexpr size_t kReceiveSize = 8192;       // one datagram
constexpr size_t kDiscoveryTableSize = 50;  // records of one discovery
constexpr size_t kLongestRequest = 511;     // request text before its NUL (512-byte buffer)
constexpr size_t kLongestReplyText = 255;   // a reply key or value as the scanner keeps it
constexpr size_t kMacLength = 12;

// The IP method table: what the method list shows and the key the card speaks.
struct IpMethod {
    const char* text;
    const char* key;
};
constexpr IpMethod kIpMethods[6] = {
    {"MANUAL", "MANUAL"}, {"RARP", "RARP"}, {"BOOTP", "BOOTP"},
    {"RARP+BOOTP(BOTH)", "BOTH"}, {"DHCP", "DHCP"}, {"RARP+DHCP(AUTO)", "AUTO"},
};
// Community modes in the order of the mode list.
constexpr const char* kCommunityModeWords[4] = {"none", "readOnly", "writeOnly", "readWrite"};

// Feature flags of a card.
constexpr unsigned kFeatureDhcp = 1u << 0;       // offers the DHCP methods
constexpr unsigned kFeatureBroadcast = 1u << 1;  // takes get and set requests sent to the broadcast address

// The eleven text fields a card reply fills.
struct CardFields {
    std::string mac, swVersion, bootMethod, ipAddress, subnetMask, gateway, communityName, communityMode,
        communityAddress, trapName, trapAddress;
};
void ParseCardReply(std::string_view reply, CardFields& fields);

// A record of the discovery worker: the mac keeps at most 12 characters.
class ZibnetInfo : public CardFields {
public:
    void ParseReply(std::string_view reply);
};

// A record of the main form's node-address list.
class TZibnetInfo : public CardFields {
public:
    TZibnetInfo() = default;
    explicit TZibnetInfo(const ZibnetInfo& from) : CardFields(from) {}
    void ParseReply(std::string_view reply) { ParseCardReply(reply, *this); }
    // major * 100 + minor of the firmware version; 0 with *valid false when it is not a number.
    int VersionNumber(bool* valid = nullptr) const;
    unsigned FeatureFlags(bool* valid = nullptr) const;
};

unsigned FeatureFlagsOf(int version);
bool LacksBothMethod(int version);  // versions 450 to 499

// The reply's text: from byte 4 to the first NUL or the end of the datagram.
std::string_view ReplyText(std::string_view reply);
// The value of the first line whose key is key ("" when there is none), at most 255 characters.
void FindReplyValue(std::string_view reply, std::string_view key, std::string& out);
// One step each over the reply text from pos: the key of the line (up to its colon, blanks at
// its end dropped, at most 255 characters) and the position after the colon (after the line
// when it has none, with an empty key); the value after the colon and the position after the line.
size_t ScanReplyKey(std::string& destination, std::string_view text, size_t pos);
size_t ScanReplyValue(std::string& destination, std::string_view text, size_t pos);

// A reply line for the log, with the community names of COMMUNITY and TRAP masked.
std::string MaskedReplyLine(std::string_view line);

struct SetSettings {
    int methodRow = 0;  // row of the method list; 0 is MANUAL
    std::string methodKey;
    std::string ipAddress;
    bool sendMask = false;
    std::string subnetMask;
    bool sendGateway = false;
    std::string gateway;
    bool sendCommunity = false;
    std::string communityName, communityAddress;
    int communityMode = 0;  // index of the mode list
    bool sendTrap = false;
    std::string trapName, trapAddress;
};
// The set-request text (its NUL goes out after it); false when it would pass 511 bytes or a
// setting cannot be expressed.
bool BuildSetRequest(const SetSettings& settings, std::string& out);

// A community name that cannot change the fields of a set request: no blank, comma, quote
// or control character.
bool IsSafeCommunityName(std::string_view name);

// A dotted address of four decimal parts of 0 to 255 (leading zeros allowed, read as decimal);
// out gets it without the leading zeros ("0127.0.0.1" is "127.0.0.1"), the text that is sent
// and handed to arp.
bool NormalIpAddress(std::string_view text, std::string& out);
bool IsValidIpAddress(std::string_view text);
bool IsValidNodeAddress(std::string_view text);
