// Costing the three groups, the drive figures and the install.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "nwsetup.h"
#include "setup_flow.h"
#include "win/setupkit.h"
#include "win/user.h"

namespace nwsetup {

namespace {

// Per-group lists of per-drive byte needs, item 1 for drive A through item 26 for Z.
const char* const kNeeds[3] = {"AppNeeds", "Opt1Needs", "Opt2Needs"};
const char* const kNlsFiles[4] = {"UNI_1252.001", "1252_UNI.001", "UNI_COL.001", "UNI_MON.001"};
const char kGroup[] = "Kvix NetWare Utility";

// An empty folder counts as drive C.
char DriveOf(const std::string& folder) { return char(std::toupper(static_cast<unsigned char>(folder.empty() ? 'C' : folder[0]))); }

std::string Kilobytes(unsigned long long bytes)
{
    char buf[32];
    // Integer division rounds down, so 1536 bytes shows as "1 K".
    std::snprintf(buf, sizeof buf, "%lu K", static_cast<unsigned long>(bytes / 1024));
    return buf;
}

std::string DriveName(char drive)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%c:", drive);
    return buf;
}

unsigned long long NeedsOn(char drive)
{
    unsigned long long sum = 0;
    for (const char* list : kNeeds)
        sum += std::strtoull(ListText(list, drive - 'A' + 1).c_str(), nullptr, 10);
    return sum;
}

unsigned long long FreeOn(char drive)
{
    LCB free = LcbFreeDrive(drive);
    // A result that is not positive shows as 0.
    return free > 0 ? static_cast<unsigned long long>(free) : 0;
}

// Shows the wait cursor for the object's lifetime and restores the previous cursor on destruction,
// including when a Must throws.
struct WaitCursor {
    HCURSOR previous = HShowWaitCursor();
    ~WaitCursor() { FRestoreCursor(previous); }
};

}  // namespace

bool GroupTicked(int group) { return ListText("CheckItemsState", group) == "ON"; }

void AddGroupSections(int group)
{
    SetupState& s = Installer();
    bool nt = s.platform == kWindowsNt, client = s.clientPresent;
    const char* src = s.sourceDir.c_str();
    std::string install = s.installDir + "\\";
    if (group == 1) {
        // Group 1's section depends on platform and client: AppFiles2 for NT with the client,
        // AppFiles1 for NT without it, AppFiles4 otherwise with the client, and AppFiles3
        // otherwise without it.
        Must(FAddSectionFilesToCopyList(nt ? (client ? "AppFiles2" : "AppFiles1") : (client ? "AppFiles4" : "AppFiles3"),
                                        src, install.c_str()));
    } else if (group == 2) {
        Must(FAddSectionFilesToCopyList("OptFiles1", src, install.c_str()));
    } else if (group == 3) {
        // Group 3 copies into the Windows folder; OptFiles4 is added only when the client is
        // present and the platform is not NT.
        const char* win = s.windowsDir.c_str();
        if (!client) {
            Must(FAddSectionFilesToCopyList("OptFiles2", src, win));
        } else {
            Must(FAddSectionFilesToCopyList("OptFiles3", src, win));
            if (!nt)
                Must(FAddSectionFilesToCopyList("OptFiles4", src, win));
        }
    }
}

void GroupCost(int group)
{
    SetupState& s = Installer();
    WaitCursor wait;
    // Each group is costed from an empty copy list, so files of another group are not counted in.
    ResetCopyList();
    // A group the user has unticked costs nothing and is not installed.
    bool ticked = GroupTicked(group);
    if (ticked)
        AddGroupSections(group);
    int windowsItem = DriveOf(s.windowsDir) - 'A' + 1;
    // The 10240 extra on the Windows drive's item applies only while group 1 is costed; it is put
    // back to 0 below.
    if (group == 1 && ticked)
        SetItem("ExtraCosts", windowsItem, "10240");
    // A positive result marks the group in BigList as not fitting.
    LCB short_ = LcbGetCopyListCost("ExtraCosts", kNeeds[group - 1], nullptr);
    unsigned long long sum = 0;
    for (int d = 1; d <= 26; ++d)
        sum += std::strtoull(ListText(kNeeds[group - 1], d).c_str(), nullptr, 10);
    SetItem("StatusItemsText", group, Kilobytes(sum));
    SetItem("BigList", group, short_ > 0 ? "YES" : "");
    if (group == 1)
        SetItem("ExtraCosts", windowsItem, "0");
}

void DriveStatus()
{
    SetupState& s = Installer();
    char install = DriveOf(s.installDir), windows = DriveOf(s.windowsDir);
    SetItem("DriveStatusText", 1, DriveName(install));
    SetItem("DriveStatusText", 2, Kilobytes(NeedsOn(install)));
    SetItem("DriveStatusText", 3, Kilobytes(FreeOn(install)));
    // The second drive's lines are filled only when the Windows folder is on another drive that
    // needs space.
    bool other = install != windows && NeedsOn(windows) > 0;
    SetItem("DriveStatusText", 4, other ? DriveName(windows) : "");
    SetItem("DriveStatusText", 5, other ? Kilobytes(NeedsOn(windows)) : "");
    SetItem("DriveStatusText", 6, other ? Kilobytes(FreeOn(windows)) : "");
}

void InstallUtility()
{
    SetupState& s = Installer();
    {
        WaitCursor wait;
        // One copy list holds every ticked group.
        ResetCopyList();
        for (int g = 1; g <= 3; ++g)
            if (GroupTicked(g))
                AddGroupSections(g);
        // The Windows libraries are saved before the copy and restored after it, even when the
        // copy failed. Failure of either step ends setup.
        if (GroupTicked(3) && !SaveWindowsLibraries())
            FatalSetupError();
        bool copied = GrcCopyFilesInCopyList(nullptr) == grcOkay;
        if (GroupTicked(3) && !RestoreWindowsLibraries())
            copied = false;
        if (!copied)
            FatalSetupError();
    }
    // The libraries come with group 3 only.
    if (GroupTicked(3) && !ReplaceNovellDlls())
        FatalSetupError();
    // If the install folder is missing after the copy, setup returns without the NLS files or the
    // program group.
    if (!FDirExists(s.installDir.c_str()))
        return;

    // systemDir and windowsDir must end in a backslash, since "NLS" is appended directly.
    std::string nls = (s.platform == kWindowsNt ? s.systemDir : s.windowsDir) + "NLS";
    bool haveAll = FDirExists(nls.c_str());
    for (const char* f : kNlsFiles)
        haveAll = haveAll && FDoesFileExist((nls + "\\" + f).c_str());
    bool haveSource = haveAll;
    // If the NLS folder or any of its four files is missing, the user is asked for the login
    // folder instead. When the source is on a removable drive, the disk is asked for until
    // setup.exe is found again there; Cancel leads to the quit confirmation.
    if (!haveAll) {
        char drive = DriveOf(s.sourceDir);
        if (FIsRemoveDrive(drive)) {
            char found[260];
            while (!CbFindFileInTree("setup.exe", s.sourceDir.c_str(), found, sizeof found)) {
                char text[128];
                std::snprintf(text, sizeof text,
                              "Please insert the disk labeled Kvix NetWare Utility Disk 1 back into Drive %c: ", drive);
                if (DoMsgBox(text, "Install Message", MB_OKCANCEL | MB_SYSTEMMODAL) == IDCANCEL)
                    ConfirmQuit();
            }
        }
        // Back in the login dialog skips copying the NLS files.
        haveSource = LoginDirDialog() == 1;
        nls = s.nlsDir;
    }
    if (haveSource) {
        std::string target = s.installDir + "\\NLS";
        Must(FCreateDir(target.c_str()));
        for (const char* f : kNlsFiles)
            Must(FCopyOneFile((nls + "\\" + f).c_str(), (target + "\\" + f).c_str()));
    }

    Must(FCreateProgManGroup(kGroup, "", cmoNone));
    Must(FShowProgManGroup(kGroup, "1", cmoNone));
    Must(FCreateProgManItem(kGroup, "Kvix NetWare Utility", (s.installDir + "\\nwprutil.exe").c_str(), "", 1024));
    Must(FCreateProgManItem(kGroup, "Kvix NetWare Utility Help", (s.installDir + "\\nwprutil.hlp").c_str(), "", 1024));
    // Any old configuration file in the Windows folder is removed; the result is ignored.
    YnrcRemoveFile((s.windowsDir + "nwprutil.cfg").c_str());
}

}  // namespace nwsetup
