// Discovery, the send step and its ARP entries, against the tests' own cards on loopback.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "clock_control.h"
#include "net_control.h"
#include "netlink.h"
#include "netns.h"
#include "process_control.h"
#include "sandbox_fixture.h"
#include "simcard.h"
#include "system_control.h"

namespace {

using namespace hxt::test;

// Card builds one discovery reply with CardReply, filling in the ethernet address and software
// version and keeping the boot method and setup address fixed. The default "5.11" is the version
// the discovery tests expect in their "mac version" pairs.
std::string Card(const std::string& mac, const std::string& version = "5.11")
{
    return CardReply({"ETHERNET ADDRESS : " + mac, "NETWORK S/W VERSION : " + version, "IP BOOT METHOD : MANUAL",
                      "IP ADDRESS(SETUP) : 192.168.1.20"});
}

// Each test gets Winsock started and the card port redirected to cards_. TearDown undoes this in
// reverse order: redirects, program doubles, Winsock, then the sandbox.
class CardNet : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        ASSERT_TRUE(StartWinsock());
        // Traffic for kCardPort goes to cards_'s own port, so tests that do without a network
        // namespace still reach the simulated card.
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
    // With a card, the card writes "card: <n> bytes" into the same log for each request, and a
    // delete first waits (boundedly) for that line, so a request that went out after the
    // delete shows as a log line after it.
    std::string FakeArp(int code, const char* sleep = "0", SimCards* card = nullptr)
    {
        // Script and log sit in the sandbox root, so every test writes its own arp files.
        std::string log = root() + "/arp.log";
        std::string script = root() + "/arp.sh";
        std::ofstream out(script);
        out << "#!/bin/sh\n";
        // Only with a card: a "-d" call polls the log up to 300 times, 10 ms apart (about 3 s),
        // for a line starting "card:". A request that arrived in time is then logged before the
        // delete.
        if (card)
            out << "[ \"$1\" = -d ] && for i in $(seq 300); do grep -q '^card:' " << log
                << " 2>/dev/null && break; sleep 0.01; done\n";
        // If sleep is above 0, the script replaces itself with sleep, so `code` is never the exit
        // status. It then ends by sleep's status once the time is up, or it is cut off by the
        // caller's timeout.
        out << "echo \"$*\" >> " << log << "\n[ " << sleep << " -gt 0 ] && exec sleep " << sleep << "\nexit " << code
            << "\n";
        out.close();
        // The executable bit lets the program double be started directly.
        chmod(script.c_str(), 0755);
        SetProgramDouble("arp", {script});
        if (card)
            card->OnRequest([log](const std::string& request) {
                std::ofstream(log, std::ios::app) << "card: " << request.size() << " bytes\n";
                return std::vector<SimDatagram>{};
            });
        return log;
    }
    // The logger captures `log` by reference, so the vector must outlive every use of the returned
    // context.
    SendContext Context(DatagramSocket& socket, std::vector<std::string>& log)
    {
        SendContext c;
        c.socket = &socket;
        c.log = [&log](const std::string& l) { log.push_back(l); };
        return c;
    }
    // A log that arp never wrote reads as empty, which the end of AnArpThatCannotRun relies on.
    static std::string Read(const std::string& path)
    {
        std::stringstream s;
        s << std::ifstream(path).rdbuf();
        return s.str();
    }
    // The simulated card behind the redirected port, which SetUp wires and most tests answer from.
    SimCards cards_;
};

TEST_F(CardNet, DiscoveryFindsTwoCardsAndNotTheSilentOne)
{
    if (!InOwnNetworkNamespace())
        GTEST_SKIP() << "no network namespace of the test's own: the broadcast would leave the machine";
    // Without the redirect, the request goes to the real card port. Both SimCards bound there hear
    // the same broadcast.
    ClearRedirects();
    // Three cards on the wire, all on the card port: the first answers twice, the second once,
    // the third hears the request and stays silent.
    SimCards talking(kCardPort), silent(kCardPort);
    talking.OnRequest([](const std::string& request) {
        if (request != "QOWS")
            return std::vector<SimDatagram>{};
        // The first address comes twice. The expectation below lists it once, so repeated replies
        // from one card add no second record.
        return std::vector<SimDatagram>{{Card("0000A1B2C3D4")}, {Card("0000A1B2C3D4")}, {Card("00005E000001", "4.55")}};
    });
    // Constructing the object starts the search. Requests are awaited at once, and the worker's
    // thread handle is checked later.
    DiscoverZibnet d;
    ASSERT_TRUE(talking.WaitForRequests(1));
    ASSERT_TRUE(silent.WaitForRequests(1)) << "the silent card did not hear the discovery";
    EXPECT_EQ(talking.Requests()[0], std::string("QOWS"));  // exactly 4 bytes
    EXPECT_EQ(silent.Destinations(), (std::vector<std::string>{"255.255.255.255"}));
    // The worker keeps receiving until stopped; what it read before is kept.
    while (talking.Sent() < 3)
        Sleep(5);
    Sleep(100);
    // A zero timeout only polls. WAIT_TIMEOUT means the worker has not ended on its own.
    EXPECT_EQ(WaitForSingleObject(d.ThreadHandle(), 0), WAIT_TIMEOUT);
    ASSERT_TRUE(d.Stop());
    std::vector<std::string> macs;
    // Next(true) gives the first record, Next(false) each following one, and nullptr ends the
    // list.
    for (ZibnetInfo* r = d.Next(true); r; r = d.Next(false))
        macs.push_back(r->mac + " " + r->swVersion);
    // Records keep the order in which cards first answered.
    EXPECT_EQ(macs, (std::vector<std::string>{"0000A1B2C3D4 5.11", "00005E000001 4.55"}));
    EXPECT_EQ(silent.Sent(), 0u);
}

TEST_F(CardNet, DiscoveryPassesOverJunkAndOversizedDatagramsAndListsEveryCard)
{
    const std::string header("\x01\x02\x03\x04", 4);
    cards_.OnRequest([&](const std::string& request) {
        if (request != "QOWS")
            return std::vector<SimDatagram>{};
        // Thirteen datagrams mix junk, oversized and address-less replies with five good cards.
        // Only the five are listed, in order, so no bad datagram ends the receive loop or hides a
        // later card.
        return std::vector<SimDatagram>{
            {std::string(9000, 'x')},                              // longer than the receive buffer
            {"abc"},                                               // shorter than a header
            {header},                                              // a header and nothing else
            {header + "NETWORK S/W VERSION : 5.11\n"},             // no address
            {header + "ETHERNET ADDRESS :   \n"},                  // an empty address
            {std::string(8192, 'y')},                              // the whole buffer, no reply text
            {Card("0000A1B2C3D4")}, {Card("00005E000001", "4.55")}, {std::string(9000, 'z')},
            {Card("00005E000002")}, {"\x01\x02\x03"}, {Card("00005E000003")}, {Card("00005E000004")}};
    });
    DiscoverZibnet d;
    ASSERT_TRUE(cards_.WaitForRequests(1));
    // 13 is the number of datagrams the handler returns.
    while (cards_.Sent() < 13)
        Sleep(5);
    Sleep(100);
    EXPECT_EQ(WaitForSingleObject(d.ThreadHandle(), 0), WAIT_TIMEOUT) << "the search ended before its time";
    ASSERT_TRUE(d.Stop());
    std::vector<std::string> macs;
    for (ZibnetInfo* r = d.Next(true); r; r = d.Next(false))
        macs.push_back(r->mac);
    EXPECT_EQ(macs, (std::vector<std::string>{"0000A1B2C3D4", "00005E000001", "00005E000002", "00005E000003",
                                              "00005E000004"}));
}

TEST_F(CardNet, TheFiftiethCardEndsTheDiscovery)
{
    // Each request gets 51 distinct addresses, from "000000000000" to "000000000032" (i = 50 in
    // two hex digits). The 13-byte buffer holds the 12 digits and the NUL.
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
    // The worker ends by itself within 10 s, with no Stop, once the limit is reached.
    ASSERT_EQ(WaitForSingleObject(d.ThreadHandle(), 10000), WAIT_OBJECT_0);
    int n = 0;
    for (ZibnetInfo* r = d.Next(true); r; r = d.Next(false))
        ++n;
    // Only 50 of the 51 answers become records.
    EXPECT_EQ(n, 50);
    // Past the last record, Next(false) keeps returning nullptr.
    EXPECT_EQ(d.Next(false), nullptr);
}

TEST_F(CardNet, AWorkerThatNobodyAnswersIsStoppedAfterItsWait)
{
    // A virtual clock lets the worker's wait elapse without real time passing.
    ScopedVirtualClock clock;
    DiscoverZibnet d;
    ASSERT_TRUE(cards_.WaitForRequests(1));
    // mover waits until two threads sleep on the virtual clock, then advances it by 5000 ms.
    std::thread mover([] {
        ASSERT_TRUE(WaitForSleepingThreads(2));
        AdvanceClock(5000);
    });
    // Even with the clock moved, the thread is not signalled here. Ending it is left to Stop.
    EXPECT_EQ(WaitForSingleObject(d.ThreadHandle(), 5000), WAIT_TIMEOUT);
    mover.join();
    EXPECT_TRUE(d.Stop());
    // After Stop the handle is signalled. Since no card answered, there is no record.
    EXPECT_EQ(WaitForSingleObject(d.ThreadHandle(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(d.Next(true), nullptr);
}

TEST_F(CardNet, GetRequestGoesOutBetweenTheArpEntryAndItsRemoval)
{
    // Passing the card makes the fake arp's delete wait for the card's line, so the log order is
    // meaningful.
    std::string arpLog = FakeArp(0, "0", &cards_);
    DatagramSocket socket;
    std::vector<std::string> log;
    SendContext c = Context(socket, log);
    EXPECT_TRUE(SendRequest(c, kRequestTag, "192.168.1.20", "0000A1B2C3D4"));
    ASSERT_TRUE(cards_.WaitForRequests(1));
    // The request on the wire is "QOWS" plus a NUL, 5 bytes, where discovery sends 4.
    EXPECT_EQ(cards_.Requests()[0], std::string("QOWS\0", 5));
    EXPECT_TRUE(log.empty());
    // A delete that succeeded clears the entry flag.
    EXPECT_FALSE(c.arpEntryPresent);
    // The platform translates the Windows arp options for the Linux arp (colons, no interface).
    EXPECT_EQ(Read(arpLog), "-s 192.168.1.20 00:00:A1:B2:C3:D4\ncard: 5 bytes\n-d 192.168.1.20\n");
}

TEST_F(CardNet, WithoutANodeAddressTheRequestGoesWithoutArp)
{
    // Even an arp that cannot be started is not missed: none is run.
    std::string arpLog = FakeArp(0, "0", &cards_);
    // The arp double now points nowhere, but the card handler installed by FakeArp stays. The log
    // therefore still records the request.
    SetProgramDouble("arp", {root() + "/no-such-arp"});
    DatagramSocket socket;
    std::vector<std::string> log;
    SendContext c = Context(socket, log);
    // An empty node address skips both the set and the delete.
    EXPECT_TRUE(SendRequest(c, kRequestTag, "192.168.1.20", ""));
    ASSERT_TRUE(cards_.WaitForRequests(1));
    EXPECT_EQ(cards_.Requests()[0], std::string("QOWS\0", 5));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(c.arpEntryPresent);
    EXPECT_EQ(Read(arpLog), "card: 5 bytes\n");
}

TEST_F(CardNet, AFailingOrHangingArpIsLoggedAndTheRequestStillGoes)
{
    DatagramSocket socket;
    std::vector<std::string> log;
    SendContext c = Context(socket, log);
    // arp -s fails (as it does for a user who is not root): nothing to delete afterwards.
    std::string arpLog = FakeArp(3, "0", &cards_);
    EXPECT_TRUE(SendRequest(c, kRequestTag, "192.168.1.20", "0000A1B2C3D4"));
    ASSERT_TRUE(cards_.WaitForRequests(1));
    EXPECT_EQ(log, (std::vector<std::string>{"Error : ARP process failed(3)"}));
    EXPECT_FALSE(c.arpEntryPresent);
    // There is no "-d" line, because a failed set leaves no entry to delete.
    EXPECT_EQ(Read(arpLog), "-s 192.168.1.20 00:00:A1:B2:C3:D4\ncard: 5 bytes\n");

    // An arp that does not end may have left its entry: the delete is tried too.
    log.clear();
    // With 200 ms against a 30 s sleep, both the set and the delete run out of time.
    c.arpTimeoutMs = 200;
    // Without a card the fake's delete does not wait. The log path is the same as above.
    FakeArp(0, "30");
    EXPECT_TRUE(SendRequest(c, kRequestTag, "192.168.1.20", "0000A1B2C3D4"));
    ASSERT_TRUE(cards_.WaitForRequests(2));
    // Two timeouts (set, then delete) are followed by the overall ARP failure. SendRequest still
    // returns true because the request went out.
    EXPECT_EQ(log, (std::vector<std::string>{"Error : ARP process did not end in time",
                                             "Error : ARP process did not end in time", "Error : Failed in ARP process"}));
    // The flag stays set, since a delete that did not end may have left the entry.
    EXPECT_TRUE(c.arpEntryPresent);
}

TEST_F(CardNet, AnArpThatCannotRunOrAnAddressThatDoesNotConvertSendsNothing)
{
    DatagramSocket socket;
    std::vector<std::string> log;
    SendContext c = Context(socket, log);
    FakeArp(0);
    // An arp that cannot be started makes SendRequest return false. The log gets the start failure
    // and then the sending failure.
    SetProgramDouble("arp", {root() + "/no-such-arp"});
    EXPECT_FALSE(SendRequest(c, kRequestTag, "192.168.1.20", "0000A1B2C3D4"));
    ASSERT_EQ(log.size(), 2u);
    // rfind(..., 0) == 0 checks only the prefix, because the error number after it varies.
    EXPECT_EQ(log[0].rfind("Error : CreateProcess failed(", 0), 0u) << log[0];
    EXPECT_EQ(log[1], "Error : Failed in sending");

    std::string arpLog = FakeArp(0);
    // Each bad address is refused before arp runs: too few parts, a part above 255, an embedded
    // option, hex, and empty.
    for (const char* bad : {"1.2.3", "256.0.0.1", "1.2.3.4 -d 5.6.7.8", "0x7f.0.0.1", ""}) {
        log.clear();
        EXPECT_FALSE(SendRequest(c, kRequestTag, bad, "0000A1B2C3D4")) << bad;
        EXPECT_EQ(log, (std::vector<std::string>{"Error : Invalid IP address(" + std::string(bad) + "), nothing sent",
                                                 "Error : Failed in sending"}));
    }
    // A node address that is not twelve hex digits never reaches arp's arguments.
    log.clear();
    EXPECT_FALSE(SendRequest(c, kRequestTag, "192.168.1.20", "00 -d 1.2.3"));
    EXPECT_EQ(log, (std::vector<std::string>{"Error : Invalid address for ARP", "Error : Failed in sending"}));
    // The 100 ms grace lets a stray request arrive before the card is checked.
    Sleep(100);
    EXPECT_TRUE(cards_.Requests().empty());
    // An empty log shows that arp was never started for any of these cases.
    EXPECT_EQ(Read(arpLog), "");
}

TEST_F(CardNet, AZeroPaddedAddressReachesThatAddressOnly)
{
    if (!InOwnNetworkNamespace())
        GTEST_SKIP() << "no network namespace of the test's own: port 5500 and 127.0.0.1 are not ours";
    // Without the redirect, the card listens on the real port and the request's destination can be
    // checked.
    ClearRedirects();
    SimCards card(kCardPort);
    std::string arpLog = FakeArp(0, "0", &card);
    DatagramSocket socket;
    std::vector<std::string> log;
    SendContext c = Context(socket, log);
    // Leading zeros are read as decimal, so "0127.000.0.01" becomes 127.0.0.1. That normal form is
    // both the destination and arp's argument.
    EXPECT_TRUE(SendRequest(c, kRequestTag, "0127.000.0.01", "0000A1B2C3D4"));
    ASSERT_TRUE(card.WaitForRequests(1));
    EXPECT_EQ(card.Destinations(), (std::vector<std::string>{"127.0.0.1"}));
    EXPECT_TRUE(log.empty());
    std::string arp = Read(arpLog);
    // The first arp line is the set. The delete is looked for anywhere, since the card's line may
    // come before it.
    EXPECT_EQ(arp.substr(0, arp.find('\n')), "-s 127.0.0.1 00:00:A1:B2:C3:D4");
    EXPECT_NE(arp.find("-d 127.0.0.1\n"), std::string::npos);
    // The broadcast address itself is a target.
    EXPECT_TRUE(SendRequest(c, kRequestTag, "255.255.255.255", "0000A1B2C3D4"));
    ASSERT_TRUE(card.WaitForRequests(2));
    EXPECT_EQ(card.Destinations().back(), "255.255.255.255");
}

TEST_F(CardNet, ADeleteThatFailsLeavesTheEntryForTheFormToRemove)
{
    DatagramSocket socket;
    std::vector<std::string> log;
    // The context is built by hand here, with the same wiring as Context.
    SendContext c;
    c.socket = &socket;
    c.log = [&](const std::string& l) { log.push_back(l); };
    FakeArp(0);
    // A call with 0, an address and a node address returns Done and marks the entry present.
    ASSERT_EQ(RunArp(c, 0, "10.0.0.9", "0000A1B2C3D4"), ArpResult::Done);
    EXPECT_TRUE(c.arpEntryPresent);
    FakeArp(1);
    // A call with 1 and empty strings fails when arp exits with 1. The flag stays set and
    // arpTarget keeps the address that was set.
    EXPECT_EQ(RunArp(c, 1, "", ""), ArpResult::Failed);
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
    // The return value is not checked. The log and the absence of any request carry the result.
    SendRequest(c, kRequestTag, "192.168.1.20", "0000A1B2C3D4");
    // The system identity is restored right after the call. The expectations below only read the
    // log and the card.
    ResetSystemIdentity();
    EXPECT_EQ(log, (std::vector<std::string>{"Error : Could not to get Windows version", "Error : Failed in sending"}));
    EXPECT_TRUE(cards_.Requests().empty());
}

}  // namespace
