// lprmon against Debian's BSD lpd, run inside a network, mount and host-name namespace of the
// test's own: a private /etc (an overlay), spool folder and /run, so nothing of the host's
// is touched. The queue prints into a file, which must hold the job's bytes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "files.h"
#include "lprmon_fixture.h"
#include "net_control.h"
#include "print_stack.h"
#include "program.h"
#include "user_control.h"
#include "win/monitor.h"
#include "win/spool.h"

namespace lprtest {
namespace {

namespace fs = std::filesystem;

bool Spawn(std::vector<std::string> args)
{
    std::string path = args[0][0] == '/' ? args[0] : hxt::test::FindProgram(args[0].c_str());
    if (path.empty())
        return false;
    args[0] = path;
    return hxt::test::RunCommand(args) == 0;
}

// Whether the process runs (an ended one that nobody has reaped yet does not).
bool Running(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line))
        return false;
    size_t at = line.rfind(')');
    return at != std::string::npos && at + 2 < line.size() && line[at + 2] != 'Z';
}

// A file of the host, outside the sandbox.
bool WriteHostFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return bool(f);
}

class BsdLpd : public LprMonitorTest {
protected:
    void SetUp() override
    {
        LprMonitorTest::SetUp();
        if (access("/usr/sbin/lpd", X_OK) != 0)
            GTEST_SKIP() << "lpd is not installed (Debian package lpr)";
        if (unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWUTS) != 0)
            GTEST_SKIP() << "namespaces are not allowed here (" << std::strerror(errno) << ")";
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        // lpd lets in the local host: the namespace's host name is what 127.0.0.1 resolves to.
        ASSERT_EQ(sethostname("localhost", 9), 0);
        if (!Spawn({"ip", "link", "set", "lo", "up"}))
            GTEST_SKIP() << "the namespace's loopback could not be set up with ip (iproute2)";
        dir_ = root() + "/lpd";
        for (const char* sub : {"/upper", "/work", "/spool/lp", "/run"})
            fs::create_directories(dir_ + sub);
        std::string options = "lowerdir=/etc,upperdir=" + dir_ + "/upper,workdir=" + dir_ + "/work";
        if (mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0)
            GTEST_SKIP() << "an overlay over /etc cannot be mounted here (" << std::strerror(errno) << ")";
        out_ = dir_ + "/out";
        // Four queues: lp prints into out, lp2 to lp4 into out2 to out4.
        std::string printcap;
        for (int q = 1; q <= kQueues; ++q) {
            const std::string name = q == 1 ? "lp" : "lp" + std::to_string(q);
            fs::create_directories(dir_ + "/spool/" + name);
            printcap += name + ":lp=" + Out(q) + ":sd=/var/spool/lpd/" + name + ":sh:sf:mx#0:lf=" + dir_ + "/log:\n";
            ASSERT_TRUE(WriteHostFile(Out(q), ""));
        }
        ASSERT_TRUE(WriteHostFile("/etc/printcap", printcap));
        ASSERT_TRUE(WriteHostFile("/etc/hosts.lpd", "localhost\n127.0.0.1\n"));
        ASSERT_TRUE(WriteHostFile(dir_ + "/log", ""));
        ASSERT_EQ(mount((dir_ + "/spool").c_str(), "/var/spool/lpd", nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(mount((dir_ + "/run").c_str(), "/run", nullptr, MS_BIND, nullptr), 0);
        std::vector<std::string> owned = {dir_ + "/spool", dir_ + "/log"};
        for (int q = 1; q <= kQueues; ++q) {
            owned.push_back(Out(q));
            owned.push_back(dir_ + "/spool/" + (q == 1 ? std::string("lp") : "lp" + std::to_string(q)));
        }
        for (const std::string& p : owned) {
            ASSERT_EQ(chown(p.c_str(), 1, 7), 0);  // daemon:lp, as the package keeps its spool
            chmod(p.c_str(), fs::is_directory(p) ? 02775 : 0664);
        }
        StartLpd();
        if (!pid_)
            GTEST_SKIP() << "lpd did not start";
    }
    // The file queue q (1 for lp) prints into.
    std::string Out(int q) const { return q == 1 ? out_ : out_ + std::to_string(q); }
    void StartLpd()
    {
        std::remove("/run/lpd.pid");
        pid_ = 0;
        if (!Spawn({"/usr/sbin/lpd", "-b", "127.0.0.1"}))
            return;
        for (int i = 0; i < 100 && !pid_; ++i) {
            std::ifstream f("/run/lpd.pid");
            f >> pid_;
            if (!pid_)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Stops lpd (bounded wait for its end).
    void StopLpd()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 200 && Running(pid_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pid_ = 0;
    }
    // lpd again in a network of its own: the reserved source ports that the last connections
    // left waiting out their time are free there.
    bool RestartInNewNetwork()
    {
        StopLpd();
        if (unshare(CLONE_NEWNET) != 0 || !Spawn({"ip", "link", "set", "lo", "up"}))
            return false;
        StartLpd();
        return pid_ > 0;
    }
    // Waits (up to 20 s) until the queue's file holds `size` bytes; its bytes.
    std::string Printed(int q, size_t size) const
    {
        std::vector<uint8_t> printed;
        for (int i = 0; i < 400; ++i) {
            printed = hxt::test::ReadFile(Out(q));
            if (printed.size() >= size)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::string(printed.begin(), printed.end());
    }
    static constexpr int kQueues = 4;
    void TearDown() override
    {
        hxt::test::ShutdownSpooler();
        StopLpd();
        LprMonitorTest::TearDown();
    }
    std::string dir_, out_;
    pid_t pid_ = 0;
};

TEST_F(BsdLpd, ByteCountJobIsPrintedIntoTheQueuesFile)
{
    AddRegistryPort("127.0.0.1", "lp", 1);
    Load();
    std::string job;
    for (int i = 0; i < 6000; ++i)
        job += char(i * 7 % 251);
    DWORD id = SpoolJob(u"Labels for lpd");
    HANDLE port = Open("127.0.0.1@LP");
    ASSERT_TRUE(Start(port, id));
    ASSERT_TRUE(Write(port, job.substr(0, 2500)));
    ASSERT_TRUE(Write(port, job.substr(2500)));
    ASSERT_TRUE(table_.pfnEndDocPort(port));
    std::vector<uint8_t> printed;
    for (int i = 0; i < 200 && printed.size() < job.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        printed = hxt::test::ReadFile(out_);
    }
    EXPECT_TRUE(std::string(printed.begin(), printed.end()) == job)
        << "the queue's file holds " << printed.size() << " bytes of " << job.size();
}

// A port as a person adds it, then a job of the rendering driver printed through the spooler
// with the PJL language monitor over the LPR monitor: lpd's file holds the job as it left the
// driver, and the spooler's end of the job succeeds.
TEST_F(BsdLpd, NewPortsJobThroughThePjlMonitorIsPrintedWhole)
{
    const std::string jobFile = root() + "/sample.job";
    ASSERT_EQ(hxt::test::RunProgram("hxtsample", {"--out", jobFile}), 0);
    std::vector<uint8_t> job = hxt::test::ReadFile(jobFile);
    ASSERT_GT(job.size(), 1000u);

    namespace ut = hxt::user::test;
    Load();
    ut::Reset();
    ut::Do([] {
        ut::Replace(ut::Item(211), u"127.0.0.1");  // the queue keeps its "lp"
        ut::PressOk();
    });
    const char* bin = std::getenv("HXT_BIN");
    std::string savedBin = bin ? bin : "";
    setenv("HXT_BIN", SPOOLSS_DOUBLE_DIR, 1);  // the Add dialog's port check
    char monitor[] = "LPRMON Port";
    BOOL added = table_.pfnAddPort(nullptr, nullptr, monitor);
    setenv("HXT_BIN", savedBin.c_str(), 1);
    ASSERT_TRUE(added);
    EXPECT_EQ(ut::ScriptError(), "");
    ut::Reset();
    FreeLibrary(module_);
    module_ = nullptr;

    lprstack::AddMonitors();
    ASSERT_FALSE(HasFatalFailure());
    lprstack::AddPrinter(u"Sample", u"127.0.0.1@LP");
    ASSERT_FALSE(HasFatalFailure());
    lprstack::PrintAndShutDown(u"Sample", job);
    ASSERT_FALSE(HasFatalFailure());

    std::vector<uint8_t> printed;
    for (int i = 0; i < 200 && printed.size() < job.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        printed = hxt::test::ReadFile(out_);
    }
    EXPECT_TRUE(printed == job) << "the queue's file holds " << printed.size() << " bytes of " << job.size();
}

// Four printers on four ports of one monitor print at once, each round from a fresh spooler
// (the monitor loaded again by whichever job comes first): every job reaches its own queue,
// once and whole, and is reported printed.
TEST_F(BsdLpd, FourPrintersOnFourPortsPrintAtOnceIntoTheirOwnQueues)
{
    const std::u16string printers[kQueues] = {u"P1", u"P2", u"P3", u"P4"};
    const std::u16string ports[kQueues] = {u"127.0.0.1@LP", u"127.0.0.1@LP2", u"127.0.0.1@LP3", u"127.0.0.1@LP4"};
    for (int q = 0; q < kQueues; ++q) {
        AddRegistryPort("127.0.0.1", q == 0 ? "lp" : "lp" + std::to_string(q + 1), 1);
        AddLprPrinter(printers[q], ports[q]);
        ASSERT_FALSE(HasFatalFailure());
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round > 0) {
            ASSERT_TRUE(RestartInNewNetwork()) << "lpd could not be started again";
        }
        hxt::test::ShutdownSpooler();
        std::string jobs[kQueues];
        Printing results[kQueues];
        std::vector<std::thread> threads;
        for (int q = 0; q < kQueues; ++q) {
            // Its own bytes and length, so that a job in a wrong queue shows.
            for (int i = 0; i < 20000 + 7919 * q + 131 * round; ++i)
                jobs[q] += char('A' + (i * (q + 3) + round) % 53);
            threads.emplace_back([&, q] { results[q] = PrintThroughSpooler(printers[q], jobs[q], 4096); });
        }
        for (std::thread& t : threads)
            t.join();
        for (int q = 0; q < kQueues; ++q) {
            SCOPED_TRACE("queue " + std::to_string(q + 1));
            EXPECT_TRUE(results[q].ended) << "error " << results[q].error;
            EXPECT_TRUE(FindSpooled(printers[q], results[q].id).removed) << "not reported printed";
            const std::string printed = Printed(q + 1, jobs[q].size());
            EXPECT_TRUE(printed == jobs[q]) << "the queue's file holds " << printed.size() << " bytes of "
                                            << jobs[q].size();
            ASSERT_TRUE(WriteHostFile(Out(q + 1), ""));  // the next round's job alone
        }
        if (HasFailure())
            break;
    }
}

// A port in stream mode (a port key without "TransferMode"): lpd takes no data file of an
// open-ended count, so the job is not reported printed; it stays queued with its status.
TEST_F(BsdLpd, StreamJobPrintsWholeOrFailsAndStaysQueued)
{
    AddRegistryPort("127.0.0.1", "lp", -1, 5);
    AddLprPrinter(u"Stream", u"127.0.0.1@LP");
    ASSERT_FALSE(HasFatalFailure());
    std::string job;
    for (int i = 0; i < 300000; ++i)
        job += char(i * 13 % 241);
    Printing p = PrintThroughSpooler(u"Stream", job, 4096);
    const std::string printed = Printed(1, p.ended ? job.size() : 0);
    if (p.ended) {
        EXPECT_TRUE(printed == job) << "reported printed, and the queue's file holds " << printed.size()
                                    << " bytes of " << job.size();
        return;
    }
    hxt::test::SpoolJob queued = FindSpooled(u"Stream", p.id);
    EXPECT_FALSE(queued.removed) << "a job the server did not take left the queue";
    EXPECT_TRUE(queued.failed);
    EXPECT_EQ(queued.statusText, u"Printer error");
    EXPECT_EQ(queued.bytes.size(), job.size());
    EXPECT_TRUE(printed.empty()) << "the queue's file holds " << printed.size() << " bytes";
}

// A relay between the monitor and lpd that passes the monitor's bytes on at a bounded rate
// (lpd's answers at once), so that a transfer lasts long enough to be deleted in its midst.
// It connects to lpd from a reserved port, as lpd asks.
class SlowRelay {
public:
    explicit SlowRelay(size_t bytesPerSecond) : rate_(bytesPerSecond)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~SlowRelay()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    size_t passed() const { return passed_; }
    // Waits (up to 20 s) until the connection has ended on both sides.
    bool WaitEnded() const
    {
        for (int i = 0; i < 2000 && !ended_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ended_;
    }

private:
    static int ConnectReserved()
    {
        for (uint16_t local = 1000; local < 1020; ++local) {
            int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in from{}, to{};
            from.sin_family = to.sin_family = AF_INET;
            from.sin_port = htons(local);
            to.sin_port = htons(515);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
                return s;
            ::close(s);
        }
        return -1;
    }
    void Run()
    {
        int client = -1;
        while (!stop_ && client < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        int lpd = client >= 0 ? ConnectReserved() : -1;
        const auto start = std::chrono::steady_clock::now();
        bool up = true, down = true;  // monitor to lpd, lpd to monitor
        char buffer[16384];
        while (!stop_ && lpd >= 0 && (up || down)) {
            pollfd p[2] = {{client, short(up ? POLLIN : 0), 0}, {lpd, short(down ? POLLIN : 0), 0}};
            if (::poll(p, 2, 20) <= 0)
                continue;
            if (up && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::shutdown(lpd, SHUT_WR);
                    up = false;
                } else {
                    ::send(lpd, buffer, size_t(n), MSG_NOSIGNAL);
                    passed_ += size_t(n);
                    // Paced: the bytes passed so far take their share of time.
                    std::this_thread::sleep_until(start + std::chrono::microseconds(passed_ * 1000000 / rate_));
                }
            }
            if (down && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = ::recv(lpd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::shutdown(client, SHUT_WR);
                    down = false;
                } else {
                    ::send(client, buffer, size_t(n), MSG_NOSIGNAL);
                }
            }
        }
        if (lpd >= 0)
            ::close(lpd);
        if (client >= 0)
            ::close(client);
        ended_ = true;
    }

    size_t rate_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false}, ended_{false};
    std::atomic<size_t> passed_{0};
    std::thread thread_;
};

// A 6 MB job that the user deletes 1.5 s into its transfer: the transfer ends, the job is
// neither reported printed nor printed, and lpd keeps nothing of it.
TEST_F(BsdLpd, JobDeletedDuringItsTransferPrintsNothing)
{
    AddRegistryPort("127.0.0.1", "lp", 1);
    AddLprPrinter(u"Big", u"127.0.0.1@LP");
    ASSERT_FALSE(HasFatalFailure());
    SlowRelay relay(1500000);
    ASSERT_NE(relay.port(), 0);
    hxt::test::RedirectPort(515, relay.port());
    std::string job;
    for (int i = 0; i < 6000000; ++i)
        job += char(i * 11 % 239);
    Printing p;
    std::atomic<bool> done{false};
    std::atomic<DWORD> jobId{0};
    std::thread printing([&] {
        HANDLE h = nullptr;
        if (OpenPrinterW(u"Big", &h, nullptr)) {
            std::u16string doc = u"Big";
            DOC_INFO_1W info{doc.data(), nullptr, nullptr};
            p.id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
            jobId = p.id;
            DWORD n = 0;
            if (p.id && WritePrinter(h, job.data(), DWORD(job.size()), &n)) {
                p.ended = EndDocPrinter(h);
                p.error = GetLastError();
            }
            ClosePrinter(h);
        }
        done = true;
    });
    // The transfer's start: the data reach the relay.
    for (int i = 0; i < 1000 && relay.passed() < 1000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LT(relay.passed(), job.size()) << "the transfer was over before the job was deleted";
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Big", &h, nullptr));
    EXPECT_TRUE(SetJobA(h, jobId, 0, nullptr, JOB_CONTROL_DELETE));
    ClosePrinter(h);
    printing.join();
    EXPECT_FALSE(p.ended) << "a deleted job was reported printed";
    EXPECT_EQ(p.error, 63u);  // ERROR_PRINT_CANCELLED
    EXPECT_TRUE(FindSpooled(u"Big", p.id).removed);
    ASSERT_TRUE(relay.WaitEnded());
    EXPECT_LT(relay.passed(), job.size() / 2) << "the transfer went on after the job was deleted";
    // lpd drops the incomplete data file. The next job makes it walk its queue: the file
    // holds that job alone.
    hxt::test::ClearRedirects();
    const std::string next = "the next job\n";
    Printing second = PrintThroughSpooler(u"Big", next, 4096);
    EXPECT_TRUE(second.ended) << "error " << second.error;
    const std::string printed = Printed(1, next.size());
    EXPECT_TRUE(printed == next) << "the queue's file holds " << printed.size() << " bytes";
}

}  // namespace
}  // namespace lprtest
