// The job files of the spooler.
#include "jobstore.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "win/codepage.h"
#include "win/sandbox.h"

namespace hxt::spool {
namespace {

std::string FolderName() { return hxt::sandbox::Root() + "/spool"; }

std::string Folder()
{
    std::string dir = FolderName();
    hxt::sandbox::MakeParents(dir + "/x");
    return dir;
}

std::string FileName(const std::string& folder, DWORD id, const char* ext) { return folder + "/" + std::to_string(id) + ext; }

std::string PathOf(DWORD id, const char* ext) { return FileName(Folder(), id, ext); }

// Texts are kept as UTF-8 with newlines and percents escaped.
std::string Escape(const std::u16string& text)
{
    std::string out;
    for (char c : hxt::Utf16ToUtf8(text)) {
        if (c == '%' || c == '\n' || c == '\r') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

std::u16string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::strtoul(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return hxt::Utf8ToUtf16(out);
}

// Writes a job's description as a new file renamed into place; false with errno set when it
// could not (ENOMEM when memory ran out), and then no new file is left.
bool WriteInfo(DWORD id, const std::u16string& printer, const hxt::test::SpoolJob& job)
{
    const char* state = job.aborted ? "aborted" : job.finished ? "finished" : "open";
    // A name of the writer's own: two programs writing one job never share a new file.
    static std::atomic<unsigned> writes{0};
    std::string path, tmp;
    try {
        path = PathOf(id, ".shd");
        tmp = path + "." + std::to_string(getpid()) + "." + std::to_string(++writes) + ".tmp";
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << "printer=" << Escape(printer) << "\ndocument=" << Escape(job.document) << "\nstate=" << state << "\n";
        if (!job.statusText.empty())
            f << "status=" << Escape(job.statusText) << "\n";
        if (job.paused)
            f << "paused=1\n";
        if (job.removed)
            f << "removed=1\n";
        if (job.deleting)
            f << "deleting=1\n";
        if (job.failed)
            f << "failed=1\n";
        if (job.held)
            f << "held=1\n";
        if (job.restart)
            f << "restart=1\n";
        if (job.owner)
            f << "owner=" << job.owner << "\n";
        f.flush();
        if (!f) {
            f.close();
            std::remove(tmp.c_str());  // no half-written description is left behind
            return false;
        }
    } catch (...) {
        // The stream's buffer or a line found no memory; its file, if opened, is closed.
        if (!tmp.empty())
            std::remove(tmp.c_str());
        errno = ENOMEM;
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    std::remove(tmp.c_str());
    return false;
}

bool ReadInfo(DWORD id, hxt::test::SpoolJob& job, std::u16string& printer)
{
    std::ifstream f(PathOf(id, ".shd"), std::ios::binary);
    if (!f)
        return false;
    std::string line, state;
    while (std::getline(f, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "printer")
            printer = Unescape(value);
        else if (key == "document")
            job.document = Unescape(value);
        else if (key == "state")
            state = value;
        else if (key == "status")
            job.statusText = Unescape(value);
        else if (key == "paused")
            job.paused = value == "1";
        else if (key == "removed")
            job.removed = value == "1";
        else if (key == "deleting")
            job.deleting = value == "1";
        else if (key == "failed")
            job.failed = value == "1";
        else if (key == "held")
            job.held = value == "1";
        else if (key == "restart")
            job.restart = value == "1";
        else if (key == "owner")
            job.owner = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
    }
    job.id = id;
    job.finished = state == "finished" || state == "aborted";
    job.aborted = state == "aborted";
    return true;
}

// The ids of the jobs that have a description, in order.
std::vector<DWORD> JobIds()
{
    std::vector<DWORD> ids;
    if (DIR* d = opendir(Folder().c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".shd") == 0)
                ids.push_back(DWORD(std::strtoul(name.c_str(), nullptr, 10)));
        }
        closedir(d);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The store's lock across programs (a lock on its folder), held by every change of the store:
// a job's creation with the id counter, each change of a description, a job's end and the
// removal of jobs. What it keeps to:
// - One holder at a time across every program on the store, and no holder keeps it past its
//   change (a few small files): it is never held across a port's or a monitor's call.
// - A program killed while it holds it lets go of it with its end (the lock dies with the
//   descriptor), so a kill -9 never leaves the store locked.
// - Bounded: a caller waits for it at most kStoreLockWait on the host's clock, then its change
//   fails (ETIMEDOUT) instead of waiting for good.
constexpr auto kStoreLockWait = std::chrono::seconds(10);
std::atomic<long> storeLockWaitMs{0};  // a test's own bound, 0 for kStoreLockWait

class StoreLock {
public:
    StoreLock() : fd_(open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd_ < 0)
            return;
        const long testWait = storeLockWaitMs;
        const auto end = std::chrono::steady_clock::now() +
                         (testWait ? std::chrono::milliseconds(testWait) : std::chrono::milliseconds(kStoreLockWait));
        for (auto pause = std::chrono::microseconds(200); flock(fd_, LOCK_EX | LOCK_NB) != 0;) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= end) {
                const int err = errno == EWOULDBLOCK ? ETIMEDOUT : errno;
                close(fd_);
                fd_ = -1;
                errno = err;
                return;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(10000));
        }
    }
    ~StoreLock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    // Whether the lock is held; errno says why not.
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace

namespace {

DWORD CreateJobFiles(const std::u16string& printer, const std::u16string& document)
{
    // The counter moves on only once the job's files are made, all under the store's lock: a
    // try that fails (a full disk) leaves no file of its own and gives the next try the same
    // id. An id whose files exist (a counter behind the jobs, or wrapped) is passed over, so
    // that no job is ever made over another. The counter is rewritten in place, its new digits
    // first and then its length, so that no moment leaves it empty.
    std::string dir = Folder();
    StoreLock hold;
    if (!hold.held())
        return 0;
    int fd = open((dir + "/next-id").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    char buf[16] = {};
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    const unsigned long next = n > 0 ? std::strtoul(buf, nullptr, 10) : 0;
    DWORD id = DWORD(next ? next : 1);
    int err = 0, file = -1;
    // What may find no memory comes before the job's files are made: then nothing is left but
    // the counter's open file, which the caller's guard cannot see.
    std::string spl, shd;
    hxt::test::SpoolJob job;
    try {
        job.document = document;
        for (unsigned tries = 0;; ++tries) {
            struct stat st {};
            spl = PathOf(id, ".spl"), shd = PathOf(id, ".shd");
            if (stat(shd.c_str(), &st) != 0 && errno == ENOENT) {
                file = open(spl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (file >= 0 || errno != EEXIST)
                    break;
            }
            if (tries == 1u << 20) {  // no free id in reach: the store is full
                errno = ENOSPC;
                break;
            }
            id = id + 1 ? id + 1 : 1;
        }
    } catch (...) {
        close(fd);
        errno = ENOMEM;
        return 0;
    }
    job.owner = uint32_t(getpid());
    if (file < 0) {
        err = errno;
        close(fd);
        errno = err;
        return 0;
    }
    close(file);
    errno = 0;
    if (!WriteInfo(id, printer, job))
        err = errno ? errno : EIO;
    if (!err) {
        const std::string text = std::to_string(id + 1 ? id + 1 : 1);
        if (pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size()) || ftruncate(fd, off_t(text.size())) != 0)
            err = errno ? errno : EIO;
    }
    if (err) {
        unlink(shd.c_str());
        unlink(spl.c_str());
        id = 0;
    }
    close(fd);
    errno = err;
    return id;
}

}  // namespace

// Makes a new job's files; 0 with errno set when it could not (ENOMEM when memory ran out),
// and then no file of the job is left and the counter has not moved on.
DWORD CreateJob(const std::u16string& printer, const std::u16string& document)
{
    try {
        return CreateJobFiles(printer, document);
    } catch (...) {
        errno = ENOMEM;  // the store's folder or lock found no memory; no file was made yet
        return 0;
    }
}

bool AppendJob(DWORD id, const BYTE* data, size_t size, int& file)
{
    // The job's file was made with the job: a missing folder fails the open as a missing file
    // does, without making the folder on every write.
    if (file < 0)
        file = open(FileName(FolderName(), id, ".spl").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (file < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(file, data + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // A file removed since it was opened (its job cleared away) keeps none of the bytes.
    struct stat st {};
    if (done != size || fstat(file, &st) != 0 || st.st_nlink == 0) {
        close(file);
        file = -1;
        return false;
    }
    return true;
}

namespace {

// Changes a description under the store's lock held by the caller; whether the change took
// the job off the queue. false when the job is unknown or the change cannot be written.
bool ChangeLocked(DWORD id, const std::function<void(hxt::test::SpoolJob&)>& change, bool& removedNow)
{
    hxt::test::SpoolJob job;
    std::u16string printer;
    removedNow = false;
    if (!ReadInfo(id, job, printer))
        return false;
    const bool wasRemoved = job.removed;
    change(job);
    if (!WriteInfo(id, printer, job))
        return false;
    removedNow = job.removed && !wasRemoved;
    if (removedNow)  // a job off the queue keeps no data; its description answers for it a while
        unlink(PathOf(id, ".spl").c_str());
    return true;
}

// The descriptions of removed jobs but the newest `keep` go, under the store's lock.
void ForgetRemovedLocked(size_t keep)
{
    std::vector<DWORD> removed;
    for (DWORD id : JobIds()) {
        hxt::test::SpoolJob job;
        std::u16string printer;
        if (id && ReadInfo(id, job, printer) && job.removed)
            removed.push_back(id);
    }
    for (size_t i = 0; i + keep < removed.size(); ++i) {  // the oldest first
        unlink(PathOf(removed[i], ".shd").c_str());
        unlink(PathOf(removed[i], ".spl").c_str());
    }
}

// Every 16th removal forgets the oldest removed jobs.
void Removed()
{
    static std::atomic<unsigned> removals{0};
    if (++removals % 16 == 0)
        ForgetRemovedJobs(kRemovedKept);
}

}  // namespace

bool FinishJob(DWORD id, bool aborted, const std::function<void(hxt::test::SpoolJob&)>& more)
{
    auto finish = [aborted, &more](hxt::test::SpoolJob& job) {
        job.finished = true;
        job.aborted = aborted;
        if (more)
            more(job);
    };
    bool removedNow = false, ok;
    {
        StoreLock hold;
        if (!hold.held())
            return false;
        ok = ChangeLocked(id, finish, removedNow);
        // A full disk: an aborted job gives up its data so that it is not left open.
        if (!ok && aborted && truncate(PathOf(id, ".spl").c_str(), 0) == 0)
            ok = ChangeLocked(id, finish, removedNow);
    }
    if (removedNow)
        Removed();
    return ok;
}

bool UpdateJob(DWORD id, const std::function<void(hxt::test::SpoolJob&)>& change)
{
    bool removedNow = false;
    {
        StoreLock hold;
        if (!hold.held() || !ChangeLocked(id, change, removedNow))
            return false;
    }
    if (removedNow)
        Removed();
    return true;
}

void ForgetRemovedJobs(size_t keep)
{
    StoreLock hold;
    if (hold.held())
        ForgetRemovedLocked(keep);
}

bool FindJob(DWORD id, hxt::test::SpoolJob& job, std::u16string& printer) { return id && ReadInfo(id, job, printer); }

bool ReadJobBytes(DWORD id, uint64_t offset, BYTE* out, size_t size, size_t& got)
{
    got = 0;
    int fd = open(PathOf(id, ".spl").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    while (got < size) {
        ssize_t n = pread(fd, out + got, size - got, off_t(offset + got));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    close(fd);
    return ok;
}

int ClaimJob(DWORD id)
{
    int fd = open(PathOf(id, ".spl").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kClaimGone;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return kClaimBusy;
    }
    return fd;
}

void ReleaseJob(int claim)
{
    if (claim >= 0)
        close(claim);
}

std::vector<hxt::test::SpoolJob> ListJobs(const std::u16string& printer, bool withBytes)
{
    std::vector<hxt::test::SpoolJob> out;
    for (DWORD id : JobIds()) {
        hxt::test::SpoolJob job;
        std::u16string owner;
        if (!id || !ReadInfo(id, job, owner) || (!printer.empty() && owner != printer))
            continue;
        struct stat st {};
        if (withBytes && stat(PathOf(id, ".spl").c_str(), &st) == 0 && st.st_size > 0) {
            job.bytes.resize(size_t(st.st_size));
            size_t got = 0;
            ReadJobBytes(id, 0, job.bytes.data(), job.bytes.size(), got);
            job.bytes.resize(got);
        }
        out.push_back(std::move(job));
    }
    return out;
}

// The new descriptions a killed program left unfinished ("<id>.shd.<pid>.<n>.tmp"); those of
// a live program are its own. And a data file without its description: a program killed
// while it made the job (under the store's lock, which the caller holds, so none is being
// made now).
static void RemoveLeftWrites()
{
    std::vector<std::string> left;
    if (DIR* d = opendir(Folder().c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            const size_t digits = name.find_first_not_of("0123456789");
            if (digits && digits != std::string::npos && name.compare(digits, std::string::npos, ".spl") == 0) {
                struct stat st {};
                if (stat((Folder() + "/" + name.substr(0, digits) + ".shd").c_str(), &st) != 0 && errno == ENOENT)
                    left.push_back(name);
                continue;
            }
            const size_t at = name.find(".shd.");
            if (at == std::string::npos || name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0)
                continue;
            const pid_t pid = pid_t(std::strtol(name.c_str() + at + 5, nullptr, 10));
            if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH))
                left.push_back(name);
        }
        closedir(d);
    }
    for (const std::string& name : left)
        unlink((Folder() + "/" + name).c_str());
}

bool SweepLeftJobs(std::vector<DWORD>& resend)
{
    resend.clear();
    StoreLock hold;
    if (!hold.held())
        return false;
    ForgetRemovedLocked(0);
    RemoveLeftWrites();
    for (DWORD id : JobIds()) {
        hxt::test::SpoolJob job;
        std::u16string printer;
        if (!id || !ReadInfo(id, job, printer))
            continue;
        if (job.finished && !job.aborted && job.failed && !job.held && !job.removed)
            resend.push_back(id);
        // An open job whose program is gone will never be ended.
        const bool orphan = !job.finished && (!job.owner || (kill(pid_t(job.owner), 0) != 0 && errno == ESRCH));
        if (orphan) {
            truncate(PathOf(id, ".spl").c_str(), 0);
            job.finished = job.aborted = true;
            WriteInfo(id, printer, job);
        } else if (job.aborted) {
            truncate(PathOf(id, ".spl").c_str(), 0);
        }
    }
    return true;
}

void RemoveAllJobs()
{
    std::string dir = Folder();
    StoreLock hold;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && name != "next-id")
                unlink((dir + "/" + name).c_str());
        }
        closedir(d);
    }
}

}  // namespace hxt::spool

namespace hxt::test {

void SetStoreLockWait(DWORD ms) { hxt::spool::storeLockWaitMs = long(ms); }

}  // namespace hxt::test
