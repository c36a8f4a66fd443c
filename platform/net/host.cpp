// The host's sockets behind Winsock's calls: every host socket is non-blocking, and the
// blocking mode of Winsock is a wait on the platform clock that a close from another thread
// ends.
#include "host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "clock.h"
#include "net_control.h"

namespace hxt::net::host {
namespace {

// Winsock's codes for the host's errors.
int Code(int e)
{
    // Errors with no case of their own fall to 10022, the same code as kInvalid. Paired cases
    // share one code, so EAGAIN from a full buffer and EINPROGRESS from a pending connect report
    // alike.
    switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
    case EAGAIN: case EINPROGRESS: return 10035;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: case EPIPE: return 10054;
    case ENOBUFS: case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: case EHOSTDOWN: return 10065;
    default: return 10022;
    }
}
constexpr int kInterrupted = 10004, kNotSocket = 10038, kNoOption = 10042, kTimedOut = 10060,
              kNotStarted = 10093, kHostNotFound = 11001, kTryAgain = 11002, kFault = 10014,
              kInvalid = 10022;

// Reads errno as it stands, so it must follow the failing host call with no other call in between.
int Fail() { return -Code(errno); }

// Held by shared_ptr from the table and from every call in progress. The destructor closes the
// descriptor only when the last holder lets go, so a Close during a blocked call leaves that
// call's descriptor open.
struct Socket {
    int fd = -1;
    int type = SOCK_STREAM;
    // This is Winsock's mode only. The host descriptor is non-blocking in every case, and this
    // flag decides whether a would-block is returned or waited out.
    bool nonBlocking = false;
    bool connecting = false;  // a blocking-mode connect in progress elsewhere
    // The connection was made (a connect that succeeded, or an accepted socket): a pending
    // error is then a broken connection, not a failed connect.
    std::atomic<bool> established{false};
    // These limit each wait in WaitReady during receives and sends; a blocking connect also uses
    // the send time-out.
    uint32_t receiveTimeout = 0, sendTimeout = 0;  // ms, 0 = none
    // Set by Close and never cleared; WaitReady checks it to end a wait.
    std::atomic<bool> closing{false};
    // SO_LINGER on with a time of 0: the close resets the connection (no orderly end first).
    std::atomic<bool> abortive{false};
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// One process-wide table, whose fields are read and written under lock.
struct Table {
    std::mutex lock;
    std::map<uint64_t, std::shared_ptr<Socket>> sockets;
    // Ids start at 0x100 and only count up, so a closed socket's id is not handed out again.
    uint64_t next = 0x100;
    // Startup calls minus successful Cleanup calls; Open works only while this is above 0.
    int started = 0;
    std::map<uint16_t, uint16_t> redirects;  // host order
    int passSends = 0, failSends = 0, failSendError = 0;  // a test's failing sends
    int streamSends = 0;
};

Table& T()
{
    // Created on first use and never destroyed.
    static Table* t = new Table;
    return *t;
}

// Returns a shared copy, so the socket stays alive for the caller even if another thread closes it
// meanwhile. The result is null when the id is unknown or already closed.
std::shared_ptr<Socket> Find(uint64_t s)
{
    std::lock_guard g(T().lock);
    auto it = T().sockets.find(s);
    return it == T().sockets.end() ? nullptr : it->second;
}

// Endpoint's address and port are already in network order and are copied as they are.
sockaddr_in ToHost(Endpoint e)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = e.addr;
    a.sin_port = e.port;
    return a;
}

Endpoint FromHost(const sockaddr_in& a)
{
    return Endpoint{a.sin_addr.s_addr, a.sin_port};
}

// A test's redirection of a port to its own peer on loopback, both ways.
Endpoint Outgoing(Endpoint to)
{
    std::lock_guard g(T().lock);
    auto it = T().redirects.find(ntohs(to.port));
    if (it == T().redirects.end())
        return to;
    return Endpoint{htonl(INADDR_LOOPBACK), htons(it->second)};
}

Endpoint Incoming(Endpoint from)
{
    if (from.addr != htonl(INADDR_LOOPBACK))
        return from;
    std::lock_guard g(T().lock);
    for (auto [port, loopback] : T().redirects)
        if (htons(loopback) == from.port)
            return Endpoint{from.addr, htons(port)};
    return from;
}

// Waits (blocking mode) until the socket is ready for events, it is closed, or the time-out
// (ms, 0 = none) passes on the platform clock. 0 when ready, else -code.
int WaitReady(Socket& s, short events, uint32_t timeoutMs)
{
    // The readiness test runs under KernelLock with a zero-timeout poll, so it never blocks while
    // holding the lock; Close's NotifyAll wakes the wait.
    uint64_t deadline = timeoutMs ? hxt::clock::Deadline(timeoutMs) : hxt::clock::kForever;
    std::unique_lock lock(hxt::clock::KernelLock());
    bool ready = hxt::clock::WaitUntil(
        lock, deadline,
        [&] {
            if (s.closing)
                return true;
            pollfd p{s.fd, events, 0};
            return ::poll(&p, 1, 0) > 0;
        },
        5);
    // A close wins over readiness: a socket closed while ready still returns kInterrupted.
    if (s.closing)
        return -kInterrupted;
    return ready ? 0 : -kTimedOut;
}

// Runs a host call until it does not need to wait; in blocking mode waits between tries.
template <typename Op>
long Retry(Socket& s, short events, uint32_t timeoutMs, Op op)
{
    while (true) {
        // op returns the host call's result, with errno set when it is negative.
        long r = op();
        if (r >= 0)
            return r;
        if (errno == EINTR)
            continue;
        // A non-blocking socket, or any error other than would-block, returns at once as a Winsock
        // code. A blocking socket waits with the full time-out again and retries, ending on a
        // time-out or a close.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || s.nonBlocking)
            return Fail();
        if (int w = WaitReady(s, events, timeoutMs); w < 0)
            return w;
    }
}

struct Option {
    int level, name;  // Winsock's
    int hostLevel, hostName;
};
// Maps Winsock's level and option number to the host's. Pairs that are neither listed here nor
// handled by name in SetOption and GetOption give kNoOption.
const Option kOptions[] = {
    {0xFFFF, 0x0001, SOL_SOCKET, SO_DEBUG},       {0xFFFF, 0x0004, SOL_SOCKET, SO_REUSEADDR},
    {0xFFFF, 0x0008, SOL_SOCKET, SO_KEEPALIVE},   {0xFFFF, 0x0010, SOL_SOCKET, SO_DONTROUTE},
    {0xFFFF, 0x0020, SOL_SOCKET, SO_BROADCAST},   {0xFFFF, 0x1001, SOL_SOCKET, SO_SNDBUF},
    {0xFFFF, 0x1002, SOL_SOCKET, SO_RCVBUF},      {0xFFFF, 0x1008, SOL_SOCKET, SO_TYPE},
    {6, 0x0001, IPPROTO_TCP, TCP_NODELAY},
};
constexpr int kSolSocket = 0xFFFF, kLinger = 0x0080, kSendTimeout = 0x1005, kReceiveTimeout = 0x1006,
              kError = 0x1007;

}  // namespace

int Startup()
{
    std::lock_guard g(T().lock);
    // Returns the new count; calls nest, so each Startup needs its own Cleanup.
    return ++T().started;
}

int Cleanup()
{
    std::lock_guard g(T().lock);
    // Sockets still open are left open when the count falls to 0.
    if (T().started == 0)
        return -kNotStarted;
    --T().started;
    return 0;
}

bool Started()
{
    std::lock_guard g(T().lock);
    return T().started > 0;
}

int64_t Open(int type, int protocol)
{
    if (!Started())
        return -kNotStarted;
    // The socket is always IPv4, non-blocking on the host and closed on exec, while Winsock's mode
    // starts as blocking.
    int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0)
        return Fail();
    auto s = std::make_shared<Socket>();
    s->fd = fd;
    s->type = type;
    std::lock_guard g(T().lock);
    uint64_t id = T().next++;
    T().sockets[id] = s;
    return int64_t(id);
}

int Close(uint64_t id)
{
    std::shared_ptr<Socket> s;
    {
        std::lock_guard g(T().lock);
        // Removing the id first makes every later call with it fail with kNotSocket, while calls
        // that already hold the socket finish.
        auto it = T().sockets.find(id);
        if (it == T().sockets.end())
            return -kNotSocket;
        s = it->second;
        T().sockets.erase(it);
    }
    // A call blocked on the socket ends; the descriptor closes when its last user lets go. An
    // abortive close sends its reset then, with no orderly end before it.
    s->closing = true;
    // The shutdown ends host polls on the descriptor, which Select's real-clock wait relies on. An
    // abortive socket skips it, so the final close sends a reset instead.
    if (!s->abortive)
        ::shutdown(s->fd, SHUT_RDWR);
    // Wakes WaitReady and Select's virtual-clock wait so that they see closing.
    hxt::clock::NotifyAll();
    return 0;
}

int Bind(uint64_t id, Endpoint at)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    sockaddr_in a = ToHost(at);
    // Bind uses the address as given; redirects apply only to outgoing and peer addresses.
    return ::bind(s->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : Fail();
}

int Connect(uint64_t id, Endpoint to)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    sockaddr_in a = ToHost(Outgoing(to));
    // An immediate success marks only a stream socket as established.
    if (::connect(s->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        s->established = s->type == SOCK_STREAM;
        return 0;
    }
    // In non-blocking mode, EINPROGRESS returns at once as would-block; Select marks the
    // connection established once it completes.
    if (errno != EINPROGRESS || s->nonBlocking)
        return Fail();
    // The wait is bounded by the send time-out; if it ends in a time-out or a close, the host
    // connect is left in progress.
    if (int w = WaitReady(*s, POLLOUT, s->sendTimeout); w < 0)
        return w;
    // SO_ERROR tells whether the connect succeeded, and reading it clears it on the host.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &len);
    s->established = err == 0;
    return err ? -Code(err) : 0;
}

int Listen(uint64_t id, int backlog)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    // Backlogs above SOMAXCONN are capped to it.
    return ::listen(s->fd, backlog > SOMAXCONN ? SOMAXCONN : backlog) == 0 ? 0 : Fail();
}

int64_t Accept(uint64_t id, Endpoint* from)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // In blocking mode Accept waits with no limit; the receive time-out does not apply here.
    long fd = Retry(*s, POLLIN, 0, [&] {
        return long(::accept4(s->fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
    });
    if (fd < 0)
        return fd;
    if (from)
        *from = Incoming(FromHost(a));
    // The new socket takes the listener's type and Winsock mode, and counts as established.
    auto n = std::make_shared<Socket>();
    n->fd = int(fd);
    n->type = s->type;
    n->nonBlocking = s->nonBlocking;
    n->established = true;
    std::lock_guard g(T().lock);
    uint64_t nid = T().next++;
    T().sockets[nid] = n;
    return int64_t(nid);
}

int Shutdown(uint64_t id, int how)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    // Winsock's 0, 1 and 2 map to SHUT_RD, SHUT_WR and SHUT_RDWR; any other value is kInvalid.
    int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : how == 2 ? SHUT_RDWR : -1;
    if (h < 0)
        return -kInvalid;
    return ::shutdown(s->fd, h) == 0 ? 0 : Fail();
}

int SetNonBlocking(uint64_t id, bool on)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    // Only Winsock's mode changes; the host descriptor stays non-blocking.
    s->nonBlocking = on;
    return 0;
}

int Pending(uint64_t id, uint32_t* bytes)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    int n = 0;
    // FIONREAD gives the bytes that can be read now.
    if (::ioctl(s->fd, FIONREAD, &n) != 0)
        return Fail();
    *bytes = uint32_t(n);
    return 0;
}

int SetOption(uint64_t id, int level, int name, const void* value, int length)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    if (!value || length < 0)
        return -kFault;
    // The time-outs are kept here rather than set on the host. The first 4 bytes are read as
    // milliseconds, with 0 meaning no limit.
    if (level == kSolSocket && (name == kReceiveTimeout || name == kSendTimeout)) {
        if (length < 4)
            return -kFault;
        uint32_t ms;
        std::memcpy(&ms, value, 4);
        (name == kReceiveTimeout ? s->receiveTimeout : s->sendTimeout) = ms;
        return 0;
    }
    if (level == kSolSocket && name == kLinger) {
        if (length < 4)
            return -kFault;
        // Winsock's linger is two 16-bit fields: on/off, then seconds. Example: {1, 0} makes the
        // close abortive, while {1, 5} lingers 5 seconds and leaves the close orderly.
        uint16_t w[2];
        std::memcpy(w, value, 4);
        ::linger l{w[0] != 0, w[1]};
        if (::setsockopt(s->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0)
            return Fail();
        s->abortive = l.l_onoff && l.l_linger == 0;
        return 0;
    }
    for (const Option& o : kOptions) {
        if (o.level != level || o.name != name)
            continue;
        // Winsock takes a BOOL option from one byte or more.
        int v = 0;
        // With four or more bytes, the first 4 are read as an int. With one to three bytes, the
        // first byte alone is used. A length of 0 is kFault.
        if (length >= 4)
            std::memcpy(&v, value, 4);
        else if (length >= 1)
            v = *static_cast<const unsigned char*>(value);
        else
            return -kFault;
        return ::setsockopt(s->fd, o.hostLevel, o.hostName, &v, sizeof v) == 0 ? 0 : Fail();
    }
    return -kNoOption;
}

int GetOption(uint64_t id, int level, int name, void* value, int* length)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    // Every option comes back as 4 bytes, so a shorter buffer fails before the socket is read.
    if (!value || !length || *length < 4)
        return -kFault;
    int v = 0;
    if (level == kSolSocket && (name == kReceiveTimeout || name == kSendTimeout)) {
        v = int(name == kReceiveTimeout ? s->receiveTimeout : s->sendTimeout);
    } else if (level == kSolSocket && name == kError) {
        int err = 0;
        socklen_t len = sizeof err;
        // Reading the host's pending error clears it there; it is returned as a Winsock code.
        if (::getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            return Fail();
        v = err ? Code(err) : 0;
    } else {
        bool known = false;
        for (const Option& o : kOptions) {
            if (o.level != level || o.name != name)
                continue;
            socklen_t len = sizeof v;
            if (::getsockopt(s->fd, o.hostLevel, o.hostName, &v, &len) != 0)
                return Fail();
            // The stored type is reported rather than the host's value.
            if (o.hostName == SO_TYPE && o.hostLevel == SOL_SOCKET)
                v = s->type;
            known = true;
        }
        if (!known)
            return -kNoOption;
    }
    // *length is set to 4, whatever room the caller gave.
    std::memcpy(value, &v, 4);
    *length = 4;
    return 0;
}

int LocalName(uint64_t id, Endpoint* at)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // The local name is reported as the host gives it; only peer addresses go through Incoming.
    if (::getsockname(s->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return Fail();
    *at = FromHost(a);
    return 0;
}

int PeerName(uint64_t id, Endpoint* at)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(s->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return Fail();
    *at = Incoming(FromHost(a));
    return 0;
}

int Send(uint64_t id, const void* data, int length, int flags)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    if (length < 0 || (!data && length > 0))
        return -kFault;
    // Test hook for stream sockets only. Every call counts in streamSends. The first passSends
    // calls go through, and the next failSends calls fail with failSendError before sending.
    // Example: FailSends(2, 1, e) lets calls 1 and 2 send, fails call 3 with e, and lets later
    // calls send.
    if (s->type == SOCK_STREAM) {
        std::lock_guard g(T().lock);
        ++T().streamSends;
        if (T().passSends > 0) {
            --T().passSends;
        } else if (T().failSends > 0) {
            --T().failSends;
            return -T().failSendError;
        }
    }
    // With MSG_NOSIGNAL, a write to a broken connection fails with EPIPE, which is coded as a
    // reset, instead of raising a signal. Winsock's flag 1 is out-of-band.
    int hostFlags = MSG_NOSIGNAL | ((flags & 1) ? MSG_OOB : 0);
    const char* p = static_cast<const char*>(data);
    long done = 0;
    // Blocking mode sends everything (or fails); non-blocking mode what fits now.
    do {
        long r = Retry(*s, POLLOUT, s->sendTimeout,
                       [&] { return long(::send(s->fd, p + done, size_t(length - done), hostFlags)); });
        // If a blocking send has already moved some bytes, that count is returned and the error is
        // dropped.
        if (r < 0)
            return done > 0 && !s->nonBlocking ? int(done) : int(r);
        done += r;
    } while (!s->nonBlocking && done < length);
    return int(done);
}

int Receive(uint64_t id, void* buffer, int length, int flags, Endpoint* from)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    if (length < 0 || (!buffer && length > 0))
        return -kFault;
    sockaddr_in a{};
    int msgFlags = 0;
    // Winsock's flag 1 is out-of-band and 2 is peek; other bits are ignored.
    int hostFlags = ((flags & 1) ? MSG_OOB : 0) | ((flags & 2) ? MSG_PEEK : 0);
    long r = Retry(*s, POLLIN, s->receiveTimeout, [&] {
        iovec v{buffer, size_t(length)};
        msghdr m{};
        m.msg_name = &a;
        m.msg_namelen = sizeof a;
        m.msg_iov = &v;
        m.msg_iovlen = 1;
        long n = long(::recvmsg(s->fd, &m, hostFlags));
        // msg_flags is kept from the last try, which is the one whose result is returned.
        msgFlags = m.msg_flags;
        return n;
    });
    if (r < 0)
        return int(r);
    if (from)
        *from = Incoming(FromHost(a));
    // A datagram larger than the buffer: the buffer holds its start, the rest is lost.
    if (s->type == SOCK_DGRAM && (msgFlags & MSG_TRUNC))
        return -10040;
    // On a stream socket, 0 means the peer ended the connection in order.
    return int(r);
}

int SendTo(uint64_t id, const void* data, int length, int flags, Endpoint to)
{
    auto s = Find(id);
    if (!s)
        return -kNotSocket;
    if (length < 0 || (!data && length > 0))
        return -kFault;
    // Each datagram's destination is redirected just as Connect's is.
    sockaddr_in a = ToHost(Outgoing(to));
    long r = Retry(*s, POLLOUT, s->sendTimeout, [&] {
        return long(::sendto(s->fd, data, size_t(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a));
    });
    return int(r);
}

int Select(std::vector<Watch>& watches, uint64_t deadline)
{
    std::vector<std::shared_ptr<Socket>> held;
    std::vector<pollfd> fds;
    // One unknown id fails the whole call before any wait. held keeps every socket alive until the
    // call returns.
    for (Watch& w : watches) {
        auto s = Find(w.s);
        if (!s)
            return -kNotSocket;
        held.push_back(s);
        short ev = short((w.read ? POLLIN : 0) | (w.write ? POLLOUT : 0) | (w.except ? POLLPRI : 0));
        fds.push_back(pollfd{s->fd, ev, 0});
    }
    // An empty set with a finite deadline is a plain wait until that deadline; with no deadline it
    // could never end, so it is refused.
    if (fds.empty() && deadline == hxt::clock::kForever)
        return -kInvalid;
    int count = 0;
    // Polls with a zero timeout, sets each watch's ready flags and counts them. It is true once
    // any watched condition holds.
    auto check = [&] {
        if (fds.empty())
            return false;
        for (pollfd& p : fds)
            p.revents = 0;
        int n = ::poll(fds.data(), fds.size(), 0);
        if (n <= 0)
            return false;
        count = 0;
        for (size_t i = 0; i < fds.size(); ++i) {
            Watch& w = watches[i];
            short r = fds[i].revents;
            bool failed = r & (POLLERR | POLLHUP | POLLNVAL);
            Socket& s = *held[i];
            // A non-blocking connect that completed makes the connection.
            if (!s.established && s.type == SOCK_STREAM && (r & POLLOUT) && !(r & POLLERR))
                s.established = true;
            // A connection that broke is readable and writable, so that the next call
            // returns its error; a connect that failed shows in the exception set alone,
            // as Winsock's does.
            bool broken = s.established && failed;
            // Example: a connected stream that the peer reset shows POLLERR and POLLHUP, so it is
            // readable and writable if watched. A refused non-blocking connect was never
            // established: it is not writable, it is readable only if read is watched, and
            // otherwise it appears in the exception set.
            w.readReady = w.read && (r & (POLLIN | POLLHUP | POLLERR));
            w.writeReady = w.write && (((r & POLLOUT) && !(r & POLLERR)) || broken);
            w.exceptReady = w.except && ((r & POLLPRI) || (failed && !w.read && !broken));
            count += w.readReady + w.writeReady + w.exceptReady;
        }
        return count > 0;
    };
    if (!hxt::clock::IsVirtual() && !fds.empty()) {
        // On the real clock the wait is the host's own: it ends as soon as a socket is ready
        // (a closed socket's shutdown wakes it too), never a polling step later.
        while (!check()) {
            const uint64_t now = hxt::clock::Now();
            if (deadline != hxt::clock::kForever && now >= deadline) {
                for (Watch& w : watches)
                    w.readReady = w.writeReady = w.exceptReady = false;
                return 0;
            }
            // Each host poll lasts at most 50 ms or until the deadline, whichever comes first, and
            // then check runs again. The deadline is read on the platform clock.
            const uint64_t step = deadline == hxt::clock::kForever ? 50 : std::min<uint64_t>(50, deadline - now);
            for (pollfd& p : fds)
                p.revents = 0;
            ::poll(fds.data(), fds.size(), int(step));
        }
        return count;
    }
    std::unique_lock lock(hxt::clock::KernelLock());
    // On the virtual clock, the wait runs through WaitUntil under KernelLock, so the deadline is
    // counted on that clock.
    if (hxt::clock::WaitUntil(lock, deadline, check, 5))
        return count;
    // A time-out clears every flag and returns 0.
    for (Watch& w : watches)
        w.readReady = w.writeReady = w.exceptReady = false;
    return 0;
}

int Resolve(const std::string& name, std::vector<uint32_t>& addresses, std::string& canonical)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    // The lookup is IPv4 only. The SOCK_STREAM hint gives one entry per address rather than one
    // per socket type.
    int r = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    // EAI_AGAIN maps to kTryAgain and every other failure to kHostNotFound.
    if (r != 0)
        return r == EAI_AGAIN ? -kTryAgain : -kHostNotFound;
    // Falls back to the name that was asked for when the host gives no canonical name.
    canonical = found->ai_canonname ? found->ai_canonname : name;
    for (addrinfo* a = found; a; a = a->ai_next) {
        uint32_t v = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        // Results are appended to what the vector already holds, skipping any address already
        // present.
        for (uint32_t x : addresses)
            seen = seen || x == v;
        if (!seen)
            addresses.push_back(v);
    }
    ::freeaddrinfo(found);
    return addresses.empty() ? -kHostNotFound : 0;
}

int HostName(std::string& name)
{
    char buffer[256] = {};
    // The zeroed buffer, with one byte kept back, leaves the name NUL-terminated even when
    // gethostname cuts it short.
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return Fail();
    name = buffer;
    return 0;
}

}  // namespace hxt::net::host

namespace hxt::test {

void RedirectPort(uint16_t port, uint16_t loopbackPort)
{
    std::lock_guard g(hxt::net::host::T().lock);
    // A later call for the same port replaces its loopback port.
    hxt::net::host::T().redirects[port] = loopbackPort;
}

void ClearRedirects()
{
    std::lock_guard g(hxt::net::host::T().lock);
    hxt::net::host::T().redirects.clear();
    // The send hooks are reset too. failSendError keeps its value, which is unused while failSends
    // is 0.
    hxt::net::host::T().passSends = hxt::net::host::T().failSends = 0;
    hxt::net::host::T().streamSends = 0;
}

int StreamSends()
{
    std::lock_guard g(hxt::net::host::T().lock);
    return hxt::net::host::T().streamSends;
}

// Replaces any schedule in progress; the counters run down in Send.
void FailSends(int after, int count, int error)
{
    std::lock_guard g(hxt::net::host::T().lock);
    hxt::net::host::T().passSends = after;
    hxt::net::host::T().failSends = count;
    hxt::net::host::T().failSendError = error;
}

}  // namespace hxt::test
