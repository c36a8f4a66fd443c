// Windows paths mapped into one host folder (the sandbox root, from HXT_ROOT).
#pragma once

#include <string>

#include "win/types.h"

namespace hxt::sandbox {

// The root folder; HXT_ROOT, else "./hxt-root" below the working directory. Created on demand.
const std::string& Root();
// Whether a root was chosen (HXT_ROOT or SetRoot), rather than the default one.
bool RootChosen();
// Points the sandbox at another root (tests: a fresh folder per test).
void SetRoot(const std::string& root);

// Maps a Windows path into the sandbox: "C:\WINDOWS\x", "\??\c:\x", "\\?\c:\x", "%TEMP%\x",
// relative paths (below C:\). Each component matches an existing entry case-insensitively;
// missing components keep their case. Returns "" for paths that cannot be mapped (UNC, devices).
std::string MapPath(const std::string& windowsPath);
std::string MapPath(const std::u16string& windowsPath);

// Expands %TEMP%, %TMP%, %WINDIR%, %SYSTEMROOT% in a Windows path.
std::string ExpandEnvironment(const std::string& windowsPath);

// The short (8.3) name of an entry of a host folder: its own name upper-cased when it is one,
// else the first characters of its stem, "~" and a number counted among the folder's entries
// of the same stem. Paths with such a name map to the entry.
std::string ShortName(const std::string& hostDir, const std::string& name);

// Creates every missing folder of a mapped host path's parent chain.
bool MakeParents(const std::string& hostPath);

// Files in use (a loaded driver, an open image): they cannot be deleted, replaced or opened
// for writing until the next start of Windows. Kept under the root, so every program of the
// sandbox sees them; host paths compare without regard to case.
bool InUse(const std::string& hostPath);
void SetInUse(const std::string& hostPath, bool inUse);
// Forgets every file in use (what a start of Windows does).
void ClearInUse();

// Injected faults: each registry save and each file step (a call that creates, writes,
// moves, copies or deletes a file) is counted; the one a test names fails.
bool RegistrySaveFails();
bool FileStepFails();

}  // namespace hxt::sandbox
