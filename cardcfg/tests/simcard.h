// Network cards of the tests' own: one UDP socket on loopback (or on the card port inside a
// network namespace) answering the set-up protocol with scripted replies. Built on the host's
// sockets only, so it never shares a translation unit with the platform's Winsock header.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SimDatagram {
    std::string bytes;
    bool fromOtherPort = false;  // sent from a second socket of the test, not the card port
};

class SimCards {
public:
    // port 0: an ephemeral loopback port; otherwise that port on any address.
    explicit SimCards(uint16_t port = 0);
    ~SimCards();

    uint16_t Port() const { return port_; }
    // What to send back for each request (its bytes); called on the cards' thread.
    void OnRequest(std::function<std::vector<SimDatagram>(const std::string& request)> answer);
    std::vector<std::string> Requests();
    // The dotted address each request was sent to, in the order of Requests().
    std::vector<std::string> Destinations();
    // Waits, bounded, until n requests have been heard and answered (the answer function has
    // returned and its replies are sent).
    bool WaitForRequests(size_t n, int timeoutMs = 5000);
    size_t Sent();

private:
    void Serve();
    int fd_ = -1, other_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::function<std::vector<SimDatagram>(const std::string&)> answer_;
    size_t answered_ = 0;
    std::vector<std::string> requests_, destinations_;
    size_t sent_ = 0;
    std::thread thread_;
};

// A card reply: the four header bytes and the text lines.
std::string CardReply(const std::vector<std::string>& lines);
