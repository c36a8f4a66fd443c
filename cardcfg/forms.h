// The utility's window: the main form TNICVIEW and its two dialogs, as plain classes over
// the window manager's dialogs (templates in cardcfg.rc).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "netlink.h"
#include "paneljob.h"
#include "protocol.h"
#include "win/user.h"

enum : int {
    IDD_MAIN = 100,
    IDD_IPADDRESS = 101,
    IDD_ABOUT = 102,
    IDB_ICON = 300,

    GroupBox5 = 1001, TextNodeAddress, EditNodeAddress, BtnDiscover, GroupBox3, Label1, ComboIPSetting,
    TextIPAddress, EditIPAddress, CheckSendSubNetMask, EditSubNetMask, CheckGatewaySend, EditGateway, GroupBox2,
    CheckSendCommunity, TextCommunityMode, ComboCommunityMode, TextCommunityName, EditCommunityName,
    TextCommunityAddress, EditCommunityAddress, GroupBox4, CheckSendTrap, TextTrapName, EditTrapName,
    TextTrapAddress, EditTrapAddress, GroupBox1, RadioNetwork, RadioPrinter, ComboPrinterList, MemoLog, ButtonGet,
    ButtonSend, ButtonLogClear, ButtonVersion, ButtonExit,

    TextIpAddressDlg = 2003,
    EditIpAddressDlg = 2004,
    AboutIcon = 3002,
};

constexpr char kApplicationTitle[] = "Cardcfg for Windows";
constexpr UINT_PTR kTimer1 = 1;
constexpr UINT kTimer1Interval = 100;
constexpr int kPollLimit = 150;
constexpr int kDatagramsPerPoll = 64;  // datagrams one timer tick reads at most
constexpr DWORD kDiscoveryWaitMs = 5000;

// A control's hint, shown while the pointer rests on it.
struct Hint {
    int id;
    const char* text;
};
// Gives the dialog a tooltip window with the hints of its controls; the tooltip goes with it.
void AddHints(HWND dialog, const Hint* hints, size_t count);

// Asks for the address a get request goes to; the edit keeps its text between uses.
class TIpAddressForm {
public:
    // True when the user started with a valid address (then Address() holds it).
    bool ShowModal(HWND owner);
    const std::string& Address() const { return address_; }
    bool cancelled = false;

private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void ButtonOkClick();
    void ButtonCancelClick();
    HWND hwnd_ = nullptr;
    std::string address_;
};

class TAboutBox {
public:
    void ShowModal(HWND owner);

private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
};

class TNICVIEW {
public:
    TNICVIEW();
    ~TNICVIEW();
    TNICVIEW(const TNICVIEW&) = delete;
    TNICVIEW& operator=(const TNICVIEW&) = delete;

    // Runs the form until it closes; the result of the dialog.
    INT_PTR Run();

    HWND Handle() const { return hwnd_; }
    const std::vector<std::string>& LogLines() const { return log_; }
    SendContext& Sending() { return send_; }

    // Handlers, in the form's terms.
    void FormCreate();
    void EditNodeAddressChange();
    void ComboIPSettingChange();
    void CheckSendSubNetMaskClick();
    void CheckGatewaySendClick();
    void CheckSendCommunityClick();
    void ComboCommunityModeChange();
    void CheckSendTrapClick();
    void BtnDiscoverClick();
    void ButtonSendClick();
    void ButtonGetClick();
    void Timer1Timer();
    void FormCloseQuery();
    void ButtonExitClick();
    void ButtonLogClearClick();
    void ButtonVersionClick();

    bool FillPrinterList();
    bool IsAdministrator();
    bool CardSupportsBroadcast();
    bool CardSupportsDhcp();
    bool CardLacksBothMethod();

private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Message(UINT message, WPARAM wParam, LPARAM lParam);

    void Log(const std::string& line);
    std::string Text(int id) const;
    void SetText(int id, const std::string& text);
    bool Checked(int id) const;
    void Enable(int id, bool on);
    void Warn(const char* text, int focus);
    void ClearNodeList();
    TZibnetInfo* SelectedCard() const;
    int CardVersion() const;  // the selected card's version, 0 without one
    bool NodeAddressOk();
    bool SelectedMethodIsManual() const;
    SetSettings Settings() const;
    void StartWaiting();
    bool AnswersRequest(const sockaddr_in& from, std::string_view reply) const;
    void StopWaiting();
    void Close();

    HWND hwnd_ = nullptr;
    std::unique_ptr<DatagramSocket> mainSocket;
    int pollCount = 0;
    bool waiting_ = false;
    std::string requestNode_;  // the node address a request went out for
    std::string requestTarget_;  // the address it went to
    SendContext send_;
    std::vector<std::string> log_;
    std::string community_;
    bool winsock_ = false;
    TIpAddressForm ipAddressForm_;
    TAboutBox aboutBox_;
};

// The program: the forms, then the main form's run.
int RunCardcfg();
