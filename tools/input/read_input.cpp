#include "read_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/huge_pages.h"

namespace hxt::tools {

namespace {

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::string SizeText(size_t bytes)
{
    if (bytes >= (size_t(1) << 30) && bytes % (size_t(1) << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (size_t(1) << 20) && bytes % (size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

bool ReadInput(const std::string& path, const InputLimits& limits, std::vector<uint8_t>* bytes, std::string* error)
{
    // Not blocking: opening a FIFO for reading would wait for a writer.
    const Fd f{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (f.fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(f.fd, &st) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = path + " is a folder, not a file";
        return false;
    }
    const bool regular = S_ISREG(st.st_mode);
    const std::string tooLarge = path + " is larger than " + SizeText(limits.maxBytes) + ", the most this program reads";
    // A device never ends (/dev/zero, /dev/urandom) or is no file to read: refused before
    // anything is read from it.
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        *error = path + " is a device, not a file; give a file";
        return false;
    }
    if (!regular && !limits.streams) {
        *error = path + " is not a regular file; give a file";
        return false;
    }
    if (regular && uint64_t(st.st_size) > limits.maxBytes) {
        *error = tooLarge;
        return false;
    }
    if (regular) {
        fcntl(f.fd, F_SETFL, fcntl(f.fd, F_GETFL) & ~O_NONBLOCK);
        // Room for the whole file at once, so that its bytes are copied once, on huge pages
        // where the system gives them (a document of pictures is megabytes).
        bytes->reserve(size_t(st.st_size));
        hxt::AdviseHugePages(bytes->data(), bytes->capacity());
    }
    const bool fifo = S_ISFIFO(st.st_mode);
    bool any = false;
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = read(f.fd, buf, sizeof buf);
        if (n > 0) {
            any = true;
            if (bytes->size() + size_t(n) > limits.maxBytes) {
                *error = tooLarge;
                bytes->clear();
                return false;
            }
            bytes->insert(bytes->end(), buf, buf + n);
            continue;
        }
        if (n == 0) {
            // A FIFO read without blocking ends at once while no program writes to it.
            if (fifo && !any) {
                *error = path + " is a FIFO that no program writes to; start the writer first or give a file";
                return false;
            }
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p{f.fd, POLLIN, 0};
            const int ready = poll(&p, 1, limits.idleSeconds * 1000);
            if (ready == 0) {
                *error = path + " sent nothing for " + std::to_string(limits.idleSeconds) + " seconds";
                return false;
            }
            if (ready < 0 && errno != EINTR) break;
            continue;
        }
        break;
    }
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
}

}  // namespace hxt::tools
