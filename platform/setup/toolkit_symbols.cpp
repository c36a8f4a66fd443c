// The setup toolkit's symbol table: named values and lists.
#include <strings.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit_internal.h"
#include "win/kernel.h"
#include "win/setupkit.h"

namespace hxt::setup {
namespace {

// Holds a table of named values under one mutex, where each name maps to a list of strings and a
// plain value is a list of one. Names compare case-insensitively through NoCase. The C entry
// points check names, then read or change entries through Symbol, ListItems and SetList or
// directly under the lock. CopyOut returns results into caller buffers.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

struct Symbols {
    std::mutex lock;
    std::map<std::string, std::vector<std::string>, NoCase> values;
};

Symbols& T()
{
    static auto* t = new Symbols;
    return *t;
}

bool NameOk(LPCSTR name)
{
    if (name && *name)
        return true;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

}  // namespace

// Copies at most size - 1 bytes plus a NUL and returns the text's full length: "ABCDE" into size 4
// writes "ABC" and returns 5. A null buffer or zero size writes nothing and only measures.
CB CopyOut(const std::string& text, LPSTR buffer, CB size)
{
    if (buffer && size) {
        size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return CB(text.size());
}

void ClearSymbols()
{
    std::lock_guard g(T().lock);
    T().values.clear();
}

std::string Symbol(const std::string& name)
{
    std::lock_guard g(T().lock);
    auto it = T().values.find(name);
    // A missing name and an empty list both read as an empty string.
    return it == T().values.end() || it->second.empty() ? std::string() : it->second[0];
}

bool ListItems(const std::string& name, std::vector<std::string>* items)
{
    std::lock_guard g(T().lock);
    auto it = T().values.find(name);
    if (it == T().values.end())
        return false;
    *items = it->second;
    return true;
}

void SetList(const std::string& name, const std::vector<std::string>& items)
{
    std::lock_guard g(T().lock);
    T().values[name] = items;
}

}  // namespace hxt::setup

using namespace hxt::setup;

extern "C" {

CB CbGetSymbolValue(LPCSTR symbol, LPSTR buffer, CB size)
{
    if (!NameOk(symbol))
        return 0;
    return CopyOut(Symbol(symbol), buffer, size);
}

BOOL FSetSymbolValue(LPCSTR symbol, LPCSTR value)
{
    if (!NameOk(symbol))
        return FALSE;
    // Replaces any list under the name with a single item; a null value stores an empty string.
    SetList(symbol, {value ? value : ""});
    return TRUE;
}

BOOL FRemoveSymbol(LPCSTR symbol)
{
    if (!NameOk(symbol))
        return FALSE;
    std::lock_guard g(T().lock);
    return T().values.erase(symbol) ? TRUE : FALSE;
}

BOOL FAddListItem(LPCSTR list, LPCSTR item)
{
    if (!NameOk(list))
        return FALSE;
    std::lock_guard g(T().lock);
    // Creates the list on first use.
    T().values[list].push_back(item ? item : "");
    return TRUE;
}

BOOL FReplaceListItem(LPCSTR list, USHORT n, LPCSTR item)
{
    if (!NameOk(list))
        return FALSE;
    std::lock_guard g(T().lock);
    auto it = T().values.find(list);
    // Positions count from 1; an absent list or a position past its end fails.
    if (it == T().values.end() || n < 1 || n > it->second.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    it->second[n - 1] = item ? item : "";
    return TRUE;
}

CB CbGetListItem(LPCSTR list, USHORT n, LPSTR buffer, CB size)
{
    std::vector<std::string> items;
    // Any failure yields an empty string and 0, the same as an empty item.
    if (!NameOk(list) || !ListItems(list, &items) || n < 1 || n > items.size())
        return CopyOut("", buffer, size);
    return CopyOut(items[n - 1], buffer, size);
}

USHORT UsGetListLength(LPCSTR list)
{
    std::vector<std::string> items;
    if (!NameOk(list) || !ListItems(list, &items))
        return 0;
    return USHORT(items.size());
}

}  // extern "C"
