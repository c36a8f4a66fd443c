// A simulated start of Windows: what its loader does with WININIT.INI before anything runs.
#include <strings.h>

#include <cstdio>
#include <string>
#include <vector>

#include "file_control.h"
#include "setup_control.h"
#include "setup_internal.h"
#include "win/sandbox.h"

namespace hxt::setup {
namespace {

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// A name without a backslash or drive colon is taken from the Windows folder; other paths are
// mapped as given.
std::string Resolve(const std::string& name)
{
    if (name.find('\\') == std::string::npos && name.find(':') == std::string::npos)
        return HostPath((WindowsFolder() + "\\" + name).c_str());
    return HostPath(name.c_str());
}

}  // namespace
}  // namespace hxt::setup

std::vector<std::string> hxt::setup::test::SimulateRestart()
{
    using namespace hxt::setup;
    hxt::sandbox::ClearInUse();
    hxt::test::RestartSystem();  // moves held for the restart by MoveFileEx
    std::vector<std::string> done;
    std::string ini = HostPath((WindowsFolder() + "\\WININIT.INI").c_str());
    std::vector<BYTE> data;
    // Without WININIT.INI nothing runs and no backup is made.
    if (!ReadHostFile(ini, &data))
        return done;
    std::string text(data.begin(), data.end());
    bool in = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // Lines are split on '\n' and trimmed, so a CRLF file loses its '\r'.
        std::string line = Trim(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line[0] == '[') {
            in = strncasecmp(line.c_str(), "[rename]", 8) == 0;
            continue;
        }
        size_t eq = line.find('=');
        if (!in || eq == std::string::npos)
            continue;
        std::string target = Trim(line.substr(0, eq)), source = Trim(line.substr(eq + 1));
        std::string from = Resolve(source);
        if (from.empty())
            continue;
        // NUL as the target deletes the source.
        if (strcasecmp(target.c_str(), "NUL") == 0) {
            if (std::remove(from.c_str()) == 0)
                done.push_back(line);
            continue;
        }
        std::string to = Resolve(target);
        if (to.empty())
            continue;
        // An existing target is removed first so the rename replaces it. Entries run in file
        // order, and only those that succeed are returned.
        std::remove(to.c_str());
        if (std::rename(from.c_str(), to.c_str()) == 0)
            done.push_back(line);
    }
    // WININIT.INI then replaces any WININIT.BAK, so a second restart finds nothing to apply.
    std::string bak = HostPath((WindowsFolder() + "\\WININIT.BAK").c_str());
    std::remove(bak.c_str());
    std::rename(ini.c_str(), bak.c_str());
    return done;
}
