// Test controls of processes: test doubles for the system programs the suite starts.
// System code never includes this header.
#pragma once

#include <string>
#include <vector>

namespace hxt::test {

// Runs `command` (a host program and its first arguments) in place of the Linux program
// that a system program ("ftp", "ping", "arp") maps to; the translated arguments follow.
void SetProgramDouble(const std::string& program, const std::vector<std::string>& command);
void ClearProgramDoubles();

// How a Windows command line splits into arguments (the program's own first word included).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace hxt::test
