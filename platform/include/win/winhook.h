// Hooks and thread input of USER: message-filter hooks (WH_MSGFILTER) that the modal loops of
// dialogs and message boxes call for every input message before the dialog handles it, the
// thread of a window, input attachment between threads, and ANSI upper-casing in place.
#pragma once

#include "win/user.h"

HXT_DECLARE_HANDLE(HHOOK);
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

#define WH_MSGFILTER (-1)
#define MSGF_DIALOGBOX 0
#define MSGF_MESSAGEBOX 1
#define HC_ACTION 0

extern "C" {

// Only WH_MSGFILTER on the calling thread (threadId 0 or the caller's own); the newest hook
// is called first. Others fail with ERROR_INVALID_PARAMETER.
HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
// The hook after `hook` in its thread's chain; 0 when there is none.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Passes a message to the thread's message-filter hooks; TRUE when one of them took it.
BOOL CallMsgFilterW(MSG* msg, int code);

// The thread that created the window (and, when asked, this process's id); 0 for no window.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
// Joins (or parts) the input state of two threads; both must be threads of this process that
// exist, and they must differ.
BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL on);

// Upper-cases `length` characters in place in the ANSI code page; the count done.
DWORD CharUpperBuffA(LPSTR text, DWORD length);

}  // extern "C"
