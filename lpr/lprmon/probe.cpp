// The reachability probe: one ICMP echo request of the monitor's own, then the system's ping
// program for one echo when no answer came.
#include <cstdio>
#include <cstring>

#include "lprmon.h"
#include "win/process.h"

namespace lprmon {

// Sums the buffer as native-order 16-bit words, adds an odd last byte alone, folds the carries
// twice and returns the complement. The caller stores the result back in the same order, so the
// platform's byte order does not matter.
uint16_t InternetChecksum(const void* data, int count)
{
    LprLog("InternetChksum 1");
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    int i = 0;
    for (; i + 1 < count; i += 2) {
        uint16_t word;
        std::memcpy(&word, bytes + i, 2);
        sum += word;
    }
    LprLog("InternetChksum 2");
    if (i < count)
        sum += bytes[i];
    // Folding example: a sum of 0x2FFFF gives 0xFFFF + 2 = 0x10001, the second fold adds its carry
    // for 0x10002, and the cast keeps the low 16 bits.
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum += sum >> 16;
    LprLog("InternetChksum 3");
    return uint16_t(~sum);
}

BOOL IcmpEcho(const char* dotted)
{
    LprLog("PingCall 1");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = u_long(inet_addr(dotted));
    protoent* icmp = getprotobyname("icmp");
    LprLog("PingCall 2");
    // A raw ICMP socket; when the protocol database has no entry, the ICMP number is used
    // directly.
    SOCKET s = socket(AF_INET, SOCK_RAW, icmp ? icmp->p_proto : IPPROTO_ICMP);
    if (s == INVALID_SOCKET) {
        LprLog("PingCall 3");
        return FALSE;
    }
    LprLog("PingCall 4");
    // Type 8 (echo request) and code 0, with the checksum field zero while summing, then a zero
    // identifier, sequence and four zero payload bytes.
    uint8_t request[12] = {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint16_t sum = InternetChecksum(request, sizeof request);
    std::memcpy(request + 2, &sum, 2);
    LprLog("PingCall 5");
    int sent = sendto(s, reinterpret_cast<const char*>(request), sizeof request, 0,
                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent != int(sizeof request)) {
        LprLog("PingCall 6");
        closesocket(s);
        return FALSE;
    }
    LprLog("PingCall 7");
    // Waits up to 20 s for a datagram; the request itself, looped back to this host, is none.
    const DWORD start = GetTickCount(), wait = 20000;
    while (true) {
        DWORD passed = GetTickCount() - start;
        fd_set readable{};
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        DWORD left = passed < wait ? wait - passed : 0;
        // Example: 19500 ms left become 19 s and 500000 µs.
        timeval limit{LONG(left / 1000), LONG(left % 1000 * 1000)};
        if (left == 0 || select(0, &readable, nullptr, nullptr, &limit) <= 0) {
            LprLog("PingCall 8");
            closesocket(s);
            return FALSE;
        }
        LprLog("PingCall 9");
        uint8_t answer[4096];
        int got = recv(s, reinterpret_cast<char*>(answer), sizeof answer, 0);
        LprLog("PingCall 10");
        // A raw datagram starts with its IP header, whose length is the low nibble in 32-bit
        // words: 0x45 gives 20 bytes before the ICMP part.
        size_t header = got > 0 ? size_t(answer[0] & 0x0F) * 4 : 0;
        bool ownRequest = got > 0 && size_t(got) >= header + sizeof request &&
                          std::memcmp(answer + header, request, sizeof request) == 0;
        if (!ownRequest)
            break;
        LprLog("PingCall 11");
    }
    LprLog("PingCall 12");
    closesocket(s);
    LprLog("PingCall 13");
    return TRUE;
}

void ProbePrinter(const LprPortRecord& r, const char* fallbackTrace)
{
    if (r.printerAddress == kUnresolved)
        return;
    uint8_t b[4];
    // The four stored bytes, in memory order, make the dotted text of at most 15 characters plus
    // the NUL.
    std::memcpy(b, &r.printerAddress, 4);
    char dotted[16];
    std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    if (IcmpEcho(dotted))
        return;
    char command[48];
    std::snprintf(command, sizeof command, "ping.exe -n 1 -l 1 %s", dotted);
    // WinExec returns more than 31 once the program has started; the ping is not waited for, and
    // the trace only records that it was started.
    if (WinExec(command, SW_HIDE) > 31)
        LprLog(fallbackTrace);
}

}  // namespace lprmon
