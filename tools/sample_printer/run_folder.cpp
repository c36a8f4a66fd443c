#include "run_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

const char kRunLock[] = ".run-lock";

namespace {

// A folder of a run that has not taken its lock yet is this young at most.
constexpr time_t kUnlockedGrace = 120;

// Removes prefix-* folders of this user in folder whose run is gone: their lock can be taken,
// or they have none and are older than a starting run can be.
void SweepIn(const fs::path& folder, const std::string& prefix)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 7 || name.compare(0, prefix.size() + 1, prefix + "-") != 0)
            continue;
        struct stat st{};
        if (lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
            continue;
        const std::string lock = (it->path() / kRunLock).string();
        const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        bool gone = false;
        if (fd >= 0) {
            gone = flock(fd, LOCK_EX | LOCK_NB) == 0;
            close(fd);
        } else {
            gone = errno == ENOENT && time(nullptr) - st.st_mtime > kUnlockedGrace;
        }
        if (gone) {
            std::error_code rm;
            fs::remove_all(it->path(), rm);
        }
    }
}

}  // namespace

void SweepLeftovers(const char* prefix)
{
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (!ec)
        SweepIn(tmp, prefix);
}

RunFolder::RunFolder(const char* prefix)
{
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (ec) {
        const char* env = getenv("TMPDIR");
        error_ = std::string("no temporary folder") + (env ? std::string(" (TMPDIR is ") + env + ")" : "") + ": " +
                 ec.message();
        return;
    }
    SweepIn(tmp, prefix);
    std::string tmpl = (tmp / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) {
        error_ = "cannot make a folder in " + tmp.string() + ": " + std::strerror(errno);
        return;
    }
    // The lock is taken under another name and then put in place, so that another run's sweep
    // never finds it there and not yet held (it would take it and remove this folder).
    const std::string lock = tmpl + "/" + kRunLock, fresh = lock + ".new";
    lock_ = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lock_ < 0 || flock(lock_, LOCK_EX) != 0 || rename(fresh.c_str(), lock.c_str()) != 0) {
        error_ = "cannot make a folder in " + tmp.string() + ": " + std::strerror(errno);
        if (lock_ >= 0)
            close(lock_), lock_ = -1;
        fs::remove_all(tmpl, ec);
        return;
    }
    path_ = tmpl;
}

RunFolder::~RunFolder()
{
    std::error_code ec;
    if (!path_.empty())
        fs::remove_all(path_, ec);
    if (lock_ >= 0)
        close(lock_);
}
