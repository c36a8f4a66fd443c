// INI files of any content: every section, key and value read back through the profile
// calls, then one value written, with buffers too small and exactly fitting.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_sandbox.h"
#include "win/inifile.h"

namespace {

constexpr char kFile[] = "C:\\WINDOWS\\FUZZ.INI";

// The NUL-separated list a profile call delivers for a NULL section or key.
std::vector<std::string> List(const char* section)
{
    std::vector<char> buf(4096);
    DWORD n = GetPrivateProfileStringA(section, nullptr, "", buf.data(), DWORD(buf.size()), kFile);
    std::vector<std::string> out;
    for (DWORD at = 0; at < n && buf[at];) {
        std::string item(&buf[at]);
        at += DWORD(item.size() + 1);
        out.push_back(item);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsandbox::Put(kFile, data, size);
    for (const std::string& section : List(nullptr)) {
        for (const std::string& key : List(section.c_str())) {
            char small[3], big[512];
            GetPrivateProfileStringA(section.c_str(), key.c_str(), "d", small, sizeof small, kFile);
            GetPrivateProfileStringA(section.c_str(), key.c_str(), "d", big, sizeof big, kFile);
            GetPrivateProfileIntA(section.c_str(), key.c_str(), -1, kFile);
        }
    }
    char one[1];
    GetPrivateProfileStringA("s", "k", "default", one, sizeof one, kFile);
    WritePrivateProfileStringA("Fuzz", "Key", "Value", kFile);
    WritePrivateProfileStringA("Fuzz", nullptr, nullptr, kFile);
    return 0;
}
