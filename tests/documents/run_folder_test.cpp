// Run folders of programs started together: a run's sweep never removes the folder of a run
// that is still going, even one that is only now taking its lock.
#include "run_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

TEST(RunFolders, ASweepNeverTakesTheFolderOfARunStartingBesideIt)
{
    const fs::path tmp = fs::temp_directory_path() / ("hxt-runfolders-" + std::to_string(getpid()));
    fs::create_directories(tmp);
    const char* old = getenv("TMPDIR");
    const std::string kept = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);

    // Each run makes its folder (which sweeps first, as a starting run does) and writes into it
    // while sweeps of other runs go on beside it.
    std::atomic<int> lost{0}, failed{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> runs, sweeps;
    for (int t = 0; t < 4; ++t)
        runs.emplace_back([&] {
            for (int i = 0; i < 400; ++i) {
                RunFolder folder("hxtrace");
                if (folder.path().empty()) { ++failed; continue; }
                if (!std::ofstream(folder.path() + "/page").put('x')) ++lost;
                if (!fs::exists(folder.path() + "/" + kRunLock)) ++lost;
            }
        });
    for (int t = 0; t < 2; ++t)
        sweeps.emplace_back([&] {
            while (!done) SweepLeftovers("hxtrace");
        });
    for (std::thread& r : runs) r.join();
    done = true;
    for (std::thread& s : sweeps) s.join();

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(lost, 0) << "a sweep removed the folder of a run still going";
    EXPECT_TRUE(fs::is_empty(tmp)) << "every run removes its own folder";
    if (old) setenv("TMPDIR", kept.c_str(), 1); else unsetenv("TMPDIR");
    std::error_code ec;
    fs::remove_all(tmp, ec);
}
