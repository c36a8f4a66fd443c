// The scripted user: steps run by the modal loops, actions through the input path a person's
// mouse and keys take, scripted answers, records of what was shown, and pictures.
#include <cairo.h>

#include <deque>

#include "paint.h"
#include "user_control.h"
#include "user_internal.h"

namespace hxt::user {

namespace {

// Shared state of the scripted user: steps run front first by RunScriptStep, answers taken front
// first by the message box and file dialog code, and records kept in the order things were shown.
// `error` holds only the last text given to SetScriptError; a later error replaces it.
struct Script {
    std::deque<std::function<int()>> steps;
    std::deque<int> boxAnswers;
    std::deque<std::pair<std::u16string, bool>> fileAnswers;
    std::vector<test::ShownBox> boxes;
    std::vector<test::HelpCall> help;
    std::vector<UINT> beeps;
    std::string error;
};

Script& S()
{
    // Created on first use and never deleted, so calls made while the program's statics are being
    // destroyed still find it.
    static auto* s = new Script;
    return *s;
}

POINT Centre(HWND w)
{
    RECT r;
    GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Three passes, so a visible control wins over a hidden one with the same id: first a visible
// direct child, then the inside of each visible child dialog (searched the same way), then any
// direct child with the id even if hidden.
HWND FindIn(HWND parent, int id)
{
    Window* p = FromHandle(parent);
    if (!p)
        return nullptr;
    for (Window* c : p->children)
        if (int(c->id) == id && (c->style & WS_VISIBLE))
            return c->handle;
    for (Window* c : p->children)
        if (c->dialog && (c->style & WS_VISIBLE))
            if (HWND h = FindIn(c->handle, id))
                return h;
    for (Window* c : p->children)
        if (int(c->id) == id)
            return c->handle;
    return nullptr;
}

}  // namespace

void PushFrontStep(std::function<int()> step) { S().steps.push_front(std::move(step)); }
bool HasScriptSteps() { return !S().steps.empty(); }
bool ScriptPending() { return HasScriptSteps(); }

// The step is moved off the queue before it runs because it may queue steps itself
// (PushFrontStep). When it answers 2 it goes back to the front, ahead of any step it pushed there,
// and the next idle turn runs it again.
int RunScriptStep()
{
    Script& s = S();
    if (s.steps.empty())
        return 0;
    std::function<int()> step = std::move(s.steps.front());
    s.steps.pop_front();
    int r = step();
    if (r == 2)
        s.steps.push_front(std::move(step));
    return r;
}

bool TakeMessageBoxAnswer(int* button)
{
    if (S().boxAnswers.empty())
        return false;
    *button = S().boxAnswers.front();
    S().boxAnswers.pop_front();
    return true;
}

bool TakeFileAnswer(std::u16string* path, bool* cancel)
{
    if (S().fileAnswers.empty())
        return false;
    *path = S().fileAnswers.front().first;
    *cancel = S().fileAnswers.front().second;
    S().fileAnswers.pop_front();
    return true;
}

void RecordMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type, int answer)
{
    S().boxes.push_back(test::ShownBox{text, caption, type, answer, owner});
}

void RecordHelp(const std::u16string& file, UINT command, ULONG_PTR data)
{
    S().help.push_back(test::HelpCall{file, command, data});
}

void RecordBeep(UINT type) { S().beeps.push_back(type); }
void SetScriptError(const std::string& text) { S().error = text; }

}  // namespace hxt::user

namespace hxt::user::test {

// The condition is polled: false makes RunScriptStep report 2 and keep the step at the front until
// a later turn finds it true.
void Step(std::function<bool()> step)
{
    S().steps.push_back([step]() { return step() ? 1 : 2; });
}

void Do(std::function<void()> step)
{
    // A plain action counts as done after one run; it is never retried.
    S().steps.push_back([step]() {
        step();
        return 1;
    });
}

bool StepsLeft() { return !S().steps.empty(); }
std::string ScriptError() { return S().error; }

// The newest modal window on the stack that still exists and shows wins; with none, the active
// window stands in.
HWND ActiveDialog()
{
    State& g = G();
    for (auto it = g.modalStack.rbegin(); it != g.modalStack.rend(); ++it)
        if (IsWindow(*it) && IsWindowVisible(*it))
            return *it;
    return GetActiveWindow();
}

HWND Item(int id) { return FindIn(ActiveDialog(), id); }

// Client coordinates become screen ones because MouseInput hit-tests on the screen; move, press
// and release are each handled before the next is sent (`now`).
void ClickAt(HWND window, POINT client)
{
    if (!IsWindow(window))
        return;
    ClientToScreen(window, &client);
    MouseInput(client, WM_MOUSEMOVE, true);
    MouseInput(client, WM_LBUTTONDOWN, true);
    MouseInput(client, WM_LBUTTONUP, true);
}

// Unlike a click, nothing reaches the window's own mouse handling: only the cursor position and
// the tooltip logic see the move.
void Hover(HWND control)
{
    if (!IsWindow(control)) {
        SetScriptError("the scripted user pointed at a window that does not exist");
        return;
    }
    RECT r;
    GetClientRect(control, &r);
    POINT p{r.right / 2, r.bottom / 2};
    ClientToScreen(control, &p);
    // The pointer comes to rest there: no button is down, so only what follows the pointer
    // itself (a tip) takes note.
    G().cursor = p;
    TooltipMouse(p, WM_MOUSEMOVE);
}

std::u16string ShownHint() { return ShownTooltipText(); }

// The centre of the client area: a 75 x 23 client area is clicked at (37, 11).
void Click(HWND control)
{
    if (!IsWindow(control)) {
        SetScriptError("the scripted user clicked a window that does not exist");
        return;
    }
    RECT r;
    GetClientRect(control, &r);
    ClickAt(control, POINT{r.right / 2, r.bottom / 2});
}

void DoubleClick(HWND control)
{
    Click(control);
    // Centre uses the window rectangle, already in screen coordinates, so no conversion is needed
    // before MouseInput.
    POINT p = Centre(control);
    MouseInput(p, WM_LBUTTONDBLCLK, true);
    MouseInput(p, WM_LBUTTONUP, true);
}

void Drag(HWND window, POINT from, POINT to)
{
    if (!IsWindow(window))
        return;
    ClientToScreen(window, &from);
    ClientToScreen(window, &to);
    MouseInput(from, WM_MOUSEMOVE, true);
    MouseInput(from, WM_LBUTTONDOWN, true);
    // Eight intermediate moves with integer steps: from x 10 to x 90 the pointer passes 20, 30,
    // ..., 90, so the last move lands exactly on `to` before the release.
    for (int k = 1; k <= 8; ++k) {
        POINT p{from.x + (to.x - from.x) * k / 8, from.y + (to.y - from.y) * k / 8};
        MouseInput(p, WM_MOUSEMOVE, true);
    }
    MouseInput(to, WM_LBUTTONUP, true);
}

void Key(UINT vk)
{
    // Only space, backspace and return produce a character with the key; every other key is sent
    // as the virtual key alone.
    char16_t ch = vk == VK_SPACE ? u' ' : vk == VK_BACK ? u'\b' : vk == VK_RETURN ? u'\r' : 0;
    KeyInput(vk, ch, true);
}

void Type(HWND control, const std::u16string& text)
{
    if (!IsWindow(control))
        return;
    if (GetFocus() != control)
        SetFocus(control);
    // Each character goes through KeyInput with no virtual key, as typed characters.
    for (char16_t ch : text)
        KeyInput(0, ch, true);
}

void Replace(HWND control, const std::u16string& text)
{
    if (!IsWindow(control))
        return;
    SetFocus(control);
    Window* w = FromHandle(control);
    HWND target = control;
    // A combo box with an edit takes the text in that edit, not in the combo itself.
    if (w && SameText(w->cls->name, u"ComboBox") && Ctl(w).edit)
        target = Ctl(w).edit;
    SetFocus(target);
    // Selecting everything first makes the typed text replace the old content; with empty text a
    // single backspace deletes the selection.
    SendMessageW(target, EM_SETSEL, 0, -1);
    if (text.empty())
        KeyInput(0, u'\b', true);
    else
        Type(target, text);
}

void Pick(HWND list, int index)
{
    Window* w = FromHandle(list);
    if (!w)
        return;
    if (SameText(w->cls->name, u"ComboBox")) {
        // The arrow at the right end opens the list; a drop-down's edit covers the rest.
        RECT box;
        GetClientRect(list, &box);
        ClickAt(list, POINT{box.right - 3, box.bottom / 2});
        ControlData& c = Ctl(w);
        Window* popup = FromHandle(c.popup);
        // If the click did not drop the list, there is nothing to pick and the call ends quietly.
        if (!popup)
            return;
        ControlData& pc = Ctl(popup);
        int y = 0;
        // The row's top in the dropped list is the sum of the heights above it, each row's own
        // height or else itemHeight: with itemHeight 16 and index 2, y is 32, h is 16 and the
        // click lands at (8, 40).
        for (int i = 0; i < index && i < int(pc.items.size()); ++i)
            y += int(pc.items[size_t(i)].height ? pc.items[size_t(i)].height : UINT(pc.itemHeight));
        int h = index < int(pc.items.size()) && pc.items[size_t(index)].height ? int(pc.items[size_t(index)].height)
                                                                               : pc.itemHeight;
        ClickAt(popup->handle, POINT{8, y + h / 2});
        return;
    }
    RECT r;
    // An index the list box rejects leaves the list untouched.
    if (SendMessageW(list, LB_GETITEMRECT, WPARAM(index), LPARAM(&r)) == LB_ERR)
        return;
    ClickAt(list, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void PickText(HWND list, const std::u16string& text)
{
    Window* w = FromHandle(list);
    if (!w)
        return;
    bool combo = SameText(w->cls->name, u"ComboBox");
    // Starting after index -1 searches from the first item; a miss is reported through the script
    // error, not by clicking.
    LRESULT i = SendMessageW(list, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text.c_str()));
    if (i >= 0)
        Pick(list, int(i));
    else
        SetScriptError("no item \"" + Ansi(text) + "\" to pick");
}

void Spin(HWND upDown, int steps)
{
    RECT r;
    if (!GetClientRect(upDown, &r))
        return;
    bool horz = GetWindowLongPtrW(upDown, GWL_STYLE) & UDS_HORZ;
    // Each step is one click: for a vertical control the upper quarter steps up (positive), the
    // lower quarter down; a horizontal one uses the right and left quarters. A 16 x 24 up-down
    // with steps 2 gets two clicks at (8, 6); steps 0 clicks nothing.
    for (int k = 0; k < std::abs(steps); ++k) {
        POINT p = horz ? POINT{steps > 0 ? r.right * 3 / 4 : r.right / 4, r.bottom / 2}
                       : POINT{r.right / 2, steps > 0 ? r.bottom / 4 : r.bottom * 3 / 4};
        ClickAt(upDown, p);
    }
}

void Slide(HWND trackbar, int pos)
{
    Window* w = FromHandle(trackbar);
    if (!w)
        return;
    ControlData& c = Ctl(w);
    RECT r = ClientRectOf(w);
    bool v = w->style & TBS_VERT;
    // The thumb runs between 8-pixel margins: a 116-pixel-wide trackbar from 0 to 100 puts value
    // 50 at 8 + 100 * 50 / 100 = 58. The range is kept at least 1 so equal min and max cannot
    // divide by zero.
    auto at = [&](int value) {
        int len = (v ? r.bottom : r.right) - 16;
        int range = std::max(1, c.max - c.min);
        int x = 8 + len * (value - c.min) / range;
        return v ? POINT{r.right / 2, x} : POINT{x, r.bottom / 2};
    };
    // The drag starts on the current thumb, and the target is clamped into the range first.
    Drag(trackbar, at(c.pos), at(std::clamp(pos, c.min, c.max)));
}

void SelectTab(HWND tab, int index)
{
    RECT r;
    if (!SendMessageW(tab, TCM_GETITEMRECT, WPARAM(index), LPARAM(&r)))
        return;
    ClickAt(tab, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void SelectTreeItem(HWND tree, const std::u16string& text)
{
    Window* w = FromHandle(tree);
    if (!w)
        return;
    ControlData& c = Ctl(w);
    TreeNode* found = nullptr;
    for (auto& n : c.nodes)
        if (n->text == text || n->text.rfind(text, 0) == 0) {
            found = n.get();
            break;
        }
    if (!found) {
        SetScriptError("no tree item \"" + Ansi(text) + "\"");
        return;
    }
    // Ancestors are expanded by setting their state directly, without sending expand messages, so
    // the item has a row to click.
    for (TreeNode* p = found->parent; p; p = p->parent)
        p->state |= TVIS_EXPANDED;
    // A person scrolls the item into view first.
    SendMessageW(tree, TVM_ENSUREVISIBLE, 0, LPARAM(found));
    RECT r;
    *reinterpret_cast<HTREEITEM*>(&r) = reinterpret_cast<HTREEITEM>(found);
    if (!SendMessageW(tree, TVM_GETITEMRECT, TRUE, LPARAM(&r)))
        return;
    ClickAt(tree, POINT{r.left + 8, (r.top + r.bottom) / 2});
}

void Press(int id)
{
    HWND b = Item(id);
    // A visible control gets a real click; otherwise the dialog receives the command directly,
    // with the handle found (possibly hidden or null) as the sender.
    if (b && IsWindowVisible(b)) {
        Click(b);
        return;
    }
    HWND d = ActiveDialog();
    if (d)
        SendMessageW(d, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), LPARAM(b));
}

void PressOk() { Press(IDOK); }
void PressCancel() { Press(IDCANCEL); }

// Answers are queued in order; each message box shown takes the front one.
void AnswerMessageBox(int button) { S().boxAnswers.push_back(button); }
void AnswerFileDialog(const std::u16string& path) { S().fileAnswers.push_back({path, false}); }
void CancelFileDialog() { S().fileAnswers.push_back({u"", true}); }

const std::vector<ShownBox>& MessageBoxes() { return S().boxes; }
const std::vector<HelpCall>& HelpCalls() { return S().help; }
const std::vector<UINT>& Beeps() { return S().beeps; }

// The whole top-level window is rendered, and `part` receives the window's rectangle relative to
// the top-level window's corner; the caller destroys the returned surface.
static cairo_surface_t* PictureOf(HWND window, RECT* part)
{
    Window* w = FromHandle(window);
    if (!w)
        return nullptr;
    Window* top = TopLevel(w);
    cairo_surface_t* s = RenderTop(top);
    RECT wr, tr;
    GetWindowRect(window, &wr);
    GetWindowRect(top->handle, &tr);
    *part = RECT{wr.left - tr.left, wr.top - tr.top, wr.right - tr.left, wr.bottom - tr.top};
    return s;
}

bool SavePicture(HWND window, const std::string& path)
{
    RECT part;
    cairo_surface_t* s = PictureOf(window, &part);
    if (!s)
        return false;
    // The output is at least 1 x 1, and offsetting the source by the part's corner puts the
    // window's top-left pixel at the origin.
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max<LONG>(1, part.right - part.left),
                                                      std::max<LONG>(1, part.bottom - part.top));
    cairo_t* cr = cairo_create(out);
    cairo_set_source_surface(cr, s, -part.left, -part.top);
    cairo_paint(cr);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(out, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(out);
    cairo_surface_destroy(s);
    return ok;
}

std::vector<uint32_t> Pixels(HWND window, int* width, int* height)
{
    RECT part;
    cairo_surface_t* s = PictureOf(window, &part);
    std::vector<uint32_t> out;
    *width = *height = 0;
    if (!s)
        return out;
    int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
    const BYTE* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    *width = part.right - part.left;
    *height = part.bottom - part.top;
    // Row by row, width * height values; points outside the rendered surface give 0, and the mask
    // keeps only the red, green and blue bytes.
    for (int y = part.top; y < part.bottom; ++y)
        for (int x = part.left; x < part.right; ++x)
            out.push_back(x >= 0 && y >= 0 && x < sw && y < sh
                              ? reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x] & 0xFFFFFF
                              : 0);
    cairo_surface_destroy(s);
    return out;
}

void Reset()
{
    Script& s = S();
    s.steps.clear();
    s.boxAnswers.clear();
    s.fileAnswers.clear();
    s.boxes.clear();
    s.help.clear();
    s.beeps.clear();
    s.error.clear();
    FailTimers(0);
    ResetClipboard();
    State& g = G();
    // Handles are collected under the lock and destroyed after it is released, so DestroyWindow
    // does not change the window map while it is being walked; windows of class #32769 are kept.
    std::vector<HWND> tops;
    {
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        for (auto& [k, w] : g.windows)
            if (!w->dead && !(w->style & WS_CHILD) && w->cls->name != u"#32769")
                tops.push_back(w->handle);
    }
    for (HWND h : tops)
        if (IsWindow(h)) {
            DropBacking(h);
            DestroyWindow(h);
        }
    {
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        g.timers.clear();
        // Cleared after the destruction, since destroying windows may have moved focus or
        // activation onto others.
        g.focus = g.capture = g.active = nullptr;
        g.modalStack.clear();
        g.modalDepth = 0;
    }
    MSG m;
    // Queued messages are taken off and dropped without being delivered, then the destroyed
    // windows are freed.
    while (NextMessage(&m, nullptr, 0, 0, true))
        ;
    FreeDeadWindows();
}

}  // namespace hxt::user::test
