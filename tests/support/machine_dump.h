// A sandbox machine as text, to compare before and after an install and its uninstall: every
// key of HKEY_LOCAL_MACHINE and HKEY_DYN_DATA with its values (type and bytes), every folder
// and file of drive C: with its last-write time, mode and bytes, and the Program Manager's
// groups with their items; names upper-cased and sorted.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "setup_control.h"
#include "win/registry.h"
#include "win/registry_keys.h"
#include "win/sandbox.h"

namespace hxt::test {

using Machine = std::map<std::string, std::string>;

inline std::string UpperName(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return s;
}

inline void DumpKey(HKEY root, const std::string& name, const std::string& path, Machine* lines)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return;
    std::map<std::string, std::string> values;
    for (DWORD i = 0;; ++i) {
        char value[1024];
        BYTE data[4096];
        DWORD nameLen = sizeof value, size = sizeof data, type = 0;
        if (RegEnumValueA(k, i, value, &nameLen, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        std::string hex;
        for (DWORD j = 0; j < size; ++j)
            hex += "0123456789ABCDEF"[data[j] >> 4], hex += "0123456789ABCDEF"[data[j] & 15];
        values[UpperName(value)] = std::to_string(type) + ":" + hex;
    }
    RegCloseKey(k);
    const std::vector<std::string> subkeys = hxt::registry::SubKeyNames(root, path);
    std::string text;
    for (const auto& [n, v] : values)
        text += "  " + n + "=" + v + "\n";
    if (!path.empty())
        (*lines)[name + "\\" + UpperName(path)] = text;
    for (const auto& sub : subkeys)
        DumpKey(root, name, path.empty() ? sub : path + "\\" + sub, lines);
}

inline Machine MachineDump()
{
    Machine lines;
    DumpKey(HKEY_LOCAL_MACHINE, "HKLM", "", &lines);
    DumpKey(HKEY_DYN_DATA, "HKDD", "", &lines);
    std::string drive = hxt::sandbox::Root() + "/c";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(drive, ec);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        std::string rel = UpperName(it->path().string().substr(drive.size()));
        if (it->is_directory()) {
            lines["FILE " + rel] = "<folder>";
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        struct stat st {};
        stat(it->path().c_str(), &st);
        // In FILETIME's 100 ns steps, the finest the system keeps.
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        lines["FILE " + rel] = "written " + std::to_string(st.st_mtim.tv_sec) + "." +
                               std::to_string(st.st_mtim.tv_nsec / 100) + " mode " + mode + "\n" + bytes.str();
    }
    for (const auto& g : hxt::setup::test::ProgmanGroups()) {
        std::string items;
        for (const auto& [item, command] : g.items)
            items += item + "=" + command + "\n";
        lines["PROGMAN " + g.name] = items;
    }
    return lines;
}

// The keys and files in which two dumps differ, for a short failure message.
inline std::string Differences(const Machine& a, const Machine& b)
{
    std::string out;
    for (const auto& [k, v] : a)
        if (!b.count(k) || b.at(k) != v)
            out += (b.count(k) ? "changed " : "gone ") + k + "\n";
    for (const auto& [k, v] : b)
        if (!a.count(k))
            out += "new " + k + "\n";
    return out;
}

}  // namespace hxt::test
