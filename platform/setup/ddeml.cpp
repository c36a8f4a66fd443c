// DDEML client calls and the sandbox's Program Manager model.
#include "win/ddeml.h"

#include <strings.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "setup_control.h"
#include "win/sandbox.h"
#include "win/sysinfo.h"

namespace hxt::setup {
namespace {

// One lock covers all of this state. An instance counts as live while it has an entry in errors,
// and string and conversation handles are the addresses of objects owned here.
struct DdeState {
    std::mutex lock;
    std::map<DWORD, UINT> errors;  // instance -> last error
    // Starts at 1, so the first handle issued is nonzero.
    DWORD nextInstance = 1;
    std::vector<std::unique_ptr<std::string>> strings;
    struct Conv {
        DWORD instance;
    };
    std::vector<std::unique_ptr<Conv>> convs;
};

DdeState& D()
{
    static auto* d = new DdeState;
    return *d;
}

// Program Manager groups persist in this file under the sandbox root.
std::string ProgmanFile() { return hxt::sandbox::Root() + "/progman.txt"; }

// Groups in order, each with its items (name and command line).
using Groups = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// "G\tname" starts a group and "I\tname\tcommand" adds an item to the latest group; items before
// any group, or without a second tab, are ignored. A missing file gives no groups.
Groups LoadGroups()
{
    Groups g;
    std::ifstream in(ProgmanFile());
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("G\t", 0) == 0) {
            g.push_back({line.substr(2), {}});
        } else if (line.rfind("I\t", 0) == 0 && !g.empty()) {
            size_t tab = line.find('\t', 2);
            if (tab != std::string::npos)
                g.back().second.push_back({line.substr(2, tab - 2), line.substr(tab + 1)});
        }
    }
    return g;
}

void SaveGroups(const Groups& g)
{
    // Written to a temporary file and renamed over the old one, as with the in-use list.
    std::string tmp = ProgmanFile() + ".new";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const auto& [name, items] : g) {
            out << "G\t" << name << "\n";
            for (const auto& [item, cmd] : items)
                out << "I\t" << item << "\t" << cmd << "\n";
        }
    }
    std::rename(tmp.c_str(), ProgmanFile().c_str());
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    // An all-blank string gives "".
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Arguments of "[Name(a,b)]", quotes removed.
bool ParseCommand(const std::string& text, size_t* at, std::string* name, std::vector<std::string>* args)
{
    // Reads one command at or after *at and moves *at past its ']'. For example,
    // [AddItem("C:\app.exe", App)] gives name AddItem and arguments C:\app.exe and App. Quotes
    // only protect commas, and empty parentheses give one empty argument.
    size_t open = text.find('[', *at);
    if (open == std::string::npos)
        return false;
    size_t paren = text.find('(', open), close = text.find(')', open), end = text.find(']', open);
    // Missing or misordered brackets end parsing.
    if (paren == std::string::npos || close == std::string::npos || end == std::string::npos || close > end ||
        paren > close)
        return false;
    *name = Trim(text.substr(open + 1, paren - open - 1));
    args->clear();
    std::string inner = text.substr(paren + 1, close - paren - 1), cur;
    bool quoted = false;
    for (char c : inner) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            args->push_back(Trim(cur)), cur.clear();
        else
            cur += c;
    }
    args->push_back(Trim(cur));
    *at = end + 1;
    return true;
}

bool Same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Program Manager's commands: CreateGroup, ShowGroup, AddItem, DeleteItem (in the group last
// created or shown), DeleteGroup.
bool Execute(const std::string& text)
{
    // Keeps the current group across calls and conversations; callers hold D().lock.
    static std::string current;
    // Works on a loaded copy and saves only after every command succeeds, so one failing command
    // discards all changes in the text.
    Groups g = LoadGroups();
    size_t at = 0;
    std::string name;
    std::vector<std::string> args;
    bool any = false;
    while (ParseCommand(text, &at, &name, &args)) {
        any = true;
        auto group = [&](const std::string& n) {
            for (auto& x : g)
                if (Same(x.first, n))
                    return &x;
            return static_cast<Groups::value_type*>(nullptr);
        };
        if (Same(name, "CreateGroup")) {
            // An existing group, matched regardless of case, is reused and not duplicated.
            if (!group(args[0]))
                g.push_back({args[0], {}});
            current = args[0];
        } else if (Same(name, "ShowGroup")) {
            if (!group(args[0]))
                return false;
            current = args[0];
        } else if (Same(name, "AddItem")) {
            auto* x = group(current);
            if (!x || args.empty())
                return false;
            // The item name is the second argument if given and non-empty; otherwise the command
            // line doubles as the name.
            std::string item = args.size() > 1 && !args[1].empty() ? args[1] : args[0];
            x->second.push_back({item, args[0]});
        } else if (Same(name, "DeleteItem")) {
            auto* x = group(current);
            if (!x)
                return false;
            auto& items = x->second;
            bool found = false;
            // Only the first item with that name is removed.
            for (auto it = items.begin(); it != items.end(); ++it)
                if (Same(it->first, args[0])) {
                    items.erase(it);
                    found = true;
                    break;
                }
            if (!found)
                return false;
        } else if (Same(name, "DeleteGroup")) {
            bool found = false;
            for (auto it = g.begin(); it != g.end(); ++it)
                if (Same(it->first, args[0])) {
                    // The current group is left set, so a later AddItem fails until the group is
                    // created again.
                    g.erase(it);
                    found = true;
                    break;
                }
            if (!found)
                return false;
        } else {
            return false;
        }
    }
    if (any)
        SaveGroups(g);
    // Text with no parsable command returns false and writes nothing.
    return any;
}

void SetError(DWORD instance, UINT error)
{
    // Callers hold D().lock.
    D().errors[instance] = error;
}

}  // namespace
}  // namespace hxt::setup

using namespace hxt::setup;

std::vector<hxt::setup::test::ProgmanGroup> hxt::setup::test::ProgmanGroups()
{
    std::vector<ProgmanGroup> out;
    // Reads the file directly, without taking the DDE lock.
    for (const auto& [name, items] : LoadGroups())
        out.push_back({name, items});
    return out;
}

extern "C" {

UINT DdeInitializeA(LPDWORD instance, PFNCALLBACK callback, DWORD, DWORD)
{
    // The callback must be non-null but is not stored.
    if (!instance || !callback)
        return DMLERR_INVALIDPARAMETER;
    std::lock_guard g(D().lock);
    *instance = D().nextInstance++;
    D().errors[*instance] = DMLERR_NO_ERROR;
    return DMLERR_NO_ERROR;
}

BOOL DdeUninitialize(DWORD instance)
{
    std::lock_guard g(D().lock);
    // FALSE for an instance that is not live.
    return D().errors.erase(instance) ? TRUE : FALSE;
}

HSZ DdeCreateStringHandleA(DWORD instance, LPCSTR text, int)
{
    std::lock_guard g(D().lock);
    if (!D().errors.count(instance) || !text)
        return nullptr;
    // Each call copies the text, so equal texts get distinct handles.
    D().strings.push_back(std::make_unique<std::string>(text));
    return reinterpret_cast<HSZ>(D().strings.back().get());
}

BOOL DdeFreeStringHandle(DWORD instance, HSZ hsz)
{
    std::lock_guard g(D().lock);
    auto& v = D().strings;
    // The instance is not checked; any live handle with this address is freed.
    for (auto it = v.begin(); it != v.end(); ++it)
        if (reinterpret_cast<HSZ>(it->get()) == hsz) {
            v.erase(it);
            return TRUE;
        }
    return FALSE;
}

HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, CONVCONTEXT*)
{
    std::lock_guard g(D().lock);
    if (!D().errors.count(instance))
        return nullptr;
    auto* s = reinterpret_cast<std::string*>(service);
    auto* t = reinterpret_cast<std::string*>(topic);
    bool known = false;
    for (const auto& x : D().strings)
        known = known || x.get() == s || x.get() == t;
    // Only a PROGMAN service with a PROGMAN topic, compared regardless of case, is accepted.
    if (!s || !t || !known || !Same(*s, "PROGMAN") || !Same(*t, "PROGMAN")) {
        SetError(instance, DMLERR_NO_CONV_ESTABLISHED);
        return nullptr;
    }
    D().convs.push_back(std::make_unique<DdeState::Conv>(DdeState::Conv{instance}));
    return reinterpret_cast<HCONV>(D().convs.back().get());
}

BOOL DdeDisconnect(HCONV conv)
{
    std::lock_guard g(D().lock);
    auto& v = D().convs;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (reinterpret_cast<HCONV>(it->get()) == conv) {
            v.erase(it);
            return TRUE;
        }
    return FALSE;
}

HDDEDATA DdeClientTransaction(LPBYTE data, DWORD size, HCONV conv, HSZ, UINT, UINT type, DWORD, LPDWORD result)
{
    std::lock_guard g(D().lock);
    DdeState::Conv* c = nullptr;
    for (const auto& x : D().convs)
        if (reinterpret_cast<HCONV>(x.get()) == conv)
            c = x.get();
    // Only execute transactions with data are handled; an unknown conversation records no error,
    // since it has no instance.
    if (!c || type != XTYP_EXECUTE || !data || !size) {
        if (c)
            SetError(c->instance, DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    // The command text ends at size bytes or at the first NUL.
    text = text.substr(0, text.find('\0'));
    if (!Execute(text)) {
        SetError(c->instance, DMLERR_NOTPROCESSED);
        return nullptr;
    }
    if (result)
        *result = 0;
    // Success returns the non-null value 1 and stores 0 in *result.
    return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(1));
}

UINT DdeGetLastError(DWORD instance)
{
    std::lock_guard g(D().lock);
    auto it = D().errors.find(instance);
    // An instance that was never initialized, or has been uninitialized, reports
    // DMLERR_DLL_NOT_INITIALIZED.
    return it == D().errors.end() ? UINT(DMLERR_DLL_NOT_INITIALIZED) : it->second;
}

}  // extern "C"
