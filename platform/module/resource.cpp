// Resources of a module: the HXT_RESOURCE table it exports, found by type and name.
#include <dlfcn.h>
#include <strings.h>

#include <cstdlib>
#include <string>

#include "win/codepage.h"
#include "win/module.h"

namespace {

// A resource name or type: an integer id, or a string (which may be "#id").
struct ResKey {
    // An integer id when isId is set; otherwise text holds the name or type as UTF-8 and id stays
    // 0.
    bool isId = false;
    WORD id = 0;
    std::string text;
};

// A "#" followed only by decimal digits becomes an id. "#101" gives 101, while "#", "#12x" and
// "#70000" (above 0xFFFF) are kept as text.
ResKey KeyFromText(std::string text)
{
    ResKey key;
    if (text.size() > 1 && text[0] == '#') {
        char* end = nullptr;
        unsigned long v = std::strtoul(text.c_str() + 1, &end, 10);
        if (end && *end == 0 && v <= 0xFFFF) {
            key.isId = true;
            key.id = WORD(v);
            return key;
        }
    }
    key.text = std::move(text);
    return key;
}

std::string Text(LPCSTR p) { return p; }
std::string Text(LPCWSTR p) { return hxt::Utf16ToUtf8(std::u16string(p)); }

template <class Ch>
ResKey KeyOf(const Ch* p)
{
    // IS_INTRESOURCE holds when the pointer's value fits in 16 bits, as MAKEINTRESOURCE makes it;
    // that value is the id and nothing is read through the pointer.
    if (IS_INTRESOURCE(p)) {
        ResKey key;
        key.isId = true;
        key.id = WORD(reinterpret_cast<ULONG_PTR>(p));
        return key;
    }
    return KeyFromText(Text(p));
}

HRSRC Find(HMODULE module, const ResKey& name, const ResKey& type)
{
    // A null module stands for the running program, whose exported symbols dlopen(nullptr) makes
    // searchable.
    void* handle = module ? static_cast<void*>(module) : dlopen(nullptr, RTLD_NOW);
    auto* table = handle ? static_cast<const HXT_RESOURCE*>(dlsym(handle, HXT_RESOURCE_TABLE_SYMBOL)) : nullptr;
    // Only the handle opened just above is closed; a caller's module handle stays open.
    if (!module && handle)
        dlclose(handle);
    if (!table) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // Integer types are the standard ones, stored by name; others match nothing.
    ResKey named = type;
    if (type.isId) {
        static const char* const kStandard[] = {nullptr, "CURSOR", "BITMAP", "ICON", "MENU", "DIALOG", "STRING"};
        // Example: id 2 becomes "BITMAP" and id 6 "STRING"; id 0 and ids of 7 or more fail before
        // the table is read.
        if (type.id == 0 || type.id >= sizeof kStandard / sizeof kStandard[0]) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return nullptr;
        }
        named.isId = false;
        named.text = kStandard[type.id];
    }
    bool typeSeen = false;
    // The table ends at the first entry with a null type. Types compare regardless of case, so
    // "SampleBlob" finds "SAMPLEBLOB"; only an integer name can match an entry.
    for (const HXT_RESOURCE* r = table; r->type; ++r) {
        if (strcasecmp(r->type, named.text.c_str()) != 0)
            continue;
        typeSeen = true;
        if (name.isId && r->id == name.id)
            return reinterpret_cast<HRSRC>(const_cast<HXT_RESOURCE*>(r));
    }
    // A known type with no matching id gives ERROR_RESOURCE_NAME_NOT_FOUND, so callers can tell
    // the two misses apart.
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

const HXT_RESOURCE* Entry(HRSRC resource) { return reinterpret_cast<const HXT_RESOURCE*>(resource); }

}  // namespace

extern "C" {

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Find(module, KeyOf(name), KeyOf(type));
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Find(module, KeyOf(name), KeyOf(type));
}

// The HRSRC is the table entry itself. The module argument is ignored, and the result points
// straight at the entry's data, which LockResource hands back unchanged.
HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<void*>(Entry(resource)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return Entry(resource)->size;
}

// LoadResource allocates nothing, so there is nothing to release and every call returns FALSE.
BOOL FreeResource(HGLOBAL) { return FALSE; }

}  // extern "C"
