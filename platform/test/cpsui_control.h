// The controls of the common sheet host's option-tree page, for the scripted user.
#pragma once

#include <string>
#include <vector>

#include "win/commctrl.h"

namespace hxt::cpsui::test {

constexpr int kTree = 0x7001;          // the tree view of the items
constexpr int kEditorTitle = 0x7002;   // the "Modifier le paramètre" line above the editors
constexpr int kEditorUnit = 0x7003;    // the unit beside an up-down item
constexpr int kChoiceFirst = 0x7010;   // radio buttons of 2- and 3-state items, one per option
constexpr int kList = 0x7100;          // list and combo items
constexpr int kEdit = 0x7200;          // up-down and edit items
constexpr int kUpDown = 0x7201;
constexpr int kTrackbar = 0x7300;
constexpr int kCheck = 0x7400;         // check-box items
constexpr int kPush = 0x7500;          // push-button items
constexpr int kExtPush = 0x7600;       // the item's extended push button
constexpr int kAbout = 0x7700;

// The texts of the tree's rows as shown, top to bottom.
inline std::vector<std::u16string> TreeRows(HWND tree)
{
    std::vector<std::u16string> rows;
    for (auto h = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); h;
         h = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, LPARAM(h)))) {
        WCHAR text[128] = {};
        TVITEMW it{};
        it.mask = TVIF_TEXT;
        it.hItem = h;
        it.pszText = text;
        it.cchTextMax = 128;
        SendMessageW(tree, TVM_GETITEMW, 0, LPARAM(&it));
        rows.push_back(text);
    }
    return rows;
}

}  // namespace hxt::cpsui::test
