// Windows Sockets: BSD sockets of the host with Winsock's records, constants and error
// codes (WSAGetLastError), select over poll, no SIGPIPE. Blocking calls and time-outs
// (select, SO_RCVTIMEO, SO_SNDTIMEO) wait on the platform clock; a socket closed by another
// thread ends a blocking call on it with WSAEINTR.
//
// The functions have C++ linkage on purpose: their names are the host C library's too, and
// the host's own callers (the display, name look-up) must keep reaching the host's sockets.
// Code that includes this header never includes the host's socket headers. The host's C
// library declares fd_set, timeval, u_long, select and gethostname in headers that every program
// includes; those are read first here, and the Windows names stand for this layer's own.
#pragma once

#include <sys/types.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#include "win/kernel.h"

#undef FD_SETSIZE
#undef FD_ZERO
#undef FD_SET
#undef FD_ISSET
#undef FD_CLR
#define fd_set hxt_fd_set
#define u_long hxt_u_long
#define timeval hxt_timeval
#define select hxt_select
#define gethostname hxt_gethostname

using u_char = uint8_t;
using u_short = uint16_t;
using u_int = uint32_t;
using u_long = uint32_t;
using SOCKET = uintptr_t;

#define INVALID_SOCKET (~SOCKET(0))
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define SOCK_RAW 3  // needs the host's leave to open raw sockets; WSAEACCES without it
#define IPPROTO_IP 0
#define IPPROTO_ICMP 1
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17

#define INADDR_ANY 0x00000000u
#define INADDR_LOOPBACK 0x7F000001u
#define INADDR_BROADCAST 0xFFFFFFFFu
#define INADDR_NONE 0xFFFFFFFFu

#define SOL_SOCKET 0xFFFF
#define SO_DEBUG 0x0001
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_LINGER 0x0080
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008
#define TCP_NODELAY 0x0001

#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2
#define SOMAXCONN 0x7FFFFFFF

#define FIONBIO 0x8004667Eu
#define FIONREAD 0x4004667Fu

#define MAKEWORD(low, high) WORD((BYTE(low)) | (WORD(BYTE(high)) << 8))

// Winsock error codes (WSAGetLastError).
enum : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSASYSNOTREADY = 10091,
    WSAVERNOTSUPPORTED = 10092,
    WSANOTINITIALISED = 10093,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

struct in_addr {
    union {
        struct {
            u_char s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        struct {
            u_short s_w1, s_w2;
        } S_un_w;
        u_long S_addr;
    } S_un;
};
#define s_addr S_un.S_addr

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};
struct sockaddr_in {
    short sin_family;
    u_short sin_port;  // network order
    in_addr sin_addr;  // network order
    char sin_zero[8];
};
static_assert(sizeof(sockaddr) == 16 && sizeof(sockaddr_in) == 16);
using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;
using LPSOCKADDR = sockaddr*;
using PSOCKADDR_IN = sockaddr_in*;

struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
};
#define h_addr h_addr_list[0]
using HOSTENT = hostent;
using LPHOSTENT = hostent*;

struct protoent {
    char* p_name;
    char** p_aliases;
    short p_proto;
};
using PROTOENT = protoent;

struct linger {
    u_short l_onoff;
    u_short l_linger;
};

struct timeval {
    LONG tv_sec;
    LONG tv_usec;
};

#define FD_SETSIZE 64
struct fd_set {
    u_int fd_count;
    SOCKET fd_array[FD_SETSIZE];
};

int __WSAFDIsSet(SOCKET s, fd_set* set);
#define FD_ZERO(set) ((set)->fd_count = 0)
#define FD_ISSET(s, set) __WSAFDIsSet(SOCKET(s), (set))
#define FD_SET(s, set)                                            \
    do {                                                          \
        u_int hxt_i_;                                             \
        for (hxt_i_ = 0; hxt_i_ < (set)->fd_count; ++hxt_i_)      \
            if ((set)->fd_array[hxt_i_] == SOCKET(s))             \
                break;                                            \
        if (hxt_i_ == (set)->fd_count && hxt_i_ < FD_SETSIZE)     \
            (set)->fd_array[(set)->fd_count++] = SOCKET(s);       \
    } while (0)
#define FD_CLR(s, set)                                            \
    do {                                                          \
        for (u_int hxt_i_ = 0; hxt_i_ < (set)->fd_count; ++hxt_i_) \
            if ((set)->fd_array[hxt_i_] == SOCKET(s)) {           \
                (set)->fd_array[hxt_i_] = (set)->fd_array[--(set)->fd_count]; \
                break;                                            \
            }                                                     \
    } while (0)

int WSAStartup(WORD version, LPWSADATA data);  // 0 or a WSA error code
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const sockaddr* address, int length);
int connect(SOCKET s, const sockaddr* address, int length);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* address, int* length);
int shutdown(SOCKET s, int how);
int ioctlsocket(SOCKET s, long command, u_long* argument);
int setsockopt(SOCKET s, int level, int name, const char* value, int length);
int getsockopt(SOCKET s, int level, int name, char* value, int* length);
int getsockname(SOCKET s, sockaddr* address, int* length);
int getpeername(SOCKET s, sockaddr* address, int* length);
// A set bit count, 0 on time-out; nfds is ignored. A NULL timeout waits without limit.
int select(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout);
int send(SOCKET s, const char* data, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int toLength);
int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength);

// Names: the sandbox's hosts file (C:\WINDOWS\SYSTEM32\DRIVERS\ETC\HOSTS, then C:\WINDOWS\HOSTS)
// first, then the system's look-up. The record lives until the thread's next look-up.
hostent* gethostbyname(const char* name);
int gethostname(char* name, int length);
// The Internet protocols by name ("ip", "icmp", "tcp", "udp"), NULL with WSANO_DATA for others.
protoent* getprotobyname(const char* name);
unsigned long inet_addr(const char* text);  // network order; INADDR_NONE when not dotted
char* inet_ntoa(in_addr address);            // a per-thread buffer
u_short htons(u_short value);
u_short ntohs(u_short value);
u_long htonl(u_long value);
u_long ntohl(u_long value);
