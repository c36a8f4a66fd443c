// The preset editor's pages as dialog procedures, written once for both control maps
// (pagemap.h); each module hosting them keeps their editor (PageHost).
#pragma once

#include <string>
#include <vector>

#include "dialog_template.h"
#include "pagemap.h"
#include "win/commctrl.h"

namespace hxt::ui {

// A page's template under the map's control ids (the title page: the interface's only).
DialogTemplate QualityTemplate(const PageMap& map);
DialogTemplate EffectsTemplate(const PageMap& map);
DialogTemplate ColourTemplate(const PageMap& map);
DialogTemplate TitleTemplate(const PageMap& map);

// A page procedure for a map. Each module exports the procedures below over its own map.
INT_PTR QualityPage(const PageMap& map, HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR EffectsPage(const PageMap& map, HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR ColourPage(const PageMap& map, HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR TitlePage(const PageMap& map, HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The page's editor, as its module keeps it; false when the page has none.
bool PageEditOf(const PageMap& map, HWND page, PageEdit* edit);
// WM_HELP and WM_CONTEXTMENU with the page's (control, context) pairs and its editor's help file.
INT_PTR PageHelp(const PageMap& map, HWND page, UINT message, WPARAM wParam, LPARAM lParam,
                 const DWORD* pairs);
// The list filled with the rows' names (at most chars characters each, ANSI or UTF-16 by the
// map), each row's code as item data, and the row selected.
void FillList(const PageMap& map, HWND page, int id, const std::vector<OPTIONROW>& rows, int selected,
              int chars);
// A picture into a static control: the map's placeholder rule, else the shared routine.
void ShowPicture(const PageMap& map, HWND page, int id, DWORD bitmap);
// A control's text, ANSI or UTF-16 by the map; reading keeps at most chars characters.
void SetPageText(const PageMap& map, HWND page, int id, const std::u16string& text);
std::u16string PageText(const PageMap& map, HWND page, int id, int chars);
// The selected line's item data of a drop-down list; false when none is selected.
bool SelectedCode(HWND page, int id, LONG* code);
void StartPicture(const PageMap& map, HWND page, int id);
void EndPicture(const PageMap& map, HWND page, int id);

}  // namespace hxt::ui

extern "C" {
INT_PTR NzaQualityDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR NzaSEffectDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR NzaConfigDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR TitleIconDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
}
