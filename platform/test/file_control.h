// Test controls of the platform's file services: a disk that fills up.
// System code never includes this header.
#pragma once

#include <cstddef>

namespace hxt::test {

// Lets only `bytes` more bytes be written to files (all handles, user and kernel calls);
// the write that crosses the limit is cut short and later writes fail as on a full disk.
// A negative value lifts the limit.
void LimitFileWrites(long long bytes);

// The sizes GetDiskFreeSpace reports for a drive letter; totalBytes 0 returns the drive to
// the host file system's own sizes.
void SetDriveSpace(char drive, unsigned long long freeBytes, unsigned long long totalBytes);

// Carries out the moves and deletions recorded with MOVEFILE_DELAY_UNTIL_REBOOT, in order, as
// a start of the system does, and forgets them; the number of those that succeeded.
size_t RestartSystem();

struct ScopedWriteLimit {
    explicit ScopedWriteLimit(long long bytes) { LimitFileWrites(bytes); }
    ~ScopedWriteLimit() { LimitFileWrites(-1); }
    ScopedWriteLimit(const ScopedWriteLimit&) = delete;
    ScopedWriteLimit& operator=(const ScopedWriteLimit&) = delete;
};

}  // namespace hxt::test
