// The restore: delete the maker's nodes on LPT1 with their class keys, bring every recorded
// node back from its backup, put LPT.VXD back and remove the package's files.
#include <cstring>
#include <vector>

#include "portrest.h"
#include "regtree.h"
#include "win/file.h"
#include "win/inifile.h"
#include "win/sysinfo.h"

namespace portrest {

namespace {

using KeyPathList = std::vector<std::string>;  // list order: the newest element first

struct InfPaths {
    std::string own, variant;
};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string ShortPath(const std::string& path)
{
    char buf[MAX_PATH];
    DWORD n = GetShortPathNameA(path.c_str(), buf, sizeof buf);
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

std::string InfFolder() { return WindowsDir() + (InfInOtherFolder() ? "\\INF\\OTHER\\" : "\\INF\\"); }

std::string OwnInfPath()
{
    std::string path = InfFolder() + "QELLPT.INF";
    std::string s = ShortPath(path);
    return s.empty() ? path : s;
}

std::string VariantInfPath() { return ShortPath(InfFolder() + "MorvaQELLPT.INF"); }

// -1 when KXPTRST is missing, 0 after a help-mode restore ("1"), 1 otherwise.
int ReadRestoreMark(HKEY maker)
{
    std::string mark;
    if (!ReadText(maker, "KXPTRST", &mark))
        return -1;
    return SameNoCase(mark, "1") ? 0 : 1;
}

bool CollectLiveNode(HKEY live, const std::string& node, const std::string& id, KeyPathList* list)
{
    RegKey key;
    std::string hardwareKey;
    DWORD type = 0, size = 0;
    if (!key.Open(live, node) || RegQueryValueExA(key.get(), "HardWareKey", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    if (ReadText(key.get(), "HardWareKey", &hardwareKey) && hardwareKey.find(id) != std::string::npos)
        list->insert(list->begin(), "Enum\\" + hardwareKey);
    return true;
}

bool ScanLiveNodes(const std::string& id, KeyPathList* list)
{
    RegKey live;
    std::vector<std::string> nodes;
    if (!live.Open(HKEY_DYN_DATA, kLiveRoot) || !SubkeyNames(live.get(), &nodes))
        return false;
    for (const auto& node : nodes)
        if (!CollectLiveNode(live.get(), node, id, list))
            return false;
    return true;
}

std::vector<std::string> Items(const std::string& text)
{
    std::vector<std::string> items;
    size_t at = 0;
    while (true) {
        size_t comma = text.find(',', at);
        items.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos)
            return items;
        at = comma + 1;
    }
}

bool ReadLiveNodes(const std::string& ownInf, KeyPathList* list)
{
    char ids[1024];
    GetPrivateProfileStringA("Strings", "HDKEY", "NONE", ids, sizeof ids, ownInf.c_str());
    for (const auto& id : Items(ids))
        if (!id.empty() && !ScanLiveNodes(id, list))
            break;
    return !list->empty();
}

// The two lists of recorded nodes; every item must name a device node <bus>\<device>\<instance>,
// since the restore deletes what they name.
bool ReadHdKeyLists(HKEY maker, KeyPathList* oldList, KeyPathList* backupList)
{
    std::string oldText, newText;
    if (!ReadText(maker, "HdKeyOld", &oldText) || oldText.empty())
        return false;
    for (const auto& item : Items(oldText)) {
        if (!IsDeviceNodePath("Enum\\" + item))
            return false;
        oldList->insert(oldList->begin(), "Enum\\" + item);
    }
    if (!ReadText(maker, "HdKeyNew", &newText) || newText.empty())
        return false;
    for (const auto& item : Items(newText)) {
        RegKey key;
        if (!IsDeviceNodePath("Enum\\" + item) || !key.Open(HKEY_LOCAL_MACHINE, "Enum\\" + item))
            return false;
        backupList->insert(backupList->begin(), "Enum\\" + item);
    }
    return backupList->size() == oldList->size();
}

std::vector<std::string> Ancestors(const std::string& path)
{
    std::vector<std::string> out;
    for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
        out.push_back(path.substr(0, at));
    return out;
}

bool SameOrAncestor(const std::string& a, const std::string& b)
{
    if (SameNoCase(a, b))
        return true;
    for (const auto& up : Ancestors(b))
        if (SameNoCase(a, up))
            return true;
    return false;
}

bool IsOwnDeviceNode(HKEY key, std::string* classPath, bool* ours, bool* onLpt1)
{
    std::string desc, friendly, mfg, port, driver;
    if (!ReadText(key, "DeviceDesc", &desc) || !ReadText(key, "FRIENDLYNAME", &friendly) ||
        !ReadText(key, "Mfg", &mfg) || !ReadText(key, "PortName", &port) || !ReadText(key, "Driver", &driver) ||
        !IsClassReference(driver))
        return false;
    *ours = StartsWith(desc, "QEL") && StartsWith(friendly, "QEL") && SameNoCase(mfg, "MORVA");
    *onLpt1 = SameNoCase(port, "LPT1");
    *classPath = kClassRoot + driver;
    return true;
}

bool IsOwnClassKey(HKEY key, const InfPaths& inf, bool* ours, bool* variant)
{
    std::string portDriver, desc, infPath;
    *ours = *variant = false;
    bool readable = ReadText(key, "PortDriver", &portDriver) && ReadText(key, "DriverDesc", &desc) &&
                    ReadText(key, "InfPath", &infPath);
    if (!readable)
        return false;
    if (!SameNoCase(portDriver, "kxlpt.vxd") || !StartsWith(desc, "QEL"))
        return true;
    if (SameNoCase(infPath, FilePart(inf.own)))
        *ours = true;
    else if (!inf.variant.empty() && SameNoCase(infPath, FilePart(inf.variant)))
        *ours = *variant = true;
    return true;
}

// Whether a node and its class key are readable, and the node ours and on LPT1.
bool ReadNode(const std::string& node, const InfPaths& inf, std::string* classPath, bool* ours, bool* onLpt1,
              bool* variant)
{
    RegKey n, c;
    bool nodeOurs = false, classOurs = false;
    if (!n.Open(HKEY_LOCAL_MACHINE, node) || !IsOwnDeviceNode(n.get(), classPath, &nodeOurs, onLpt1) ||
        !c.Open(HKEY_LOCAL_MACHINE, *classPath) || !IsOwnClassKey(c.get(), inf, &classOurs, variant))
        return false;
    *ours = nodeOurs && classOurs;
    return true;
}

bool CheckKeyOverlap(const KeyPathList& oldList, const KeyPathList& backupList, const KeyPathList& live,
                     const InfPaths& inf)
{
    for (size_t i = 0; i < oldList.size(); ++i) {
        const std::string &o = oldList[i], &b = backupList[i];
        if (SameOrAncestor(o, b) || SameOrAncestor(b, o))
            return false;
        for (size_t j = i + 1; j < backupList.size(); ++j)
            if (SameOrAncestor(b, backupList[j]))
                return false;
        for (const auto& l : live) {
            if (!SameOrAncestor(l, b))
                continue;
            RegKey key;
            if (!key.Open(HKEY_LOCAL_MACHINE, l))
                return false;
            std::string cls;
            bool ours = false, onLpt1 = false, variant = false;
            if (ReadNode(l, inf, &cls, &ours, &onLpt1, &variant) && ours && onLpt1)
                return false;
        }
    }
    return true;
}

// Deletes a device node, and its class key when there is one; only keys of those shapes.
void DeleteNodeAndClass(const std::string& node, const std::string& classPath)
{
    if (IsDeviceNodePath(node))
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, node.c_str());
    if (!classPath.empty() && StartsWith(classPath, kClassRoot) &&
        IsClassReference(classPath.substr(std::strlen(kClassRoot))))
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, classPath.c_str());
}

bool RestoreDeviceNode(const std::string& oldNode, const std::string& backup)
{
    RegKey source, target;
    if (!source.Open(HKEY_LOCAL_MACHINE, backup) || !IsDeviceNodePath(oldNode))
        return false;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, oldNode.c_str());
    return target.Create(HKEY_LOCAL_MACHINE, oldNode) && CopyKeyTree(target.get(), source.get(), 0, false);
}

// The class key that the backup names, when it is another than classPath.
bool BackupClassKey(const std::string& backup, std::string* classPath)
{
    RegKey key;
    std::string driver;
    if (!key.Open(HKEY_LOCAL_MACHINE, backup) || !ReadText(key.get(), "Driver", &driver) || !IsClassReference(driver))
        return false;
    std::string named = kClassRoot + driver;
    *classPath = SameNoCase(named, *classPath) ? std::string() : named;
    return true;
}

void ScanEnumTree(const InfPaths& inf, bool* variantSeen)
{
    RegKey root;
    std::vector<std::string> buses;
    if (!root.Open(HKEY_LOCAL_MACHINE, "Enum") || !SubkeyNames(root.get(), &buses))
        return;
    for (const auto& bus : buses) {
        RegKey b;
        std::vector<std::string> devices;
        if (!b.Open(root.get(), bus) || !SubkeyNames(b.get(), &devices))
            return;
        for (const auto& device : devices) {
            RegKey d;
            std::vector<std::string> instances;
            if (!d.Open(b.get(), device) || !SubkeyNames(d.get(), &instances))
                break;
            // The names were read first: deleting an instance does not move the others.
            for (const auto& instance : instances) {
                std::string node = "Enum\\" + bus + "\\" + device + "\\" + instance, cls;
                bool ours = false, onLpt1 = false, variant = false;
                if (!ReadNode(node, inf, &cls, &ours, &onLpt1, &variant))
                    break;
                if (ours && variant)
                    *variantSeen = true;
                if (ours && onLpt1)
                    DeleteNodeAndClass(node, cls);
            }
        }
    }
}

void RemoveAtNextStart(const std::string& file)
{
    if (!DeleteFileA(file.c_str()) && FileExists(file))
        InsertWininitLine(file, "");
}

void RestoreLptVxd()
{
    std::string source = WindowsDir() + "\\QEPORT\\LPT.ORG", target = SystemDir() + "\\LPT.VXD";
    if (CopyFileA(source.c_str(), target.c_str(), FALSE)) {
        if (!DeleteFileA(source.c_str()))
            InsertWininitLine(source, "");
    } else if (FileExists(source)) {
        InsertWininitLine(source, target);
    }
}

void RemoveDriverFiles(const InfPaths& inf)
{
    std::string sys = SystemDir();
    std::vector<std::string> files = {sys + "\\KXLPT.VXD", sys + "\\QEPORT.HLP", sys + "\\QEPORT.CNT"};
    if (Switcher().mode & kModeHelp)
        files.push_back(sys + "\\KXUITBL.GID");
    files.push_back(inf.own);
    if (!inf.variant.empty())
        files.push_back(inf.variant);
    files.push_back(sys + "\\QELPT.INF");
    for (const auto& f : files)
        RemoveAtNextStart(f);
}

void DeleteSelf() { RemoveAtNextStart(SystemDir() + "\\PORTREST.EXE"); }

// False when it has closed and deleted the maker key.
bool FinishMakerKey(RegKey& maker)
{
    if (Switcher().mode & kModeHelp) {
        WriteText(maker.get(), "KXPTRST", "1");
        return true;
    }
    if (Switcher().mode & kModeUninst) {
        maker.Close();
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kMakerKey);
        return false;
    }
    return true;
}

}  // namespace

bool RestorePortDriver(HWND window)
{
    SwitcherState& s = Switcher();
    RegKey maker;
    if (!maker.Open(HKEY_LOCAL_MACHINE, kMakerKey))
        return false;
    if ((s.mode & kModeUninst) && (s.mode & kModeReboot)) {
        int mark = ReadRestoreMark(maker.get());
        if (mark == 0) {
            FinishMakerKey(maker);
            DeleteSelf();
            RebootNotice(window);
            return true;
        }
        if (mark < 0)
            return false;
    }
    InfPaths inf{OwnInfPath(), VariantInfPath()};
    KeyPathList live, oldList, backupList;
    if (!ReadLiveNodes(inf.own, &live) || !ReadHdKeyLists(maker.get(), &oldList, &backupList) ||
        !CheckKeyOverlap(oldList, backupList, live, inf))
        return false;

    bool variantSeen = false, lptRestore = false;
    for (const auto& node : live) {
        std::string cls;
        bool ours = false, onLpt1 = false, variant = false;
        if (!ReadNode(node, inf, &cls, &ours, &onLpt1, &variant))
            continue;
        if (ours && variant)
            variantSeen = true;
        if (ours && onLpt1) {
            DeleteNodeAndClass(node, cls);
            lptRestore = true;
        }
    }

    for (size_t i = 0; i < oldList.size(); ++i) {
        const std::string &o = oldList[i], &b = backupList[i];
        std::string cls;
        bool restore = true;
        RegKey node;
        bool nodeOurs = false, onLpt1 = false;
        if (node.Open(HKEY_LOCAL_MACHINE, o) && IsOwnDeviceNode(node.get(), &cls, &nodeOurs, &onLpt1)) {
            RegKey c;
            if (c.Open(HKEY_LOCAL_MACHINE, cls)) {
                bool classOurs = false, variant = false;
                IsOwnClassKey(c.get(), inf, &classOurs, &variant);
                bool ours = nodeOurs && classOurs;
                if (ours && variant)
                    variantSeen = true;
                if (!ours) {
                    // Windows has rebuilt the node: it stays, its backup goes.
                    restore = false;
                    if (!BackupClassKey(b, &cls))
                        cls.clear();
                }
            }
        }
        node.Close();
        if (restore && !RestoreDeviceNode(o, b))
            return false;
        DeleteNodeAndClass(b, cls);
    }

    ScanEnumTree(inf, &variantSeen);
    if (lptRestore)
        RestoreLptVxd();
    if (!variantSeen)
        inf.variant.clear();
    RemoveDriverFiles(inf);
    if (s.mode & kModeUninst)
        DeleteSelf();
    FinishMakerKey(maker);
    s.allowEndSession = true;
    if (s.mode & kModeReboot) {
        if (s.mode & kModeHelp)
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QEL");
        RebootNotice(window);
    }
    return true;
}

}  // namespace portrest
