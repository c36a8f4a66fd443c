// The tests' own network cards.
#include "simcard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

// Binds the card socket with IP_PKTINFO so Serve can report each request's destination address;
// other_ stays unbound, so its sends leave from a port the kernel picks.
SimCards::SimCards(uint16_t port)
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    other_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 binds loopback only; any other port listens on every local address.
    a.sin_addr.s_addr = htonl(port ? INADDR_ANY : INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Reads back the bound port: with port 0 the kernel picks an ephemeral one, and Port() reports
    // it.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, after fd_ and port_ are set, because Serve reads fd_ at once.
    thread_ = std::thread([this] { Serve(); });
}

SimCards::~SimCards()
{
    // Serve checks stop_ at least every 20 ms (its poll timeout), so join waits no longer than
    // that plus any answer in progress.
    stop_ = true;
    thread_.join();
    ::close(fd_);
    ::close(other_);
}

void SimCards::OnRequest(std::function<std::vector<SimDatagram>(const std::string&)> answer)
{
    std::lock_guard g(lock_);
    answer_ = std::move(answer);
}

std::vector<std::string> SimCards::Requests()
{
    std::lock_guard g(lock_);
    return requests_;
}

std::vector<std::string> SimCards::Destinations()
{
    std::lock_guard g(lock_);
    return destinations_;
}

size_t SimCards::Sent()
{
    std::lock_guard g(lock_);
    return sent_;
}

// Counts answered_, which Serve raises only after the answer function has returned and its replies
// are sent; it checks every 5 ms until the deadline.
bool SimCards::WaitForRequests(size_t n, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard g(lock_);
            if (answered_ >= n)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void SimCards::Serve()
{
    char buffer[8192];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        char control[256];
        iovec io{buffer, sizeof buffer};
        msghdr m{};
        m.msg_name = &from;
        m.msg_namelen = len;
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd_, &m, 0);
        if (n < 0)
            continue;
        len = m.msg_namelen;
        std::string destination;
        // If several IP_PKTINFO messages arrive the last one wins; with none, the destination
        // stays an empty string.
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO)
                continue;
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
            destination = text;
        }
        std::string request(buffer, size_t(n));
        // The answer function is copied under the lock and run without it, so it may take time
        // while other threads read requests.
        std::function<std::vector<SimDatagram>(const std::string&)> answer;
        {
            std::lock_guard g(lock_);
            requests_.push_back(request);
            destinations_.push_back(destination);
            answer = answer_;
        }
        std::vector<SimDatagram> replies = answer ? answer(request) : std::vector<SimDatagram>{};
        for (const SimDatagram& d : replies) {
            ::sendto(d.fromOtherPort ? other_ : fd_, d.bytes.data(), d.bytes.size(), 0,
                     reinterpret_cast<sockaddr*>(&from), len);
            std::lock_guard g(lock_);
            ++sent_;
        }
        // Counted even when no answer function is set or it returns no replies.
        std::lock_guard g(lock_);
        ++answered_;
    }
}

std::string CardReply(const std::vector<std::string>& lines)
{
    // Four header bytes, then each line followed by '\n'; for example {"a","b"} gives 4 + 4 = 8
    // bytes.
    std::string r("\x01\x02\x03\x04", 4);
    for (const std::string& l : lines)
        r += l + "\n";
    return r;
}
