// Tests run in a network namespace of their own (netns_main.cpp).
#pragma once

inline constexpr char kNetnsMark[] = "HXT_CARDCFG_IN_NETNS";

// True inside the test program's own namespace, where port 5500 and the broadcast address are
// the test's.
bool InOwnNetworkNamespace();
