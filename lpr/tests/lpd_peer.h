// A small LPD of the tests' own on 127.0.0.1: it takes the LPR exchange of RFC 1179 and
// records each connection's commands, control file and data file as they arrive. Host
// sockets, so it never meets the platform's Winsock layer it tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lprtest {

// Moves the test's process into a network namespace of its own with loopback up, so that its
// connections (from the reserved ports, which then wait out their time) meet no other test's.
// Where that is not allowed the test stays on the host's loopback (false).
inline bool PrivateNetwork()
{
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    for (const char* ip : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        char* args[] = {const_cast<char*>(ip), const_cast<char*>("link"), const_cast<char*>("set"),
                        const_cast<char*>("lo"), const_cast<char*>("up"), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (access(ip, X_OK) == 0 && posix_spawn(&pid, ip, nullptr, nullptr, args, environ) == 0 &&
            waitpid(pid, &status, 0) == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return false;
}


struct LpdConnection {
    uint16_t peerPort = 0;
    std::string receiveCommand, controlCommand, control, dataCommand, data;
    std::string order;  // the subcommands as they came: 'c' control file, 'd' data file
    size_t dataBytes = 0;  // the data file's bytes as they arrived (kept in data unless told)
    bool ended = false;  // the client closed the connection
    bool streamTaken = false;  // a stream's data ended with the client's orderly close
};

class LpdPeer {
public:
    // ResetFirstData: the first connection is reset after 1000 bytes of its data file; the
    // ones after it are served as with Accept. ResetData and CloseData: every connection is
    // reset, or closed in order, after 1000 bytes of its data file. StreamNoAck: a stream's
    // data are taken whole and the connection closed without the acknowledgement.
    enum class Mode { Accept, RefuseReceive, NeverAnswer, ResetFirstData, ResetData, CloseData, StreamNoAck };

    // On `port` of the address (0: any free one).
    explicit LpdPeer(Mode mode = Mode::Accept, const char* address = "127.0.0.1", uint16_t port = 0) : mode_(mode)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        a.sin_port = htons(port);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ::close(listener_);
            listener_ = -1;
            return;
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~LpdPeer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }
    bool ok() const { return listener_ >= 0; }
    // Whether the data files' bytes are kept (by default) or only counted.
    void KeepData(bool keep) { keepData_ = keep; }
    // From now on: refusing every job (true), or serving as its mode says.
    void Refuse(bool refuse) { refuse_ = refuse; }
    // The next n jobs are refused, the ones after them served as the mode says.
    void RefuseNext(int n) { refuseNext_ = n; }
    // From the next connection on, served in another mode.
    void Become(Mode mode) { mode_ = mode; }
    // While held, the peer reads nothing more of the connection it serves.
    void Hold(bool hold) { hold_ = hold; }

    uint16_t port() const { return port_; }

    std::vector<LpdConnection> Connections()
    {
        std::lock_guard g(lock_);
        return connections_;
    }
    // Waits (real time, up to 10 s unless told) until n connections have ended.
    bool WaitEnded(size_t n, int ms = 10000)
    {
        std::unique_lock g(lock_);
        return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] {
            size_t ended = 0;
            for (auto& c : connections_)
                ended += c.ended;
            return ended >= n;
        });
    }

private:
    void Run()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            int c = ::accept4(listener_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            size_t index;
            {
                std::lock_guard g(lock_);
                connections_.push_back(LpdConnection{ntohs(from.sin_port)});
                index = connections_.size() - 1;
            }
            buffer_.clear();
            at_ = 0;
            Serve(c, index);
            ::close(c);
            std::lock_guard g(lock_);
            connections_[index].ended = true;
            changed_.notify_all();
        }
    }
    // Fills the receive buffer when it is used up; false at the end of the connection or
    // when stopped.
    bool Fill(int c)
    {
        if (at_ < buffer_.size())
            return true;
        buffer_.resize(65536);
        at_ = 0;
        while (!stop_) {
            pollfd p{c, POLLIN, 0};
            if (hold_ || ::poll(&p, 1, 20) <= 0) {
                if (hold_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            ssize_t n = ::recv(c, buffer_.data(), buffer_.size(), 0);
            closed_ = n == 0;
            buffer_.resize(n > 0 ? size_t(n) : 0);
            return n > 0;
        }
        buffer_.clear();
        return false;
    }
    // Reads one byte; false at the end of the connection or when stopped.
    bool Byte(int c, char& out)
    {
        if (!Fill(c))
            return false;
        out = buffer_[at_++];
        return true;
    }
    // Up to `most` bytes of what has arrived into `field`; how many, 0 at the end.
    size_t Take(int c, size_t index, std::string LpdConnection::*field, unsigned long long most)
    {
        if (!Fill(c))
            return 0;
        size_t n = size_t(std::min<unsigned long long>(most, buffer_.size() - at_));
        std::lock_guard g(lock_);
        if (field == &LpdConnection::data)
            connections_[index].dataBytes += n;
        if (field != &LpdConnection::data || keepData_)
            (connections_[index].*field).append(buffer_, at_, n);
        at_ += n;
        return n;
    }
    bool Line(int c, std::string& line)
    {
        char ch;
        while (Byte(c, ch)) {
            line += ch;
            if (ch == '\n')
                return true;
        }
        return false;
    }
    void Keep(size_t index, std::string LpdConnection::*field, const std::string& text)
    {
        std::lock_guard g(lock_);
        (connections_[index].*field) += text;
    }
    void Record(size_t index, std::string LpdConnection::*field, char ch)
    {
        std::lock_guard g(lock_);
        (connections_[index].*field) += ch;
    }
    bool Ack(int c, char byte = 0) { return ::send(c, &byte, 1, MSG_NOSIGNAL) == 1; }
    // Takes `count` bytes and the NUL after them into `field`.
    bool Body(int c, unsigned long long count, size_t index, std::string LpdConnection::*field)
    {
        for (unsigned long long left = count + 1; left > 0;) {
            size_t n = Take(c, index, field, left);
            if (n == 0)
                return false;
            left -= n;
        }
        return true;
    }
    void Serve(int c, size_t index)
    {
        std::string line;
        bool whole = Line(c, line);
        Keep(index, &LpdConnection::receiveCommand, line);
        if (!whole)
            return;
        if (mode_ == Mode::NeverAnswer) {
            char ch;
            while (Byte(c, ch)) {
            }
            return;
        }
        const bool refuse = mode_ == Mode::RefuseReceive || refuse_ || refuseNext_.fetch_sub(1) > 0;
        if (!Ack(c, refuse ? 1 : 0) || refuse) {
            char ch;
            while (Byte(c, ch)) {
            }
            return;
        }
        while (true) {
            line.clear();
            bool whole = Line(c, line);
            Keep(index, !line.empty() && line[0] == 2 ? &LpdConnection::controlCommand : &LpdConnection::dataCommand,
                 line);
            if (!whole)
                return;
            Record(index, &LpdConnection::order, line[0] == 2 ? 'c' : 'd');
            unsigned long long count = std::strtoull(line.c_str() + 1, nullptr, 10);
            if (!Ack(c))
                return;
            const Mode mode = mode_;
            if (line[0] == 3 && ((mode == Mode::ResetFirstData && index == 0) || mode == Mode::ResetData ||
                                 mode == Mode::CloseData)) {
                char ch;
                for (int i = 0; i < 1000 && Byte(c, ch); ++i)
                    Record(index, &LpdConnection::data, ch);
                if (mode != Mode::CloseData) {
                    linger hard{1, 0};  // closing sends a reset
                    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                }
                return;
            }
            if (line[0] == 3 && count == 140735340871679ULL) {
                // Stream mode: the data end with the client's half of the connection, and
                // the job is taken as the data file is acknowledged.
                closed_ = false;
                while (Take(c, index, &LpdConnection::data, count) > 0) {
                }
                if (closed_) {
                    std::lock_guard hold(lock_);
                    connections_[index].streamTaken = true;
                }
                if (mode_ != Mode::StreamNoAck)
                    Ack(c);
                return;
            }
            if (!Body(c, count, index, line[0] == 2 ? &LpdConnection::control : &LpdConnection::data) || !Ack(c))
                return;
        }
    }

    std::atomic<Mode> mode_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<LpdConnection> connections_;
    std::atomic<bool> keepData_{true}, refuse_{false}, hold_{false};
    std::atomic<int> refuseNext_{0};
    std::string buffer_;  // what arrived on the connection being served, from at_ on
    size_t at_ = 0;
    bool closed_ = false;  // the last receive found the client's orderly close
};

}  // namespace lprtest
