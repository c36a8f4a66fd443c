// lprmon against Debian's BSD lpd, run inside a network, mount and host-name namespace of the
// test's own: a private /etc (an overlay), spool folder and /run, so nothing of the host's
// is touched. The queue prints into a file, which must hold the job's bytes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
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

// The names of lpd's job files left in a queue's spool folder.
std::vector<std::string> QueueFiles(const std::string& folder);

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
        // Eight queues: lp prints into out, lp2 to lp8 into out2 to out8, job after job.
        std::string printcap;
        for (int q = 1; q <= kAllQueues; ++q) {
            const std::string name = q == 1 ? "lp" : "lp" + std::to_string(q);
            fs::create_directories(dir_ + "/spool/" + name);
            // The queue's input filter appends each job to the file: lpd's own output to a file
            // starts again at its start with each printing daemon it runs.
            const std::string filter = dir_ + "/append" + std::to_string(q);
            ASSERT_TRUE(WriteHostFile(filter, "#!/bin/sh\nexec cat >> '" + Out(q) + "'\n"));
            chmod(filter.c_str(), 0755);
            printcap += name + ":lp=/dev/null:if=" + filter + ":sd=/var/spool/lpd/" + name + ":sh:sf:mx#0:lf=" + dir_ +
                        "/log:\n";
            ASSERT_TRUE(WriteHostFile(Out(q), ""));
        }
        ASSERT_TRUE(WriteHostFile("/etc/printcap", printcap));
        ASSERT_TRUE(WriteHostFile("/etc/hosts.lpd", "localhost\n127.0.0.1\n"));
        ASSERT_TRUE(WriteHostFile(dir_ + "/log", ""));
        ASSERT_EQ(mount((dir_ + "/spool").c_str(), "/var/spool/lpd", nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(mount((dir_ + "/run").c_str(), "/run", nullptr, MS_BIND, nullptr), 0);
        std::vector<std::string> owned = {dir_ + "/spool", dir_ + "/log"};
        for (int q = 1; q <= kAllQueues; ++q) {
            owned.push_back(Out(q));
            owned.push_back(dir_ + "/spool/" + (q == 1 ? std::string("lp") : "lp" + std::to_string(q)));
        }
        // The filters run as lpd's user: the way to them and to the files is open to it.
        chmod(root().c_str(), 0711);
        chmod(dir_.c_str(), 0755);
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
        // lpd writes its pid before it listens: a connection made at once could be refused.
        for (int i = 0; i < 500 && pid_ && !Listening(515); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Whether a socket of this network listens on the TCP port (as /proc/net/tcp lists them).
    static bool Listening(uint16_t port)
    {
        std::ifstream f("/proc/net/tcp");
        std::string line;
        std::getline(f, line);
        char want[8];
        std::snprintf(want, sizeof want, ":%04X", unsigned(port));
        while (std::getline(f, line)) {
            std::istringstream in(line);
            std::string slot, local, remote, state;
            if (in >> slot >> local >> remote >> state && state == "0A" && local.size() >= 5 &&
                local.compare(local.size() - 5, 5, want) == 0)
                return true;
        }
        return false;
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
    // A next job on the printer is printed alone: the first queue's file holds it, nothing else.
    void ExpectNextJobPrintedAlone(const std::u16string& printer) const
    {
        const std::string next = "the next job\n";
        Printing second = PrintThroughSpooler(printer, next, 4096);
        EXPECT_TRUE(second.ended) << "error " << second.error;
        const std::string printed = Printed(1, next.size());
        EXPECT_TRUE(printed == next) << "the queue's file holds " << printed.size() << " bytes";
    }
    // Waits (up to 20 s) until lpd's first queue keeps no job file.
    void ExpectQueueLeftEmpty() const
    {
        std::vector<std::string> left;
        for (int i = 0; i < 400 && !(left = QueueFiles(dir_ + "/spool/lp")).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(left.empty()) << "lpd's queue keeps " << left.front();
    }
    static constexpr int kQueues = 4, kAllQueues = 8;
    // Kills lpd (kill -9); the processes it started finish the transfers and the printing
    // under way, and the restart waits (up to 60 s) for their end, as they hold its socket.
    bool KillLpd()
    {
        if (pid_ <= 0)
            return true;
        std::vector<pid_t> children;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream f(e.path() / "stat");
            std::string line;
            std::getline(f, line);
            size_t at = line.rfind(')');
            int parent = 0;
            char state = 0;
            if (at != std::string::npos && std::sscanf(line.c_str() + at + 1, " %c %d", &state, &parent) == 2 &&
                parent == pid_)
                children.push_back(pid_t(std::stoi(name)));
        }
        kill(pid_, SIGKILL);
        pid_ = 0;
        for (int i = 0; i < 6000; ++i) {
            if (std::none_of(children.begin(), children.end(), Running))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void TearDown() override
    {
        hxt::test::ShutdownSpooler();
        hxt::test::SetResendPauses(0, 0);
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

// A connection to lpd (127.0.0.1:515) from a port of 900 to 1019, as lpd asks of its
// clients; -1 when none could be had.
int ConnectLpd()
{
    // lpd refusing at first (started a moment ago) is asked again, for up to 5 s.
    for (int round = 0; round < 500; ++round) {
        if (round > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bool refused = false;
        for (uint16_t local = 900; local < 1020 && !refused; ++local) {
            int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int on = 1;
            ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in from{}, to{};
            from.sin_family = to.sin_family = AF_INET;
            from.sin_port = htons(local);
            from.sin_addr.s_addr = to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(515);
            if (::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0) {
                if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
                    return s;
                refused = errno == ECONNREFUSED;
            }
            ::close(s);
        }
        if (!refused)
            return -1;
    }
    return -1;
}

// A relay between the monitor and lpd that passes the monitor's bytes on until a given
// number has passed, then holds the rest until it is let go (lpd's answers pass at once),
// so that a transfer can be deleted in its midst whatever the machine's speed. It connects to
// lpd from a reserved port, as lpd asks; a reset from the monitor is passed on as a reset.
class HoldingRelay {
public:
    explicit HoldingRelay(size_t holdAt) : holdAt_(holdAt)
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
    ~HoldingRelay()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    size_t passed() const { return passed_; }
    void Release() { held_ = false; }
    // Waits (up to 20 s) until the relay holds the transfer.
    bool WaitHolding() const { return WaitFor([this] { return holding_.load(); }); }
    // Waits (up to 20 s) until the connection has ended on both sides.
    bool WaitEnded() const { return WaitFor([this] { return ended_.load(); }); }

private:
    template <typename F>
    static bool WaitFor(F done)
    {
        for (int i = 0; i < 2000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }
    void Run()
    {
        int client = -1;
        while (!stop_ && client < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        int lpd = client >= 0 ? ConnectLpd() : -1;
        bool up = true, down = true;  // monitor to lpd, lpd to monitor
        char buffer[16384];
        while (!stop_ && lpd >= 0 && (up || down)) {
            const bool hold = held_ && passed_ >= holdAt_;
            holding_ = hold;
            pollfd p[2] = {{client, short(up && !hold ? POLLIN : 0), 0}, {lpd, short(down ? POLLIN : 0), 0}};
            if (::poll(p, 2, 20) <= 0)
                continue;
            if (up && !hold && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                const size_t room = held_ ? std::min(sizeof buffer, holdAt_ - passed_) : sizeof buffer;
                ssize_t n = ::recv(client, buffer, room, 0);
                if (n <= 0) {
                    if (n < 0) {  // a reset: lpd gets one too
                        linger reset{1, 0};
                        ::setsockopt(lpd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                        break;
                    }
                    ::shutdown(lpd, SHUT_WR);
                    up = false;
                } else {
                    ::send(lpd, buffer, size_t(n), MSG_NOSIGNAL);
                    passed_ += size_t(n);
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

    size_t holdAt_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false}, ended_{false}, held_{true}, holding_{false};
    std::atomic<size_t> passed_{0};
    std::thread thread_;
};

// The names of lpd's job files left in a queue's spool folder ("cf...", "df...", "tf...").
std::vector<std::string> QueueFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if (name.size() > 3 && (name.rfind("cf", 0) == 0 || name.rfind("df", 0) == 0 || name.rfind("tf", 0) == 0))
            files.push_back(name);
    }
    return files;
}

// Prints the job through the spooler on a thread of its own: its id in jobId as soon as it is
// made, EndDocPrinter's result and error in p, done at the end.
std::thread PrintOnItsOwn(const std::u16string& printer, std::u16string doc, const std::string& job, Printing& p,
                          std::atomic<DWORD>& jobId, std::atomic<bool>* done = nullptr)
{
    return std::thread([printer, doc, &job, &p, &jobId, done]() mutable {
        HANDLE h = nullptr;
        if (OpenPrinterW(printer.c_str(), &h, nullptr)) {
            DOC_INFO_1W info{doc.data(), nullptr, nullptr};
            p.id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
            jobId = p.id;
            DWORD n = 0;
            if (p.id && WritePrinter(h, const_cast<char*>(job.data()), DWORD(job.size()), &n)) {
                p.ended = EndDocPrinter(h);
                p.error = GetLastError();
            }
            ClosePrinter(h);
        }
        if (done)
            *done = true;
    });
}

// A 6 MB job that the user deletes in the midst of its transfer (the relay holds it after
// 1 MB): the transfer ends within a second or two, the job is neither reported printed nor
// printed, and lpd keeps nothing of it, no control file without its data above all.
TEST_F(BsdLpd, JobDeletedDuringItsTransferPrintsNothing)
{
    AddRegistryPort("127.0.0.1", "lp", 1);
    AddLprPrinter(u"Big", u"127.0.0.1@LP");
    ASSERT_FALSE(HasFatalFailure());
    HoldingRelay relay(1000000);
    ASSERT_NE(relay.port(), 0);
    hxt::test::RedirectPort(515, relay.port());
    std::string job;
    for (int i = 0; i < 6000000; ++i)
        job += char(i * 11 % 239);
    Printing p;
    std::atomic<bool> done{false};
    std::atomic<DWORD> jobId{0};
    std::thread printing = PrintOnItsOwn(u"Big", u"Big", job, p, jobId, &done);
    // In the midst of the transfer: the relay holds it.
    ASSERT_TRUE(relay.WaitHolding()) << "the transfer did not reach the relay's hold";
    EXPECT_FALSE(done);
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Big", &h, nullptr));
    EXPECT_TRUE(SetJobA(h, jobId, 0, nullptr, JOB_CONTROL_DELETE));
    ClosePrinter(h);
    printing.join();
    EXPECT_FALSE(p.ended) << "a deleted job was reported printed";
    EXPECT_EQ(p.error, 63u);  // ERROR_PRINT_CANCELLED
    EXPECT_TRUE(FindSpooled(u"Big", p.id).id == 0 || FindSpooled(u"Big", p.id).removed);
    relay.Release();
    ASSERT_TRUE(relay.WaitEnded());
    EXPECT_LT(relay.passed(), job.size()) << "the transfer went on after the job was deleted";
    // lpd drops the incomplete data file. The next job makes it walk its queue: the file
    // holds that job alone, and the queue keeps no file of either.
    hxt::test::ClearRedirects();
    ExpectNextJobPrintedAlone(u"Big");
    ExpectQueueLeftEmpty();
}

// The user deletes the job after its data file went whole, as the control file's subcommand
// is on its way (the relay holds the transfer there): the control file does not follow, and
// lpd prints nothing of the job.
TEST_F(BsdLpd, JobDeletedBeforeItsControlFilePrintsNothing)
{
    AddRegistryPort("127.0.0.1", "lp", 1);
    AddLprPrinter(u"Big", u"127.0.0.1@LP");
    ASSERT_FALSE(HasFatalFailure());
    std::string job;
    for (int i = 0; i < 3000000; ++i)
        job += char(i * 13 % 241);
    // "\2lp\n", "\3<size> dfA<nnn>localhost\n" (25 bytes), the data and its NUL, then two
    // bytes of the control file's subcommand.
    HoldingRelay relay(4 + 25 + job.size() + 1 + 2);
    ASSERT_NE(relay.port(), 0);
    hxt::test::RedirectPort(515, relay.port());
    Printing p;
    std::atomic<DWORD> jobId{0};
    std::thread printing = PrintOnItsOwn(u"Big", u"Late", job, p, jobId);
    ASSERT_TRUE(relay.WaitHolding()) << "the transfer did not reach the relay's hold";
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Big", &h, nullptr));
    EXPECT_TRUE(SetJobA(h, jobId, 0, nullptr, JOB_CONTROL_DELETE));
    ClosePrinter(h);
    relay.Release();
    printing.join();
    ASSERT_TRUE(relay.WaitEnded());
    EXPECT_FALSE(p.ended) << "a deleted job was reported printed";
    EXPECT_EQ(p.error, 63u);  // ERROR_PRINT_CANCELLED
    hxt::test::ClearRedirects();
    ExpectNextJobPrintedAlone(u"Big");
}

// A program aborts its job after writing half of it (byte-count mode, where the port holds
// the job's data until its end): lpd gets no part of it; the next job is printed alone, and
// the queue keeps nothing.
TEST_F(BsdLpd, JobAbortedByItsProgramPrintsNothing)
{
    AddRegistryPort("127.0.0.1", "lp", 1);
    AddLprPrinter(u"Labels", u"127.0.0.1@LP");
    ASSERT_FALSE(HasFatalFailure());
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Labels", &h, nullptr));
    std::u16string doc = u"Aborted";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    std::string part;
    for (int i = 0; i < 500000; ++i)
        part += char(i * 17 % 233);
    DWORD n = 0;
    EXPECT_TRUE(WritePrinter(h, part.data(), DWORD(part.size()), &n));
    EXPECT_TRUE(AbortPrinter(h));
    ClosePrinter(h);
    ExpectNextJobPrintedAlone(u"Labels");
    ExpectQueueLeftEmpty();
}

// The user restarts a job in the midst of its transfer (the relay holds it after 1 MB): the
// transfer under way ends, and the job is printed once more after it, whole both times.
TEST_F(BsdLpd, JobRestartedDuringItsTransferIsPrintedOnceMore)
{
    hxt::test::SetResendPauses(50, 200);
    AddRegistryPort("127.0.0.1", "lp", 1);
    AddLprPrinter(u"Big", u"127.0.0.1@LP");
    ASSERT_FALSE(HasFatalFailure());
    HoldingRelay relay(1000000);
    ASSERT_NE(relay.port(), 0);
    hxt::test::RedirectPort(515, relay.port());
    std::string job;
    for (int i = 0; i < 3000000; ++i)
        job += char(i * 11 % 239);
    Printing p;
    std::atomic<DWORD> jobId{0};
    std::thread printing = PrintOnItsOwn(u"Big", u"Twice", job, p, jobId);
    ASSERT_TRUE(relay.WaitHolding()) << "the transfer did not reach the relay's hold";
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Big", &h, nullptr));
    EXPECT_TRUE(SetJobA(h, jobId, 0, nullptr, JOB_CONTROL_RESTART));
    ClosePrinter(h);
    hxt::test::ClearRedirects();  // the next send goes to lpd itself
    relay.Release();
    printing.join();
    EXPECT_TRUE(p.ended) << "error " << p.error;
    const std::string printed = Printed(1, 2 * job.size());
    EXPECT_TRUE(printed == job + job) << "the queue's file holds " << printed.size() << " bytes of "
                                      << 2 * job.size();
    for (int i = 0; i < 400 && FindSpooled(u"Big", p.id).id && !FindSpooled(u"Big", p.id).removed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(FindSpooled(u"Big", p.id).id == 0 || FindSpooled(u"Big", p.id).removed);
}

std::string LoadJob(int q, int n);

// Whether a printing daemon of lpd works on the queue (it holds the queue's lock).
bool QueueBusy(const std::string& folder)
{
    int fd = ::open((folder + "/lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return busy;
}

// lpd's printing daemon looks for new jobs while a job's data are still arriving: it takes a
// job once its control file is in. The daemon is held printing a first job (its filter waits
// for a gate) while a second, large job's transfer is held in its midst; the gate opens and
// the daemon walks the queue. The second job is printed once and whole after its transfer,
// never cut at what had arrived.
TEST_F(BsdLpd, JobArrivingWhileTheQueuePrintsIsPrintedWhole)
{
    const std::string gate = dir_ + "/gate2", folder = dir_ + "/spool/lp2";
    ASSERT_TRUE(WriteHostFile(dir_ + "/append2", "#!/bin/sh\nwhile [ ! -e '" + gate + "' ]; do sleep 0.05; done\nexec cat >> '" +
                                                     Out(2) + "'\n"));
    AddRegistryPort("127.0.0.1", "lp2", 1);
    AddLprPrinter(u"Gate", u"127.0.0.1@LP2");
    ASSERT_FALSE(HasFatalFailure());
    const std::string first = LoadJob(2, 0), second = LoadJob(2, 25);
    Printing a = PrintThroughSpooler(u"Gate", first, 65536);
    ASSERT_TRUE(a.ended) << "error " << a.error;
    for (int i = 0; i < 2000 && !QueueBusy(folder); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(QueueBusy(folder)) << "lpd's daemon did not start on the first job";
    HoldingRelay relay(second.size() / 2);
    ASSERT_NE(relay.port(), 0);
    hxt::test::RedirectPort(515, relay.port());
    Printing b;
    std::thread printing([&] { b = PrintThroughSpooler(u"Gate", second, 65536); });
    ASSERT_TRUE(relay.WaitHolding());
    ASSERT_TRUE(WriteHostFile(gate, ""));
    // The daemon prints the first job and walks the queue while the second is held.
    ASSERT_EQ(Printed(2, first.size()).size(), first.size());
    for (int i = 0; i < 2000 && QueueBusy(folder); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    relay.Release();
    printing.join();
    EXPECT_TRUE(b.ended) << "error " << b.error;
    const std::string printed = Printed(2, first.size() + second.size());
    EXPECT_TRUE(printed == first + second) << "the queue's file holds " << printed.size() << " bytes of "
                                           << first.size() + second.size();
}

// A relay in front of lpd on an address of its own (127.0.0.2:515) that resets about one
// connection in three at a random point of what the monitor sends; the others pass whole.
class ResettingRelay {
public:
    ResettingRelay()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(515);
        a.sin_addr.s_addr = htonl(0x7F000002);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 8) != 0) {
            ::close(listener_);
            listener_ = -1;
            return;
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~ResettingRelay()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }
    bool ok() const { return listener_ >= 0; }
    size_t resets() const { return resets_; }

private:
    static void Reset(int s)
    {
        linger reset{1, 0};
        ::setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(s);
    }
    void Run()
    {
        while (!stop_) {
            pollfd l{listener_, POLLIN, 0};
            if (::poll(&l, 1, 20) <= 0)
                continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            int lpd = ConnectLpd();
            if (lpd < 0) {
                Reset(client);
                continue;
            }
            const size_t cut = random_() % 3 == 0 ? random_() % 400000 : SIZE_MAX;
            size_t passed = 0;
            bool up = true, down = true, reset = false;
            char buffer[16384];
            while (!stop_ && (up || down) && !reset) {
                pollfd p[2] = {{client, short(up ? POLLIN : 0), 0}, {lpd, short(down ? POLLIN : 0), 0}};
                if (::poll(p, 2, 20) <= 0)
                    continue;
                if (up && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                    if (n < 0) {
                        reset = true;
                    } else if (n == 0) {
                        ::shutdown(lpd, SHUT_WR);
                        up = false;
                    } else if (passed + size_t(n) > cut) {
                        ::send(lpd, buffer, cut - passed, MSG_NOSIGNAL);
                        reset = true;
                    } else {
                        ::send(lpd, buffer, size_t(n), MSG_NOSIGNAL);
                        passed += size_t(n);
                    }
                }
                if (!reset && down && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                    ssize_t n = ::recv(lpd, buffer, sizeof buffer, 0);
                    if (n < 0) {
                        reset = true;
                    } else if (n == 0) {
                        ::shutdown(client, SHUT_WR);
                        down = false;
                    } else {
                        ::send(client, buffer, size_t(n), MSG_NOSIGNAL);
                    }
                }
            }
            if (reset) {
                ++resets_;
                Reset(client);
                Reset(lpd);
            } else {
                ::close(client);
                ::close(lpd);
            }
        }
    }

    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> resets_{0};
    std::mt19937 random_{60};
    std::thread thread_;
};

// Job n of printer q: a header that names it and its length, then bytes of its own.
std::string LoadJob(int q, int n)
{
    static const size_t kSizes[] = {1000, 4000, 20000, 100000, 300000};
    const size_t size = n == 25 ? 2000000 : kSizes[n % 5];
    std::string job = "@@JOB " + std::to_string(q) + " " + std::to_string(n) + " " + std::to_string(size) + "@@\n";
    job.resize(size);
    for (size_t i = job.find('\n') + 1; i < size; ++i)
        job[i] = char(' ' + (i * (2 * q + 1) + size_t(n) * 7) % 90);
    return job;
}

// How often each job of printer q is in its queue's file, walking it job by job; "" when the
// file is made of whole jobs of that printer only, else what is wrong.
std::string CountJobs(const std::string& printed, int q, int jobs, std::vector<int>& count)
{
    count.assign(size_t(jobs), 0);
    for (size_t at = 0; at < printed.size();) {
        int pq = 0, pn = 0;
        unsigned long long size = 0;
        if (std::sscanf(printed.c_str() + at, "@@JOB %d %d %llu@@", &pq, &pn, &size) != 3 || pq != q || pn < 0 ||
            pn >= jobs)
            return "no job of this printer starts at byte " + std::to_string(at) + ": \"" +
                   printed.substr(at, 40) + "\", the file holds " + std::to_string(printed.size());
        if (printed.compare(at, size, LoadJob(q, pn)) != 0)
            return "job " + std::to_string(pn) + " at byte " + std::to_string(at) + " is not whole";
        ++count[size_t(pn)];
        at += size;
    }
    return "";
}

// Eight printers, fifty jobs each of mixed sizes (1 KB to 2 MB) in byte-count mode, into
// lpd's eight queues; lpd is killed and started again twice while they print, and the eighth
// printer's connections pass a relay that resets some of them. Every job reaches its own
// queue once and whole (a job left at "Printer error" with its fate unknown is restarted by
// the user when it did not arrive), none is reported printed that did not, lpd keeps no job
// file, and the spool keeps nothing of the jobs that left it.
TEST_F(BsdLpd, EightPrintersUnderLoadWithLpdKilledAndAResettingPeer)
{
    constexpr int kJobs = 50;
    ResettingRelay relay;
    if (!relay.ok())
        GTEST_SKIP() << "127.0.0.2:515 cannot be bound for the resetting relay";
    hxt::test::SetResendPauses(200, 2000);
    std::u16string printers[kAllQueues];
    for (int q = 1; q <= kAllQueues; ++q) {
        const std::string queue = q == 1 ? "lp" : "lp" + std::to_string(q);
        const std::string host = q == kAllQueues ? "127.0.0.2" : "127.0.0.1";
        AddRegistryPort(host, queue, 1, 10);
        std::string port = host + "@" + queue;
        for (char& c : port)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        printers[q - 1] = u"P" + std::u16string(1, char16_t(u'0' + q));
        AddLprPrinter(printers[q - 1], std::u16string(port.begin(), port.end()));
        ASSERT_FALSE(HasFatalFailure());
    }
    size_t total = 0;
    for (int n = 0; n < kJobs; ++n)
        total += LoadJob(1, n).size() * kAllQueues;
    std::vector<Printing> results[kAllQueues];
    std::atomic<int> running{kAllQueues};
    std::vector<std::thread> threads;
    for (int q = 1; q <= kAllQueues; ++q)
        threads.emplace_back([&, q] {
            for (int n = 0; n < kJobs; ++n)
                results[q - 1].push_back(PrintThroughSpooler(printers[q - 1], LoadJob(q, n), 65536));
            --running;
        });
    auto printedBytes = [&] {
        size_t n = 0;
        for (int q = 1; q <= kAllQueues; ++q)
            n += size_t(fs::file_size(Out(q)));
        return n;
    };
    // lpd killed at a third and at two thirds of the bytes printed, and started again.
    for (size_t share : {total / 3, total * 2 / 3}) {
        for (int i = 0; i < 18000 && printedBytes() < share && running > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(KillLpd()) << "lpd's processes did not end";
        StartLpd();
        ASSERT_GT(pid_, 0) << "lpd did not start again";
    }
    for (std::thread& t : threads)
        t.join();
    // Every job leaves the spooler's queue, or waits at "Printer error" with its fate unknown.
    auto settled = [&](int q, DWORD id) {
        hxt::test::SpoolJob j = FindSpooled(printers[q - 1], id);
        return j.id == 0 || j.removed || j.held;
    };
    for (int q = 1; q <= kAllQueues; ++q)
        for (const Printing& p : results[q - 1])
            for (int i = 0; i < 18000 && !settled(q, p.id); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // lpd prints what it has; a held job that did not arrive is restarted by the user.
    auto idle = [&] {
        for (int q = 1; q <= kAllQueues; ++q)
            if (!QueueFiles(dir_ + "/spool/" + (q == 1 ? std::string("lp") : "lp" + std::to_string(q))).empty())
                return false;
        return true;
    };
    for (int i = 0; i < 12000 && !idle(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int restarted = 0;
    for (int q = 1; q <= kAllQueues; ++q) {
        std::vector<int> count;
        const std::vector<uint8_t> bytes = hxt::test::ReadFile(Out(q));
        CountJobs(std::string(bytes.begin(), bytes.end()), q, kJobs, count);
        for (int n = 0; n < kJobs; ++n) {
            const DWORD id = results[q - 1][size_t(n)].id;
            if (FindSpooled(printers[q - 1], id).held && count[size_t(n)] == 0) {
                EXPECT_TRUE(ControlPrinterJob(printers[q - 1], id, JOB_CONTROL_RESTART));
                ++restarted;
            }
        }
    }
    for (int q = 1; q <= kAllQueues; ++q)
        for (const Printing& p : results[q - 1])
            for (int i = 0; i < 6000 && !settled(q, p.id); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 12000 && !idle(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(idle()) << "lpd keeps job files";
    EXPECT_GT(relay.resets(), 0u);
    for (int q = 1; q <= kAllQueues; ++q) {
        SCOPED_TRACE("printer " + std::to_string(q));
        std::vector<int> count;
        std::string printed;
        for (int i = 0; i < 1000; ++i) {  // lpd's last job of the queue may still be going out
            const std::vector<uint8_t> bytes = hxt::test::ReadFile(Out(q));
            printed.assign(bytes.begin(), bytes.end());
            if (CountJobs(printed, q, kJobs, count).empty() &&
                std::all_of(count.begin(), count.end(), [](int c) { return c == 1; }))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(CountJobs(printed, q, kJobs, count), "");
        for (int n = 0; n < kJobs; ++n) {
            const Printing& p = results[q - 1][size_t(n)];
            EXPECT_EQ(count[size_t(n)], 1) << "job " << n << " arrived " << count[size_t(n)] << " times";
            if (p.ended) {
                EXPECT_GE(count[size_t(n)], 1) << "job " << n << " was reported printed and did not arrive";
            }
            hxt::test::SpoolJob j = FindSpooled(printers[q - 1], p.id);
            EXPECT_TRUE(j.id == 0 || j.removed || j.held) << "job " << n << " is still queued";
        }
    }
    // The spool holds no data of jobs that left it; its next start forgets their descriptions.
    hxt::test::ShutdownSpooler();
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(printers[0].c_str(), &h, nullptr));
    ClosePrinter(h);
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root() + "/spool", ec))
        if (e.path().extension() == ".spl" || e.path().extension() == ".shd")
            left.push_back(e.path().filename().string());
    size_t held = 0;
    for (int q = 1; q <= kAllQueues; ++q)
        for (const Printing& p : results[q - 1])
            held += FindSpooled(printers[q - 1], p.id).held;
    EXPECT_EQ(left.size(), 2 * held) << "the spool keeps " << left.size() << " files for " << held << " held jobs";
    if (HasFailure()) {
        const std::vector<uint8_t> log = hxt::test::ReadFile(dir_ + "/log");
        std::cout << "lpd's log:\n" << std::string(log.begin(), log.end()).substr(0, 4000) << "\n";
    }
    std::cout << "[          ] " << relay.resets() << " connections reset, " << restarted
              << " jobs of unknown fate restarted\n";
}

}  // namespace
}  // namespace lprtest
