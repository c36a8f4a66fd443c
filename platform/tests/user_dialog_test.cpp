// Dialogs from templates driven by the scripted user: typing, a range warning that keeps the
// focus, check boxes, a combo selection, OK and Cancel; the notifications controls send and
// those they do not; timers; and the dialog as a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "clock_control.h"
#include "user_fixture.h"
#include "win/commctrl.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

using namespace hxt::user::test;

constexpr int kCopies = 101, kDuplex = 102, kSort = 103, kPaper = 104, kPortrait = 105, kLandscape = 106,
              kQuality = 108, kProgress = 109, kUpDown = 110, kList = 111, kPicture = 112;

struct Settings {
    int copies = 1;
    bool duplex = false, sort = false, landscape = false;
    int paper = 0, quality = 0;
    std::vector<std::pair<int, int>> commands;  // (id, code) in order
    std::vector<int> scrolls;                   // trackbar codes
    std::vector<int> focusAfterWarning;  // control ids
    int timerTicks = 0;
    std::vector<DWORD> tickTimes;
    bool endOnTimer = false;
    DWORD tickWorkMs = 0;  // each tick's handler works this long
};

int Count(const Settings& s, int id, int code)
{
    return int(std::count(s.commands.begin(), s.commands.end(), std::make_pair(id, code)));
}

INT_PTR SettingsProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* s = reinterpret_cast<Settings*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        s = reinterpret_cast<Settings*>(lParam);
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        for (const char16_t* p : {u"Carte", u"Enveloppe", u"Étiquette 100 x 150"})
            SendDlgItemMessageW(dlg, kPaper, CB_ADDSTRING, 0, LPARAM(p));
        SendDlgItemMessageW(dlg, kPaper, CB_SETCURSEL, WPARAM(s->paper), 0);
        for (const char16_t* p : {u"Rapide", u"Normale", u"Fine"})
            SendDlgItemMessageW(dlg, kList, LB_ADDSTRING, 0, LPARAM(p));
        SendDlgItemMessageW(dlg, kUpDown, UDM_SETRANGE, 0, MAKELPARAM(999, 1));
        SendDlgItemMessageW(dlg, kUpDown, UDM_SETPOS, 0, MAKELPARAM(WORD(s->copies), 0));
        CheckDlgButton(dlg, kSort, s->sort ? BST_CHECKED : BST_UNCHECKED);
        CheckRadioButton(dlg, kPortrait, kLandscape, s->landscape ? kLandscape : kPortrait);
        SendDlgItemMessageW(dlg, kQuality, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
        SendDlgItemMessageW(dlg, kQuality, TBM_SETPOS, TRUE, s->quality);
        SendDlgItemMessageW(dlg, kProgress, PBM_SETPOS, 60, 0);
        SendDlgItemMessageW(dlg, kPicture, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(LoadBitmapW(nullptr, MAKEINTRESOURCEW(300))));
        if (s->endOnTimer)
            SetTimer(dlg, 7, 1, nullptr);
        return TRUE;
    }
    case WM_DESTROY:
        // The picture set with STM_SETIMAGE stays the caller's to delete.
        DeleteObject(reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(dlg, kPicture, STM_GETIMAGE, IMAGE_BITMAP, 0)));
        return TRUE;
    case WM_TIMER:
        if (wParam == 7) {
            s->tickTimes.push_back(GetTickCount());
            Sleep(s->tickWorkMs);
        }
        if (wParam == 7 && ++s->timerTicks == 3) {
            KillTimer(dlg, 7);
            EndDialog(dlg, 77);
        }
        return TRUE;
    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dlg, kQuality))
            s->scrolls.push_back(LOWORD(wParam));
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        s->commands.push_back({id, code});
        if (id == IDOK) {
            BOOL ok = FALSE;
            UINT copies = GetDlgItemInt(dlg, kCopies, &ok, FALSE);
            if (!ok || copies < 1 || copies > 999) {
                MessageBoxW(dlg, u"Le nombre de copies doit être compris entre 1 et 999.", u"Réglages",
                            MB_OK | MB_ICONWARNING);
                SetFocus(GetDlgItem(dlg, kCopies));
                return TRUE;
            }
            s->copies = int(copies);
            s->duplex = IsDlgButtonChecked(dlg, kDuplex) == BST_CHECKED;
            s->sort = IsDlgButtonChecked(dlg, kSort) == BST_CHECKED;
            s->landscape = IsDlgButtonChecked(dlg, kLandscape) == BST_CHECKED;
            s->paper = int(SendDlgItemMessageW(dlg, kPaper, CB_GETCURSEL, 0, 0));
            s->quality = int(SendDlgItemMessageW(dlg, kQuality, TBM_GETPOS, 0, 0));
            EndDialog(dlg, IDOK);
        } else if (id == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

class DialogTest : public hxt::test::UserTest {};

TEST_F(DialogTest, TypingARangeWarningChecksAComboAndOk)
{
    Settings s;
    s.sort = true;
    TypeItem(kCopies, u"5000");
    PressLater(IDOK);
    // The warning came and went; the focus is back on the copies.
    Do([&] { s.focusAfterWarning.push_back(GetDlgCtrlID(GetFocus())); });
    TypeItem(kCopies, u"12");
    ClickItem(kDuplex);
    PickItem(kPaper, 2);
    ClickItem(kLandscape);
    Do([] { Slide(Item(kQuality), 80); });
    PressLater(IDOK);

    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&s)), IDOK);
    EXPECT_EQ(s.copies, 12);
    EXPECT_TRUE(s.duplex);
    EXPECT_TRUE(s.sort);
    EXPECT_TRUE(s.landscape);
    EXPECT_EQ(s.paper, 2);
    EXPECT_NEAR(s.quality, 80, 2);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].type, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(MessageBoxes()[0].answer, IDOK);
    ASSERT_EQ(s.focusAfterWarning.size(), 1u);
    EXPECT_EQ(s.focusAfterWarning[0], kCopies);
    // The user's choice sends CBN_SELCHANGE and BN_CLICKED once; CB_SETCURSEL and BM_SETCHECK
    // at start sent nothing. UDM_SETPOS set the buddy's text, which is a change, and so is
    // every typed character.
    EXPECT_EQ(Count(s, kPaper, CBN_SELCHANGE), 1);
    EXPECT_EQ(Count(s, kDuplex, BN_CLICKED), 1);
    EXPECT_EQ(Count(s, kSort, BN_CLICKED), 0);
    EXPECT_EQ(Count(s, kCopies, EN_CHANGE), 1 + 4 + 2);
    EXPECT_EQ(Count(s, IDOK, BN_CLICKED), 2);
    ASSERT_FALSE(s.scrolls.empty());
    EXPECT_EQ(s.scrolls.front(), TB_THUMBTRACK);
    EXPECT_EQ(s.scrolls[s.scrolls.size() - 2], TB_THUMBPOSITION);
    EXPECT_EQ(s.scrolls.back(), TB_ENDTRACK);
}

TEST_F(DialogTest, CancelKeepsEverything)
{
    Settings s;
    s.copies = 3;
    TypeItem(kCopies, u"9");
    ClickItem(kDuplex);
    PickItem(kPaper, 1);
    PressLater(IDCANCEL);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&s)), IDCANCEL);
    EXPECT_EQ(s.copies, 3);
    EXPECT_FALSE(s.duplex);
    EXPECT_EQ(s.paper, 0);
}

TEST_F(DialogTest, KeysReturnAndEscapeAndSpinning)
{
    Settings s;
    Do([] { Spin(Item(kUpDown), 3); });
    Do([] {
        SetFocus(Item(kDuplex));
        Key(VK_SPACE);  // checks the focused box
        Key(VK_RETURN);  // the default button
    });
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&s)), IDOK);
    EXPECT_EQ(s.copies, 4);
    EXPECT_TRUE(s.duplex);

    Settings t;
    Do([] { Key(VK_ESCAPE); });
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&t)), IDCANCEL);
}

TEST_F(DialogTest, TimersOnTheClockEndTheDialog)
{
    Settings s;
    s.endOnTimer = true;
    const DWORD start = GetTickCount();
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&s)), 77);
    ASSERT_EQ(s.timerTicks, 3);
    // The 1 ms period asked for is the platform's 10 ms minimum.
    EXPECT_GE(s.tickTimes[0] - start, 10u);
    EXPECT_GE(s.tickTimes[2] - start, 30u);
}

TEST_F(DialogTest, TheUserGetsATurnBetweenTheTicksOfATimerThatOutlastsItsPeriod)
{
    Settings s;
    s.endOnTimer = true;
    s.tickWorkMs = 25;
    int seen = -1;
    Step([&] {
        if (s.timerTicks == 0)
            return false;
        seen = s.timerTicks;
        return true;
    });
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&s)), 77);
    EXPECT_EQ(s.timerTicks, 3);
    EXPECT_EQ(seen, 1);
}

TEST_F(DialogTest, TimersOnAVirtualClockFireWhenTheTestMovesIt)
{
    hxt::test::ScopedVirtualClock clock;
    Settings s;
    s.endOnTimer = true;
    for (int i = 0; i < 3; ++i)
        Do([] { hxt::test::AdvanceClock(10); });
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&s)), 77);
    EXPECT_EQ(s.timerTicks, 3);

    // With the clock standing still and nothing left to do, the dialog ends instead of waiting.
    Settings t;
    t.endOnTimer = true;
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&t)), -1);
    EXPECT_EQ(t.timerTicks, 0);
    Reset();
}

TEST_F(DialogTest, AModalLoopWithNothingLeftToDoFailsInsteadOfWaiting)
{
    Settings s;
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&s)), -1);
    EXPECT_NE(ScriptError().find("no step left"), std::string::npos);
    Reset();
}

TEST_F(DialogTest, MissingTemplatesAndWindowsFailWithTheirErrors)
{
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(999), nullptr, SettingsProc, 0), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(0x1234), WM_SETTEXT, 0, 0), 0);
    EXPECT_EQ(GetLastError(), 1400u);
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x1234)));
}

TEST_F(DialogTest, EveryControlOfTheDialogCanBeSeen)
{
    Settings s;
    s.copies = 25;
    s.sort = true;
    s.quality = 40;
    std::string path = PicturePath("settings-dialog");
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    std::vector<std::pair<int, RECT>> boxes;
    Do([&] {
        HWND dlg = ActiveDialog();
        SendDlgItemMessageW(dlg, kList, LB_SETCURSEL, 1, 0);
        ASSERT_TRUE(SavePicture(dlg, path));
        pixels = Pixels(dlg, &width, &height);
        RECT d;
        GetWindowRect(dlg, &d);
        for (int id : {kCopies, kDuplex, kSort, kPaper, kPortrait, kLandscape, kQuality, kProgress, kUpDown, kList,
                       kPicture, IDOK, IDCANCEL}) {
            RECT r;
            GetWindowRect(GetDlgItem(dlg, id), &r);
            OffsetRect(&r, -d.left, -d.top);
            boxes.push_back({id, r});
        }
        PressCancel();
    });
    DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&s));
    ASSERT_GT(width, 300);
    ASSERT_GT(height, 200);
    // Every control drew onto the dialog's face: text, frames, marks, fills.
    for (auto& [id, r] : boxes) {
        int drawn = 0, dark = 0;
        for (LONG y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, height); ++y)
            for (LONG x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, width); ++x) {
                uint32_t v = pixels[size_t(y) * size_t(width) + size_t(x)];
                drawn += v != 0xECECECu;
                dark += ((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF) < 300;
            }
        EXPECT_GT(drawn, (r.right - r.left) * (r.bottom - r.top) / 10) << "control " << id;
        EXPECT_GT(dark, 5) << "control " << id;
    }
    // The caption bar is drawn in the caption colour.
    EXPECT_EQ(pixels[size_t(10) * size_t(width) + 150], 0x28508Cu);
}

// A trackbar's selection band is kept as set (negative ends included) and drawn in the
// highlight colour over the channel where the style asks for it.
TEST_F(DialogTest, TrackbarSelectionBandIsKeptAndDrawn)
{
    Settings s;
    int selStart = 0, selEnd = 0, cleared = -1, band = 0, beyond = 0;
    Do([&] {
        HWND dlg = ActiveDialog();
        HWND tb = CreateWindowExW(0, TRACKBAR_CLASSW, u"", WS_CHILD | WS_VISIBLE | TBS_ENABLESELRANGE, 10, 10, 216, 24,
                                  dlg, HMENU(intptr_t(150)), nullptr, nullptr);
        SendMessageW(tb, TBM_SETRANGE, TRUE, MAKELPARAM(-50, 50));
        SendMessageW(tb, TBM_SETSEL, TRUE, MAKELPARAM(-50, 0));
        selStart = int(SendMessageW(tb, TBM_GETSELSTART, 0, 0));
        selEnd = int(SendMessageW(tb, TBM_GETSELEND, 0, 0));
        SendMessageW(tb, TBM_SETPOS, TRUE, 50);  // the thumb away from the band
        int width = 0, height = 0;
        std::vector<uint32_t> pixels = Pixels(dlg, &width, &height);
        RECT d, r;
        GetWindowRect(dlg, &d);
        GetWindowRect(tb, &r);
        COLORREF h = GetSysColor(COLOR_HIGHLIGHT);
        uint32_t highlight = (uint32_t(GetRValue(h)) << 16) | (uint32_t(GetGValue(h)) << 8) | GetBValue(h);
        LONG y = (r.top + r.bottom) / 2 - d.top;
        for (LONG x = r.left - d.left; x < r.right - d.left; ++x) {
            LONG middle = (r.left + r.right) / 2 - d.left;  // position 0
            if (pixels[size_t(y) * size_t(width) + size_t(x)] == highlight && (x < middle || x > middle + 1))
                ++(x < middle ? band : beyond);
        }
        SendMessageW(tb, TBM_CLEARSEL, TRUE, 0);
        cleared = int(SendMessageW(tb, TBM_GETSELEND, 0, 0));
        PressCancel();
    });
    DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&s));
    EXPECT_EQ(selStart, -50);
    EXPECT_EQ(selEnd, 0);
    EXPECT_GT(band, 60);
    EXPECT_EQ(beyond, 0);
    EXPECT_EQ(cleared, 0);
}

// A multi-column list box fills its columns top to bottom; a click picks the item under it and
// selecting an item out of view brings its column in.
TEST_F(DialogTest, MultiColumnListBoxLaysItemsOutInColumns)
{
    Settings s;
    RECT fifth{};
    int picked = -1, topAfter = -1;
    Do([&] {
        HWND dlg = ActiveDialog();
        HWND list = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | LBS_MULTICOLUMN | LBS_NOTIFY |
                                                           LBS_NOINTEGRALHEIGHT, 10, 10, 120, 54,
                                    dlg, HMENU(intptr_t(151)), nullptr, nullptr);
        SendMessageW(list, LB_SETITEMHEIGHT, 0, 18);
        SendMessageW(list, LB_SETCOLUMNWIDTH, 40, 0);
        for (const char16_t* t : {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l"})
            SendMessageW(list, LB_ADDSTRING, 0, LPARAM(t));
        SendMessageW(list, LB_GETITEMRECT, 4, LPARAM(&fifth));  // three rows: column 1, row 1
        Pick(list, 7);
        picked = int(SendMessageW(list, LB_GETCURSEL, 0, 0));
        SendMessageW(list, LB_SETCURSEL, 11, 0);  // column 3 of 4, three fit
        topAfter = int(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
        PressCancel();
    });
    DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&s));
    EXPECT_EQ(fifth.left, 40);
    EXPECT_EQ(fifth.top, 18);
    EXPECT_EQ(fifth.right, 80);
    EXPECT_EQ(fifth.bottom, 36);
    EXPECT_EQ(picked, 7);
    EXPECT_EQ(topAfter, 3);
}

// A tree whose rows run past its height shows a scroll bar: its arrows move a row, its track a
// page, and a click on it selects nothing.
TEST_F(DialogTest, ATallTreeScrollsWithItsBar)
{
    Settings s;
    std::vector<LONG> tops;
    LONG height = 0;
    bool selected = true;
    Do([&] {
        HWND dlg = ActiveDialog();
        HWND tree = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 160, 90, dlg,
                                    HMENU(intptr_t(152)), nullptr, nullptr);
        HTREEITEM first = nullptr;
        for (int i = 0; i < 12; ++i) {
            std::u16string text = u"Item " + hxt::CodePageToUtf16(std::to_string(i));
            TVINSERTSTRUCTW ins{};
            ins.hInsertAfter = TVI_LAST;
            ins.item.mask = TVIF_TEXT;
            ins.item.pszText = text.data();
            auto h = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, LPARAM(&ins)));
            first = first ? first : h;
        }
        RECT client;
        GetClientRect(tree, &client);
        height = client.bottom;
        auto top = [&] {
            RECT r{};
            *reinterpret_cast<HTREEITEM*>(&r) = first;
            SendMessageW(tree, TVM_GETITEMRECT, FALSE, LPARAM(&r));
            tops.push_back(r.top);
        };
        top();
        ClickAt(tree, POINT{client.right - 8, client.bottom - 4});  // the down arrow
        top();
        ASSERT_TRUE(SavePicture(dlg, PicturePath("tree-scrolled")));
        ClickAt(tree, POINT{client.right - 8, client.bottom - 20});  // the track below the thumb
        top();
        ClickAt(tree, POINT{client.right - 8, 4});  // the up arrow
        top();
        SendMessageW(tree, WM_VSCROLL, SB_BOTTOM, 0);
        top();
        SendMessageW(tree, WM_VSCROLL, SB_TOP, 0);
        top();
        selected = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0) != 0;
        PressCancel();
    });
    DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&s));
    ASSERT_EQ(tops.size(), 6u);
    const LONG row = tops[0] - tops[1];
    EXPECT_EQ(tops[0], 0);
    EXPECT_GT(row, 0);
    const LONG shown = height / row;
    EXPECT_EQ(tops[2], -(1 + shown) * row);
    EXPECT_EQ(tops[3], -shown * row);
    EXPECT_EQ(tops[4], -(12 - shown) * row);
    EXPECT_EQ(tops[5], 0);
    EXPECT_FALSE(selected);
}

// A list box with a vertical scroll bar shows it while its items run past its height; keys keep
// the chosen item in view.
TEST_F(DialogTest, ALongListBoxScrollsWithItsBarAndKeys)
{
    Settings s;
    std::vector<LRESULT> tops;
    LRESULT picked = -2, droppedTop = -1;
    Do([&] {
        HWND dlg = ActiveDialog();
        HWND list = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY |
                                                           LBS_NOINTEGRALHEIGHT, 10, 10, 120, 54,
                                    dlg, HMENU(intptr_t(153)), nullptr, nullptr);
        SendMessageW(list, LB_SETITEMHEIGHT, 0, 18);
        for (const char16_t* t : {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j"})
            SendMessageW(list, LB_ADDSTRING, 0, LPARAM(t));
        RECT client;
        GetClientRect(list, &client);
        ClickAt(list, POINT{client.right - 8, client.bottom - 4});  // the down arrow
        tops.push_back(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
        picked = SendMessageW(list, LB_GETCURSEL, 0, 0);
        ASSERT_TRUE(SavePicture(dlg, PicturePath("list-box-scrolled")));
        SetFocus(list);
        Key(VK_END);
        tops.push_back(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
        Key(VK_HOME);
        tops.push_back(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
        // A drop-down list opens on its chosen item.
        HWND combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, 10,
                                     80, 120, 200, dlg, HMENU(intptr_t(154)), nullptr, nullptr);
        for (int i = 0; i < 30; ++i)
            SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(hxt::CodePageToUtf16(std::to_string(i)).c_str()));
        SendMessageW(combo, CB_SETCURSEL, 25, 0);
        Click(combo);
        HWND dropped = GetCapture();
        droppedTop = dropped ? SendMessageW(dropped, LB_GETTOPINDEX, 0, 0) : -1;
        ASSERT_TRUE(SavePicture(dlg, PicturePath("combo-dropped-scrolled")));
        Key(VK_ESCAPE);
        PressCancel();
    });
    DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, SettingsProc, LPARAM(&s));
    const LONG rows = 54 / 18;
    EXPECT_EQ(tops, (std::vector<LRESULT>{1, 10 - rows, 0}));
    EXPECT_EQ(picked, LB_ERR) << "a click on the bar chooses nothing";
    EXPECT_GT(droppedTop, 0);
    EXPECT_LE(droppedTop, 25);
}

// The window shown or activated last lies on top, whether or not it has an owner; a window
// always lies above its owner, and activating it brings its owner up with it.
TEST_F(DialogTest, TheWindowShownLastLiesOnTopOwnedOrNot)
{
    auto popup = [](HWND owner, int x, int y) {
        HWND w = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_CAPTION, x, y, 300, 200, owner, nullptr, nullptr, nullptr);
        ShowWindow(w, SW_SHOW);
        return w;
    };
    HWND sheet = popup(nullptr, 100, 100);
    HWND page = popup(sheet, 120, 120);  // owned by the sheet
    const POINT shared{250, 250};
    EXPECT_EQ(WindowFromPoint(shared), page);
    HWND box = popup(nullptr, 200, 200);  // no owner, shown last over both
    EXPECT_EQ(WindowFromPoint(shared), box);
    SetActiveWindow(page);
    EXPECT_EQ(WindowFromPoint(shared), page);
    SetActiveWindow(sheet);
    EXPECT_EQ(WindowFromPoint(shared), page) << "the sheet came up below the page it owns";
    EXPECT_EQ(WindowFromPoint(POINT{110, 110}), sheet);
    for (HWND w : {box, page, sheet})
        DestroyWindow(w);
}

// A press on the active window where it lies under another (one shown without activation,
// another program's on the same display) brings it up, as a press on any window does.
TEST_F(DialogTest, APressBringsTheActiveWindowUpFromUnderAnother)
{
    HWND sheet = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_CAPTION, 100, 100, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(sheet, SW_SHOW);
    SetActiveWindow(sheet);
    HWND other = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_CAPTION, 200, 200, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(other, SW_SHOWNA);
    const POINT shared{250, 250};
    ASSERT_EQ(WindowFromPoint(shared), other);
    ASSERT_EQ(GetActiveWindow(), sheet);
    ClickAt(sheet, POINT{20, 40});
    EXPECT_EQ(WindowFromPoint(shared), sheet) << "the pressed window stayed under the other";
    for (HWND w : {other, sheet})
        DestroyWindow(w);
}

// A press on the caption of a window the keys do not reach (a box brought back from under
// another window) gives it the focus: the keys go to it, not to the window left behind.
TEST_F(DialogTest, APressOnACaptionTakesTheKeysThere)
{
    HWND sheet = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_CAPTION, 100, 100, 300, 200, nullptr, nullptr, nullptr, nullptr);
    HWND button = CreateWindowExW(0, u"Button", u"OK", WS_CHILD | WS_VISIBLE, 10, 10, 60, 20, sheet, nullptr, nullptr, nullptr);
    ShowWindow(sheet, SW_SHOW);
    HWND box = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_CAPTION, 50, 250, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(box, SW_SHOW);
    SetActiveWindow(sheet);
    SetFocus(button);
    ClickAt(box, POINT{20, -8});  // its caption
    EXPECT_EQ(GetActiveWindow(), box);
    EXPECT_TRUE(GetFocus() == box || IsChild(box, GetFocus())) << "the keys stayed with the sheet";
    for (HWND w : {box, sheet})
        DestroyWindow(w);
}

TEST(ScreenContext, GetDcOfNoWindowIsFreedByReleaseDc)
{
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    // The handle is gone: a second release and any use fail.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
    EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), 0);
}

}  // namespace

namespace {

std::u16string TextOf(HWND w)
{
    WCHAR buf[64] = {};
    GetWindowTextW(w, buf, 64);
    return buf;
}

std::u16string ClipText(UINT format)
{
    std::u16string text;
    if (!OpenClipboard(nullptr))
        return u"<not open>";
    if (HANDLE h = GetClipboardData(format)) {
        if (format == CF_UNICODETEXT)
            text = static_cast<const char16_t*>(GlobalLock(h));
        else
            text = hxt::CodePageToUtf16(static_cast<const char*>(GlobalLock(h)));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return text;
}

// Without a display the clipboard holds what the program put on it, in both text formats; it is
// open to one window at a time, and read or written only while open.
TEST_F(DialogTest, TheClipboardWithoutADisplay)
{
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::memcpy(GlobalLock(h), "caf\xe9\0", 5);
    GlobalUnlock(h);
    EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
    EXPECT_EQ(SetClipboardData(2, nullptr), nullptr);  // a bitmap: text only
    ASSERT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(ClipText(CF_UNICODETEXT), u"café");
    EXPECT_EQ(ClipText(CF_TEXT), u"café");

    // The edits: a copy of the selection; a paste as typing would put it, within the limit, a
    // one-line edit taking the first line, a number its digits with a beep for the rest.
    HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    auto edit = [top](DWORD style, const char16_t* text) {
        return CreateWindowExW(0, u"Edit", text, WS_CHILD | WS_VISIBLE | style, 0, 0, 200, 20, top, nullptr, nullptr,
                               nullptr);
    };
    HWND from = edit(0, u"12 x34\r\nsuite"), number = edit(ES_NUMBER, u""), small = edit(0, u"ab"),
         lines = edit(ES_MULTILINE, u""), secret = edit(ES_PASSWORD, u"motdepasse");
    SendMessageW(from, EM_SETSEL, 0, -1);
    SendMessageW(from, WM_COPY, 0, 0);
    EXPECT_EQ(ClipText(CF_UNICODETEXT), u"12 x34\r\nsuite");
    SendMessageW(number, WM_PASTE, 0, 0);
    EXPECT_EQ(hxt::test::Narrow(TextOf(number)), "1234");
    EXPECT_EQ(Beeps().size(), 1u);
    SendMessageW(small, EM_LIMITTEXT, 5, 0);
    SendMessageW(small, EM_SETSEL, 1, 1);
    SendMessageW(small, WM_PASTE, 0, 0);
    EXPECT_EQ(hxt::test::Narrow(TextOf(small)), "a12 b");
    EXPECT_EQ(Beeps().size(), 2u);  // cut short at the limit
    SendMessageW(lines, WM_PASTE, 0, 0);
    EXPECT_EQ(hxt::test::Narrow(TextOf(lines)), "12 x34\r\nsuite");
    // A cut copies and removes; a password is never copied.
    SendMessageW(from, EM_SETSEL, 0, 3);
    SendMessageW(from, WM_CUT, 0, 0);
    EXPECT_EQ(hxt::test::Narrow(TextOf(from)), "x34\r\nsuite");
    EXPECT_EQ(ClipText(CF_UNICODETEXT), u"12 ");
    SendMessageW(secret, EM_SETSEL, 0, -1);
    SendMessageW(secret, WM_COPY, 0, 0);
    EXPECT_EQ(ClipText(CF_UNICODETEXT), u"12 ");
    DestroyWindow(top);
}

// A paste cut short at the limit, or typing up to it, never keeps half of a character that takes
// two units.
TEST_F(DialogTest, APasteCutShortKeepsWholeCharacters)
{
    HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    auto edit = [top](const char16_t* text) {
        return CreateWindowExW(0, u"Edit", text, WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, top, nullptr, nullptr, nullptr);
    };
    HWND from = edit(u"\U0001F600x"), to = edit(u"ab");
    SendMessageW(from, EM_SETSEL, 0, -1);
    SendMessageW(from, WM_COPY, 0, 0);
    const struct {
        WPARAM limit;
        const char16_t* after;
        const char16_t* typed;  // x still fits after the character that did not
    } cases[] = {{3, u"ab", u"abx"}, {4, u"ab\U0001F600", u"ab\U0001F600"}, {5, u"ab\U0001F600x", u"ab\U0001F600x"}};
    for (const auto& k : cases) {
        SetWindowTextW(to, u"ab");
        SendMessageW(to, EM_LIMITTEXT, k.limit, 0);
        SendMessageW(to, EM_SETSEL, 2, 2);
        SendMessageW(to, WM_PASTE, 0, 0);
        EXPECT_EQ(TextOf(to), std::u16string(k.after)) << "limit " << k.limit;
        // Typed, the character comes in its two halves.
        SetWindowTextW(to, u"ab");
        SendMessageW(to, EM_SETSEL, 2, 2);
        for (char16_t ch : std::u16string(u"\U0001F600x"))
            SendMessageW(to, WM_CHAR, ch, 0);
        EXPECT_EQ(TextOf(to), std::u16string(k.typed)) << "typed, limit " << k.limit;
    }
    DestroyWindow(top);
}

// Up and Down on a number beyond what an int holds step from the nearer end of the range, not
// from what is left of the number's low bits.
TEST_F(DialogTest, ArrowKeysStepAHugeNumberFromTheRangeEnd)
{
    HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    HWND number = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_NUMBER, 0, 0, 100, 20, top, nullptr,
                                  nullptr, nullptr);
    HWND spin = CreateWindowExW(0, u"msctls_updown32", u"", WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS | UDS_SETBUDDYINT,
                                100, 0, 16, 20, top, nullptr, nullptr, nullptr);
    SendMessageW(spin, UDM_SETBUDDY, WPARAM(number), 0);
    SendMessageW(spin, UDM_SETRANGE32, 0, 100);
    const struct {
        const char16_t* typed;
        WPARAM key;
        const char* after;
    } cases[] = {{u"4294967301", VK_UP, "100"}, {u"4294967301", VK_DOWN, "100"}, {u"99999999999999999999", VK_DOWN, "100"},
                 {u"-4294967295", VK_UP, "0"},  {u"42", VK_UP, "43"},           {u"100", VK_UP, "100"},
                 {u"0", VK_DOWN, "0"}};
    for (const auto& k : cases) {
        SetWindowTextW(number, k.typed);
        SendMessageW(number, WM_KEYDOWN, k.key, 0);
        EXPECT_EQ(hxt::test::Narrow(TextOf(number)), k.after) << hxt::test::Narrow(k.typed);
    }
    DestroyWindow(top);
}

}  // namespace
