// Test controls of the window manager: the scripted user, scripted answers for message boxes
// and file dialogs, what was shown, and pictures of windows. System code never includes this.
//
// Steps run one at a time whenever a modal loop (a dialog, a message box, a property sheet)
// has nothing else to do, so each step's messages are handled before the next step. A modal
// loop that has no step left, no timer and no display ends with -1 and ScriptError says why.
// A timer whose handler outlasts its period still leaves the script a turn between its ticks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/commctrl.h"

namespace hxt::user::test {

// A step; it returns false while it waits for something outside (it is then run again).
void Step(std::function<bool()> step);
// A step that is done when it returns.
void Do(std::function<void()> step);
bool StepsLeft();
std::string ScriptError();

// The window the user works in: the innermost modal dialog, else the active window.
HWND ActiveDialog();
HWND Item(int id);  // a control of the active dialog (nested page dialogs included)

// Actions on a control, through the same mouse and key input a person's would take.
void Click(HWND control);
void Hover(HWND control);    // the pointer comes to rest on the middle of the control
std::u16string ShownHint();  // the text of the tooltip shown now, "" when none
void ClickAt(HWND window, POINT client);
void DoubleClick(HWND control);
void Drag(HWND window, POINT fromClient, POINT toClient);  // button down, moves, button up
void Key(UINT vk);
void Type(HWND control, const std::u16string& text);  // focuses it and types
void Replace(HWND control, const std::u16string& text);  // selects all, types
void Pick(HWND list, int index);  // list box or combo box: the user's choice of an item
void PickText(HWND list, const std::u16string& text);
void Spin(HWND upDown, int steps);  // positive: up arrow
void Slide(HWND trackbar, int pos);  // drags the thumb
void SelectTab(HWND tab, int index);
void SelectTreeItem(HWND tree, const std::u16string& text);  // clicks the item (expanding its parents)
void Press(int id);  // clicks a button of the active dialog
void PressOk();
void PressCancel();

// Scripted steps in the order the actions are wanted.
inline void ClickItem(int id) { Do([id] { Click(Item(id)); }); }
inline void TypeItem(int id, std::u16string text) { Do([id, text] { Replace(Item(id), text); }); }
inline void PickItem(int id, int index) { Do([id, index] { Pick(Item(id), index); }); }
inline void PressLater(int id) { Do([id] { Press(id); }); }

// Answers for the next message boxes (the button id) and file dialogs (a path or a cancel).
void AnswerMessageBox(int button);
void AnswerFileDialog(const std::u16string& path);
void CancelFileDialog();

struct ShownBox {
    std::u16string text, caption;
    UINT type;
    int answer;
    HWND owner;
};
const std::vector<ShownBox>& MessageBoxes();
struct HelpCall {
    std::u16string file;
    UINT command;
    ULONG_PTR data;
};
const std::vector<HelpCall>& HelpCalls();
const std::vector<UINT>& Beeps();

// A picture of a window (a top-level one with its frame, or a control's part of it) as PNG.
bool SavePicture(HWND window, const std::string& pngPath);
// The window's pixels as 0x00RRGGBB, rows top to bottom.
std::vector<uint32_t> Pixels(HWND window, int* width, int* height);

// The next `count` SetTimer calls fail (a system out of timers).
void FailTimers(int count);

// Forgets the script, answers and records and destroys every window: a clean start per test.
void Reset();

// The X11 window of a top-level window on the display once the server has mapped it (0 before,
// and when headless), and its picture as the X server holds it: the part of it that lies on the
// screen; false when none does, or when the server refuses (the window gone, unmapped).
unsigned long DisplayWindow(HWND top);
bool SaveDisplayPicture(HWND top, const std::string& pngPath);

}  // namespace hxt::user::test
