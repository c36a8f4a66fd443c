// The controls of the common sheet host's option-tree page, for the scripted user.
#pragma once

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

}  // namespace hxt::cpsui::test
