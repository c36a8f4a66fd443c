// The tests of this program each run in a network namespace of their own: loopback up and the
// broadcast address routed on it, so that what the utility sends never leaves the namespace.
// Without namespaces the tests run as they are, and those that need one skip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "netns.h"

bool InOwnNetworkNamespace() { return std::getenv(kNetnsMark) != nullptr; }

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    if (!listing && !InOwnNetworkNamespace() && access("/usr/bin/unshare", X_OK) == 0 &&
        (access("/usr/sbin/ip", X_OK) == 0 || access("/sbin/ip", X_OK) == 0)) {
        // Real root keeps its identity (a child can then become another user); others map
        // themselves to root of a user namespace.
        const char* flag = geteuid() == 0 ? "-n" : "-rn";
        std::string probe = std::string("/usr/bin/unshare ") + flag + " true >/dev/null 2>&1";
        char self[4096] = {};
        if (std::system(probe.c_str()) == 0 && readlink("/proc/self/exe", self, sizeof self - 1) > 0) {
            setenv(kNetnsMark, "1", 1);
            std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>(flag), const_cast<char*>("sh"),
                                       const_cast<char*>("-c"),
                                       const_cast<char*>("ip link set lo up && ip route add broadcast 255.255.255.255 "
                                                         "dev lo table local && exec \"$0\" \"$@\""),
                                       self};
            for (int i = 1; i < argc; ++i)
                args.push_back(argv[i]);
            args.push_back(nullptr);
            execv("/usr/bin/unshare", args.data());
            unsetenv(kNetnsMark);
        }
    }
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
