// The datagram socket, the discovery worker and the send step.
#include "netlink.h"

#include <cstdio>
#include <cstring>

#include "win/process.h"
#include "win/folders.h"
#include "win/sysinfo.h"

bool StartWinsock()
{
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void StopWinsock() { WSACleanup(); }

// --- DatagramSocket

DatagramSocket::DatagramSocket()
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET)
        return;
    BOOL on = TRUE;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) == SOCKET_ERROR ||
        bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) == SOCKET_ERROR) {
        closesocket(s);
        return;
    }
    socket_ = s;
}

DatagramSocket::~DatagramSocket() { Close(); }

void DatagramSocket::Close()
{
    if (socket_ != INVALID_SOCKET)
        closesocket(socket_);
    socket_ = INVALID_SOCKET;
}

bool DatagramSocket::SetNonBlocking(bool on)
{
    u_long arg = on ? 1 : 0;
    return ioctlsocket(socket_, FIONBIO, &arg) == 0;
}

int DatagramSocket::Receive(char* buffer, int size) { return recv(socket_, buffer, size, 0); }

int DatagramSocket::ReceiveFrom(char* buffer, int size, sockaddr_in* from)
{
    int length = sizeof *from;
    return recvfrom(socket_, buffer, size, 0, reinterpret_cast<sockaddr*>(from), &length);
}

int DatagramSocket::SendTo(const char* data, int length, const sockaddr_in& to)
{
    return sendto(socket_, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// --- DiscoverZibnet

DiscoverZibnet::DiscoverZibnet() : socket_(std::make_unique<DatagramSocket>())
{
    thread_ = CreateThread(nullptr, 0, DiscoveryThread, this, 0, nullptr);
}

DiscoverZibnet::~DiscoverZibnet()
{
    // A worker that cannot be stopped keeps the object's memory: it would write into it.
    if (!Stop())
        return;
    if (thread_)
        CloseHandle(thread_);
    for (ZibnetInfo*& record : table_) {
        delete record;
        record = nullptr;
    }
}

bool DiscoverZibnet::Stop()
{
    if (!thread_ || WaitForSingleObject(thread_, 0) == WAIT_OBJECT_0)
        return true;
    // The worker blocks in its receive: closing its socket ends the receive with an error.
    stopping_ = true;
    socket_->Close();
    return WaitForSingleObject(thread_, 5000) == WAIT_OBJECT_0;
}

DWORD WINAPI DiscoverZibnet::DiscoveryThread(LPVOID self)
{
    static_cast<DiscoverZibnet*>(self)->Discover();
    return 0;
}

void DiscoverZibnet::Discover()
{
    if (socket_->Handle() == INVALID_SOCKET)
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr(BroadcastAddress);
    to.sin_port = htons(kCardPort);
    socket_->SendTo(kRequestTag, 4, to);

    static_assert(kReceiveSize == 8192);
    std::string buffer(kReceiveSize, '\0');
    size_t stored = 0;
    while (stored < kDiscoveryTableSize) {
        int n = socket_->Receive(buffer.data(), int(buffer.size()));
        if (stopping_)
            break;
        if (n == SOCKET_ERROR) {
            // A datagram longer than the buffer is no card's reply: the search goes on.
            if (WSAGetLastError() == WSAEMSGSIZE)
                continue;
            break;
        }
        std::string_view reply(buffer.data(), size_t(n));
        if (!IsCardReply(reply))
            continue;
        auto* record = new ZibnetInfo;
        record->ParseReply(reply);
        bool known = false;
        for (size_t i = 0; i < stored && !known; ++i)
            known = table_[i]->mac == record->mac;
        if (known) {
            delete record;
            continue;
        }
        table_[stored++] = record;
    }
    socket_->Close();
}

bool IsCardReply(std::string_view datagram)
{
    if (datagram.size() <= 4 || datagram.size() > kReceiveSize)
        return false;
    std::string mac;
    FindReplyValue(datagram, "ETHERNET ADDRESS", mac);
    return !mac.empty();
}

ZibnetInfo* DiscoverZibnet::Next(bool first)
{
    if (first)
        index_ = 0;
    if (index_ >= kDiscoveryTableSize)
        return nullptr;
    return table_[index_++];
}

// --- the send step

bool GetLocalHostAddress(char* buffer, int size)
{
    char name[256];
    if (gethostname(name, sizeof name) == SOCKET_ERROR)
        return false;
    hostent* host = gethostbyname(name);
    if (!host || !host->h_addr_list || !host->h_addr_list[0] || host->h_length != 4)
        return false;
    in_addr a;
    std::memcpy(&a, host->h_addr_list[0], 4);
    const char* text = inet_ntoa(a);
    if (int(std::strlen(text)) + 1 > size)
        return false;
    std::memcpy(buffer, text, std::strlen(text) + 1);
    return true;
}

std::string LocalHostAddress()
{
    char buffer[16];
    return GetLocalHostAddress(buffer, sizeof buffer) ? buffer : "127.0.0.1";
}

ArpResult RunArp(SendContext& c, int kind, const std::string& target, const std::string& nodeAddress)
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) {
        c.log("Error : Could not to get Windows version");
        return ArpResult::NotRun;
    }
    char folder[1024];
    UINT length = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? GetWindowsDirectoryA(folder, sizeof folder)
                                                                      : GetSystemDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) {
        c.log("Error : Could not to get Windows version");
        return ArpResult::NotRun;
    }
    std::string program = std::string(folder) + "\\arp.exe";

    // Only a normal dotted address and twelve hex digits reach the argument text, so no
    // argument can be added or changed through them, and arp reads the address the user meant.
    std::string arguments, address;
    if (kind == 0) {
        if (!NormalIpAddress(target, address) || !IsValidNodeAddress(nodeAddress)) {
            c.log("Error : Invalid address for ARP");
            return ArpResult::NotRun;
        }
        arguments = " -s " + address + " ";
        for (size_t i = 0; i < kMacLength; i += 2)
            arguments += nodeAddress.substr(i, 2) + (i + 2 < kMacLength ? "-" : "");
        char local[16];
        if (GetLocalHostAddress(local, sizeof local))
            arguments += std::string(" ") + local;
        c.arpTarget = address;
    } else {
        if (!NormalIpAddress(c.arpTarget, address)) {
            c.log("Error : Invalid address for ARP");
            return ArpResult::NotRun;
        }
        arguments = " -d " + address;
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), arguments.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                        nullptr, &startup, &info)) {
        char line[64];
        std::snprintf(line, sizeof line, "Error : CreateProcess failed(%u)", unsigned(GetLastError()));
        c.log(line);
        return ArpResult::NotRun;
    }
    bool ended = WaitForSingleObject(info.hProcess, c.arpTimeoutMs) == WAIT_OBJECT_0;
    DWORD code = 0;
    if (!ended) {
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 1000);
    } else {
        GetExitCodeProcess(info.hProcess, &code);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (!ended) {
        // Whether the entry is in place is not known: it is removed later as if it were.
        if (kind == 0)
            c.arpEntryPresent = true;
        c.log("Error : ARP process did not end in time");
        return ArpResult::Failed;
    }
    if (code != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Error : ARP process failed(%u)", unsigned(code));
        c.log(line);
        return ArpResult::Failed;
    }
    c.arpEntryPresent = kind == 0;
    return ArpResult::Done;
}

bool SendRequest(SendContext& c, const std::string& text, const std::string& target, const std::string& nodeAddress)
{
    // One parsed address is what arp is given and where the datagram goes; one that does not
    // convert sends nothing (inet_addr's failure value is the broadcast address).
    std::string address;
    unsigned long to4 = INADDR_NONE;
    if (NormalIpAddress(target, address))
        to4 = inet_addr(address.c_str());
    if (to4 == INADDR_NONE && address != BroadcastAddress) {
        c.log("Error : Invalid IP address(" + target.substr(0, 32) + "), nothing sent");
        c.log("Error : Failed in sending");
        return false;
    }
    // An entry that arp could not add (it needs an administrator) costs the card's cache entry
    // only: the request goes anyway. Without a node address there is nothing to pair the
    // address with: arp is left out and the request goes to the address as it is.
    if (!nodeAddress.empty() && RunArp(c, 0, address, nodeAddress) == ArpResult::NotRun) {
        c.log("Error : Failed in sending");
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = to4;
    to.sin_port = htons(kCardPort);
    bool sent = c.socket && c.socket->SendTo(text.c_str(), int(text.size() + 1), to) != SOCKET_ERROR;
    if (c.socket && !sent) {
        char line[64];
        std::snprintf(line, sizeof line, "Error : sendto failed(%d)", WSAGetLastError());
        c.log(line);
    }
    if (c.arpEntryPresent && RunArp(c, 1, address, nodeAddress) != ArpResult::Done)
        c.log("Error : Failed in ARP process");
    return sent;
}
