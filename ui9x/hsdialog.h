// The head-shading fetch as the 16-bit driver calls it: the port choice and the progress
// dialog over the spooler exchange or the FTP path.
#pragma once

#include <cstddef>

#include "hsexchange.h"
#include "win/types.h"
#include "win/user.h"

#pragma pack(push, 1)
// What the driver passes, at the 32-bit address it arrives with.
struct HSCALLPARAMS {
    DWORD printerName;  // 16:16 far pointers to ANSI texts
    DWORD portName;
    DWORD caption;
    DWORD helpFile;
    BYTE notRead[4];
    BYTE spoolerArea[68];  // the driver's room for the exchange; this module keeps its own
    BYTE ftpArea[116];
    BYTE unused[16];
    CHAR message[64];  // the final message's text
    WORD keepRows;     // non-zero: the three registration rows as received
};
#pragma pack(pop)
static_assert(sizeof(HSCALLPARAMS) == 286);
static_assert(offsetof(HSCALLPARAMS, spoolerArea) == 20);
static_assert(offsetof(HSCALLPARAMS, ftpArea) == 88);
static_assert(offsetof(HSCALLPARAMS, message) == 220);
static_assert(offsetof(HSCALLPARAMS, keepRows) == 284);

namespace hxt::ui9x {

struct HsFtpArea {
    BOOL success = FALSE;
};

// The dialog record, on the stack of CallHSDialog.
struct HsDialogRecord {
    char printer[256] = {};
    char port[256] = {};
    char caption[256] = {};
    char helpFile[256] = {};
    int defaultChoice = 0;
    HsExchange spooler;
    HsFtpArea ftp;
    int path = 0;  // 1 FTP, 0 the port
    char chosen[256] = {};
    CHAR* message = nullptr;  // 64 characters
    bool keepRows = false;
    bool finished = false;
};

}  // namespace hxt::ui9x

extern "C" {
INT_PTR CallHSDialog(WORD owner16, HSCALLPARAMS* params);
INT_PTR HeadShadingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
}
