// Windows Sockets over the host's sockets: datagrams, broadcast, blocking and non-blocking
// modes, time-outs on the platform clock, TCP connects through select, names.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "clock_control.h"
#include "net_control.h"
#include "sandbox_fixture.h"
#include "win/winsock2.h"

namespace {

using namespace hxt::test;

// Each test gets Winsock 2.2 started, and every socket made through Open is closed again before
// WSACleanup, so a test leaves no socket or port redirect behind for the next one.
class Net : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        WSADATA data;
        // ASSERT rather than EXPECT: without a started Winsock every later call would fail with
        // WSANOTINITIALISED, as the NetStart test shows.
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    }
    void TearDown() override
    {
        // Sockets are closed while Winsock is still started; ClearRedirects drops any mapping a
        // test set with RedirectPort.
        for (SOCKET s : open_)
            closesocket(s);
        ClearRedirects();
        WSACleanup();
        SandboxTest::TearDown();
    }
    // Records the socket in open_ so TearDown closes it; a test that closes a socket itself must
    // not make it here, or TearDown would close it a second time.
    SOCKET Open(int type)
    {
        SOCKET s = socket(AF_INET, type, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        open_.push_back(s);
        return s;
    }
    // Takes the port in host order and converts it with htons, so callers write plain numbers such
    // as 5500 and tests compare ports after ntohs.
    static sockaddr_in At(const char* address, u_short port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr(address);
        a.sin_port = htons(port);
        return a;
    }
    // A bound socket on loopback and its port (host order).
    u_short Bound(SOCKET s)
    {
        // Port 0 lets the stack choose a free port; getsockname then reads back the one it chose.
        sockaddr_in a = At("127.0.0.1", 0);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        int len = sizeof a;
        EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
        return ntohs(a.sin_port);
    }
    std::vector<SOCKET> open_;
};

TEST_F(Net, DatagramsKeepTheirSenderAndTooLargeOnesFailWithMsgSize)
{
    SOCKET a = Open(SOCK_DGRAM), b = Open(SOCK_DGRAM);
    u_short pa = Bound(a), pb = Bound(b);
    sockaddr_in to = At("127.0.0.1", pb);
    ASSERT_EQ(sendto(a, "hello", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
    char buf[16];
    sockaddr_in from{};
    int len = sizeof from;
    // The reported sender carries the port Bound gave a, showing each datagram keeps its source
    // address.
    ASSERT_EQ(recvfrom(b, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(ntohs(from.sin_port), pa);
    EXPECT_STREQ(inet_ntoa(from.sin_addr), "127.0.0.1");

    // A 10-byte datagram read into 4 bytes fails with WSAEMSGSIZE, yet the buffer still holds its
    // first 4 bytes, as on Winsock.
    ASSERT_EQ(sendto(a, "0123456789", 10, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 10);
    EXPECT_EQ(recv(b, buf, 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::string(buf, 4), "0123");
}

TEST_F(Net, NonBlockingReceiveWouldBlockAndBlockingOneTimesOutOnThePlatformClock)
{
    SOCKET s = Open(SOCK_DGRAM);
    Bound(s);
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    char buf[8];
    // Nothing was sent to s, so a non-blocking receive has nothing to return and reports
    // WSAEWOULDBLOCK instead of waiting.
    EXPECT_EQ(recv(s, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    on = 0;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    DWORD ms = 3000;
    // SO_RCVTIMEO takes a DWORD of milliseconds, the Winsock form, not a timeval.
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&ms), sizeof ms), 0);
    ScopedVirtualClock clock;
    // The mover waits until the receiving thread sleeps on the virtual clock, then advances it
    // 2999 and then 1 ms, so the 3000 ms deadline is reached only with the last step and no real
    // time passes.
    std::thread mover([] {
        ASSERT_TRUE(WaitForSleepingThreads(1));
        AdvanceClock(2999);
        AdvanceClock(1);
    });
    EXPECT_EQ(recv(s, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    mover.join();
}

TEST_F(Net, ClosingASocketEndsABlockedReceiveOnAnotherThread)
{
    // Made with socket rather than Open because the test closes it itself and then checks that a
    // second close fails; in open_, TearDown would close it again.
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    Bound(s);
    std::atomic<int> result{0}, error{0};
    std::thread reader([&] {
        char buf[8];
        result = recv(s, buf, sizeof buf, 0);
        error = WSAGetLastError();
    });
    // The 50 ms pause lets the reader reach its blocking recv before the close ends it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(closesocket(s), 0);
    reader.join();
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(error, WSAEINTR);
    // After the close the handle no longer names a socket, so closing it again reports
    // WSAENOTSOCK.
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(Net, OptionsUseWinsockNumbers)
{
    SOCKET s = Open(SOCK_DGRAM);
    BOOL on = TRUE;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&on), sizeof on), 0);
    int v = 0, len = sizeof v;
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&v), &len), 0);
    EXPECT_NE(v, 0);
    // len still holds sizeof v from the previous call, which fits SO_TYPE's int.
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&v), &len), 0);
    EXPECT_EQ(v, SOCK_DGRAM);
    // An option number the layer does not know is refused with WSAENOPROTOOPT.
    EXPECT_EQ(setsockopt(s, SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&on), sizeof on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
}

TEST_F(Net, NonBlockingConnectCompletesThroughSelectAndARefusalShowsInTheExceptionSet)
{
    SOCKET server = Open(SOCK_STREAM);
    u_short port = Bound(server);
    ASSERT_EQ(listen(server, 4), 0);

    SOCKET c = Open(SOCK_STREAM);
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(c, FIONBIO, &on), 0);
    sockaddr_in to = At("127.0.0.1", port);
    // A non-blocking connect to loopback may finish at once and return 0, or report
    // WSAEWOULDBLOCK; either way select shows when it is done.
    int r = connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (r == SOCKET_ERROR) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    fd_set w, e;
    FD_ZERO(&w);
    FD_ZERO(&e);
    FD_SET(c, &w);
    FD_SET(c, &e);
    timeval tv{5, 0};
    // Winsock ignores select's first argument, so 0 is enough; a finished connect puts the socket
    // in the write set only, making the count 1.
    ASSERT_EQ(select(0, nullptr, &w, &e, &tv), 1);
    EXPECT_TRUE(FD_ISSET(c, &w));
    SOCKET accepted = accept(server, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    open_.push_back(accepted);

    // A non-blocking send takes what fits; the peer reads every byte in order.
    std::vector<char> big(4 << 20);
    // Each byte depends on its offset, so the final compare checks order as well as content.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    int sent = send(c, big.data(), int(big.size()), 0);
    ASSERT_GT(sent, 0);
    // With 4 MiB offered at once, the non-blocking send is expected to stop short at what the
    // socket buffers hold.
    EXPECT_LT(sent, int(big.size()));
    std::vector<char> got;
    char buf[65536];
    // The peer may deliver the bytes in several pieces of up to 64 KiB; the loop gathers exactly
    // the sent count.
    while (int(got.size()) < sent) {
        int n = recv(accepted, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin()));

    // Nobody listens on a port that was just freed.
    SOCKET probe = Open(SOCK_STREAM);
    u_short freed = Bound(probe);
    // Closing the probe frees its port, so a connect to it finds no listener and is refused.
    closesocket(probe);
    SOCKET d = Open(SOCK_STREAM);
    ASSERT_EQ(ioctlsocket(d, FIONBIO, &on), 0);
    to = At("127.0.0.1", freed);
    // The result is ignored: on a non-blocking socket the refusal may come later, and it is read
    // from select and SO_ERROR.
    connect(d, reinterpret_cast<sockaddr*>(&to), sizeof to);
    FD_ZERO(&w);
    FD_ZERO(&e);
    FD_SET(d, &w);
    FD_SET(d, &e);
    // A refused connect appears in the exception set and not in the write set.
    ASSERT_EQ(select(0, nullptr, &w, &e, &tv), 1);
    EXPECT_TRUE(FD_ISSET(d, &e));
    EXPECT_FALSE(FD_ISSET(d, &w));
    int err = 0, len = sizeof err;
    ASSERT_EQ(getsockopt(d, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len), 0);
    EXPECT_EQ(err, WSAECONNREFUSED);
}

// A connection the peer resets: select shows it writable and readable, and the next send
// and receive return the reset (as Winsock's do), for a blocking and a non-blocking connect.
TEST_F(Net, AResetConnectionIsWritableAndReadableAndSendReportsTheReset)
{
    // The same reset checks run once after a blocking connect and once after a non-blocking one.
    for (bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking connect" : "blocking connect");
        SOCKET server = Open(SOCK_STREAM);
        u_short port = Bound(server);
        ASSERT_EQ(listen(server, 4), 0);
        SOCKET c = Open(SOCK_STREAM);
        u_long on = 1;
        if (nonBlocking) {
            ASSERT_EQ(ioctlsocket(c, FIONBIO, &on), 0);
        }
        sockaddr_in to = At("127.0.0.1", port);
        int r = connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
        fd_set w, e;
        timeval tv{5, 0};
        if (nonBlocking) {
            // WSAGetLastError is consulted only when connect did not return 0.
            ASSERT_TRUE(r == 0 || WSAGetLastError() == WSAEWOULDBLOCK);
            FD_ZERO(&w);
            FD_SET(c, &w);
            ASSERT_EQ(select(0, nullptr, &w, nullptr, &tv), 1);
        } else {
            ASSERT_EQ(r, 0);
            // The blocking path switches to non-blocking after connecting, so both paths check the
            // same kind of socket from here on.
            ASSERT_EQ(ioctlsocket(c, FIONBIO, &on), 0);
        }
        SOCKET accepted = accept(server, nullptr, nullptr);
        ASSERT_NE(accepted, INVALID_SOCKET);
        // Linger on with a zero time makes closesocket abort the connection, so the client sees a
        // reset rather than an orderly close.
        linger hard{1, 0};
        ASSERT_EQ(setsockopt(accepted, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard), 0);
        ASSERT_EQ(closesocket(accepted), 0);

        fd_set rd;
        FD_ZERO(&w);
        FD_ZERO(&e);
        FD_ZERO(&rd);
        FD_SET(c, &w);
        FD_SET(c, &e);
        // The reset socket shows as writable but not in the exception set, which is kept for
        // failed connects.
        ASSERT_EQ(select(0, nullptr, &w, &e, &tv), 1);
        EXPECT_TRUE(FD_ISSET(c, &w));
        EXPECT_FALSE(FD_ISSET(c, &e));
        FD_SET(c, &rd);
        // It is also readable, and the following send returns WSAECONNRESET.
        ASSERT_EQ(select(0, &rd, nullptr, nullptr, &tv), 1);
        EXPECT_TRUE(FD_ISSET(c, &rd));
        EXPECT_EQ(send(c, "x", 1, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    }
}

TEST_F(Net, SelectTimesOutOnThePlatformClock)
{
    SOCKET s = Open(SOCK_DGRAM);
    Bound(s);
    ScopedVirtualClock clock;
    std::thread mover([] {
        ASSERT_TRUE(WaitForSleepingThreads(1));
        AdvanceClock(100);
    });
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s, &r);
    // 100000 microseconds is 100 ms, the amount the mover advances the virtual clock.
    timeval tv{0, 100000};
    EXPECT_EQ(select(0, &r, nullptr, nullptr, &tv), 0);
    // On time-out select empties the set it was given, so fd_count is 0.
    EXPECT_EQ(r.fd_count, 0u);
    mover.join();
}

TEST_F(Net, APrivilegedSourcePortCanBeBound)
{
    SOCKET s = Open(SOCK_STREAM);
    bool bound = false;
    // Tries ports 721 to 731 until one binds; a port in use moves on to the next, any other error
    // ends the loop.
    for (u_short port = 721; port <= 731 && !bound; ++port) {
        sockaddr_in a = At("0.0.0.0", port);
        bound = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // Without the right to bind ports below 1024 the test is skipped rather than failed.
        if (!bound && WSAGetLastError() == WSAEACCES)
            GTEST_SKIP() << "binding a port below 1024 needs root here";
        if (!bound && WSAGetLastError() != WSAEADDRINUSE)
            break;
    }
    // WSAGetLastError still holds the last bind's error, since no Winsock call happens in between.
    if (!bound && WSAGetLastError() == WSAEADDRINUSE)
        GTEST_SKIP() << "ports 721-731 are all held by other programs at the moment";
    EXPECT_TRUE(bound) << WSAGetLastError();
}

TEST_F(Net, RedirectedPortReachesTheTestsPeerAndReportsThePortAsked)
{
    SOCKET peer = Open(SOCK_DGRAM), client = Open(SOCK_DGRAM);
    // Datagrams to port 5500 are delivered to the peer's real loopback port instead, whatever
    // address they name.
    RedirectPort(5500, Bound(peer));
    sockaddr_in to = At("10.1.2.3", 5500);
    ASSERT_EQ(sendto(client, "QOWS", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);
    char buf[8];
    sockaddr_in from{};
    int len = sizeof from;
    ASSERT_EQ(recvfrom(peer, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len), 4);
    // len holds the length recvfrom wrote, so the reply goes to the address the datagram came
    // from, and the same len is reused for the next receive.
    ASSERT_EQ(sendto(peer, "ok", 2, 0, reinterpret_cast<sockaddr*>(&from), len), 2);
    ASSERT_EQ(recvfrom(client, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len), 2);
    // The reply's source reads as port 5500, the port the client asked for, not the peer's real
    // port.
    EXPECT_EQ(ntohs(from.sin_port), 5500);
}

TEST_F(Net, NamesComeFromTheSandboxHostsFileThenTheSystem)
{
    std::filesystem::create_directories(root() + "/c/WINDOWS");
    // The sandbox's C:\WINDOWS\HOSTS lists printer1 with the alias lpt; text after # is a comment.
    std::ofstream(root() + "/c/WINDOWS/HOSTS") << "# cards\n10.0.0.7  printer1 lpt # the first\n10.0.0.8 other\n";
    // The lookup ignores case, while h_name keeps the spelling from the file.
    hostent* h = gethostbyname("PRINTER1");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->h_name, "printer1");
    EXPECT_EQ(h->h_length, 4);
    in_addr a;
    std::memcpy(&a, h->h_addr, 4);
    EXPECT_STREQ(inet_ntoa(a), "10.0.0.7");
    // localhost is not in the file, so its address comes from the system.
    h = gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    std::memcpy(&a, h->h_addr, 4);
    EXPECT_STREQ(inet_ntoa(a), "127.0.0.1");
    // The reserved .invalid name resolves nowhere, giving a null result and WSAHOST_NOT_FOUND.
    EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    char name[256];
    EXPECT_EQ(gethostname(name, sizeof name), 0);
    EXPECT_GT(std::strlen(name), 0u);
}

TEST_F(Net, DottedAddresses)
{
    struct Case {
        const char* text;
        unsigned long value;
    } cases[] = {
        {"127.0.0.1", 0x0100007Fu}, {"192.168.1.20", 0x1401A8C0u}, {"1.2.3", INADDR_NONE},
        {"1.2.3.4.5", INADDR_NONE}, {"256.1.1.1", INADDR_NONE}, {"", INADDR_NONE}, {"a.b.c.d", INADDR_NONE},
    };
    // Three parts, five parts, a part above 255, empty text and letters all give INADDR_NONE.
    for (const Case& c : cases)
        EXPECT_EQ(inet_addr(c.text), c.value) << c.text;
    // 5500 is 0x157C; htons swaps the bytes, giving 0x7C15 on a little-endian host.
    EXPECT_EQ(htons(5500), 0x7C15);
    EXPECT_EQ(ntohl(htonl(0x01020304u)), 0x01020304u);
}

// A plain TEST with no fixture, so WSAStartup has never been called here.
TEST(NetStart, CallsBeforeStartupFail)
{
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

}  // namespace
