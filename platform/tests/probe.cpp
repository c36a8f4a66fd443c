// A second program of the sandbox (HXT_ROOT) for tests of what programs share.
//   hxtprobe mutex-open NAME   exit 0 when the named mutex exists, 1 when not
//   hxtprobe mutex-take NAME   exit 0 when it could be taken at once, 2 when it is owned
#include <cstring>
#include <string>

#include "win/kernel.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return 64;
    std::string cmd = argv[1];
    if (cmd == "mutex-open") {
        HANDLE m = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, argv[2]);
        if (!m)
            return 1;
        CloseHandle(m);
        return 0;
    }
    if (cmd == "mutex-take") {
        HANDLE m = CreateMutexA(nullptr, FALSE, argv[2]);
        if (!m)
            return 3;
        DWORD r = WaitForSingleObject(m, 100);
        if (r == WAIT_OBJECT_0)
            ReleaseMutex(m);
        CloseHandle(m);
        return r == WAIT_OBJECT_0 ? 0 : 2;
    }
    return 64;
}
