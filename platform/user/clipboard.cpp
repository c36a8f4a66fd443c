// The clipboard: text only (CF_UNICODETEXT, and CF_TEXT in the ANSI code page made from it or
// into it). What this program puts on it is kept here; on a display the program then owns the
// display's clipboard (the X selection CLIPBOARD) and gives the text to the others that ask
// (x11.cpp). Text another program of the display owns is read from it when asked for, within a
// bounded wait.
//
// One window of the process has the clipboard open at a time. The blocks GetClipboardData hands
// out belong to the clipboard and are freed when it is closed; the block given to
// SetClipboardData is the clipboard's from then on (freed here once read).
#include <algorithm>
#include <mutex>

#include "user_internal.h"
#include "win/codepage.h"
#include "win/kernel.h"

namespace hxt::user {

namespace {

struct Clipboard {
    std::mutex lock;
    bool open = false;
    DWORD openThread = 0;
    HWND openWindow = nullptr;
    HWND owner = nullptr;        // the window that emptied it last
    bool ours = false;           // the contents are the ones this program put there
    bool hasText = false;        // ... and they hold text
    std::u16string text;
    std::vector<HGLOBAL> handed;  // blocks given out by GetClipboardData while open
};

Clipboard& C()
{
    static auto* c = new Clipboard;
    return *c;
}

bool TextFormat(UINT format) { return format == CF_TEXT || format == CF_UNICODETEXT; }

// The text of a block in a format: up to its NUL, never past the block's end.
bool ReadBlock(UINT format, HANDLE data, std::u16string* text)
{
    const SIZE_T size = GlobalSize(data);
    const auto* p = static_cast<const BYTE*>(GlobalLock(data));
    if (!p)
        return false;
    if (format == CF_UNICODETEXT) {
        const auto* w = reinterpret_cast<const char16_t*>(p);
        const size_t n = size / 2;
        *text = std::u16string(w, size_t(std::find(w, w + n, u'\0') - w));
    } else {
        const auto* a = reinterpret_cast<const char*>(p);
        *text = CodePageToUtf16(std::string(a, size_t(std::find(a, a + size, '\0') - a)));
    }
    GlobalUnlock(data);
    return true;
}

HGLOBAL MakeBlock(UINT format, const std::u16string& text)
{
    if (format == CF_UNICODETEXT) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
        if (auto* p = static_cast<char16_t*>(GlobalLock(h))) {
            std::copy(text.begin(), text.end(), p);
            p[text.size()] = 0;
            GlobalUnlock(h);
        }
        return h;
    }
    const std::string ansi = Utf16ToCodePage(text);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, ansi.size() + 1);
    if (auto* p = static_cast<char*>(GlobalLock(h))) {
        std::copy(ansi.begin(), ansi.end(), p);
        p[ansi.size()] = 0;
        GlobalUnlock(h);
    }
    return h;
}

bool OpenedHere(Clipboard& c)
{
    if (!c.open || c.openThread != CurrentThread()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return false;
    }
    return true;
}

}  // namespace

bool OwnClipboardText(std::u16string* text)
{
    Clipboard& c = C();
    std::lock_guard<std::mutex> hold(c.lock);
    if (!c.ours || !c.hasText)
        return false;
    *text = c.text;
    return true;
}

void ClipboardTakenByDisplay()
{
    Clipboard& c = C();
    std::lock_guard<std::mutex> hold(c.lock);
    c.ours = false;
    c.hasText = false;
    c.text.clear();
    c.owner = nullptr;
}

void ResetClipboard()
{
    Clipboard& c = C();
    std::lock_guard<std::mutex> hold(c.lock);
    for (HGLOBAL h : c.handed)
        GlobalFree(h);
    c.handed.clear();
    c.open = false;
    c.openWindow = c.owner = nullptr;
    c.ours = c.hasText = false;
    c.text.clear();
}

}  // namespace hxt::user

using namespace hxt::user;

extern "C" {

BOOL OpenClipboard(HWND owner)
{
    if (owner && !Check(owner))
        return FALSE;
    Clipboard& c = C();
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.open) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    c.open = true;
    c.openThread = CurrentThread();
    c.openWindow = owner;
    return TRUE;
}

BOOL CloseClipboard()
{
    Clipboard& c = C();
    std::lock_guard<std::mutex> hold(c.lock);
    if (!OpenedHere(c))
        return FALSE;
    for (HGLOBAL h : c.handed)
        GlobalFree(h);
    c.handed.clear();
    c.open = false;
    c.openWindow = nullptr;
    return TRUE;
}

BOOL EmptyClipboard()
{
    Clipboard& c = C();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        if (!OpenedHere(c))
            return FALSE;
        c.ours = true;
        c.hasText = false;
        c.text.clear();
        c.owner = c.openWindow;
    }
    // The display's clipboard is this program's (empty) one from now on.
    if (!DisplayClaimClipboard()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
    Clipboard& c = C();
    std::u16string text;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        if (!OpenedHere(c))
            return nullptr;
        if (!TextFormat(format) || !data || !ReadBlock(format, data, &text)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        c.ours = true;
        c.hasText = true;
        c.text = text;
    }
    if (!DisplayClaimClipboard()) {
        ClipboardTakenByDisplay();
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    GlobalFree(data);
    return data;
}

HANDLE GetClipboardData(UINT format)
{
    Clipboard& c = C();
    std::u16string text;
    bool ours = false;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        if (!OpenedHere(c))
            return nullptr;
        if (!TextFormat(format)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (c.ours && !c.hasText) {
            SetLastError(ERROR_SUCCESS);
            return nullptr;
        }
        text = c.text;
        ours = c.ours;
    }
    if (!ours) {
        // Another program of the display holds the clipboard, or nothing is on it.
        const int got = DisplayClipboardText(&text, false);
        if (got <= 0) {
            SetLastError(got < 0 ? ERROR_TIMEOUT : ERROR_SUCCESS);
            return nullptr;
        }
    }
    HGLOBAL h = MakeBlock(format, text);
    if (!h)
        return nullptr;
    std::lock_guard<std::mutex> hold(c.lock);
    c.handed.push_back(h);
    return h;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    if (!TextFormat(format))
        return FALSE;
    Clipboard& c = C();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        if (c.ours)
            return c.hasText ? TRUE : FALSE;
    }
    return DisplayClipboardText(nullptr, true) > 0 ? TRUE : FALSE;
}

HWND GetClipboardOwner()
{
    Clipboard& c = C();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.ours && IsWindow(c.owner) ? c.owner : nullptr;
}

}  // extern "C"
