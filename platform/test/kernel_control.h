// Test controls of the kernel objects. System code never includes this header.
#pragma once

#include <cstddef>

namespace hxt::test {

// Handles of this program not yet closed (files, events, mutexes, threads, processes, ...).
size_t OpenHandles();

}  // namespace hxt::test
