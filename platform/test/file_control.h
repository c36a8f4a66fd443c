// Test controls of the platform's file services: a disk that fills up.
// System code never includes this header.
#pragma once

namespace hxt::test {

// Lets only `bytes` more bytes be written to files (all handles, user and kernel calls);
// the write that crosses the limit is cut short and later writes fail as on a full disk.
// A negative value lifts the limit.
void LimitFileWrites(long long bytes);

struct ScopedWriteLimit {
    explicit ScopedWriteLimit(long long bytes) { LimitFileWrites(bytes); }
    ~ScopedWriteLimit() { LimitFileWrites(-1); }
    ScopedWriteLimit(const ScopedWriteLimit&) = delete;
    ScopedWriteLimit& operator=(const ScopedWriteLimit&) = delete;
};

}  // namespace hxt::test
