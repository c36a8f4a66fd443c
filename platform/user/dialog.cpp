// Dialogs: templates read from resources or memory, the dialog window and its default
// procedure, modal and modeless dialogs, keyboard navigation and the dialog-item helpers.
#include <algorithm>
#include <cstring>

#include "../gdi/gdi_internal.h"
#include "user_internal.h"
#include "win/codepage.h"
#include "win/module.h"

namespace hxt::user {

namespace {

// Reads a template's bytes with their bound checked.
struct Reader {
    // Current read position; every read advances it, and Offset() measures it from base.
    const BYTE* p;
    const BYTE* base;
    size_t size;
    // Sticky failure flag: once one read overruns size it stays false, and every later Word
    // returns 0 and moves nothing.
    bool ok = true;

    size_t Offset() const { return size_t(p - base); }
    // Checks that n more bytes fit before the end; on failure it clears ok for good, so a caller
    // can read a whole record and test ok once at the end.
    bool Room(size_t n)
    {
        if (!ok || Offset() + n > size)
            ok = false;
        return ok;
    }
    WORD Word()
    {
        if (!Room(2))
            return 0;
        WORD v;
        std::memcpy(&v, p, 2);
        p += 2;
        return v;
    }
    // The low word comes first. Bytes 01 00 FF FF give 0xFFFF0001.
    DWORD Dword()
    {
        WORD lo = Word();
        WORD hi = Word();
        return DWORD(lo) | DWORD(hi) << 16;
    }
    // Padding is counted from the template start (base), not from the memory address. At offset 22
    // it skips 2 bytes; at offset 24 it skips none.
    void AlignDword()
    {
        size_t off = Offset();
        size_t pad = (4 - off % 4) % 4;
        if (Room(pad))
            p += pad;
    }
    // Reads UTF-16 units up to and including a zero word. The terminator is consumed but not
    // stored. On an overrun it returns the units read so far, with ok false.
    std::u16string String()
    {
        std::u16string s;
        while (ok) {
            WORD c = Word();
            if (!c)
                break;
            s += char16_t(c);
        }
        return s;
    }
    // A name or ordinal: 0 none, 0xFFFF then an ordinal, else a string.
    std::u16string NameOrOrdinal(WORD* ordinal)
    {
        *ordinal = 0;
        // Peeks at the first word without consuming it, so that a plain string is read by String
        // from its first unit.
        if (!Room(2))
            return {};
        WORD first;
        std::memcpy(&first, p, 2);
        if (first == 0) {
            p += 2;
            return {};
        }
        if (first == 0xFFFF) {
            p += 2;
            *ordinal = Word();
            return {};
        }
        // The peeked word is a character of the string here, so nothing was skipped.
        return String();
    }
};

// One control record. Either cls holds a class name or clsOrdinal holds a class number, and the
// same goes for title and titleOrdinal. data holds the creation bytes handed to the control.
struct ItemTemplate {
    DWORD style, exStyle, helpId;
    SHORT x, y, cx, cy;
    DWORD id;
    std::u16string cls, title;
    WORD clsOrdinal, titleOrdinal;
    std::vector<BYTE> data;
};

// pointSize and weight keep their defaults when the template has no DS_SETFONT, because Parse then
// reads no font fields.
struct DialogTemplate {
    DWORD style, exStyle;
    SHORT x, y, cx, cy;
    std::u16string menu, cls, title, face;
    WORD pointSize = 8, weight = FW_NORMAL;
    BYTE italic = 0;
    std::vector<ItemTemplate> items;
};

// Reads a classic or extended template into out. It returns false when any read overruns size or
// when more than 1000 items are declared.
bool Parse(const BYTE* tmpl, size_t size, DialogTemplate& out)
{
    Reader r{tmpl, tmpl, size};
    WORD ord = 0;
    bool ex = false;
    WORD items;
    // An extended template begins with the word 1 and then the word 0xFFFF. Anything shorter than
    // 4 bytes is read as classic.
    if (size >= 4) {
        WORD ver, sig;
        std::memcpy(&ver, tmpl, 2);
        std::memcpy(&sig, tmpl + 2, 2);
        ex = ver == 1 && sig == 0xFFFF;
    }
    if (ex) {
        // Skips the version and signature words. Extended headers put the help id and exStyle
        // before style, which is the reverse of the classic order.
        r.Word(), r.Word();
        r.Dword();  // help id
        out.exStyle = r.Dword();
        out.style = r.Dword();
    } else {
        out.style = r.Dword();
        out.exStyle = r.Dword();
    }
    items = r.Word();
    out.x = SHORT(r.Word());
    out.y = SHORT(r.Word());
    out.cx = SHORT(r.Word());
    out.cy = SHORT(r.Word());
    // The menu and class ordinals both land in ord and are not kept, so only their names reach
    // out.
    out.menu = r.NameOrOrdinal(&ord);
    out.cls = r.NameOrOrdinal(&ord);
    out.title = r.String();
    // DS_FIXEDSYS on its own reads no font fields. Only DS_SETFONT has a point size and face in
    // the template.
    if (out.style & (DS_SETFONT | DS_FIXEDSYS)) {
        if (out.style & DS_SETFONT) {
            out.pointSize = r.Word();
            if (ex) {
                out.weight = r.Word();
                // The extended format stores an italic byte and a charset byte in one word. The
                // low byte is kept as italic and the charset is dropped.
                out.italic = BYTE(r.Word());
            }
            out.face = r.String();
        }
    }
    // The cap is checked after the header has been read, but before any item is read or stored.
    if (items > 1000)
        return false;
    // The loop stops at the first overrun, and the final return then reports failure.
    for (WORD i = 0; i < items && r.ok; ++i) {
        // Each item record starts on a 4-byte boundary counted from the template start.
        r.AlignDword();
        ItemTemplate it{};
        if (ex) {
            it.helpId = r.Dword();
            it.exStyle = r.Dword();
            it.style = r.Dword();
        } else {
            it.style = r.Dword();
            it.exStyle = r.Dword();
        }
        it.x = SHORT(r.Word());
        it.y = SHORT(r.Word());
        it.cx = SHORT(r.Word());
        it.cy = SHORT(r.Word());
        // Extended items have a 32-bit id and classic items a 16-bit one.
        it.id = ex ? r.Dword() : r.Word();
        it.cls = r.NameOrOrdinal(&it.clsOrdinal);
        it.title = r.NameOrOrdinal(&it.titleOrdinal);
        // Counts the creation-data bytes that follow. If they would pass the end, Room clears ok
        // and the whole parse fails.
        WORD extra = r.Word();
        if (extra && r.Room(extra)) {
            it.data.assign(r.p, r.p + extra);
            r.p += extra;
        }
        out.items.push_back(std::move(it));
    }
    return r.ok;
}

// Base units of the dialog font: average character width and height in pixels.
void BaseUnits(const LOGFONTW& font, LONG& x, LONG& y)
{
    // The 52 letters are measured, so s.cx/26 is twice the average width, and the +1 then /2
    // rounds it. For example, s.cx 364 gives 14, then (14+1)/2 = 7. Both units are kept at least
    // 1.
    SIZE s = hxt::gdi::TextSize(font, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    x = std::max<LONG>(1, (s.cx / 26 + 1) / 2);
    y = std::max<LONG>(1, hxt::gdi::FontHeight(font));
}

// Horizontal dialog units are quarters of baseX, truncated. With baseX 7, 50 units give 350/4 = 87
// pixels.
LONG Dx(Window* d, LONG v) { return v * d->baseX / 4; }
// Vertical dialog units are eighths of baseY. With baseY 16, 14 units give 28 pixels.
LONG Dy(Window* d, LONG v) { return v * d->baseY / 8; }

// Searches only direct children and returns the first whose id matches.
Window* FindItem(Window* dialog, int id)
{
    for (Window* c : dialog->children)
        if (int(c->id) == id)
            return c;
    return nullptr;
}

bool Tabbable(Window* w)
{
    return (w->style & WS_TABSTOP) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// Every control a person can reach in a dialog, nested control dialogs included, in order;
// with `tabStops` only those that Tab stops at.
void ReachableControls(Window* parent, std::vector<Window*>& out, bool tabStops = false)
{
    // A hidden or disabled nested dialog is skipped together with every control inside it.
    for (Window* c : parent->children) {
        if (!(c->style & WS_VISIBLE) || (c->style & WS_DISABLED))
            continue;
        // A nested control dialog is replaced by its own controls in the list and is never listed
        // itself.
        if (c->dialog && (c->exStyle & WS_EX_CONTROLPARENT || c->style & DS_CONTROL))
            ReachableControls(c, out, tabStops);
        else if (!tabStops || Tabbable(c))
            out.push_back(c);
    }
}

// Focusable controls of a dialog in tab order, those of nested control dialogs included.
void TabOrder(Window* parent, std::vector<Window*>& out) { ReachableControls(parent, out, true); }

UINT DlgCode(Window* w) { return UINT(SendMessageW(w->handle, WM_GETDLGCODE, 0, 0)); }

// The character a control's caption marks with "&" (lower case), 0 when none.
char16_t Mnemonic(Window* w)
{
    // SS_NOPREFIX labels show a literal "&", so they have no mnemonic.
    if (SameText(w->cls->name, u"Static") && (w->style & SS_NOPREFIX))
        return 0;
    const std::u16string& t = w->text;
    // The bound i+1 < size ignores a trailing "&". A doubled "&&" is a literal ampersand, and ++i
    // skips its second half. For example, "Save &As" gives 'a', while "A&&B" gives 0.
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i] == u'&') {
            if (t[i + 1] != u'&')
                return t[i + 1] >= u'A' && t[i + 1] <= u'Z' ? char16_t(t[i + 1] + 32) : t[i + 1];
            ++i;
        }
    return 0;
}

// Alt and a letter: the control whose caption marks it acts. A button is pressed (a check box
// or radio button also takes the focus); a label or group box hands the focus to the control
// that follows it. Several with the same letter: the next one after the focus.
bool PressMnemonic(Window* dialog, Window* focus, char16_t ch)
{
    // Only ASCII A to Z are folded, matching what Mnemonic returns.
    if (ch >= u'A' && ch <= u'Z')
        ch = char16_t(ch + 32);
    std::vector<Window*> all;
    ReachableControls(dialog, all);
    const size_t n = all.size();
    // If focus is not in the list, from equals n. The search then starts at index 1 and reaches
    // index 0 last. An empty list runs no iterations, so no modulo by zero occurs.
    const size_t from = size_t(std::find(all.begin(), all.end(), focus) - all.begin());
    for (size_t k = 1; k <= n; ++k) {
        const size_t i = (from + k) % n;
        Window* c = all[i];
        // A zero character never matches, even against a control with no mnemonic.
        if (!ch || Mnemonic(c) != ch)
            continue;
        const bool button = SameText(c->cls->name, u"Button");
        const UINT type = c->style & BS_TYPEMASK;
        if (button && type != BS_GROUPBOX) {
            // Push buttons are clicked without taking the focus. Check boxes, radio buttons and
            // the other button types take it first.
            if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_OWNERDRAW)
                SetFocus(c->handle);
            SendMessageW(c->handle, BM_CLICK, 0, 0);
            return true;
        }
        // A label or group box hands the focus to the next tab stop after it in list order, with
        // no wrap. If there is none, the search ends with false and does not look for another
        // control with the same letter.
        for (size_t j = i + 1; j < n; ++j)
            if (Tabbable(all[j])) {
                SetFocus(all[j]->handle);
                if (SameText(all[j]->cls->name, u"Edit"))
                    SendMessageW(all[j]->handle, EM_SETSEL, 0, -1);
                return true;
            }
        return false;
    }
    return false;
}

Window* DefaultButton(Window* dialog)
{
    // Asks the dialog by message, so a dialog procedure that answers DM_GETDEFID decides the
    // default button.
    LRESULT r = SendMessageW(dialog->handle, DM_GETDEFID, 0, 0);
    if (HIWORD(uintptr_t(r)) == DC_HASDEFID)
        return FindItem(dialog, LOWORD(uintptr_t(r)));
    return nullptr;
}

// The dialog window of a control (its nearest ancestor that is a top-level dialog).
Window* OwningDialog(Window* w)
{
    Window* d = nullptr;
    // d is overwritten at each dialog met, so the result is the outermost dialog on the chain of
    // WS_CHILD windows. The walk ends after testing the first window that is not a child.
    for (Window* x = w; x; x = (x->style & WS_CHILD) ? x->parent : nullptr)
        if (x->dialog)
            d = x;
    return d;
}

}  // namespace

// units are the template's width and height in dialog units, not pixels.
bool TemplateInfo(const BYTE* tmpl, size_t size, SIZE* units, std::u16string* caption)
{
    DialogTemplate t;
    if (!tmpl || !Parse(tmpl, size, t))
        return false;
    *units = SIZE{t.cx, t.cy};
    *caption = t.title;
    return true;
}

const BYTE* FindDialogResource(HINSTANCE instance, LPCWSTR name, size_t* size)
{
    // Type 5 is RT_DIALOG.
    HRSRC res = FindResourceW(reinterpret_cast<HMODULE>(instance), name, MAKEINTRESOURCEW(5));
    if (!res)
        return nullptr;
    *size = SizeofResource(reinterpret_cast<HMODULE>(instance), res);
    return static_cast<const BYTE*>(LockResource(LoadResource(reinterpret_cast<HMODULE>(instance), res)));
}

HWND CreateDialogFromTemplate(HINSTANCE instance, const BYTE* tmpl, size_t size, HWND owner, DLGPROC proc,
                              LPARAM param, bool child)
{
    DialogTemplate t;
    if (!tmpl || !Parse(tmpl, size, t)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    RegisterSystemClasses();
    HFONT font = nullptr;
    LOGFONTW lf = hxt::gdi::DefaultGuiFont();
    if (t.style & DS_SETFONT) {
        // Point size becomes pixels at 96 dpi, rounded half up. 8 pt gives (768+36)/72 = 11, and 9
        // pt gives 900/72 = 12. The negative height asks for character height rather than cell
        // height.
        lf.lfHeight = -LONG((t.pointSize * 96 + 36) / 72);
        lf.lfWeight = t.weight ? t.weight : FW_NORMAL;
        lf.lfItalic = t.italic;
        std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
        // The face is cut to LF_FACESIZE - 1 units, so the zeroed array always stays terminated.
        std::copy_n(t.face.begin(), std::min<size_t>(t.face.size(), LF_FACESIZE - 1), lf.lfFaceName);
        font = CreateFontIndirectW(&lf);
    }
    LONG bx, by;
    // Base units come from lf, which is the default GUI font when the template sets none.
    BaseUnits(lf, bx, by);
    DWORD style = t.style;
    DWORD exStyle = t.exStyle;
    if (child) {
        // An embedded dialog loses its popup frame and caption. WS_EX_CONTROLPARENT lets tab order
        // and mnemonics descend into it.
        style = (style & ~(WS_POPUP | WS_CAPTION)) | WS_CHILD;
        exStyle |= WS_EX_CONTROLPARENT;
    }
    // The window is made invisible first; it is shown once its controls exist.
    DWORD visible = style & WS_VISIBLE;
    style &= ~WS_VISIBLE;
    std::u16string cls = t.cls.empty() ? u"#32770" : t.cls;
    // A throwaway window carrying the style, so FrameInsets can size the frame before the real
    // window exists.
    Window probe;
    probe.baseX = bx;
    probe.baseY = by;
    probe.style = style;
    probe.exStyle = t.exStyle;
    RECT in = FrameInsets(&probe);
    // The template size is the client area, and the frame insets are added to get the window size.
    LONG w = Dx(&probe, t.cx) + in.left + in.right, h = Dy(&probe, t.cy) + in.top + in.bottom;
    LONG x = Dx(&probe, t.x), y = Dy(&probe, t.y);
    Window* ownerW = FromHandle(owner);
    if (!child) {
        // A top-level dialog is placed against the owner's window rectangle, or against the screen
        // when it has no owner. It is centred for DS_CENTER or when there is no owner; otherwise
        // its template position is offset from that rectangle.
        RECT o = ScreenRect();
        if (ownerW)
            GetWindowRect(owner, &o);
        if ((t.style & DS_CENTER) || !ownerW) {
            x = o.left + ((o.right - o.left) - w) / 2;
            y = o.top + ((o.bottom - o.top) - h) / 2;
        } else {
            x += o.left;
            y += o.top;
        }
        KeepOnScreen(x, y, w, h);
    }
    HWND hwnd = CreateWindowExW(exStyle, cls.c_str(), t.title.c_str(), style, x, y, w, h, owner, nullptr, instance,
                                nullptr);
    Window* d = FromHandle(hwnd);
    if (!d) {
        if (font)
            DeleteObject(font);
        return nullptr;
    }
    d->dialog = true;
    d->baseX = bx;
    d->baseY = by;
    d->font = font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // The property lets WM_NCDESTROY find and delete a font that this code created.
    if (font)
        SetPropW(hwnd, u"hxt.dialogfont", font);
    // Makes room for the DWLP_ slots that DefDlgProcW and SetWindowLongPtrW use here.
    if (d->extra.size() < DLGWINDOWEXTRA + 2)
        d->extra.resize(32, 0);
    // DefDlgProcW reads the procedure from this slot on every message.
    SetWindowLongPtrW(hwnd, DWLP_DLGPROC, LONG_PTR(reinterpret_cast<uintptr_t>(proc)));
    for (const ItemTemplate& it : t.items) {
        // An ordinal class is passed as an integer in the pointer, in the MAKEINTRESOURCE manner.
        LPCWSTR itemClass = it.cls.empty() ? reinterpret_cast<LPCWSTR>(uintptr_t(it.clsOrdinal)) : it.cls.c_str();
        std::u16string title = it.title;
        // A title ordinal becomes text such as "#101" for ordinal 101.
        if (it.titleOrdinal)
            title = u"#" + hxt::Utf8ToUtf16(std::to_string(it.titleOrdinal));
        // Control ids are cut to 16 bits. The template's creation bytes, when present, go as the
        // creation parameter.
        HWND c = CreateWindowExW(it.exStyle, itemClass, title.c_str(), it.style | WS_CHILD, Dx(d, it.x), Dy(d, it.y),
                                 Dx(d, it.cx), Dy(d, it.cy), hwnd,
                                 reinterpret_cast<HMENU>(uintptr_t(WORD(it.id))), instance,
                                 it.data.empty() ? nullptr : const_cast<BYTE*>(it.data.data()));
        // With DS_NOFAILCREATE a control that cannot be created is left out. Otherwise the whole
        // dialog is destroyed and creation fails.
        if (!c) {
            if (t.style & DS_NOFAILCREATE)
                continue;
            DestroyWindow(hwnd);
            SetLastError(1407);
            return nullptr;
        }
        // FALSE asks the control not to redraw, since the dialog is not shown yet.
        SendMessageW(c, WM_SETFONT, WPARAM(reinterpret_cast<uintptr_t>(d->font)), FALSE);
        // Pictures name their resource by ordinal or name.
        DWORD kind = it.style & SS_TYPEMASK;
        if (SameText(FromHandle(c)->cls->name, u"Static") && (kind == SS_ICON || kind == SS_BITMAP)) {
            // The image resource is named by the item's title, either as an ordinal or as a
            // string.
            LPCWSTR res = it.titleOrdinal ? MAKEINTRESOURCEW(it.titleOrdinal) : it.title.c_str();
            if (kind == SS_ICON) {
                if (HICON icon = LoadIconW(instance, res))
                    SendMessageW(c, STM_SETIMAGE, IMAGE_ICON, LPARAM(icon));
            } else if (HBITMAP bm = LoadBitmapW(instance, res)) {
                SendMessageW(c, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bm));
            }
        }
    }
    // The first push button with the default style is the default id.
    for (Window* c : d->children)
        if (SameText(c->cls->name, u"Button") && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            d->defId = int(c->id);
            break;
        }
    // The first tab stop goes to WM_INITDIALOG as wParam. A nonzero reply gives it the focus and,
    // for an edit, selects all its text.
    std::vector<Window*> order;
    TabOrder(d, order);
    HWND first = order.empty() ? nullptr : order.front()->handle;
    // The procedure may destroy the dialog or the control during WM_INITDIALOG, so both are looked
    // up again before use.
    if (SendMessageW(hwnd, WM_INITDIALOG, WPARAM(first), param) && FromHandle(hwnd) && first && FromHandle(first)) {
        SetFocus(first);
        if (SameText(FromHandle(first)->cls->name, u"Edit"))
            SendMessageW(first, EM_SETSEL, 0, -1);
    }
    if (!FromHandle(hwnd))
        return nullptr;
    // Shown only if the template itself asked for WS_VISIBLE.
    if (visible)
        ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

LRESULT DialogClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefDlgProcW(hwnd, message, wParam, lParam);
}

}  // namespace hxt::user

using namespace hxt::user;

namespace {

INT_PTR RunDialog(HINSTANCE instance, const BYTE* tmpl, size_t size, HWND owner, DLGPROC proc, LPARAM param)
{
    // A modal dialog disables its owner's top-level window for as long as it runs.
    Window* ownerW = FromHandle(owner);
    // The dialog is owned by the owner's top-level window, and it is that window which gets
    // disabled.
    HWND ownerTop = ownerW ? TopLevel(ownerW)->handle : nullptr;
    HWND hwnd = CreateDialogFromTemplate(instance, tmpl, size, ownerTop, proc, param, false);
    if (!hwnd)
        return -1;
    Window* d = FromHandle(hwnd);
    // If EndDialog was called during WM_INITDIALOG, the dialog is never shown and RunModal is
    // skipped below.
    if (!d->modalEnded) {
        MoveOntoScreen(d);
        ShowWindow(hwnd, SW_SHOW);
    }
    // The owner is re-enabled afterwards only if it was enabled before, so an owner that was
    // already disabled stays so.
    bool ownerWasEnabled = ownerTop && IsWindowEnabled(ownerTop);
    if (ownerWasEnabled)
        EnableWindow(ownerTop, FALSE);
    HWND activeBefore = GetActiveWindow();
    SetActiveWindow(hwnd);
    bool ok = d->modalEnded || RunModal(d);
    // The dialog may have been destroyed while the loop ran. The result is then -1, and
    // DestroyWindow is skipped.
    d = FromHandle(hwnd);
    INT_PTR result = ok && d ? d->modalResult : -1;
    if (ownerWasEnabled && IsWindow(ownerTop))
        EnableWindow(ownerTop, TRUE);
    if (d)
        DestroyWindow(hwnd);
    if (activeBefore && IsWindow(activeBefore))
        SetActiveWindow(activeBefore);
    // Runs after DestroyWindow, so the dialog just destroyed is among the windows it may free.
    FreeDeadWindows();
    return result;
}

}  // namespace

extern "C" {

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialog, HWND owner, DLGPROC proc, LPARAM param)
{
    if (!dialog) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // No length is known here, so the bound is only nominal, and reads are limited by the
    // template's own counts and terminators.
    return RunDialog(instance, reinterpret_cast<const BYTE*>(dialog), SIZE_MAX / 2, owner, proc, param);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog, HWND owner, DLGPROC proc, LPARAM param)
{
    // The template bytes are passed unchanged to the wide version.
    return DialogBoxIndirectParamW(instance, dialog, owner, proc, param);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param)
{
    size_t size = 0;
    const BYTE* tmpl = FindDialogResource(instance, name, &size);
    if (!tmpl)
        return -1;
    return RunDialog(instance, tmpl, size, owner, proc, param);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param)
{
    // Integer resource ids pass through as they are. Names are widened into n, which stays alive
    // across the call.
    std::u16string n = IS_INTRESOURCE(name) ? std::u16string() : Wide(name);
    return DialogBoxParamW(instance, IS_INTRESOURCE(name) ? reinterpret_cast<LPCWSTR>(name) : n.c_str(), owner, proc,
                           param);
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialog, HWND owner, DLGPROC proc, LPARAM param)
{
    if (!dialog) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* bytes = reinterpret_cast<const BYTE*>(dialog);
    DWORD style;
    // Version 1 and signature 0xFFFF read as one DWORD give 0xFFFF0001. The extended style then
    // sits at offset 12, after the help id and exStyle.
    std::memcpy(&style, bytes, 4);
    bool ex = style == 0xFFFF0001u;
    if (ex)
        std::memcpy(&style, bytes + 12, 4);
    // A template with WS_CHILD is built as an embedded child dialog.
    return CreateDialogFromTemplate(instance, bytes, SIZE_MAX / 2, owner, proc, param, (style & WS_CHILD) != 0);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param)
{
    size_t size = 0;
    const BYTE* tmpl = FindDialogResource(instance, name, &size);
    if (!tmpl)
        return nullptr;
    DWORD style;
    std::memcpy(&style, tmpl, 4);
    if (style == 0xFFFF0001u)
        std::memcpy(&style, tmpl + 12, 4);
    return CreateDialogFromTemplate(instance, tmpl, size, owner, proc, param, (style & WS_CHILD) != 0);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param)
{
    std::u16string n = IS_INTRESOURCE(name) ? std::u16string() : Wide(name);
    return CreateDialogParamW(instance, IS_INTRESOURCE(name) ? reinterpret_cast<LPCWSTR>(name) : n.c_str(), owner, proc,
                              param);
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    Window* d = Check(dialog);
    if (!d || !d->dialog)
        return FALSE;
    // Only marks the result and hides the window. RunDialog reads the result and destroys the
    // window.
    d->modalEnded = true;
    d->modalResult = result;
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

LRESULT DefDlgProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* d = FromHandle(hwnd);
    if (!d)
        return 0;
    // Windows that reach this procedure without CreateDialogFromTemplate still get room for the
    // DWLP_ slots.
    if (d->extra.size() < 32)
        d->extra.resize(32, 0);
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
    if (proc) {
        // Cleared so that a value stored while handling an earlier message is not returned for
        // this one.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(hwnd, message, wParam, lParam);
        if (r) {
            // The procedure's own result for these; the message result for all others.
            switch (message) {
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
            case WM_INITDIALOG:
                return r;
            default:
                if (!FromHandle(hwnd))
                    return 0;
                return GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
            }
        }
        // The procedure may have destroyed the window, and then d must not be used.
        if (!FromHandle(hwnd))
            return 0;
    }
    switch (message) {
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // The dialog's own WM_CTLCOLORDLG handling picks the brush. A zero reply falls back to the
        // button-face colour.
        HBRUSH b = reinterpret_cast<HBRUSH>(SendMessageW(hwnd, WM_CTLCOLORDLG, wParam, LPARAM(hwnd)));
        RECT r = ClientRectOf(d);
        FillRect(dc, &r, b ? b : GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_CLOSE: {
        Window* cancel = FindItem(d, IDCANCEL);
        // A disabled Cancel button blocks closing. With no Cancel button at all, IDCANCEL is still
        // posted with a null handle.
        if (!cancel || IsWindowEnabled(cancel->handle))
            PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(cancel ? cancel->handle : nullptr));
        return 0;
    }
    // Always claims a default id, even when defId is 0.
    case DM_GETDEFID: return MAKELONG(WORD(d->defId), DC_HASDEFID);
    case DM_SETDEFID: d->defId = int(wParam); Invalidate(d); return TRUE;
    case WM_NEXTDLGCTL: {
        // A nonzero lParam means wParam is the window to focus. Otherwise a nonzero wParam steps
        // back one tab stop and zero steps forward.
        HWND next = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(hwnd, GetFocus(), wParam ? TRUE : FALSE);
        if (next)
            SetFocus(next);
        return 0;
    }
    case WM_SETFOCUS:
        // Returns the focus to the control that last had it, if that control still exists inside
        // this dialog.
        if (d->lastFocus && IsWindow(d->lastFocus) && IsChild(hwnd, d->lastFocus))
            SetFocus(d->lastFocus);
        return 0;
    case WM_INITDIALOG: return 0;
    case WM_NCDESTROY:
        // The font the template asked for goes with the dialog (its controls are gone by now).
        if (HANDLE font = RemovePropW(hwnd, u"hxt.dialogfont"))
            DeleteObject(font);
        return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg)
{
    Window* d = FromHandle(dialog);
    // Only messages for the dialog itself or for a window inside it are handled. The rest return
    // FALSE.
    if (!d || !msg || !msg->hwnd)
        return FALSE;
    Window* target = FromHandle(msg->hwnd);
    if (!target || (target != d && !IsChild(dialog, msg->hwnd)))
        return FALSE;
    if (msg->message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 &&
        (msg->wParam == VK_TAB || msg->wParam == VK_PRIOR || msg->wParam == VK_NEXT)) {
        // A property sheet's page keys, before any control: Ctrl+Tab and Ctrl+PgDn go to the
        // next page, Ctrl+Shift+Tab and Ctrl+PgUp to the one before, round the pages.
        Window* tab = FindItem(d, IDC_PROPSHEET_TAB);
        // Only a SysTabControl32 with the property-sheet id that is a direct child of this dialog
        // counts.
        if (tab && tab->parent == d && SameText(tab->cls->name, u"SysTabControl32")) {
            const bool back = msg->wParam == VK_PRIOR || (msg->wParam == VK_TAB && GetKeyState(VK_SHIFT) < 0);
            ChooseTab(tab, Ctl(tab).cur + (back ? -1 : 1), true);
            return TRUE;
        }
    }
    if (msg->message == WM_KEYDOWN) {
        // Asks the control which keys it handles itself. A key it claims falls through to the
        // dispatch at the end.
        UINT code = DlgCode(target);
        switch (msg->wParam) {
        case VK_TAB: {
            if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS))
                break;
            const bool shift = GetKeyState(VK_SHIFT) < 0;
            HWND next = GetNextDlgTabItem(dialog, msg->hwnd, shift ? TRUE : FALSE);
            if (next) {
                SetFocus(next);
                if (SameText(FromHandle(next)->cls->name, u"Edit"))
                    SendMessageW(next, EM_SETSEL, 0, -1);
            }
            // The Tab key is consumed even when no tab stop exists.
            return TRUE;
        }
        case VK_RETURN: {
            if (code & DLGC_WANTALLKEYS)
                break;
            // Enter acts in the outermost dialog containing the control, so it reaches that
            // dialog's default button.
            Window* dlg = OwningDialog(target);
            if (!dlg)
                dlg = d;
            Window* button = target;
            // A focused push button stands in for the default button.
            if (!(SameText(button->cls->name, u"Button") &&
                  ((button->style & BS_TYPEMASK) == BS_PUSHBUTTON || (button->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)))
                button = DefaultButton(dlg);
            if (button && !IsWindowEnabled(button->handle)) {
                MessageBeep(0);
                return TRUE;
            }
            // With no default button, IDOK is sent with a null control handle.
            int id = button ? int(button->id) : IDOK;
            // Sent to the button's parent, which may be a nested dialog rather than dlg.
            SendMessageW(button && button->parent ? button->parent->handle : dlg->handle, WM_COMMAND,
                         MAKEWPARAM(WORD(id), BN_CLICKED), LPARAM(button ? button->handle : nullptr));
            return TRUE;
        }
        case VK_ESCAPE: {
            if (code & DLGC_WANTALLKEYS)
                break;
            Window* dlg = OwningDialog(target);
            if (!dlg)
                dlg = d;
            Window* cancel = FindItem(dlg, IDCANCEL);
            // Escape sends IDCANCEL whether or not a Cancel button exists.
            SendMessageW(dlg->handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(cancel ? cancel->handle : nullptr));
            return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS))
                break;
            HWND next = GetNextDlgGroupItem(dialog, msg->hwnd, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
            if (next && next != msg->hwnd) {
                SetFocus(next);
                // Moving onto a radio button also selects it.
                if (DlgCode(FromHandle(next)) & DLGC_RADIOBUTTON)
                    SendMessageW(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        default: break;
        }
    }
    // Alt and a letter, or a letter typed on a button (which takes no characters), is a mnemonic.
    if (msg->message == WM_SYSCHAR ||
        (msg->message == WM_CHAR && (DlgCode(target) & (DLGC_BUTTON | DLGC_WANTCHARS)) == DLGC_BUTTON)) {
        Window* dlg = OwningDialog(target);
        if (PressMnemonic(dlg ? dlg : d, target, char16_t(msg->wParam)))
            return TRUE;
        // An Alt letter that matches nothing beeps and is consumed. A plain letter that matches
        // nothing falls through to dispatch.
        if (msg->message == WM_SYSCHAR) {
            MessageBeep(0);
            return TRUE;
        }
    }
    // Every message for this dialog ends up dispatched here, so TRUE is returned for all of them.
    DispatchMessageW(msg);
    return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect)
{
    Window* d = Check(dialog);
    if (!d || !rect)
        return FALSE;
    rect->left = Dx(d, rect->left);
    rect->right = Dx(d, rect->right);
    rect->top = Dy(d, rect->top);
    rect->bottom = Dy(d, rect->bottom);
    return TRUE;
}

LONG GetDialogBaseUnits()
{
    LONG x, y;
    // Measured on the default GUI font, not on any dialog's font. x goes in the low word and y in
    // the high word.
    BaseUnits(hxt::gdi::DefaultGuiFont(), x, y);
    return LONG(MAKELONG(WORD(x), WORD(y)));
}

HWND GetDlgItem(HWND dialog, int id)
{
    Window* d = Check(dialog);
    if (!d)
        return nullptr;
    // Direct children only, matching the first control with this id.
    Window* c = FindItem(d, id);
    if (!c)
        SetLastError(1421);  // ERROR_CONTROL_ID_NOT_FOUND
    return c ? c->handle : nullptr;
}

int GetDlgCtrlID(HWND window)
{
    Window* w = Check(window);
    // Only child windows have a control id; any other window gives 0.
    return w && (w->style & WS_CHILD) ? int(w->id) : 0;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    Window* d = Check(dialog);
    if (!d)
        return nullptr;
    std::vector<Window*> order;
    TabOrder(d, order);
    if (order.empty())
        return nullptr;
    // A control's own parts (a combo box's edit) count as the control.
    Window* c = FromHandle(control);
    auto it = std::find(order.begin(), order.end(), c);
    // A control's inner part is replaced by its nearest ancestor that is in the tab order. The
    // climb stops at the dialog.
    while (it == order.end() && c && (c->style & WS_CHILD) && c->parent && c->parent != d) {
        c = c->parent;
        it = std::find(order.begin(), order.end(), c);
    }
    // A control that is not in the tab order, or a null one, gives the first tab stop going
    // forward and the last going back.
    if (it == order.end())
        return (previous ? order.back() : order.front())->handle;
    size_t i = size_t(it - order.begin());
    size_t n = order.size();
    // Wraps around. With 4 stops, going back from index 0 gives index 3.
    return order[previous ? (i + n - 1) % n : (i + 1) % n]->handle;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    Window* c = FromHandle(control);
    if (!Check(dialog) || !c || !c->parent)
        return nullptr;
    // The group: from the last WS_GROUP at or before the control up to the next WS_GROUP.
    auto& s = c->parent->children;
    auto it = std::find(s.begin(), s.end(), c);
    size_t i = size_t(it - s.begin()), start = i;
    // Index 0 starts a group even without WS_GROUP. For children [A(G), B, C, D(G), E] and control
    // C, start is 0 and end is 3, so the group is A, B, C.
    while (start > 0 && !(s[start]->style & WS_GROUP))
        --start;
    size_t end = i + 1;
    while (end < s.size() && !(s[end]->style & WS_GROUP))
        ++end;
    std::vector<Window*> group;
    for (size_t k = start; k < end; ++k)
        if ((s[k]->style & WS_VISIBLE) && !(s[k]->style & WS_DISABLED))
            group.push_back(s[k]);
    auto at = std::find(group.begin(), group.end(), c);
    // A hidden or disabled control is not in its own group, so the control itself is returned.
    if (group.empty() || at == group.end())
        return control;
    size_t k = size_t(at - group.begin()), n = group.size();
    return group[previous ? (k + n - 1) % n : (k + 1) % n]->handle;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageW(c, message, wParam, lParam) : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageA(c, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextW(c, text) : FALSE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextA(c, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size)
{
    // The buffer is emptied first, so a missing item leaves an empty string.
    if (buffer && size > 0)
        buffer[0] = 0;
    HWND c = GetDlgItem(dialog, id);
    return c ? UINT(GetWindowTextW(c, buffer, size)) : 0;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size)
{
    if (buffer && size > 0)
        buffer[0] = 0;
    HWND c = GetDlgItem(dialog, id);
    return c ? UINT(GetWindowTextA(c, buffer, size)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned)
{
    // The signed form reads value as a 32-bit int, so 0xFFFFFFFF becomes "-1".
    std::string s = isSigned ? std::to_string(int32_t(value)) : std::to_string(value);
    return SetDlgItemTextA(dialog, id, s.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned)
{
    if (translated)
        *translated = FALSE;
    // Text is read into 64 bytes, so longer text is cut and then parsed.
    char buf[64];
    // Stops here only when the item is missing. Empty text from an existing item fails at the
    // digit check below.
    if (!GetDlgItemTextA(dialog, id, buf, sizeof buf) && !GetDlgItem(dialog, id))
        return 0;
    const char* p = buf;
    while (*p == ' ')
        ++p;
    bool neg = false;
    // A minus sign is taken only when isSigned is set, and a plus sign never.
    if (isSigned && *p == '-')
        neg = true, ++p;
    if (*p < '0' || *p > '9')
        return 0;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + uint64_t(*p++ - '0');
        // The running value fails as soon as it passes the limit. The signed limit 0x80000000
        // admits -2147483648.
        if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull))
            return 0;
    }
    while (*p == ' ')
        ++p;
    // Trailing spaces are allowed, but anything else fails. A positive signed value above
    // 0x7FFFFFFF fails too. "-2147483648" passes and returns 0x80000000.
    if (*p || (isSigned && !neg && v > 0x7FFFFFFF))
        return 0;
    if (translated)
        *translated = TRUE;
    return neg ? UINT(-int64_t(v)) : UINT(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return FALSE;
    SendMessageW(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? UINT(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
    if (!Check(dialog))
        return FALSE;
    // Every id from first to last inclusive that exists is set. Missing ids are skipped, and a
    // check outside the range unchecks all of them.
    for (int id = first; id <= last; ++id)
        if (HWND c = GetDlgItem(dialog, id))
            SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

}  // extern "C"
