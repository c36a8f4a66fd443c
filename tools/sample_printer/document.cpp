#include "document.h"
#include "interrupt.h"
#include "read_input.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// pstoedit's metafiles: 20 units a point (its scale option), y growing downwards from the
// page's bottom edge at 0, one unit a pixel of the reference device the header names.
constexpr double kUnitsPerPoint = 20;
// The largest document read.
constexpr size_t kMaxDocumentBytes = size_t(256) << 20;
// How long one conversion may take.
constexpr int kSecondsPerRun = 300;

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// Ends a child's process group: asked first, forced when it does not end within a second.
void EndGroup(pid_t pid)
{
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        const timespec tick{0, 10 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
    kill(-pid, SIGKILL);
}

// Runs a program found on PATH with an argument vector and no shell, in a process group of
// its own with its temporary files in `tmp`; its exit status (-1 when it could not start,
// was killed or ran out of time, kInterrupted when the run was interrupted and the program
// ended) and what it wrote to stdout and stderr.
constexpr int kInterrupted = -2;
int Run(std::vector<std::string> args, const std::string& tmp, std::string* out, std::string* err)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        const std::string name = v.substr(0, v.find('='));
        if (name != "TMPDIR" && name != "TEMP" && name != "TMP")
            vars.push_back(v);
    }
    for (const char* name : {"TMPDIR", "TEMP", "TMP"})
        vars.push_back(std::string(name) + "=" + tmp);
    std::vector<char*> envp;
    for (auto& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    int o[2], e[2];
    if (pipe2(o, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(e, O_CLOEXEC) != 0) {
        close(o[0]), close(o[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, o[1], 1);
    posix_spawn_file_actions_adddup2(&actions, e[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(o[1]), close(e[1]);
    if (spawned != 0) {
        close(o[0]), close(e[0]);
        return -1;
    }
    const double deadline = Now() + kSecondsPerRun;
    pollfd fds[2] = {{o[0], POLLIN, 0}, {e[0], POLLIN, 0}};
    std::string* to[2] = {out, err};
    int open = 2;
    bool late = false, stopped = false;
    while (open > 0) {
        if (Interrupted()) {
            stopped = true;
            break;
        }
        const double left = deadline - Now();
        if (left <= 0) {
            late = true;
            break;
        }
        const int n = poll(fds, 2, int(std::min(left, 1.0) * 1000) + 1);
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t k = read(fds[i].fd, buf, sizeof buf);
            if (k > 0) {
                if (to[i] && to[i]->size() < (1u << 20))
                    to[i]->append(buf, size_t(k));
            } else if (k == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    if (late || stopped)
        EndGroup(pid);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped)
        return kInterrupted;
    if (late) {
        if (err)
            *err += "ran for more than " + std::to_string(kSecondsPerRun) + " seconds and was stopped\n";
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, b.data() + at, 4);
    return v;
}

void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    if (at + 4 <= b.size())
        std::memcpy(b.data() + at, &v, 4);
}

// A converter's messages for an error: the interpreter's own error line ("Error: /undefined
// in foo") when it printed one, the last lines otherwise.
std::string Tail(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Error: ", 0) == 0)
            return line.substr(7) + " (a PostScript error in the document; correct the document or print another)";
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == ' '))
        t.pop_back();
    if (t.size() > 600)
        t = "..." + t.substr(t.size() - 600);
    return t;
}

// Whether a folder takes no more data (a full disk, a quota, a file size limit): a probe of
// 1 MiB written there fails for want of space.
bool NoRoomIn(const fs::path& folder)
{
    const std::string probe = (folder / "room-probe").string();
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == ENOSPC || errno == EDQUOT;
    static const char block[65536] = {};
    int err = 0;
    for (int i = 0; i < 16 && !err; ++i)
        if (write(fd, block, sizeof block) != ssize_t(sizeof block))
            err = errno ? errno : ENOSPC;
    close(fd);
    unlink(probe.c_str());
    return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

// What a converter said that the printed page will lack: images and clipping the metafile
// does not carry.
std::string Losses(const std::string& said)
{
    std::istringstream in(said);
    std::string line, out;
    while (std::getline(in, line)) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (lower.find("image") != std::string::npos || lower.find("clip") != std::string::npos)
            out += (out.empty() ? "" : "; ") + line;
    }
    return out;
}

// A temporary folder that goes with its contents.
struct TempDir {
    fs::path path;
    TempDir()
    {
        std::error_code ec;
        std::string tmpl = (fs::temp_directory_path(ec) / "hxtdoc-XXXXXX").string();
        if (!ec && mkdtemp(tmpl.data()))
            path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

// The page sizes (points) of a PostScript or PDF file, page by page, as Ghostscript sets
// them up.
bool PageSizes(const std::string& file, const std::string& tmp, std::vector<std::pair<double, double>>* sizes,
               std::string* error)
{
    std::string out, err;
    const int rc = Run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", "-c",
                        "<< /EndPage { exch pop 2 ne { currentpagedevice /PageSize get { = } forall } if true } >> "
                        "setpagedevice",
                        "-f", file},
                       tmp, &out, &err);
    if (rc == kInterrupted) {
        *error = "interrupted";
        return false;
    }
    if (rc != 0) {
        *error = rc < 0 && err.empty() ? "cannot run gs (Ghostscript); install the ghostscript package"
                                       : "gs cannot read " + file + ": " + Tail(err + out);
        return false;
    }
    std::istringstream in(out);
    double w = 0, h = 0;
    while (in >> w >> h)
        if (w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h))
            sizes->push_back({w, h});
    if (sizes->empty()) {
        *error = file + " has no pages";
        return false;
    }
    return true;
}

bool Convert(const std::string& file, bool pdf, std::vector<DocumentPage>* pages, std::string* error,
             std::string* notes)
{
    // The converters' own temporary files go into the run's folder too, and go with it.
    TempDir dir;
    if (dir.path.empty()) {
        *error = "cannot make a temporary folder; set TMPDIR to a writable folder";
        return false;
    }
    std::vector<std::pair<double, double>> sizes;
    if (!PageSizes(file, dir.path.string(), &sizes, error))
        return false;
    // -pta: each character placed where the document puts it, not spaced evenly.
    std::vector<std::string> args = {"pstoedit", "-q", "-split", "-pta", "-xscale", "20", "-yscale", "20"};
    if (pdf)
        args.insert(args.end(), {"-psarg", "-dNEWPDF=false"});  // its PDF reader hands pstoedit the drawing
    args.insert(args.end(), {"-f", "emf:-OO", file, (dir.path / "page%d.emf").string()});
    std::string out, err;
    const int rc = Run(args, dir.path.string(), &out, &err);
    if (rc == kInterrupted) {
        *error = "interrupted";
        return false;
    }
    if (rc != 0) {
        *error = rc < 0 && err.empty() ? "cannot run pstoedit; install the pstoedit package"
                 : NoRoomIn(dir.path)  ? "pstoedit cannot convert " + file + ": the temporary folder " +
                                            dir.path.parent_path().string() +
                                            " has no room (its disk is full or a file size limit was reached); "
                                            "free space there, or set TMPDIR to a folder with room"
                                       : "pstoedit cannot convert " + file + ": " + Tail(err + out);
        return false;
    }
    const std::string lost = Losses(err + out);
    if (!lost.empty() && notes)
        *notes = "pstoedit could not carry parts of " + file +
                 " (images or clipping, which its metafiles do not hold): those parts of the pages will not print (" +
                 lost + ")";
    for (size_t i = 0; i < sizes.size(); ++i) {
        DocumentPage page;
        const fs::path emf = dir.path / ("page" + std::to_string(i + 1) + ".emf");
        std::string why;
        if (!hxt::tools::ReadInput(emf.string(), {kMaxDocumentBytes}, &page.emf, &why) || page.emf.size() < 108) {
            *error = "pstoedit wrote no page " + std::to_string(i + 1) + " of " + std::to_string(sizes.size()) + " for " +
                     file + (why.empty() ? "" : " (" + why + ")");
            return false;
        }
        // The frame is the page: its corners in the reference device's pixels, in hundredths of a
        // millimetre as the header's device size and millimetres give them.
        const int32_t devX = int32_t(U32(page.emf, 72)), devY = int32_t(U32(page.emf, 76));
        const int32_t mmX = int32_t(U32(page.emf, 80)), mmY = int32_t(U32(page.emf, 84));
        if (devX <= 0 || devY <= 0 || mmX <= 0 || mmY <= 0) {
            *error = "pstoedit wrote a page without a reference device";
            return false;
        }
        const double kx = 100.0 * mmX / devX, ky = 100.0 * mmY / devY;
        const double w = sizes[i].first * kUnitsPerPoint, h = sizes[i].second * kUnitsPerPoint;
        PutI32(page.emf, 24, 0);
        PutI32(page.emf, 28, int32_t(std::lround(-h * ky)));
        PutI32(page.emf, 32, int32_t(std::lround(w * kx)));
        PutI32(page.emf, 36, 0);
        page.width = w * kx, page.height = h * ky;
        pages->push_back(std::move(page));
    }
    return true;
}

}  // namespace

bool LoadDocument(const std::string& path, std::vector<DocumentPage>* pages, std::string* error, std::string* notes)
{
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        *error = path + " is a folder, not a document";
        return false;
    }
    // The converters read the file again by its name: only a regular file will do.
    std::vector<uint8_t> bytes;
    if (!hxt::tools::ReadInput(path, {kMaxDocumentBytes}, &bytes, error))
        return false;
    // A name that starts with '-' would read as an option to the programs.
    const std::string file = !path.empty() && path[0] == '-' ? "./" + path : path;
    auto starts = [&](const char* magic) { return bytes.size() >= std::strlen(magic) && std::memcmp(bytes.data(), magic, std::strlen(magic)) == 0; };
    if (U32(bytes, 0) == 1 && U32(bytes, 40) == 0x464D4520u) {
        DocumentPage page;
        const int32_t l = int32_t(U32(bytes, 24)), t = int32_t(U32(bytes, 28));
        const int32_t r = int32_t(U32(bytes, 32)), b = int32_t(U32(bytes, 36));
        page.width = double(r) - l, page.height = double(b) - t;
        page.emf = std::move(bytes);
        pages->push_back(std::move(page));
        return true;
    }
    if (starts("%PDF"))
        return Convert(file, true, pages, error, notes);
    if (starts("%!"))
        return Convert(file, false, pages, error, notes);
    *error = path + " is not an EMF, PostScript or PDF file";
    return false;
}

FitRect FitPage(const DocumentPage& page, int32_t width, int32_t height)
{
    if (page.width <= 0 || page.height <= 0)
        return FitRect{0, 0, width, height};  // no frame to keep the aspect of
    const double s = std::min(width / page.width, height / page.height);
    const double w = page.width * s, h = page.height * s;
    const int32_t l = int32_t(std::lround((width - w) / 2)), t = int32_t(std::lround((height - h) / 2));
    return FitRect{l, t, int32_t(std::lround(l + w)), int32_t(std::lround(t + h))};
}
