/*
 * Copies registry keys: the values of one key, then recursively its subkeys, into another key.
 * RegKey owns one handle at a time; EnumValue reads a value by asking for its size first;
 * SubkeyNames gathers all names before any copying starts. CopyKeyTree calls CopyValues, then
 * opens each source subkey and creates its counterpart under the target. A failure stops the copy
 * and leaves what was already written in the target.
 */
#include "regtree.h"

namespace portrest {

bool RegKey::Open(HKEY root, const std::string& path)
{
    // Closing first means reopening a RegKey never leaves the earlier handle open.
    Close();
    return RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key_) == ERROR_SUCCESS;
}

bool RegKey::Create(HKEY root, const std::string& path)
{
    Close();
    return RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_,
                           nullptr) == ERROR_SUCCESS;
}

void RegKey::Close()
{
    if (key_)
        RegCloseKey(key_);
    key_ = nullptr;
}

LSTATUS EnumValue(HKEY key, DWORD index, std::string* name, DWORD* type, std::vector<BYTE>* data)
{
    std::vector<char> nameBuf(16384);
    DWORD nameLen = DWORD(nameBuf.size()), size = 0;
    // The first call passes no data buffer, so it only reports the data size in size.
    LSTATUS rc = RegEnumValueA(key, index, nameBuf.data(), &nameLen, nullptr, type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    data->assign(size, 0);
    // The first call overwrote nameLen, so it is reset to the buffer size before the second call.
    nameLen = DWORD(nameBuf.size());
    // If the value grew between the two calls, this call fails and its code is returned.
    rc = RegEnumValueA(key, index, nameBuf.data(), &nameLen, nullptr, type, data->data(), &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    data->resize(size);
    name->assign(nameBuf.data(), nameLen);
    return ERROR_SUCCESS;
}

bool SubkeyNames(HKEY key, std::vector<std::string>* names)
{
    names->clear();
    for (DWORD i = 0;; ++i) {
        char buf[1024];
        DWORD len = sizeof buf;
        // A name that does not fit in 1024 chars returns an error here, so the listing fails.
        LSTATUS rc = RegEnumKeyExA(key, i, buf, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            return true;
        if (rc != ERROR_SUCCESS)
            return false;
        names->emplace_back(buf, len);
    }
}

bool CopyValues(HKEY source, HKEY target, DWORD* copied)
{
    *copied = 0;
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD type = 0;
        std::vector<BYTE> data;
        LSTATUS rc = EnumValue(source, i, &name, &type, &data);
        if (rc == ERROR_NO_MORE_ITEMS)
            return true;
        if (rc != ERROR_SUCCESS ||
            RegSetValueExA(target, name.c_str(), 0, type, data.data(), DWORD(data.size())) != ERROR_SUCCESS)
            return false;
        ++*copied;
    }
}

bool CopyKeyTree(HKEY target, HKEY source, int depth, bool strict)
{
    DWORD copied = 0;
    std::vector<std::string> names;
    if (!CopyValues(source, target, &copied) || !SubkeyNames(source, &names))
        return false;
    // Worked case: a key at depth 9 keeps its values but gets no subkeys; a non-strict copy still
    // succeeds, while a strict copy succeeds only if the key has no subkeys.
    if (depth + 1 > 9)
        return !strict || names.empty();
    for (const auto& name : names) {
        RegKey from, to;
        if (!from.Open(source, name) || !to.Create(target, name) || !CopyKeyTree(to.get(), from.get(), depth + 1, strict))
            return false;
    }
    return true;
}

}  // namespace portrest
