// Message-filter hooks, window threads, thread input attachment and ANSI upper-casing.
#include "win/winhook.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "user_internal.h"
#include "win/codepage.h"

namespace {

struct Hook {
    DWORD thread;
    HOOKPROC proc;
};

struct Hooks {
    std::mutex lock;
    // A hook is inserted at the front, so the hooks of one thread run from newest to oldest.
    std::vector<Hook*> chain;  // newest first
};

Hooks& H()
{
    // Created on first use and never deleted.
    static Hooks* h = new Hooks;
    return *h;
}

// The thread's hook after `after` (its first for NULL).
Hook* NextOf(DWORD thread, Hook* after)
{
    std::lock_guard g(H().lock);
    auto& c = H().chain;
    // A hook not in the chain leaves it at end, so the result is nullptr.
    auto it = after ? std::find(c.begin(), c.end(), after) : c.begin();
    if (after && it != c.end())
        ++it;
    for (; it != c.end(); ++it)
        if ((*it)->thread == thread)
            return *it;
    return nullptr;
}

}  // namespace

extern "C" {

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    // Only WH_MSGFILTER hooks for the calling thread are accepted. Thread 0 also means the calling
    // thread.
    if (idHook != WH_MSGFILTER || !proc || (threadId && threadId != GetCurrentThreadId())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* h = new Hook{GetCurrentThreadId(), proc};
    std::lock_guard g(H().lock);
    H().chain.insert(H().chain.begin(), h);
    // The handle is the Hook record itself, and UnhookWindowsHookEx frees it.
    return reinterpret_cast<HHOOK>(h);
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    auto* h = reinterpret_cast<Hook*>(hook);
    std::lock_guard g(H().lock);
    auto& c = H().chain;
    auto it = std::find(c.begin(), c.end(), h);
    if (it == c.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    c.erase(it);
    delete h;
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    // The lock is released inside NextOf before the procedure runs, so the procedure may unhook
    // itself.
    Hook* next = NextOf(GetCurrentThreadId(), reinterpret_cast<Hook*>(hook));
    return next ? next->proc(code, wParam, lParam) : 0;
}

BOOL CallMsgFilterW(MSG* msg, int code)
{
    Hook* first = msg ? NextOf(GetCurrentThreadId(), nullptr) : nullptr;
    // Only the newest hook is called. Older hooks run only if it chains on with CallNextHookEx.
    return first && first->proc(code, 0, reinterpret_cast<LPARAM>(msg)) != 0;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId)
{
    hxt::user::Window* w = hxt::user::Check(window);
    if (!w)
        return 0;
    if (processId)
        *processId = GetCurrentProcessId();
    return w->threadId;
}

BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL)
{
    if (!attach || !attachTo || attach == attachTo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The arguments are checked, but no attachment is recorded.
    return TRUE;
}

DWORD CharUpperBuffA(LPSTR text, DWORD length)
{
    if (!text)
        return 0;
    std::string part(text, length);
    std::u16string wide = hxt::CodePageToUtf16(part);
    for (char16_t& c : wide)
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            c = char16_t(c - 32);
    std::string upper = hxt::Utf16ToCodePage(wide);
    // The text is written back only when the converted bytes keep the original length. Otherwise
    // it is left unchanged, though length is returned either way.
    if (upper.size() == part.size())
        std::copy(upper.begin(), upper.end(), text);
    return length;
}

}  // extern "C"
