// lmwatch: stops a language monitor's status thread before the machine suspends and before
// a watched printer is removed, through the monitor's "ThreadSts"/"KillReq" handshake.
#pragma once

#include "win/types.h"
#include "win/user.h"

#define IDD_WATCHER 102
#define IDI_WATCHER 128

extern const char kWatchedMonitorKey[];
extern const char kInstanceMutexName[];
extern const char* const kWatchedHardwareIds[3];

// The handshake with the language monitor.
BOOL ReadThreadSts();
void WriteKillReq();
BOOL WaitThreadStop();

class CWatcherDlg {
public:
    explicit CWatcherDlg(HINSTANCE instance) : m_instance(instance) {}
    INT_PTR DoModal();
    HWND Window() const { return m_hwnd; }

    LRESULT OnPowerBroadcast(WPARAM event, LPARAM data);
    LRESULT OnDeviceChange(WPARAM event, LPARAM data);
    void OnOK();
    void OnCancel();

private:
    static INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    // Stops the thread when it runs; TRUE when it is not running (any more).
    BOOL Handshake();

    HINSTANCE m_instance;
    HWND m_hwnd = nullptr;
};

class CWatcherApp {
public:
    explicit CWatcherApp(HINSTANCE instance) : m_instance(instance) {}
    ~CWatcherApp();
    // Runs the program: FALSE at once when another copy runs.
    BOOL InitInstance();

private:
    HINSTANCE m_instance;
    HANDLE m_mutex = nullptr;
};
