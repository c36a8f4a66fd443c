// Property sheets: kill-active refusing keeps the page, apply reaches every page made,
// PSNRET_INVALID keeps the sheet open, Cancel applies nothing, and a page's message result
// counts only when its procedure returns non-zero.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "user_fixture.h"
#include "win/commctrl.h"

namespace {

using namespace hxt::user::test;

// Both pages share one Log through their PROPSHEETPAGEW::lParam. Each notification a page sees is
// recorded as "page:label", and on apply "(ok)" is added when the notification's lParam is
// non-zero.
struct Log {
    std::vector<std::string> events;
    bool answerWithoutReturn = false;  // sets the message result but returns FALSE
};

// Any code other than these four becomes "other", so the tests, which count only named labels,
// ignore such events.
std::string Name(UINT code)
{
    switch (code) {
    case PSN_SETACTIVE: return "setactive";
    case PSN_KILLACTIVE: return "killactive";
    case PSN_APPLY: return "apply";
    case PSN_RESET: return "reset";
    default: return "other";
    }
}

// Page 1 holds a width that must be a number from 1 to 500.
INT_PTR WidthPage(HWND page, UINT message, WPARAM, LPARAM lParam)
{
    // WM_INITDIALOG's lParam is this page's PROPSHEETPAGEW, and its lParam is the Log. Storing it
    // in DWLP_USER lets later messages find the log; messages that arrive before this see a null
    // log and get FALSE.
    if (message == WM_INITDIALOG) {
        auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        SetWindowLongPtrW(page, DWLP_USER, psp->lParam);
        return TRUE;
    }
    auto* log = reinterpret_cast<Log*>(GetWindowLongPtrW(page, DWLP_USER));
    if (message != WM_NOTIFY || !log)
        return FALSE;
    auto* pn = reinterpret_cast<PSHNOTIFY*>(lParam);
    BOOL ok = FALSE;
    // ok stays FALSE when the edit holds no unsigned number, for example when it is empty; width
    // is then 0.
    UINT width = GetDlgItemInt(page, 201, &ok, FALSE);
    log->events.push_back("1:" + Name(pn->hdr.code) + (pn->hdr.code == PSN_APPLY && pn->lParam ? "(ok)" : ""));
    switch (pn->hdr.code) {
    case PSN_KILLACTIVE:
        // A result of TRUE refuses to let the page lose activation, so an empty or non-numeric
        // width keeps page 1 selected. Returning TRUE is what makes the result count.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, ok ? FALSE : TRUE);
        return TRUE;
    case PSN_APPLY:
        // A width of 0 covers both a parse failure and a typed zero. For example, 900 fails this
        // check and 90 passes.
        if (width == 0 || width > 500) {
            SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_INVALID);
            // With answerWithoutReturn set, PSNRET_INVALID is left in DWLP_MSGRESULT but FALSE is
            // returned, so the sheet must disregard it.
            return log->answerWithoutReturn ? FALSE : TRUE;
        }
        SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
    default: return FALSE;
    }
}

// This procedure returns FALSE for every message, so nothing it leaves in DWLP_MSGRESULT counts.
// It only logs, adding "2:colour" on apply while check box 301 is checked.
INT_PTR ColourPage(HWND page, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
        return TRUE;
    }
    auto* log = reinterpret_cast<Log*>(GetWindowLongPtrW(page, DWLP_USER));
    if (message == WM_NOTIFY && log) {
        auto* pn = reinterpret_cast<PSHNOTIFY*>(lParam);
        log->events.push_back("2:" + Name(pn->hdr.code) + (pn->hdr.code == PSN_APPLY && pn->lParam ? "(ok)" : ""));
        if (pn->hdr.code == PSN_APPLY && IsDlgButtonChecked(page, 301))
            log->events.push_back("2:colour");
    }
    return FALSE;
}

// Builds a modal sheet of two pages that share the log and returns PropertySheetW's result. The
// tests expect 1 after OK and 0 after Cancel.
INT_PTR RunSheet(Log& log)
{
    PROPSHEETPAGEW pages[2] = {};
    for (auto& p : pages) {
        p.dwSize = sizeof p;
        p.dwFlags = PSP_USETITLE;
        p.lParam = LPARAM(&log);
    }
    pages[0].pszTemplate = MAKEINTRESOURCEW(200);
    pages[0].pszTitle = u"Papier";
    pages[0].pfnDlgProc = WidthPage;
    pages[1].pszTemplate = MAKEINTRESOURCEW(300);
    pages[1].pszTitle = MAKEINTRESOURCEW(1);  // "Réglages" from the string table
    pages[1].pfnDlgProc = ColourPage;
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    // With PSH_PROPSHEETPAGE, ppsp is read as an array of nPages PROPSHEETPAGEW structures rather
    // than page handles. The first test checks the caption that PSH_PROPTITLE gives.
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_PROPTITLE;
    h.pszCaption = u"Imprimante de test";
    h.nPages = 2;
    h.ppsp = pages;
    return PropertySheetW(&h);
}

// CurrentTab is the tab control's zero-based selection, so 0 is page 1 and 1 is page 2.
HWND Tab() { return Item(IDC_PROPSHEET_TAB); }
int CurrentTab() { return int(SendMessageW(Tab(), TCM_GETCURSEL, 0, 0)); }

class PropertySheetTest : public hxt::test::UserTest {};

// The expected events trace the run. Page 1's first killactive refuses because the width is empty,
// and its second passes once 120 is typed, which brings "2:setactive". OK then deactivates page 2
// and applies both pages, and page 2 adds "2:colour" because 301 was clicked.
TEST_F(PropertySheetTest, KillActiveRefusesThenApplyReachesBothPages)
{
    Log log;
    std::vector<int> tabs;
    std::string caption;
    Do([&] {
        WCHAR buf[64];
        GetWindowTextW(ActiveDialog(), buf, 64);
        caption = hxt::test::Narrow(buf);
        SelectTab(Tab(), 1);  // the width is empty: the page keeps the focus
        tabs.push_back(CurrentTab());
    });
    TypeItem(201, u"120");
    Do([&] {
        SelectTab(Tab(), 1);
        tabs.push_back(CurrentTab());
    });
    ClickItem(301);
    Do([&] { ASSERT_TRUE(SavePicture(ActiveDialog(), PicturePath("property-sheet"))); });
    PressLater(IDOK);
    EXPECT_EQ(RunSheet(log), 1);
    EXPECT_EQ(caption, "Propriétés de Imprimante de test");
    EXPECT_EQ(tabs, (std::vector<int>{0, 1}));
    EXPECT_EQ(log.events, (std::vector<std::string>{"1:setactive", "1:killactive", "1:killactive", "2:setactive",
                                                     "2:killactive", "1:apply(ok)", "2:apply(ok)", "2:colour"}));
}

TEST_F(PropertySheetTest, InvalidApplyKeepsTheSheetOpenOnThatPage)
{
    Log log;
    std::vector<int> tabs;
    TypeItem(201, u"900");
    Do([] { SelectTab(Tab(), 1); });
    PressLater(IDOK);  // page 1 answers PSNRET_INVALID: the sheet stays, page 1 comes back
    // Recorded after the refused OK, so the single 0 shows that page 1 was made current again.
    Do([&] { tabs.push_back(CurrentTab()); });
    TypeItem(201, u"90");
    PressLater(IDOK);
    EXPECT_EQ(RunSheet(log), 1);
    EXPECT_EQ(tabs, (std::vector<int>{0}));
    // Page 1 is applied twice, first refusing 900 and then accepting 90. Page 2 is applied only
    // once, so the invalid answer stopped that first round before it reached page 2.
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "1:apply(ok)"), 2);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "2:apply(ok)"), 1);
}

TEST_F(PropertySheetTest, AResultCountsOnlyWhenTheProcedureReturnsNonZero)
{
    Log log;
    log.answerWithoutReturn = true;
    TypeItem(201, u"900");
    PressLater(IDOK);  // PSNRET_INVALID set, FALSE returned: the apply goes through
    EXPECT_EQ(RunSheet(log), 1);
    // A single apply round shows that the FALSE return made the sheet ignore PSNRET_INVALID and
    // close.
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "1:apply(ok)"), 1);
}

// Selecting tab 1 makes page 2, so Cancel sends reset to both pages and apply to neither.
TEST_F(PropertySheetTest, CancelAppliesNothingAndResetsThePagesMade)
{
    Log log;
    TypeItem(201, u"50");
    Do([] { SelectTab(Tab(), 1); });
    ClickItem(301);
    PressLater(IDCANCEL);
    EXPECT_EQ(RunSheet(log), 0);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "1:apply(ok)"), 0);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "2:apply(ok)"), 0);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "1:reset"), 1);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "2:reset"), 1);
}

// Page 2 is never selected, so its procedure never runs and the log holds only "1:" events.
TEST_F(PropertySheetTest, APageNeverShownGetsNoNotification)
{
    Log log;
    TypeItem(201, u"50");
    PressLater(IDOK);
    EXPECT_EQ(RunSheet(log), 1);
    // rfind with position 0 checks only for a "2:" prefix.
    for (const std::string& e : log.events)
        EXPECT_EQ(e.rfind("2:", 0), std::string::npos) << e;
}

// A zeroed header, whose dwSize is 0, must fail with -1. So must a well-formed header whose one
// page names template 4242, which this test expects not to load.
TEST_F(PropertySheetTest, BadHeadersFail)
{
    PROPSHEETHEADERW h{};
    EXPECT_EQ(PropertySheetW(&h), -1);
    h.dwSize = sizeof h;
    h.nPages = 1;
    h.dwFlags = PSH_PROPSHEETPAGE;
    PROPSHEETPAGEW p{};
    p.dwSize = sizeof p;
    p.pszTemplate = MAKEINTRESOURCEW(4242);
    h.ppsp = &p;
    EXPECT_EQ(PropertySheetW(&h), -1);
    EXPECT_EQ(CreatePropertySheetPageW(nullptr), nullptr);
}

}  // namespace
