// Edits of a field kept in the ANSI code page: a character the page cannot hold is refused
// with a beep, typed or pasted, so the field never changes silently when it is stored.
#include <string>

#include "dialog_helpers.h"
#include "win/codepage.h"
#include "win/kernel.h"

namespace hxt::ui {

namespace {

constexpr const WCHAR* kOldProc = u"hxt.ansiedit.proc";

bool InAnsiPage(char16_t ch)
{
    char out[8];
    BOOL lost = FALSE;
    const WCHAR in[1] = {ch};
    return WideCharToMultiByte(CP_ACP, 0, in, 1, out, sizeof out, nullptr, &lost) > 0 && !lost;
}

LRESULT AnsiEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto old = reinterpret_cast<WNDPROC>(GetPropW(edit, kOldProc));
    if (!old)
        return DefWindowProcW(edit, message, wParam, lParam);
    if (message == WM_CHAR && wParam >= 0x20 && !InAnsiPage(char16_t(wParam))) {
        MessageBeep(MB_OK);
        return 0;
    }
    if (message == WM_PASTE) {
        // The clipboard's text goes in only when the page holds all of it.
        std::u16string text;
        if (OpenClipboard(edit)) {
            if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
                const auto* p = static_cast<const char16_t*>(GlobalLock(h));
                for (size_t i = 0, n = GlobalSize(h) / 2; p && i < n && p[i]; ++i)
                    text += p[i];
                GlobalUnlock(h);
            }
            CloseClipboard();
        }
        for (char16_t ch : text)
            if (ch >= 0x20 && !InAnsiPage(ch)) {
                MessageBeep(MB_OK);
                return 0;
            }
    }
    if (message == WM_NCDESTROY) {
        RemovePropW(edit, kOldProc);
        SetWindowLongPtrW(edit, GWLP_WNDPROC, LONG_PTR(old));
    }
    return CallWindowProcW(old, edit, message, wParam, lParam);
}

}  // namespace

void KeepEditToAnsi(HWND dialog, int item)
{
    HWND edit = GetDlgItem(dialog, item);
    if (!edit || GetPropW(edit, kOldProc))
        return;
    SetPropW(edit, kOldProc, reinterpret_cast<HANDLE>(GetWindowLongPtrW(edit, GWLP_WNDPROC)));
    SetWindowLongPtrW(edit, GWLP_WNDPROC, LONG_PTR(&AnsiEditProc));
}

}  // namespace hxt::ui
