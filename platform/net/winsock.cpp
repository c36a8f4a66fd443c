// Winsock's calls over the host side (host.h): records, the last error, select's sets and
// name look-up through the sandbox's hosts file.
#include "win/winsock2.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clock.h"
#include "host.h"
#include "win/sandbox.h"

namespace host = hxt::net::host;

namespace {

// Turns a host result into Winsock's convention: a count or zero passes through, while -(code)
// stores the code as the last error and yields SOCKET_ERROR; for example -WSAEWOULDBLOCK leaves
// WSAEWOULDBLOCK for WSAGetLastError.
int Result(long r)
{
    if (r >= 0)
        return int(r);
    SetLastError(DWORD(-r));
    return SOCKET_ERROR;
}

// Accepts only an IPv4 record of at least sizeof(sockaddr_in) bytes; a null or shorter record is
// WSAEFAULT and any other family is WSAEAFNOSUPPORT, each with the last error set and false
// returned.
bool ReadEndpoint(const sockaddr* address, int length, host::Endpoint& e)
{
    if (!address || length < int(sizeof(sockaddr_in))) {
        SetLastError(WSAEFAULT);
        return false;
    }
    sockaddr_in a;
    // Copying into a local reads the caller's bytes without needing them aligned as a sockaddr_in.
    std::memcpy(&a, address, sizeof a);
    if (a.sin_family != AF_INET) {
        SetLastError(WSAEAFNOSUPPORT);
        return false;
    }
    e = host::Endpoint{a.sin_addr.s_addr, a.sin_port};
    return true;
}

// Writes an endpoint into a caller's record of *length bytes.
bool WriteEndpoint(const host::Endpoint& e, sockaddr* address, int* length)
{
    // A null record means the caller wants no address, which is not an error and leaves *length
    // untouched.
    if (!address)
        return true;
    if (!length || *length < int(sizeof(sockaddr_in))) {
        SetLastError(WSAEFAULT);
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = e.port;
    a.sin_addr.s_addr = e.addr;
    std::memcpy(address, &a, sizeof a);
    *length = sizeof a;
    return true;
}

// The look-up record of a thread: its strings and arrays live until the next look-up.
struct HostRecord {
    // The entry points into name, list and noAliases below, so it stays valid only while this
    // record is not rebuilt.
    hostent entry{};
    std::string name;
    std::vector<uint32_t> addresses;
    // One char* per address, then a null end; each points at the four network-order bytes of its
    // address in addresses.
    std::vector<char*> list;
    // An empty, null-ended alias list.
    char* noAliases[1] = {nullptr};
};

bool ParseDotted(const std::string& text, uint32_t& out)
{
    unsigned parts[4];
    char tail;
    if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
        return false;
    for (unsigned p : parts)
        if (p > 255)
            return false;
    // sscanf's %u also takes signs and leading spaces, so the characters are checked separately
    // for digits and dots only.
    for (char c : text)
        if (!(c == '.' || (c >= '0' && c <= '9')))
            return false;
    uint8_t b[4] = {uint8_t(parts[0]), uint8_t(parts[1]), uint8_t(parts[2]), uint8_t(parts[3])};
    std::memcpy(&out, b, 4);
    return true;
}

// ASCII-only case-insensitive equality; adding 32 maps 'A'..'Z' to 'a'..'z', and every other byte
// compares as it is.
bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// The sandbox's hosts files: "address name alias..." lines, "#" comments.
bool FromHostsFile(const std::string& name, std::vector<uint32_t>& addresses, std::string& canonical)
{
    // The two paths are tried in turn, each mapped into the sandbox; a path that maps to nothing
    // or a file that will not open is skipped.
    for (const char* file : {"C:\\WINDOWS\\SYSTEM32\\DRIVERS\\ETC\\HOSTS", "C:\\WINDOWS\\HOSTS"}) {
        std::string path = hxt::sandbox::MapPath(file);
        std::ifstream in(path);
        if (path.empty() || !in)
            continue;
        for (std::string line; std::getline(in, line);) {
            // find returns npos on a line without '#', so substr keeps the whole line.
            line = line.substr(0, line.find('#'));
            std::istringstream words(line);
            std::string address, first, word;
            // Lines with fewer than two words, or whose first word is not a dotted address, are
            // ignored.
            if (!(words >> address >> first))
                continue;
            uint32_t a;
            if (!ParseDotted(address, a))
                continue;
            bool match = SameName(first, name);
            while (!match && words >> word)
                match = SameName(word, name);
            // Every matching line adds its address; the canonical name is the first name of the
            // first matching line, even when the match was on an alias.
            if (match) {
                if (addresses.empty())
                    canonical = first;
                addresses.push_back(a);
            }
        }
        // The first file with any match answers alone; a file without one lets the next file be
        // tried.
        if (!addresses.empty())
            return true;
    }
    return false;
}

}  // namespace

// Looks only at the first fd_count entries, capped at FD_SETSIZE so a bad count cannot read past
// fd_array.
int __WSAFDIsSet(SOCKET s, fd_set* set)
{
    if (!set)
        return 0;
    for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i)
        if (set->fd_array[i] == s)
            return 1;
    return 0;
}

// The requested version has the major number in its low byte: MAKEWORD(1, 1) is accepted as 1.1,
// anything below 1.1 fails with WSAVERNOTSUPPORTED, and a request above 2.2, say 3.0, is granted
// as 2.2. Errors are returned, not stored as the last error.
int WSAStartup(WORD version, LPWSADATA data)
{
    if (!data)
        return WSAEFAULT;
    BYTE major = BYTE(version & 0xFF), minor = BYTE(version >> 8);
    // The record is cleared first so every field not set here reads as zero.
    std::memset(data, 0, sizeof *data);
    data->wHighVersion = MAKEWORD(2, 2);
    if (major < 1 || (major == 1 && minor < 1)) {
        data->wVersion = MAKEWORD(2, 2);
        return WSAVERNOTSUPPORTED;
    }
    data->wVersion = major > 2 || (major == 2 && minor > 2) ? MAKEWORD(2, 2) : version;
    std::snprintf(data->szDescription, sizeof data->szDescription, "WinSock 2.0");
    std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    data->iMaxSockets = 0;
    data->iMaxUdpDg = 0;
    // Counted on the host side only after the version check has passed; a refused version starts
    // nothing.
    host::Startup();
    return 0;
}

int WSACleanup()
{
    return Result(host::Cleanup());
}

// Winsock's last error shares the slot read by GetLastError and written by SetLastError.
int WSAGetLastError() { return int(GetLastError()); }
void WSASetLastError(int error) { SetLastError(DWORD(error)); }

SOCKET socket(int af, int type, int protocol)
{
    // Only IPv4 is supported; the error says WSANOTINITIALISED before the library is started and
    // WSAEAFNOSUPPORT after.
    if (af != AF_INET) {
        SetLastError(host::Started() ? WSAEAFNOSUPPORT : WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    int64_t r = host::Open(type, protocol);
    if (r < 0) {
        SetLastError(DWORD(-r));
        return INVALID_SOCKET;
    }
    return SOCKET(r);
}

int closesocket(SOCKET s) { return Result(host::Close(s)); }

int bind(SOCKET s, const sockaddr* address, int length)
{
    host::Endpoint e;
    return ReadEndpoint(address, length, e) ? Result(host::Bind(s, e)) : SOCKET_ERROR;
}

int connect(SOCKET s, const sockaddr* address, int length)
{
    host::Endpoint e;
    return ReadEndpoint(address, length, e) ? Result(host::Connect(s, e)) : SOCKET_ERROR;
}

int listen(SOCKET s, int backlog) { return Result(host::Listen(s, backlog)); }

SOCKET accept(SOCKET s, sockaddr* address, int* length)
{
    // The caller's record is checked before accepting, so a too-small buffer fails without taking
    // a connection from the host.
    if (address && (!length || *length < int(sizeof(sockaddr_in)))) {
        SetLastError(WSAEFAULT);
        return INVALID_SOCKET;
    }
    host::Endpoint from;
    int64_t r = host::Accept(s, &from);
    if (r < 0) {
        SetLastError(DWORD(-r));
        return INVALID_SOCKET;
    }
    // The check above already guarantees room, so the result is not examined.
    WriteEndpoint(from, address, length);
    return SOCKET(r);
}

int shutdown(SOCKET s, int how) { return Result(host::Shutdown(s, how)); }

int ioctlsocket(SOCKET s, long command, u_long* argument)
{
    if (!argument) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    // The command is compared as unsigned, the type of the FION constants. FIONBIO turns
    // non-blocking mode on for any non-zero argument, FIONREAD writes the pending byte count back
    // into *argument, and every other command is WSAEINVAL.
    if (u_long(command) == FIONBIO)
        return Result(host::SetNonBlocking(s, *argument != 0));
    if (u_long(command) == FIONREAD)
        return Result(host::Pending(s, argument));
    SetLastError(WSAEINVAL);
    return SOCKET_ERROR;
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length)
{
    return Result(host::SetOption(s, level, name, value, length));
}

int getsockopt(SOCKET s, int level, int name, char* value, int* length)
{
    return Result(host::GetOption(s, level, name, value, length));
}

int getsockname(SOCKET s, sockaddr* address, int* length)
{
    host::Endpoint e;
    // The host's error comes first; only for a socket that has a name is a null record then
    // WSAEFAULT, where WriteEndpoint alone would skip it.
    if (int r = host::LocalName(s, &e); r < 0)
        return Result(r);
    if (!address) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    return WriteEndpoint(e, address, length) ? 0 : SOCKET_ERROR;
}

int getpeername(SOCKET s, sockaddr* address, int* length)
{
    host::Endpoint e;
    if (int r = host::PeerName(s, &e); r < 0)
        return Result(r);
    if (!address) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    return WriteEndpoint(e, address, length) ? 0 : SOCKET_ERROR;
}

// The first argument is ignored. Each socket gets one Watch however many sets name it, the sets
// are rewritten in place to their ready members, and the host's count is returned.
int select(int, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout)
{
    std::vector<host::Watch> watches;
    // which is 0 for read, 1 for write and 2 for except; a socket listed twice, or in several
    // sets, is merged into one Watch.
    auto add = [&](fd_set* set, int which) {
        if (!set)
            return;
        for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i) {
            host::Watch* w = nullptr;
            for (host::Watch& x : watches)
                if (x.s == set->fd_array[i])
                    w = &x;
            if (!w) {
                watches.push_back(host::Watch{set->fd_array[i]});
                w = &watches.back();
            }
            (which == 0 ? w->read : which == 1 ? w->write : w->except) = true;
        }
    };
    add(readSet, 0);
    add(writeSet, 1);
    add(exceptSet, 2);
    // Negative parts are WSAEINVAL; a null timeout waits with no deadline.
    if (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) {
        SetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    uint64_t deadline = hxt::clock::kForever;
    if (timeout) {
        // Microseconds round up to whole milliseconds, so a short non-zero wait never becomes a
        // zero poll: 1 s and 1500 µs give 1000 + 2 = 1002 ms, while 0 s and 0 µs give a deadline
        // of now.
        uint64_t ms = uint64_t(timeout->tv_sec) * 1000 + (uint64_t(timeout->tv_usec) + 999) / 1000;
        deadline = hxt::clock::Now() + ms;
    }
    int r = host::Select(watches, deadline);
    if (r < 0)
        return Result(r);
    auto keep = [&](fd_set* set, int which) {
        if (!set)
            return;
        // n never passes i, so ready sockets are packed to the front of fd_array over entries
        // already read.
        u_int n = 0;
        for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i)
            for (const host::Watch& w : watches)
                if (w.s == set->fd_array[i] && (which == 0 ? w.readReady : which == 1 ? w.writeReady : w.exceptReady))
                    set->fd_array[n++] = set->fd_array[i];
        set->fd_count = n;
    };
    keep(readSet, 0);
    keep(writeSet, 1);
    keep(exceptSet, 2);
    return r;
}

int send(SOCKET s, const char* data, int length, int flags) { return Result(host::Send(s, data, length, flags)); }

int recv(SOCKET s, char* buffer, int length, int flags)
{
    return Result(host::Receive(s, buffer, length, flags, nullptr));
}

int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int toLength)
{
    // Without a destination the call acts as send on a connected socket.
    if (!to)
        return Result(host::Send(s, data, length, flags));
    host::Endpoint e;
    return ReadEndpoint(to, toLength, e) ? Result(host::SendTo(s, data, length, flags, e)) : SOCKET_ERROR;
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength)
{
    // The sender's record is checked before receiving so a bad buffer does not use up a datagram.
    if (from && (!fromLength || *fromLength < int(sizeof(sockaddr_in)))) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    host::Endpoint e;
    int r = host::Receive(s, buffer, length, flags, &e);
    // WSAEMSGSIZE still means a datagram arrived, cut to the buffer, so its sender is reported
    // before the error is set.
    if (r < 0 && r != -WSAEMSGSIZE)
        return Result(r);
    WriteEndpoint(e, from, fromLength);
    return Result(r);
}

// Tries dotted text, then the sandbox's hosts files, then the host's resolver; the first that
// answers wins. The answer lives in a per-thread record that the next successful look-up on the
// same thread overwrites.
hostent* gethostbyname(const char* name)
{
    if (!host::Started()) {
        SetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    if (!name) {
        SetLastError(WSAEFAULT);
        return nullptr;
    }
    thread_local HostRecord record;
    // Results are built in fresh first, so a failed look-up leaves the thread's previous answer
    // intact.
    HostRecord fresh;
    uint32_t dotted;
    if (ParseDotted(name, dotted)) {
        fresh.name = name;
        fresh.addresses.push_back(dotted);
    } else if (!FromHostsFile(name, fresh.addresses, fresh.name)) {
        if (int r = host::Resolve(name, fresh.addresses, fresh.name); r < 0) {
            SetLastError(DWORD(-r));
            return nullptr;
        }
    }
    record.name = fresh.name;
    record.addresses = fresh.addresses;
    record.list.clear();
    // list points into record.addresses, so addresses must not change size while the returned
    // entry is in use.
    for (uint32_t& a : record.addresses)
        record.list.push_back(reinterpret_cast<char*>(&a));
    record.list.push_back(nullptr);
    record.entry.h_name = record.name.data();
    record.entry.h_aliases = record.noAliases;
    record.entry.h_addrtype = AF_INET;
    record.entry.h_length = 4;
    record.entry.h_addr_list = record.list.data();
    return &record.entry;
}

int gethostname(char* name, int length)
{
    // Needs room for the name and its terminator: a name of "box" needs length 4, and 3 fails with
    // WSAEFAULT.
    if (!name || length <= 0) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::string own;
    if (int r = host::HostName(own); r < 0)
        return Result(r);
    if (own.size() + 1 > size_t(length)) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::memcpy(name, own.c_str(), own.size() + 1);
    return 0;
}

protoent* getprotobyname(const char* name)
{
    struct Known {
        const char* name;
        short number;
    };
    static const Known kKnown[] = {{"ip", IPPROTO_IP}, {"icmp", IPPROTO_ICMP}, {"tcp", IPPROTO_TCP}, {"udp", IPPROTO_UDP}};
    if (!host::Started()) {
        SetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    if (!name) {
        SetLastError(WSAEFAULT);
        return nullptr;
    }
    // The name is copied into per-thread storage because p_name is a non-const pointer; names
    // match ASCII case-insensitively, so "TCP" finds "tcp", and the entry is overwritten by the
    // next successful call on the thread.
    thread_local std::string text;
    thread_local char* noAliases[1] = {nullptr};
    thread_local protoent entry{};
    for (const Known& k : kKnown) {
        if (!SameName(k.name, name))
            continue;
        text = k.name;
        entry = protoent{text.data(), noAliases, k.number};
        return &entry;
    }
    SetLastError(WSANO_DATA);
    return nullptr;
}

unsigned long inet_addr(const char* text)
{
    uint32_t a;
    // Any text that is not four dotted decimals, null included, gives INADDR_NONE.
    return text && ParseDotted(text, a) ? a : INADDR_NONE;
}

char* inet_ntoa(in_addr address)
{
    thread_local char text[16];
    // Bytes are printed in memory order, which is network order.
    const u_char* b = &address.S_un.S_un_b.s_b1;
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

// The byte swaps below give network order only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "network order is the reverse of the host's");

// Swaps the two bytes: 0x1234 becomes 0x3412.
u_short htons(u_short v) { return u_short((v << 8) | (v >> 8)); }
u_short ntohs(u_short v) { return htons(v); }
u_long htonl(u_long v)
{
    // Reverses the four bytes: 0x12345678 becomes 0x78563412.
    return ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
}
u_long ntohl(u_long v) { return htonl(v); }
