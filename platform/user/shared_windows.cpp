// Top-level windows seen by every program of the sandbox: each program lists its top-level
// windows (class and title) in a folder under the sandbox root, one file per window, so that
// FindWindow in one program finds the windows of another, as on the real desktop.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "user_internal.h"
#include "win/codepage.h"
#include "win/sandbox.h"

namespace hxt::user {

namespace {

std::string Folder() { return hxt::sandbox::Root() + "/windows"; }

std::string EntryName(HWND h)
{
    char name[64];
    std::snprintf(name, sizeof name, "%d-%llx", int(getpid()),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
    return name;
}

bool Shared(const Window* w) { return !(w->style & WS_CHILD) && hxt::sandbox::RootChosen(); }

}  // namespace

void PublishWindow(const Window* w)
{
    if (!Shared(w))
        return;
    std::string dir = Folder();
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    std::string file = dir + "/" + EntryName(w->handle);
    std::string tmp = file + ".new";
    {
        std::ofstream out(tmp, std::ios::trunc | std::ios::binary);
        out << hxt::Utf16ToUtf8(w->cls->name) << '\n' << hxt::Utf16ToUtf8(w->text) << '\n';
        if (!out)
            return;
    }
    std::rename(tmp.c_str(), file.c_str());
}

void WithdrawWindow(const Window* w)
{
    if (!Shared(w))
        return;
    std::remove((Folder() + "/" + EntryName(w->handle)).c_str());
}

// A window of another live program of the sandbox with this class and title (either may be
// absent); its handle stands for the window only: no message reaches it.
HWND FindSharedWindow(const std::u16string* cls, const std::u16string* title)
{
    if (!hxt::sandbox::RootChosen())
        return nullptr;
    DIR* d = opendir(Folder().c_str());
    if (!d)
        return nullptr;
    HWND found = nullptr;
    int me = int(getpid());
    while (dirent* e = readdir(d)) {
        int pid = 0;
        unsigned long long handle = 0;
        std::string name = e->d_name;
        if (name.find(".new") != std::string::npos || std::sscanf(name.c_str(), "%d-%llx", &pid, &handle) != 2)
            continue;
        if (pid == me || (kill(pid, 0) != 0 && errno == ESRCH))
            continue;
        std::ifstream in(Folder() + "/" + name, std::ios::binary);
        std::string c, t;
        if (!std::getline(in, c) || !std::getline(in, t))
            continue;
        if (cls && !SameText(hxt::Utf8ToUtf16(c), *cls))
            continue;
        if (title && hxt::Utf8ToUtf16(t) != *title)
            continue;
        // A foreign handle: odd, so it never equals one of this program's windows.
        found = reinterpret_cast<HWND>(static_cast<uintptr_t>((uint64_t(pid) << 32) | (handle & 0xFFFFFFF0u) | 1));
        break;
    }
    closedir(d);
    return found;
}

}  // namespace hxt::user
