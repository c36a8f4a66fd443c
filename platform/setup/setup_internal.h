// Shared helpers of the setup area.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace hxt::setup {

std::string WindowsFolder();
// The current folder a program starts with: its working folder when that lies inside the
// sandbox (drive folder and below), else C:\.
std::string StartFolder();
std::string SystemFolder();
// The host path of a Windows path ("" when it cannot be mapped).
std::string HostPath(LPCSTR windowsPath);
bool ReadHostFile(const std::string& host, std::vector<BYTE>* out);
// A new file renamed into place; false (last error set) when it cannot be written or is in use.
bool WriteHostFile(const std::string& host, const BYTE* data, size_t size);
// A file name without a folder lies in the Windows folder.
std::string IniPath(LPCSTR file);

}  // namespace hxt::setup

namespace hxt::kernel {
// Whether the calling process has the privilege enabled (AdjustTokenPrivileges).
bool PrivilegeEnabled(const char* name);
}  // namespace hxt::kernel

namespace hxt::setup {
// Forgets the removable drives (test Reset).
void ResetDrives();
}  // namespace hxt::setup
