// Device-node properties of the Config Manager, read from the registry.
#include "win/cfgmgr.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "win/registry.h"

namespace {

// Maps a Config Manager property id to the value name read under the device's hardware key.
struct Property {
    ULONG id;
    const char* value;
    bool list;  // a comma-separated list delivered as REG_MULTI_SZ
};
const Property kProperties[] = {
    {CM_DRP_DEVICEDESC, "DeviceDesc", false}, {CM_DRP_HARDWAREID, "HardwareID", true},
    {CM_DRP_COMPATIBLEIDS, "CompatibleIDs", true}, {CM_DRP_CLASS, "Class", false},
    {CM_DRP_DRIVER, "Driver", false},          {CM_DRP_MFG, "Mfg", false},
};

// A text value of a key; false when missing or not text.
bool ReadText(HKEY root, const std::string& key, const char* name, std::string& out)
{
    HKEY k;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    // The first query learns only type and size; a value that is not text fails here.
    DWORD type = 0, size = 0;
    bool ok = RegQueryValueExA(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ);
    // One extra zero byte keeps the text terminated even when the stored value lacks its
    // terminator; strnlen stops at the first NUL, so a REG_MULTI_SZ yields only its first string.
    std::vector<BYTE> data(size + 1, 0);
    ok = ok && RegQueryValueExA(k, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
    RegCloseKey(k);
    if (ok)
        out.assign(reinterpret_cast<const char*>(data.data()), strnlen(reinterpret_cast<const char*>(data.data()), size));
    return ok;
}

}  // namespace

extern "C" {

CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST node, ULONG property, PULONG type, PVOID buffer, PULONG length,
                                            ULONG flags)
{
    if (!length)
        return CR_INVALID_POINTER;
    if (flags)
        return CR_INVALID_FLAG;
    const Property* p = nullptr;
    for (const Property& candidate : kProperties)
        if (candidate.id == property)
            p = &candidate;
    if (!p)
        return CR_INVALID_PROPERTY;
    char live[64];
    // Two steps: the live node under HKEY_DYN_DATA, named by eight hex digits (node 0x1A gives
    // "Config Manager\Enum\0000001A"), holds HardWareKey, and that path under
    // HKEY_LOCAL_MACHINE\Enum holds the property.
    std::snprintf(live, sizeof live, "Config Manager\\Enum\\%08X", node);
    std::string hardwareKey, text;
    if (!ReadText(HKEY_DYN_DATA, live, "HardWareKey", hardwareKey))
        return CR_NO_SUCH_DEVNODE;
    if (!ReadText(HKEY_LOCAL_MACHINE, "Enum\\" + hardwareKey, p->value, text))
        return CR_NO_SUCH_VALUE;
    std::vector<char> out(text.begin(), text.end());
    out.push_back(0);
    // A list turns each comma into a terminator and adds a final one: "A,B" becomes A\0B\0\0, five
    // bytes.
    if (p->list) {
        for (char& c : out)
            if (c == ',')
                c = 0;
        out.push_back(0);
    }
    if (type)
        *type = p->list ? REG_MULTI_SZ : REG_SZ;
    ULONG need = ULONG(out.size());
    // A null or short buffer gets the needed size and CR_BUFFER_SMALL, so callers can ask for the
    // size first.
    if (!buffer || *length < need) {
        *length = need;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, out.data(), need);
    *length = need;
    return CR_SUCCESS;
}

}  // extern "C"
