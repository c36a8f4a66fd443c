// Test controls of process tokens. System code never includes this header.
#pragma once

namespace hxt::test {

// 1: the process's token holds the built-in Administrators group, 0: it does not,
// -1: it does when the process runs as root (the default).
void SetAdministrator(int administrator);

}  // namespace hxt::test
