// mscuistf: the setup's custom dialog procedures. Each fills its controls from the toolkit's
// symbols, and on the user's action stores what was typed or chosen and names the action in
// "DLGEVENT".
#include <cstring>
#include <string>

#include "mscuistf_ids.h"
#include "win/module.h"
#include "win/setupkit.h"
#include "win/user.h"

namespace {

std::string Item(const char* list, USHORT n)
{
    char buf[512];
    CbGetListItem(list, n, buf, sizeof buf);
    return buf;
}

std::string Value(const char* symbol)
{
    char buf[512];
    CbGetSymbolValue(symbol, buf, sizeof buf);
    return buf;
}

void Finish(HWND dialog, const char* event)
{
    FSetSymbolValue("DLGEVENT", event);
    EndDialog(dialog, 1);
}

// The help dialog named by the toolkit (one of this library's), over this one.
void ShowHelp(HWND dialog)
{
    auto* info = reinterpret_cast<const SETUPDIALOGINFO*>(GetWindowLongPtrA(dialog, DWLP_USER));
    HMODULE self = nullptr;
    if (!info || !info->helpId || !info->helpProcedure ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ShowHelp), &self))
        return;
    if (auto proc = hxt::module::ProcAs<DLGPROC>(GetProcAddress(self, info->helpProcedure)))
        DialogBoxParamA(reinterpret_cast<HINSTANCE>(self), MAKEINTRESOURCEA(info->helpId), dialog, proc, 0);
}

// The actions every dialog shares; false for a control it does not know.
bool CommonCommand(HWND dialog, int id)
{
    switch (id) {
    case kIdContinue: Finish(dialog, "CONTINUE"); return true;
    case kIdCancel: Finish(dialog, "CANCEL"); return true;
    case kIdBack: Finish(dialog, "BACK"); return true;
    case kIdExit: Finish(dialog, "EXIT"); return true;
    case kIdPath: Finish(dialog, "PATH"); return true;
    case kIdHelp: ShowHelp(dialog); return true;
    default:
        if (id >= kIdButton1 && id < kIdButton1 + 4) {
            char event[] = "BTN1";
            event[3] = char('1' + (id - kIdButton1));
            Finish(dialog, event);
            return true;
        }
        return false;
    }
}

INT_PTR Common(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        return TRUE;
    }
    if (message == WM_COMMAND)
        return CommonCommand(dialog, LOWORD(wParam)) ? TRUE : FALSE;
    if (message == WM_CLOSE) {
        Finish(dialog, "EXIT");
        return TRUE;
    }
    return FALSE;
}

}  // namespace

extern "C" {

INT_PTR FInfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Common(dialog, message, wParam, lParam);
}

INT_PTR FInfo0DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Common(dialog, message, wParam, lParam);
}

INT_PTR FHelpDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if ((message == WM_COMMAND && (LOWORD(wParam) == kIdContinue || LOWORD(wParam) == kIdCancel)) ||
        message == WM_CLOSE) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

// Lists "CheckItemsState" (3, "ON"/"OFF"), "StatusItemsText" (3) and "DriveStatusText" (7).
INT_PTR FCustInstDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        for (USHORT i = 1; i <= 3; ++i) {
            CheckDlgButton(dialog, kIdButton1 + i - 1, Item("CheckItemsState", i) == "ON" ? BST_CHECKED : 0);
            SetDlgItemTextA(dialog, kIdStatus1 + i - 1, Item("StatusItemsText", i).c_str());
        }
        for (USHORT i = 1; i <= 7; ++i)
            SetDlgItemTextA(dialog, kIdDrive1 + i - 1, Item("DriveStatusText", i).c_str());
    } else if (message == WM_COMMAND) {
        int id = LOWORD(wParam);
        if (id >= kIdButton1 && id < kIdButton1 + 3) {
            USHORT n = USHORT(id - kIdButton1 + 1);
            FReplaceListItem("CheckItemsState", n, Item("CheckItemsState", n) == "ON" ? "OFF" : "ON");
        }
    }
    return Common(dialog, message, wParam, lParam);
}

// "EditTextIn" is shown ("EditFocus": "END" puts the caret after it, "ALL" selects it);
// Continue stores the text typed in "EditTextOut".
INT_PTR FEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        std::string text = Value("EditTextIn");
        SetDlgItemTextA(dialog, kIdEdit, text.c_str());
        HWND edit = GetDlgItem(dialog, kIdEdit);
        SetFocus(edit);
        if (Value("EditFocus") == "ALL")
            SendMessageA(edit, EM_SETSEL, 0, -1);
        else
            SendMessageA(edit, EM_SETSEL, text.size(), text.size());
        Common(dialog, message, wParam, lParam);
        return FALSE;  // the focus is set
    }
    if (message == WM_COMMAND && LOWORD(wParam) == kIdContinue) {
        char buf[260];
        GetDlgItemTextA(dialog, kIdEdit, buf, sizeof buf);
        FSetSymbolValue("EditTextOut", buf);
    }
    return Common(dialog, message, wParam, lParam);
}

}  // extern "C"
