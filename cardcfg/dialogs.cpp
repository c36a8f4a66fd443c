// The two dialogs of the main form.
#include "forms.h"
#include "win/wingdi.h"
#include "win/commctrl.h"
#include "win/module.h"

// --- hints

void AddHints(HWND dialog, const Hint* hints, size_t count)
{
    // Without the tooltip window the dialog simply shows no hints; it is a child of the dialog, so
    // it goes away with it.
    HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0, dialog,
                               nullptr, nullptr, nullptr);
    if (!tip)
        return;
    for (size_t i = 0; i < count; ++i) {
        TTTOOLINFOA tool{};
        tool.cbSize = sizeof tool;
        // With TTF_IDISHWND, uId holds the control's window handle rather than a number, and
        // TTF_SUBCLASS lets the tooltip watch that control's mouse messages itself.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = dialog;
        tool.uId = UINT_PTR(GetDlgItem(dialog, hints[i].id));
        tool.lpszText = const_cast<char*>(hints[i].text);
        // A hint whose id names no control in this dialog is skipped.
        if (tool.uId)
            SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&tool));
    }
}

// --- TIpAddressForm

namespace {

constexpr Hint kIpAddressHints[] = {
    {TextIpAddressDlg, "Select IP address to use when getting information"},
    {EditIpAddressDlg, "Select IP address to use when getting information"},
    {IDOK, "Decide a value of IP address and start to get information"},
};

}  // namespace

bool TIpAddressForm::ShowModal(HWND owner)
{
    cancelled = false;
    // The form itself reaches Proc as the WM_INITDIALOG lParam; any result but IDOK, including a
    // failed dialog, counts as cancelled.
    INT_PTR r = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_IPADDRESS), owner, Proc, LPARAM(this));
    if (r != IDOK)
        cancelled = true;
    return !cancelled;
}

INT_PTR CALLBACK TIpAddressForm::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<TIpAddressForm*>(lParam);
        // Messages that come before WM_INITDIALOG find no form here and get FALSE.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self->hwnd_ = dialog;
        SetDlgItemTextA(dialog, EditIpAddressDlg, self->address_.c_str());
        AddHints(dialog, kIpAddressHints, sizeof kIpAddressHints / sizeof kIpAddressHints[0]);
        return TRUE;
    }
    auto* self = reinterpret_cast<TIpAddressForm*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (!self)
        return FALSE;
    // Clicks on any other button are also reported as handled.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK)
            self->ButtonOkClick();
        else if (LOWORD(wParam) == IDCANCEL)
            self->ButtonCancelClick();
        return TRUE;
    }
    // Closing from the title bar takes the Cancel path, so the typed text is still read back.
    if (message == WM_CLOSE) {
        self->ButtonCancelClick();
        return TRUE;
    }
    return FALSE;
}

void TIpAddressForm::ButtonOkClick()
{
    char text[256] = {};
    GetDlgItemTextA(hwnd_, EditIpAddressDlg, text, sizeof text);
    address_ = text;
    // An invalid address keeps the dialog open with the focus back in the edit box.
    if (!IsValidIpAddress(address_)) {
        MessageBoxA(hwnd_, "Invalid IP address", "Error", MB_OK | MB_ICONWARNING);
        SetFocus(GetDlgItem(hwnd_, EditIpAddressDlg));
        return;
    }
    cancelled = false;
    EndDialog(hwnd_, IDOK);
}

void TIpAddressForm::ButtonCancelClick()
{
    char text[256] = {};
    GetDlgItemTextA(hwnd_, EditIpAddressDlg, text, sizeof text);
    // Cancel also keeps whatever was typed, so address_ is not restored to its earlier value.
    address_ = text;
    cancelled = true;
    EndDialog(hwnd_, IDCANCEL);
}

// --- TAboutBox

void TAboutBox::ShowModal(HWND owner)
{
    // The program's icon, stretched over its panel; the picture stays ours to delete.
    HBITMAP icon = LoadBitmapA(nullptr, MAKEINTRESOURCEA(IDB_ICON));
    DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_ABOUT), owner, Proc, LPARAM(icon));
    if (icon)
        DeleteObject(icon);
}

INT_PTR CALLBACK TAboutBox::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // A bitmap that failed to load arrives as zero and leaves the panel empty.
        if (lParam)
            SendDlgItemMessageA(dialog, AboutIcon, STM_SETIMAGE, IMAGE_BITMAP, lParam);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            // Every way out ends with IDOK, and ShowModal ignores the result.
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

// --- the program

int RunCardcfg()
{
    TNICVIEW view;
    view.Run();
    // The result is 0 whatever Run does.
    return 0;
}
