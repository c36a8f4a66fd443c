// The spooler's resend queue with the LPR monitor under it: failed jobs survive a restart and
// a kill -9, the back-off, shutdown and delete while a job is sent again, a refusing printer
// beside a healthy one, jobs whose fate is unknown, and the status a failed job shows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "lprmon_fixture.h"

namespace lprtest {
namespace {

using Clock = std::chrono::steady_clock;

class LprResend : public LprMonitorTest {
protected:
    void TearDown() override
    {
        hxt::test::ShutdownSpooler();
        hxt::test::SetResendPauses(0, 0);
        hxt::test::SetStoreLockWait(0);
        LprMonitorTest::TearDown();
    }
    // Ends one case of a test that runs several: the spooler stopped, its printed jobs and
    // port redirections forgotten.
    static void EndCase()
    {
        hxt::test::ShutdownSpooler();
        hxt::test::ClearPrintedJobs();
        hxt::test::ClearRedirects();
    }
    // A printer on an LPR port of the host (byte-count mode unless told), time-outs in seconds.
    void AddNetPrinter(const std::u16string& name, const std::string& host, int mode = 1, int timeouts = -1)
    {
        AddRegistryPort(host, "lp", mode, timeouts);
        std::string port = host + "@LP";
        AddLprPrinter(name, std::u16string(port.begin(), port.end()));
    }
    // Waits in real time (up to ms) until the job is off the queue (or forgotten).
    static bool WaitGone(const std::u16string& printer, DWORD id, int ms = 20000)
    {
        for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) {
            if (Gone(printer, id))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Gone(printer, id);
    }
    static bool Gone(const std::u16string& printer, DWORD id)
    {
        hxt::test::SpoolJob j = FindSpooled(printer, id);
        return j.id == 0 || j.removed;
    }
    // The connections whose data file held these bytes (and its NUL), once every connection
    // has ended.
    static size_t Deliveries(LpdPeer& peer, const std::string& job)
    {
        peer.WaitEnded(peer.Connections().size());
        size_t n = 0;
        for (const LpdConnection& c : peer.Connections())
            n += c.data == job + std::string(1, '\0') && c.ended;
        return n;
    }
    // The same for a stream job: the connections whose stream ended in order holding the job;
    // one that ended so with a part of it fails the test.
    static size_t StreamDeliveries(LpdPeer& peer, const std::string& job)
    {
        EXPECT_TRUE(peer.WaitEnded(peer.Connections().size()));
        size_t n = 0;
        for (const LpdConnection& c : peer.Connections()) {
            EXPECT_FALSE(c.streamTaken && c.data != job) << "a part taken: " << c.data.size() << " of " << job.size();
            n += c.streamTaken && c.data == job;
        }
        return n;
    }
    // GetJob's and EnumJobs' status of the job. A sender that changes the job's status text
    // between the sizing call and the reading one makes the buffer too small: sized again.
    static void Statuses(const std::u16string& printer, DWORD id, DWORD* get, DWORD* listed)
    {
        *get = *listed = 0;
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterW(printer.c_str(), &h, nullptr));
        DWORD needed = 0, returned = 0;
        std::vector<BYTE> b;
        for (int tries = 0; tries < 10 && !*get; ++tries) {
            GetJobW(h, id, 1, nullptr, 0, &needed);
            b.assign(needed ? needed : 1, 0);
            if (needed && GetJobW(h, id, 1, b.data(), needed, &needed))
                *get = reinterpret_cast<JOB_INFO_1W*>(b.data())->Status;
            else if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
                break;
        }
        for (int tries = 0; tries < 10; ++tries) {
            EnumJobsW(h, 0, 100, 1, nullptr, 0, &needed, &returned);
            b.assign(needed ? needed : 1, 0);
            if (needed && EnumJobsW(h, 0, 100, 1, b.data(), needed, &needed, &returned)) {
                for (DWORD i = 0; i < returned; ++i)
                    if (reinterpret_cast<JOB_INFO_1W*>(b.data())[i].JobId == id)
                        *listed = reinterpret_cast<JOB_INFO_1W*>(b.data())[i].Status;
                break;
            }
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
                break;
        }
        ClosePrinter(h);
    }
    static std::string Bytes(size_t n, int seed)
    {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i)
            s[i] = char((i * 131 + size_t(seed) * 7919) % 251);
        return s;
    }
    // The spool folder's data files.
    std::vector<std::string> SpoolDataFiles() const
    {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(root() + "/spool", ec))
            if (e.path().extension() == ".spl")
                files.push_back(e.path().filename().string());
        return files;
    }
};

// A refused job is queued failed: in error (never printed) by GetJob and EnumJobs, with its
// status text; back-off doubles each pause from the first to the longest; the job prints
// once the printer answers, and the spool keeps no data of it.
TEST_F(LprResend, FailedJobIsInErrorBacksOffAndPrintsWhenItsPrinterAnswers)
{
    hxt::test::ScopedVirtualClock clock;
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    lpd.Refuse(true);
    Route(lpd);
    AddNetPrinter(u"Net", "127.0.0.1");
    ASSERT_FALSE(HasFatalFailure());
    const std::string job = Bytes(20000, 1);
    Printing p = PrintThroughSpooler(u"Net", job, 4096);
    EXPECT_FALSE(p.ended);
    DWORD get = 0, listed = 0;
    Statuses(u"Net", p.id, &get, &listed);
    EXPECT_TRUE(get & JOB_STATUS_ERROR) << std::hex << get;
    EXPECT_FALSE(get & JOB_STATUS_PRINTED) << std::hex << get;
    EXPECT_EQ(listed, get);
    EXPECT_EQ(FindSpooled(u"Net", p.id).statusText, u"Printer error");
    // The pauses: 3, 6, 12, then 15 s at most.
    for (uint64_t pause : {3000u, 6000u, 12000u, 15000u, 15000u}) {
        uint64_t left = 0;
        ASSERT_TRUE(hxt::test::WaitForPendingSleep(&left));
        EXPECT_EQ(left, pause);
        const size_t before = lpd.Connections().size();
        hxt::test::AdvanceClock(left);
        ASSERT_TRUE(lpd.WaitEnded(before + 1));
    }
    lpd.Refuse(false);
    uint64_t left = 0;
    ASSERT_TRUE(hxt::test::WaitForPendingSleep(&left));
    hxt::test::AdvanceClock(left);
    ASSERT_TRUE(WaitGone(u"Net", p.id));
    EXPECT_EQ(Deliveries(lpd, job), 1u);
    EXPECT_TRUE(SpoolDataFiles().empty()) << SpoolDataFiles().front();
}

// The job waits to be sent again when the spooler stops, or is killed: at its next start it
// goes once its printer answers, and once only.
TEST_F(LprResend, QueuedJobSurvivesARestartAndAKillAndPrintsOnce)
{
    hxt::test::SetResendPauses(100, 400);
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddNetPrinter(u"Net", "127.0.0.1");
    ASSERT_FALSE(HasFatalFailure());
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "kill -9" : "restart");
        lpd.Refuse(true);
        const std::string job = Bytes(50000, killed ? 2 : 3);
        DWORD id = 0;
        if (!killed) {
            Printing p = PrintThroughSpooler(u"Net", job, 4096);
            EXPECT_FALSE(p.ended);
            id = p.id;
            hxt::test::ShutdownSpooler();
        } else {
            // Another program prints the job and is killed while the job waits.
            // No thread of the spooler runs at the fork (one could hold a lock the child needs).
            hxt::test::ShutdownSpooler();
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                Printing p = PrintThroughSpooler(u"Net", job, 4096);
                DWORD sent = p.ended ? 0 : p.id;
                (void)!write(ready[1], &sent, sizeof sent);
                while (true)
                    pause();
            }
            pollfd answer{ready[0], POLLIN, 0};
            const bool answered = ::poll(&answer, 1, 20000) == 1;
            if (answered) {
                EXPECT_EQ(read(ready[0], &id, sizeof id), ssize_t(sizeof id));
            }
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            ::close(ready[0]);
            ::close(ready[1]);
            ASSERT_TRUE(answered) << "the printing program did not report its job";
            hxt::test::RestartSpooler();
        }
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(FindSpooled(u"Net", id).failed);
        lpd.Refuse(false);
        // The spooler starts with the next program that opens a printer.
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterW(u"Net", &h, nullptr));
        ClosePrinter(h);
        ASSERT_TRUE(WaitGone(u"Net", id)) << "the queued job did not go after the start";
        EXPECT_EQ(Deliveries(lpd, job), 1u);
    }
}

// Two programs start the spooler on one store while a job waits to be sent again: each finds
// the job failed, and it goes to its printer once.
TEST_F(LprResend, TwoSpoolersOnOneStoreSendAQueuedJobOnce)
{
    hxt::test::SetResendPauses(50, 200);
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddNetPrinter(u"Net", "127.0.0.1");
    ASSERT_FALSE(HasFatalFailure());
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        lpd.Refuse(true);
        const std::string job = Bytes(3000, 10 + round);
        Printing p = PrintThroughSpooler(u"Net", job, 4096);
        EXPECT_FALSE(p.ended);
        ASSERT_NE(p.id, 0u);
        hxt::test::ShutdownSpooler();
        lpd.Refuse(false);
        // No thread of the spooler runs at the fork (one could hold a lock the child needs).
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char c = 0;
            (void)!read(go[0], &c, 1);
            HANDLE h = nullptr;
            if (OpenPrinterW(u"Net", &h, nullptr))
                ClosePrinter(h);
            const bool gone = WaitGone(u"Net", p.id);
            hxt::test::ShutdownSpooler();
            _exit(gone ? 0 : 1);
        }
        (void)!write(go[1], "g", 1);
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterW(u"Net", &h, nullptr));
        ClosePrinter(h);
        const bool gone = WaitGone(u"Net", p.id);
        int status = 0;
        waitpid(child, &status, 0);
        ::close(go[0]);
        ::close(go[1]);
        ASSERT_TRUE(gone);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Deliveries(lpd, job), 1u);
    }
}

// Two programs on one store at once: each prints jobs while a refusing peer fails some of
// them, and both send again what failed, their own and the jobs queued before they started.
// No id is handed out twice, and every job arrives once, whole.
TEST_F(LprResend, TwoProgramsPrintingAndSendingAgainOnOneStorePrintEachJobOnce)
{
    hxt::test::SetResendPauses(50, 200);
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddNetPrinter(u"Net", "127.0.0.1");
    ASSERT_FALSE(HasFatalFailure());
    lpd.Refuse(true);
    std::vector<std::string> jobs;
    std::vector<DWORD> ids;
    for (int i = 0; i < 6; ++i) {  // queued, failed, before either program starts
        jobs.push_back(Bytes(2000 + size_t(i) * 37, 200 + i));
        Printing p = PrintThroughSpooler(u"Net", jobs.back(), 4096);
        EXPECT_FALSE(p.ended);
        ids.push_back(p.id);
    }
    hxt::test::ShutdownSpooler();
    constexpr int kJobs = 20;
    auto own = [](int program, int n) { return Bytes(1500 + size_t(n) * 211, 1000 * program + n); };
    auto waitAllGone = [](const std::vector<DWORD>& all) {
        for (DWORD id : all)
            if (!WaitGone(u"Net", id, 60000))
                return false;
        return true;
    };
    // No thread of the spooler runs at the fork (one could hold a lock the child needs).
    int go[2], answer[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(answer), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c = 0;
        (void)!read(go[0], &c, 1);
        std::vector<DWORD> mine;
        for (int n = 0; n < kJobs; ++n)
            mine.push_back(PrintThroughSpooler(u"Net", own(2, n), 4096).id);
        (void)!write(answer[1], mine.data(), mine.size() * sizeof(DWORD));
        std::vector<DWORD> all = ids;
        all.insert(all.end(), mine.begin(), mine.end());
        const bool gone = waitAllGone(all);
        hxt::test::ShutdownSpooler();
        _exit(gone ? 0 : 1);
    }
    // The peer refuses and takes by turns while both print.
    std::atomic<bool> printing{true};
    std::thread turns([&] {
        for (int i = 0; printing; ++i) {
            lpd.Refuse(i % 2 == 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        lpd.Refuse(false);
    });
    (void)!write(go[1], "g", 1);
    for (int n = 0; n < kJobs; ++n) {
        jobs.push_back(own(1, n));
        ids.push_back(PrintThroughSpooler(u"Net", jobs.back(), 4096).id);
    }
    std::vector<DWORD> theirs(kJobs);
    pollfd ready{answer[0], POLLIN, 0};
    const bool answered = ::poll(&ready, 1, 60000) == 1 &&
                          read(answer[0], theirs.data(), theirs.size() * sizeof(DWORD)) ==
                              ssize_t(theirs.size() * sizeof(DWORD));
    printing = false;
    turns.join();
    const bool gone = waitAllGone(ids) && waitAllGone(theirs);
    int status = 0;
    if (!answered)
        kill(child, SIGKILL);
    waitpid(child, &status, 0);
    for (int fd : {go[0], go[1], answer[0], answer[1]})
        ::close(fd);
    ASSERT_TRUE(answered) << "the other program did not report its jobs";
    EXPECT_TRUE(gone) << "a job was not printed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int n = 0; n < kJobs; ++n) {
        jobs.push_back(own(2, n));
        ids.push_back(theirs[size_t(n)]);
    }
    std::vector<DWORD> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NE(sorted.front(), 0u) << "a job could not be made";
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "an id was handed out twice";
    for (size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(Deliveries(lpd, jobs[i]), 1u) << "job " << ids[i];
    EXPECT_TRUE(SpoolDataFiles().empty()) << SpoolDataFiles().front();
}

// A stream job deleted while it is sent again: the stream breaks off, and the printer takes
// no part of it as a job.
TEST_F(LprResend, StreamJobDeletedWhileSentAgainLeavesNoPartOfIt)
{
    hxt::test::SetResendPauses(50, 50);
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    lpd.KeepData(false);
    lpd.Refuse(true);
    Route(lpd);
    AddNetPrinter(u"Net", "127.0.0.1", 0);
    ASSERT_FALSE(HasFatalFailure());
    const std::string job = Bytes(64u << 20, 6);
    Printing p = PrintThroughSpooler(u"Net", job, 1 << 20);
    EXPECT_FALSE(p.ended);
    lpd.Refuse(false);
    bool sending = false;
    for (auto end = Clock::now() + std::chrono::seconds(20); !sending && Clock::now() < end;) {
        for (const LpdConnection& c : lpd.Connections())
            sending = sending || c.dataBytes > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(sending) << "the job was not sent again";
    ASSERT_TRUE(ControlPrinterJob(u"Net", p.id, JOB_CONTROL_DELETE));
    EXPECT_TRUE(WaitGone(u"Net", p.id, 1000));
    ASSERT_TRUE(lpd.WaitEnded(lpd.Connections().size()));
    for (const LpdConnection& c : lpd.Connections())
        EXPECT_FALSE(c.streamTaken && c.dataBytes < job.size()) << c.dataBytes << " of " << job.size();
}

// A stream job sent again to a peer that breaks the connection in the middle of the data,
// with a reset or an orderly close: the job is never taken as printed; it stays queued in
// error and goes whole, once, when the peer takes it.
TEST_F(LprResend, StreamBrokenWhileSentAgainStaysInErrorAndGoesWholeLater)
{
    hxt::test::SetResendPauses(50, 100);
    for (LpdPeer::Mode mode : {LpdPeer::Mode::ResetData, LpdPeer::Mode::CloseData}) {
        SCOPED_TRACE(mode == LpdPeer::Mode::ResetData ? "reset" : "close");
        LpdPeer lpd(LpdPeer::Mode::RefuseReceive);  // the job fails first
        ASSERT_TRUE(lpd.ok());
        Route(lpd);
        AddNetPrinter(u"Net", "127.0.0.1", 0, 5);
        ASSERT_FALSE(HasFatalFailure());
        const std::string job = Bytes(4u << 20, mode == LpdPeer::Mode::ResetData ? 20 : 21);
        Printing p = PrintThroughSpooler(u"Net", job, 1 << 16);
        EXPECT_FALSE(p.ended);
        lpd.Become(mode);
        // Two resends are broken off in the middle of their data.
        size_t broken = 0;
        for (auto end = Clock::now() + std::chrono::seconds(30); broken < 2 && Clock::now() < end;) {
            broken = 0;
            for (const LpdConnection& c : lpd.Connections())
                broken += c.ended && c.data.size() == 1000;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(broken, 2u) << "the job was not sent again";
        hxt::test::SpoolJob j = FindSpooled(u"Net", p.id);
        EXPECT_TRUE(j.failed && !j.removed) << "a broken transfer was taken as printed";
        DWORD get = 0, listed = 0;
        Statuses(u"Net", p.id, &get, &listed);
        EXPECT_TRUE((get & JOB_STATUS_ERROR) && !(get & JOB_STATUS_PRINTED)) << std::hex << get;
        lpd.Become(LpdPeer::Mode::Accept);
        ASSERT_TRUE(WaitGone(u"Net", p.id, 30000)) << "the job did not go once the peer took it";
        EXPECT_EQ(StreamDeliveries(lpd, job), 1u);
        EndCase();
    }
}

// The spooler cannot read a stream job's bytes in the middle of sending it again (its data
// file broken under it): the port breaks the transfer off and the printer takes no part of it
// as a job; the job stays queued in error and goes whole once its bytes can be read.
TEST_F(LprResend, UnreadableBytesInTheMiddleOfASendAgainBreakTheStreamOff)
{
    hxt::test::SetResendPauses(50, 100);
    LpdPeer lpd(LpdPeer::Mode::RefuseReceive);  // the job fails first
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddNetPrinter(u"Net", "127.0.0.1", 0);
    ASSERT_FALSE(HasFatalFailure());
    const std::string job = Bytes(1u << 20, 22);
    Printing p = PrintThroughSpooler(u"Net", job, 1 << 16);
    EXPECT_FALSE(p.ended);
    lpd.Hold(true);
    lpd.Become(LpdPeer::Mode::Accept);
    // The resend's first piece is read and on its way: its connection waits on the held peer.
    for (auto end = Clock::now() + std::chrono::seconds(20); lpd.Connections().size() < 2 && Clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(lpd.Connections().size(), 2u) << "the job was not sent again";
    // The job's data file becomes one that cannot be read: a folder takes its place, and back,
    // each in one step (a moment without it would be the job's end).
    const std::string data = root() + "/spool/" + std::to_string(p.id) + ".spl", away = data + ".away";
    ASSERT_EQ(mkdir(away.c_str(), 0700), 0);
    ASSERT_EQ(renameat2(AT_FDCWD, away.c_str(), AT_FDCWD, data.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
    lpd.Hold(false);
    ASSERT_TRUE(lpd.WaitEnded(2));
    const LpdConnection broken = lpd.Connections()[1];
    EXPECT_FALSE(broken.streamTaken) << "a part of the job (" << broken.data.size() << " of " << job.size()
                                     << " bytes) was ended as a whole one";
    EXPECT_LT(broken.data.size(), job.size());
    hxt::test::SpoolJob j = FindSpooled(u"Net", p.id);
    EXPECT_TRUE(j.failed && !j.removed && !j.held) << "the broken send was taken as printed";
    DWORD get = 0, listed = 0;
    Statuses(u"Net", p.id, &get, &listed);
    EXPECT_TRUE((get & JOB_STATUS_ERROR) && !(get & JOB_STATUS_PRINTED)) << std::hex << get;
    ASSERT_EQ(renameat2(AT_FDCWD, away.c_str(), AT_FDCWD, data.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
    ASSERT_EQ(rmdir(away.c_str()), 0);
    ASSERT_TRUE(WaitGone(u"Net", p.id)) << "the job did not go once its bytes could be read";
    EXPECT_EQ(StreamDeliveries(lpd, job), 1u);
}

// A program aborts its job in the middle: in stream mode the port breaks off what went, and
// in byte-count mode nothing goes; the printer takes no part of it as a job, and the job is
// not sent again.
TEST_F(LprResend, JobAbortedByItsProgramLeavesNoPartOfIt)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode ? "byte count" : "stream");
        LpdPeer lpd;
        ASSERT_TRUE(lpd.ok());
        Route(lpd);
        AddNetPrinter(u"Net", "127.0.0.1", mode);
        ASSERT_FALSE(HasFatalFailure());
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterW(u"Net", &h, nullptr));
        DOC_INFO_1W info{const_cast<LPWSTR>(u"Labels"), nullptr, nullptr};
        const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(id, 0u);
        const std::string part = Bytes(100000, 23 + mode);
        DWORD written = 0;
        EXPECT_TRUE(WritePrinter(h, const_cast<char*>(part.data()), DWORD(part.size()), &written));
        EXPECT_TRUE(AbortPrinter(h));
        ClosePrinter(h);
        if (mode == 0) {
            ASSERT_TRUE(lpd.WaitEnded(1));
            EXPECT_FALSE(lpd.Connections()[0].streamTaken) << "the aborted job's part was ended as a whole one";
        }
        EXPECT_FALSE(lpd.WaitEnded(mode == 0 ? 2 : 1, 500)) << "the aborted job was sent";
        hxt::test::SpoolJob j = FindSpooled(u"Net", id);
        EXPECT_TRUE(j.aborted && !j.failed);
        EndCase();
    }
}

// A job sent again to a peer that refuses it, and to one that never answers: the spooler's
// shutdown ends within the port's time-out (2 s here) and the job stays queued for the next
// start.
TEST_F(LprResend, ShutdownWhileAJobIsSentAgainIsBounded)
{
    hxt::test::SetResendPauses(50, 50);
    for (LpdPeer::Mode mode : {LpdPeer::Mode::RefuseReceive, LpdPeer::Mode::NeverAnswer}) {
        SCOPED_TRACE(mode == LpdPeer::Mode::NeverAnswer ? "silent" : "refusing");
        LpdPeer lpd(LpdPeer::Mode::RefuseReceive);  // the job fails first
        ASSERT_TRUE(lpd.ok());
        Route(lpd);
        AddNetPrinter(u"Net", "127.0.0.1", 1, 2);
        ASSERT_FALSE(HasFatalFailure());
        Printing p = PrintThroughSpooler(u"Net", Bytes(10000, 4), 4096);
        EXPECT_FALSE(p.ended);
        lpd.Become(mode);
        // A resend is under way: its connection has come.
        ASSERT_TRUE(lpd.WaitEnded(1, 20000));
        for (auto end = Clock::now() + std::chrono::seconds(10); lpd.Connections().size() < 2 && Clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(lpd.Connections().size(), 2u);
        std::atomic<bool> down{false};
        std::thread stop([&] {
            hxt::test::ShutdownSpooler();
            down = true;
        });
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (!down && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(down) << "the spooler did not stop";
        stop.join();
        hxt::test::SpoolJob j = FindSpooled(u"Net", p.id);
        EXPECT_TRUE(j.failed && !j.removed) << "the job left the queue at the shutdown";
        hxt::test::ClearPrintedJobs();
        hxt::test::ClearRedirects();
    }
}

// A job deleted while the spooler sends it to a peer that never answers (and whose time-out
// is long) leaves the queue within a second.
TEST_F(LprResend, DeleteEndsAJobBeingSentAgainWithinASecond)
{
    hxt::test::SetResendPauses(50, 50);
    LpdPeer lpd(LpdPeer::Mode::RefuseReceive);
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddNetPrinter(u"Net", "127.0.0.1", 1, 3);
    ASSERT_FALSE(HasFatalFailure());
    Printing p = PrintThroughSpooler(u"Net", Bytes(10000, 5), 4096);
    EXPECT_FALSE(p.ended);
    lpd.Become(LpdPeer::Mode::NeverAnswer);
    for (auto end = Clock::now() + std::chrono::seconds(20); lpd.Connections().size() < 2 && Clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(lpd.Connections().size(), 2u) << "the job was not sent again";
    ASSERT_TRUE(ControlPrinterJob(u"Net", p.id, JOB_CONTROL_DELETE));
    EXPECT_TRUE(WaitGone(u"Net", p.id, 1000)) << "the deleted job is still queued after a second";
    DWORD get = 0, listed = 0;
    Statuses(u"Net", p.id, &get, &listed);
    EXPECT_EQ(listed, 0u) << "EnumJobs still lists it";
    EXPECT_TRUE(SpoolDataFiles().empty());
}

// Stream mode to a peer that takes the whole stream and closes without its acknowledgement:
// the job is not sent again by itself; it waits in error for the user's restart, which sends
// it once more.
TEST_F(LprResend, StreamJobWithoutTheFinalWordWaitsForTheUsersRestart)
{
    hxt::test::ScopedVirtualClock clock;
    LpdPeer lpd(LpdPeer::Mode::StreamNoAck);
    ASSERT_TRUE(lpd.ok());
    Route(lpd);
    AddNetPrinter(u"Net", "127.0.0.1", 0);
    ASSERT_FALSE(HasFatalFailure());
    const std::string job = Bytes(100000, 6);
    Printing p = PrintThroughSpooler(u"Net", job, 4096);
    EXPECT_FALSE(p.ended);
    EXPECT_EQ(p.error, DWORD(ERROR_TIMEOUT));
    ASSERT_TRUE(lpd.WaitEnded(1));
    hxt::test::SpoolJob j = FindSpooled(u"Net", p.id);
    EXPECT_TRUE(j.held && !j.removed);
    EXPECT_EQ(j.statusText, u"Printer error");
    DWORD get = 0, listed = 0;
    Statuses(u"Net", p.id, &get, &listed);
    EXPECT_TRUE((get & JOB_STATUS_ERROR) && !(get & JOB_STATUS_PRINTED)) << std::hex << get;
    // Minutes pass: nobody sends it.
    for (int i = 0; i < 10; ++i)
        hxt::test::AdvanceClock(60000);
    EXPECT_FALSE(lpd.WaitEnded(2, 300));
    EXPECT_EQ(lpd.Connections().size(), 1u);
    ASSERT_TRUE(ControlPrinterJob(u"Net", p.id, JOB_CONTROL_RESTART));
    ASSERT_TRUE(lpd.WaitEnded(2));
    EXPECT_EQ(lpd.Connections()[1].data, job);
    EXPECT_FALSE(lpd.WaitEnded(3, 300));
}

// The user restarts a job while it is sent, by its program or again by the spooler: the send
// under way started before the restart, so the job goes once more after it, whether that send
// printed it or not.
TEST_F(LprResend, RestartDuringASendPrintsTheJobOnceMore)
{
    hxt::test::SetResendPauses(50, 50);
    enum class Send { Live, AgainPrinting, AgainFailing };
    for (Send send : {Send::Live, Send::AgainPrinting, Send::AgainFailing}) {
        SCOPED_TRACE(send == Send::Live            ? "its program's send"
                     : send == Send::AgainPrinting ? "a send again that prints"
                                                   : "a send again that fails");
        LpdPeer lpd;
        ASSERT_TRUE(lpd.ok());
        Route(lpd);
        AddNetPrinter(u"Net", "127.0.0.1");
        ASSERT_FALSE(HasFatalFailure());
        const std::string job = Bytes(200000, 30 + int(send));
        const size_t before = send == Send::Live ? 0 : 1;  // a first send refused
        std::atomic<DWORD> id{0};
        std::thread live;
        if (send == Send::Live) {
            lpd.Hold(true);
            live = std::thread([&] { id = PrintThroughSpooler(u"Net", job, 4096).id; });
        } else {
            lpd.Refuse(true);
            Printing p = PrintThroughSpooler(u"Net", job, 4096);
            EXPECT_FALSE(p.ended);
            id = p.id;
            lpd.Hold(true);
            lpd.RefuseNext(send == Send::AgainFailing ? 1 : 0);
            lpd.Refuse(false);
        }
        // The send's connection has come, and waits on the held peer.
        for (auto end = Clock::now() + std::chrono::seconds(20);
             lpd.Connections().size() < before + 1 && Clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(lpd.Connections().size(), before + 1) << "the job was not sent";
        DWORD jobId = 0;
        for (auto end = Clock::now() + std::chrono::seconds(10); !jobId && Clock::now() < end;) {
            for (const hxt::test::SpoolJob& j : hxt::test::PrintedJobs(u"Net"))
                jobId = j.id;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(ControlPrinterJob(u"Net", jobId, JOB_CONTROL_RESTART));
        lpd.Hold(false);
        if (live.joinable())
            live.join();
        EXPECT_EQ(id, jobId);
        ASSERT_TRUE(WaitGone(u"Net", jobId)) << "the restarted job did not print";
        EXPECT_EQ(Deliveries(lpd, job), send == Send::AgainFailing ? 1u : 2u);
        EXPECT_FALSE(lpd.WaitEnded(lpd.Connections().size() + 1, 500)) << "the job went once more than asked";
        EndCase();
    }
}

// One printer's peer refuses every job while another's prints: the healthy printer's job goes
// at once, its reserved source ports not used up by the other's retries; when the refusing
// peer answers again its 30 queued jobs drain, each once. Two peers on addresses of their
// own, port 515, in the test's own network.
TEST_F(LprResend, RefusingPrinterStarvesNoOtherAndItsJobsDrainWhenItAnswers)
{
    if (!privateNetwork_)
        GTEST_SKIP() << "no network of the test's own: port 515 of other addresses is not ours";
    hxt::test::SetResendPauses(200, 1000);
    LpdPeer refusing(LpdPeer::Mode::Accept, "127.0.0.2", 515), healthy(LpdPeer::Mode::Accept, "127.0.0.3", 515);
    if (!refusing.ok() || !healthy.ok())
        GTEST_SKIP() << "port 515 cannot be bound here";
    refusing.Refuse(true);
    refusing.KeepData(true);
    AddNetPrinter(u"Refused", "127.0.0.2");
    AddNetPrinter(u"Healthy", "127.0.0.3");
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> jobs;
    std::vector<DWORD> ids;
    for (int i = 0; i < 30; ++i) {
        jobs.push_back(Bytes(3000 + size_t(i) * 101, 100 + i));
        Printing p = PrintThroughSpooler(u"Refused", jobs.back(), 4096);
        EXPECT_FALSE(p.ended);
        ids.push_back(p.id);
    }
    // Refusals and retries for a while (several rounds of all eleven reserved ports).
    for (auto end = Clock::now() + std::chrono::seconds(30); refusing.Connections().size() < 45 && Clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(refusing.Connections().size(), 45u);
    const auto start = Clock::now();
    Printing healthyJob = PrintThroughSpooler(u"Healthy", Bytes(300000, 7), 65536);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(healthyJob.ended) << "error " << healthyJob.error;
    // A job starved of reserved ports by the other printer's retries waits for one to leave
    // TIME_WAIT (a minute) or fails; the bound leaves room for a machine whose every core is busy.
    EXPECT_LT(took, 20.0) << "the healthy printer's job waited on the refusing one's retries";
    refusing.Refuse(false);
    const auto back = Clock::now();
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_TRUE(WaitGone(u"Refused", ids[i], 30000 - int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               Clock::now() - back)
                                                               .count())))
            << "job " << i << " did not drain within 30 s";
    for (size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(Deliveries(refusing, jobs[i]), 1u) << "job " << i;
}

// Another program stops while it holds the spool store's lock, for longer than a change waits
// for it (a stuck program), as a job's end comes or as a send again of it ends: the job's
// program hears what its port said, and what happened is written once the lock is free. A
// refused job goes again once, a printed one is not sent again, not even by a restart of the
// spooler.
TEST_F(LprResend, JobEndingWhileAStuckProgramHoldsTheStoreLockPrintsOnce)
{
    hxt::test::SetResendPauses(50, 100);
    enum class End { Refused, Printed, SentAgain };
    for (End end : {End::Refused, End::Printed, End::SentAgain}) {
        SCOPED_TRACE(end == End::Refused ? "refused" : end == End::Printed ? "printed" : "sent again");
        LpdPeer lpd;
        ASSERT_TRUE(lpd.ok());
        lpd.Refuse(end != End::Printed);
        Route(lpd);
        AddNetPrinter(u"Net", "127.0.0.1");
        ASSERT_FALSE(HasFatalFailure());
        hxt::test::SetStoreLockWait(300);
        const std::string job = Bytes(30000, 40 + int(end));
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterW(u"Net", &h, nullptr));
        DOC_INFO_1W info{const_cast<LPWSTR>(u"Labels"), nullptr, nullptr};
        const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(id, 0u);
        DWORD written = 0;
        EXPECT_TRUE(WritePrinter(h, const_cast<char*>(job.data()), DWORD(job.size()), &written));
        // The stuck program's hold: a lock of the store's folder of its own.
        const int stuck = ::open((root() + "/spool").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (end != End::SentAgain) {
            ASSERT_EQ(flock(stuck, LOCK_EX), 0);
        }
        const BOOL ended = EndDocPrinter(h);
        const DWORD error = GetLastError();
        ClosePrinter(h);
        EXPECT_EQ(ended, end == End::Printed ? TRUE : FALSE) << "error " << error;
        if (end != End::Printed) {
            EXPECT_NE(error, DWORD(ERROR_WRITE_FAULT)) << "the port's refusal was not what the program heard";
        }
        if (end == End::SentAgain) {  // the job's send again waits on the held peer
            lpd.Hold(true);
            lpd.Refuse(false);
            for (auto until = Clock::now() + std::chrono::seconds(20); lpd.Connections().size() < 2 && Clock::now() < until;)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(lpd.Connections().size(), 2u) << "the job was not sent again";
            ASSERT_EQ(flock(stuck, LOCK_EX), 0);
            lpd.Hold(false);
            ASSERT_TRUE(lpd.WaitEnded(2));
            // The sender's writes after the send wait for the lock and give up meanwhile (a
            // time given, not a state: a shorter one only lets the test pass unproved).
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        ::close(stuck);
        lpd.Refuse(false);
        // What happened is written once the lock is free: a refused job goes again, a printed
        // one stays printed.
        hxt::test::SpoolJob j;
        for (auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until;) {
            j = FindSpooled(u"Net", id);
            if (j.finished && !j.failed)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(j.finished && !j.failed && !j.aborted) << "what happened to the job was never written";
        EXPECT_EQ(Deliveries(lpd, job), 1u);
        // A start of the spooler sends nothing again.
        hxt::test::RestartSpooler();
        HANDLE again = nullptr;
        ASSERT_TRUE(OpenPrinterW(u"Net", &again, nullptr));
        ClosePrinter(again);
        EXPECT_FALSE(lpd.WaitEnded(lpd.Connections().size() + 1, 1000)) << "the job went once more";
        EXPECT_EQ(Deliveries(lpd, job), 1u);
        EndCase();
    }
}

// The spooler starts while a stuck program holds the store's lock: its sweep of what the last
// run left cannot be made, and is made by the next call once the lock is free, so that the job
// that waited to be sent again goes, once.
TEST_F(LprResend, StartKeptFromTheStoreByAStuckProgramSweepsAtTheNextCall)
{
    hxt::test::SetResendPauses(50, 100);
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    lpd.Refuse(true);
    Route(lpd);
    AddNetPrinter(u"Net", "127.0.0.1");
    ASSERT_FALSE(HasFatalFailure());
    const std::string job = Bytes(20000, 50);
    Printing p = PrintThroughSpooler(u"Net", job, 4096);
    EXPECT_FALSE(p.ended);
    hxt::test::ShutdownSpooler();
    lpd.Refuse(false);
    hxt::test::SetStoreLockWait(300);
    const int stuck = ::open((root() + "/spool").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(stuck, LOCK_EX), 0);
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(u"Net", &h, nullptr));
    ClosePrinter(h);
    ::close(stuck);
    EXPECT_TRUE(FindSpooled(u"Net", p.id).failed);
    ASSERT_TRUE(OpenPrinterW(u"Net", &h, nullptr));
    ClosePrinter(h);
    ASSERT_TRUE(WaitGone(u"Net", p.id, 10000)) << "the queued job did not go after the start";
    EXPECT_EQ(Deliveries(lpd, job), 1u);
}

// A job's end that a stuck program kept from the store waits to be written when the spooler
// stops: the stop writes it (the lock free by then), and the refused job goes at the next
// start, once.
TEST_F(LprResend, EndKeptFromTheStoreIsWrittenAtTheStopAndTheJobGoesAtTheNextStart)
{
    hxt::test::SetResendPauses(60000, 60000);  // no write of it is tried again before the stop
    LpdPeer lpd;
    ASSERT_TRUE(lpd.ok());
    lpd.Refuse(true);
    Route(lpd);
    AddNetPrinter(u"Net", "127.0.0.1");
    ASSERT_FALSE(HasFatalFailure());
    hxt::test::SetStoreLockWait(300);
    const std::string job = Bytes(20000, 60);
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Net", &h, nullptr));
    DOC_INFO_1W info{const_cast<LPWSTR>(u"Labels"), nullptr, nullptr};
    const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(id, 0u);
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>(job.data()), DWORD(job.size()), &written));
    const int stuck = ::open((root() + "/spool").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(stuck, LOCK_EX), 0);
    EXPECT_FALSE(EndDocPrinter(h));
    ::close(stuck);
    ClosePrinter(h);
    EXPECT_FALSE(FindSpooled(u"Net", id).finished);
    hxt::test::ShutdownSpooler();
    hxt::test::SpoolJob j = FindSpooled(u"Net", id);
    EXPECT_TRUE(j.finished && j.failed && !j.aborted) << "the job's end was lost at the stop";
    hxt::test::SetResendPauses(50, 100);
    lpd.Refuse(false);
    ASSERT_TRUE(OpenPrinterW(u"Net", &h, nullptr));
    ClosePrinter(h);
    ASSERT_TRUE(WaitGone(u"Net", id, 10000)) << "the job did not go at the next start";
    EXPECT_EQ(Deliveries(lpd, job), 1u);
}

}  // namespace
}  // namespace lprtest
