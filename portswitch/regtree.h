// Registry helpers of the switcher: an owned key, enumeration and recursive copies.
#pragma once

#include <string>
#include <vector>

#include "win/registry.h"

namespace portrest {

class RegKey {
public:
    RegKey() = default;
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    bool Open(HKEY root, const std::string& path);
    bool Create(HKEY root, const std::string& path);
    void Close();
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Value `index` of a key with its name, type and data (any size).
LSTATUS EnumValue(HKEY key, DWORD index, std::string* name, DWORD* type, std::vector<BYTE>* data);
// Every subkey name, read before the caller changes anything below the key.
bool SubkeyNames(HKEY key, std::vector<std::string>* names);
// Every value of source into target; false at the first that cannot be read or written.
bool CopyValues(HKEY source, HKEY target, DWORD* copied);
// The values of source and its subkeys down to nine levels below the node (depth 0), ten
// levels in all. With strict, keys deeper than that fail the copy instead of being left out.
bool CopyKeyTree(HKEY target, HKEY source, int depth, bool strict);

}  // namespace portrest
