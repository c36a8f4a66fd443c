// A program run as a program: its loops wait as on Windows, the system's events written under
// the sandbox root reach its top-level windows, and SIGTERM ends its session.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "user_internal.h"
#include "win/sandbox.h"

namespace hxt::user {

namespace {

// State shared by the program's thread, the detached watcher thread and the SIGTERM handler: the
// watcher sets eventsPending and endSession, and DeliverSystemEvents, on the thread recorded in
// `thread`, clears them with exchange. signalPipe stays {-1, -1} when pipe2 fails, and poll then
// skips that descriptor.
struct Program {
    std::atomic<bool> running{false};
    std::atomic<bool> eventsPending{false};
    std::atomic<bool> endSession{false};
    DWORD thread = 0;
    std::string name;
    std::string folder;  // "<root>/system"
    uint64_t offset = 0;  // what of the events file this program has read
    int signalPipe[2] = {-1, -1};
};

Program& P()
{
    // Allocated once and never destroyed, so the detached watcher and a late signal never meet a
    // destroyed object, even while static destructors run.
    static auto* p = new Program;
    return *p;
}

std::string EventsPath() { return P().folder + "/events"; }
std::string AnswersPath() { return P().folder + "/answers"; }

uint64_t FileSize(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// A signal handler: it only writes one byte to the pipe, and Watch does the rest on its own
// thread.
void OnTerminate(int)
{
    char c = 't';
    [[maybe_unused]] ssize_t n = write(P().signalPipe[1], &c, 1);
}

// Watches the events file's folder; -1 when inotify cannot.
int WatchFolder(const std::string& folder)
{
    int notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // inotify reports on the folder, not the file, so the file may be replaced, created or renamed
    // into place and still be seen; Watch filters by the name "events".
    if (notify >= 0 && inotify_add_watch(notify, folder.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE) < 0) {
        close(notify);
        notify = -1;
    }
    return notify;
}

// Turns changes of the events file and SIGTERM into wake-ups of the program's thread.
void Watch(int notify, uint64_t seen)
{
    Program& p = P();
    while (true) {
        pollfd fds[2] = {{p.signalPipe[0], POLLIN, 0}, {notify, POLLIN, 0}};
        // Without inotify the file's size is looked at twice a second.
        int n = poll(fds, notify >= 0 ? 2 : 1, notify >= 0 ? -1 : 500);
        if (n < 0 && errno != EINTR)
            return;
        bool changed = false;
        if (fds[0].revents & POLLIN) {
            char c;
            [[maybe_unused]] ssize_t r = read(p.signalPipe[0], &c, 1);
            p.endSession = true;
            changed = true;
        }
        if (notify >= 0 && (fds[1].revents & POLLIN)) {
            alignas(inotify_event) char buf[4096];
            ssize_t len;
            // The descriptor is non-blocking, so this drains every queued record and stops when
            // read reports nothing more. Each record is a header followed by ev->len bytes of
            // name.
            while ((len = read(notify, buf, sizeof buf)) > 0)
                for (char* at = buf; at < buf + len;) {
                    auto* ev = reinterpret_cast<inotify_event*>(at);
                    if (ev->len && std::strcmp(ev->name, "events") == 0)
                        changed = true;
                    at += sizeof(inotify_event) + ev->len;
                }
        } else if (notify < 0) {
            uint64_t size = FileSize(EventsPath());
            changed = changed || size != seen;
            // seen starts at the offset RunAsProgram took, so only a size differing from the last
            // one looked at counts as a change.
            seen = size;
        }
        if (changed) {
            p.eventsPending = true;
            // The flag is set before the wake-up, so the woken thread finds it set when it calls
            // DeliverSystemEvents.
            WakeThread(p.thread);
        }
    }
}

struct Event {
    bool known = false;
    std::string text;  // the event as recognised: its words, one blank between them
    bool end = false;
    bool query = false;  // a window may refuse it with BROADCAST_QUERY_DENY
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM data = 0;
    bool devnode = false;
    DWORD node = 0;
};

// Base 0 in strtoul takes decimal, "0x" hex and leading-zero octal. The first character must be a
// digit, so "-1", "+5" and " 5" are refused, as are trailing characters and out-of-range values.
bool Number(const std::string& word, unsigned long* value)
{
    if (word.empty() || word.size() > 24)
        return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtoul(word.c_str(), &end, 0);
    return errno == 0 && end == word.c_str() + word.size() && std::isdigit(static_cast<unsigned char>(word[0]));
}

bool Named(const std::string& word, std::initializer_list<std::pair<const char*, unsigned long>> names, unsigned long* value)
{
    for (auto& [n, v] : names)
        if (word == n) {
            *value = v;
            return true;
        }
    return Number(word, value);
}

// Reads at most four words, e.g. "power suspend" gives WM_POWERBROADCAST with PBT_APMSUSPEND and
// data 0, and "devicechange arrival devnode 3" gives WM_DEVICECHANGE with a devnode of 3. Anything
// else leaves known false.
Event Parse(const std::string& line)
{
    std::istringstream in(line);
    std::string kind, what, extra, more;
    in >> kind >> what >> extra >> more;
    Event e;
    unsigned long v = 0, d = 0;
    if (kind == "endsession" && what.empty()) {
        e.known = e.end = true;
    } else if (kind == "power" &&
               Named(what, {{"querysuspend", PBT_APMQUERYSUSPEND}, {"suspend", PBT_APMSUSPEND}, {"resumesuspend", PBT_APMRESUMESUSPEND}}, &v) &&
               (extra.empty() || Number(extra, &d)) && more.empty()) {
        e.known = true;
        e.message = WM_POWERBROADCAST;
        e.wParam = v;
        e.data = LPARAM(d);
        e.query = v == PBT_APMQUERYSUSPEND;
    } else if (kind == "devicechange" &&
               Named(what, {{"arrival", DBT_DEVICEARRIVAL}, {"queryremove", DBT_DEVICEQUERYREMOVE}, {"removecomplete", DBT_DEVICEREMOVECOMPLETE}}, &v) &&
               (extra.empty() || (extra == "devnode" && Number(more, &d)))) {
        // A fifth word makes the device line unknown. The power branch checks its own fourth word
        // directly instead.
        std::string rest;
        in >> rest;
        e.known = rest.empty();
        e.message = WM_DEVICECHANGE;
        e.wParam = v;
        e.devnode = !extra.empty();
        e.node = DWORD(d);
        e.query = v == DBT_DEVICEQUERYREMOVE;
    }
    if (e.known)
        for (const std::string* word : {&kind, &what, &extra, &more})
            if (!word->empty())
                e.text += (e.text.empty() ? "" : " ") + *word;
    return e;
}

// The top-level windows of the program's thread, hidden ones too.
std::vector<HWND> TopWindows()
{
    State& g = G();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    std::vector<HWND> tops;
    for (auto& [k, w] : g.windows)
        if (!w->dead && !(w->style & WS_CHILD) && w->thread == P().thread && w->cls->name != u"#32769")
            tops.push_back(w->handle);
    return tops;
}

void Answer(const std::string& line, const std::string& answer)
{
    std::ofstream out(AnswersPath(), std::ios::app);
    // One line per answered event, e.g. "<pid> <name>: power querysuspend -> 0x00000001".
    out << getpid() << ' ' << P().name << ": " << line << " -> " << answer << '\n';
}

[[noreturn]] void EndSession(const std::string& line)
{
    for (HWND h : TopWindows())
        if (IsWindow(h))
            SendMessageW(h, WM_ENDSESSION, TRUE, 0);
    Answer(line, "ended");
    std::fflush(nullptr);
    // _exit skips atexit handlers and static destructors; the fflush above is what gets buffered
    // stdio output out first.
    _exit(0);
}

void Deliver(const std::string& line)
{
    Event e = Parse(line);
    if (!e.known) {
        // Only a recognised event is answered; the line itself is not repeated anywhere.
        std::fprintf(stderr, "%s: a line of %zu bytes in the system's events is no event; passed over\n",
                     P().name.c_str(), line.size());
        return;
    }
    if (e.end)
        EndSession(e.text);
    // The devnode record lives on this frame while every SendMessageW below runs, so the pointer
    // passed as lParam stays valid for each window.
    DEV_BROADCAST_DEVNODE node{sizeof node, DBT_DEVTYP_DEVNODE, 0, e.node};
    LPARAM l = e.devnode ? reinterpret_cast<LPARAM>(&node) : e.data;
    LRESULT answer = TRUE;
    for (HWND h : TopWindows()) {
        if (!IsWindow(h))
            continue;
        LRESULT r = SendMessageW(h, e.message, e.wParam, l);
        // For a query the first window that denies stops the broadcast and its value becomes the
        // answer; otherwise every top window gets the message and the answer stays TRUE.
        if (e.query && r == LRESULT(BROADCAST_QUERY_DENY)) {
            answer = r;
            break;
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(answer));
    Answer(e.text, text);
}

}  // namespace

bool RunAsProgram(const char* name, ProgramDisplay display)
{
    Program& p = P();
    // A second call changes nothing and reports success.
    if (p.running)
        return true;
    p.name = name ? name : "program";
    const char* named = std::getenv("DISPLAY");
    if (display == ProgramDisplay::Needed) {
        if (!named || !*named) {
            std::fprintf(stderr, "%s: this program shows windows and needs an X display; DISPLAY is not set\n",
                         p.name.c_str());
            return false;
        }
        if (!ShowOnDisplay(true)) {
            std::fprintf(stderr, "%s: this program shows windows and needs an X display; cannot open DISPLAY \"%s\"\n",
                         p.name.c_str(), named);
            return false;
        }
    } else if (display == ProgramDisplay::IfAny && named && *named && !ShowOnDisplay(true)) {
        std::fprintf(stderr, "%s: cannot open DISPLAY \"%s\"; running without windows\n", p.name.c_str(), named);
    }
    p.thread = CurrentThread();
    p.folder = hxt::sandbox::Root() + "/system";
    std::error_code ec;
    std::filesystem::create_directories(p.folder, ec);
    // Watched before the file's end is taken, so that no line written from now on goes unseen.
    const int notify = WatchFolder(p.folder);
    // Lines already in the file when the program starts are skipped: reading begins at its present
    // end.
    p.offset = FileSize(EventsPath());
    if (pipe2(p.signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sa {};
        sa.sa_handler = OnTerminate;
        sa.sa_flags = SA_RESETHAND;  // a second SIGTERM ends the program at once
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, nullptr);
    }
    p.running = true;
    // The watcher is detached and never joined; it ends only if poll fails with something other
    // than EINTR.
    std::thread(Watch, notify, p.offset).detach();
    return true;
}

bool RunsAsProgram() { return P().running; }

bool SystemEventsPending()
{
    Program& p = P();
    // Answers true only on the program's thread, so other threads' loops never try to deliver.
    return p.running && (p.eventsPending || p.endSession) && CurrentThread() == p.thread;
}

void DeliverSystemEvents()
{
    Program& p = P();
    if (!p.running || CurrentThread() != p.thread)
        return;
    // A pending SIGTERM is handled before any queued lines and does not return.
    if (p.endSession.exchange(false))
        EndSession("SIGTERM");
    // Cleared before the file is read, so a change the watcher sees during delivery sets it again
    // and is not lost.
    if (!p.eventsPending.exchange(false))
        return;
    while (true) {
        // The file is reopened for each line because a nested delivery from a handler may already
        // have moved p.offset past lines this call would otherwise read twice.
        std::ifstream in(EventsPath(), std::ios::binary);
        if (!in)
            return;
        in.seekg(0, std::ios::end);
        uint64_t size = uint64_t(in.tellg());
        if (size < p.offset)
            p.offset = 0;  // the file was emptied: its new lines are new events
        in.seekg(std::streamoff(p.offset));
        std::string line;
        // A last line with no newline yet ends at eof and is left unread, offset unchanged, until
        // a later change completes it.
        if (!std::getline(in, line) || in.eof())
            return;  // no whole line yet
        // The +1 counts the newline, and the '\r' is dropped only afterwards, so a CRLF line still
        // advances by its full length. Blank lines are counted but not delivered.
        p.offset += line.size() + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos)
            Deliver(line);  // a handler may run a loop that delivers the next lines itself
    }
}

}  // namespace hxt::user
