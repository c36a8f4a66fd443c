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

std::string WithoutEnumPrefix(const std::string& path) { return path.substr(5); }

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

// The live nodes of the package's hardware ids. None is no failure: an install that
// stopped before the INF was in place has left other things to undo.
void ReadLiveNodes(const std::string& ownInf, KeyPathList* list)
{
    char ids[1024];
    GetPrivateProfileStringA("Strings", "HDKEY", "NONE", ids, sizeof ids, ownInf.c_str());
    for (const auto& id : Items(ids))
        if (!id.empty() && !ScanLiveNodes(id, list))
            break;
}

// The two lists of recorded nodes; every item must name a device node <bus>\<device>\<instance>,
// since the restore deletes what they name. Two empty lists hold no pair (a fresh maker key).
bool ReadHdKeyLists(HKEY maker, KeyPathList* oldList, KeyPathList* backupList)
{
    std::string oldText, newText;
    // A key that an install left without KXPTRST, its last value, was made only in part and
    // records no pair.
    auto missing = [maker](const char* name) {
        return RegQueryValueExA(maker, name, nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND;
    };
    bool partKey = missing("KXPTRST");
    if ((!ReadText(maker, "HdKeyOld", &oldText) && !(partKey && missing("HdKeyOld"))) ||
        (!ReadText(maker, "HdKeyNew", &newText) && !(partKey && missing("HdKeyNew"))))
        return false;
    if (oldText.empty() || newText.empty())
        return oldText.empty() && newText.empty();
    for (const auto& item : Items(oldText)) {
        if (!IsDeviceNodePath("Enum\\" + item))
            return false;
        oldList->insert(oldList->begin(), "Enum\\" + item);
    }
    for (const auto& item : Items(newText)) {
        if (!IsDeviceNodePath("Enum\\" + item))
            return false;
        backupList->insert(backupList->begin(), "Enum\\" + item);
    }
    return backupList->size() == oldList->size();
}

std::string Parent(const std::string& path) { return path.substr(0, path.rfind('\\')); }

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

// How a recorded node stands: whether it must come back from its backup, and the class key
// to delete with the backup.
struct PairState {
    bool restore = true;
    std::string classPath;
};

PairState ReadPair(const std::string& o, const std::string& b, const std::string& pending, const InfPaths& inf,
                   bool* variantSeen)
{
    PairState p;
    RegKey node;
    bool nodeOurs = false, onLpt1 = false;
    std::string cls;
    if (!node.Open(HKEY_LOCAL_MACHINE, o) || !IsOwnDeviceNode(node.get(), &cls, &nodeOurs, &onLpt1))
        return p;
    RegKey c;
    if (!c.Open(HKEY_LOCAL_MACHINE, cls))
        return p;
    bool classOurs = false, variant = false;
    IsOwnClassKey(c.get(), inf, &classOurs, &variant);
    if (classOurs && variant)
        *variantSeen = true;
    // A node whose class key is the maker's is one of the maker's even when the install
    // stopped before it had written the node's other values; a node whose restore was under
    // way (pending) comes back again.
    if (classOurs) {
        p.classPath = cls;
        return p;
    }
    if (SameNoCase(WithoutEnumPrefix(o), pending))
        return p;
    // Windows has rebuilt the node: it stays, its backup goes.
    p.restore = false;
    if (!BackupClassKey(b, &cls))
        cls.clear();
    p.classPath = cls;
    return p;
}

// The pairs stand in no way that a restore could turn against keys it did not make: a backup
// is a sibling of its old node, no live node and no ancestor of a path of the lists; a pair
// whose backup is gone has been restored before (its old node is no more the maker's).
bool CheckKeyOverlap(const KeyPathList& oldList, const KeyPathList& backupList, const KeyPathList& live,
                     const InfPaths& inf)
{
    for (size_t i = 0; i < oldList.size(); ++i) {
        const std::string &o = oldList[i], &b = backupList[i];
        if (SameOrAncestor(o, b) || SameOrAncestor(b, o) || !SameNoCase(Parent(o), Parent(b)))
            return false;
        for (size_t j = i + 1; j < backupList.size(); ++j)
            if (SameOrAncestor(b, backupList[j]))
                return false;
        for (const auto& l : live)
            if (SameOrAncestor(l, b))
                return false;
        // A backup goes only once its node is back: a pending node without it is done.
        RegKey key;
        if (!key.Open(HKEY_LOCAL_MACHINE, b)) {
            bool unused = false;
            if (ReadPair(o, b, "", inf, &unused).restore)
                return false;
        }
    }
    return true;
}

bool DeleteKey(const std::string& path)
{
    LSTATUS rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// Deletes a device node and its class key when there is one; only keys of those shapes. The
// class key goes first: a node left behind then no longer reads as a live node of the maker,
// and a retry brings it back from its backup.
bool DeleteNodeAndClass(const std::string& node, const std::string& classPath)
{
    if (!classPath.empty() && StartsWith(classPath, kClassRoot) &&
        IsClassReference(classPath.substr(std::strlen(kClassRoot))) && !DeleteKey(classPath))
        return false;
    return !IsDeviceNodePath(node) || DeleteKey(node);
}

bool RestoreDeviceNode(const std::string& oldNode, const std::string& backup)
{
    RegKey source, target;
    if (!source.Open(HKEY_LOCAL_MACHINE, backup) || !IsDeviceNodePath(oldNode) || !DeleteKey(oldNode))
        return false;
    return target.Create(HKEY_LOCAL_MACHINE, oldNode) && CopyKeyTree(target.get(), source.get(), 0, false);
}


// False when a node of the maker could not be deleted.
bool ScanEnumTree(const InfPaths& inf, bool* variantSeen)
{
    RegKey root;
    std::vector<std::string> buses;
    if (!root.Open(HKEY_LOCAL_MACHINE, "Enum") || !SubkeyNames(root.get(), &buses))
        return true;
    for (const auto& bus : buses) {
        RegKey b;
        std::vector<std::string> devices;
        if (!b.Open(root.get(), bus) || !SubkeyNames(b.get(), &devices))
            return true;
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
                if (ours && onLpt1 && !DeleteNodeAndClass(node, cls))
                    return false;
            }
        }
    }
    return true;
}


// The system's driver comes back whenever its backup is there.
bool RestoreLptVxd()
{
    std::string source = WindowsDir() + "\\QEPORT\\LPT.ORG", target = SystemDir() + "\\LPT.VXD";
    if (!FileExists(source))
        return true;
    if (CopyFileA(source.c_str(), target.c_str(), FALSE))
        return DeleteFileA(source.c_str()) || InsertWininitLine(source, "");
    return InsertWininitLine(source, target);
}

bool RemoveDriverFiles(const InfPaths& inf)
{
    std::string sys = SystemDir();
    std::vector<std::string> files = {sys + "\\KXLPT.VXD", sys + "\\QEPORT.HLP", sys + "\\QEPORT.CNT"};
    if (Switcher().mode & kModeHelp)
        files.push_back(sys + "\\KXUITBL.GID");
    files.push_back(inf.own);
    if (!inf.variant.empty())
        files.push_back(inf.variant);
    files.push_back(sys + "\\QELPT.INF");
    bool ok = true;
    for (const auto& f : files)
        ok = RemoveAtNextStart(f) && ok;
    return ok;
}

bool DeleteSelf() { return RemoveAtNextStart(SystemDir() + "\\PORTREST.EXE"); }

constexpr char kPending[] = "HdKeyPending";

// The maker key after a restore: marked restored (help) or deleted (uninst, which closes
// it); false when that could not be done, so that the restore is not taken for finished.
bool FinishMakerKey(RegKey& maker)
{
    if (Switcher().mode & kModeHelp)
        return WriteText(maker.get(), "KXPTRST", "1");
    if (Switcher().mode & kModeUninst) {
        maker.Close();
        return DeleteKey(kMakerKey);
    }
    return true;
}

}  // namespace

bool RemoveAtNextStart(const std::string& file)
{
    return DeleteFileA(file.c_str()) || !FileExists(file) || InsertWininitLine(file, "");
}

bool RestorePortDriver(HWND window)
{
    SwitcherState& s = Switcher();
    RegKey maker;
    if (!maker.Open(HKEY_LOCAL_MACHINE, kMakerKey))
        return false;
    // An install stopped in its switch is taken back before the lists are read.
    if (!TakeBackUnfinishedSwitch())
        return false;
    if ((s.mode & kModeUninst) && (s.mode & kModeReboot)) {
        int mark = ReadRestoreMark(maker.get());
        if (mark == 0) {
            // The restart is offered only once the key and the program are gone (or the
            // program's deletion is left to that start).
            if (!RemoveCopyLeftovers(true) || !FinishMakerKey(maker) || !DeleteSelf())
                return false;
            RebootNotice(window);
            return true;
        }
        if (mark < 0)
            return false;
    }
    InfPaths inf{OwnInfPath(), VariantInfPath()};
    KeyPathList live, oldList, backupList;
    std::string pending;
    ReadText(maker.get(), kPending, &pending);
    ReadLiveNodes(inf.own, &live);
    if (!ReadHdKeyLists(maker.get(), &oldList, &backupList) ||
        !CheckKeyOverlap(oldList, backupList, live, inf))
        return false;

    // Every step that fails stops the restore with the maker key kept, so that a retry
    // finds what is left to undo.
    bool variantSeen = false;
    for (const auto& node : live) {
        std::string cls;
        bool ours = false, onLpt1 = false, variant = false;
        if (!ReadNode(node, inf, &cls, &ours, &onLpt1, &variant))
            continue;
        if (ours && variant)
            variantSeen = true;
        if (ours && onLpt1 && !DeleteNodeAndClass(node, cls))
            return false;
    }

    for (size_t i = 0; i < oldList.size(); ++i) {
        const std::string &o = oldList[i], &b = backupList[i];
        RegKey backup;
        if (!backup.Open(HKEY_LOCAL_MACHINE, b))
            continue;  // restored before
        backup.Close();
        PairState pair = ReadPair(o, b, pending, inf, &variantSeen);
        if (pair.restore) {
            // Marked while the node is rebuilt: a node copied only in part comes back again.
            if (!WriteText(maker.get(), kPending, WithoutEnumPrefix(o)) || !DeleteNodeAndClass("", pair.classPath) ||
                !RestoreDeviceNode(o, b) || !DeleteNodeAndClass(b, "") ||
                RegDeleteValueA(maker.get(), kPending) != ERROR_SUCCESS)
                return false;
            pending.clear();
        } else if (!DeleteNodeAndClass(b, pair.classPath)) {
            return false;
        }
    }

    if (!ScanEnumTree(inf, &variantSeen) || !RestoreLptVxd())
        return false;
    if (!variantSeen)
        inf.variant.clear();
    bool filesGone = RemoveCopyLeftovers(true);
    filesGone = RemoveDriverFiles(inf) && filesGone;
    if ((s.mode & kModeUninst) && !DeleteSelf())
        filesGone = false;
    if (!filesGone)
        return false;
    if (!FinishMakerKey(maker))
        return false;
    s.allowEndSession = true;
    if (s.mode & kModeReboot) {
        // The help mode's last change: a key left behind would block the next install, so a
        // failed deletion offers no restart and a retry finishes it.
        if ((s.mode & kModeHelp) && !DeleteKey("SOFTWARE\\QEL"))
            return false;
        RebootNotice(window);
    }
    return true;
}

}  // namespace portrest
