// A second program of the sandbox (HXT_ROOT) for tests of what programs share.
//   hxtprobe mutex-open NAME   exit 0 when the named mutex exists, 1 when not
//   hxtprobe mutex-take NAME   exit 0 when it could be taken at once, 2 when it is owned
//   hxtprobe reg-write KEY PREFIX N   writes N REG_DWORD values PREFIX0.. under HKLM\KEY
//   hxtprobe record ARGS...    writes its arguments, one a line, then "--stdin--" and its
//                              standard input to <HXT_ROOT>/probe-record.txt; exit 7
//   hxtprobe sleep MS          sleeps, exit 0
//   hxtprobe print PRINTER TEXT   prints TEXT as one job "probe job" on PRINTER
//   hxtprobe window CLASS TITLE   shows a top-level window until <HXT_ROOT>/probe-close
//                                 exists (at most 30 s), exit 0
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win/kernel.h"
#include "win/codepage.h"
#include "win/registry.h"
#include "win/spool.h"
#include "win/user.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 64;
    std::string cmd = argv[1];
    if (cmd == "record") {
        const char* root = std::getenv("HXT_ROOT");
        std::string path = std::string(root ? root : ".") + "/probe-record.txt";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return 1;
        for (int i = 2; i < argc; ++i)
            std::fprintf(f, "%s\n", argv[i]);
        std::fprintf(f, "--stdin--\n");
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;)
            std::fwrite(buf, 1, n, f);
        std::fclose(f);
        return 7;
    }
    if (argc < 3)
        return 64;
    if (cmd == "print" && argc >= 4) {
        std::u16string printer = hxt::CodePageToUtf16(argv[2]);
        HANDLE h = nullptr;
        if (!OpenPrinterW(printer.c_str(), &h, nullptr))
            return 1;
        std::u16string doc = u"probe job";
        DOC_INFO_1W info{doc.data(), nullptr, nullptr};
        DWORD written = 0;
        bool ok = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info)) &&
                  WritePrinter(h, argv[3], DWORD(std::strlen(argv[3])), &written) && EndDocPrinter(h);
        ClosePrinter(h);
        return ok ? 0 : 2;
    }
    if (cmd == "window" && argc >= 4) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = argv[2];
        if (!RegisterClassA(&wc))
            return 1;
        HWND w = CreateWindowExA(0, argv[2], argv[3], WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                 nullptr);
        if (!w)
            return 2;
        const char* root = std::getenv("HXT_ROOT");
        std::string close = std::string(root ? root : ".") + "/probe-close";
        for (int i = 0; i < 3000 && access(close.c_str(), F_OK) != 0; ++i)
            usleep(10000);
        DestroyWindow(w);
        return 0;
    }
    if (cmd == "sleep") {
        usleep(useconds_t(std::strtoul(argv[2], nullptr, 10) * 1000));
        return 0;
    }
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
    if (cmd == "reg-write" && argc >= 5) {
        HKEY k;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, argv[2], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr))
            return 1;
        long n = std::strtol(argv[4], nullptr, 10);
        for (long i = 0; i < n; ++i) {
            std::string name = argv[3] + std::to_string(i);
            DWORD v = DWORD(i);
            if (RegSetValueExA(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != ERROR_SUCCESS)
                return 2;
        }
        RegCloseKey(k);
        return 0;
    }
    return 64;
}
