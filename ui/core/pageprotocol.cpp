// What the preset editor's pages share: their editor, help, option lists, texts and pictures.
#include "dialog_helpers.h"
#include "editorpages.h"
#include "win/wingdi.h"

namespace hxt::ui {

namespace {

// Property under which StartPicture keeps a control's own bitmap for EndPicture to put back.
constexpr char16_t kKeptPicture[] = u"HxtKeptPicture";

}  // namespace

bool PageEditOf(const PageMap& map, HWND page, PageEdit* edit)
{
    *edit = {};
    // The edit is cleared first, so the result is true only when the host answers true and has set
    // both the entry and the opening values.
    return map.host->edit(page, edit) && edit->entry && edit->opening;
}

INT_PTR PageHelp(const PageMap& map, HWND page, UINT message, WPARAM wParam, LPARAM lParam,
                 const DWORD* pairs)
{
    PageEdit e;
    // Without an editor the help file is null, and WinHelpW is still called.
    LPCWSTR file = PageEditOf(map, page, &e) ? e.helpFile : nullptr;
    auto data = reinterpret_cast<ULONG_PTR>(pairs);
    // Any other message is treated as a context-menu request, whose wParam is the control clicked.
    if (message == WM_HELP)
        WinHelpW(reinterpret_cast<HWND>(reinterpret_cast<HELPINFO*>(lParam)->hItemHandle), file, HELP_WM_HELP, data);
    else
        WinHelpW(reinterpret_cast<HWND>(wParam), file, HELP_CONTEXTMENU, data);
    return TRUE;
}

void FillList(const PageMap& map, HWND page, int id, const std::vector<OPTIONROW>& rows, int selected, int chars)
{
    SendDlgItemMessageW(page, id, CB_RESETCONTENT, 0, 0);
    for (const OPTIONROW& row : rows) {
        if (row.code < 0)
            break;
        WCHAR name[65] = {};
        // At most 65 units with the terminator: a chars of 80 still loads only 64 characters.
        LoadStringOrText(HelperModule(), row.name, name, chars + 1 <= 65 ? chars + 1 : 65);
        LRESULT at;
        if (map.ansi) {
            // Two bytes per character leave room for a double-byte code page.
            CHAR text[130];
            UnicodeToAnsi(text, 130, name);
            at = SendDlgItemMessageA(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        } else {
            at = SendDlgItemMessageW(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        }
        // The row's code rides as item data at the index the add returned, which SelectedCode
        // reads back.
        SendDlgItemMessageW(page, id, CB_SETITEMDATA, WPARAM(at), LPARAM(row.code));
    }
    SendDlgItemMessageW(page, id, CB_SETCURSEL, WPARAM(selected), 0);
}

void SetPageText(const PageMap& map, HWND page, int id, const std::u16string& text)
{
    if (!map.ansi) {
        SetDlgItemTextW(page, id, text.c_str());
        return;
    }
    std::string ansi(text.size() * 2 + 1, '\0');
    UnicodeToAnsi(ansi.data(), int(ansi.size()), text.c_str());
    SetDlgItemTextA(page, id, ansi.c_str());
}

std::u16string PageText(const PageMap& map, HWND page, int id, int chars)
{
    std::u16string text(size_t(chars) + 1, u'\0');
    if (map.ansi) {
        std::string ansi(size_t(chars) * 2 + 1, '\0');
        GetDlgItemTextA(page, id, ansi.data(), chars + 1);
        AnsiToUnicode(text.data(), chars + 1, ansi.c_str());
    } else {
        GetDlgItemTextW(page, id, text.data(), chars + 1);
    }
    // Cut at the first null, since the buffer was sized for chars characters.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

bool SelectedCode(HWND page, int id, LONG* code)
{
    LRESULT row = SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
    // CB_ERR (-1) when nothing is selected; code is then left untouched.
    if (row < 0)
        return false;
    *code = LONG(SendDlgItemMessageW(page, id, CB_GETITEMDATA, WPARAM(row), 0));
    return true;
}

void StartPicture(const PageMap& map, HWND page, int id)
{
    if (!map.placeholderPicture)
        return;
    HWND control = GetDlgItem(page, id);
    auto kept = reinterpret_cast<HANDLE>(SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
    if (kept)
        SetPropW(control, kKeptPicture, kept);
    // Eight rows of one pixel byte, each padded to the two-byte row width CreateBitmap takes: 16
    // bytes.
    static const BYTE blank[16] = {};
    SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(CreateBitmap(8, 8, 1, 1, blank)));
}

void ShowPicture(const PageMap&, HWND page, int id, DWORD bitmap)
{
    LoadStaticBitmap(page, id, MAKEINTRESOURCEW(bitmap));
}

void EndPicture(const PageMap& map, HWND page, int id)
{
    HWND control = GetDlgItem(page, id);
    HANDLE kept = map.placeholderPicture ? RemovePropW(control, kKeptPicture) : nullptr;
    // Puts the kept bitmap back (null for maps without placeholders) and deletes whichever bitmap
    // the control was showing, which STM_SETIMAGE returns.
    if (auto shown = reinterpret_cast<HBITMAP>(
            SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(kept))))
        DeleteObject(shown);
}

}  // namespace hxt::ui
