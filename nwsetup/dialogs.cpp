// The program's dialogs over the toolkit's dialog library, and the quit confirmation.
#include <cctype>
#include <cstring>

#include "nwsetup.h"
#include "setup_flow.h"
#include "win/setupkit.h"
#include "win/user.h"

namespace nwsetup {

// Every dialog is loaded by id from this library.
const char kDialogLibrary[] = "mscuistf.dll";

// A failing toolkit call ends setup through FatalSetupError, which throws and never returns.
void Must(BOOL ok)
{
    if (!ok)
        FatalSetupError();
}

void ShowDialog(WORD id, const char* procedure, bool help)
{
    // With help on, the 900 and FHelpDlgProc arguments are passed; otherwise they are 0 and null.
    Must(FDoDialogExt(Installer().frame, kDialogLibrary, id, procedure, help ? 900 : 0, help ? "FHelpDlgProc" : nullptr));
}

std::string SymbolText(const char* symbol)
{
    char buf[1024];
    CbGetSymbolValue(symbol, buf, sizeof buf);
    return buf;
}

std::string ListText(const char* list, int n)
{
    char buf[1024];
    // List items are numbered from 1 and passed as USHORT.
    CbGetListItem(list, USHORT(n), buf, sizeof buf);
    return buf;
}

void SetItem(const char* list, int n, const std::string& text) { Must(FReplaceListItem(list, USHORT(n), text.c_str())); }

void AddItems(const char* list, int count, const char* text)
{
    // Appends count copies of text, which sizes a list so that SetItem can later replace entries
    // by index.
    for (int i = 0; i < count; ++i)
        Must(FAddListItem(list, text));
}

int DialogEvent()
{
    std::string e = SymbolText("DLGEVENT");
    // The event code is the sum of the first two character codes of DLGEVENT; for example, "AB"
    // gives 65 + 66 = 131. Text shorter than two characters gives 0.
    return e.size() < 2 ? 0 : static_cast<unsigned char>(e[0]) + static_cast<unsigned char>(e[1]);
}

int EventButton()
{
    std::string e = SymbolText("DLGEVENT");
    // The fourth character is read as a single digit, so "xxx4" gives 4, the button
    // CustomInstallDialog treats as uninstall.
    return e.size() < 4 ? 0 : e[3] - '0';
}

void ConfirmQuit()
{
    // Only Yes ends setup; No returns, and the caller's loop shows its dialog again.
    if (DoMsgBox("Setup is not yet complete.\n\nIf you quit now, this product\nwill not be operating correctly.\n\n"
                 "Quit the setup of this product?",
                 "Setup Message", MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL) == IDYES)
        FatalSetupError();
}

void FatalSetupError()
{
    SetupState& s = Installer();
    // The flag makes the dialog close and the failure message happen once, even if this is reached
    // again. The throw happens on every call.
    if (!s.failureReported) {
        s.failureReported = true;
        // All open dialogs are closed before the failure box is shown.
        FKillNDialogs(0xFFFF);
        DoMsgBox("Installation of Kvix NetWare Utility has failed!\n\nSetup will now be terminated.", "Setup Message",
                 MB_OK | MB_ICONINFORMATION);
    }
    throw SetupEnded{};
}

void WelcomeDialog()
{
    // The dialog is shown again after any event other than Continue, including a quit the user
    // declined.
    for (;;) {
        ShowDialog(100, "FInfoDlgProc", true);
        int e = DialogEvent();
        if (e == kContinue) {
            FKillNDialogs(1);
            return;
        }
        if (e == kCancel || e == kExit)
            ConfirmQuit();
    }
}

void InfoDialog(WORD id)
{
    for (;;) {
        ShowDialog(id, "FInfo0DlgProc", false);
        int e = DialogEvent();
        // Here Cancel closes the dialog just like Continue; only Exit asks to quit.
        if (e == kCancel || e == kContinue) {
            FKillNDialogs(1);
            return;
        }
        if (e == kExit)
            ConfirmQuit();
    }
}

namespace {

std::string StripSlashes(std::string folder)
{
    // All trailing backslashes are removed, so "C:\APP\\" becomes "C:\APP" and "C:\" becomes "C:".
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

bool SameFolder(const std::string& a, const std::string& b)
{
    // Case-insensitive per character through toupper; strings of different lengths never match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void EditSymbols(const std::string& text)
{
    // The edit dialog takes its starting text and caret placement from these two symbols.
    Must(FSetSymbolValue("EditTextIn", text.c_str()));
    Must(FSetSymbolValue("EditFocus", "END"));
}

}  // namespace

void InstallDirDialog()
{
    SetupState& s = Installer();
    EditSymbols(StripSlashes(s.installDir));
    for (;;) {
        ShowDialog(300, "FEditDlgProc", false);
        int e = DialogEvent();
        // A declined Exit shows the dialog again; Cancel or Back leave installDir unchanged.
        if (e == kExit) {
            ConfirmQuit();
            continue;
        }
        if (e == kCancel || e == kBack) {
            FKillNDialogs(1);
            return;
        }
        std::string typed = SymbolText("EditTextOut");
        if (typed.empty() || !FValidDir(typed.c_str())) {
            InfoDialog(6400);
            continue;
        }
        std::string folder = StripSlashes(typed);
        // A backslash is added back before comparing with sourceDir. For example, typed "a:\"
        // becomes "a:", then "a:\", which matches a source of "A:\" and is refused.
        if (SameFolder(folder + "\\", s.sourceDir)) {
            InfoDialog(6400);
            continue;
        }
        // Stored without a trailing backslash; later code appends one where it needs it.
        s.installDir = folder;
        FKillNDialogs(1);
        return;
    }
}

int LoginDirDialog()
{
    SetupState& s = Installer();
    EditSymbols("");
    for (;;) {
        ShowDialog(101, "FEditDlgProc", false);
        int e = DialogEvent();
        // Here Cancel asks to quit and Back returns 0. The result is 1, with nlsDir set, only for
        // a folder holding login.exe and an NLS subfolder.
        if (e == kCancel) {
            ConfirmQuit();
            continue;
        }
        if (e == kBack) {
            FKillNDialogs(1);
            return 0;
        }
        std::string typed = SymbolText("EditTextOut");
        if (typed.empty() || !FValidDir(typed.c_str())) {
            InfoDialog(6400);
            continue;
        }
        std::string folder = StripSlashes(typed);
        if (FDoesFileExist((folder + "\\login.exe").c_str()) && FDirExists((folder + "\\NLS").c_str())) {
            s.nlsDir = folder + "\\NLS";
            FKillNDialogs(1);
            return 1;
        }
        DoMsgBox("This is not a valid NetWare 4.x login directory. Please input a valid path.", "Install Message", MB_OK);
    }
}

void CustomInstallDialog()
{
    SetupState& s = Installer();
    s.clientPresent = NovellClientPresent();
    // The lists are removed and rebuilt, so every entry into the dialog starts with all three
    // groups ticked and 26 per-drive extra costs at 0.
    for (const char* list : {"CheckItemsState", "StatusItemsText", "DriveStatusText", "BigList", "ExtraCosts"})
        FRemoveSymbol(list);
    AddItems("CheckItemsState", 3, "ON");
    AddItems("StatusItemsText", 3, "");
    // Six drive-status lines are followed by the install folder as item 7, which the path branch
    // replaces after a change.
    AddItems("DriveStatusText", 6, "");
    Must(FAddListItem("DriveStatusText", s.installDir.c_str()));
    AddItems("BigList", 3, "");
    AddItems("ExtraCosts", 26, "0");
    auto costAll = [] {
        for (int g = 1; g <= 3; ++g)
            GroupCost(g);
        DriveStatus();
    };
    costAll();
    for (;;) {
        ShowDialog(6200, "FCustInstDlgProc", true);
        int e = DialogEvent();
        if (e == kCancel || e == kExit) {
            ConfirmQuit();
        } else if (e == kPath) {
            InstallDirDialog();
            costAll();
            SetItem("DriveStatusText", 7, s.installDir);
        } else if (e == kContinue) {
            // On the NT platform without the client, Continue is refused and the dialog shown
            // again.
            if (s.platform == kWindowsNt && !s.clientPresent) {
                DoMsgBox("This program needs the Novell IntranetWare Client for Windows NT. Please install the client "
                         "program, and run the setup program",
                         "Setup Message", MB_OK);
                continue;
            }
            bool big = false;
            for (int g = 1; g <= 3; ++g)
                big = big || !ListText("BigList", g).empty();
            if (big) {
                InfoDialog(6300);
                costAll();
                continue;
            }
            if (!GroupTicked(1) && !GroupTicked(2) && !GroupTicked(3)) {
                DoMsgBox("No group of files was chosen: nothing has been installed.", "Setup Message",
                         MB_OK | MB_ICONINFORMATION);
                continue;
            }
            FKillNDialogs(1);
            InstallUtility();
            DoMsgBox("Installation Successful!\n\n", "Setup Message", MB_OK | MB_ICONINFORMATION);
            return;
        } else if (e == kButton && EventButton() == 4) {
            int r = UninstallUtility();
            static const char* const texts[] = {
                "NetWare Utility Files has been successfully uninstalled.",
                "This directory does not exist. Please enter a valid directory path.",
                "The Kvix NetWare Utility is not installed in this directory! Please enter a valid path.",
                "Uninstall was aborted by user."};
            // The result indexes texts directly, so kUninstalled through kUninstallAborted must be
            // 0 to 3 in the order of the texts. Any other result shows no box.
            if (r >= kUninstalled && r <= kUninstallAborted)
                DoMsgBox(texts[r], "Uninstall", r == kUninstalled ? MB_OK | MB_ICONINFORMATION : MB_OK);
            // Files have gone even when a piece stayed behind: the figures are worked out again.
            if (r == kUninstalled || r == kUninstallIncomplete)
                costAll();
        } else if (e == kButton || e == kReactivate) {
            costAll();
        }
    }
}

}  // namespace nwsetup
