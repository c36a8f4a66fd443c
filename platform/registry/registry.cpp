// The registry: one tree per hive, kept in "<sandbox root>/registry.txt". Every call holds
// the store's lock file ("registry.lock") across programs, re-reads the file when another
// program changed it (its generation, in the first line, or the file itself differs) and
// writes it back after a change, so no program's write is lost.
#include "win/registry.h"
#include "registry_control.h"
#include "win/registry_keys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "win/codepage.h"
#include "win/kernel.h"
#include "win/sandbox.h"

namespace {

// Data are raw bytes; text types hold UTF-16, since the ANSI setters convert before storing.
struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Children are held by unique_ptr so a Node* stays valid when a sibling is added.
struct Node {
    std::u16string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Node>> children;
};

// A handle keeps the key's path rather than a Node*, because Load rebuilds the tree and DeleteKey
// frees nodes; each use finds the node again by path, so a deleted key's handle fails with
// ERROR_INVALID_HANDLE.
struct OpenKey {
    std::vector<std::u16string> path;  // hive name first
};

// By the low bits of the predefined keys; the performance-data hive is not kept.
const char16_t* const kHives[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER",   u"HKEY_LOCAL_MACHINE",
                                  u"HKEY_USERS",        nullptr,                u"HKEY_CURRENT_CONFIG",
                                  u"HKEY_DYN_DATA"};
// Predefined keys map to kHives[handle - 0x80000000]; the null entry makes that predefined key
// unknown to PathOf.
constexpr uintptr_t kHiveCount = sizeof kHives / sizeof kHives[0];

// Upper-cases ASCII letters and the Latin-1 letters à to þ except ÷ by subtracting 0x20, so 'é'
// (0xE9) becomes 'É' (0xC9); every other character is returned unchanged.
char16_t Fold(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return char16_t(c - 0x20);
    return c;
}

bool SameName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// The store

struct Store {
    // Recursive, so one thread may hold it across nested Locked scopes.
    std::recursive_mutex lock;
    Node top;  // children are the hives
    std::string file;
    unsigned long long generation = 0;  // of the file's contents that the tree holds
    struct stat seen {};                 // the file as last read or written
    bool loaded = false;
    // Every live OpenKey; a handle is used only when it is in this set, so a closed or foreign
    // handle is rejected without being dereferenced.
    std::unordered_set<OpenKey*> handles;
    int lockFd = -1;      // the lock file of `file`'s folder
    std::string lockPath;
    int depth = 0;        // nesting of Locked scopes in this program
    std::string damage;   // what is wrong with the file, when it cannot be read whole
};

Store& S()
{
    // Allocated once and never destroyed, so calls made during program exit still find the store.
    static Store* s = new Store;
    return *s;
}

// Works on the UTF-8 bytes: a quote, backslash, percent, ']' or control byte becomes %XX, since
// these would end a value name, split a key path, start an escape or end a key line. A key named
// "a]b" is written as "a%5Db".
std::string Escape(const std::u16string& name)
{
    std::string u = hxt::Utf16ToUtf8(name), out;
    for (unsigned char c : u) {
        if (c == '"' || c == '\\' || c == '%' || c == ']' || c < 0x20) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

int HexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Turns %XX back into a byte; a '%' without two hex digits after it is kept as it is.
std::u16string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out += char(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return hxt::Utf8ToUtf16(out);
}

Node* Child(Node* n, const std::u16string& name)
{
    for (auto& c : n->children)
        if (SameName(c->name, name))
            return c.get();
    return nullptr;
}

Node* AddChild(Node* n, const std::u16string& name)
{
    n->children.push_back(std::make_unique<Node>());
    n->children.back()->name = name;
    return n->children.back().get();
}

// A key gets its own [path] line only when it has values or no children; a key with children but
// no values comes back from its descendants' lines, since Load adds missing keys along each path.
void WriteNode(std::ostream& out, const Node& n, const std::string& path)
{
    if (!n.values.empty() || n.children.empty())
        out << "[" << path << "]\n";
    for (const auto& v : n.values) {
        // Each value is written as "name"=type:hex, two upper-case hex digits per byte, so bytes
        // 0x41 0x00 become 4100.
        out << "\"" << Escape(v.name) << "\"=" << v.type << ":";
        static const char* hex = "0123456789ABCDEF";
        for (BYTE b : v.data)
            out << hex[b >> 4] << hex[b & 15];
        out << "\n";
    }
    for (const auto& c : n.children)
        WriteNode(out, *c, path + "\\" + Escape(c->name));
}

// Writes the tree as a new file renamed into place; false (the tree then re-read) when it
// cannot be written.
bool Save(Store& s)
{
    // The new file carries the next generation, which becomes the tree's only once the rename
    // succeeds; empty hives are left out and come back from ResetTree on load.
    std::ostringstream out;
    out << "HXTREG 1 " << s.generation + 1 << "\n";
    for (const auto& hive : s.top.children)
        if (!hive->children.empty() || !hive->values.empty())
            WriteNode(out, *hive, Escape(hive->name));
    std::string tmp = s.file + ".tmp";
    // A failure reported by the sandbox is handled like a failed write: nothing is written and the
    // tree is marked for reloading.
    if (hxt::sandbox::RegistrySaveFails()) {
        s.loaded = false;
        return false;
    }
    bool ok;
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << out.str();
        f.flush();
        ok = bool(f);
    }
    // Writing a temporary file and renaming it over the old one means another program never reads
    // a half-written file.
    if (ok && std::rename(tmp.c_str(), s.file.c_str()) == 0) {
        ++s.generation;
        // Recording the new file's identity and time lets Refresh see that this program's own
        // write needs no reload.
        stat(s.file.c_str(), &s.seen);
        return true;
    }
    std::remove(tmp.c_str());
    s.loaded = false;  // the tree holds a change the file does not
    return false;
}

// The generation in a file's first line; 0 for a missing file or one without it.
unsigned long long FileGeneration(const std::string& file)
{
    // A first line of "HXTREG 1 7" gives 7; anything after the number is ignored.
    std::ifstream f(file, std::ios::binary);
    std::string magic, version;
    unsigned long long generation = 0;
    if (f >> magic >> version) {
        std::string rest;
        std::getline(f, rest);
        generation = std::strtoull(rest.c_str(), nullptr, 10);
    }
    return generation;
}

// Leaves the top holding the six named hives, each empty.
void ResetTree(Store& s)
{
    s.top.children.clear();
    for (const char16_t* h : kHives)
        if (h)
            AddChild(&s.top, h);
}

// Reads the file into the tree. A file that cannot be read whole (cut inside a value, a
// character that is not a hex digit, a line of no kind) leaves `damage` saying where and
// what; every call answers ERROR_BADDB then, as for a damaged registry database.
void Load(Store& s)
{
    // Starting from empty hives, a missing or unopenable file loads as an empty registry with
    // generation 0 and no damage.
    ResetTree(s);
    s.damage.clear();
    std::ifstream f(s.file, std::ios::binary);
    std::string line;
    s.generation = 0;
    size_t number = 1;
    // Only the first problem is kept, so the message points at where reading first went wrong.
    auto damaged = [&](const std::string& what) {
        if (s.damage.empty())
            s.damage = "line " + std::to_string(number) + ": " + what;
    };
    if (std::getline(f, line)) {
        if (line.rfind("HXTREG 1", 0) == 0)
            s.generation = std::strtoull(line.c_str() + 8, nullptr, 10);
        else
            damaged("no \"HXTREG 1\" first line");
        // A first line without a line end counts as damage too, since every saved line has one.
        if (f.eof())
            damaged("the file ends inside its first line");
    }
    Node* cur = nullptr;
    while (std::getline(f, line)) {
        ++number;
        // Every line the registry writes ends with its line end: one without was cut.
        if (f.eof())
            damaged("the file ends inside this line (it was cut short)");
        if (line.empty())
            continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            cur = &s.top;
            std::string path = line.substr(1, line.size() - 2);
            size_t start = 0;
            // Each backslash part is unescaped and looked up case-insensitively; missing keys
            // below the hive are added, but an unknown hive leaves cur null, so a value line after
            // it counts as damage.
            while (cur && start <= path.size()) {
                size_t end = path.find('\\', start);
                if (end == std::string::npos)
                    end = path.size();
                std::u16string part = Unescape(path.substr(start, end - start));
                Node* next = Child(cur, part);
                cur = next ? next : (cur == &s.top ? nullptr : AddChild(cur, part));
                start = end + 1;
            }
        } else if (cur && line.size() > 2 && line[0] == '"') {
            // The value name ends at the first "= and the data start after the first ':' past it;
            // the type is the decimal number between them.
            size_t close = line.find("\"=", 1);
            size_t colon = close == std::string::npos ? close : line.find(':', close + 2);
            if (colon == std::string::npos) {
                damaged("a value without its type and data");
                continue;
            }
            Value v;
            v.name = Unescape(line.substr(1, close - 1));
            v.type = DWORD(std::strtoul(line.c_str() + close + 2, nullptr, 10));
            const std::string name = line.substr(1, close - 1);
            // An odd count of hex characters means the last byte was cut; the pairs before it are
            // still read.
            if ((line.size() - colon - 1) % 2)
                damaged("the data of value \"" + name + "\" is cut inside a byte");
            for (size_t i = colon + 1; i + 1 < line.size(); i += 2) {
                const int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
                if (hi < 0 || lo < 0) {
                    damaged("'" + std::string(1, hi < 0 ? line[i] : line[i + 1]) + "' in the data of value \"" +
                            name + "\" is not a hex digit");
                    break;
                }
                v.data.push_back(BYTE(hi * 16 + lo));
            }
            // The value is kept even after damage, since any damage makes every later value call
            // answer ERROR_BADDB before its data could be served.
            cur->values.push_back(std::move(v));
        } else {
            damaged("a line that is neither a key nor a value");
        }
    }
    if (!s.damage.empty())
        s.damage = s.file + " is damaged (" + s.damage + ")";
}

// Brings the tree up to date with the file of the current sandbox root (the lock held).
void Refresh(Store& s)
{
    // A change of sandbox root switches to that root's file.
    std::string file = hxt::sandbox::Root() + "/registry.txt";
    struct stat now {};
    // A missing file compares as all zeros.
    if (stat(file.c_str(), &now) != 0)
        now = {};
    bool same = now.st_ino == s.seen.st_ino && now.st_size == s.seen.st_size &&
                now.st_mtim.tv_sec == s.seen.st_mtim.tv_sec && now.st_mtim.tv_nsec == s.seen.st_mtim.tv_nsec;
    // The tree is reused only when it is loaded, comes from this file, and the file's inode, size,
    // modification time and first-line generation all match what was last read or written;
    // otherwise it is read again.
    if (s.loaded && file == s.file && same && FileGeneration(file) == s.generation)
        return;
    s.file = file;
    s.seen = now;
    Load(s);
    s.loaded = true;
}

// Holds the store for one call: this program's lock, and the lock file across programs.
class Locked {
public:
    // Taken at the start of every registry call. Only the outermost scope in this program opens
    // the lock file, waits for the exclusive flock and refreshes the tree; nested scopes only
    // count depth.
    explicit Locked(Store& s) : s_(s), g_(s.lock)
    {
        if (s_.depth++ > 0)
            return;
        std::string path = hxt::sandbox::Root() + "/registry.lock";
        // A new sandbox root means a new lock file, so the old descriptor is closed and the new
        // file opened, created when missing.
        if (path != s_.lockPath) {
            if (s_.lockFd >= 0)
                close(s_.lockFd);
            s_.lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            s_.lockPath = path;
        }
        // The wait for the lock is retried when a signal interrupts it.
        while (s_.lockFd >= 0 && flock(s_.lockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
        Refresh(s_);
    }
    ~Locked()
    {
        // Members are destroyed after this body, so the file lock is released while this program's
        // mutex is still held.
        if (--s_.depth == 0 && s_.lockFd >= 0)
            flock(s_.lockFd, LOCK_UN);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Store& s_;
    // Declared after s_, so the mutex is locked before the constructor body runs.
    std::lock_guard<std::recursive_mutex> g_;
};

// ---------------------------------------------------------------------------------------
// Keys

bool PathOf(HKEY key, std::vector<std::u16string>& path)
{
    // Predefined keys are 0x80000000 plus an index into kHives; any other value counts as an
    // OpenKey only when registered in handles.
    auto v = reinterpret_cast<uintptr_t>(key);
    if (v >= 0x80000000u && v < 0x80000000u + kHiveCount) {
        if (!kHives[v - 0x80000000u])
            return false;
        path = {kHives[v - 0x80000000u]};
        return true;
    }
    auto* k = reinterpret_cast<OpenKey*>(key);
    if (!S().handles.count(k))
        return false;
    path = k->path;
    return true;
}

// Splits on backslashes and drops empty parts, so "Software\\X\" adds Software and X, and an empty
// subkey names the key itself.
void AppendSubKey(std::vector<std::u16string>& path, const std::u16string& sub)
{
    size_t start = 0;
    while (start <= sub.size()) {
        size_t end = sub.find(u'\\', start);
        if (end == std::u16string::npos)
            end = sub.size();
        if (end > start)
            path.push_back(sub.substr(start, end - start));
        start = end + 1;
    }
}

// The path of a subkey of an open key; false for an unknown key.
bool FullPath(HKEY key, const std::u16string& sub, std::vector<std::u16string>& path)
{
    if (!PathOf(key, path))
        return false;
    AppendSubKey(path, sub);
    return true;
}

// Walks the path from the top, adding a missing key only when create is set and only below the
// hive level, so no hive is ever made. With {HKEY_LOCAL_MACHINE, A, B} and only A present, B is
// added and *created set; without create the result is null.
Node* Find(const std::vector<std::u16string>& path, bool create, bool* created = nullptr)
{
    Node* n = &S().top;
    for (size_t i = 0; i < path.size() && n; ++i) {
        Node* next = Child(n, path[i]);
        if (!next && create && i > 0) {
            next = AddChild(n, path[i]);
            if (created)
                *created = true;
        }
        n = next;
    }
    return n;
}

Node* NodeOf(HKEY key)
{
    std::vector<std::u16string> path;
    return PathOf(key, path) ? Find(path, false) : nullptr;
}

Value* FindValue(Node* n, const std::u16string& name)
{
    for (auto& v : n->values)
        if (SameName(v.name, name))
            return &v;
    return nullptr;
}

// Behind every open and create call: the path is built from the parent's path, a created key is
// saved before a handle is made, and the handle is registered in handles.
LSTATUS OpenOrCreate(HKEY key, const std::u16string& sub, bool create, PHKEY result, LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    Store& s = S();
    Locked g(s);
    // A damaged file fails the call until the file changes and reads whole.
    if (!s.damage.empty())
        return ERROR_BADDB;
    std::vector<std::u16string> path;
    if (!FullPath(key, sub, path))
        return ERROR_INVALID_HANDLE;
    bool created = false;
    if (!Find(path, create, &created))
        return ERROR_FILE_NOT_FOUND;
    // A key that already existed causes no write.
    if (created && !Save(s))
        return ERROR_WRITE_FAULT;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    // Memory that runs out here fails the call and keeps no half-made handle.
    try {
        // make_unique owns the key until insert has succeeded, so a failing insert frees it;
        // release hands ownership to the handle only at the end.
        auto k = std::make_unique<OpenKey>(OpenKey{std::move(path)});
        s.handles.insert(k.get());
        *result = reinterpret_cast<HKEY>(k.release());
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Values, in UTF-16 form; the ANSI calls convert texts.

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Converts code-page text, terminator included when size counts it, to UTF-16 bytes, two per
// character.
std::vector<BYTE> AnsiToWideData(const BYTE* data, DWORD size)
{
    std::u16string w = hxt::CodePageToUtf16(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<BYTE> out(w.size() * 2);
    std::memcpy(out.data(), w.data(), out.size());
    return out;
}

std::vector<BYTE> WideToAnsiData(const std::vector<BYTE>& data)
{
    // An odd trailing byte is dropped.
    std::u16string w(data.size() / 2, u'\0');
    std::memcpy(w.data(), data.data(), w.size() * 2);
    std::string a = hxt::Utf16ToCodePage(w);
    return std::vector<BYTE>(a.begin(), a.end());
}

// Copies data out with two-call sizing.
LSTATUS Deliver(const std::vector<BYTE>& data, DWORD type, LPDWORD typeOut, LPBYTE out, LPDWORD size)
{
    // The type is reported even when the data do not fit.
    if (typeOut)
        *typeOut = type;
    // Without size, only a type query is allowed; a buffer without a size is
    // ERROR_INVALID_PARAMETER.
    if (!size)
        return out ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD need = DWORD(data.size());
    // A null buffer asks for the size and gets ERROR_SUCCESS; a buffer that is too small gets the
    // needed size and ERROR_MORE_DATA, so 8 bytes of data against *size 4 set *size to 8.
    if (out && *size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    if (out && need)
        std::memcpy(out, data.data(), need);
    *size = need;
    return ERROR_SUCCESS;
}

// Runs an action on the node of an open key, the store locked and up to date.
template <typename F>
LSTATUS WithNode(HKEY key, F action)
{
    // The node is found by the key's path after the refresh, so a key deleted by another program
    // fails with ERROR_INVALID_HANDLE.
    Store& s = S();
    Locked g(s);
    if (!s.damage.empty())
        return ERROR_BADDB;
    Node* n = NodeOf(key);
    return n ? action(*n) : LSTATUS(ERROR_INVALID_HANDLE);
}

LSTATUS DeliverValue(const Value& v, bool ansi, LPDWORD type, LPBYTE data, LPDWORD size)
{
    // ANSI callers get text types converted to the code page, so the size they see is that of the
    // converted text, not of the stored UTF-16.
    return Deliver(ansi && IsText(v.type) ? WideToAnsiData(v.data) : v.data, v.type, type, data, size);
}

LSTATUS QueryValue(HKEY key, const std::u16string& name, LPDWORD type, LPBYTE data, LPDWORD size, bool ansi)
{
    return WithNode(key, [&](Node& n) {
        Value* v = FindValue(&n, name);
        return v ? DeliverValue(*v, ansi, type, data, size) : LSTATUS(ERROR_FILE_NOT_FOUND);
    });
}

LSTATUS SetValue(HKEY key, const std::u16string& name, DWORD type, std::vector<BYTE> data)
{
    return WithNode(key, [&](Node& n) {
        if (&n == &S().top)
            return LSTATUS(ERROR_INVALID_HANDLE);
        Value* v = FindValue(&n, name);
        if (!v) {
            // A new value is appended, so enumeration follows the order values were added.
            n.values.push_back(Value{name, type, {}});
            v = &n.values.back();
        }
        v->type = type;
        v->data = std::move(data);
        // A failed save leaves the change in memory but marks the tree for reloading, so the next
        // call sees the file's state again.
        return LSTATUS(Save(S()) ? ERROR_SUCCESS : ERROR_WRITE_FAULT);
    });
}

LSTATUS DeleteValue(HKEY key, const std::u16string& name)
{
    return WithNode(key, [&](Node& n) {
        for (auto it = n.values.begin(); it != n.values.end(); ++it) {
            if (SameName(it->name, name)) {
                n.values.erase(it);
                return LSTATUS(Save(S()) ? ERROR_SUCCESS : ERROR_WRITE_FAULT);
            }
        }
        return LSTATUS(ERROR_FILE_NOT_FOUND);
    });
}

LSTATUS DeleteKey(HKEY key, const std::u16string& sub)
{
    Store& s = S();
    Locked g(s);
    if (!s.damage.empty())
        return ERROR_BADDB;
    std::vector<std::u16string> path;
    if (!FullPath(key, sub, path))
        return ERROR_INVALID_HANDLE;
    // A path of one part is a hive, which cannot be deleted.
    if (path.size() < 2)
        return ERROR_ACCESS_DENIED;
    std::u16string last = path.back();
    path.pop_back();
    Node* parent = Find(path, false);
    if (!parent)
        return ERROR_FILE_NOT_FOUND;
    for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
        if (SameName((*it)->name, last)) {
            // Erasing the child frees its whole subtree; value and enumeration calls on handles to
            // any of those keys fail with ERROR_INVALID_HANDLE until such a key exists again.
            parent->children.erase(it);
            return Save(s) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

// Copies a name into a character buffer of *len characters; *len becomes the length.
template <typename Ch>
LSTATUS DeliverName(const std::basic_string<Ch>& name, Ch* out, LPDWORD len)
{
    // *len counts characters and must leave room for the terminator: "Run" needs at least 4, after
    // which *len becomes 3; on ERROR_MORE_DATA it is left unchanged.
    if (!out || !len)
        return ERROR_INVALID_PARAMETER;
    if (*len < name.size() + 1)
        return ERROR_MORE_DATA;
    std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(Ch));
    *len = DWORD(name.size());
    return ERROR_SUCCESS;
}

// The name of an entry in the caller's character width.
template <typename Ch>
LSTATUS DeliverEntryName(const std::u16string& w, Ch* name, LPDWORD len)
{
    // ANSI callers get the code-page form, so *len is measured in its bytes.
    if constexpr (sizeof(Ch) == 1)
        return DeliverName(hxt::Utf16ToCodePage(w), name, len);
    else
        return DeliverName(w, name, len);
}

// The index follows the order keys were added or loaded; an index past the end is
// ERROR_NO_MORE_ITEMS.
template <typename Ch>
LSTATUS EnumKey(HKEY key, DWORD index, Ch* name, LPDWORD len)
{
    return WithNode(key, [&](Node& n) {
        if (index >= n.children.size())
            return LSTATUS(ERROR_NO_MORE_ITEMS);
        return DeliverEntryName(n.children[index]->name, name, len);
    });
}

template <typename Ch>
LSTATUS EnumValue(HKEY key, DWORD index, Ch* name, LPDWORD len, LPDWORD type, LPBYTE data, LPDWORD size)
{
    return WithNode(key, [&](Node& n) {
        if (index >= n.values.size())
            return LSTATUS(ERROR_NO_MORE_ITEMS);
        const Value& v = n.values[index];
        // The name is delivered first; when it does not fit, no type or data are written.
        LSTATUS r = DeliverEntryName(v.name, name, len);
        if (r != ERROR_SUCCESS)
            return r;
        return DeliverValue(v, sizeof(Ch) == 1, type, data, size);
    });
}

// A null name becomes the empty name, which is the key's default value.
std::u16string W(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }
std::u16string A(LPCSTR s) { return s ? hxt::CodePageToUtf16(s) : std::u16string(); }

}  // namespace

namespace hxt::test {

std::string RegistryDamage()
{
    // Going through Locked refreshes the tree first, so the report matches the file as it is now.
    Store& s = S();
    Locked g(s);
    return s.damage;
}

}  // namespace hxt::test

extern "C" {

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub, DWORD, REGSAM, PHKEY result)
{
    return OpenOrCreate(key, W(sub), false, result, nullptr);
}
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub, DWORD, REGSAM, PHKEY result)
{
    return OpenOrCreate(key, A(sub), false, result, nullptr);
}
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub, DWORD, LPWSTR, DWORD, REGSAM, void*, PHKEY result, LPDWORD disp)
{
    return OpenOrCreate(key, W(sub), true, result, disp);
}
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub, DWORD, LPSTR, DWORD, REGSAM, void*, PHKEY result, LPDWORD disp)
{
    return OpenOrCreate(key, A(sub), true, result, disp);
}

LSTATUS RegCloseKey(HKEY key)
{
    // Predefined keys are never allocated, so closing them always succeeds.
    auto v = reinterpret_cast<uintptr_t>(key);
    if (v >= 0x80000000u && v < 0x80000000u + kHiveCount)
        return ERROR_SUCCESS;
    Store& s = S();
    // Only the in-process mutex is taken: closing touches only the handle set, not the file.
    std::lock_guard g(s.lock);
    auto* k = reinterpret_cast<OpenKey*>(key);
    // A handle not in the set, including one already closed, is ERROR_INVALID_HANDLE and is not
    // deleted.
    if (!s.handles.erase(k))
        return ERROR_INVALID_HANDLE;
    delete k;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size)
{
    return QueryValue(key, W(name), type, data, size, false);
}
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size)
{
    return QueryValue(key, A(name), type, data, size, true);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    // Null data are allowed only with size 0, which stores an empty value.
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    return SetValue(key, W(name), type, std::vector<BYTE>(data, data + size));
}
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    // Text types are converted to UTF-16 before storing, so both setters keep the same form.
    return SetValue(key, A(name), type,
                    IsText(type) ? AnsiToWideData(data, size) : std::vector<BYTE>(data, data + size));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) { return DeleteValue(key, W(name)); }
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) { return DeleteValue(key, A(name)); }
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR sub) { return DeleteKey(key, W(sub)); }
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR sub) { return DeleteKey(key, A(sub)); }

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD len, LPDWORD, LPWSTR, LPDWORD, void*)
{
    return EnumKey(key, index, name, len);
}
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD len, LPDWORD, LPSTR, LPDWORD, void*)
{
    return EnumKey(key, index, name, len);
}
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD len, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD size)
{
    return EnumValue(key, index, name, len, type, data, size);
}
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD len, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD size)
{
    return EnumValue(key, index, name, len, type, data, size);
}

LSTATUS RegOpenKeyA(HKEY key, LPCSTR sub, PHKEY result) { return OpenOrCreate(key, A(sub), false, result, nullptr); }
LSTATUS RegCreateKeyA(HKEY key, LPCSTR sub, PHKEY result) { return OpenOrCreate(key, A(sub), true, result, nullptr); }

LSTATUS RegQueryValueA(HKEY key, LPCSTR sub, LPSTR data, LONG* size)
{
    HKEY k;
    LSTATUS r = OpenOrCreate(key, A(sub), false, &k, nullptr);
    if (r != ERROR_SUCCESS)
        return r;
    // The LONG size is copied into a DWORD for QueryValue and copied back afterwards.
    DWORD n = size ? DWORD(*size) : 0;
    r = QueryValue(k, u"", nullptr, reinterpret_cast<LPBYTE>(data), size ? &n : nullptr, true);
    if (r == ERROR_FILE_NOT_FOUND) {  // no default value: an empty text
        r = ERROR_SUCCESS;
        // The empty text still counts its terminator, so the size reported is 1.
        n = 1;
        if (data && size && *size >= 1)
            data[0] = 0;
    }
    if (size)
        *size = LONG(n);
    RegCloseKey(k);
    return r;
}

LSTATUS RegSetValueA(HKEY key, LPCSTR sub, DWORD type, LPCSTR data, DWORD)
{
    if (type != REG_SZ || !data)
        return ERROR_INVALID_PARAMETER;
    HKEY k;
    LSTATUS r = OpenOrCreate(key, A(sub), true, &k, nullptr);
    if (r != ERROR_SUCCESS)
        return r;
    // The length counts the terminator, and the text becomes the subkey's default value, the
    // subkey created first when missing.
    r = RegSetValueExA(k, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(data), DWORD(std::strlen(data) + 1));
    RegCloseKey(k);
    return r;
}

// len is passed by value here, so the name's length is not passed back.
LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD len) { return EnumKey(key, index, name, &len); }

}  // extern "C"

std::vector<std::string> hxt::registry::SubKeyNames(HKEY root, const std::string& path)
{
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    // Any failure, including ERROR_NO_MORE_ITEMS, ends the list; each name is taken with the
    // length the enumeration reports.
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD len = sizeof name;
        if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, len);
    }
    RegCloseKey(key);
    return names;
}
