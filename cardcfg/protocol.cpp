// Requests, the reply scanner and the card records.
#include "protocol.h"

#include <cstdint>

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void TrimEnd(std::string& s)
{
    while (!s.empty() && Blank(s.back()))
        s.pop_back();
}

// A decimal integer of digits only (the version's parts); false otherwise or when too long.
bool ReadDecimal(std::string_view text, int& out)
{
    // The seven-digit cap keeps v at most 9,999,999, well inside int, so the loop cannot overflow.
    if (text.empty() || text.size() > 7)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// The name between the first character (the opening quote) and the next quote, and where
// the rest starts after the one skipped separator.
size_t SplitQuotedName(const std::string& value, std::string& name)
{
    if (value.empty())
        return 0;
    size_t close = value.find('"', 1);
    if (close == std::string::npos) {
        name = value.substr(1);
        return value.size();
    }
    name = value.substr(1, close - 1);
    return close + 2 <= value.size() ? close + 2 : value.size();
}

}  // namespace

std::string_view ReplyText(std::string_view reply)
{
    // The first four bytes are never part of the text, so a reply of four bytes or fewer has no
    // text.
    if (reply.size() <= 4)
        return {};
    std::string_view text = reply.substr(4);
    size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

size_t ScanReplyKey(std::string& destination, std::string_view text, size_t pos)
{
    destination.clear();
    size_t i = pos;
    while (i < text.size() && text[i] != ':' && text[i] != '\n') {
        // Characters past 255 are dropped but still consumed, so the returned position does not
        // depend on the cap.
        if (destination.size() < kLongestReplyText)
            destination += text[i];
        ++i;
    }
    if (i >= text.size() || text[i] == '\n') {
        destination.clear();  // a line without a colon has no key
        return i < text.size() ? i + 1 : i;
    }
    TrimEnd(destination);
    return i + 1;
}

size_t ScanReplyValue(std::string& destination, std::string_view text, size_t pos)
{
    destination.clear();
    size_t i = pos;
    // Only leading blanks are skipped here. Trailing blanks and a CR before the newline are
    // removed by TrimEnd.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    while (i < text.size() && text[i] != '\n') {
        if (destination.size() < kLongestReplyText)
            destination += text[i];
        ++i;
    }
    TrimEnd(destination);
    return i < text.size() ? i + 1 : i;
}

void FindReplyValue(std::string_view reply, std::string_view key, std::string& out)
{
    out.clear();
    std::string_view text = ReplyText(reply);
    std::string k, skipped;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t after = ScanReplyKey(k, text, pos);
        // An empty key cannot tell a line with a colon from one without, so the byte before the
        // returned position is checked. A line without a colon is skipped whole, and the first
        // matching key wins.
        bool colon = after > 0 && text[after - 1] == ':';
        if (colon && k == key) {
            ScanReplyValue(out, text, after);
            return;
        }
        pos = colon ? ScanReplyValue(skipped, text, after) : after;
    }
}

void ParseCardReply(std::string_view reply, CardFields& f)
{
    FindReplyValue(reply, "ETHERNET ADDRESS", f.mac);
    FindReplyValue(reply, "NETWORK S/W VERSION", f.swVersion);
    FindReplyValue(reply, "IP BOOT METHOD", f.bootMethod);
    FindReplyValue(reply, "IP ADDRESS(SETUP)", f.ipAddress);
    FindReplyValue(reply, "SUBNET MASK(SETUP)", f.subnetMask);
    FindReplyValue(reply, "GATEWAY ADDRESS(SET)", f.gateway);

    std::string value;
    FindReplyValue(reply, "COMMUNITY", value);
    // These are cleared because the split below runs only for a non-empty value, and an absent key
    // must leave all three fields empty.
    f.communityName.clear();
    f.communityAddress.clear();
    f.communityMode.clear();
    if (!value.empty()) {
        size_t rest = SplitQuotedName(value, f.communityName);
        size_t comma = value.find(',', rest);
        if (comma == std::string::npos) {
            f.communityAddress = value.substr(rest);
        } else {
            f.communityAddress = value.substr(rest, comma - rest);
            f.communityMode = value.substr(comma + 1);
        }
    }
    FindReplyValue(reply, "TRAP", value);
    f.trapName.clear();
    f.trapAddress.clear();
    if (!value.empty()) {
        size_t rest = SplitQuotedName(value, f.trapName);
        f.trapAddress = value.substr(rest);
    }
}

void ZibnetInfo::ParseReply(std::string_view reply)
{
    ParseCardReply(reply, *this);
    if (mac.size() > kMacLength)
        mac.resize(kMacLength);
}

int TZibnetInfo::VersionNumber(bool* valid) const
{
    int major = 0, minor = 0;
    size_t point = swVersion.find('.');
    bool ok;
    if (point != std::string::npos) {
        std::string_view v(swVersion);
        // Only the first two digits after the point are read, so "5.10" gives 510 and "4.6" gives
        // 406. An empty part or a non-digit in the major part or in those two digits gives 0.
        ok = ReadDecimal(v.substr(0, point), major) && ReadDecimal(v.substr(point + 1, 2), minor);
        minor %= 100;
    } else {
        ok = ReadDecimal(swVersion, major);
    }
    if (valid)
        *valid = ok;
    return ok ? major * 100 + minor : 0;
}

unsigned FeatureFlagsOf(int v)
{
    unsigned flags = 0;
    // DHCP is set for 460 to 499 and from 510 on. Broadcast is set for 450 to 499 and from 511 on.
    // So 505 gets neither flag, and so does the 0 of an unreadable version.
    if (v >= 510 || (v >= 460 && v < 500))
        flags |= kFeatureDhcp;
    if (v >= 511 || (v >= 450 && v < 500))
        flags |= kFeatureBroadcast;
    return flags;
}

bool LacksBothMethod(int v) { return v >= 450 && v <= 499; }

unsigned TZibnetInfo::FeatureFlags(bool* valid) const { return FeatureFlagsOf(VersionNumber(valid)); }

std::string MaskedReplyLine(std::string_view line)
{
    std::string key;
    size_t after = ScanReplyKey(key, line, 0);
    if (after == 0 || line[after - 1] != ':')
        return std::string(line);
    // Leading blanks are dropped and ASCII letters upper-cased, so " community :" still matches.
    // The scanner has already removed trailing blanks.
    size_t lead = key.find_first_not_of(" \t");
    key.erase(0, lead == std::string::npos ? key.size() : lead);
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    if (key != "COMMUNITY" && key != "TRAP")
        return std::string(line);
    size_t start = line.find_first_not_of(" \t", after);
    // A value that is only blanks or starts with a CR has no name to hide.
    if (start == std::string_view::npos || line[start] == '\r')
        return std::string(line);  // an empty value
    // The name: between the quotes, or up to the first blank or comma when it is not quoted.
    size_t from = start, to;
    if (line[start] == '"') {
        from = start + 1;
        to = line.find('"', from);
    } else {
        to = line.find_first_of(" \t\r,", from);
    }
    // An unclosed quote, or an unquoted name that runs to the end, masks the rest of the line.
    if (to == std::string_view::npos)
        to = line.size();
    return std::string(line.substr(0, from)) + "********" + std::string(line.substr(to));
}

bool BuildSetRequest(const SetSettings& s, std::string& out)
{
    // communityMode indexes the four-entry kCommunityModeWords, so values outside 0 to 3 are
    // refused even when no community is sent.
    if (s.communityMode < 0 || s.communityMode > 3 || s.methodKey.empty())
        return false;
    std::string t = kRequestTag;
    if (s.methodRow == 0) {
        t += "IP:" + s.ipAddress + " ";
        if (s.sendMask)
            t += "SM:" + s.subnetMask + " ";
        if (s.sendGateway)
            t += "GW:" + s.gateway + " ";
    }
    t += "RA:" + s.methodKey;
    if (s.sendCommunity)
        t += " CM:" + s.communityName + "," + s.communityAddress + "," + kCommunityModeWords[s.communityMode];
    if (s.sendTrap)
        t += " TR:" + s.trapName + "," + s.trapAddress;
    if (t.size() > kLongestRequest)
        return false;
    out = t;
    return true;
}

bool IsSafeCommunityName(std::string_view name)
{
    for (char c : name)
        if (c == ' ' || c == ',' || c == '"' || uint8_t(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool NormalIpAddress(std::string_view text, std::string& out)
{
    std::string normal;
    int parts = 0;
    size_t pos = 0;
    while (true) {
        size_t point = text.find('.', pos);
        std::string_view part = text.substr(pos, point == std::string_view::npos ? std::string_view::npos : point - pos);
        // Parts are counted before the digit check, so a fifth part fails at once. An empty part,
        // as in 1..2.3 or after a trailing point, also fails.
        if (part.empty() || ++parts > 4)
            return false;
        for (char c : part)
            if (c < '0' || c > '9')
                return false;
        // Leading zeros are stripped, and an all-zero part becomes 0. With at most three digits
        // left, comparing against "255" as strings matches the numeric comparison, so 256 fails
        // and 099 becomes 99.
        size_t first = part.find_first_not_of('0');
        part = first == std::string_view::npos ? std::string_view("0") : part.substr(first);
        if (part.size() > 3 || (part.size() == 3 && part > "255"))
            return false;
        normal += part;
        if (point == std::string_view::npos)
            break;
        normal += '.';
        pos = point + 1;
    }
    // Fewer than four parts, as in 10.0.1, fail here. out changes only on success.
    if (parts != 4)
        return false;
    out = normal;
    return true;
}

bool IsValidIpAddress(std::string_view text)
{
    std::string normal;
    return NormalIpAddress(text, normal);
}

bool IsValidNodeAddress(std::string_view text)
{
    // Exactly twelve hex digits of either case, with no separators.
    if (text.size() != kMacLength)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}
