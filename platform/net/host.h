// The host side of Windows Sockets: the host's sockets behind small ids, with the state
// Winsock keeps per socket (blocking mode, time-outs). Failures return -(WSA error code).
// Neither the host's socket headers nor win/winsock2.h are seen through this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hxt::net::host {

// An IPv4 address and port, both in network order.
struct Endpoint {
    uint32_t addr = 0;
    uint16_t port = 0;
};

int Startup();   // the count of started users
int Cleanup();   // 0, or -WSANOTINITIALISED without a start
bool Started();

int64_t Open(int type, int protocol);  // the socket id (never 0), or -code
int Close(uint64_t s);
int Bind(uint64_t s, Endpoint at);
int Connect(uint64_t s, Endpoint to);
int Listen(uint64_t s, int backlog);
int64_t Accept(uint64_t s, Endpoint* from);
int Shutdown(uint64_t s, int how);  // Winsock's SD_ values
int SetNonBlocking(uint64_t s, bool on);
int Pending(uint64_t s, uint32_t* bytes);
// Winsock's option levels and names; values as Winsock lays them out.
int SetOption(uint64_t s, int level, int name, const void* value, int length);
int GetOption(uint64_t s, int level, int name, void* value, int* length);
int LocalName(uint64_t s, Endpoint* at);
int PeerName(uint64_t s, Endpoint* at);
int Send(uint64_t s, const void* data, int length, int flags);
int Receive(uint64_t s, void* buffer, int length, int flags, Endpoint* from);
int SendTo(uint64_t s, const void* data, int length, int flags, Endpoint to);

struct Watch {
    uint64_t s = 0;
    bool read = false, write = false, except = false;
    bool readReady = false, writeReady = false, exceptReady = false;
};
// Waits until one watched socket is ready or the clock reaches deadline (hxt::clock).
int Select(std::vector<Watch>& watches, uint64_t deadline);

// The system's look-up: IPv4 addresses in network order and the canonical name.
int Resolve(const std::string& name, std::vector<uint32_t>& addresses, std::string& canonical);
int HostName(std::string& name);

}  // namespace hxt::net::host
