// hxtmachine: prepares and shows the machine of a sandbox (HXT_ROOT) for a person.
//   hxtmachine windows 95|98|NT4|2000        which Windows the sandbox is (machine.ini)
//   hxtmachine set KEY NAME TEXT             a REG_SZ value (KEY from HKLM\ or HKDD\)
//   hxtmachine versioned PATH A.B.C.D TEXT   a file of TEXT followed by version data
//   hxtmachine dump                          every key with its text values, and every file
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "setup_control.h"
#include "win/registry.h"
#include "win/registry_keys.h"
#include "win/sandbox.h"

namespace {

// Exit code 2 marks bad arguments, and main returns this value directly.
int Usage()
{
    std::fprintf(stderr,
                 "usage: hxtmachine windows 95|98|NT4|2000\n"
                 "       hxtmachine set KEY NAME TEXT      (KEY begins HKLM\\ or HKDD\\)\n"
                 "       hxtmachine versioned PATH A.B.C.D TEXT\n"
                 "       hxtmachine dump\n"
                 "The sandbox is the folder HXT_ROOT names.\n");
    return 2;
}

// Prefixes are matched case-sensitively at the start of the key, and something must follow the
// prefix, so "HKLM\" alone fails. For example, "HKLM\Software\X" gives HKEY_LOCAL_MACHINE and
// "Software\X".
bool SplitKey(const std::string& key, HKEY* root, std::string* path)
{
    static const struct {
        const char* prefix;
        HKEY root;
    } kRoots[] = {{"HKLM\\", HKEY_LOCAL_MACHINE},
                  {"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
                  {"HKDD\\", HKEY_DYN_DATA},
                  {"HKEY_DYN_DATA\\", HKEY_DYN_DATA}};
    for (const auto& r : kRoots)
        if (key.rfind(r.prefix, 0) == 0 && key.size() > std::strlen(r.prefix)) {
            *root = r.root;
            *path = key.substr(std::strlen(r.prefix));
            return true;
        }
    return false;
}

// Returns 2 for a key in the wrong form and 1 for a registry failure.
int SetText(const std::string& key, const std::string& name, const std::string& text)
{
    HKEY root = nullptr, k = nullptr;
    std::string path;
    if (!SplitKey(key, &root, &path)) {
        std::fprintf(stderr, "hxtmachine: a key begins with HKLM\\ or HKDD\\: %s\n", key.c_str());
        return 2;
    }
    // The key is created if it is missing. The REG_SZ size includes the terminating NUL, hence
    // text.size() + 1.
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS ||
        RegSetValueExA(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       DWORD(text.size() + 1)) != ERROR_SUCCESS) {
        if (k)
            RegCloseKey(k);
        std::fprintf(stderr, "hxtmachine: cannot write %s\\%s\n", key.c_str(), name.c_str());
        return 1;
    }
    RegCloseKey(k);
    return 0;
}

int Versioned(const std::string& path, const std::string& version, const std::string& text)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    char end = 0;
    if (std::sscanf(version.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) != 4 || a > 0xFFFF || b > 0xFFFF ||
        c > 0xFFFF || d > 0xFFFF) {
        std::fprintf(stderr, "hxtmachine: a version is four numbers A.B.C.D: %s\n", version.c_str());
        return 2;
    }
    std::vector<uint8_t> block = hxt::setup::test::VersionBlock(a << 16 | b, c << 16 | d);
    // An empty mapping means the path has no place in the sandbox. MakeParents creates the folders
    // the file needs.
    std::string host = hxt::sandbox::MapPath(path);
    if (host.empty() || !hxt::sandbox::MakeParents(host)) {
        std::fprintf(stderr, "hxtmachine: no such place in the sandbox: %s\n", path.c_str());
        return 1;
    }
    // Any existing file is replaced. The text comes first and the version block is appended right
    // after it, and the result reflects the stream's state after both writes.
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << text;
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    return out ? 0 : 1;
}

// Lists one key and then its subkeys, depth first. A key that cannot be opened is skipped
// silently, and the root itself, with its empty path, prints no header.
void DumpKey(HKEY root, const std::string& name, const std::string& path)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return;
    if (!path.empty())
        std::printf("[%s\\%s]\n", name.c_str(), path.c_str());
    // Any result other than success, including the end of the values, stops the listing of this
    // key's values.
    for (DWORD i = 0;; ++i) {
        char value[1024];
        BYTE data[4096];
        DWORD len = sizeof value, size = sizeof data, type = 0;
        if (RegEnumValueA(k, i, value, &len, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        // A REG_SZ size counts its terminating NUL, so size - 1 characters are printed. Other
        // types show only their type and size.
        if (type == REG_SZ)
            std::printf("  %s = \"%.*s\"\n", value, int(size ? size - 1 : 0), reinterpret_cast<char*>(data));
        else
            std::printf("  %s = (type %u, %u bytes)\n", value, unsigned(type), unsigned(size));
    }
    RegCloseKey(k);
    // The subkeys are listed after the key is closed, and each subkey's path is joined with "\\".
    for (const auto& sub : hxt::registry::SubKeyNames(root, path))
        DumpKey(root, name, path.empty() ? sub : path + "\\" + sub);
}

// Prints the two registry roots and then every file under the sandbox root as a Windows path.
int Dump()
{
    DumpKey(HKEY_LOCAL_MACHINE, "HKLM", "");
    DumpKey(HKEY_DYN_DATA, "HKDD", "");
    std::error_code ec;
    const std::string& root = hxt::sandbox::Root();
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = it->path().string().substr(root.size() + 1);
        // Only paths shaped like "c/..." count, where a one-letter top folder stands for a drive.
        // For example, "c/WINDOWS/x.dll" is printed as "C:\WINDOWS\x.dll". Directories and the
        // sandbox's other entries are skipped.
        if (rel.size() < 2 || rel[1] != '/' || it->is_directory())
            continue;  // the sandbox's own files (registry, settings)
        std::string windows = rel.substr(2);
        for (char& ch : windows)
            if (ch == '/')
                ch = '\\';
        std::printf("%c:\\%s  %ju bytes\n", char(std::toupper(static_cast<unsigned char>(rel[0]))), windows.c_str(),
                    static_cast<uintmax_t>(it->file_size()));
    }
    return 0;
}

}  // namespace

// Each command is chosen by its name together with its exact argument count. Anything else prints
// the usage and exits with 2.
int main(int argc, char** argv)
{
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 2 && a[0] == "windows") {
        if (a[1] != "95" && a[1] != "98" && a[1] != "NT4" && a[1] != "2000")
            return Usage();
        // machine.ini is rewritten from scratch with a single Windows entry.
        std::ofstream out(hxt::sandbox::Root() + "/machine.ini", std::ios::trunc);
        out << "[Machine]\nWindows=" << a[1] << "\n";
        return out ? 0 : 1;
    }
    if (a.size() == 4 && a[0] == "set")
        return SetText(a[1], a[2], a[3]);
    if (a.size() == 4 && a[0] == "versioned")
        return Versioned(a[1], a[2], a[3]);
    if (a.size() == 1 && a[0] == "dump")
        return Dump();
    return Usage();
}
