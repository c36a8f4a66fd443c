// Discovery by real broadcast, inside a network namespace the test makes: the card of the
// test's own listens on port 5500 of the namespace's loopback, which carries 255.255.255.255.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "netlink.h"
#include "rerun.h"
#include "simcard.h"

namespace {

// When this variable is set in the environment, the run is the one repeated inside the network
// namespace.
const char kInside[] = "HXT_CARDCFG_IN_NETNS";

TEST(Broadcast, DiscoveryReachesCardsThroughTheBroadcastAddress)
{
    if (std::getenv(kInside)) {
        // The test's card answers only the discovery request "QOWS", with two replies that differ
        // only in the last byte of their address.
        SimCards cards(kCardPort);
        cards.OnRequest([](const std::string& r) {
            if (r != "QOWS")
                return std::vector<SimDatagram>{};
            return std::vector<SimDatagram>{{CardReply({"ETHERNET ADDRESS : 0000A1B2C3D4"})},
                                            {CardReply({"ETHERNET ADDRESS : 0000A1B2C3D5"})}};
        });
        ASSERT_TRUE(StartWinsock());
        {
            DiscoverZibnet d;
            ASSERT_TRUE(cards.WaitForRequests(1)) << "the discovery request did not arrive";
            // Waits up to 500 × 5 ms for both replies to go out, then 200 ms more so the discovery
            // worker can read them before Stop ends the search.
            for (int i = 0; i < 500 && cards.Sent() < 2; ++i)
                Sleep(5);
            Sleep(200);
            ASSERT_TRUE(d.Stop());
            ZibnetInfo* a = d.Next(true);
            ZibnetInfo* b = d.Next(false);
            // Both replies must have been kept, in the order the card sent them.
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->mac, "0000A1B2C3D4");
            EXPECT_EQ(b->mac, "0000A1B2C3D5");
        }
        StopWinsock();
        return;
    }
    // Both unshare and ip are needed to build the namespace; without them the test is skipped
    // rather than failed.
    if (access("/usr/bin/unshare", X_OK) != 0 || (access("/usr/sbin/ip", X_OK) != 0 && access("/sbin/ip", X_OK) != 0))
        GTEST_SKIP() << "unshare (util-linux) or ip (iproute2) is missing: no network namespace";
    // A trial unshare tells apart a machine where user and network namespaces are refused, which
    // is again a skip.
    if (std::system("/usr/bin/unshare -rn true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no network namespace can be made here (unshare -rn is not allowed)";
    EXPECT_EQ(RerunThisTest(kInside, {"/usr/bin/unshare", "-rn", "sh", "-c",
                                      "ip link set lo up && ip route add broadcast 255.255.255.255 dev lo table local && "
                                      "exec \"$0\" \"$1\""}),
              0)
        << "the discovery inside the namespace failed";
}

}  // namespace
