// The head-shading fetch of the utility page: the dialog that starts it (63), the progress
// dialog that runs it (64), and the fetch over FTP that stores HeadShadingData.
#pragma once

#include "common/headshading.h"
#include "uistate.h"
#include "win/user.h"

constexpr int kHeadShadingDialog = 63, kProgressDialog = 64;

// The printer-data values of the FTP login and the client's time-out (milliseconds); a
// missing or malformed value keeps its default.
constexpr char16_t kHsFtpUserValue[] = u"HeadShadingFtpUser";
constexpr char16_t kHsFtpPasswordValue[] = u"HeadShadingFtpPassword";
constexpr char16_t kHsFtpTimeoutValue[] = u"HeadShadingFtpTimeout";
HeadShadingFtpSettings ReadHeadShadingFtpSettings(HANDLE printer);

// Fetches the data from the card at hsHost and stores it; hsSuccess is 1 when it was written.
void FetchHeadShadingByFtp(UISTATE* state);

extern "C" {
// Both take the UISTATE as parameter.
INT_PTR HeadShadingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
}
