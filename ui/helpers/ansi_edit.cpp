// Edits of a field kept in the ANSI code page: a character the page cannot hold is refused
// with a beep, typed or pasted, so the field never changes silently when it is stored.
#include <algorithm>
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

std::u16string TextOf(HWND edit)
{
    std::u16string text(size_t(GetWindowTextLengthW(edit)) + 1, u'\0');
    text.resize(size_t(std::max(GetWindowTextW(edit, text.data(), int(text.size())), 0)));
    return text;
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
        // The edit reads the clipboard once and takes what it takes (its limit, its first line);
        // what it took is checked here. Reading the clipboard a second time here would check
        // other text than the edit gets when its owner changes in between, and would leave the
        // edit nothing from an owner that gives its text once.
        const std::u16string before = TextOf(edit);
        DWORD start = 0, end = 0;
        CallWindowProcW(old, edit, EM_GETSEL, WPARAM(&start), LPARAM(&end));
        const LRESULT result = CallWindowProcW(old, edit, message, wParam, lParam);
        for (char16_t ch : TextOf(edit))
            if (ch >= 0x20 && !InAnsiPage(ch)) {
                CallWindowProcW(old, edit, WM_SETTEXT, 0, LPARAM(before.c_str()));
                CallWindowProcW(old, edit, EM_SETSEL, start, end);
                MessageBeep(MB_OK);
                break;
            }
        return result;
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
