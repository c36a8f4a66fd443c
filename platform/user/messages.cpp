// Messages sent and posted, the message queue of each thread, timers on the platform clock,
// the idle work of message loops, and the system colours and metrics.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "clock.h"
#include "user_control.h"
#include "user_internal.h"
#include "win/winhook.h"
#include "win/codepage.h"

namespace hxt::user {

namespace {

// Per-thread message state: the posted messages in arrival order, a pending WM_QUIT with its code,
// a turn mark for timers, and the descriptor that wakes a poll. Every field is read and written
// only with g_queueLock held.
struct Queue {
    std::deque<MSG> posted;
    // NextMessage sets this when a turn-taking caller removes a timer message, and IdleStep clears
    // it. While it is set, such a caller gets no further timer, so an idle pass always runs
    // between two timers.
    bool timerBeforeIdle = false;  // a timer went to a turn-taking loop since its last idle pass
    bool quit = false;
    int quitCode = 0;
    // This stays -1 until WaitForInput calls eventfd. If that call fails it stays -1, and
    // WaitForInput then waits on g_posted instead.
    int wakeFd = -1;  // an eventfd once the thread has waited in WaitForInput
};

// g_queueLock guards the map and every Queue in it. g_posted is notified after each post, quit or
// wake, so that threads waiting with wait_for look again.
std::mutex g_queueLock;
std::condition_variable g_posted;
// The map is allocated once and never deleted, so it outlives static destruction. operator[]
// creates a queue for any thread id it is asked for.
std::map<DWORD, Queue>& Queues()
{
    static auto* queues = new std::map<DWORD, Queue>;
    return *queues;
}

// A null filter matches any window, and a filter also takes messages for its child windows. When
// first and last are both zero, any message matches. Otherwise the range is inclusive: first=0x100
// and last=0x108 admit 0x100 and 0x108 but not 0x109.
bool Matches(HWND filter, UINT first, UINT last, const MSG& m)
{
    if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd))
        return false;
    if ((first || last) && (m.message < first || m.message > last))
        return false;
    return true;
}

// With g_queueLock held.
void Wake(const Queue& q)
{
    // Adding 1 to the eventfd counter makes it readable, so a poll on it in WaitForInput returns.
    // The result of the write is not checked.
    if (q.wakeFd >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(q.wakeFd, &one, sizeof one);
    }
}

// Always returns true, and creates the target's queue if it does not exist yet. The notification
// comes after the lock is released, for waiters that have no descriptor.
bool Post(DWORD thread, const MSG& m)
{
    {
        std::lock_guard<std::mutex> hold(g_queueLock);
        Queue& q = Queues()[thread];
        q.posted.push_back(m);
        Wake(q);
    }
    g_posted.notify_all();
    return true;
}

// Milliseconds until the earliest timer of this thread is due (-1: none).
long NextTimerWait()
{
    State& g = G();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    DWORD now = GetTickCount();
    long best = -1;
    for (const Timer& t : g.timers) {
        if (t.thread != CurrentThread())
            continue;
        // Taking due - now as a signed 32-bit value keeps the order right across a tick wrap. For
        // example, due=5 and now=0xFFFFFFF0 give 21. An overdue timer gives a negative value,
        // which is clamped to 0.
        long wait = std::max<long>(0, long(int32_t(t.due - now)));
        if (best < 0 || wait < best)
            best = wait;
    }
    return best;
}

}  // namespace

// Wakes the thread's wait without queueing anything, using the same two signals as Post.
void WakeThread(DWORD thread)
{
    {
        std::lock_guard<std::mutex> hold(g_queueLock);
        Wake(Queues()[thread]);
    }
    g_posted.notify_all();
}

// Blocks the calling thread until a message is posted to it, the display descriptor becomes
// readable, or timeoutMs passes; a negative timeout means no limit. The descriptor is created
// under the lock, and the queue is checked again afterwards, so a post made before the descriptor
// existed is not missed.
void WaitForInput(long timeoutMs)
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> hold(g_queueLock);
        Queue& q = Queues()[CurrentThread()];
        if (q.wakeFd < 0)
            q.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // A message posted before the descriptor existed is in the queue already.
        if (!q.posted.empty() || q.quit)
            return;
        fd = q.wakeFd;
    }
    // Returns at once while system or display events are waiting, so the caller handles them
    // instead of sleeping.
    if (SystemEventsPending() || DisplayEventsQueued())
        return;
    DisplayIdle();
    // Timeouts above INT_MAX are clamped to fit poll's int argument.
    int limit = timeoutMs < 0 ? -1 : int(std::min<long>(timeoutMs, INT_MAX));
    if (fd < 0) {
        std::unique_lock<std::mutex> hold(g_queueLock);
        // Each wait is capped at 100 ms, even with no limit. For example, 250 gives 100 and 30
        // gives 30.
        g_posted.wait_for(hold, std::chrono::milliseconds(limit < 0 ? 100 : std::min(limit, 100)));
        return;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {DisplayFd(), POLLIN, 0}};
    // When DisplayFd() is negative, only the eventfd is polled.
    poll(fds, fds[1].fd >= 0 ? 2 : 1, limit);
    uint64_t count = 0;
    // The read resets the nonblocking counter to zero, so the next poll blocks again. If nothing
    // was written, the read fails and its result is ignored.
    [[maybe_unused]] ssize_t n = read(fd, &count, sizeof count);
}

// Looks first at posted messages, then at due timers, then at a pending quit, and returns false
// when none of them matches. remove takes the message out of the queue or reschedules the timer.
// turns marks a caller that alternates timers with idle passes.
bool NextMessage(MSG* msg, HWND filter, UINT first, UINT last, bool remove, bool turns)
{
    DWORD me = CurrentThread();
    bool timersWait = false;
    {
        std::lock_guard<std::mutex> hold(g_queueLock);
        Queue& q = Queues()[me];
        timersWait = turns && q.timerBeforeIdle;
        for (auto it = q.posted.begin(); it != q.posted.end();) {
            // Messages whose window has been destroyed since they were posted are dropped as the
            // scan passes them, whether or not they match.
            if (it->hwnd && !FromHandle(it->hwnd)) {
                it = q.posted.erase(it);
                continue;
            }
            if (Matches(filter, first, last, *it)) {
                *msg = *it;
                if (remove)
                    q.posted.erase(it);
                return true;
            }
            ++it;
        }
    }
    bool timer = false;
    // For a turn-taking caller, a timer already delivered since the last IdleStep skips this scan
    // entirely. Posted messages and the quit still come through.
    if (!timersWait) {
        State& g = G();
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        DWORD now = GetTickCount();
        for (Timer& t : g.timers) {
            // The signed difference counts a timer as due once now has reached due, including
            // across a wrap.
            if (t.thread != me || int32_t(now - t.due) < 0)
                continue;
            // The timer proc travels in lParam. DispatchMessageW calls it in place of the window
            // procedure when it is not null.
            MSG m{t.window, WM_TIMER, t.id, LPARAM(reinterpret_cast<uintptr_t>(t.proc)), now, g.cursor};
            if (!Matches(filter, first, last, m))
                continue;
            // The next due time counts from now, not from the old due time: a timer delivered 30
            // ms late with interval 100 fires again 100 ms after this delivery. The first due
            // timer in list order wins.
            if (remove)
                t.due = now + t.interval;
            *msg = m;
            timer = true;
            break;
        }
    }
    // Taken again here; NextMessage never holds the queue lock and g.lock at the same time.
    std::lock_guard<std::mutex> hold(g_queueLock);
    Queue& q = Queues()[me];
    if (timer) {
        if (turns && remove)
            q.timerBeforeIdle = true;
        return true;
    }
    // WM_QUIT is returned only to an unfiltered call, and only once no posted message or due timer
    // matches.
    if (q.quit && !filter && !first && !last) {
        *msg = MSG{nullptr, WM_QUIT, WPARAM(q.quitCode), 0, GetTickCount(), G().cursor};
        if (remove)
            q.quit = false;
        return true;
    }
    return false;
}

// Does one unit of waiting work for a message loop and returns true when the loop should look for
// messages again. It returns false only for a modal loop that has nothing left to wait for.
bool IdleStep(bool modal)
{
    if (SystemEventsPending()) {
        DeliverSystemEvents();  // its handlers may end the loop's dialog: the loop looks again
        return true;
    }
    {
        std::lock_guard<std::mutex> hold(g_queueLock);
        // Clears the turn mark, so the next turn-taking NextMessage may deliver a timer again.
        Queues()[CurrentThread()].timerBeforeIdle = false;
    }
    bool shown = OnDisplay();
    if (shown) {
        DisplayRefresh();
        if (DisplayPump(0))
            return true;
    }
    // Return code 1 means a step ran and 2 means a step is waiting. Any other code falls through
    // to the timer waits.
    switch (RunScriptStep()) {
    case 1: return true;
    case 2:
        // A step that waits for something outside (an X event, a program).
        if (!shown || !DisplayPump(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    default: break;
    }
    // The number of milliseconds until this thread's earliest timer, or -1 when it has none.
    long wait = NextTimerWait();
    if (wait == 0)
        return true;  // a timer that waited for this pass is due
    if (RunsAsProgram()) {
        // A program waits for the person, another thread or the system, as on Windows.
        WaitForInput(wait);
        return true;
    }
    if (shown) {
        // Pumps for at most 50 ms so a sooner timer is not late; with wait=20 it pumps 20. With no
        // timer it pumps 50.
        DisplayPump(wait < 0 ? 50 : int(std::min<long>(wait, 50)));
        return true;
    }
    if (wait >= 0) {
        if (hxt::clock::IsVirtual()) {
            // Only a test moves a virtual clock. A modal loop of the thread that would have to
            // move it can never see the timer: it ends instead of waiting for ever.
            if (modal)
                return false;
            // Until the timer is due, or another thread posts to this one.
            uint64_t deadline = hxt::clock::Now() + uint64_t(wait);  // before the lock: Now() takes it
            DWORD me = CurrentThread();
            auto posted = [me] {
                std::lock_guard<std::mutex> hold(g_queueLock);
                const Queue& q = Queues()[me];
                return !q.posted.empty() || q.quit;
            };
            std::unique_lock<std::mutex> lock(hxt::clock::KernelLock());
            hxt::clock::WaitUntil(lock, deadline, posted, 20);
            return true;
        }
        if (wait > 0)
            Sleep(DWORD(wait));
        return true;
    }
    // With no timer, no display and no script step, a modal loop ends here. Only a plain loop goes
    // on to wait.
    if (modal)
        return false;
    // A plain message loop waits for another thread's message.
    std::unique_lock<std::mutex> hold(g_queueLock);
    // Waits up to 100 ms per pass; Post, PostQuitMessage or WakeThread end the wait early.
    g_posted.wait_for(hold, std::chrono::milliseconds(100));
    return true;
}

// Runs a message loop for the dialog until its window is gone or marked ended, a WM_QUIT arrives,
// or the idle work runs out. It returns false in the last two cases. For as long as the loop runs,
// the handle stays on g.modalStack and modalDepth is raised; WaitMessage reads modalDepth.
bool RunModal(Window* dialog)
{
    State& g = G();
    HWND h = dialog->handle;
    g.modalDepth++;
    g.modalStack.push_back(h);
    bool ok = true;
    while (true) {
        // The window is looked up again on every turn, because a dispatched message may have
        // destroyed it.
        Window* w = FromHandle(h);
        if (!w || w->modalEnded)
            break;
        MSG m;
        if (NextMessage(&m, nullptr, 0, 0, true, true)) {
            if (m.message == WM_QUIT) {
                // Posts the quit again so that the outer loop also sees it and ends.
                PostQuitMessage(int(m.wParam));
                ok = false;
                break;
            }
            // A message that CallMsgFilterW claims with a nonzero result is neither handled by the
            // dialog nor dispatched.
            if (CallMsgFilterW(&m, MSGF_DIALOGBOX))
                continue;
            if (!IsDialogMessageW(h, &m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            continue;
        }
        if (!IdleStep(true)) {
            std::u16string caption = w->text;
            SetScriptError("the scripted user has no step left for the dialog \"" + Ansi(caption) + "\"");
            ok = false;
            break;
        }
    }
    g.modalStack.pop_back();
    g.modalDepth--;
    return ok;
}

}  // namespace hxt::user

using namespace hxt::user;

namespace {

// List and combo boxes hold text items unless they are owner-drawn; an owner-drawn box holds text
// only with the HASSTRINGS style. Without text items, lParam is item data and must not be
// converted.
bool HasStrings(HWND window, bool combo)
{
    DWORD style = DWORD(GetWindowLongPtrW(window, GWL_STYLE));
    if (combo)
        return !(style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (style & CBS_HASSTRINGS);
    return !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
}

bool IsClass(HWND window, const char16_t* name)
{
    Window* w = FromHandle(window);
    return w && SameText(w->cls->name, name);
}

// Converts the narrow string in lParam to UTF-16 and sends the wide message; a null lParam is sent
// as 0. The converted text lives until SendMessageW returns.
LRESULT SendAnsiText(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::u16string text = lParam ? Wide(reinterpret_cast<LPCSTR>(lParam)) : std::u16string();
    return SendMessageW(window, message, wParam, lParam ? LPARAM(text.c_str()) : 0);
}

// With lengthMessage, for item text, the length is asked first, and the caller's buffer is taken
// to hold the whole converted text plus a terminator. With 0, for window text, room is the
// caller's byte count and the text is cut to fit. For example, room 4 and a 5-byte "hello" copy
// "hel" plus a zero and return 3. Room 0 writes nothing and returns 0.
LRESULT ReceiveAnsiText(HWND window, UINT lengthMessage, UINT message, WPARAM wParam, LPARAM lParam, size_t room)
{
    LRESULT n = lengthMessage ? SendMessageW(window, lengthMessage, wParam, 0) : LRESULT(room);
    if (n < 0)
        return n;
    std::u16string buf(size_t(n) + 1, u'\0');
    LRESULT got = SendMessageW(window, message, lengthMessage ? wParam : WPARAM(buf.size()), LPARAM(buf.data()));
    if (got < 0)
        return got;
    // Trims the buffer at the first zero, since the reply may fill less than the buffer.
    buf.resize(std::char_traits<char16_t>::length(buf.c_str()));
    std::string a = Ansi(buf);
    char* out = reinterpret_cast<char*>(lParam);
    // A null output buffer only asks for the length of the converted text.
    if (!out)
        return LRESULT(a.size());
    size_t count = lengthMessage ? a.size() : std::min(a.size(), room ? room - 1 : 0);
    std::memcpy(out, a.data(), count);
    if (lengthMessage || room)
        out[count] = 0;
    return LRESULT(count);
}

}  // namespace

extern "C" {

// Calls the window procedure directly on the calling thread, whichever thread owns the window, and
// counts nesting in g.sendDepth. A broadcast goes to each live top-level window and returns 0. An
// unknown handle sets error 1400 and returns 0.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == HWND_BROADCAST) {
        // Handles are collected under g.lock and sent after it is released, so the procedures are
        // free to change g.windows.
        std::vector<HWND> tops;
        {
            State& g = G();
            std::lock_guard<std::recursive_mutex> hold(g.lock);
            for (auto& [k, w] : g.windows)
                if (!w->dead && !(w->style & WS_CHILD))
                    tops.push_back(w->handle);
        }
        for (HWND h : tops)
            SendMessageW(h, message, wParam, lParam);
        return 0;
    }
    Window* w = FromHandle(window);
    if (!w) {
        SetLastError(1400);
        return 0;
    }
    State& g = G();
    WNDPROC proc = w->proc;
    {
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        g.sendDepth++;
    }
    LRESULT r = proc ? proc(window, message, wParam, lParam) : 0;
    {
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        g.sendDepth--;
    }
    return r;
}

// Converts text only where lParam is a string: window text always, and list or combo items only
// for a window of the matching class that holds string items. Every other message passes unchanged
// to SendMessageW.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool combo = IsClass(window, u"ComboBox"), list = IsClass(window, u"ListBox");
    switch (message) {
    case WM_SETTEXT: return SendAnsiText(window, message, wParam, lParam);
    case WM_GETTEXT: return ReceiveAnsiText(window, 0, WM_GETTEXT, 0, lParam, size_t(wParam));
    case WM_GETTEXTLENGTH: {
        int n = GetWindowTextLengthW(window);
        std::u16string buf(size_t(n) + 1, u'\0');
        GetWindowTextW(window, buf.data(), n + 1);
        buf.resize(size_t(n));
        // Returns the byte length of the converted text, which can differ from the UTF-16 count.
        return LRESULT(Ansi(buf).size());
    }
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING:
        if (combo && HasStrings(window, true))
            return SendAnsiText(window, message, wParam, lParam);
        break;
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING:
        if (list && HasStrings(window, false))
            return SendAnsiText(window, message, wParam, lParam);
        break;
    case CB_GETLBTEXT:
        if (combo && HasStrings(window, true))
            return ReceiveAnsiText(window, CB_GETLBTEXTLEN, CB_GETLBTEXT, wParam, lParam, 0);
        break;
    case LB_GETTEXT:
        if (list && HasStrings(window, false))
            return ReceiveAnsiText(window, LB_GETTEXTLEN, LB_GETTEXT, wParam, lParam, 0);
        break;
    default: break;
    }
    return SendMessageW(window, message, wParam, lParam);
}

// A null window posts to the calling thread's own queue, and an unknown handle fails with error
// 1400. Any other message goes to the queue of the thread that owns the window.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(window);
    if (window && !w) {
        SetLastError(1400);
        return FALSE;
    }
    MSG m{window, message, wParam, lParam, GetTickCount(), G().cursor};
    return Post(w ? w->thread : CurrentThread(), m) ? TRUE : FALSE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // lParam is passed on unconverted.
    return PostMessageW(window, message, wParam, lParam);
}

// Marks only the calling thread's queue. A second call before the quit is read replaces the code.
void PostQuitMessage(int exitCode)
{
    {
        std::lock_guard<std::mutex> hold(g_queueLock);
        Queue& q = Queues()[CurrentThread()];
        q.quit = true;
        q.quitCode = exitCode;
        Wake(q);
    }
    g_posted.notify_all();
}

// Alternates NextMessage with IdleStep until a message arrives, freeing dead windows on each turn.
// It returns FALSE for WM_QUIT, and -1 for a null msg or an unknown window.
BOOL GetMessageW(MSG* msg, HWND window, UINT first, UINT last)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (window && !FromHandle(window)) {
        SetLastError(1400);
        return -1;
    }
    while (true) {
        FreeDeadWindows();
        if (NextMessage(msg, window, first, last, true, true))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        IdleStep(false);
    }
}

BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last) { return GetMessageW(msg, window, first, last); }

BOOL PeekMessageW(MSG* msg, HWND window, UINT first, UINT last, UINT remove)
{
    // Never waits: it pumps the display once when one is shown, then takes or copies the first
    // matching message.
    if (!msg)
        return FALSE;
    if (OnDisplay())
        DisplayPump(0);
    return NextMessage(msg, window, first, last, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// Produces no character messages and always returns FALSE.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg)
{
    // Returns 0 without calling anything when hwnd is null, so thread messages are not dispatched.
    if (!msg || !msg->hwnd)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, UINT_PTR(msg->wParam), GetTickCount());
        return 0;
    }
    return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DispatchMessageA(const MSG* msg) { return DispatchMessageW(msg); }

// Leaves the message in the queue and runs idle passes until one is there. It returns FALSE when
// it is inside a modal loop and IdleStep has nothing left.
BOOL WaitMessage()
{
    MSG m;
    while (!NextMessage(&m, nullptr, 0, 0, false))
        if (!IdleStep(G().modalDepth > 0))
            return FALSE;
    return TRUE;
}

// Names compare without case for ASCII letters only. Each new name gets the next id counting from
// 0xC000, so the first is 0xC000 and the second 0xC001.
UINT RegisterWindowMessageW(LPCWSTR name)
{
    static std::mutex lock;
    static std::map<std::u16string, UINT> names;
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> hold(lock);
    std::u16string key;
    for (const char16_t* p = name; *p; ++p)
        key += (*p >= u'a' && *p <= u'z') ? char16_t(*p - 32) : *p;
    auto it = names.find(key);
    if (it != names.end())
        return it->second;
    UINT id = 0xC000 + UINT(names.size());
    names[key] = id;
    return id;
}

UINT RegisterWindowMessageA(LPCSTR name)
{
    std::u16string w = Wide(name);
    // A null name reaches the wide version as nullptr and fails there.
    return RegisterWindowMessageW(name ? w.c_str() : nullptr);
}

}  // extern "C"

namespace {
// The number of upcoming SetTimer calls that fail; test::FailTimers sets it.
std::atomic<int> g_failTimers{0};
}  // namespace

void hxt::user::test::FailTimers(int count) { g_failTimers = count; }

extern "C" {

// A window timer is keyed by its window and id, and setting it again replaces its interval, due
// time and proc in place. A windowless timer gets a fresh id from g.nextTimer, and the given id is
// ignored. The timer belongs to the calling thread, so only that thread's message loops deliver
// it.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    if (window && !Check(window))
        return 0;
    if (g_failTimers > 0) {
        --g_failTimers;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    State& g = G();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    elapse = std::max<UINT>(elapse, USER_TIMER_MINIMUM);
    DWORD due = GetTickCount() + elapse;
    if (window) {
        for (Timer& t : g.timers)
            if (t.window == window && t.id == id) {
                t.interval = elapse;
                t.due = due;
                t.proc = proc;
                // A window timer with id 0 is stored under 0 but reported as 1.
                return id ? id : 1;
            }
    } else {
        id = ++g.nextTimer;
    }
    g.timers.push_back(Timer{window, id, elapse, due, proc, CurrentThread()});
    return id ? id : 1;
}

// Removes the first timer with this window and id; a windowless timer needs a null window and the
// id SetTimer returned.
BOOL KillTimer(HWND window, UINT_PTR id)
{
    State& g = G();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    auto it = std::find_if(g.timers.begin(), g.timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == g.timers.end()) {
        SetLastError(1402);  // ERROR_INVALID_TIMER_ID? kept as the window manager's own
        return FALSE;
    }
    g.timers.erase(it);
    return TRUE;
}

// A fixed palette; any index not listed gets the button face colour.
DWORD GetSysColor(int index)
{
    switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 102, 204);
    case COLOR_HIGHLIGHTTEXT:
    case COLOR_CAPTIONTEXT:
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(236, 236, 236);
    case COLOR_BTNSHADOW: return RGB(150, 150, 150);
    case COLOR_GRAYTEXT: return RGB(120, 120, 120);
    case COLOR_ACTIVECAPTION: return RGB(40, 80, 140);
    case COLOR_ACTIVEBORDER: return RGB(200, 200, 200);
    case COLOR_WINDOWFRAME: return RGB(60, 60, 60);
    case COLOR_SCROLLBAR: return RGB(220, 220, 220);
    case COLOR_BACKGROUND: return RGB(90, 110, 130);
    default: return RGB(236, 236, 236);
    }
}

// Keeps one brush per index from 0 to 31, created on first use. Any other index returns null.
HBRUSH GetSysColorBrush(int index)
{
    static HBRUSH brushes[32] = {};
    static std::mutex lock;
    if (index < 0 || index >= 32)
        return nullptr;
    std::lock_guard<std::mutex> hold(lock);
    if (!brushes[index])
        brushes[index] = CreateSolidBrush(GetSysColor(index));
    return brushes[index];
}

// The screen size comes from ScreenRect's right and bottom edges. A few sizes are fixed, and every
// other index gives 0.
int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN: return int(ScreenRect().right);
    case SM_CYSCREEN: return int(ScreenRect().bottom);
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 16;
    case SM_CYCAPTION: return 22;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
    }
}

BOOL SetRect(RECT* r, int l, int t, int rr, int b)
{
    if (!r)
        return FALSE;
    *r = RECT{l, t, rr, b};
    return TRUE;
}

BOOL OffsetRect(RECT* r, int dx, int dy)
{
    if (!r)
        return FALSE;
    r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
    return TRUE;
}

BOOL InflateRect(RECT* r, int dx, int dy)
{
    if (!r)
        return FALSE;
    r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
    return TRUE;
}

BOOL PtInRect(const RECT* r, POINT p)
{
    // The left and top edges are inside and the right and bottom edges are outside: (10,5) is not
    // in {0,0,10,10}.
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b)
{
    if (!out || !a || !b)
        return FALSE;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    // An empty intersection sets out to all zeros and returns FALSE. Rectangles that only touch,
    // such as one with right 10 and another with left 10, count as empty.
    if (r.left >= r.right || r.top >= r.bottom) {
        *out = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *out = r;
    return TRUE;
}

// Steps one unit and stays put on the terminator. A surrogate pair, or a double-byte character in
// CharNextA, takes two calls.
LPWSTR CharNextW(LPCWSTR p) { return const_cast<LPWSTR>(p && *p ? p + 1 : p); }
LPSTR CharNextA(LPCSTR p) { return const_cast<LPSTR>(p && *p ? p + 1 : p); }

}  // extern "C"
