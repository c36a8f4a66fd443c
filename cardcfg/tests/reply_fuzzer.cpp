// Card replies from the network: the scanner, the records, the version and the log masking
// must stay inside the datagram and their buffers whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view reply(reinterpret_cast<const char*>(data), size > kReceiveSize ? kReceiveSize : size);
    ZibnetInfo z;
    z.ParseReply(reply);
    TZibnetInfo t(z);
    t.ParseReply(reply);
    bool valid = false;
    t.FeatureFlags(&valid);
    if (z.mac.size() > kMacLength || t.communityName.size() > kLongestReplyText)
        __builtin_trap();
    std::string_view text = ReplyText(reply);
    while (!text.empty()) {
        size_t lf = text.find('\n');
        MaskedReplyLine(text.substr(0, lf));
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    }
    return 0;
}
