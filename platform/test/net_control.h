// Test controls of Windows Sockets: a peer of the test's own on loopback stands in for a
// device on the network. System code never includes this header.
#pragma once

#include <cstdint>

namespace hxt::test {

// Datagrams and connections to `port` (host order) at any address go to 127.0.0.1 at
// `loopbackPort` instead; what comes from there reports `port` as its source port.
void RedirectPort(uint16_t port, uint16_t loopbackPort);
void ClearRedirects();
// After the next `after` sends on stream sockets, `count` sends take nothing and fail with
// the Winsock error `error` (WSAEWOULDBLOCK: the send buffer is full); ClearRedirects ends it.
void FailSends(int after, int count, int error);
// The sends made on stream sockets since the last ClearRedirects, failed ones included.
int StreamSends();

}  // namespace hxt::test
