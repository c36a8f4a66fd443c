// The main form and its dialogs driven by the scripted user, against the tests' own cards,
// an arp of the tests' own and the spooler; each form is also seen as a picture.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "clock_control.h"
#include "forms.h"
#include "net_control.h"
#include "netns.h"
#include "rerun.h"
#include "process_control.h"
#include "sandbox_fixture.h"
#include "system_control.h"
#include "simcard.h"
#include "spool_control.h"
#include "user_control.h"
#include "win/codepage.h"

namespace {

using namespace hxt::test;
namespace ut = hxt::user::test;

std::string Card(const std::string& mac, const std::string& version, const std::string& ip,
                 const std::string& method = "MANUAL", const std::string& community = "\"kavlor\" 0.0.0.0,none")
{
    return CardReply({"ETHERNET ADDRESS : " + mac, "NETWORK S/W VERSION : " + version, "IP BOOT METHOD : " + method,
                      "IP ADDRESS(SETUP) : " + ip, "SUBNET MASK(SETUP) : 255.255.255.0",
                      "GATEWAY ADDRESS(SET) : " + ip.substr(0, ip.rfind('.')) + ".1", "COMMUNITY : " + community,
                      "TRAP : \"kavlor\" 0.0.0.0"});
}

// Converts UTF-8 to UTF-16 for the text typed into controls.
std::u16string U(const std::string& s) { return hxt::Utf8ToUtf16(s); }

// Gives each test a sandbox, the scripted user, a virtual clock and a card (cards_) that receives
// what is sent to the card port. arp is replaced by a script that logs its arguments, and the user
// has administrator rights until a test changes it.
class Forms : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        ut::Reset();
        UseVirtualClock();
        // Requests to kCardPort are sent on to the port cards_ actually listens on.
        RedirectPort(kCardPort, cards_.Port());
        std::string script = root() + "/arp.sh";
        std::ofstream(script) << "#!/bin/sh\necho \"$*\" >> " << root() << "/arp.log\n";
        chmod(script.c_str(), 0755);
        SetProgramDouble("arp", {script});
        SetAdministrator(true);
        std::filesystem::create_directories(HXT_PICTURE_DIR);
    }
    void TearDown() override
    {
        // The clock thread advances the clock, so it is joined before the virtual clock, the
        // redirects and the sandbox are taken down.
        if (clockThread_.joinable())
            clockThread_.join();
        ut::Reset();
        ResetSystemIdentity();
        ClearPrintedJobs();
        ClearRedirects();
        ClearProgramDoubles();
        UseRealClock();
        SandboxTest::TearDown();
    }
    // Ends the discovery's 5 s wait on the virtual clock once `answers` replies went out
    // and the worker has read them.
    void DiscoveryClock(size_t answers, size_t requestsBefore = 0, SimCards* cards = nullptr)
    {
        // Only one clock thread runs at a time; a previous one must have finished first.
        if (clockThread_.joinable())
            clockThread_.join();
        SimCards& c = cards ? *cards : cards_;
        size_t sentBefore = c.Sent();
        // The thread waits for request number requestsBefore + 1 (the search) and then up to 1000
        // × 5 ms for `answers` more datagrams to go out. It then waits for two threads to be
        // asleep, lets 150 ms pass, and advances the clock by the discovery wait. For example,
        // DiscoveryClock(1, 1) waits for the second request, a search made after the one at
        // start-up.
        clockThread_ = std::thread([&c, answers, requestsBefore, sentBefore] {
            c.WaitForRequests(requestsBefore + 1);
            for (int i = 0; i < 1000 && c.Sent() < sentBefore + answers; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            WaitForSleepingThreads(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            AdvanceClock(kDiscoveryWaitMs);
        });
    }
    // A step that moves the clock one timer tick at a time until done() holds.
    static void Until(std::function<bool()> done, int ticks = 400)
    {
        // The counter is shared so it survives copies of the step. Once it reaches zero the step
        // ends even if done() never held, at most ticks timer intervals later.
        auto left = std::make_shared<int>(ticks);
        ut::Step([done, left] {
            if (done() || --*left <= 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            AdvanceClock(kTimer1Interval);
            return done();
        });
    }
    // Only a whole log line that matches exactly counts.
    static bool Has(const TNICVIEW& v, const std::string& line)
    {
        for (const std::string& l : v.LogLines())
            if (l == line)
                return true;
        return false;
    }
    static std::string Text(int id)
    {
        // Reads at most 255 characters of the control's text.
        char text[256] = {};
        GetWindowTextA(ut::Item(id), text, sizeof text);
        return text;
    }
    static std::vector<std::string> Entries(int id)
    {
        std::vector<std::string> out;
        HWND box = ut::Item(id);
        // Reads every entry of a combo box, in list order.
        for (LRESULT i = 0, n = SendMessageA(box, CB_GETCOUNT, 0, 0); i < n; ++i) {
            char text[64] = {};
            SendMessageA(box, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
            out.push_back(text);
        }
        return out;
    }
    static void Picture(const std::string& name)
    {
        // Runs inside the scripted user's steps, so the picture is of whichever dialog is active
        // at that point. A failed save is reported as a failed expectation.
        ut::Do([name] { EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), std::string(HXT_PICTURE_DIR) + "/" + name)); });
    }
    std::string ArpLog()
    {
        std::stringstream s;
        // When arp was never run the file does not exist and the result is "".
        s << std::ifstream(root() + "/arp.log").rdbuf();
        return s.str();
    }
    // In a network namespace of the test's own, runs the test again as user 65534 (without
    // administrator rights, the real arp, a printer on LPT1) and gives false; true in that run,
    // set up to go on. Skips where no such run can be made.
    bool AsNobody(const char* flag)
    {
        // GTEST_SKIP returns from the function it is in without a value, so it is wrapped in a
        // lambda for use inside this bool function.
        auto skip = [](const char* why) { GTEST_SKIP() << why; };
        if (!InOwnNetworkNamespace()) {
            skip("no network namespace of the test's own: the request would leave the machine");
            return false;
        }
        // In the outer run, the test is run again under setpriv as user and group 65534 and its
        // exit status is checked. false is returned so the outer test body stops there.
        if (!std::getenv(flag)) {
            if (geteuid() != 0) {
                skip("not root: no other user to become (setpriv needs root)");
            } else if (access("/usr/bin/setpriv", X_OK) != 0 || access("/usr/sbin/arp", X_OK) != 0) {
                skip("setpriv (util-linux) or arp (net-tools) is missing");
            } else {
                EXPECT_EQ(RerunThisTest(flag, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}), 0)
                    << "the run as user 65534 failed";
            }
            return false;
        }
        EXPECT_NE(geteuid(), 0u);
        ResetSystemIdentity();
        ClearProgramDoubles();
        ClearRedirects();
        EXPECT_TRUE(AddPrinter(u"Label A", u"HXL", u"LPT1:"));
        return geteuid() != 0;
    }
    SimCards cards_;
    std::thread clockThread_;
};

// kCard1 is the card most tests select; kCard2 is a second card or a different typed address.
const std::string kCard1 = "0000A1B2C3D4", kCard2 = "00005E000001";

TEST_F(Forms, AnAdministratorFindsTheCardsAndGetsAndSetsOverTheNetwork)
{
    std::vector<std::string> requests;
    // Three kinds of request reach the card: "QOWS" is the search, the 5-byte "QOWS\0" is a get,
    // and anything else is a set.
    cards_.OnRequest([&](const std::string& r) -> std::vector<SimDatagram> {
        if (r == "QOWS")  // two cards answer, a third stays silent
            return {{Card(kCard1, "5.11", "192.168.1.20")}, {Card(kCard2, "4.55", "192.168.1.30")}};
        if (r == std::string("QOWS\0", 5))
            return {{Card(kCard1, "5.11", "10.9.9.9"), true},  // same card, another port
                    {Card(kCard2, "4.55", "10.8.8.8")},        // another card
                    {std::string(9000, 'x')},                  // too long for the buffer
                    {"\x01\x02\x03"},                          // too short for a reply
                    {CardReply({"NETWORK S/W VERSION : 5.11"})},  // no address
                    {Card(kCard1, "5.11", "192.168.1.21", "DHCP", "\"secret\" 10.0.0.1,readOnly")}};
        return {{Card(kCard1, "5.11", "192.168.1.50", "MANUAL", "\"public\" 10.0.0.7,readWrite")}};
    });
    // The search ends once both answers have gone out and been read.
    DiscoveryClock(2);
    TNICVIEW view;

    ut::Do([&] {
        // The cards are listed in the order they answered. The first is selected and its address
        // copied into the form.
        EXPECT_EQ(Entries(EditNodeAddress), (std::vector<std::string>{kCard1, kCard2}));
        EXPECT_EQ(Text(EditNodeAddress), kCard1);
        EXPECT_EQ(Text(EditIPAddress), "192.168.1.20");
        // 5.11 takes broadcast requests and offers every method; MANUAL keeps the address editable.
        EXPECT_EQ(Entries(ComboIPSetting).size(), 6u);
        EXPECT_TRUE(IsWindowEnabled(ut::Item(EditIPAddress)));
        EXPECT_FALSE(IsWindowVisible(ut::Item(RadioNetwork)));
        ASSERT_EQ(ut::MessageBoxes().size(), 1u);  // an administrator without a printer on LPT1
        EXPECT_EQ(ut::MessageBoxes()[0].text, u"There is no printer available");
    });
    Picture("cardcfg-main.png");

    // The second card: 4.55 lacks BOTH and the DHCP rows.
    ut::Do([] { ut::Pick(ut::Item(EditNodeAddress), 1); });
    ut::Do([&] {
        EXPECT_EQ(Text(EditIPAddress), "192.168.1.30");
        EXPECT_EQ(Entries(ComboIPSetting), (std::vector<std::string>{"MANUAL", "RARP", "BOOTP"}));
    });
    // Picking RARP, index 1, makes the address read-only.
    ut::Do([] { ut::Pick(ut::Item(ComboIPSetting), 1); });
    ut::Do([] { EXPECT_FALSE(IsWindowEnabled(ut::Item(EditIPAddress))); });
    ut::Do([] { ut::Pick(ut::Item(EditNodeAddress), 0); });

    // Get goes to the broadcast address; only the selected card's reply from the card port counts.
    ut::ClickItem(ButtonGet);
    // Get stays disabled while its answer is awaited.
    ut::Do([] { EXPECT_FALSE(IsWindowEnabled(ut::Item(ButtonGet))); });
    Until([&] { return Has(view, "ETHERNET ADDRESS : " + kCard1); });
    ut::Do([&] {
        EXPECT_EQ(cards_.Requests().back(), std::string("QOWS\0", 5));
        // Of the six answers, only the last passes every check, so its DHCP address and community
        // fill the form. The log shows the community masked as eight asterisks.
        EXPECT_EQ(Text(EditIPAddress), "192.168.1.21");
        EXPECT_EQ(Text(EditCommunityName), "secret");
        EXPECT_TRUE(Has(view, "COMMUNITY : \"********\" 10.0.0.1,readOnly"));
        EXPECT_TRUE(IsWindowEnabled(ut::Item(ButtonGet)));
        // Answers to a get do not add entries to the card list.
        EXPECT_EQ(Entries(EditNodeAddress).size(), 2u);
    });
    Picture("cardcfg-after-get.png");

    // Set: MANUAL with a mask and the community setting, on a cleared log.
    ut::ClickItem(ButtonLogClear);
    ut::Do([&] { EXPECT_TRUE(view.LogLines().empty()); });
    // Back to MANUAL so the typed address is sent, with the mask reported by the card and the
    // community at mode index 3.
    ut::Do([] { ut::Pick(ut::Item(ComboIPSetting), 0); });
    ut::TypeItem(EditIPAddress, u"192.168.1.50");
    ut::ClickItem(CheckSendSubNetMask);
    ut::ClickItem(CheckSendCommunity);
    ut::Do([] { ut::Pick(ut::Item(ComboCommunityMode), 3); });
    ut::TypeItem(EditCommunityName, u"public");
    ut::TypeItem(EditCommunityAddress, u"10.0.0.7");
    Picture("cardcfg-set.png");
    ut::ClickItem(ButtonSend);
    Until([&] { return Has(view, "IP ADDRESS(SETUP) : 192.168.1.50"); });
    ut::Do([&] {
        EXPECT_EQ(cards_.Requests().back(),
                  std::string("QOWSIP:192.168.1.50 SM:255.255.255.0 RA:MANUAL CM:public,10.0.0.7,readWrite\0", 76));
        EXPECT_TRUE(Has(view, "Information : Start set up network card"));
    });
    Picture("cardcfg-after-set.png");
    ut::ClickItem(ButtonExit);
    EXPECT_EQ(view.Run(), IDOK);
    EXPECT_EQ(ut::ScriptError(), "");
    EXPECT_FALSE(ut::StepsLeft());
    // Get and set each add a static arp entry for the broadcast address with the card's MAC
    // written in colon pairs, "0000A1B2C3D4" becoming "00:00:A1:B2:C3:D4", and remove it
    // afterwards.
    EXPECT_EQ(ArpLog(), "-s 255.255.255.255 00:00:A1:B2:C3:D4\n-d 255.255.255.255\n"
                        "-s 255.255.255.255 00:00:A1:B2:C3:D4\n-d 255.255.255.255\n");
}

TEST_F(Forms, ACardWithoutBroadcastIsAskedAtAnAddressAndSilenceTimesOut)
{
    cards_.OnRequest([&](const std::string& r) -> std::vector<SimDatagram> {
        // A version 4.5 card set to BOTH; it answers only the search, so the get below gets no
        // reply.
        if (r == "QOWS")
            return {{Card(kCard1, "4.5", "192.168.1.20", "BOTH")}};
        return {};
    });
    DiscoveryClock(1);
    TNICVIEW view;
    ut::Do([] {
        // A card older than 5.11 gets the four methods without DHCP. Its reported BOTH is selected
        // at index 3, and the subnet mask check box is disabled.
        EXPECT_EQ(Entries(ComboIPSetting), (std::vector<std::string>{"MANUAL", "RARP", "BOOTP", "RARP+BOOTP(BOTH)"}));
        EXPECT_EQ(SendMessageA(ut::Item(ComboIPSetting), CB_GETCURSEL, 0, 0), 3);
        EXPECT_TRUE(IsWindowEnabled(ut::Item(EditIPAddress)));
        EXPECT_FALSE(IsWindowEnabled(ut::Item(CheckSendSubNetMask)));
    });
    // For a card that takes no broadcast, Get first asks for an address in a dialog.
    ut::ClickItem(ButtonGet);
    ut::TypeItem(EditIpAddressDlg, u"192.168.1.256");
    Picture("cardcfg-ip-address.png");
    // The answer to the expected message box is queued before OK is pressed, so the refusal of 256
    // does not block the script.
    ut::AnswerMessageBox(IDOK);
    ut::PressLater(IDOK);  // refused: the dialog stays
    ut::Do([] { EXPECT_EQ(ut::MessageBoxes().back().text, u"Invalid IP address"); });
    ut::TypeItem(EditIpAddressDlg, u"192.168.1.20");
    ut::PressLater(IDOK);
    // The card stays silent, so after up to 200 ticks the log must show the receive timeout.
    Until([&] { return Has(view, "Error : Timeout occurred in receiving"); }, 200);
    ut::Do([&] {
        EXPECT_EQ(cards_.Requests().back(), std::string("QOWS\0", 5));
        EXPECT_TRUE(IsWindowEnabled(ut::Item(ButtonGet)));
    });
    // Cancelled: nothing goes out.
    ut::ClickItem(ButtonGet);
    ut::Do([] { EXPECT_EQ(Text(EditIpAddressDlg), "192.168.1.20"); });  // kept from the last use
    ut::PressLater(IDCANCEL);
    // Only the search and the one get have gone out; the cancelled get sent nothing.
    ut::Do([&] { EXPECT_EQ(cards_.Requests().size(), 2u); });
    ut::ClickItem(ButtonExit);
    view.Run();
    EXPECT_EQ(ut::ScriptError(), "");
    // arp ran once, for the typed address; the cancelled get ran none.
    EXPECT_EQ(ArpLog(), "-s 192.168.1.20 00:00:A1:B2:C3:D4\n-d 192.168.1.20\n");
}

TEST_F(Forms, WrongInputIsRefusedWithAWarningAndNothingIsSent)
{
    cards_.OnRequest([&](const std::string& r) -> std::vector<SimDatagram> {
        if (r == "QOWS")
            return {{Card(kCard1, "5.11", "192.168.1.20")}};
        return {};
    });
    DiscoveryClock(1);
    TNICVIEW view;
    // Each case makes one field wrong with edit and expects warning with focus on that field. mend
    // then repairs the field, so each later case fails only on its own input.
    struct Case {
        std::function<void()> edit;
        std::u16string warning;
        int focus;
        std::function<void()> mend;  // for the next case
    };
    std::vector<Case> cases = {
        {[] { ut::Replace(ut::Item(EditNodeAddress), u"0000A1B2C3DG"); }, u"Invalid node address", EditNodeAddress,
         [] { ut::Replace(ut::Item(EditNodeAddress), U(kCard1)); }},
        {[] { ut::Replace(ut::Item(EditIPAddress), u"1.2.3"); }, u"Invalid IP address", EditIPAddress,
         [] { ut::Replace(ut::Item(EditIPAddress), u"1.2.3.4"); }},
        {[] { ut::Replace(ut::Item(EditIPAddress), u"0256.1.1.1"); }, u"Invalid IP address", EditIPAddress,
         [] { ut::Replace(ut::Item(EditIPAddress), u"0127.0.0.1"); }},  // zero-padded and in range: accepted
        {[] {
             ut::Click(ut::Item(CheckSendSubNetMask));
             ut::Replace(ut::Item(EditSubNetMask), u"255.255.255.0.1");
         },
         u"Invalid subnet mask", EditSubNetMask, [] { ut::Replace(ut::Item(EditSubNetMask), u"255.255.255.0"); }},
        {[] {
             ut::Click(ut::Item(CheckGatewaySend));
             ut::Replace(ut::Item(EditGateway), u"192.168.1.x");
         },
         u"Invalid gateway address", EditGateway, [] { ut::Replace(ut::Item(EditGateway), u"192.168.1.1"); }},
        {[] {
             ut::Click(ut::Item(CheckSendCommunity));
             ut::Pick(ut::Item(ComboCommunityMode), 1);
             ut::Replace(ut::Item(EditCommunityAddress), u"10.0.0");
         },
         u"Invalid community address", EditCommunityAddress,
         [] { ut::Replace(ut::Item(EditCommunityAddress), u"10.0.0.1"); }},
        {[] { ut::Replace(ut::Item(EditCommunityName), u"pub RA:AUTO"); }, u"Invalid community name",
         EditCommunityName, [] { ut::Replace(ut::Item(EditCommunityName), u"pub"); }},
        {[] {
             ut::Click(ut::Item(CheckSendTrap));
             ut::Replace(ut::Item(EditTrapName), u"a,b");
         },
         u"Invalid trap community name", EditTrapName, [] { ut::Replace(ut::Item(EditTrapName), u"traps"); }},
        {[] { ut::Replace(ut::Item(EditTrapAddress), u"300.1.1.1"); }, u"Invalid trap community address",
         EditTrapAddress, [] {}},
    };
    // For each case, the message box answer is queued, then Send is clicked.
    for (size_t i = 0; i < cases.size(); ++i) {
        ut::Do(cases[i].edit);
        ut::AnswerMessageBox(IDOK);
        ut::ClickItem(ButtonSend);
        ut::Do([&, i] {
            ASSERT_EQ(ut::MessageBoxes().size(), i + 2) << i;  // after the start-up warning
            EXPECT_EQ(ut::MessageBoxes().back().text, cases[i].warning) << i;
            EXPECT_EQ(ut::MessageBoxes().back().caption, u"Error");
            // Node address entries are a combo box, so focus may rest on a child of the control
            // rather than the control itself.
            HWND focus = GetFocus(), want = ut::Item(cases[i].focus);
            EXPECT_TRUE(focus == want || IsChild(want, focus)) << i;
        });
        ut::Do(cases[i].mend);
    }
    Picture("cardcfg-refused.png");
    ut::ClickItem(ButtonExit);
    view.Run();
    EXPECT_EQ(ut::ScriptError(), "");
    // Every Send was refused, so nothing but the search reached the card and arp never ran.
    EXPECT_EQ(cards_.Requests().size(), 1u);  // the discovery only
    EXPECT_EQ(ArpLog(), "");
}

TEST_F(Forms, WithoutAdministratorRightsSetSendsThePanelJobToTheFirstPrinterOnLpt1)
{
    // Without administrator rights, only printers on LPT1 are offered: the COM1 printer is left
    // out, and the job goes to the first of the two LPT1 printers.
    SetAdministrator(false);
    ASSERT_TRUE(AddPrinter(u"Label A", u"HXL", u"LPT1:"));
    ASSERT_TRUE(AddPrinter(u"Label B", u"HXL", u"LPT1:"));
    ASSERT_TRUE(AddPrinter(u"Office", u"HXL", u"COM1:"));
    cards_.OnRequest([](const std::string&) { return std::vector<SimDatagram>{}; });
    DiscoveryClock(0);
    TNICVIEW view;
    ut::Do([] {
        ASSERT_EQ(ut::MessageBoxes().size(), 1u);
        EXPECT_EQ(ut::MessageBoxes()[0].text, u"You need administrator user to set up network card");
        EXPECT_EQ(ut::MessageBoxes()[0].caption, u"Warning");
        EXPECT_EQ(IsDlgButtonChecked(ut::ActiveDialog(), RadioPrinter), UINT(BST_CHECKED));
        EXPECT_EQ(Entries(ComboPrinterList), (std::vector<std::string>{"Label A", "Label B"}));
    });
    ut::TypeItem(EditNodeAddress, U(kCard1));
    // Method index 4 appears in the job as panel value 512 set to 4.
    ut::Do([] { ut::Pick(ut::Item(ComboIPSetting), 4); });
    ut::TypeItem(EditIPAddress, u"10.1.2.3");
    ut::ClickItem(CheckSendCommunity);
    ut::Do([] { ut::Pick(ut::Item(ComboCommunityMode), 1); });
    ut::TypeItem(EditCommunityName, u"a(b)");
    Picture("cardcfg-printer-port.png");
    ut::ClickItem(ButtonSend);
    ut::ClickItem(ButtonExit);
    view.Run();
    EXPECT_EQ(ut::ScriptError(), "");
    std::vector<SpoolJob> jobs = PrintedJobs(u"Label A");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(PrintedJobs(u"Label B").empty());
    EXPECT_EQ(jobs[0].document, u"NIC Setup Utility Data");
    std::string bytes(jobs[0].bytes.begin(), jobs[0].bytes.end());
    // The job is PostScript that sets panel values and strings and ends with byte 4. The community
    // "a(b)" appears with its parentheses escaped as \( and \), as a PostScript string needs, and
    // the community address not typed goes out as 0.0.0.0.
    EXPECT_EQ(bytes, "%!PS\n/pp /Panel /ProcSet findresource def\n/spv pp /setpanelvalue get def\n"
                     "/sps pp /setpanelstring get def\n512 4 spv\n513 (10.1.2.3) sps\n525 (a\\(b\\)) sps\n"
                     "528 (0.0.0.0) sps\n529 1 spv\n\x04");
    EXPECT_TRUE(Has(view, "Information : Sent set up information on printer port"));
    // A set on the printer port sends nothing to the card over the network.
    EXPECT_EQ(cards_.Requests().size(), 1u);
}

TEST_F(Forms, WithNeitherRightsNorAPrinterTheProgramEnds)
{
    SetAdministrator(false);
    cards_.OnRequest([](const std::string&) { return std::vector<SimDatagram>{}; });
    DiscoveryClock(0);
    TNICVIEW view;
    // With neither rights nor a printer on LPT1, Run ends with IDABORT after one stop message.
    EXPECT_EQ(view.Run(), IDABORT);
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    EXPECT_EQ(ut::MessageBoxes()[0].text, u"There is no interface to set up");
    EXPECT_EQ(ut::MessageBoxes()[0].type & MB_ICONMASK, UINT(MB_ICONSTOP));
}

TEST_F(Forms, TheCommunityComesFromTheSettingsFileAndFindSearchesAgain)
{
    // The settings file is written into the sandbox's Windows folder. The spaces around '=' are
    // trimmed when it is read, so the value is "site7".
    std::filesystem::create_directories(root() + "/c/WINDOWS");
    std::ofstream(root() + "/c/WINDOWS/CARDCFG.INI") << "[SNMP]\nCommunity = site7\n";
    // Nobody answers the search at start-up: the fields keep the settings file's community.
    cards_.OnRequest([](const std::string&) { return std::vector<SimDatagram>{}; });
    DiscoveryClock(0);
    TNICVIEW view;
    ut::Do([&] {
        EXPECT_TRUE(Entries(EditNodeAddress).empty());
        EXPECT_EQ(Text(EditCommunityName), "site7");
        EXPECT_EQ(Text(EditTrapName), "site7");
    });
    // Find searches again; this time a card answers, with a version that is not a number.
    ut::Do([&] {
        cards_.OnRequest([](const std::string& r) -> std::vector<SimDatagram> {
            if (r == "QOWS")
                return {{CardReply({"ETHERNET ADDRESS : " + kCard1, "NETWORK S/W VERSION : beta"})}};
            return {};
        });
        DiscoveryClock(1, 1);
    });
    ut::ClickItem(BtnDiscover);
    ut::Do([&] {
        EXPECT_EQ(cards_.Requests().size(), 2u);
        EXPECT_EQ(Entries(EditNodeAddress), std::vector<std::string>{kCard1});
        EXPECT_EQ(Text(EditCommunityName), "site7");  // Find alone does not refresh the fields
    });
    // Typing the address selects the card and fills the form from its search reply.
    ut::TypeItem(EditNodeAddress, U(kCard1));
    ut::Do([&] {
        // A version that is not a number counts as 0: no DHCP, no broadcast, BOTH offered.
        EXPECT_TRUE(Has(view, "Error : Invalid network software version(beta), taken as 0"));
        EXPECT_EQ(Entries(ComboIPSetting), (std::vector<std::string>{"MANUAL", "RARP", "BOOTP", "RARP+BOOTP(BOTH)"}));
        EXPECT_EQ(SendMessageA(ut::Item(ComboIPSetting), CB_GETCURSEL, 0, 0), CB_ERR);  // no method reported
        EXPECT_EQ(Text(EditCommunityName), "");  // the card reported no community
    });
    // The version button opens the about dialog, which the queued OK closes.
    ut::ClickItem(ButtonVersion);
    Picture("cardcfg-about.png");
    ut::PressLater(IDOK);
    ut::ClickItem(ButtonExit);
    view.Run();
    EXPECT_EQ(ut::ScriptError(), "");
}

TEST_F(Forms, JunkAndOversizedDatagramsDuringTheSearchLeaveEveryRealCardListed)
{
    std::vector<SimDatagram> answers = {{"\x01\x02\x03"}, {std::string(9000, 'j')},
                                        {CardReply({"NETWORK S/W VERSION : 5.11"})}};
    std::vector<std::string> macs;
    for (int i = 0; i < 5; ++i) {
        // Five cards, "00005E000010" to "00005E000014", at addresses .40 to .44, answer after
        // three bad datagrams; the clock waits for all eight.
        macs.push_back("00005E00001" + std::to_string(i));
        answers.push_back({Card(macs.back(), "5.11", "192.168.1." + std::to_string(40 + i))});
    }
    cards_.OnRequest([&](const std::string& r) { return r == "QOWS" ? answers : std::vector<SimDatagram>{}; });
    DiscoveryClock(answers.size());
    TNICVIEW view;
    ut::Do([&] {
        EXPECT_EQ(Entries(EditNodeAddress), macs);
        EXPECT_EQ(Text(EditNodeAddress), macs[0]);
        EXPECT_EQ(Text(EditIPAddress), "192.168.1.40");
        // The reply without an address is dropped before its version is checked, so no version
        // error is logged.
        for (const std::string& line : view.LogLines())
            EXPECT_EQ(line.find("Invalid network software version"), std::string::npos) << line;
    });
    ut::ClickItem(ButtonExit);
    view.Run();
    EXPECT_EQ(ut::ScriptError(), "");
}

TEST_F(Forms, EscapeLeavesTheMainFormOpenAndGetOnThePrinterPortChecksNoNodeAddress)
{
    SetAdministrator(false);
    ASSERT_TRUE(AddPrinter(u"Label A", u"HXL", u"LPT1:"));
    cards_.OnRequest([](const std::string&) { return std::vector<SimDatagram>{}; });
    DiscoveryClock(0);
    TNICVIEW view;
    // Escape on the main form leaves it open and visible; only Exit ends Run with IDOK.
    ut::Do([] { ut::Key(VK_ESCAPE); });
    ut::Do([] { EXPECT_TRUE(IsWindow(ut::ActiveDialog()) && IsWindowVisible(ut::ActiveDialog())); });
    // No node address typed: Get still asks for the address (the printer-port method is forced).
    ut::ClickItem(ButtonGet);
    // The address dialog opens even with no card selected.
    ut::Do([] { EXPECT_EQ(GetDlgItem(ut::ActiveDialog(), EditIpAddressDlg) != nullptr, true); });
    ut::PressLater(IDCANCEL);
    ut::ClickItem(ButtonExit);
    EXPECT_EQ(view.Run(), IDOK);
    EXPECT_EQ(ut::ScriptError(), "");
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);  // the administrator warning only
    EXPECT_EQ(ut::MessageBoxes()[0].text, u"You need administrator user to set up network card");
}

TEST_F(Forms, EveryHintShowsOnHoverAndTheLogScrollsBack)
{
    cards_.OnRequest([](const std::string&) { return std::vector<SimDatagram>{}; });
    DiscoveryClock(0);
    TNICVIEW view;
    // Every optional control is enabled first, because a disabled control shows no hint.
    ut::ClickItem(CheckSendSubNetMask);
    ut::ClickItem(CheckGatewaySend);
    ut::ClickItem(CheckSendCommunity);
    ut::Do([] { ut::Pick(ut::Item(ComboCommunityMode), 1); });
    ut::ClickItem(CheckSendTrap);
    ut::Do([] {
        const std::pair<int, std::u16string> hints[] = {
            {EditNodeAddress, u"Select MAC address to set up network card"},
            {BtnDiscover, u"Find devices"},
            {Label1, u"Select the method of setting up IP address"},
            {ComboIPSetting, u"Select the method of setting up IP address"},
            {TextIPAddress, u"Select IP address"},
            {EditIPAddress, u"Select IP address"},
            {CheckSendSubNetMask, u"Select Subnet Mask"},
            {EditSubNetMask, u"Select Subnet Mask"},
            {CheckGatewaySend, u"Select Gateway address"},
            {EditGateway, u"Select Gateway address"},
            {CheckSendCommunity, u"Select to set up community or not"},
            {TextCommunityMode, u"Select method to set up community"},
            {ComboCommunityMode, u"Select method to set up community"},
            {TextCommunityName, u"Select community name"},
            {EditCommunityName, u"Select community name"},
            {TextCommunityAddress, u"Select community address"},
            {EditCommunityAddress, u"Select community address"},
            {CheckSendTrap, u"Select to set up trap community or not"},
            {TextTrapName, u"Select trap community name"},
            {EditTrapName, u"Select trap community name"},
            {TextTrapAddress, u"Select trap community address"},
            {EditTrapAddress, u"Select trap community address"},
            {MemoLog, u"Display log that now setting"},
            {ButtonGet, u""},  // the one control without a hint
            {ButtonSend, u"Set to device"},
            {ButtonLogClear, u"Clear set up log"},
            {ButtonVersion, u"Display the version of this program"},
            {ButtonExit, u"Stop this program"},
        };
        for (const auto& [id, hint] : hints) {
            ut::Hover(ut::Item(id));
            EXPECT_EQ(ut::ShownHint(), hint) << id;
        }
        // A click puts the tip away; a disabled control shows none.
        ut::Hover(ut::Item(ButtonSend));
        ut::Click(ut::Item(ButtonLogClear));
        EXPECT_EQ(ut::ShownHint(), u"");
        EnableWindow(ut::Item(ButtonVersion), FALSE);
        ut::Hover(ut::Item(ButtonVersion));
        EXPECT_EQ(ut::ShownHint(), u"");
        EnableWindow(ut::Item(ButtonVersion), TRUE);
    });
    // Thirty log lines: the end shows, the bar scrolls back to the start.
    ut::Do([&] {
        // With 30 lines the memo is scrolled to the end, so its first visible line is beyond 15.
        for (int i = 1; i <= 30; ++i)
            view.Sending().log("Information : line " + std::to_string(i));
        HWND memo = ut::Item(MemoLog);
        LRESULT first = SendMessageA(memo, EM_GETFIRSTVISIBLELINE, 0, 0);
        EXPECT_GT(first, 15);  // the last line is in view, the first ones are not
        RECT r;
        GetClientRect(memo, &r);
        // A click near the top right of the client area hits the up arrow and scrolls back one
        // line.
        ut::ClickAt(memo, POINT{r.right - 8, 4});  // the up arrow
        EXPECT_EQ(SendMessageA(memo, EM_GETFIRSTVISIBLELINE, 0, 0), first - 1);
        SendMessageA(memo, WM_VSCROLL, SB_TOP, 0);
        EXPECT_EQ(SendMessageA(memo, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
        SendMessageA(memo, EM_LINESCROLL, 0, 4);
        EXPECT_EQ(SendMessageA(memo, EM_GETFIRSTVISIBLELINE, 0, 0), 4);
        // The pointer is left on Send so the picture shows a hint.
        ut::Hover(ut::Item(ButtonSend));
    });
    Picture("cardcfg-hint-and-log.png");
    ut::ClickItem(ButtonExit);
    view.Run();
    EXPECT_EQ(ut::ScriptError(), "");
}

TEST_F(Forms, AFloodOfStrayDatagramsIsReadABoundedNumberAtATimerTick)
{
    cards_.OnRequest([](const std::string& r) -> std::vector<SimDatagram> {
        if (r == "QOWS")
            return {{Card(kCard1, "5.11", "192.168.1.20")}};
        // A get is answered by 130 three-byte datagrams and then the real reply. With the search
        // answer that makes 132 sent in all.
        std::vector<SimDatagram> flood(130, SimDatagram{"\x01\x02\x03"});
        flood.push_back({Card(kCard1, "5.11", "10.1.1.1")});
        return flood;
    });
    DiscoveryClock(1);
    TNICVIEW view;
    ut::ClickItem(ButtonGet);
    ut::Do([&] {
        // Waits until all 132 have gone out, plus 100 ms, before running ticks by hand.
        for (int i = 0; i < 1000 && cards_.Sent() < 132; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(cards_.Sent(), 132u);
        const std::string reply = "IP ADDRESS(SETUP) : 10.1.1.1";
        // The ticks that the virtual clock would give, one at a time: 64 datagrams each.
        view.Timer1Timer();
        EXPECT_FALSE(Has(view, reply));
        view.Timer1Timer();
        EXPECT_FALSE(Has(view, reply));
        EXPECT_FALSE(IsWindowEnabled(ut::Item(ButtonGet)));  // still waiting
        // At 64 per tick, the first tick reads datagrams 1 to 64 and the second 65 to 128. The
        // third reaches the real reply at 131 and re-enables Get.
        view.Timer1Timer();
        EXPECT_TRUE(Has(view, reply));
        EXPECT_TRUE(IsWindowEnabled(ut::Item(ButtonGet)));
    });
    ut::ClickItem(ButtonExit);
    view.Run();
    EXPECT_EQ(ut::ScriptError(), "");
}

// A card of the test's own on port 5500 of the namespace, answering discovery with `card` and
// every other request with `reply`.
void AnswerAs(SimCards& cards, const std::string& card, const std::string& reply)
{
    cards.OnRequest([card, reply](const std::string& r) {
        // Each request gets exactly one datagram back.
        return std::vector<SimDatagram>{{r == "QOWS" ? card : reply}};
    });
}

TEST_F(Forms, ASetRequestTypedWithLeadingZerosReachesThatAddressOnly)
{
    // Without its own namespace, a request sent to the real card port could leave the machine, so
    // the test is skipped.
    if (!InOwnNetworkNamespace())
        GTEST_SKIP() << "no network namespace of the test's own: the request would leave the machine";
    // With no redirect, the card listens on the real kCardPort.
    ClearRedirects();
    SimCards card(kCardPort);
    AnswerAs(card, Card(kCard1, "4.5", "127.0.0.1"), Card(kCard1, "4.5", "127.0.0.1"));
    DiscoveryClock(1, 0, &card);
    TNICVIEW view;
    // A version 4.5 card is set at the typed address. The leading zero is dropped in the request:
    // 26 characters plus NUL make 27 bytes.
    ut::TypeItem(EditIPAddress, u"0127.0.0.1");
    ut::ClickItem(ButtonSend);
    Until([&] { return Has(view, "ETHERNET ADDRESS : " + kCard1); });
    ut::ClickItem(ButtonExit);
    view.Run();
    EXPECT_EQ(ut::ScriptError(), "");
    ASSERT_EQ(card.Requests().size(), 2u);
    EXPECT_EQ(card.Requests()[1], std::string("QOWSIP:127.0.0.1 RA:MANUAL\0", 27));
    EXPECT_EQ(card.Destinations(), (std::vector<std::string>{"255.255.255.255", "127.0.0.1"}));
    EXPECT_EQ(ArpLog(), "-s 127.0.0.1 00:00:A1:B2:C3:D4\n-d 127.0.0.1\n");
}

TEST_F(Forms, GetAsAUserWhoIsNotRootReachesTheCardThoughArpFails)
{
    // false comes both from the outer run and from a skip, and each ends the test here.
    if (!AsNobody("HXT_CARDCFG_AS_NOBODY"))
        return;
    // As user 65534, with the real arp: its -s fails (it needs root), the request goes anyway.
    SimCards card(kCardPort);
    // Version 5.11, so the get is broadcast. The real arp fails without root, yet the request
    // still goes out.
    AnswerAs(card, Card(kCard1, "5.11", "127.0.0.1"),
             Card(kCard1, "5.11", "127.0.0.1", "DHCP", "\"secret\" 10.0.0.1,readOnly"));
    DiscoveryClock(1, 0, &card);
    TNICVIEW view;
    ut::Do([] { EXPECT_EQ(ut::MessageBoxes().back().text, u"You need administrator user to set up network card"); });
    ut::ClickItem(ButtonGet);
    Until([&] { return Has(view, "ETHERNET ADDRESS : " + kCard1); });
    ut::Do([&] {
        EXPECT_EQ(Text(EditCommunityName), "secret");
        EXPECT_EQ(Text(ComboIPSetting), "DHCP");
        EXPECT_TRUE(Has(view, "COMMUNITY : \"********\" 10.0.0.1,readOnly"));
        bool arpFailed = false;
        for (const std::string& l : view.LogLines())
            arpFailed = arpFailed || l.rfind("Error : ARP process failed(", 0) == 0;
        EXPECT_TRUE(arpFailed);
        EXPECT_FALSE(Has(view, "Error : Failed in sending"));
    });
    ut::ClickItem(ButtonExit);
    view.Run();
    EXPECT_EQ(ut::ScriptError(), "");
    ASSERT_EQ(card.Requests().size(), 2u);
    // The second request was the 5-byte get.
    EXPECT_EQ(card.Requests()[1], std::string("QOWS\0", 5));
}

TEST_F(Forms, AsAUserWhoIsNotRootGetAtAnAddressFillsTheFormFromTheCardThere)
{
    if (!AsNobody("HXT_CARDCFG_GET_AT_ADDRESS_AS_NOBODY"))
        return;
    // The card does not answer the search: the node box stays empty. Its answers to the two
    // get requests differ in the gateway and the community.
    SimCards card(kCardPort);
    int gets = 0;
    card.OnRequest([&gets](const std::string& r) -> std::vector<SimDatagram> {
        if (r == "QOWS")
            return {};
        // The counter tells the first get from the second, so the form changes visibly between
        // them.
        return {{++gets == 1 ? Card(kCard1, "4.5", "127.0.0.1")
                             : Card(kCard1, "4.5", "127.0.0.1", "MANUAL", "\"second\" 10.0.0.2,readWrite")}};
    });
    DiscoveryClock(0, 0, &card);
    TNICVIEW view;
    ut::Do([] { EXPECT_EQ(Text(EditNodeAddress), ""); });
    // Get with the node box empty: no arp, the request goes to the typed address.
    ut::ClickItem(ButtonGet);
    ut::TypeItem(EditIpAddressDlg, u"127.0.0.1");
    ut::PressLater(IDOK);
    Until([&] { return Has(view, "ETHERNET ADDRESS : " + kCard1); });
    ut::Do([&] {
        EXPECT_EQ(Text(EditNodeAddress), kCard1);
        EXPECT_EQ(Text(EditGateway), "127.0.0.1");
        EXPECT_EQ(Text(EditCommunityName), "kavlor");
        EXPECT_FALSE(Has(view, "Error : Invalid address for ARP"));
        EXPECT_FALSE(Has(view, "Error : Failed in sending"));
    });
    // Another node address typed: the card at the address answers with its own, and the form
    // shows it.
    ut::TypeItem(EditNodeAddress, U(kCard2));
    ut::ClickItem(ButtonGet);
    ut::PressLater(IDOK);  // the address kept from the last use
    Until([&] { return Has(view, "COMMUNITY : \"********\" 10.0.0.2,readWrite"); });
    ut::Do([&] {
        // The node box shows the address in the card's reply, not the kCard2 that was typed.
        EXPECT_EQ(Text(EditNodeAddress), kCard1);
        EXPECT_EQ(Text(EditCommunityName), "second");
        EXPECT_EQ(Text(EditCommunityAddress), "10.0.0.2");
        EXPECT_FALSE(Has(view, "Error : Timeout occurred in receiving"));
        EXPECT_TRUE(Entries(EditNodeAddress).empty());  // the list keeps only the cards found
    });
    ut::ClickItem(ButtonExit);
    view.Run();
    EXPECT_EQ(ut::ScriptError(), "");
    ASSERT_EQ(card.Requests().size(), 3u);
    // Three requests in all: the unanswered search and two gets, each "QOWS\0".
    EXPECT_EQ(card.Requests()[2], std::string("QOWS\0", 5));
}

TEST_F(Forms, TheCommunityDefaultIsReadFromTheSettingsFile)
{
    std::filesystem::create_directories(root() + "/c/WINDOWS");
    // The comment line before the section is skipped when the file is read.
    std::ofstream(root() + "/c/WINDOWS/CARDCFG.INI") << "; cardcfg\n[SNMP]\nCommunity = site7\n";
    cards_.OnRequest([](const std::string&) { return std::vector<SimDatagram>{}; });
    DiscoveryClock(0);
    TNICVIEW view;
    ut::Do([] {
        EXPECT_EQ(Text(EditCommunityName), "site7");
        EXPECT_EQ(Text(EditTrapName), "site7");
        // With no card found, all six methods are offered.
        EXPECT_EQ(Entries(ComboIPSetting).size(), 6u);  // no card: every method
    });
    ut::ClickItem(ButtonExit);
    view.Run();
    EXPECT_EQ(ut::ScriptError(), "");
}

}  // namespace
