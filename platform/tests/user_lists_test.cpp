// The window manager's lists as a mouse and keyboard reach them: an icon list view longer than
// its box scrolls with its bar and keeps the chosen item in view, a multi-column list box shows
// its horizontal bar, and a tabbed multi-line edit wraps what does not fit its width.
#include <gtest/gtest.h>

#include <vector>

#include "user_fixture.h"
#include "win/commctrl.h"
#include "win/user.h"

namespace {

using namespace hxt::user::test;

class ListsTest : public hxt::test::UserTest {};

// The dialog's own controls are hidden, so the lists a test makes stand alone in pictures.
INT_PTR PlainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        EnumChildWindows(
            dialog, [](HWND child, LPARAM) -> BOOL { return ShowWindow(child, SW_HIDE), TRUE; }, 0);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// Runs dialog 100 of the test resources with the script's steps.
void RunDialog() { DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, PlainProc, 0); }

HWND Child(const char16_t* cls, DWORD style, RECT r, int id)
{
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, ActiveDialog(), HMENU(intptr_t(id)), nullptr, nullptr);
}

// The rows of a window's picture that hold dark (text) pixels, counted per band of `band` rows.
int DarkPixels(HWND w, RECT area)
{
    int width = 0, height = 0;
    const std::vector<uint32_t> px = Pixels(w, &width, &height);
    int dark = 0;
    for (LONG y = area.top; y < std::min<LONG>(area.bottom, height); ++y)
        for (LONG x = area.left; x < std::min<LONG>(area.right, width); ++x) {
            const uint32_t p = px[size_t(y) * size_t(width) + size_t(x)];
            dark += ((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
        }
    return dark;
}

bool ItemInView(HWND list, int i)
{
    RECT r{}, client{};
    r.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, WPARAM(i), LPARAM(&r));
    GetClientRect(list, &client);
    return r.top >= 0 && r.bottom <= client.bottom;
}

TEST_F(ListsTest, AnIconListLongerThanItsBoxScrollsAndFollowsTheKeys)
{
    bool lastHidden = false, lastByKeys = false, firstByHome = false, barDrawn = false, lastByBar = false;
    int chosen = -1, noBarDark = -1;
    Do([&] {
        HWND list = Child(WC_LISTVIEWW, LVS_ICON | LVS_SINGLESEL | WS_BORDER, RECT{10, 10, 190, 160}, 150);
        for (int i = 0; i < 12; ++i) {
            std::u16string text = u"Article " + hxt::CodePageToUtf16(std::to_string(i + 1));
            LVITEMW it{};
            it.mask = LVIF_TEXT;
            it.iItem = i;
            it.pszText = text.data();
            SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&it));
        }
        RECT client{};
        GetClientRect(list, &client);
        lastHidden = !ItemInView(list, 11);
        // The bar: its strip at the right differs from the window colour.
        int width = 0, height = 0;
        const std::vector<uint32_t> px = Pixels(list, &width, &height);
        barDrawn = px[size_t(height / 2) * size_t(width) + size_t(width - 8)] != 0xFFFFFF;
        SetFocus(list);
        Key(VK_RIGHT);  // the first item
        for (int i = 0; i < 6; ++i) Key(VK_DOWN);
        chosen = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
        Key(VK_END);
        lastByKeys = ItemInView(list, 11);
        ASSERT_TRUE(SavePicture(ActiveDialog(), PicturePath("list-view-scrolled")));
        Key(VK_HOME);
        firstByHome = ItemInView(list, 0);
        for (int i = 0; i < 6; ++i) ClickAt(list, POINT{client.right - 8, client.bottom - 4});  // the down arrow
        lastByBar = ItemInView(list, 11);
        // A list that fits shows no bar.
        HWND small = Child(WC_LISTVIEWW, LVS_ICON, RECT{200, 10, 330, 160}, 151);
        LVITEMW it{};
        it.mask = LVIF_TEXT;
        it.pszText = const_cast<LPWSTR>(u"Seul");
        SendMessageW(small, LVM_INSERTITEMW, 0, LPARAM(&it));
        RECT sc{};
        GetClientRect(small, &sc);
        noBarDark = DarkPixels(small, RECT{sc.right - 16, 0, sc.right, sc.bottom});
        PressCancel();
    });
    RunDialog();
    EXPECT_TRUE(lastHidden);
    EXPECT_TRUE(barDrawn);
    EXPECT_EQ(chosen, 10);  // two a row: six rows down from the first
    EXPECT_TRUE(lastByKeys);
    EXPECT_TRUE(firstByHome);
    EXPECT_TRUE(lastByBar);
    EXPECT_EQ(noBarDark, 0);
}

TEST_F(ListsTest, AMultiColumnListShowsItsHorizontalBar)
{
    int topAfterArrow = -1, topAfterEnd = -1, picked = -1;
    bool lastHidden = false, lastShown = false;
    int barDark = 0;
    Do([&] {
        HWND list = Child(u"ListBox", LBS_MULTICOLUMN | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_HSCROLL | WS_BORDER,
                          RECT{10, 10, 160, 80}, 152);
        SendMessageW(list, LB_SETITEMHEIGHT, 0, 18);
        SendMessageW(list, LB_SETCOLUMNWIDTH, 50, 0);
        for (int i = 0; i < 20; ++i)
            SendMessageW(list, LB_ADDSTRING, 0, LPARAM((u"Choix " + hxt::CodePageToUtf16(std::to_string(i))).c_str()));
        RECT client{}, last{};
        GetClientRect(list, &client);
        SendMessageW(list, LB_GETITEMRECT, 19, LPARAM(&last));
        lastHidden = last.left >= client.right;
        barDark = DarkPixels(list, RECT{0, client.bottom - 16, client.right, client.bottom});  // its arrows
        ClickAt(list, POINT{client.right - 6, client.bottom - 6});  // the right arrow: a column
        topAfterArrow = int(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
        SetFocus(list);
        Key(VK_END);
        topAfterEnd = int(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
        SendMessageW(list, LB_GETITEMRECT, 19, LPARAM(&last));
        lastShown = last.left >= 0 && last.right <= client.right && last.bottom <= client.bottom - 16;
        ASSERT_TRUE(SavePicture(ActiveDialog(), PicturePath("list-box-columns-scrolled")));
        Pick(list, 19);
        picked = int(SendMessageW(list, LB_GETCURSEL, 0, 0));
        PressCancel();
    });
    RunDialog();
    // 68 pixels less the bar's 16: two rows a column; two columns of 50 fit 148 pixels.
    EXPECT_TRUE(lastHidden);
    EXPECT_GT(barDark, 0);
    EXPECT_EQ(topAfterArrow, 2);
    EXPECT_EQ(topAfterEnd, 16);  // columns 8 and 9 of 10
    EXPECT_TRUE(lastShown);
    EXPECT_EQ(picked, 19);
}

TEST_F(ListsTest, ATabbedMultiLineEditWrapsItsLongValues)
{
    int secondLine = 0, secondLineShort = 0;
    Do([&] {
        HWND wide = Child(u"Edit", ES_MULTILINE | ES_READONLY | WS_BORDER, RECT{10, 10, 170, 60}, 153);
        HWND narrow = Child(u"Edit", ES_MULTILINE | ES_READONLY | WS_BORDER, RECT{10, 70, 170, 120}, 154);
        int stop = 40;
        SendMessageW(wide, EM_SETTABSTOPS, 1, LPARAM(&stop));
        SendMessageW(narrow, EM_SETTABSTOPS, 1, LPARAM(&stop));
        SetWindowTextW(wide, u"Type :\tCourt");
        SetWindowTextW(narrow, u"Type :\tEtiquette label blanc longue");
        RECT client{};
        GetClientRect(narrow, &client);
        // The picture holds the border too: the band of the second line, inside it.
        const LONG lh = 13;
        secondLine = DarkPixels(narrow, RECT{2, lh + 2, client.right, 2 * lh + 4});
        secondLineShort = DarkPixels(wide, RECT{2, lh + 2, client.right, 2 * lh + 4});
        ASSERT_TRUE(SavePicture(ActiveDialog(), PicturePath("edit-tabbed-wrapped")));
        PressCancel();
    });
    RunDialog();
    EXPECT_GT(secondLine, 10);  // the value went on under its tab stop
    EXPECT_EQ(secondLineShort, 0);
}

}  // namespace

namespace {

// A letter typed in a list finds its row whatever its case, beyond Latin-1's letters too.
TEST_F(ListsTest, ALetterTypedFindsItsRowInEitherCase)
{
    HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    HWND list = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | LBS_HASSTRINGS, 0, 0, 200, 150, top,
                                nullptr, nullptr, nullptr);
    for (const char16_t* item : {u"abc", u"\u0141\u00f3d\u017a", u"\u0153uvre", u"\u0160ibenik", u"\u017d\u00e9", u"\u00ffes",
                                 u"\u00c9t\u00e9", u"\u0104"})
        SendMessageW(list, LB_ADDSTRING, 0, LPARAM(item));
    const struct {
        char16_t typed;
        LRESULT row;
    } cases[] = {{u'A', 0}, {u'\u0142', 1}, {u'\u0141', 1}, {u'\u0152', 2}, {u'\u0161', 3}, {u'\u017e', 4},
                 {u'\u0178', 5}, {u'\u00e9', 6}, {u'\u0105', 7}, {u'q', 7}};
    for (const auto& k : cases) {
        SendMessageW(list, WM_CHAR, k.typed, 0);
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), k.row) << "typed U+" << std::hex << unsigned(k.typed);
    }
    DestroyWindow(top);
}

}  // namespace
