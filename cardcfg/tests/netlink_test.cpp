// Discovery, the send step and its ARP entries, against the tests' own cards on loopback.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "clock_control.h"
#include "net_control.h"
#include "netlink.h"
#include "process_control.h"
#include "sandbox_fixture.h"
#include "simcard.h"
#include "system_control.h"

namespace {

using namespace hxt::test;

std::string Card(const std::string& mac, const std::string& version = "5.11")
{
    return CardReply({"ETHERNET ADDRESS : " + mac, "NETWORK S/W VERSION : " + version, "IP BOOT METHOD : MANUAL",
                      "IP ADDRESS(SETUP) : 192.168.1.20"});
}

class CardNet : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        ASSERT_TRUE(StartWinsock());
        RedirectPort(kCardPort, cards_.Port());
    }
    void TearDown() override
    {
        ClearRedirects();
        ClearProgramDoubles();
        StopWinsock();
        SandboxTest::TearDown();
    }
    // An arp of the test's own: records its arguments, then exits with `code` (after `sleep`).
    std::string FakeArp(int code, const char* sleep = "0")
    {
        std::string script = root() + "/arp.sh";
        std::ofstream(script) << "#!/bin/sh\necho \"$*\" >> " << root() << "/arp.log\n[ " << sleep
                              << " -gt 0 ] && exec sleep " << sleep << "\nexit " << code << "\n";
        chmod(script.c_str(), 0755);
        SetProgramDouble("arp", {script});
        return root() + "/arp.log";
    }
    static std::string Read(const std::string& path)
    {
        std::stringstream s;
        s << std::ifstream(path).rdbuf();
        return s.str();
    }
    SimCards cards_;
};

TEST_F(CardNet, DiscoveryFindsTwoCardsAndNotTheSilentOne)
{
    cards_.OnRequest([](const std::string& request) {
        if (request != "QOWS")
            return std::vector<SimDatagram>{};
        // Three cards on the wire; the third does not answer. The first answers twice.
        return std::vector<SimDatagram>{{Card("0000A1B2C3D4")}, {Card("0000A1B2C3D4")}, {Card("00005E000001", "4.55")}};
    });
    DiscoverZibnet d;
    ASSERT_TRUE(cards_.WaitForRequests(1));
    EXPECT_EQ(cards_.Requests()[0], std::string("QOWS"));  // exactly 4 bytes
    // The worker keeps receiving until stopped; what it read before is kept.
    while (cards_.Sent() < 3)
        Sleep(5);
    Sleep(100);
    EXPECT_EQ(WaitForSingleObject(d.ThreadHandle(), 0), WAIT_TIMEOUT);
    ASSERT_TRUE(d.Stop());
    ZibnetInfo* a = d.Next(true);
    ZibnetInfo* b = d.Next(false);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->mac, "0000A1B2C3D4");
    EXPECT_EQ(b->mac, "00005E000001");
    EXPECT_EQ(b->swVersion, "4.55");
    int rest = 0;
    while (d.Next(false))
        ++rest;
    EXPECT_EQ(rest, 0);
}

TEST_F(CardNet, TheFiftiethCardEndsTheDiscovery)
{
    cards_.OnRequest([](const std::string&) {
        std::vector<SimDatagram> out;
        for (int i = 0; i < 51; ++i) {
            char mac[13];
            std::snprintf(mac, sizeof mac, "0000000000%02X", i);
            out.push_back({Card(mac)});
        }
        return out;
    });
    DiscoverZibnet d;
    ASSERT_EQ(WaitForSingleObject(d.ThreadHandle(), 10000), WAIT_OBJECT_0);
    int n = 0;
    for (ZibnetInfo* r = d.Next(true); r; r = d.Next(false))
        ++n;
    EXPECT_EQ(n, 50);
    EXPECT_EQ(d.Next(false), nullptr);
}

TEST_F(CardNet, AWorkerThatNobodyAnswersIsStoppedAfterItsWait)
{
    ScopedVirtualClock clock;
    DiscoverZibnet d;
    ASSERT_TRUE(cards_.WaitForRequests(1));
    std::thread mover([] {
        ASSERT_TRUE(WaitForSleepingThreads(2));
        AdvanceClock(5000);
    });
    EXPECT_EQ(WaitForSingleObject(d.ThreadHandle(), 5000), WAIT_TIMEOUT);
    mover.join();
    EXPECT_TRUE(d.Stop());
    EXPECT_EQ(WaitForSingleObject(d.ThreadHandle(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(d.Next(true), nullptr);
}

TEST_F(CardNet, GetRequestGoesOutBetweenTheArpEntryAndItsRemoval)
{
    std::string arpLog = FakeArp(0);
    DatagramSocket socket;
    std::vector<std::string> log;
    SendContext c;
    c.socket = &socket;
    c.log = [&](const std::string& l) { log.push_back(l); };
    SendRequest(c, kRequestTag, "192.168.1.20", "0000A1B2C3D4");
    ASSERT_TRUE(cards_.WaitForRequests(1));
    EXPECT_EQ(cards_.Requests()[0], std::string("QOWS\0", 5));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(c.arpEntryPresent);
    // The platform translates the Windows arp options for the Linux arp (colons, no interface).
    EXPECT_EQ(Read(arpLog), "-s 192.168.1.20 00:00:A1:B2:C3:D4\n-d 192.168.1.20\n");
}

TEST_F(CardNet, AFailedOrHangingArpStopsTheRequest)
{
    DatagramSocket socket;
    std::vector<std::string> log;
    SendContext c;
    c.socket = &socket;
    c.log = [&](const std::string& l) { log.push_back(l); };
    FakeArp(3);
    SendRequest(c, kRequestTag, "192.168.1.20", "0000A1B2C3D4");
    EXPECT_EQ(log, (std::vector<std::string>{"Error : ARP process failed(3)", "Error : Failed in sending"}));

    log.clear();
    c.arpTimeoutMs = 200;
    FakeArp(0, "30");
    SendRequest(c, kRequestTag, "192.168.1.20", "0000A1B2C3D4");
    EXPECT_EQ(log, (std::vector<std::string>{"Error : ARP process did not end in time", "Error : Failed in sending"}));
    EXPECT_TRUE(cards_.Requests().empty());
    EXPECT_FALSE(c.arpEntryPresent);

    // A node address that is not twelve hex digits never reaches arp's arguments.
    log.clear();
    EXPECT_FALSE(RunArp(c, 0, "192.168.1.20", "00 -d 1.2.3"));
    EXPECT_EQ(log, (std::vector<std::string>{"Error : Invalid address for ARP"}));
}

TEST_F(CardNet, ADeleteThatFailsLeavesTheEntryForTheFormToRemove)
{
    DatagramSocket socket;
    std::vector<std::string> log;
    SendContext c;
    c.socket = &socket;
    c.log = [&](const std::string& l) { log.push_back(l); };
    FakeArp(0);
    ASSERT_TRUE(RunArp(c, 0, "10.0.0.9", "0000A1B2C3D4"));
    EXPECT_TRUE(c.arpEntryPresent);
    FakeArp(1);
    EXPECT_FALSE(RunArp(c, 1, "", ""));
    EXPECT_TRUE(c.arpEntryPresent);
    EXPECT_EQ(c.arpTarget, "10.0.0.9");
}

TEST_F(CardNet, AnUnreadableSystemVersionStopsTheArpStep)
{
    SetVersionUnreadable(true);
    DatagramSocket socket;
    std::vector<std::string> log;
    SendContext c;
    c.socket = &socket;
    c.log = [&](const std::string& l) { log.push_back(l); };
    SendRequest(c, kRequestTag, "192.168.1.20", "0000A1B2C3D4");
    ResetSystemIdentity();
    EXPECT_EQ(log, (std::vector<std::string>{"Error : Could not to get Windows version", "Error : Failed in sending"}));
    EXPECT_TRUE(cards_.Requests().empty());
}

}  // namespace
