#include "document.h"
#include "interrupt.h"
#include "read_input.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The largest document read.
constexpr size_t kMaxDocumentBytes = size_t(256) << 20;
// How long one conversion may take, unless HXT_CONVERT_SECONDS says otherwise.
constexpr int kSecondsPerRun = 300;

int SecondsPerRun()
{
    const char* v = getenv("HXT_CONVERT_SECONDS");
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 && n <= 86400 ? int(n) : kSecondsPerRun;
}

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
// its own with its temporary files in `tmp`, killed by the kernel when this run ends however
// it ends; its exit status (-1 when it could not start, was killed or ran out of time,
// kInterrupted when the run was interrupted and the program ended) and what it wrote to
// stdout and stderr.
constexpr int kInterrupted = -2;
int Run(std::vector<std::string> args, const std::string& tmp, std::string* out, std::string* err, bool* late)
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
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe after fork from here on.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);  // the run ended before the line above
        const int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(o[1], 1) < 0 || dup2(e[1], 2) < 0)
            _exit(127);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(o[1]), close(e[1]);
    if (pid < 0) {
        close(o[0]), close(e[0]);
        return -1;
    }
    setpgid(pid, pid);
    const double deadline = Now() + SecondsPerRun();
    pollfd fds[2] = {{o[0], POLLIN, 0}, {e[0], POLLIN, 0}};
    std::string* to[2] = {out, err};
    int open = 2;
    bool stopped = false;
    *late = false;
    while (open > 0) {
        if (Interrupted()) {
            stopped = true;
            break;
        }
        const double left = deadline - Now();
        if (left <= 0) {
            *late = true;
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
                // The last 1 MiB at most: what the program says last (its error, its count of
                // pages) is what is read.
                if (to[i]) {
                    to[i]->append(buf, size_t(k));
                    if (to[i]->size() > (1u << 20))
                        to[i]->erase(0, to[i]->size() - (1u << 19));
                }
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
    if (*late || stopped)
        EndGroup(pid);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped)
        return kInterrupted;
    if (*late)
        return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) != 127 ? WEXITSTATUS(status) : -1;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The interpreter's error line ("Error: /undefined in foo"), or "" when it printed none.
std::string ErrorLine(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Error: ", 0) == 0)
            return line.substr(7);
    return "";
}

// The interpreter's own error line when it printed one, with the system's answer for a file
// that could not be opened, written or deleted; else its last lines.
std::string Tail(const std::string& text)
{
    std::string error = ErrorLine(text), system;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Last OS error: ", 0) == 0)
            system = line.substr(15);
    if (!error.empty()) {
        const bool aboutFiles = error.rfind("/ioerror", 0) == 0 || error.rfind("/invalidfileaccess", 0) == 0 ||
                                error.rfind("/undefinedfilename", 0) == 0;
        if (aboutFiles && !system.empty())
            error += " (the system said: " + system + ")";
        return error + " (a PostScript error in the document; correct the document or print another)";
    }
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == ' '))
        t.pop_back();
    if (t.size() > 600)
        t = "..." + t.substr(t.size() - 600);
    return t;
}

// Whether a folder takes no more data (a full disk, a quota, a file size limit): what the
// converter wrote there stopped short, or a probe of 1 MiB written there fails for want of
// space, or the converter's messages tell of a write that failed for want of room. (Any other
// ioerror is the document's own: a file that SAFER does not let it delete, for one.)
bool NoRoomIn(const fs::path& folder, const std::string& said)
{
    if (said.find("No space left") != std::string::npos || said.find("File too large") != std::string::npos ||
        said.find("Disk quota") != std::string::npos)
        return true;
    struct statvfs vfs{};
    if (statvfs(folder.c_str(), &vfs) == 0 && (vfs.f_bavail == 0 || vfs.f_favail == 0))
        return true;
    const std::string probe = (folder / "room-probe").string();
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == ENOSPC || errno == EDQUOT;
    static const char block[65536] = {};
    int err = 0;
    for (int i = 0; i < 16 && !err; ++i)
        if (write(fd, block, sizeof block) != ssize_t(sizeof block))
            err = errno ? errno : ENOSPC;
    if (!err && fsync(fd) != 0)
        err = errno;
    close(fd);
    unlink(probe.c_str());
    return err == ENOSPC || err == EDQUOT || err == EFBIG;
}

std::string NoRoomText(const std::string& folder)
{
    return "the temporary folder " + folder +
           " has no room (its disk is full or a file size limit was reached); free space there, or set TMPDIR to a "
           "folder with room";
}

// What Ghostscript prints, after the document, of the pages it put out; its last line of this
// kind is the count (the document may print such lines too, never after it). The procedure
// is bound before the document runs, so that a document's own print or =only does not
// change it, and a document that ends the interpreter with quit has it said first. The page
// device says it too when it is put away (EndPage's reason 2), which is also when the
// interpreter ends by systemdict's own quit.
const char kPageCountMark[] = "%hxt-pages ";
const char kDefinePageCount[] =
    "/hxt-pagecount { (\\n%hxt-pages ) print currentpagedevice /PageCount get 20 string cvs print (\\n) print flush }"
    " bind def userdict /quit { hxt-pagecount systemdict /quit get exec } bind put"
    " /hxt-endpage currentpagedevice /EndPage get def"
    " << /EndPage { dup 2 eq { hxt-pagecount } if hxt-endpage } bind >> setpagedevice";
const char kPrintPageCount[] = "hxt-pagecount";

// The number Ghostscript printed after kPageCountMark, or -1 when it printed none (a document
// that ended the interpreter itself).
long PagesPut(const std::string& out)
{
    const size_t at = out.rfind(kPageCountMark);
    if (at == std::string::npos)
        return -1;
    char* end = nullptr;
    const char* digits = out.c_str() + at + std::strlen(kPageCountMark);
    const long n = std::strtol(digits, &end, 10);
    return end != digits ? n : -1;
}

// Writes bytes to a new file `path`; 0, or the error of the write that failed.
int WriteNew(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int err = 0;
    for (size_t done = 0; done < bytes.size() && !err;) {
        const ssize_t k = write(fd, bytes.data() + done, bytes.size() - done);
        if (k > 0)
            done += size_t(k);
        else if (k < 0 && errno != EINTR)
            err = errno;
        else if (k == 0)
            err = ENOSPC;
    }
    if (close(fd) != 0 && !err)
        err = errno;
    return err;
}

// A PostScript file made PDF by Ghostscript's pdfwrite in a run folder of its own, which the
// document keeps. Ghostscript reads a copy of the file's bytes under a plain name in that
// folder: the user's name may mean something else to it (a leading "%pipe%" runs a command,
// "@" reads arguments from a file, "-" is an option), hold bytes it drops (not UTF-8) or be
// longer than a path may be once made absolute; and the file read is the one looked at.
// `shown` is the name the user gave.
bool PostScriptToPdf(const std::vector<uint8_t>& bytes, const std::string& shown, Document* doc, std::string* pdf,
                     std::string* error)
{
    auto folder = std::make_unique<RunFolder>("hxtdoc");
    if (folder->path().empty()) {
        *error = folder->error() + "; set TMPDIR to a writable folder";
        return false;
    }
    // The folder's own path (TMPDIR's) is made absolute too; in the output name a "%" would be
    // a page number's format, so it is doubled.
    std::error_code ec;
    const fs::path here = fs::absolute(folder->path(), ec);
    if (ec) {
        *error = "cannot tell where the temporary folder " + folder->path() + " is: " + ec.message();
        return false;
    }
    const std::string tmp = fs::path(folder->path()).parent_path().string();
    const std::string input = (here / "document.ps").string();
    if (const int err = WriteNew(input, bytes)) {
        *error = err == ENOSPC || err == EDQUOT || err == EFBIG
                     ? "cannot copy " + shown + " for gs (Ghostscript): " + NoRoomText(tmp)
                     : "cannot copy " + shown + " for gs (Ghostscript) in " + folder->path() + ": " + std::strerror(err);
        return false;
    }
    *pdf = (here / "document.pdf").string();
    std::string output;
    for (char c : *pdf)
        output += c == '%' ? "%%" : std::string(1, c);
    std::string out, err;
    bool late = false;
    const int rc = Run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dAutoRotatePages=/None",
                        "-o", output, "-c", kDefinePageCount, "-f", input, "-c", kPrintPageCount},
                       folder->path(), &out, &err, &late);
    if (rc == kInterrupted) {
        *error = "interrupted";
        return false;
    }
    if (late) {
        *error = "gs (Ghostscript) ran for more than " + std::to_string(SecondsPerRun()) + " seconds on " + shown +
                 " and was stopped (the document may loop forever); nothing printed";
        return false;
    }
    if (rc != 0 && ErrorLine(err + out).rfind("/VMerror", 0) == 0) {
        // The interpreter found no more memory than the run may use: not the document's fault.
        *error = "not enough memory for gs (Ghostscript) to read " + shown + " (" + ErrorLine(err + out) +
                 "); nothing printed";
        return false;
    }
    if (rc != 0) {
        *error = rc < 0 && err.empty() && out.empty() ? "cannot run gs (Ghostscript); install the ghostscript package"
                 : NoRoomIn(folder->path(), err + out)
                     ? "gs (Ghostscript) cannot convert " + shown + ": " + NoRoomText(tmp)
                     : "gs (Ghostscript) cannot read " + shown + ": " + Tail(err + out);
        return false;
    }
    // pdfwrite puts out a page that was drawn on but never shown, and a blank one for a
    // document that draws nothing: neither is a page of the document.
    if (PagesPut(out) == 0) {
        *error = shown + " shows no page (a PostScript page is put out by showpage): no page to print";
        return false;
    }
    doc->folder = std::move(folder);
    return true;
}

// The pages of a PDF file: of its bytes when given (taken), else of the file `file`.
bool LoadPdf(const std::string& file, std::vector<uint8_t>* bytes, const std::string& shown, Document* doc,
             std::string* error)
{
    std::vector<std::pair<double, double>> sizes;
    doc->pdf = OpenPdf(file, bytes, shown, &sizes, error);
    if (!doc->pdf)
        return false;
    for (const auto& [w, h] : sizes) {
        DocumentPage page;
        page.width = w * 2540 / 72, page.height = h * 2540 / 72;
        doc->pages.push_back(std::move(page));
    }
    return true;
}

}  // namespace

bool LoadDocument(const std::string& path, Document* doc, std::string* error)
{
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        *error = path + " is a folder, not a document";
        return false;
    }
    // Only a regular file will do; the readers are given the bytes read here, never the name.
    std::vector<uint8_t> bytes;
    if (!hxt::tools::ReadInput(path, {kMaxDocumentBytes}, &bytes, error))
        return false;
    if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t c) { return std::strchr(" \t\r\n\f\v", c) && c; })) {
        *error = path + (bytes.empty() ? " is empty" : " holds only blank space") + ": no page to print";
        return false;
    }
    if (U32(bytes, 0) == 1 && U32(bytes, 40) == 0x464D4520u) {
        DocumentPage page;
        const int32_t l = int32_t(U32(bytes, 24)), t = int32_t(U32(bytes, 28));
        const int32_t r = int32_t(U32(bytes, 32)), b = int32_t(U32(bytes, 36));
        page.width = double(r) - l, page.height = double(b) - t;
        page.emf = std::move(bytes);
        doc->pages.push_back(std::move(page));
        return true;
    }
    // A PDF file may have bytes before its header; a file that starts as PostScript does is
    // PostScript, whatever its first lines mention.
    const bool says = bytes.size() >= 2 && bytes[0] == '%' && bytes[1] == '!';
    const std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 1024));
    if (!says && head.find("%PDF-") != std::string::npos)
        return LoadPdf(path, &bytes, path, doc, error);
    // Everything else is PostScript to Ghostscript, which also reads files without a "%!" line.
    std::string pdf;
    if (!PostScriptToPdf(bytes, path, doc, &pdf, error)) {
        if (!says && error->rfind("gs (Ghostscript) cannot read", 0) == 0)
            *error = path + " is not an EMF, PostScript or PDF file (" + *error + ")";
        return false;
    }
    if (!LoadPdf(pdf, nullptr, pdf, doc, error)) {
        *error = "the PDF that gs (Ghostscript) made of " + path + " cannot be read: " + *error;
        return false;
    }
    return true;
}

std::string DocumentNotes(const Document& doc) { return doc.pdf ? PdfNotes(*doc.pdf) : std::string(); }

bool DrawDocumentPage(Document& doc, size_t index, HDC dc, const RECT& area, std::string* damage, bool* noMemory)
{
    *noMemory = false;
    if (!doc.pdf) {
        *damage = "not a page of a PDF or PostScript document";
        return false;
    }
    return DrawPdfPage(*doc.pdf, index, dc, area, damage, noMemory);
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
