// Windows Sockets for the utility: the datagram socket, the discovery worker, and the send
// step that puts a temporary ARP entry in place around each get or set request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "protocol.h"
#include "win/winsock2.h"

bool StartWinsock();
void StopWinsock();

// One IPv4 UDP socket that may send to the broadcast address, bound to any address and a
// port the system picks.
class DatagramSocket {
public:
    DatagramSocket();
    ~DatagramSocket();
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    SOCKET Handle() const { return socket_; }
    bool SetNonBlocking(bool on);
    int Receive(char* buffer, int size);  // the byte count or SOCKET_ERROR
    // One datagram and its sender (host-order port, dotted address).
    int ReceiveFrom(char* buffer, int size, sockaddr_in* from);
    int SendTo(const char* data, int length, const sockaddr_in& to);
    // Ends a receive that blocks on another thread.
    void Close();

private:
    SOCKET socket_ = INVALID_SOCKET;
};

// One discovery: the worker sends the discovery request once and keeps one record per card
// that answers, up to 50, until its receive fails.
class DiscoverZibnet {
public:
    DiscoverZibnet();
    ~DiscoverZibnet();  // stops a worker that still runs, then frees the records
    DiscoverZibnet(const DiscoverZibnet&) = delete;
    DiscoverZibnet& operator=(const DiscoverZibnet&) = delete;

    HANDLE ThreadHandle() const { return thread_; }
    // The records in table order: first restarts at slot 0; null once slot 49 is passed.
    ZibnetInfo* Next(bool first);
    // Stops the worker (when it still runs) and waits for it to end; false when it would not.
    bool Stop();

private:
    static DWORD WINAPI DiscoveryThread(LPVOID self);
    void Discover();

    HANDLE thread_ = nullptr;
    std::unique_ptr<DatagramSocket> socket_;
    ZibnetInfo* table_[kDiscoveryTableSize] = {};
    size_t index_ = 0;
    std::atomic<bool> stopping_{false};
};

// A datagram that can be a card's reply: more than its header, no longer than the receive
// buffer, and an "ETHERNET ADDRESS" value.
bool IsCardReply(std::string_view datagram);

using LogLine = std::function<void(const std::string&)>;

// What the send step keeps of the main form: its socket, the ARP entry it put in place, and
// the form's log.
struct SendContext {
    DatagramSocket* socket = nullptr;
    bool arpEntryPresent = false;
    std::string arpTarget;
    LogLine log;
    uint32_t arpTimeoutMs = 10000;  // how long arp may run
};

// Whether arp ran and did its work, ran and failed (or did not end in time), or could not be
// started at all.
enum class ArpResult { Done, Failed, NotRun };
// kind 0 adds the static entry target -> the node address, kind 1 deletes the last added one.
ArpResult RunArp(SendContext& context, int kind, const std::string& target, const std::string& nodeAddress);
// Adds the ARP entry, sends text and its NUL to target port 5500, deletes the entry. The target
// is read as a dotted address without its leading zeros; one that does not convert, or an arp
// that cannot be started, sends nothing. A failing arp is logged and the request still goes.
// Without a node address (an empty one) no entry is added: the request goes as it is.
// True when the datagram went out.
bool SendRequest(SendContext& context, const std::string& text, const std::string& target,
                 const std::string& nodeAddress);

bool GetLocalHostAddress(char* buffer, int size);
std::string LocalHostAddress();
