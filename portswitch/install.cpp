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
std::string DriverTarget() { return SystemDir() + "\\kxlpt.vxd"; }
std::string LptBackup() { return WindowsDir() + "\\QEPORT\\lpt.org"; }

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

std::string InfTarget()
{
    return WindowsDir() + (InfInOtherFolder() ? "\\inf\\other\\QELLPT.INF" : "\\inf\\QELLPT.INF");
}

std::vector<std::string> ExpansionTargets() { return {ExpandedInf(), DriverTarget(), LptBackup()}; }

bool LzCopyFile(const std::string& source, const std::string& target)
{
    // The expansion goes to a new file that then replaces the target, so a failed copy
    // leaves the target as it was. That file starts as a plain copy of the source, so that
    // it keeps the source's attributes (its mode) as a copied file does; the expansion then
    // overwrites its bytes.
    std::string part = target + kExpansionSuffix;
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
    return LzCopyFile(SystemDir() + "\\qelpt.bpt", DriverTarget());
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

// A switch under way is written down in the maker key before its first key is made, and
// crossed out once the node is switched, each in one registry save: the value names the
// item counts of both lists before the switch, the node, the new class key and the backup
// ("<old count>,<new count>,<node>,<class key>,<backup>"). Whatever stops the switch on the
// way, a failure or a kill at any moment, the next install or restore finds it and takes the
// switch back first: the node's values from its backup when the node names the new class
// key, the lists cut back to their counts, then the new keys. Each of these steps may be
// done again, so a take-back that is itself stopped is finished by the next run; while one
// step fails the value stays, and the run that found it changes nothing else.
constexpr char kSwitching[] = "HdKeySwitching";

struct SwitchNote {
    size_t oldCount = 0, newCount = 0;
    std::string node, newClass, backup;
};

std::vector<std::string> CommaItems(const std::string& text)
{
    std::vector<std::string> items;
    if (text.empty())
        return items;
    size_t at = 0;
    for (size_t comma; (comma = text.find(',', at)) != std::string::npos; at = comma + 1)
        items.push_back(text.substr(at, comma - at));
    items.push_back(text.substr(at));
    return items;
}

std::string JoinFirst(const std::vector<std::string>& items, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count && i < items.size(); ++i)
        out += (i ? "," : "") + items[i];
    return out;
}

bool ParseNote(const std::string& text, SwitchNote* note)
{
    std::vector<std::string> items = CommaItems(text);
    if (items.size() != 5 || !AllDigits(items[0], false) || !AllDigits(items[1], false) || items[0].size() > 4 ||
        items[1].size() > 4)
        return false;
    note->oldCount = std::strtoul(items[0].c_str(), nullptr, 10);
    note->newCount = std::strtoul(items[1].c_str(), nullptr, 10);
    note->node = items[2];
    note->newClass = items[3];
    note->backup = items[4];
    return IsDeviceNodePath(note->node) && IsDeviceNodePath(note->backup) &&
           note->newClass.rfind(kClassRoot, 0) == 0 && IsClassReference(note->newClass.substr(std::strlen(kClassRoot)));
}

bool DeleteKeyTree(const std::string& path)
{
    LSTATUS rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// The node's values as its backup holds them; a value the node did not have goes again.
bool PutNodeBack(const std::string& node, const std::string& backup)
{
    RegKey from, to;
    if (!CopyKeyValues(backup, node) || !from.Open(HKEY_LOCAL_MACHINE, backup) || !to.Open(HKEY_LOCAL_MACHINE, node))
        return false;
    for (const char* name : {"DeviceDesc", "FriendlyName", "Mfg"}) {
        if (RegQueryValueExA(from.get(), name, nullptr, nullptr, nullptr, nullptr) != ERROR_FILE_NOT_FOUND)
            continue;
        LSTATUS rc = RegDeleteValueA(to.get(), name);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            return false;
    }
    return true;
}

// A list of the maker key; a missing one is empty, one of another type no list.
bool ReadList(HKEY maker, const char* name, std::string* text)
{
    text->clear();
    return ReadText(maker, name, text) ||
           RegQueryValueExA(maker, name, nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
}

// A list cut back to its first `count` items; false when it could not be.
bool CutList(HKEY maker, const char* name, size_t count)
{
    std::string text;
    if (!ReadList(maker, name, &text))
        return false;
    std::vector<std::string> items = CommaItems(text);
    return items.size() <= count || WriteText(maker, name, JoinFirst(items, count));
}

}  // namespace

bool TakeBackUnfinishedSwitch()
{
    RegKey maker;
    if (!maker.Open(HKEY_LOCAL_MACHINE, kMakerKey))
        return true;
    std::string text;
    if (!ReadText(maker.get(), kSwitching, &text))
        return RegQueryValueExA(maker.get(), kSwitching, nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
    SwitchNote note;
    if (!ParseNote(text, &note))
        return false;
    RegKey node;
    std::string driver;
    bool switched = node.Open(HKEY_LOCAL_MACHINE, note.node) &&
                    ReadText(node.get(), "Driver", &driver) && SameNoCase(kClassRoot + driver, note.newClass);
    node.Close();
    return (!switched || PutNodeBack(note.node, note.backup)) && CutList(maker.get(), "HdKeyOld", note.oldCount) &&
           CutList(maker.get(), "HdKeyNew", note.newCount) && DeleteKeyTree(note.backup) &&
           DeleteKeyTree(note.newClass) && RegDeleteValueA(maker.get(), kSwitching) == ERROR_SUCCESS;
}

namespace {

// Writes down the switch about to begin (see kSwitching).
bool NoteSwitch(const std::string& newClass, const std::string& backup)
{
    SwitcherState& s = Switcher();
    RegKey maker;
    std::string oldList, newList;
    if (!maker.Open(HKEY_LOCAL_MACHINE, kMakerKey) || !ReadList(maker.get(), "HdKeyOld", &oldList) ||
        !ReadList(maker.get(), "HdKeyNew", &newList))
        return false;
    // A comma in a path would make it two items of a list.
    if ((s.nodePath + newClass + backup).find(',') != std::string::npos)
        return false;
    std::string note = std::to_string(CommaItems(oldList).size()) + "," + std::to_string(CommaItems(newList).size()) +
                       "," + s.nodePath + "," + newClass + "," + backup;
    return WriteText(maker.get(), kSwitching, note);
}

bool SwitchDone()
{
    RegKey maker;
    return maker.Open(HKEY_LOCAL_MACHINE, kMakerKey) && RegDeleteValueA(maker.get(), kSwitching) == ERROR_SUCCESS;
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
    if (!NoteSwitch(newClass, backup))
        return false;
    RegKey cls;
    bool made = CopyKeyValues(s.classPath, newClass) && cls.Open(HKEY_LOCAL_MACHINE, newClass) &&
                WriteText(cls.get(), "DriverDesc", desc) && WriteText(cls.get(), "InfPath", FilePart(shortPath)) &&
                WriteText(cls.get(), "DriverDate", date) && WriteText(cls.get(), "InfSection", section) &&
                WriteText(cls.get(), "PortDriver", "kxlpt.vxd") && CopyKeyValues(s.nodePath, backup) &&
                CopySubkeys(s.nodePath, backup);
    cls.Close();
    // The switch is recorded before the node is changed; Driver first, so that a node changed
    // only in part already names the new class key.
    RegKey node;
    bool changed = made && AppendListValue("HdKeyOld", WithoutEnum(s.nodePath)) &&
                   AppendListValue("HdKeyNew", WithoutEnum(backup)) && node.Open(HKEY_LOCAL_MACHINE, s.nodePath) &&
                   WriteText(node.get(), "Driver", "Ports\\" + FilePart(newClass)) &&
                   WriteText(node.get(), "DeviceDesc", desc) && WriteText(node.get(), "FriendlyName", desc) &&
                   WriteText(node.get(), "Mfg", "MORVA");
    node.Close();
    if (changed && SwitchDone())
        return true;
    TakeBackUnfinishedSwitch();
    return false;
}

namespace {

// LPT.VXD is backed up and replaced once the port is switched. The backup holds the system's
// own driver, never the package's copy: a port still on lpt.vxd backs up the driver in place,
// so that a backup left by an earlier run that did not finish gives way to it; a port already
// on kxlpt.vxd keeps the backup it has.
bool ReplaceLptVxd(DWORD found, const char* cur, const char* dest)
{
    std::string current = std::string(cur) + "\\lpt.vxd";
    std::string backup = LptBackup();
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
    if (!TakeBackUnfinishedSwitch() || !RemoveCopyLeftovers(false) || !FindLptDevice() ||
        (s.portState != kLptVxd && s.portState != kKxlptVxd))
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
    // The switch first: a failure in it leaves the system's driver in its place. The copies'
    // temporary files are written down before the first is made and go again at the end,
    // whatever the result; a note left without them is crossed out by the next run.
    if (!NoteCopying(dest))
        return false;
    bool done = SwitchRegistry() && ReplaceLptVxd(found, cur, dest);
    bool filesGone = false;
    RemoveCopyLeftovers(false, &filesGone);
    return done && filesGone;
}

}  // namespace portrest
