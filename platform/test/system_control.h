// Test controls of the system's identity: the Windows version GetVersionEx reports, the
// computer's and the user's names, and whether the user is in the administrators group.
// System code never includes this header.
#pragma once

#include <cstdint>
#include <string>

namespace hxt::test {

enum class WindowsVersion { Nt40, Win2000, Win95, Win98 };
// Unless set, the sandbox machine's setting ("<root>/machine.ini", [Machine] Windows=95, 98, NT4
// or 2000), and Windows 2000 without one.
void SetWindowsVersion(WindowsVersion version);
// A version by its numbers (build as GetVersionEx reports it; csd cut to 127 characters),
// until SetWindowsVersion picks a named one.
void SetWindowsVersionNumbers(uint32_t major, uint32_t minor, uint32_t build, uint32_t platform, const std::string& csd);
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
