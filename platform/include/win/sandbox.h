// Windows paths mapped into one host folder (the sandbox root, from HXT_ROOT).
#pragma once

#include <string>

#include "win/types.h"

namespace hxt::sandbox {

// The root folder; HXT_ROOT, else "./hxt-root" below the working directory. Created on demand.
const std::string& Root();
// Points the sandbox at another root (tests: a fresh folder per test).
void SetRoot(const std::string& root);

// Maps a Windows path into the sandbox: "C:\WINDOWS\x", "\??\c:\x", "\\?\c:\x", "%TEMP%\x",
// relative paths (below C:\). Each component matches an existing entry case-insensitively;
// missing components keep their case. Returns "" for paths that cannot be mapped (UNC, devices).
std::string MapPath(const std::string& windowsPath);
std::string MapPath(const std::u16string& windowsPath);

// Expands %TEMP%, %TMP%, %WINDIR%, %SYSTEMROOT% in a Windows path.
std::string ExpandEnvironment(const std::string& windowsPath);

// Creates every missing folder of a mapped host path's parent chain.
bool MakeParents(const std::string& hostPath);

}  // namespace hxt::sandbox
