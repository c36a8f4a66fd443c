// The job path against the test's own LPD: both transfer modes byte for byte, the control
// file, source ports, a server that refuses or is down, and a job deleted while retrying.
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "lprmon_fixture.h"
#include "net_control.h"

namespace lprtest {
namespace {

std::string Control(unsigned job, const std::string& document)
{
    char number[4];
    std::snprintf(number, sizeof number, "%03u", job % 1000);
    std::string data = std::string("dfA") + number + "PC1";
    return "HPC1\nPalice\nJ" + document + "\nN" + document + "\nl" + data + "\nU" + data + "\n";
}

std::string Number(unsigned job)
{
    char number[4];
    std::snprintf(number, sizeof number, "%03u", job % 1000);
    return number;
}

using LprClient = LprMonitorTest;

TEST_F(LprClient, ByteCountJobIsSentWithItsSizeAndANul)
{
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "raw_1", 1);
    Load();
    DWORD job = SpoolJob(u"Shipping labels");
    HANDLE port = Open("127.0.0.1@raw_1");
    ASSERT_TRUE(Start(port, job));
    const std::string first(1500, 'A'), second = "\x1b%-12345X@PJL\r\nend\0x";
    ASSERT_TRUE(Write(port, first));
    ASSERT_TRUE(Write(port, second));
    ASSERT_TRUE(table_.pfnEndDocPort(port));
    ASSERT_TRUE(lpd.WaitEnded(1));
    auto c = lpd.Connections();
    ASSERT_EQ(c.size(), 1u);
    std::string control = Control(job, "Shipping labels");
    EXPECT_EQ(c[0].receiveCommand, "\x02raw_1\n");
    EXPECT_EQ(c[0].controlCommand, "\x02" + std::to_string(control.size()) + " cfA" + Number(job) + "PC1\n");
    EXPECT_EQ(c[0].control, control + std::string(1, '\0'));
    EXPECT_EQ(c[0].dataCommand, "\x03" + std::to_string(first.size() + second.size()) + " dfA" + Number(job) + "PC1\n");
    EXPECT_EQ(c[0].data, first + second + std::string(1, '\0'));
    // The data file first, the control file last: the server queues no job before its data
    // are whole.
    EXPECT_EQ(c[0].order, "dc");
    // The job leaves the queue; its spool file is gone.
    EXPECT_TRUE(JobStatus(job) & JOB_STATUS_DELETED);
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    EXPECT_EQ(GetFileAttributesA((std::string(temp) + "LPRMON\\" + std::to_string(100000 + job).substr(1) + ".tmp").c_str()),
              INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(table_.pfnClosePort(port));
}

TEST_F(LprClient, StreamJobAnnouncesTheHugeCountAndEndsWithTheConnection)
{
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp");  // no TransferMode, no Timeouts: stream mode, 60 s
    Load();
    DWORD job = SpoolJob();
    HANDLE port = Open("127.0.0.1@LP");
    ASSERT_TRUE(Start(port, job));
    ASSERT_TRUE(Write(port, "first "));
    ASSERT_TRUE(Write(port, ""));
    ASSERT_TRUE(Write(port, std::string(40000, 'z')));
    ASSERT_TRUE(table_.pfnEndDocPort(port));
    ASSERT_TRUE(lpd.WaitEnded(1));
    auto c = lpd.Connections();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].receiveCommand, "\x02lp\n");
    EXPECT_EQ(c[0].control, Control(job, "Labels") + std::string(1, '\0'));
    EXPECT_EQ(c[0].dataCommand, "\x03" "140735340871679 dfA" + Number(job) + "PC1\n");
    EXPECT_EQ(c[0].data, "first " + std::string(40000, 'z'));
    EXPECT_EQ(c[0].order, "cd");  // the stream's data end the job: its control file goes first
    EXPECT_TRUE(c[0].ended);
}

// A computer name of 40 characters with folder separators and a user name of 40: the H and P
// lines carry 31 bytes of each, and the file names no separator.
TEST_F(LprClient, LongSystemNamesAreCutTo31AndKeptOutOfFolders)
{
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp", 1);
    const std::string computer = "../ETC/" + std::string(33, 'C'), user = std::string(40, 'u');
    hxt::test::SetComputerName(computer);
    hxt::test::SetUserName(user);
    Load();
    DWORD job = SpoolJob();
    HANDLE port = Open("127.0.0.1@LP");
    ASSERT_TRUE(Start(port, job));
    ASSERT_TRUE(Write(port, "x"));
    ASSERT_TRUE(table_.pfnEndDocPort(port));
    ASSERT_TRUE(lpd.WaitEnded(1));
    auto c = lpd.Connections();
    ASSERT_EQ(c.size(), 1u);
    const std::string host = ".._ETC_" + std::string(24, 'C');  // 31 bytes
    EXPECT_EQ(c[0].controlCommand.substr(c[0].controlCommand.find(' ')), " cfA" + Number(job) + host + "\n");
    EXPECT_EQ(c[0].dataCommand.substr(c[0].dataCommand.find(' ')), " dfA" + Number(job) + host + "\n");
    EXPECT_EQ(c[0].control.substr(0, 1 + 31 + 2 + 31 + 1),
              "H" + computer.substr(0, 31) + "\nP" + user.substr(0, 31) + "\n");
}

TEST_F(LprClient, NamesCannotEndACommandLine)
{
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp q\n\x03", 1);
    hxt::test::SetUserName("bob\n\x02lp");
    Load();
    DWORD job = SpoolJob(u"doc\nUevil\r");
    HANDLE port = Open("127.0.0.1@LP Q\n\x03");
    ASSERT_TRUE(Start(port, job));
    ASSERT_TRUE(Write(port, "x"));
    ASSERT_TRUE(table_.pfnEndDocPort(port));
    ASSERT_TRUE(lpd.WaitEnded(1));
    auto c = lpd.Connections();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].receiveCommand, "\x02lp_q__\n");
    std::string d = "dfA" + Number(job) + "PC1";
    EXPECT_EQ(c[0].control, "HPC1\nPbob__lp\nJdoc_Uevil_\nNdoc_Uevil_\nl" + d + "\nU" + d + "\n" + std::string(1, '\0'));
}

TEST_F(LprClient, DocumentNameIsCutTo99And131Bytes)
{
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp", 1);
    Load();
    std::u16string doc(150, u'd');
    DWORD job = SpoolJob(doc);
    HANDLE port = Open("127.0.0.1@LP");
    ASSERT_TRUE(Start(port, job));
    ASSERT_TRUE(Write(port, "x"));
    ASSERT_TRUE(table_.pfnEndDocPort(port));
    ASSERT_TRUE(lpd.WaitEnded(1));
    std::string control = lpd.Connections()[0].control;
    EXPECT_NE(control.find("\nJ" + std::string(99, 'd') + "\n"), std::string::npos);
    EXPECT_NE(control.find("\nN" + std::string(131, 'd') + "\n"), std::string::npos);
}

TEST_F(LprClient, EmptyByteCountJobMakesNoConnection)
{
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp", 1);
    Load();
    DWORD job = SpoolJob();
    HANDLE port = Open("127.0.0.1@LP");
    ASSERT_TRUE(Start(port, job));
    ASSERT_TRUE(table_.pfnEndDocPort(port));
    EXPECT_TRUE(lpd.Connections().empty());
    EXPECT_TRUE(JobStatus(job) & JOB_STATUS_DELETED);
}

// Reserved source ports need the host's leave; without it the connection comes from an
// ordinary port.
bool MayBindReserved()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(730);
    bool refused = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EACCES;
    ::close(s);
    return !refused;
}

// Sockets of this network in TIME_WAIT from the local port to the remote one.
int TimeWaits(uint16_t local, uint16_t remote)
{
    std::ifstream f("/proc/net/tcp");
    std::string line;
    std::getline(f, line);
    int n = 0;
    while (std::getline(f, line)) {
        unsigned l = 0, r = 0, state = 0;
        if (std::sscanf(line.c_str(), " %*d: %*8x:%4x %*8x:%4x %2x", &l, &r, &state) == 3)
            n += l == local && r == remote && state == 6;
    }
    return n;
}

// Jobs in a row come from the reserved ports, a port that waits out its time after a job
// taken again where the stack allows it; a refused job closes with a reset, which leaves its
// port free at once for anyone.
TEST_F(LprClient, SourcePortsAreReservedAndAFailureLeavesNoTimeWait)
{
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp", 1);
    Load();
    HANDLE port = Open("127.0.0.1@LP");
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Start(port, SpoolJob()));
        ASSERT_TRUE(Write(port, "job"));
        ASSERT_TRUE(table_.pfnEndDocPort(port));
    }
    ASSERT_TRUE(lpd.WaitEnded(2));
    auto c = lpd.Connections();
    ASSERT_EQ(c.size(), 2u);
    if (!MayBindReserved()) {
        EXPECT_GE(c[0].peerPort, 1024);
        GTEST_SKIP() << "this process may not bind ports below 1024: the connections came from ordinary ports";
    }
    for (const LpdConnection& one : c) {
        EXPECT_GE(one.peerPort, 721);
        EXPECT_LE(one.peerPort, 731);
    }
    LpdPeer refusing(LpdPeer::Mode::RefuseReceive);
    ASSERT_TRUE(refusing.ok());
    Route(refusing);
    ASSERT_TRUE(Start(port, SpoolJob()));
    ASSERT_TRUE(Write(port, "job"));
    EXPECT_FALSE(table_.pfnEndDocPort(port));
    ASSERT_TRUE(refusing.WaitEnded(1));
    const uint16_t used = refusing.Connections()[0].peerPort;
    EXPECT_EQ(TimeWaits(used, refusing.port()), 0) << "the refused job's port " << used << " waits out its time";
    EXPECT_EQ(TimeWaits(c[0].peerPort, lpd.port()) + TimeWaits(c[1].peerPort, lpd.port()) > 0, true)
        << "the check sees no time-wait at all";
}

TEST_F(LprClient, PortsInUseAreSkipped)
{
    if (!MayBindReserved())
        GTEST_SKIP() << "this process may not bind ports below 1024";
    std::vector<int> held;
    for (int p = 721; p <= 722; ++p) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(p));
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(s);
            continue;  // already in use (an earlier connection's time-wait): just as good
        }
        held.push_back(s);
    }
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp", 1);
    Load();
    HANDLE port = Open("127.0.0.1@LP");
    ASSERT_TRUE(Start(port, SpoolJob()));
    ASSERT_TRUE(Write(port, "job"));
    ASSERT_TRUE(table_.pfnEndDocPort(port));
    ASSERT_TRUE(lpd.WaitEnded(1));
    for (int s : held)
        ::close(s);
    uint16_t from = lpd.Connections()[0].peerPort;
    if (privateNetwork_ && held.size() == 2) {
        EXPECT_EQ(from, 723);  // a fresh namespace: the first free port of the range
    } else {
        EXPECT_GE(from, 723);
        EXPECT_LE(from, 731);
    }
}

TEST_F(LprClient, RefusedJobEndsAtOnceAndStaysQueued)
{
    LpdPeer lpd(LpdPeer::Mode::RefuseReceive);
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp");
    Load();
    DWORD job = SpoolJob();
    HANDLE port = Open("127.0.0.1@LP");
    ASSERT_TRUE(Start(port, job));
    SetLastError(0);
    EXPECT_FALSE(Write(port, "data"));
    EXPECT_NE(GetLastError(), 0u);
    // The rest of the job fails without a new connection, and its end reports the failure.
    EXPECT_FALSE(Write(port, "tail"));
    EXPECT_FALSE(table_.pfnEndDocPort(port));
    ASSERT_TRUE(lpd.WaitEnded(1));
    EXPECT_EQ(lpd.Connections().size(), 1u);
    EXPECT_FALSE(JobStatus(job) & (JOB_STATUS_DELETED | JOB_STATUS_DELETING));
    // The connection is no longer counted: ports can be deleted again.
    char name[] = "127.0.0.1@LP";
    EXPECT_TRUE(table_.pfnDeletePort(nullptr, nullptr, name));
}

TEST_F(LprClient, ByteCountFailureIsReportedByEndDoc)
{
    LpdPeer lpd(LpdPeer::Mode::RefuseReceive);
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp", 1);
    Load();
    DWORD job = SpoolJob();
    HANDLE port = Open("127.0.0.1@LP");
    ASSERT_TRUE(Start(port, job));
    ASSERT_TRUE(Write(port, "data"));
    EXPECT_FALSE(table_.pfnEndDocPort(port));
    EXPECT_FALSE(JobStatus(job) & JOB_STATUS_DELETED);
}

TEST_F(LprClient, ServerDownRetriesUntilTheJobIsDeleted)
{
    hxt::test::ScopedVirtualClock clock;
    // A port of the test's own that nobody listens on.
    const int s = lprtest::RedirectToSilentPort();
    ASSERT_GE(s, 0);
    AddRegistryPort("127.0.0.1", "lp");
    Load();
    DWORD job = SpoolJob();
    HANDLE port = Open("127.0.0.1@LP");
    ASSERT_TRUE(Start(port, job));
    Background write([&] { return Write(port, "data"); });
    // Each refused connection waits before the job is looked at again.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
        EXPECT_FALSE(write.done());
        hxt::test::AdvanceClock(2000);
    }
    std::string text;
    JobStatus(job, &text);
    EXPECT_EQ(text, "Printer error");
    ASSERT_TRUE(ControlJob(job, JOB_CONTROL_DELETE));
    DWORD error = 0;
    while (!write.done()) {
        hxt::test::WaitForSleepingThreads(1, 50);
        hxt::test::AdvanceClock(2000);
    }
    EXPECT_FALSE(write.Join(&error));
    EXPECT_EQ(error, 63u);  // ERROR_PRINT_CANCELLED
    EXPECT_FALSE(table_.pfnEndDocPort(port));
    ::close(s);
}

TEST_F(LprClient, DeletedJobEndsTheWaitForASilentServer)
{
    hxt::test::ScopedVirtualClock clock;
    LpdPeer lpd(LpdPeer::Mode::NeverAnswer);
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp", 0, 5);
    Load();
    DWORD job = SpoolJob();
    HANDLE port = Open("127.0.0.1@LP");
    ASSERT_TRUE(Start(port, job));
    Background write([&] { return Write(port, "data"); });
    // The acknowledgement's wait times out, again and again, while the job exists; once the
    // port's time-out has passed without progress, the job's status says so.
    std::string text;
    for (int round = 0; round < 3; ++round) {
        uint64_t left = 0;
        ASSERT_TRUE(hxt::test::WaitForPendingSleep(&left));
        if (round == 0) {
            JobStatus(job, &text);
            EXPECT_EQ(text, "Printing");  // the receive-job command went
        } else {
            JobStatus(job, &text);
            EXPECT_EQ(text, "Printer error");
        }
        hxt::test::AdvanceClock(5000);
    }
    EXPECT_FALSE(write.done());
    ASSERT_TRUE(ControlJob(job, JOB_CONTROL_DELETE));
    while (!write.done()) {
        hxt::test::WaitForSleepingThreads(1, 50);
        hxt::test::AdvanceClock(5000);
    }
    DWORD error = 0;
    EXPECT_FALSE(write.Join(&error));
    EXPECT_EQ(error, 63u);
    EXPECT_TRUE(JobStatus(job) & JOB_STATUS_DELETED);
}

constexpr int kWouldBlock = 10035;  // WSAEWOULDBLOCK

// Waits in real time (up to 10 s) for a background call that needs no move of the clock.
bool EndsWithoutTheClock(const Background& call)
{
    for (int i = 0; i < 1000 && !call.done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return call.done();
}

TEST_F(LprClient, ResetMidJobFailsAtOnceStaysQueuedAndARetryDeliversItWhole)
{
    std::string job;
    for (int i = 0; i < 300000; ++i)
        job += char(i * 31 % 253);
    for (DWORD mode : {0u, 1u}) {
        SCOPED_TRACE(mode ? "byte count" : "stream");
        hxt::test::ScopedVirtualClock clock;
        LpdPeer lpd(LpdPeer::Mode::ResetFirstData);
        ASSERT_TRUE(lpd.ok());
        Route(lpd);
        AddRegistryPort("127.0.0.1", "lp", int(mode));
        Load();
        DWORD id = SpoolJob();
        HANDLE port = Open("127.0.0.1@LP");
        // The first try meets the reset; the job fails without waiting out a time-out.
        ASSERT_TRUE(Start(port, id));
        Background first([&] {
            for (size_t at = 0; at < job.size(); at += 16384)
                if (!Write(port, job.substr(at, 16384)))
                    return FALSE;
            return table_.pfnEndDocPort(port);
        });
        bool ended = EndsWithoutTheClock(first);
        if (!ended) {  // a failed check: the deleted job ends the retries
            ControlJob(id, JOB_CONTROL_DELETE);
            while (!first.done()) {
                hxt::test::WaitForSleepingThreads(1, 50);
                hxt::test::AdvanceClock(60000);
            }
        }
        ASSERT_TRUE(ended) << "the transfer waited for its time-out after the reset";
        DWORD error = 0;
        EXPECT_FALSE(first.Join(&error));
        EXPECT_EQ(error, 10054u /* WSAECONNRESET */);
        std::string text;
        EXPECT_FALSE(JobStatus(id, &text) & (JOB_STATUS_DELETED | JOB_STATUS_DELETING));
        EXPECT_EQ(text, "Printer error");
        if (mode == 0) {
            EXPECT_FALSE(table_.pfnEndDocPort(port));  // the spooler's end of the failed job
        }

        // The spooler's retry of the job: the server is back and takes it whole.
        ASSERT_TRUE(Start(port, id));
        for (size_t at = 0; at < job.size(); at += 16384)
            ASSERT_TRUE(Write(port, job.substr(at, 16384)));
        ASSERT_TRUE(table_.pfnEndDocPort(port));
        ASSERT_TRUE(lpd.WaitEnded(2));
        auto c = lpd.Connections();
        ASSERT_EQ(c.size(), 2u);
        EXPECT_TRUE(c[1].data == job + (mode ? std::string(1, '\0') : "")) << c[1].data.size() << " bytes";
        EXPECT_TRUE(JobStatus(id) & JOB_STATUS_DELETED);
        EXPECT_TRUE(table_.pfnClosePort(port));
        FreeLibrary(module_);
        module_ = nullptr;
        hxt::test::ClearRedirects();
    }
}

// The server resets the first transfer after 1000 bytes of its data and takes the next: the
// spooler keeps the job whole and queued, and its retry after the pause (or the user's
// restart, with no pause) sends it again from its first byte.
TEST_F(LprClient, SpoolerRetryAndRestartSendAResetJobAgainWhole)
{
    std::string job;
    for (int i = 0; i < 300000; ++i)
        job += char(i * 37 % 251);
    for (DWORD mode : {0u, 1u})
        for (bool restart : {false, true}) {
            SCOPED_TRACE(std::string(mode ? "byte count" : "stream") + (restart ? ", restart" : ", retry"));
            hxt::test::ScopedVirtualClock clock;
            LpdPeer lpd(LpdPeer::Mode::ResetFirstData);
            ASSERT_TRUE(lpd.ok());
            Route(lpd);
            AddRegistryPort("127.0.0.1", "lp", int(mode));
            AddLprPrinter(u"Net", u"127.0.0.1@LP");
            Printing first = PrintThroughSpooler(u"Net", job, 16384);
            const DWORD id = first.id;
            EXPECT_FALSE(first.ended);
            EXPECT_EQ(first.error, 10054u /* WSAECONNRESET */);
            ASSERT_TRUE(lpd.WaitEnded(1));
            hxt::test::SpoolJob queued = FindSpooled(u"Net", id);
            EXPECT_TRUE(queued.failed && !queued.removed);
            EXPECT_EQ(queued.statusText, u"Printer error");
            EXPECT_TRUE(std::string(queued.bytes.begin(), queued.bytes.end()) == job)
                << "the queued job holds " << queued.bytes.size() << " bytes";
            if (restart) {
                ASSERT_TRUE(ControlPrinterJob(u"Net", id, JOB_CONTROL_RESTART));
            } else {
                uint64_t left = 0;
                ASSERT_TRUE(hxt::test::WaitForPendingSleep(&left));
                EXPECT_FALSE(lpd.WaitEnded(2, 200));  // nothing goes before the pause is over
                hxt::test::AdvanceClock(left);
            }
            ASSERT_TRUE(lpd.WaitEnded(2));
            auto c = lpd.Connections();
            ASSERT_EQ(c.size(), 2u);
            EXPECT_TRUE(c[1].data == job + (mode ? std::string(1, '\0') : "")) << c[1].data.size() << " bytes";
            for (int i = 0; i < 500 && !FindSpooled(u"Net", id).removed; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(FindSpooled(u"Net", id).removed) << "the job that went is printed and off the queue";
            hxt::test::ShutdownSpooler();
            hxt::test::ClearRedirects();
        }
}

// Counts the lines of a trace log that equal `line`.
size_t Lines(const std::string& log, const std::string& line)
{
    size_t n = 0;
    for (size_t at = log.find(line + "\r\n"); at != std::string::npos; at = log.find(line + "\r\n", at + 1))
        n += at == 0 || log[at - 1] == '\n';
    return n;
}

TEST_F(LprClient, WouldBlockRoundsProbeThePrinterAtEachSevenHundredth)
{
    hxt::test::ScopedVirtualClock clock;
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    // A printer address other than 127.0.0.1, so that the probe runs; loopback answers it.
    // Time-outs far beyond the test's moves of the clock: only would-block rounds probe.
    AddRegistryPort("127.0.0.2", "lp", 1, 1000000);
    ASSERT_TRUE(SetDword("", "LogLevel", 1));
    Load();
    DWORD id = SpoolJob();
    HANDLE port = Open("127.0.0.2@LP");
    ASSERT_TRUE(Start(port, id));
    ASSERT_TRUE(Write(port, "x"));
    // The receive-job command meets 1399 full send buffers in a row before it goes.
    hxt::test::FailSends(0, 1399, kWouldBlock);
    Background end([&] { return table_.pfnEndDocPort(port); });
    while (!end.done()) {
        hxt::test::WaitForSleepingThreads(1, 50);
        hxt::test::AdvanceClock(2000);
    }
    DWORD error = 0;
    EXPECT_TRUE(end.Join(&error));
    ASSERT_TRUE(lpd.WaitEnded(1));
    EXPECT_EQ(lpd.Connections()[0].data, std::string("x") + '\0');
    std::string log = TraceLog();
    EXPECT_EQ(Lines(log, "PingCall 1"), 1u) << log;
}

// Waits in real time (up to 10 s) until the monitor has made n sends.
bool SendsReach(int n)
{
    for (int i = 0; i < 1000 && hxt::test::StreamSends() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return hxt::test::StreamSends() >= n;
}

TEST_F(LprClient, RetriesWait2000MsAfterACommandAnd30MsAfterData)
{
    // The receive-job command is a command; the control file (the third send) goes with the
    // data's policy.
    struct Case {
        int passed;  // sends that go before the one that meets a full buffer
        DWORD sleep;
    } cases[] = {{0, 2000}, {2, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passed);
        hxt::test::ScopedVirtualClock clock;
        LpdPeer lpd;
        ASSERT_TRUE(lpd.ok());
        Route(lpd);
        AddRegistryPort("127.0.0.1", "lp", 1);
        Load();
        HANDLE port = Open("127.0.0.1@LP");
        ASSERT_TRUE(Start(port, SpoolJob()));
        ASSERT_TRUE(Write(port, "x"));
        hxt::test::FailSends(c.passed, 1, kWouldBlock);
        Background end([&] { return table_.pfnEndDocPort(port); });
        // The failed send, then the retry's sleep: the send is not repeated before it ends.
        ASSERT_TRUE(SendsReach(c.passed + 1));
        ASSERT_TRUE(hxt::test::WaitForSleepingThreads(1));
        EXPECT_EQ(hxt::test::StreamSends(), c.passed + 1);
        hxt::test::AdvanceClock(c.sleep - 1);
        EXPECT_EQ(hxt::test::StreamSends(), c.passed + 1);
        hxt::test::AdvanceClock(1);
        EXPECT_TRUE(SendsReach(c.passed + 2));
        DWORD error = 0;
        while (!end.done()) {
            hxt::test::WaitForSleepingThreads(1, 50);
            hxt::test::AdvanceClock(1000);
        }
        EXPECT_TRUE(end.Join(&error));
        ASSERT_TRUE(lpd.WaitEnded(1));
        EXPECT_EQ(lpd.Connections()[0].data, std::string("x") + '\0');
        FreeLibrary(module_);
        module_ = nullptr;
        hxt::test::ClearRedirects();
    }
}

TEST_F(LprClient, TraceLogFollowsTheJobsEnd)
{
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddRegistryPort("127.0.0.1", "lp", 1);
    ASSERT_TRUE(SetDword("", "LogLevel", 1));
    Load();
    HANDLE port = Open("127.0.0.1@LP");
    ASSERT_TRUE(Start(port, SpoolJob()));
    ASSERT_TRUE(Write(port, "data"));
    ASSERT_TRUE(table_.pfnEndDocPort(port));
    EXPECT_EQ(TraceLog(), "EndDoc 1\r\nEndDoc 5\r\nEndDoc 7\r\nEndDoc 9\r\nEndDoc 11\r\nEndDoc 14\r\n"
                          "EndDoc 16\r\nEndDoc 18\r\nEndDoc 20\r\n");
    // A job that fails at its receive-job command.
    LpdPeer refusing(LpdPeer::Mode::RefuseReceive);
    ASSERT_TRUE(refusing.ok());
    Route(refusing);
    ASSERT_TRUE(Start(port, SpoolJob()));
    ASSERT_TRUE(Write(port, "data"));
    EXPECT_FALSE(table_.pfnEndDocPort(port));
    EXPECT_NE(TraceLog().find("EndDoc 5\r\nEndDoc 6\r\nEndDoc 19\r\n"), std::string::npos) << TraceLog();
}

}  // namespace
}  // namespace lprtest
