// Private folders of a run in the temporary folder (TMPDIR): each holds a lock while its run
// lives, so that a later run can tell the folders of runs that were killed (kill -9, the
// kernel's out-of-memory killer) and remove them.
#pragma once

#include <string>

class RunFolder {
public:
    // A new folder named prefix-XXXXXX in the temporary folder; path() is empty (and error()
    // says why) when none could be made. Leftovers of killed runs of that prefix go first.
    explicit RunFolder(const char* prefix);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    std::string path_, error_;
    int lock_ = -1;
};

// Removes the prefix-XXXXXX folders in the temporary folder that runs killed before their end
// left (their lock is free, or they have none and are older than a run takes to lock).
void SweepLeftovers(const char* prefix);

// The name of the lock file in each run folder.
extern const char kRunLock[];
