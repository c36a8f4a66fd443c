// Test controls of the system's identity: the Windows version GetVersionEx reports, the
// computer's and the user's names, and whether the user is in the administrators group.
// System code never includes this header.
#pragma once

#include <string>

namespace hxt::test {

enum class WindowsVersion { Nt40, Win2000, Win95, Win98 };
// Windows 2000 unless set.
void SetWindowsVersion(WindowsVersion version);
// Every GetVersionEx call fails while set.
void SetVersionUnreadable(bool unreadable);

// The host's name, upper-cased and cut to 15 characters, unless set.
void SetComputerName(const std::string& name);
// The host user's login name unless set; an empty name makes GetUserName fail.
void SetUserName(const std::string& name);

// Membership of the built-in administrators group (the host user is a member only as root,
// unless set).
void SetAdministrator(bool member);
// Restores every value of this header to its default.
void ResetSystemIdentity();

}  // namespace hxt::test
