// The install: find LPT1's device node, replace LPT.VXD, copy the INF and kxlpt.vxd, and
// switch the port to a new class key, keeping a copy of the untouched node.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "portrest.h"
#include "regtree.h"
#include "win/file.h"
#include "win/inifile.h"
#include "win/lzexpand.h"
#include "win/sysinfo.h"
#include "win/winver.h"

namespace portrest {

namespace {

std::string PackageInf() { return SystemDir() + "\\QELPTI.BPT"; }
std::string ExpandedInf() { return SystemDir() + "\\qelpt.inf"; }
std::string InfTarget()
{
    return WindowsDir() + (InfInOtherFolder() ? "\\inf\\other\\QELLPT.INF" : "\\inf\\QELLPT.INF");
}

std::string IniText(const char* section, const char* key, const std::string& file)
{
    char buf[1024];
    DWORD n = GetPrivateProfileStringA(section, key, "NONE", buf, sizeof buf, file.c_str());
    return std::string(buf, n);
}

std::string Parent(const std::string& path)
{
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string WithoutEnum(const std::string& path) { return path.substr(5); }

int StateOf(const std::string& portDriver)
{
    static const char* const kDrivers[] = {"lpt.vxd", "kxlpt.vxd", "epxlpt.vxd", "1284"};
    for (int i = 0; i < 4; ++i)
        if (SameNoCase(portDriver, kDrivers[i]))
            return i;
    return kOtherDriver;
}

bool AllDigits(const std::string& s, bool hex)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!(c >= '0' && c <= '9') && !(hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))))
            return false;
    return true;
}

// Orders names of digits by their value (never as raw text: "10000" is above "9999").
bool LessByValue(const std::string& a, const std::string& b)
{
    size_t za = a.find_first_not_of('0'), zb = b.find_first_not_of('0');
    std::string x = za == std::string::npos ? "" : a.substr(za), y = zb == std::string::npos ? "" : b.substr(zb);
    if (x.size() != y.size())
        return x.size() < y.size();
    for (size_t i = 0; i < x.size(); ++i) {
        char cx = char(std::toupper(static_cast<unsigned char>(x[i]))), cy = char(std::toupper(static_cast<unsigned char>(y[i])));
        if (cx != cy)
            return cx < cy;
    }
    return false;
}

// Counts a hexadecimal name up in place: 0 to 8 and A to E step, 9 becomes A, F becomes 0
// and carries to the left.
std::string CountUpHex(std::string name)
{
    for (size_t i = name.size(); i-- > 0;) {
        char& c = name[i];
        if ((c >= '0' && c <= '8') || (c >= 'A' && c <= 'E') || (c >= 'a' && c <= 'e')) {
            ++c;
            return name;
        }
        if (c == '9') {
            c = 'A';
            return name;
        }
        if (c == 'F' || c == 'f')
            c = '0';
    }
    return name;
}

std::string CountUpDecimal(const std::string& name)
{
    unsigned long long v = std::strtoull(name.c_str(), nullptr, 10) + 1;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llu", int(name.size()), v);
    return buf;
}

bool DriverDate(const std::string& file, std::string* text)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    FILETIME local{};
    SYSTEMTIME st{};
    if (!GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st))
        return false;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2d-%2d-%4d", st.wMonth, st.wDay, st.wYear);
    *text = buf;
    return true;
}

bool FixedVersion(const std::string& file, VS_FIXEDFILEINFO* info)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    if (!size)
        return false;
    std::vector<BYTE> data(size);
    void* value = nullptr;
    UINT len = 0;
    if (!GetFileVersionInfoA(file.c_str(), handle, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", &value, &len) || len < sizeof(VS_FIXEDFILEINFO))
        return false;
    std::memcpy(info, value, sizeof *info);
    return true;
}

// The versions of LPT.VXD that may be replaced: 4.0.0.x up to build 955 (with kxlpt.vxd
// already on the port, 955 itself is the replacement and stops the install).
bool MayReplace(const VS_FIXEDFILEINFO& v, int state)
{
    WORD msHigh = WORD(v.dwFileVersionMS >> 16), msLow = WORD(v.dwFileVersionMS);
    WORD lsHigh = WORD(v.dwFileVersionLS >> 16), lsLow = WORD(v.dwFileVersionLS);
    if (msHigh > 4 || msLow != 0 || lsHigh != 0 || lsLow > 955)
        return false;
    return !(state == kKxlptVxd && lsLow == 955);
}

}  // namespace

bool ReadPortValue(HKEY root, const std::string& path, const char* name, std::string* value)
{
    RegKey key;
    if (!key.Open(root, path))
        return false;
    for (DWORD i = 0;; ++i) {
        std::string valueName;
        DWORD type = 0;
        std::vector<BYTE> data;
        LSTATUS rc = EnumValue(key.get(), i, &valueName, &type, &data);
        if (rc != ERROR_SUCCESS)
            return false;
        if (!SameNoCase(valueName, name))
            continue;
        if (type != REG_SZ)
            return false;
        data.push_back(0);
        *value = reinterpret_cast<const char*>(data.data());
        return true;
    }
}

bool EnsureMakerKey(std::string* text)
{
    RegKey maker;
    bool existed = maker.Open(HKEY_LOCAL_MACHINE, kMakerKey);
    if (existed && ReadText(maker.get(), "KXPTRST", text))
        return true;
    maker.Close();
    RegKey software;
    if (!software.Open(HKEY_LOCAL_MACHINE, "SOFTWARE"))
        return false;
    // KXPTRST last: a key without it is made again by the next install.
    RegKey created;
    if (created.Create(HKEY_LOCAL_MACHINE, kMakerKey) && WriteText(created.get(), "HdKeyOld", "") &&
        WriteText(created.get(), "HdKeyNew", "") && WriteText(created.get(), "KXPTRST", "0")) {
        *text = "0";
        return true;
    }
    created.Close();
    if (!existed)
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kMakerKey);
    return false;
}

bool FindLptDevice()
{
    SwitcherState& s = Switcher();
    std::string mark;
    if (!EnsureMakerKey(&mark) || std::atoi(mark.c_str()) == 1)
        return false;
    std::string ids = IniText("Strings", "HDKEY", PackageInf());
    RegKey live;
    bool found = false;
    for (size_t at = 0; at <= ids.size() && !found;) {
        size_t comma = ids.find(',', at);
        std::string id = ids.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? ids.size() + 1 : comma + 1;
        if (id.empty() || !live.Open(HKEY_DYN_DATA, kLiveRoot))
            continue;
        std::vector<std::string> nodes;
        if (!SubkeyNames(live.get(), &nodes))
            continue;
        for (const auto& node : nodes) {
            std::string livePath = std::string(kLiveRoot) + "\\" + node, hardwareKey, port;
            if (!ReadPortValue(HKEY_DYN_DATA, livePath, "HardWareKey", &hardwareKey) ||
                hardwareKey.find("\\" + id) == std::string::npos)
                continue;
            std::string nodePath = "Enum\\" + hardwareKey;
            if (!IsDeviceNodePath(nodePath) || !ReadPortValue(HKEY_LOCAL_MACHINE, nodePath, "PORTNAME", &port) ||
                !SameNoCase(port, "LPT1"))
                continue;
            s.livePath = livePath;
            s.nodePath = nodePath;
            s.hardwareId = id;
            found = true;
            break;
        }
    }
    std::string port, driver, portDriver;
    if (!found || !ReadPortValue(HKEY_LOCAL_MACHINE, s.nodePath, "PORTNAME", &port) || !SameNoCase(port, "LPT1") ||
        !ReadPortValue(HKEY_LOCAL_MACHINE, s.nodePath, "Driver", &driver) || !IsClassReference(driver))
        return false;
    s.classPath = kClassRoot + driver;
    s.portState = ReadPortValue(HKEY_LOCAL_MACHINE, s.classPath, "PortDriver", &portDriver) ? StateOf(portDriver)
                                                                                           : kOtherDriver;
    s.descKey = s.hardwareId + ".DeviceDesc";
    return true;
}

bool LzCopyFile(const std::string& source, const std::string& target)
{
    // The expansion goes to a new file that then replaces the target, so a failed copy
    // leaves the target as it was. That file starts as a plain copy of the source, so that
    // it keeps the source's attributes (its mode) as a copied file does; the expansion then
    // overwrites its bytes.
    std::string part = target + ".new";
    std::string from = source, to = part;
    OFSTRUCT o1{}, o2{};
    if (!CopyFileA(source.c_str(), part.c_str(), FALSE)) {
        DeleteFileA(part.c_str());
        return false;
    }
    INT in = LZOpenFileA(from.data(), &o1, OF_READ);
    INT out = in < 0 ? -1 : LZOpenFileA(to.data(), &o2, OF_CREATE);
    if (out < 0) {
        if (in >= 0)
            LZClose(in);
        DeleteFileA(part.c_str());
        return false;
    }
    LONG copied = LZCopy(in, out);
    LZClose(in);
    LZClose(out);
    // The copy keeps the source's last-write time, so that a backup put back is the file it was.
    WIN32_FILE_ATTRIBUTE_DATA times{};
    bool timed = GetFileAttributesExA(source.c_str(), GetFileExInfoStandard, &times);
    HANDLE h = copied < 0 || !timed ? INVALID_HANDLE_VALUE
                                    : CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    bool ok = h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, nullptr, &times.ftLastWriteTime);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    if (!ok || !MoveFileExA(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(part.c_str());
        return false;
    }
    return true;
}

bool CopyInfAndDriver()
{
    std::string inf = ExpandedInf();
    if (!LzCopyFile(SystemDir() + "\\qelpti.bpt", inf))
        return false;
    std::string disks = IniText("SourceDisksNames", "1", inf) + "," + SystemDir();
    if (!WritePrivateProfileStringA("SourceDisksNames", "1", disks.c_str(), inf.c_str()))
        return false;
    if (!FileExists(inf) || !CopyFileA(inf.c_str(), InfTarget().c_str(), FALSE))
        return false;
    return LzCopyFile(SystemDir() + "\\qelpt.bpt", SystemDir() + "\\kxlpt.vxd");
}

bool NextKeyName(const std::string& path, bool instanceMode, std::string* newPath)
{
    std::string parent = Parent(path);
    if (instanceMode)
        parent = Parent(parent);
    RegKey key;
    std::vector<std::string> names, all;
    if (parent.empty() || !key.Open(HKEY_LOCAL_MACHINE, parent) || !SubkeyNames(key.get(), &names) || names.empty())
        return false;
    if (instanceMode) {
        for (const auto& device : names) {
            RegKey d;
            std::vector<std::string> instances;
            if (d.Open(key.get(), device) && SubkeyNames(d.get(), &instances))
                all.insert(all.end(), instances.begin(), instances.end());
        }
    } else {
        all = names;
    }
    std::string greatest;
    for (const auto& n : all)
        if (AllDigits(n, instanceMode) && (greatest.empty() || LessByValue(greatest, n)))
            greatest = n;
    if (greatest.empty())
        return false;
    auto taken = [&](const std::string& name) {
        for (const auto& n : all)
            if (SameNoCase(n, name))
                return true;
        return false;
    };
    std::string name = greatest;
    for (int tries = 0; tries < 0x10000; ++tries) {
        name = instanceMode ? CountUpHex(name) : CountUpDecimal(name);
        if (!taken(name)) {
            *newPath = (instanceMode ? Parent(path) : parent) + "\\" + name;
            return true;
        }
    }
    return false;
}

bool CopyKeyValues(const std::string& source, const std::string& target)
{
    RegKey from, to;
    if (!from.Open(HKEY_LOCAL_MACHINE, source) || !to.Create(HKEY_LOCAL_MACHINE, target))
        return false;
    DWORD copied = 0;
    // Every value must come across: a backup with values missing could not bring the node back.
    if (!CopyValues(from.get(), to.get(), &copied))
        return false;
    return copied > 0;
}

bool CopySubkeys(const std::string& node, const std::string& backup)
{
    RegKey from, to;
    std::vector<std::string> names;
    if (!from.Open(HKEY_LOCAL_MACHINE, node) || !SubkeyNames(from.get(), &names) || names.empty() ||
        !to.Create(HKEY_LOCAL_MACHINE, backup))
        return false;
    for (const auto& name : names) {
        RegKey sub, copy;
        // Each subkey with everything below it, as the restore copies it back.
        if (!sub.Open(from.get(), name) || !copy.Create(to.get(), name) ||
            !CopyKeyTree(copy.get(), sub.get(), 1, true))
            return false;
    }
    return true;
}

bool AppendListValue(const char* name, const std::string& item)
{
    RegKey maker;
    std::string old;
    if (!maker.Open(HKEY_LOCAL_MACHINE, kMakerKey))
        return false;
    DWORD type = 0, size = 0;
    bool present = RegQueryValueExA(maker.get(), name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    if (present && !ReadText(maker.get(), name, &old))
        return false;  // there, but not a list
    return WriteText(maker.get(), name, old.empty() ? item : old + "," + item);
}

namespace {

struct Lists {
    bool hadOld = false, hadNew = false;
    std::string oldList, newList;
};

bool ReadLists(Lists* lists)
{
    RegKey maker;
    if (!maker.Open(HKEY_LOCAL_MACHINE, kMakerKey))
        return false;
    lists->hadOld = ReadText(maker.get(), "HdKeyOld", &lists->oldList);
    lists->hadNew = ReadText(maker.get(), "HdKeyNew", &lists->newList);
    return true;
}

// Puts both lists back as they were before RecordSwitch; false when one could not be.
bool WriteLists(const Lists& lists)
{
    RegKey maker;
    if (!maker.Open(HKEY_LOCAL_MACHINE, kMakerKey))
        return false;
    bool ok = lists.hadOld ? WriteText(maker.get(), "HdKeyOld", lists.oldList)
                           : RegDeleteValueA(maker.get(), "HdKeyOld") == ERROR_SUCCESS;
    ok = (lists.hadNew ? WriteText(maker.get(), "HdKeyNew", lists.newList)
                       : RegDeleteValueA(maker.get(), "HdKeyNew") == ERROR_SUCCESS) &&
         ok;
    return ok;
}

// Both lists get their new item; on a failure the caller puts them back.
bool RecordSwitch(const std::string& node, const std::string& backup)
{
    return AppendListValue("HdKeyOld", WithoutEnum(node)) && AppendListValue("HdKeyNew", WithoutEnum(backup));
}

// A switch that stops on the way is taken back, so that a retry starts afresh and leaves no
// orphan class key or backup node: the node's values from its backup (when it was changed),
// the lists as they were, then the new keys. While the node may still name the new class
// key, or the lists the backup, the keys stay: a restore then undoes the switch.
void TakeBackSwitch(const std::string& node, const std::string& newClass, const std::string& backup,
                    const Lists* before, bool nodeChanged)
{
    if (nodeChanged) {
        RegKey from, to;
        if (!CopyKeyValues(backup, node) || !from.Open(HKEY_LOCAL_MACHINE, backup) || !to.Open(HKEY_LOCAL_MACHINE, node))
            return;
        // A value the node did not have goes again.
        for (const char* name : {"DeviceDesc", "FriendlyName", "Mfg"}) {
            LSTATUS rc = ERROR_SUCCESS;
            if (RegQueryValueExA(from.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND)
                rc = RegDeleteValueA(to.get(), name);
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
                return;
        }
    }
    if (before && !WriteLists(*before))
        return;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, backup.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, newClass.c_str());
}

}  // namespace

bool SwitchRegistry()
{
    SwitcherState& s = Switcher();
    if (s.portState == kKxlptVxd)
        return CopyInfAndDriver();
    if (!CopyInfAndDriver())
        return false;
    std::string newClass, backup, date;
    std::string target = InfTarget();
    std::string desc = IniText("Strings", s.descKey.c_str(), target);
    std::string section = IniText("MORVA", ("%" + s.descKey + "%").c_str(), target);
    section = section.substr(0, section.find(','));
    char shortPath[MAX_PATH];
    DWORD n = GetShortPathNameA(target.c_str(), shortPath, sizeof shortPath);
    if (!n || n >= sizeof shortPath || !DriverDate(target, &date) ||
        !NextKeyName(s.classPath, false, &newClass) || !NextKeyName(s.nodePath, true, &backup))
        return false;
    Lists before;
    if (!ReadLists(&before))
        return false;
    RegKey cls;
    bool made = CopyKeyValues(s.classPath, newClass) && cls.Open(HKEY_LOCAL_MACHINE, newClass) &&
                WriteText(cls.get(), "DriverDesc", desc) && WriteText(cls.get(), "InfPath", FilePart(shortPath)) &&
                WriteText(cls.get(), "DriverDate", date) && WriteText(cls.get(), "InfSection", section) &&
                WriteText(cls.get(), "PortDriver", "kxlpt.vxd") && CopyKeyValues(s.nodePath, backup) &&
                CopySubkeys(s.nodePath, backup);
    cls.Close();
    if (!made) {
        TakeBackSwitch(s.nodePath, newClass, backup, nullptr, false);
        return false;
    }
    // The switch is recorded before the node is changed, so that a restore can always undo it.
    if (!RecordSwitch(s.nodePath, backup)) {
        TakeBackSwitch(s.nodePath, newClass, backup, &before, false);
        return false;
    }
    // Driver first: a node changed only in part already names the new class key, by which
    // the restore knows the node for one of the maker's and brings it back from its backup.
    RegKey node;
    bool changed = node.Open(HKEY_LOCAL_MACHINE, s.nodePath) &&
                   WriteText(node.get(), "Driver", "Ports\\" + FilePart(newClass)) &&
                   WriteText(node.get(), "DeviceDesc", desc) && WriteText(node.get(), "FriendlyName", desc) &&
                   WriteText(node.get(), "Mfg", "MORVA");
    node.Close();
    if (!changed)
        TakeBackSwitch(s.nodePath, newClass, backup, &before, true);
    return changed;
}

namespace {

bool ReadWhole(const std::string& path, std::string* bytes)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bytes->clear();
    char buf[4096];
    DWORD got = 0;
    bool ok;
    while ((ok = ReadFile(h, buf, sizeof buf, &got, nullptr) != 0) && got > 0)
        bytes->append(buf, got);
    CloseHandle(h);
    return ok;
}

// Whether a file is the package's replacement (as shipped) rather than the system's driver.
bool IsPackageCopy(const std::string& file)
{
    std::string a, b;
    return ReadWhole(file, &a) && ReadWhole(SystemDir() + "\\qelpt.upd", &b) && a == b;
}

// LPT.VXD is backed up and replaced once the port is switched. The backup holds the system's
// own driver, never the package's copy: a port still on lpt.vxd backs up the driver in place,
// so that a backup left by an earlier run that did not finish gives way to it; a port already
// on kxlpt.vxd keeps the backup it has.
bool ReplaceLptVxd(DWORD found, const char* cur, const char* dest)
{
    std::string current = std::string(cur) + "\\lpt.vxd";
    std::string backup = WindowsDir() + "\\QEPORT\\lpt.org";
    bool backUp = Switcher().portState == kLptVxd || !FileExists(backup);
    // A restore that could not delete its backup has left that to the next start, which
    // would take the new backup with it.
    if (backUp && !IsPackageCopy(current) && (!LzCopyFile(current, backup) || !DropWininitDeletion(backup)))
        return false;
    if (found == VFF_FILEINUSE) {
        // Full paths: Windows resolves bare names in its own folder, not the system folder.
        return InsertWininitLine(SystemDir() + "\\qelpt.upd", current);
    }
    char tmp[MAX_PATH] = "";
    UINT tmpLen = sizeof tmp;
    DWORD result = VerInstallFileA(VIFF_DONTDELETEOLD, "qelpt.upd", "lpt.vxd", SystemDir().c_str(), dest, cur, tmp,
                                   &tmpLen);
    // A refused install keeps its temporary file beside the target.
    if ((result & VIF_TEMPFILE) && *tmp)
        DeleteFileA((std::string(dest) + "\\" + tmp).c_str());
    return result == 0;
}

}  // namespace

bool IsOwnDescription(const std::string& desc) { return desc.rfind("QEL", 0) == 0; }

bool InstallPortDriver()
{
    SwitcherState& s = Switcher();
    if (!FindLptDevice() || (s.portState != kLptVxd && s.portState != kKxlptVxd))
        return false;
    // A description the restore would not take for the maker's is refused before any change.
    if (s.portState == kLptVxd && !IsOwnDescription(IniText("Strings", s.descKey.c_str(), PackageInf())))
        return false;
    char cur[MAX_PATH] = "", dest[MAX_PATH] = "";
    UINT curLen = sizeof cur, destLen = sizeof dest;
    DWORD found = VerFindFileA(VFFF_ISSHAREDFILE, "lpt.vxd", WindowsDir().c_str(), SystemDir().c_str(), cur, &curLen,
                               dest, &destLen);
    std::string current = std::string(cur) + "\\lpt.vxd";
    VS_FIXEDFILEINFO version{};
    if (!*cur || !FixedVersion(current, &version) || !MayReplace(version, s.portState) ||
        (found != 0 && found != VFF_FILEINUSE))
        return false;
    // The switch first: a failure in it leaves the system's driver in its place.
    return SwitchRegistry() && ReplaceLptVxd(found, cur, dest);
}

}  // namespace portrest
