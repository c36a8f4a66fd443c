// The running test run again in a program of its own, under a launcher (a network namespace,
// another user), the child knowing itself by a mark in its environment.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// Starts launcher (its words, the first one the program's path), then this test program and
// the running test's filter, with mark set; the child's exit status, -1 when it could not be
// started or did not exit.
inline int RerunThisTest(const char* mark, const std::vector<std::string>& launcher)
{
    char self[4096] = {};
    if (launcher.empty() || readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return -1;
    const ::testing::TestInfo* me = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + me->test_suite_name() + "." + me->name();
    std::vector<std::string> words = launcher;
    words.push_back(self);
    words.push_back(filter);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        setenv(mark, "1", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs the running test again as user 65534, with its sandbox in /tmp, from a test that runs as
// root; the test body then runs in that second run, whose result this one records.
inline void RerunAsNobody(const char* mark)
{
    if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv (util-linux) is missing";
    EXPECT_EQ(RerunThisTest(mark, {"/usr/bin/env", "TMPDIR=/tmp", "/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups"}),
              0)
        << "the run as user 65534 failed";
}
