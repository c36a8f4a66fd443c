// The keys a person relies on, sent through a real X server (Xvfb, xdotool) to a test dialog and
// a property sheet shown on it: the arrows of a number with an up-down, F4 and Alt+Down on a
// drop-down list, letters in lists and trees, the tree's Left and Right, the sheet's page keys,
// the clipboard's keys between our edits and with another X program (xclip), and characters
// beyond Latin-1. Pictures of the focus marks go to the build's picture folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "display_keys.h"
#include "files.h"
#include "user_fixture.h"
#include "xserver.h"
#include "win/commctrl.h"
#include "win/kernel.h"
#include "win/user.h"

// A second client of the display, as another program would be.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace {

using namespace hxt::user::test;
using Clock = std::chrono::steady_clock;
using hxt::test::XServer;

constexpr int kNumber = 11, kUpDown = 12, kList = 13, kListBox = 14, kFrom = 15, kTo = 16, kTree = 17,
              kDropDown = 18;

std::u16string TextOf(HWND w)
{
    WCHAR buf[256] = {};
    GetWindowTextW(w, buf, 256);
    return buf;
}

std::u16string ClipboardText()
{
    std::u16string text;
    if (!OpenClipboard(nullptr))
        return u"<not open>";
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT))
        text = static_cast<const char16_t*>(GlobalLock(h));
    CloseClipboard();
    return text;
}

struct Tree {
    HTREEITEM papers = nullptr, card = nullptr, envelope = nullptr, colours = nullptr;
};

HTREEITEM AddNode(HWND tree, HTREEITEM parent, const char16_t* text)
{
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent ? parent : TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(text));
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, LPARAM(&ins)));
}

INT_PTR KeysProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK)
        return EndDialog(dlg, IDOK), TRUE;
    if (message != WM_INITDIALOG)
        return FALSE;
    auto* tree = reinterpret_cast<Tree*>(lParam);
    SendDlgItemMessageW(dlg, kUpDown, UDM_SETBUDDY, WPARAM(GetDlgItem(dlg, kNumber)), 0);
    SendDlgItemMessageW(dlg, kUpDown, UDM_SETRANGE32, 1, 9999);
    SendDlgItemMessageW(dlg, kUpDown, UDM_SETPOS32, 0, 5);
    for (const char16_t* t : {u"Carte", u"Enveloppe", u"Étiquette", u"Enveloppe longue", u"Photo"}) {
        SendDlgItemMessageW(dlg, kList, CB_ADDSTRING, 0, LPARAM(t));
        SendDlgItemMessageW(dlg, kListBox, LB_ADDSTRING, 0, LPARAM(t));
        SendDlgItemMessageW(dlg, kDropDown, CB_ADDSTRING, 0, LPARAM(t));
    }
    SendDlgItemMessageW(dlg, kList, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageW(dlg, kTo, EM_LIMITTEXT, 10, 0);
    HWND t = GetDlgItem(dlg, kTree);
    tree->papers = AddNode(t, nullptr, u"Papiers");
    tree->card = AddNode(t, tree->papers, u"Carte");
    tree->envelope = AddNode(t, tree->papers, u"Enveloppe");
    tree->colours = AddNode(t, nullptr, u"Couleurs");
    AddNode(t, tree->colours, u"Cyan");
    SendMessageW(t, TVM_EXPAND, TVE_EXPAND, LPARAM(tree->papers));
    SendMessageW(t, TVM_SELECTITEM, TVGN_CARET, LPARAM(tree->papers));
    return TRUE;
}

class KeyboardDisplay : public hxt::test::UserTest {
protected:
    void SetUp() override
    {
        UserTest::SetUp();
        xvfb_ = hxt::test::FindProgram("Xvfb");
    }
    void TearDown() override
    {
        hxt::user::ShowOnDisplay(false);
        server_.Stop();
        UserTest::TearDown();
    }
    // Starts the server at the screen size; false (the test skips) when it cannot.
    bool Start(const std::string& screen)
    {
        if (xvfb_.empty() || !tools_.Complete())
            return false;
        return server_.Start(xvfb_, [] { return hxt::user::ShowOnDisplay(true); }, 120 + getpid() % 100, screen);
    }
    void Key(const std::string& keys) { keys_.Key(keys); }
    void TypeText(const std::string& text) { keys_.Type(text); }
    void Until(const std::string& what, std::function<bool()> done) { keys_.Until(what, std::move(done)); }
    void Picture(const std::string& name)
    {
        Do([name] { EXPECT_TRUE(SaveDisplayPicture(ActiveDialog(), PicturePath(name))); });
    }
    // Runs a program of the display (xclip) to its end while the dialog goes on taking events.
    void RunAside(std::vector<std::string> args, std::string* out, int* status)
    {
        auto pid = std::make_shared<pid_t>(-1);
        auto file = std::make_shared<std::string>(PicturePath("xclip-out-" + std::to_string(getpid())) + ".txt");
        Step([this, args, out, status, pid, file] {
            if (*pid < 0)
                *pid = hxt::test::StartCommand(args, *file);
            int st = 0;
            const pid_t done = waitpid(*pid, &st, WNOHANG);
            if (done == 0 && Clock::now() < deadline_)
                return false;
            if (done == 0) {
                kill(*pid, SIGKILL);
                waitpid(*pid, &st, 0);
                ADD_FAILURE() << args[0] << " did not end";
            }
            *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            const auto bytes = hxt::test::ReadFile(*file);
            out->assign(bytes.begin(), bytes.end());
            std::filesystem::remove(*file);
            return true;
        });
    }

    XServer::Tools tools_ = XServer::FindTools();
    std::string xvfb_;
    XServer server_;
    hxt::test::DisplayKeys keys_{tools_};
    Clock::time_point deadline_ = keys_.deadline();
};

HWND Ctl(int id) { return GetDlgItem(ActiveDialog(), id); }

TEST_F(KeyboardDisplay, ArrowsF4LettersAndTheTreeAsOnWindows)
{
    if (!Start("640x480x24"))
        GTEST_SKIP() << XServer::kToolsNeeded << ", and a free display";
    Tree tree;
    // Up and Down step the number within its range; its text is what the up-down holds.
    Do([] { SetFocus(Ctl(kNumber)); });
    Key("Up");
    Key("Up");
    Until("7 after Up Up", [] { return TextOf(Ctl(kNumber)) == u"7"; });
    Key("Down");
    Until("6 after Down", [] { return TextOf(Ctl(kNumber)) == u"6"; });
    Do([] { EXPECT_EQ(SendMessageW(Ctl(kUpDown), UDM_GETPOS32, 0, 0), 6); });
    // F4 opens the drop-down list, Down moves in it, F4 closes it taking the row; Alt+Down
    // opens it again, Escape closes it keeping the row.
    Key("Tab");
    Until("the list has the focus", [] { return GetFocus() == Ctl(kList); });
    Picture("keys-list-focus");
    Key("F4");
    Until("F4 opens the list", [] { return SendMessageW(Ctl(kList), CB_GETDROPPEDSTATE, 0, 0) != 0; });
    Picture("keys-list-open");
    Key("Down");
    Key("F4");
    Until("F4 closes it on Enveloppe", [] {
        return !SendMessageW(Ctl(kList), CB_GETDROPPEDSTATE, 0, 0) && SendMessageW(Ctl(kList), CB_GETCURSEL, 0, 0) == 1;
    });
    Key("alt+Down");
    Until("Alt+Down opens it", [] { return SendMessageW(Ctl(kList), CB_GETDROPPEDSTATE, 0, 0) != 0; });
    Key("Down");
    Key("Escape");
    Until("Escape closes it, keeping Enveloppe", [] {
        return !SendMessageW(Ctl(kList), CB_GETDROPPEDSTATE, 0, 0) && SendMessageW(Ctl(kList), CB_GETCURSEL, 0, 0) == 1;
    });
    Do([] { EXPECT_TRUE(IsWindow(ActiveDialog())) << "Escape in the open list must not end the dialog"; });
    // A letter: the first row starting with it, the next on a second press, round to the first.
    TypeText("p");
    Until("p goes to Photo", [] { return SendMessageW(Ctl(kList), CB_GETCURSEL, 0, 0) == 4; });
    TypeText("e");
    Until("e goes to Enveloppe", [] { return SendMessageW(Ctl(kList), CB_GETCURSEL, 0, 0) == 1; });
    TypeText("e");
    Until("e again: Enveloppe longue", [] { return SendMessageW(Ctl(kList), CB_GETCURSEL, 0, 0) == 3; });
    TypeText("é");
    Until("é: Étiquette", [] { return SendMessageW(Ctl(kList), CB_GETCURSEL, 0, 0) == 2; });
    // The same in a list box.
    Key("Tab");
    Until("the list box has the focus", [] { return GetFocus() == Ctl(kListBox); });
    TypeText("ee");
    Until("e e: Enveloppe longue", [] { return SendMessageW(Ctl(kListBox), LB_GETCURSEL, 0, 0) == 3; });
    TypeText("c");
    Until("c: Carte", [] { return SendMessageW(Ctl(kListBox), LB_GETCURSEL, 0, 0) == 0; });
    // The tree: Right on an open parent goes to its first child, Left on a child to its parent,
    // Left on the open parent closes it; a letter goes to the row starting with it.
    auto selected = [] { return reinterpret_cast<HTREEITEM>(SendMessageW(Ctl(kTree), TVM_GETNEXTITEM, TVGN_CARET, 0)); };
    Key("Tab");
    Until("the tree has the focus", [] { return GetFocus() == Ctl(kTree); });
    Picture("keys-tree-focus");
    Key("Right");
    Until("Right: Carte", [&] { return selected() == tree.card; });
    Key("Down");
    Until("Down: Enveloppe", [&] { return selected() == tree.envelope; });
    Key("Left");
    Until("Left: Papiers", [&] { return selected() == tree.papers; });
    TypeText("c");
    Until("c: Carte", [&] { return selected() == tree.card; });
    TypeText("c");
    Until("c again: Couleurs", [&] { return selected() == tree.colours; });
    Key("shift+Tab");
    Until("the list box again", [] { return GetFocus() == Ctl(kListBox); });
    Picture("keys-tree-unfocused");
    // The drop-down's edit passes F4 on to its combo.
    Do([] { SetFocus(Ctl(kDropDown)); });
    Key("F4");
    Until("F4 in the combo's edit opens its list", [] { return SendMessageW(Ctl(kDropDown), CB_GETDROPPEDSTATE, 0, 0) != 0; });
    Key("Down");
    Key("Return");
    Until("Return takes Carte", [] {
        return !SendMessageW(Ctl(kDropDown), CB_GETDROPPEDSTATE, 0, 0) && TextOf(Ctl(kDropDown)) == u"Carte";
    });
    Do([] { EXPECT_TRUE(IsWindow(ActiveDialog())) << "Return in the open list must not end the dialog"; });
    PressLater(IDOK);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(20), nullptr, KeysProc, LPARAM(&tree)), IDOK);
}

TEST_F(KeyboardDisplay, TheClipboardBetweenEditsAndWithAnotherProgram)
{
    const std::string xclip = hxt::test::FindProgram("xclip");
    if (xclip.empty())
        GTEST_SKIP() << "xclip is needed (Debian package xclip)";
    if (!Start("1920x1080x24"))
        GTEST_SKIP() << XServer::kToolsNeeded << ", and a free display";
    Tree tree;
    // Ctrl+A, Ctrl+C in one edit, Ctrl+V in the other: the paste keeps to its limit of 10.
    Do([] { SetFocus(Ctl(kFrom)); });
    Key("ctrl+a");
    Key("ctrl+c");
    Until("the text on the clipboard", [] { return ClipboardText() == u"Bonjour le monde"; });
    Do([] { SetFocus(Ctl(kTo)); });
    Key("ctrl+v");
    Until("pasted up to the limit", [] { return TextOf(Ctl(kTo)) == u"Bonjour le"; });
    // Another program reads what we copied.
    std::string got;
    int status = -1;
    RunAside({xclip, "-selection", "clipboard", "-o"}, &got, &status);
    Do([&] {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(got, "Bonjour le monde");
    });
    // Shift+Delete cuts, Shift+Insert pastes, Ctrl+Insert copies.
    Do([] { SendMessageW(Ctl(kTo), EM_SETSEL, 0, 8); });
    Key("shift+Delete");
    Until("cut", [] { return TextOf(Ctl(kTo)) == u"le" && ClipboardText() == u"Bonjour "; });
    Key("End");
    Key("shift+Insert");
    Until("pasted at the end", [] { return TextOf(Ctl(kTo)) == u"leBonjour "; });
    // A number takes the digits it would take typed, with a beep for the rest.
    Do([] {
        SendMessageW(Ctl(kFrom), WM_SETTEXT, 0, LPARAM(u"12 a3"));
        SendMessageW(Ctl(kFrom), EM_SETSEL, 0, -1);
    });
    Do([] { SetFocus(Ctl(kFrom)); });
    Key("ctrl+Insert");
    Do([] { SetFocus(Ctl(kNumber)); });
    Key("ctrl+a");
    Key("ctrl+v");
    Until("the digits pasted", [] { return TextOf(Ctl(kNumber)) == u"123"; });
    Do([] { EXPECT_FALSE(Beeps().empty()) << "the refused characters beep"; });
    // Text another program owns (beyond Latin-1) comes in, and goes back out whole.
    // xclip serves one request then ends: the paste is that request.
    auto pid = std::make_shared<pid_t>(-1);
    Do([&, pid] {
        *pid = hxt::test::StartCommand(
            {"/bin/sh", "-c", "printf 'Łódź €uro' | " + xclip + " -quiet -loops 1 -selection clipboard -i"});
    });
    Until("xclip owns the clipboard", [] { return !GetClipboardOwner(); });
    Do([] {
        SetFocus(Ctl(kTo));
        SendMessageW(Ctl(kTo), WM_SETTEXT, 0, LPARAM(u""));
    });
    Key("ctrl+v");
    Until("the other program's text pasted", [] { return TextOf(Ctl(kTo)) == u"Łódź €uro"; });
    Step([this, pid] {
        int st = 0;
        if (waitpid(*pid, &st, WNOHANG) == 0 && Clock::now() < deadline_)
            return false;
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "xclip served the paste and ended";
        return true;
    });
    Key("ctrl+a");
    Key("ctrl+c");
    Until("ours again", [] { return GetClipboardOwner() != nullptr; });
    RunAside({xclip, "-selection", "clipboard", "-o"}, &got, &status);
    Do([&] {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(got, "Łódź €uro");
    });
    // Characters beyond Latin-1 typed.
    Do([] {
        SetFocus(Ctl(kFrom));
        SendMessageW(Ctl(kFrom), WM_SETTEXT, 0, LPARAM(u""));
    });
    TypeText("cœur € Łódź ß");
    Until("typed whole", [] { return TextOf(Ctl(kFrom)) == u"cœur € Łódź ß"; });
    Picture("keys-typed-unicode");
    PressLater(IDOK);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(20), nullptr, KeysProc, LPARAM(&tree)), IDOK);
}

// Another program's clipboard that is too large to come in one piece, or whose owner stops
// answering for a while, leaves the next paste whole: it pastes what the owner of then holds.
TEST_F(KeyboardDisplay, APasteAfterATooLargeOrLateClipboardGetsTheNewText)
{
    const std::string xclip = hxt::test::FindProgram("xclip");
    if (xclip.empty())
        GTEST_SKIP() << "xclip is needed (Debian package xclip)";
    if (!Start("640x480x24"))
        GTEST_SKIP() << XServer::kToolsNeeded << ", and a free display";
    Tree tree;
    auto owner = std::make_shared<pid_t>(-1);
    // Serves text in xclip until it ends (after one request) or is ended.
    auto serve = [&, owner](const std::string& bytes) {
        Do([] {
            SetFocus(Ctl(kFrom));
            SendMessageW(Ctl(kFrom), EM_SETSEL, 0, -1);
            SendMessageW(Ctl(kFrom), WM_COPY, 0, 0);
        });
        Until("ours first", [] { return GetClipboardOwner() != nullptr; });
        Do([=] {
            const std::string file = PicturePath("xclip-in-" + std::to_string(getpid())) + ".txt";
            std::ofstream(file, std::ios::binary) << bytes;
            *owner = hxt::test::StartCommand({xclip, "-quiet", "-loops", "1", "-selection", "clipboard", "-i", file});
        });
        Until("xclip owns the clipboard", [] { return !GetClipboardOwner(); });
        Do([] {
            SetFocus(Ctl(kTo));
            SendMessageW(Ctl(kTo), WM_SETTEXT, 0, LPARAM(u""));
        });
    };
    auto end = [owner] {
        Do([owner] {
            kill(*owner, SIGCONT);
            kill(*owner, SIGKILL);
            int st = 0;
            waitpid(*owner, &st, 0);
        });
    };
    // A megabyte: it comes in pieces, which are not read; nothing is pasted, nothing hangs.
    serve(std::string(1 << 20, 'a'));
    Key("ctrl+v");
    Do([] { EXPECT_EQ(TextOf(Ctl(kTo)), u""); });
    serve("neuf");
    Key("ctrl+v");
    Until("the new text after the large one", [] { return TextOf(Ctl(kTo)) == u"neuf"; });
    end();
    // An owner stopped past the wait answers late; the paste after it gets the new owner's text.
    serve("tard");
    Do([owner] { kill(*owner, SIGSTOP); });
    Key("ctrl+v");
    Do([] { EXPECT_EQ(TextOf(Ctl(kTo)), u""); });
    Do([owner] { kill(*owner, SIGCONT); });
    Step([owner] {
        int st = 0;
        return waitpid(*owner, &st, WNOHANG) != 0;
    });
    serve("neuf");
    Key("ctrl+v");
    Until("the new text after the late one", [] { return TextOf(Ctl(kTo)) == u"neuf"; });
    end();
    // Bytes that are not UTF-8 come in as replacement characters, never cut the rest.
    serve("a\xff\xfe" "b");
    Key("ctrl+v");
    Until("the broken text pasted", [] { return TextOf(Ctl(kTo)).size() >= 2 && TextOf(Ctl(kTo)).front() == u'a' && TextOf(Ctl(kTo)).back() == u'b'; });
    end();
    PressLater(IDOK);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(20), nullptr, KeysProc, LPARAM(&tree)), IDOK);
    std::filesystem::remove(PicturePath("xclip-in-" + std::to_string(getpid())) + ".txt");
}

// A client that asks for our clipboard for a window that is gone does not end this program.
TEST_F(KeyboardDisplay, AClipboardAskerThatIsGoneLeavesTheProgramRunning)
{
    if (!Start("640x480x24"))
        GTEST_SKIP() << XServer::kToolsNeeded << ", and a free display";
    Tree tree;
    Do([] {
        SetFocus(Ctl(kFrom));
        SendMessageW(Ctl(kFrom), EM_SETSEL, 0, -1);
        SendMessageW(Ctl(kFrom), WM_COPY, 0, 0);
    });
    Until("ours", [] { return GetClipboardOwner() != nullptr; });
    Do([] {
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        const Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
        const ::Window owner = XGetSelectionOwner(other, clipboard);
        ASSERT_NE(owner, ::Window(0));
        // A window made and destroyed at once: its id names nothing when the answer comes.
        const ::Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
        XDestroyWindow(other, gone);
        XEvent ask{};
        ask.xselectionrequest.type = SelectionRequest;
        ask.xselectionrequest.owner = owner;
        ask.xselectionrequest.requestor = gone;
        ask.xselectionrequest.selection = clipboard;
        ask.xselectionrequest.target = XInternAtom(other, "UTF8_STRING", False);
        ask.xselectionrequest.property = XInternAtom(other, "HXT_TEST", False);
        ask.xselectionrequest.time = CurrentTime;
        XSendEvent(other, owner, False, 0, &ask);
        XSync(other, False);
        XCloseDisplay(other);
    });
    // The program still answers: a key still reaches the edit.
    Do([] { SendMessageW(Ctl(kFrom), EM_SETSEL, 0, 0); });
    Key("End");
    TypeText("!");
    Until("typed after the lost answer", [] { return TextOf(Ctl(kFrom)) == u"Bonjour le monde!"; });
    PressLater(IDOK);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(20), nullptr, KeysProc, LPARAM(&tree)), IDOK);
}

// Another client destroys the dialog's X window (any client may): the requests the program
// makes on it then fail on the server, and none of them ends the program. The picture of the
// window fails, the dialog goes on to its end, and the next one shows and is pictured.
TEST_F(KeyboardDisplay, AWindowDestroyedByAnotherClientLeavesTheProgramRunning)
{
    if (!Start("640x480x24"))
        GTEST_SKIP() << XServer::kToolsNeeded << ", and a free display";
    Tree tree;
    Until("the dialog is on the server", [] { return DisplayWindow(ActiveDialog()) != 0; });
    Do([] {
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        XDestroyWindow(other, ::Window(DisplayWindow(ActiveDialog())));
        XSync(other, False);
        XCloseDisplay(other);
    });
    Do([] {
        EXPECT_FALSE(SaveDisplayPicture(ActiveDialog(), PicturePath("keys-destroyed")));
        // Drawing on it again, and renaming it, go to a window that is gone.
        SetWindowTextW(ActiveDialog(), u"Encore");
        InvalidateRect(ActiveDialog(), nullptr, TRUE);
        UpdateWindow(ActiveDialog());
    });
    PressLater(IDOK);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(20), nullptr, KeysProc, LPARAM(&tree)), IDOK);
    Until("the next dialog is on the server", [] { return DisplayWindow(ActiveDialog()) != 0; });
    Picture("keys-after-destroyed");
    PressLater(IDOK);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(20), nullptr, KeysProc, LPARAM(&tree)), IDOK);
}

INT_PTR PageProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST_F(KeyboardDisplay, SheetPagesByCtrlTabCtrlPageKeysAndTheTabStripArrows)
{
    if (!Start("640x480x24"))
        GTEST_SKIP() << XServer::kToolsNeeded << ", and a free display";
    PROPSHEETPAGEW pages[3] = {};
    for (int i = 0; i < 3; ++i) {
        pages[i].dwSize = sizeof(PROPSHEETPAGEW);
        pages[i].pszTemplate = MAKEINTRESOURCEW(30 + 10 * i);
        pages[i].pfnDlgProc = PageProc;
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    h.pszCaption = u"Feuille";
    h.nPages = 3;
    h.ppsp = pages;
    auto tab = [] { return GetDlgItem(ActiveDialog(), IDC_PROPSHEET_TAB); };
    auto page = [tab] { return int(SendMessageW(tab(), TCM_GETCURSEL, 0, 0)); };
    Do([] { SetFocus(GetDlgItem(reinterpret_cast<HWND>(SendMessageW(ActiveDialog(), PSM_GETCURRENTPAGEHWND, 0, 0)), 31)); });
    Key("ctrl+Tab");
    Until("Ctrl+Tab: the second page", [&] { return page() == 1; });
    Do([] {
        // The focus left with the first page: it is on the second one's edit.
        HWND p = reinterpret_cast<HWND>(SendMessageW(ActiveDialog(), PSM_GETCURRENTPAGEHWND, 0, 0));
        EXPECT_EQ(GetFocus(), GetDlgItem(p, 41));
    });
    Key("ctrl+Next");
    Until("Ctrl+PgDn: the third page", [&] { return page() == 2; });
    Key("ctrl+Tab");
    Until("Ctrl+Tab round to the first", [&] { return page() == 0; });
    Key("ctrl+shift+Tab");
    Until("Ctrl+Shift+Tab: the third", [&] { return page() == 2; });
    Key("ctrl+Prior");
    Until("Ctrl+PgUp: the second", [&] { return page() == 1; });
    // The tab strip itself: Left and Right, its focus mark seen.
    Key("shift+Tab");
    Until("the tab strip has the focus", [&] { return GetFocus() == tab(); });
    Picture("keys-tab-focus");
    Key("Right");
    Until("Right: the third", [&] { return page() == 2; });
    Key("Right");
    Key("Left");
    Key("Left");
    Until("Left Left: the first", [&] { return page() == 0; });
    Do([&] { EXPECT_EQ(GetFocus(), tab()) << "the strip keeps the focus while its arrows change pages"; });
    // A multi-line edit that takes Tab still lets Ctrl+Tab change the page.
    Key("ctrl+Prior");
    Until("Ctrl+PgUp round to the third", [&] { return page() == 2; });
    Do([] { SetFocus(GetDlgItem(reinterpret_cast<HWND>(SendMessageW(ActiveDialog(), PSM_GETCURRENTPAGEHWND, 0, 0)), 51)); });
    Key("ctrl+Tab");
    Until("Ctrl+Tab from the multi-line edit", [&] { return page() == 0; });
    PressLater(IDOK);
    EXPECT_GT(PropertySheetW(&h), 0);
}

}  // namespace
