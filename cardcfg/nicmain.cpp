// The main form.
#include <cstdio>
#include <cstring>

#include "forms.h"
#include "win/module.h"
#include "settings.h"
#include "win/security.h"
#include "win/sysinfo.h"

namespace {

// The hints of the form's controls.
constexpr Hint kHints[] = {
    {EditNodeAddress, "Select MAC address to set up network card"},
    {BtnDiscover, "Find devices"},
    {GroupBox3, "Set up about IP address"},
    {Label1, "Select the method of setting up IP address"},
    {ComboIPSetting, "Select the method of setting up IP address"},
    {TextIPAddress, "Select IP address"},
    {EditIPAddress, "Select IP address"},
    {CheckSendSubNetMask, "Select Subnet Mask"},
    {EditSubNetMask, "Select Subnet Mask"},
    {CheckGatewaySend, "Select Gateway address"},
    {EditGateway, "Select Gateway address"},
    {GroupBox2, "Set up about community"},
    {CheckSendCommunity, "Select to set up community or not"},
    {TextCommunityMode, "Select method to set up community"},
    {ComboCommunityMode, "Select method to set up community"},
    {TextCommunityName, "Select community name"},
    {EditCommunityName, "Select community name"},
    {TextCommunityAddress, "Select community address"},
    {EditCommunityAddress, "Select community address"},
    {GroupBox4, "Set up trap community"},
    {CheckSendTrap, "Select to set up trap community or not"},
    {TextTrapName, "Select trap community name"},
    {EditTrapName, "Select trap community name"},
    {TextTrapAddress, "Select trap community address"},
    {EditTrapAddress, "Select trap community address"},
    {GroupBox1, "Select the method of sending set up"},
    {RadioNetwork, "Set up network card"},
    {RadioPrinter, "Set up printer port"},
    {ComboPrinterList, "Select printer to set up"},
    {MemoLog, "Display log that now setting"},
    {ButtonSend, "Set to device"},
    {ButtonLogClear, "Clear set up log"},
    {ButtonVersion, "Display the version of this program"},
    {ButtonExit, "Stop this program"},
};

// Compares equal-length strings letter by letter, folding only ASCII a to z to upper case. For
// example, "00c0ee1a2b3c" matches "00C0EE1A2B3C", and strings of different lengths fail at once.
// Node-address texts from the list, the edit and replies are matched with it.
bool SameTextNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Subtracting 32 maps 'a' (97) to 'A' (65); digits and every other byte compare unchanged.
        if (x >= 'a' && x <= 'z')
            x = char(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

TNICVIEW::TNICVIEW()
{
    send_.arpEntryPresent = false;
    send_.log = [this](const std::string& line) { Log(line); };
    // winsock_ records whether start-up worked, so StopWinsock is called only to balance a
    // successful start.
    winsock_ = StartWinsock();
    mainSocket = std::make_unique<DatagramSocket>();
    // Being non-blocking, ReceiveFrom in Timer1Timer returns SOCKET_ERROR at once when no datagram
    // waits, instead of holding the window's thread.
    mainSocket->SetNonBlocking(true);
    send_.socket = mainSocket.get();
    community_ = CommunityDefault();
}

// ButtonExitClick may already have released the socket and Winsock. It leaves mainSocket null, so
// this block is then skipped and Winsock is not stopped twice.
TNICVIEW::~TNICVIEW()
{
    if (mainSocket) {
        mainSocket.reset();
        send_.socket = nullptr;
        if (winsock_)
            StopWinsock();
    }
}

INT_PTR TNICVIEW::Run()
{
    // Passes this as the WM_INITDIALOG parameter. Returns once EndDialog is called: IDOK from
    // Close, IDABORT from FormCreate when there is no interface.
    return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, Proc, LPARAM(this));
}

INT_PTR CALLBACK TNICVIEW::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_INITDIALOG is the first message that carries the object. It is stored in DWLP_USER for
    // every later message, and hwnd_ is set before Message runs so the helpers address this
    // dialog. Messages that come earlier find no object and get FALSE.
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<TNICVIEW*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self->hwnd_ = dialog;
        return self->Message(message, wParam, lParam);
    }
    auto* self = reinterpret_cast<TNICVIEW*>(GetWindowLongPtrW(dialog, DWLP_USER));
    return self ? self->Message(message, wParam, lParam) : FALSE;
}

INT_PTR TNICVIEW::Message(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // Caps typed text: the node address at kMacLength characters, and the community and trap
        // names at kLongestCommunityName.
        SendDlgItemMessageA(hwnd_, EditNodeAddress, CB_LIMITTEXT, kMacLength, 0);
        SendDlgItemMessageA(hwnd_, EditCommunityName, EM_LIMITTEXT, kLongestCommunityName, 0);
        SendDlgItemMessageA(hwnd_, EditTrapName, EM_LIMITTEXT, kLongestCommunityName, 0);
        // The modes go in at rows 0 to 3 in this order. Row 0, "Disable", is what the community
        // handlers test, and EditNodeAddressChange picks a row by its index in
        // kCommunityModeWords.
        for (const char* mode : {"Disable", "Read only", "Write only", "Read Write"})
            SendDlgItemMessageA(hwnd_, ComboCommunityMode, CB_ADDSTRING, 0, LPARAM(mode));
        SetText(EditIPAddress, "127.0.0.1");
        SetText(EditSubNetMask, "0.0.0.0");
        SetText(EditGateway, "0.0.0.0");
        SetText(EditCommunityName, community_);
        SetText(EditCommunityAddress, "0.0.0.0");
        SetText(EditTrapName, community_);
        SetText(EditTrapAddress, "0.0.0.0");
        // Network is the default method; the printer group is hidden and disabled, while
        // FormCreate still sets the radios by the admin and printer checks.
        CheckDlgButton(hwnd_, RadioNetwork, BST_CHECKED);
        for (int hidden : {GroupBox1, RadioNetwork, RadioPrinter, ComboPrinterList})
            ShowWindow(GetDlgItem(hwnd_, hidden), SW_HIDE);
        Enable(GroupBox1, false);
        AddHints(hwnd_, kHints, sizeof kHints / sizeof kHints[0]);
        SetFocus(GetDlgItem(hwnd_, BtnDiscover));
        FormCreate();
        // FALSE tells the dialog manager the focus is already placed, so it does not move it to
        // the first tab stop.
        return FALSE;  // the focus is set
    case WM_TIMER:
        if (wParam == kTimer1)
            Timer1Timer();
        return TRUE;
    case WM_CLOSE:
        // The close box goes through Close, which removes any ARP entry still in place before the
        // dialog ends.
        Close();
        return TRUE;
    case WM_DESTROY:
        // Each entry's item data is a TZibnetInfo allocated in BtnDiscoverClick. They are freed
        // here while the combo still exists.
        ClearNodeList();  // the records of the list are the form's
        return FALSE;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        switch (id) {
        case EditNodeAddress:
            if (code == CBN_SELCHANGE) {
                // The edit shows the picked entry before the handler reads it.
                LRESULT sel = SendDlgItemMessageA(hwnd_, EditNodeAddress, CB_GETCURSEL, 0, 0);
                // SelectedCard matches on the edit's text, so without this copy it would look up
                // the address shown before the pick. A row text of 64 characters or more is not
                // copied, leaving the edit as it was.
                char text[64] = {};
                if (sel != CB_ERR &&
                    SendDlgItemMessageA(hwnd_, EditNodeAddress, CB_GETLBTEXTLEN, WPARAM(sel), 0) < LRESULT(sizeof text)) {
                    SendDlgItemMessageA(hwnd_, EditNodeAddress, CB_GETLBTEXT, WPARAM(sel), LPARAM(text));
                    SetText(EditNodeAddress, text);
                }
                EditNodeAddressChange();
            } else if (code == CBN_EDITCHANGE) {
                EditNodeAddressChange();
            }
            return TRUE;
        case ComboIPSetting:
            if (code == CBN_SELCHANGE)
                ComboIPSettingChange();
            return TRUE;
        case ComboCommunityMode:
            if (code == CBN_SELCHANGE)
                ComboCommunityModeChange();
            return TRUE;
        }
        // The ids left are buttons and check boxes; any notification other than a click goes back
        // to the dialog manager.
        if (code != BN_CLICKED)
            return FALSE;
        switch (id) {
        case BtnDiscover: BtnDiscoverClick(); break;
        case CheckSendSubNetMask: CheckSendSubNetMaskClick(); break;
        case CheckGatewaySend: CheckGatewaySendClick(); break;
        case CheckSendCommunity: CheckSendCommunityClick(); break;
        case CheckSendTrap: CheckSendTrapClick(); break;
        case ButtonGet: ButtonGetClick(); break;
        case ButtonSend: ButtonSendClick(); break;
        case ButtonLogClear: ButtonLogClearClick(); break;
        case ButtonVersion: ButtonVersionClick(); break;
        case ButtonExit: ButtonExitClick(); break;
        case IDCANCEL: break;  // Esc: the form has no cancel button (its close box sends WM_CLOSE)
        default: return FALSE;
        }
        return TRUE;
    }
    }
    return FALSE;
}

// --- small helpers

void TNICVIEW::Log(const std::string& line)
{
    // Every line is kept in log_, and the memo text is rebuilt from all of them with CR LF between
    // lines, as a multi-line edit needs.
    log_.push_back(line);
    std::string all;
    for (size_t i = 0; i < log_.size(); ++i)
        all += (i ? "\r\n" : "") + log_[i];
    if (hwnd_) {
        SetText(MemoLog, all);
        HWND memo = GetDlgItem(hwnd_, MemoLog);
        // The empty selection at the text's end puts the caret after the newest line.
        SendMessageA(memo, EM_SETSEL, WPARAM(all.size()), LPARAM(all.size()));
    }
}

std::string TNICVIEW::Text(int id) const
{
    // GetDlgItemTextA cuts longer text to 1023 characters plus NUL; a missing control leaves the
    // zeroed buffer, so the result is "".
    char text[1024] = {};
    GetDlgItemTextA(hwnd_, id, text, sizeof text);
    return text;
}

void TNICVIEW::SetText(int id, const std::string& text) { SetDlgItemTextA(hwnd_, id, text.c_str()); }
bool TNICVIEW::Checked(int id) const { return IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; }
void TNICVIEW::Enable(int id, bool on) { EnableWindow(GetDlgItem(hwnd_, id), on); }

void TNICVIEW::Warn(const char* text, int focus)
{
    // After the message, focus goes to the field at fault so the user can correct it there.
    MessageBoxA(hwnd_, text, "Error", MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(hwnd_, focus));
}

void TNICVIEW::ClearNodeList()
{
    // Called before each discovery and on WM_DESTROY: the records are freed first, then the rows,
    // so no row is left pointing at a freed record.
    HWND box = GetDlgItem(hwnd_, EditNodeAddress);
    LRESULT n = SendMessageA(box, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i)
        delete reinterpret_cast<TZibnetInfo*>(SendMessageA(box, CB_GETITEMDATA, WPARAM(i), 0));
    SendMessageA(box, CB_RESETCONTENT, 0, 0);
}

TZibnetInfo* TNICVIEW::SelectedCard() const
{
    // The card is found by the edit's text, not the selected row: the first entry equal to it,
    // ignoring case, gives its record. A typed address that matches a discovered card selects that
    // card; text matching no entry gives null.
    std::string text = Text(EditNodeAddress);
    HWND box = GetDlgItem(hwnd_, EditNodeAddress);
    LRESULT n = SendMessageA(box, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char entry[64] = {};
        // Rows too long for the 64-byte buffer are skipped rather than read.
        if (SendMessageA(box, CB_GETLBTEXTLEN, WPARAM(i), 0) >= LRESULT(sizeof entry))
            continue;
        SendMessageA(box, CB_GETLBTEXT, WPARAM(i), LPARAM(entry));
        if (SameTextNoCase(entry, text)) {
            LRESULT data = SendMessageA(box, CB_GETITEMDATA, WPARAM(i), 0);
            return data == CB_ERR ? nullptr : reinterpret_cast<TZibnetInfo*>(data);
        }
    }
    return nullptr;
}

int TNICVIEW::CardVersion() const
{
    TZibnetInfo* card = SelectedCard();
    return card ? card->VersionNumber() : 0;
}

bool TNICVIEW::CardSupportsBroadcast()
{
    // Broadcast needs a selected card whose version has kFeatureBroadcast. With no card, requests
    // go to a typed address.
    return SelectedCard() && (FeatureFlagsOf(CardVersion()) & kFeatureBroadcast);
}

bool TNICVIEW::CardSupportsDhcp()
{
    // DHCP is the other way round: with no card it counts as supported, so the DHCP rows stay in
    // the method list until a card's version rules them out.
    return !SelectedCard() || (FeatureFlagsOf(CardVersion()) & kFeatureDhcp);
}

// Like broadcast, false when no card is selected.
bool TNICVIEW::CardLacksBothMethod() { return SelectedCard() && LacksBothMethod(CardVersion()); }

bool TNICVIEW::SelectedMethodIsManual() const
{
    // Each row carries a key string from kIpMethods as item data. The manual method is found by
    // its key, "MANUAL", since rows shift when methods are removed. No selection or null data
    // counts as not manual.
    LRESULT sel = SendDlgItemMessageA(hwnd_, ComboIPSetting, CB_GETCURSEL, 0, 0);
    if (sel == CB_ERR)
        return false;
    auto* key = reinterpret_cast<const char*>(SendDlgItemMessageA(hwnd_, ComboIPSetting, CB_GETITEMDATA, WPARAM(sel), 0));
    return key && std::strcmp(key, "MANUAL") == 0;
}

// --- start-up

void TNICVIEW::FormCreate()
{
    // Community mode starts at "Disable" with its name and address disabled. The four click
    // handlers then run once, so each dependent field matches its check box's starting state.
    SendDlgItemMessageA(hwnd_, ComboCommunityMode, CB_SETCURSEL, 0, 0);
    SetText(EditCommunityName, community_);
    SetText(EditCommunityAddress, "0.0.0.0");
    for (int id : {EditCommunityName, TextCommunityName, EditCommunityAddress, TextCommunityAddress})
        Enable(id, false);
    CheckSendSubNetMaskClick();
    CheckGatewaySendClick();
    CheckSendCommunityClick();
    CheckSendTrapClick();

    // Discovery runs while WM_INITDIALOG is still being handled, holding the thread up to
    // kDiscoveryWaitMs plus the stop wait. EditNodeAddressChange then fills the fields from the
    // card discovery left selected, or sets the method list for no card.
    BtnDiscoverClick();
    EditNodeAddressChange();

    bool printersOk = FillPrinterList();
    bool admin = IsAdministrator();
    // Neither a printer nor administrator rights: the form is hidden and ended with IDABORT.
    if (!printersOk && !admin) {
        MessageBoxA(hwnd_, "There is no interface to set up", "Error", MB_OK | MB_ICONSTOP);
        EnableWindow(hwnd_, FALSE);
        ShowWindow(hwnd_, SW_HIDE);
        EndDialog(hwnd_, IDABORT);
        return;
    }
    // One interface missing gives a warning, and the radios switch to the other. Both missing
    // never reaches here.
    if (!admin)
        MessageBoxA(hwnd_, "You need administrator user to set up network card", "Warning", MB_OK | MB_ICONWARNING);
    else if (!printersOk)
        MessageBoxA(hwnd_, "There is no printer available", "Warning", MB_OK | MB_ICONWARNING);
    if (!admin) {
        CheckDlgButton(hwnd_, RadioNetwork, BST_UNCHECKED);
        Enable(RadioNetwork, false);
        CheckDlgButton(hwnd_, RadioPrinter, BST_CHECKED);
    }
    if (!printersOk) {
        CheckDlgButton(hwnd_, RadioPrinter, BST_UNCHECKED);
        Enable(RadioPrinter, false);
        CheckDlgButton(hwnd_, RadioNetwork, BST_CHECKED);
    }
}

bool TNICVIEW::FillPrinterList()
{
    // Printers are added before the empty check; true only when at least one came back, with the
    // first selected.
    std::vector<std::string> printers = PrintersOnLpt1();
    for (const std::string& p : printers)
        SendDlgItemMessageA(hwnd_, ComboPrinterList, CB_ADDSTRING, 0, LPARAM(p.c_str()));
    if (printers.empty())
        return false;
    SendDlgItemMessageA(hwnd_, ComboPrinterList, CB_SETCURSEL, 0, 0);
    return true;
}

// The Windows 9x family counts as administrator without checks. On NT the process token must hold
// an enabled membership of the built-in Administrators group. Any failing step logs and gives
// false, which FormCreate treats as no rights.
bool TNICVIEW::IsAdministrator()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) {
        Log("Error : Could not to get Windows version");
        return false;
    }
    if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
        return true;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    if (!process) {
        Log("Error : OpenProcess Failed");
        return false;
    }
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        Log("Error : OpenProcessToken Failed");
        CloseHandle(process);
        return false;
    }
    DWORD needed = 0;
    // The first call only asks for the size into needed; a size of zero is taken as failure. The
    // buffer has at least one byte so data() is usable.
    GetTokenInformation(token, TokenGroups, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed ? needed : 1);
    bool admin = false;
    if (!needed || !GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed)) {
        Log("Error : GetTokenInformation Failed");
    } else {
        // Membership of the built-in Administrators group, by its SID: a group's name can be
        // chosen by anyone who names groups.
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID administrators = nullptr;
        if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                     &administrators)) {
            const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
            // Only groups marked SE_GROUP_ENABLED count, so a deny-only Administrators entry does
            // not make the user an administrator.
            for (DWORD i = 0; i < groups->GroupCount && !admin; ++i)
                admin = (groups->Groups[i].Attributes & SE_GROUP_ENABLED) &&
                        EqualSid(groups->Groups[i].Sid, administrators);
            FreeSid(administrators);
        }
    }
    // Both handles are closed on every path past OpenProcessToken.
    CloseHandle(token);
    CloseHandle(process);
    return admin;
}

// --- the card and its fields

void TNICVIEW::EditNodeAddressChange()
{
    // With a card, the fields take its values. A community mode that equals none of
    // kCommunityModeWords leaves the mode row as it was. VersionNumber is called here only to find
    // and log a version it cannot read.
    TZibnetInfo* card = SelectedCard();
    if (card) {
        SetText(EditIPAddress, card->ipAddress);
        SetText(EditSubNetMask, card->subnetMask);
        SetText(EditGateway, card->gateway);
        for (int i = 0; i < 4; ++i)
            if (card->communityMode == kCommunityModeWords[i])
                SendDlgItemMessageA(hwnd_, ComboCommunityMode, CB_SETCURSEL, WPARAM(i), 0);
        SetText(EditCommunityName, card->communityName);
        SetText(EditCommunityAddress, card->communityAddress);
        SetText(EditTrapName, card->trapName);
        SetText(EditTrapAddress, card->trapAddress);
        bool valid = true;
        card->VersionNumber(&valid);
        if (!valid) {
            std::string version = card->swVersion.substr(0, 32);
            Log("Error : Invalid network software version(" + version + "), taken as 0");
        }
    }

    // The method list is rebuilt from all six kIpMethods rows with their keys, then rows the card
    // cannot use are removed. With a card, selected starts at -1, so a bootMethod matching no key
    // ends with no selection, and ButtonSendClick then logs that no method is selected. Without a
    // card, row 0 is selected.
    HWND list = GetDlgItem(hwnd_, ComboIPSetting);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    int selected = card ? -1 : 0;
    for (int i = 0; i < 6; ++i) {
        SendMessageA(list, CB_ADDSTRING, 0, LPARAM(kIpMethods[i].text));
        SendMessageA(list, CB_SETITEMDATA, WPARAM(i), LPARAM(kIpMethods[i].key));
        if (card && card->bootMethod == kIpMethods[i].key)
            selected = i;
    }
    // Keeps the selection on the same method as rows shift up. For example, with selected at 4,
    // deleting row 1 gives 3, and deleting row 1 again gives 2. When the selected row itself goes,
    // the selection falls back to row 0.
    auto remove = [&](const char* text) {
        LRESULT at = SendMessageA(list, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text));
        if (at == CB_ERR)
            return;
        SendMessageA(list, CB_DELETESTRING, WPARAM(at), 0);
        if (selected == int(at))
            selected = 0;
        else if (selected > int(at))
            --selected;
    };
    if (!CardSupportsDhcp()) {
        remove("DHCP");
        remove("RARP+DHCP(AUTO)");
    }
    if (CardLacksBothMethod())
        remove("RARP+BOOTP(BOTH)");
    SendMessageA(list, CB_SETCURSEL, WPARAM(selected), 0);
    // Recomputes which address fields are enabled for the method now selected.
    ComboIPSettingChange();
}

void TNICVIEW::ComboIPSettingChange()
{
    bool manual = SelectedMethodIsManual();
    // The IP address can be edited when the request will not be broadcast, or when the method is
    // manual. Mask and gateway need manual and their box checked. For example, a broadcast card
    // with a non-manual method disables all five controls.
    bool ip = !CardSupportsBroadcast() || manual;
    Enable(EditIPAddress, ip);
    Enable(TextIPAddress, ip);
    Enable(CheckSendSubNetMask, manual);
    Enable(CheckGatewaySend, manual);
    Enable(EditSubNetMask, manual && Checked(CheckSendSubNetMask));
    Enable(EditGateway, manual && Checked(CheckGatewaySend));
}

void TNICVIEW::CheckSendSubNetMaskClick()
{
    bool on = Checked(CheckSendSubNetMask);
    Enable(EditSubNetMask, on);
    // Focus moves to the edit so the value can be typed right after checking.
    if (on)
        SetFocus(GetDlgItem(hwnd_, EditSubNetMask));
}

void TNICVIEW::CheckGatewaySendClick()
{
    bool on = Checked(CheckGatewaySend);
    Enable(EditGateway, on);
    if (on)
        SetFocus(GetDlgItem(hwnd_, EditGateway));
}

void TNICVIEW::CheckSendCommunityClick()
{
    bool on = Checked(CheckSendCommunity);
    Enable(ComboCommunityMode, on);
    Enable(TextCommunityMode, on);
    // Name and address need the box checked and a mode other than row 0. A missing selection
    // (CB_ERR, -1) is not 0, so it counts as enabled.
    bool fields = on && SendDlgItemMessageA(hwnd_, ComboCommunityMode, CB_GETCURSEL, 0, 0) != 0;
    for (int id : {EditCommunityName, TextCommunityName, EditCommunityAddress, TextCommunityAddress})
        Enable(id, fields);
}

void TNICVIEW::ComboCommunityModeChange()
{
    // The box is not read here: the combo is enabled only while the box is checked, so a user's
    // change arrives with it checked.
    bool fields = SendDlgItemMessageA(hwnd_, ComboCommunityMode, CB_GETCURSEL, 0, 0) != 0;
    for (int id : {EditCommunityName, TextCommunityName, EditCommunityAddress, TextCommunityAddress})
        Enable(id, fields);
}

void TNICVIEW::CheckSendTrapClick()
{
    bool on = Checked(CheckSendTrap);
    for (int id : {EditTrapName, TextTrapName, EditTrapAddress, TextTrapAddress})
        Enable(id, on);
}

void TNICVIEW::BtnDiscoverClick()
{
    // The old records go before a new search. The worker broadcasts and collects replies while
    // this thread waits up to kDiscoveryWaitMs. Stop then closes its socket to end a blocked
    // receive and waits up to 5 s more.
    ClearNodeList();
    SetText(EditNodeAddress, "");
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    auto discovery = std::make_unique<DiscoverZibnet>();
    if (discovery->ThreadHandle())
        WaitForSingleObject(discovery->ThreadHandle(), kDiscoveryWaitMs);
    // A worker still blocked in its receive is stopped before the table is read.
    if (!discovery->Stop()) {
        // The list stays empty, and the object is left alive for the worker that may still write
        // into it.
        Log("Error : Discovery did not end");
        discovery.release();  // its worker still uses it
        SetCursor(old);
        return;
    }
    SetCursor(old);
    HWND box = GetDlgItem(hwnd_, EditNodeAddress);
    for (ZibnetInfo* r = discovery->Next(true); ; r = discovery->Next(false)) {
        if (!r) {
            // an empty slot ends the filled part of the table
            break;
        }
        // A row gets its own copy of the record only when CB_ADDSTRING returned an index, so rows
        // and records stay paired. The discovery object frees its originals when it is destroyed.
        LRESULT at = SendMessageA(box, CB_ADDSTRING, 0, LPARAM(r->mac.c_str()));
        if (at >= 0)
            SendMessageA(box, CB_SETITEMDATA, WPARAM(at), LPARAM(new TZibnetInfo(*r)));
    }
    // While the form is not visible, the focus is left where it is.
    if (IsWindowVisible(hwnd_))
        SetFocus(box);
    // Selecting row 0 also shows its text in the edit, which is what SelectedCard reads.
    if (SendMessageA(box, CB_GETCOUNT, 0, 0) > 0)
        SendMessageA(box, CB_SETCURSEL, 0, 0);
}

// --- requests

bool TNICVIEW::NodeAddressOk()
{
    if (IsValidNodeAddress(Text(EditNodeAddress)))
        return true;
    Warn("Invalid node address", EditNodeAddress);
    return false;
}

SetSettings TNICVIEW::Settings() const
{
    // Collects the form into one SetSettings. The method key stays at its default when a row has
    // no data, and the community mode is row 0 when none is selected.
    SetSettings s;
    LRESULT sel = SendDlgItemMessageA(hwnd_, ComboIPSetting, CB_GETCURSEL, 0, 0);
    // -1 is the no-method mark that ButtonSendClick checks before it builds a network request.
    s.methodRow = sel == CB_ERR ? -1 : int(sel);
    if (sel != CB_ERR) {
        auto* key = reinterpret_cast<const char*>(SendDlgItemMessageA(hwnd_, ComboIPSetting, CB_GETITEMDATA, WPARAM(sel), 0));
        s.methodKey = key ? key : "";
    }
    s.ipAddress = Text(EditIPAddress);
    s.sendMask = Checked(CheckSendSubNetMask);
    s.subnetMask = Text(EditSubNetMask);
    s.sendGateway = Checked(CheckGatewaySend);
    s.gateway = Text(EditGateway);
    s.sendCommunity = Checked(CheckSendCommunity);
    s.communityName = Text(EditCommunityName);
    s.communityAddress = Text(EditCommunityAddress);
    LRESULT mode = SendDlgItemMessageA(hwnd_, ComboCommunityMode, CB_GETCURSEL, 0, 0);
    s.communityMode = mode == CB_ERR ? 0 : int(mode);
    s.sendTrap = Checked(CheckSendTrap);
    s.trapName = Text(EditTrapName);
    s.trapAddress = Text(EditTrapAddress);
    // Checked addresses go out as the dotted addresses they were read as.
    for (std::string* address : {&s.ipAddress, &s.subnetMask, &s.gateway, &s.communityAddress, &s.trapAddress})
        NormalIpAddress(*address, *address);
    return s;
}

void TNICVIEW::StartWaiting()
{
    // Ticks come every 100 ms, and pollCount counts only ticks without a reply. With kPollLimit
    // 150, the wait ends after 150 × 100 ms = 15 s. Disabling both buttons keeps a second request
    // from starting during the wait.
    pollCount = 0;
    waiting_ = true;
    SetTimer(hwnd_, kTimer1, kTimer1Interval, nullptr);
    Enable(ButtonSend, false);
    Enable(ButtonGet, false);
}

void TNICVIEW::StopWaiting()
{
    // Called on a reply or on the timeout; it re-enables the buttons.
    KillTimer(hwnd_, kTimer1);
    waiting_ = false;
    Enable(ButtonSend, true);
    Enable(ButtonGet, true);
}

void TNICVIEW::ButtonSendClick()
{
    // The node address is checked only for the network method. Each address is checked only while
    // it is in use: the IP address by its enabled state, the others by their check boxes.
    bool network = Checked(RadioNetwork);
    if (network && !NodeAddressOk())
        return;
    struct Check {
        int edit;
        bool when;
        const char* message;
    } checks[] = {
        {EditIPAddress, IsWindowEnabled(GetDlgItem(hwnd_, EditIPAddress)) != 0, "Invalid IP address"},
        {EditSubNetMask, Checked(CheckSendSubNetMask), "Invalid subnet mask"},
        {EditGateway, Checked(CheckGatewaySend), "Invalid gateway address"},
        {EditCommunityAddress, Checked(CheckSendCommunity), "Invalid community address"},
        {EditTrapAddress, Checked(CheckSendTrap), "Invalid trap community address"},
    };
    for (const Check& c : checks)
        if (c.when && !IsValidIpAddress(Text(c.edit))) {
            // The first failing check warns and focuses its field; nothing is sent.
            Warn(c.message, c.edit);
            return;
        }
    // A blank or comma in a name would add fields to the request.
    if (Checked(CheckSendCommunity) && !IsSafeCommunityName(Text(EditCommunityName))) {
        Warn("Invalid community name", EditCommunityName);
        return;
    }
    if (Checked(CheckSendTrap) && !IsSafeCommunityName(Text(EditTrapName))) {
        Warn("Invalid trap community name", EditTrapName);
        return;
    }
    SetSettings settings = Settings();

    if (!network) {
        // The printer path runs to its end within this click, so the buttons are re-enabled before
        // returning. The name stays empty when there is no selection or the text is longer than
        // kLongestPrinterName.
        Enable(ButtonSend, false);
        Enable(ButtonGet, false);
        std::string job;
        LRESULT printer = SendDlgItemMessageA(hwnd_, ComboPrinterList, CB_GETCURSEL, 0, 0);
        char name[kLongestPrinterName + 1] = {};
        if (printer != CB_ERR &&
            SendDlgItemMessageA(hwnd_, ComboPrinterList, CB_GETLBTEXTLEN, WPARAM(printer), 0) <= LRESULT(kLongestPrinterName))
            SendDlgItemMessageA(hwnd_, ComboPrinterList, CB_GETLBTEXT, WPARAM(printer), LPARAM(name));
        if (!BuildPanelJob(settings, job)) {
            Log("");
            Log("Error : Set up information is too long");
        } else {
            SendPanelJob(name, job, send_.log);
        }
        Enable(ButtonSend, true);
        Enable(ButtonGet, true);
        return;
    }

    Log("");
    Log("Information : Start set up network card");
    // Nothing is sent, and the buttons stay enabled since no wait started.
    if (settings.methodRow < 0) {
        Log("Error : No set up method selected");
        return;
    }
    // A broadcast-capable card is addressed by its node address through the broadcast. Otherwise
    // the typed IP address is used; its edit is enabled in that case, so it passed the check
    // above.
    std::string target = CardSupportsBroadcast() ? BroadcastAddress : Text(EditIPAddress);
    std::string text;
    if (!BuildSetRequest(settings, text)) {
        Log("Error : Set up information is too long");
        return;
    }
    // The node and target are kept before sending so AnswersRequest can match the reply. The wait
    // starts whatever SendRequest returned; a request that did not go out ends in the timeout.
    requestNode_ = Text(EditNodeAddress);
    requestTarget_ = target;
    SendRequest(send_, text, target, requestNode_);
    StartWaiting();
}

void TNICVIEW::ButtonGetClick()
{
    if (Checked(RadioNetwork) && !NodeAddressOk())
        return;
    std::string target;
    // Without broadcast, TIpAddressForm asks where to send; a cancel or invalid entry sends
    // nothing. The request text is kRequestTag, the same one discovery broadcasts.
    if (CardSupportsBroadcast()) {
        target = BroadcastAddress;
    } else {
        if (!ipAddressForm_.ShowModal(hwnd_))
            return;
        target = ipAddressForm_.Address();
    }
    Log("");
    Log("Information : Start to get network information of device");
    requestNode_ = Text(EditNodeAddress);
    requestTarget_ = target;
    SendRequest(send_, kRequestTag, target, requestNode_);
    StartWaiting();
}

// A request to the broadcast address is answered by the card whose node address it named; one
// sent to a single address by the card at that address, whatever its node address.
bool TNICVIEW::AnswersRequest(const sockaddr_in& from, std::string_view reply) const
{
    if (ntohs(from.sin_port) != kCardPort || !IsCardReply(reply))
        return false;
    std::string address;
    if (NormalIpAddress(requestTarget_, address) && address != BroadcastAddress)
        return from.sin_addr.s_addr == inet_addr(address.c_str());
    std::string mac;
    FindReplyValue(reply, "ETHERNET ADDRESS", mac);
    return SameTextNoCase(mac, requestNode_);
}

void TNICVIEW::Timer1Timer()
{
    std::string buffer(kReceiveSize, '\0');
    int n = SOCKET_ERROR;
    // Only the asked card's answer from the card port is the reply; other datagrams (and
    // those too long for the buffer) go. A tick reads a bounded number of them, so a flood
    // cannot hold the window's thread; the wait then goes on at the next tick.
    for (int read = 0; read < kDatagramsPerPoll; ++read) {
        sockaddr_in from{};
        n = mainSocket ? mainSocket->ReceiveFrom(buffer.data(), int(buffer.size()), &from) : SOCKET_ERROR;
        if (n == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEMSGSIZE)
                continue;
            break;
        }
        if (AnswersRequest(from, std::string_view(buffer.data(), size_t(n))))
            break;
        // Resetting n makes a loop that ends by count, or with nothing matching, count as an empty
        // tick.
        n = SOCKET_ERROR;
    }
    if (n == SOCKET_ERROR) {
        // After 150 empty ticks the wait gives up.
        if (++pollCount >= kPollLimit) {
            Log("Error : Timeout occurred in receiving");
            StopWaiting();
        }
        return;
    }
    std::string_view reply(buffer.data(), size_t(n));
    std::string mac;
    FindReplyValue(reply, "ETHERNET ADDRESS", mac);
    HWND box = GetDlgItem(hwnd_, EditNodeAddress);
    // The replying node address is looked up in the list, ignoring case.
    LRESULT found = CB_ERR;
    LRESULT count = SendMessageA(box, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count && found == CB_ERR; ++i) {
        char entry[64] = {};
        if (SendMessageA(box, CB_GETLBTEXTLEN, WPARAM(i), 0) < LRESULT(sizeof entry)) {
            SendMessageA(box, CB_GETLBTEXT, WPARAM(i), LPARAM(entry));
            if (SameTextNoCase(entry, mac))
                found = i;
        }
    }
    if (found == CB_ERR) {
        // A card outside the list: its fields show, the list keeps only discovered cards.
        auto* record = new TZibnetInfo;
        // The record is attached only long enough for EditNodeAddressChange, which finds cards by
        // the edit's text, to fill the fields. The text is set again after the row goes, so the
        // edit still shows the replying address.
        record->ParseReply(reply);
        LRESULT at = SendMessageA(box, CB_ADDSTRING, 0, LPARAM(mac.c_str()));
        SendMessageA(box, CB_SETITEMDATA, WPARAM(at), LPARAM(record));
        SendMessageA(box, CB_SETCURSEL, WPARAM(at), 0);
        SetText(EditNodeAddress, mac);
        EditNodeAddressChange();
        SendMessageA(box, CB_DELETESTRING, WPARAM(at), 0);
        delete record;
        SetText(EditNodeAddress, mac);
    } else {
        // A known card's record is updated in place from the reply, with a new one if the row had
        // none, and the fields are refilled.
        auto* record = reinterpret_cast<TZibnetInfo*>(SendMessageA(box, CB_GETITEMDATA, WPARAM(found), 0));
        if (!record || LRESULT(record) == CB_ERR) {
            record = new TZibnetInfo;
            SendMessageA(box, CB_SETITEMDATA, WPARAM(found), LPARAM(record));
        }
        record->ParseReply(reply);
        EditNodeAddressChange();
    }
    std::string_view text = ReplyText(reply);
    // The reply text is logged line by line through MaskedReplyLine. For example, "A\nB" logs "A"
    // and "B", while "A\n" logs only "A".
    while (!text.empty()) {
        size_t lf = text.find('\n');
        Log(MaskedReplyLine(text.substr(0, lf)));
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    }
    StopWaiting();
}

// --- closing

void TNICVIEW::FormCloseQuery()
{
    // Only the stored arpTarget is needed to delete, so the node address is empty.
    if (send_.arpEntryPresent)
        RunArp(send_, 1, send_.arpTarget, "");
}

void TNICVIEW::Close()
{
    // The ARP entry is removed and the timer stopped before the dialog ends, so no tick runs after
    // it. WM_DESTROY then frees the list's records.
    FormCloseQuery();
    KillTimer(hwnd_, kTimer1);
    EndDialog(hwnd_, IDOK);
}

void TNICVIEW::ButtonExitClick()
{
    // Releases the list, socket and Winsock before closing. The null mainSocket and cleared
    // winsock_ make the destructor skip its own cleanup.
    ClearNodeList();
    mainSocket.reset();
    send_.socket = nullptr;
    if (winsock_)
        StopWinsock();
    winsock_ = false;
    Close();
}

void TNICVIEW::ButtonLogClearClick()
{
    // Empties both the kept lines and the memo, so the next Log starts a fresh text.
    log_.clear();
    SetText(MemoLog, "");
}

void TNICVIEW::ButtonVersionClick() { aboutBox_.ShowModal(hwnd_); }
