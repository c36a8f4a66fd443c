// The window manager's records, shared by the files of the user area.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win/commctrl.h"
#include "win/user.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace hxt::user {

struct ClassRec {
    std::u16string name;
    WNDPROC proc = nullptr;
    UINT style = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HBRUSH background = nullptr;
    HICON icon = nullptr;
    bool system = false;
};

// An entry of a list box, combo box, tab control or list view.
struct Item {
    std::u16string text;
    ULONG_PTR data = 0;
    bool selected = false;
    int image = -1;
    UINT state = 0;
    POINT pos{};
    UINT height = 0;
};

struct TreeNode {
    std::u16string text;
    LPARAM param = 0;
    int image = 0, selectedImage = 0;
    UINT state = 0;
    int children = 0;  // cChildren as set (I_CHILDRENCALLBACK not used)
    TreeNode* parent = nullptr;
    std::vector<TreeNode*> kids;
};

struct ControlData {
    // Buttons and statics.
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool pressArmed = false;
    HANDLE image = nullptr;
    UINT imageType = IMAGE_BITMAP;
    // Edits.
    UINT limit = 30000;
    bool modified = false;
    int selStart = 0, selEnd = 0;
    // Lists, combos, tabs, list views.
    std::vector<Item> items;
    int cur = -1;
    int top = 0;
    int itemHeight = 16;
    int columnWidth = 0;  // a multi-column list box's columns; 0 until set
    bool dropped = false;
    HWND popup = nullptr;   // a combo's dropped list
    HWND combo = nullptr;   // the combo of a dropped list
    HWND edit = nullptr;    // a combo's edit
    // Ranges: scroll bars, up-downs, trackbars, progress bars.
    int min = 0, max = 100, pos = 0, page = 0, line = 1, step = 10;
    int selMin = 0, selMax = 0;  // a trackbar's selection band
    int tickFreq = 0;            // a trackbar's tick step; 0: a tenth of the range
    HWND buddy = nullptr;
    bool tracking = false;
    // Tree views.
    std::vector<std::unique_ptr<TreeNode>> nodes;
    std::vector<TreeNode*> roots;
    TreeNode* selected = nullptr;
    int treeTop = 0;  // the first row shown
    // Multi-line edits: tab stops in dialog units (empty: every 32).
    std::vector<int> tabStops;
    // List views.
    HIMAGELIST images[2] = {};
    POINT origin{};
    POINT dragStart{};
    bool dragArmed = false;
    int dragItem = -1;
    std::vector<int> columns;
};

struct Window {
    HWND handle = nullptr;
    ClassRec* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0, exStyle = 0;
    Window* parent = nullptr;
    Window* owner = nullptr;
    std::vector<Window*> children;  // creation order: later ones lie on top
    RECT rect{};                    // parent's client coordinates (top level: screen)
    std::u16string text;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    DWORD thread = 0;
    DWORD threadId = 0;  // GetCurrentThreadId of the creating thread
    bool dead = false;
    HFONT font = nullptr;
    std::map<std::u16string, HANDLE> props;
    std::unique_ptr<ControlData> ctl;
    // Dialogs.
    bool dialog = false;
    bool modalEnded = false;
    INT_PTR modalResult = 0;
    int defId = IDOK;
    LONG baseX = 6, baseY = 13;  // dialog base units of the dialog's font
    HWND lastFocus = nullptr;
    // Painting.
    bool dirty = true;
    HDC paintDc = nullptr;
    void* display = nullptr;  // the X11 window of a top-level window on the display
    // A top-level window's place among the windows of its owner (or, unowned, among the other
    // unowned ones): a higher one lies above. Owned windows always lie above their owner.
    uint64_t z = 0;
};

struct Timer {
    HWND window;
    UINT_PTR id;
    UINT interval;
    DWORD due;
    TIMERPROC proc;
    DWORD thread;
};

// The window manager's state.
struct State {
    std::recursive_mutex lock;
    std::map<uintptr_t, std::unique_ptr<Window>> windows;
    std::vector<std::unique_ptr<Window>> graveyard;
    std::vector<std::unique_ptr<ClassRec>> classes;
    std::vector<Timer> timers;
    uintptr_t nextHandle = 0x10010;
    UINT_PTR nextTimer = 0x7F00;
    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND active = nullptr;
    POINT cursor{};
    UINT keyModifiers = 0;  // kShiftDown | kControlDown | kAltDown, as the last input had them
    int sendDepth = 0;
    int modalDepth = 0;
    std::vector<HWND> modalStack;
    uint64_t nextZ = 0;
};

State& G();
DWORD CurrentThread();  // this thread's key in the window manager
Window* FromHandle(HWND hwnd);  // nullptr for an unknown or destroyed window
Window* Check(HWND hwnd);       // as FromHandle, setting ERROR_INVALID_WINDOW_HANDLE
Window* TopLevel(Window* w);
ClassRec* FindClass(const std::u16string& name, HINSTANCE instance);
void RegisterSystemClasses();
bool SameText(const std::u16string& a, const std::u16string& b);  // case-insensitive
// Top-level windows listed for the other programs of the sandbox (shared_windows.cpp).
void PublishWindow(const Window* w);
void WithdrawWindow(const Window* w);
HWND FindSharedWindow(const std::u16string* cls, const std::u16string* title);
std::u16string Wide(LPCSTR text);
std::string Ansi(const std::u16string& text);
std::u16string ResourceText(LPCWSTR nameOrId);  // "#id" for an integer resource

// Client area of a window in its own coordinates, and its origin in the top-level window.
RECT ClientRectOf(Window* w);
POINT ClientOriginInTop(Window* w);
RECT FrameInsets(Window* w);  // left, top (caption included), right, bottom
// Notifies the parent: WM_COMMAND with the control's id and code.
void NotifyCommand(Window* control, UINT code);
LRESULT NotifyParent(Window* control, UINT code, NMHDR* hdr);
void Invalidate(Window* w);
// The font of a window's text (the dialog's font, else the default GUI font).
HFONT FontOf(Window* w);

// Message queue of the calling thread.
// `turns`: the caller runs IdleStep when this finds nothing. A timer it has just delivered
// then waits until one idle pass has run, so input and script steps get their turn between
// the ticks of a timer whose handler outlasts its period, as a person's input would.
bool NextMessage(MSG* msg, HWND filter, UINT first, UINT last, bool remove, bool turns = false);
// Waits for something to do in a modal loop; FALSE when nothing can ever happen again
// (headless, no scripted step, no timer, no other thread to post).
bool IdleStep(bool modal);
void FreeDeadWindows();

// Modal loop of a dialog until EndDialog; FALSE when it could not go on.
bool RunModal(Window* dialog);
HWND CreateDialogFromTemplate(HINSTANCE instance, const BYTE* tmpl, size_t size, HWND owner, DLGPROC proc,
                              LPARAM param, bool child);
const BYTE* FindDialogResource(HINSTANCE instance, LPCWSTR name, size_t* size);
// A template's size in dialog units and its caption; FALSE when it cannot be read.
bool TemplateInfo(const BYTE* tmpl, size_t size, SIZE* units, std::u16string* caption);
// Dialog windows laid out in pixels (message boxes, sheets), run modally over their owner.
HWND EmptyDialog(HWND owner, const std::u16string& caption, int width, int height, DLGPROC proc);
HWND AddControl(HWND dialog, const char16_t* cls, const std::u16string& text, DWORD style, int x, int y, int w, int h,
                int id);
INT_PTR RunModalWindow(HWND dialog);
int ShowMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type);

// Input as the display and the scripted user produce it (screen coordinates).
// now: handled before the call returns (the scripted user); else posted (the display).
void MouseInput(POINT screen, UINT message, bool now, Window* top = nullptr);
// alt: with the Alt key held (WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP).
void KeyInput(UINT vk, char16_t ch, bool now, bool alt = false);
// The modifier keys held with the input that follows (what GetKeyState answers).
constexpr UINT kShiftDown = 1, kControlDown = 2, kAltDown = 4;
void SetKeyModifiers(UINT modifiers);
void Deliver(MSG& msg);
// The window under a point: in `top` when given (the top-level window the display says is
// there), else in the uppermost visible top-level window holding the point.
Window* HitTest(POINT screen, Window* top = nullptr);
// The visible top-level windows, the uppermost first.
std::vector<Window*> TopsInOrder();
// Brings a top-level window above the others, its owners with it (they stay below it), as
// showing or activating a window does; the display's windows are stacked to match.
void RaiseWindow(Window* top);
// A control's press that a drag may follow ends: the armed drag and the control's capture go.
void DisarmDrag(Window* w);

// Painting of a top-level window with everything on it into a new image surface.
cairo_surface_t* RenderTop(Window* top);
// Paints one window (frame, background, content) and its children onto cr, whose origin is
// the window's top-left corner in the top-level window.
void PaintTree(Window* w, cairo_t* cr, int ox, int oy);

// Window procedures of the standard controls.
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT UpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT TrackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT TabProc(HWND, UINT, WPARAM, LPARAM);
LRESULT TreeViewProc(HWND, UINT, WPARAM, LPARAM);

// The vertical scroll bar a list control draws in its client area's right strip while its
// rows run past its height: `first` of `count` rows is at the top, `shown` fit.
constexpr int kInnerBarWidth = 16;
RECT InnerScrollStrip(const RECT& client);
void DrawInnerScrollBar(cairo_t* cr, const RECT& strip, int first, int shown, int count, bool enabled);
// The first row after a click at `at` in the strip (arrows: a row, the track: a page), and
// after a WM_VSCROLL code (`thumb`: the position of SB_THUMBPOSITION and SB_THUMBTRACK).
int InnerScrollTarget(const RECT& strip, POINT at, int first, int shown, int count);
int InnerScrollByCode(UINT code, int first, int shown, int count, int thumb);
// The same bar laid across the client area's bottom strip (`first` of `count` columns at the
// left, `shown` fit), for multi-column lists.
RECT InnerHScrollStrip(const RECT& client);
void DrawInnerHScrollBar(cairo_t* cr, const RECT& strip, int first, int shown, int count, bool enabled);
int InnerHScrollTarget(const RECT& strip, POINT at, int first, int shown, int count);
LRESULT ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT DialogClassProc(HWND, UINT, WPARAM, LPARAM);

ControlData& Ctl(Window* w);

// Scripted user (script.cpp): runs the next step when a modal loop has nothing else to do.
// 0: no step; 1: a step ran; 2: the front step waits for something outside.
int RunScriptStep();
bool ScriptPending();
// Scripted answers for message boxes and file dialogs; FALSE when none is queued.
bool TakeMessageBoxAnswer(int* button);
bool TakeFileAnswer(std::u16string* path, bool* cancel);
void RecordMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type,
                      int answer);
void RecordHelp(const std::u16string& file, UINT command, ULONG_PTR data);
void RecordBeep(UINT type);
void SetScriptError(const std::string& text);

// The X11 display (x11.cpp).
bool DisplayPump(int timeoutMs);  // TRUE when events were handled
int DisplayFd();                  // the connection's descriptor; -1 without a display
bool DisplayEventsQueued();       // events read from the connection and not yet handled
void DisplayIdle();               // the program waits for input: answers the input-idle marks
void DisplayShow(Window* top);
void DisplayHide(Window* top);
void DisplayRestack(const std::vector<Window*>& topFirst);  // the shown ones in this order
void DisplayRefresh();
bool DisplayScreenSize(SIZE* size);  // the display's screen in pixels; FALSE without a display
// The screen a top-level window shows on: the display's, else 1280 x 1024.
RECT ScreenRect();
// Moves a top-level window of the given size at (x, y) as little as needed to lie wholly on the
// screen (its top-left corner stays on it when it is larger).
void KeepOnScreen(LONG& x, LONG& y, LONG width, LONG height);
// A modal window larger than the screen, or grown past its edge since it was placed, goes where
// its top left (the title bar) is on the screen and as much of it as fits is shown (as Windows
// repositions a dialog that does not fit).
void MoveOntoScreen(Window* top);

// A program run as a program (program.cpp): the system's events for its main thread.
bool SystemEventsPending();
void DeliverSystemEvents();
// Message waiting (messages.cpp): wakes a thread blocked in WaitForInput; blocks this thread
// until a message is posted to it, the display has input, a system event comes or timeoutMs
// (-1: no limit) passes.
void WakeThread(DWORD thread);
void WaitForInput(long timeoutMs);

// The clipboard (clipboard.cpp): the text this program has put on it (FALSE when the
// clipboard is another program's or holds no text); another program of the display took it;
// everything forgotten (a test's clean start).
bool OwnClipboardText(std::u16string* text);
void ClipboardTakenByDisplay();
void ResetClipboard();
// The display's clipboard (x11.cpp). Claim: this program owns it from now on (TRUE without a
// display, where the clipboard is the program's own). Text: what another program of the
// display has on it: 1 read (with text null: text is there), 0 none (no display, no other
// owner, no text), -1 the owner did not answer in time or gave what cannot be read.
bool DisplayClaimClipboard();
int DisplayClipboardText(std::u16string* text, bool probeOnly);

// Typing a character in a list of texts: the row the character moves to from `cur` of `count`
// rows (the next one starting with it when the current one does, else the first), -1 when no
// row starts with it. Case is folded for Latin letters.
int RowStartingWith(int count, int cur, char16_t ch, const std::function<std::u16string(int)>& text);
// An up-down with UDS_ARROWKEYS whose buddy is `buddy` steps by one for Up (+1) or Down (-1);
// FALSE when the buddy has no such up-down.
bool StepBuddyUpDown(Window* buddy, int direction);
// A tab control's current tab chosen as a person's click does it (TCN_SELCHANGING, which may
// refuse, then TCN_SELCHANGE): `index` itself, or with `wrap` taken round the tabs' count.
bool ChooseTab(Window* tab, int index, bool wrap);

// Image lists (imagelist.cpp).
void DrawDragImage(cairo_t* cr, Window* top);
// Tooltips (tooltips.cpp): the pointer's moves and presses, the tip drawn over its top-level
// window, and its text ("" when none shows).
LRESULT TooltipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void TooltipMouse(POINT screen, UINT message);
void DrawTooltip(cairo_t* cr, Window* top);
std::u16string ShownTooltipText();

}  // namespace hxt::user
