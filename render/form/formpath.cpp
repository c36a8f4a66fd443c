// Which file a device mode's form name may open: plain names in the forms folder only,
// since the form is created with supersede rights.
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstddef>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "render/form/formclient.h"
#include "render/setup/printerdata_eng.h"
#include "win/codepage.h"
#include "win/ntfile.h"
#include "win/registry.h"

namespace {

// Form files live in this folder unless the printer data names another one; the name must end in
// this extension, compared without regard to case.
constexpr std::u16string_view kDefaultFolder = u"C:\\FORMS";
constexpr std::u16string_view kExtension = u".olf";

// Only ASCII letters are upper-cased, so any other character matches only itself.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool SameText(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

// Compares the whole stem without regard to case; COM and LPT count as devices only with a single
// digit 1 to 9, so "COM0" and "LPT10" are not refused here.
bool IsDeviceName(std::u16string_view stem)
{
    static constexpr std::array<std::u16string_view, 7> kDevices = {u"CON",    u"PRN",     u"AUX",   u"NUL",
                                                                    u"CONIN$", u"CONOUT$", u"CLOCK$"};
    for (auto d : kDevices)
        if (SameText(stem, d))
            return true;
    if (stem.size() == 4 && (SameText(stem.substr(0, 3), u"COM") || SameText(stem.substr(0, 3), u"LPT")))
        return stem[3] >= u'1' && stem[3] <= u'9';
    return false;
}

bool PlainFormName(std::u16string_view name)
{
    // The name must end in ".olf" in any case and have at least one character before it, so ".olf"
    // alone (4 units, equal to the extension's size) is refused.
    if (name.size() <= kExtension.size() || !SameText(name.substr(name.size() - kExtension.size()), kExtension))
        return false;
    // Control characters, path separators, the colon that would name a stream, wildcards and
    // quotes are all refused anywhere in the name.
    for (char16_t c : name)
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
            return false;
    // The stem runs to the first dot, so "LOGO.x.olf" has stem "LOGO", while "a..olf" is caught by
    // the ".." search.
    std::u16string_view stem = name.substr(0, name.find(u'.'));
    if (stem.empty() || name.find(u"..") != std::u16string_view::npos)
        return false;
    // Trailing spaces are dropped before the device check, so "Com9 .olf" still counts as the
    // device COM9.
    while (!stem.empty() && stem.back() == u' ')
        stem.remove_suffix(1);
    return !IsDeviceName(stem);
}

// Reads the REG_SZ value as little-endian 16-bit units up to the first zero; a missing printer, a
// failed read, another type or an empty value gives the default folder.
std::u16string FormsFolder(const PDEV* pdev)
{
    std::vector<BYTE> bytes;
    DWORD type = 0;
    std::u16string folder;
    if (pdev->printer && EngPrinterDataGetter(pdev->printer)("FormFolder", &type, bytes) && type == REG_SZ) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
            if (!c)
                break;
            folder += c;
        }
    }
    // Trailing separators are removed, so "D:\Shared\Forms\" becomes "D:\Shared\Forms" and the
    // separator added in FormFilePath is not doubled.
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/'))
        folder.pop_back();
    return folder.empty() ? std::u16string(kDefaultFolder) : folder;
}

}  // namespace

std::u16string FormFilePath(const PDEV* pdev, const char* formName)
{
    if (!pdev || !formName)
        return u"";
    // The search is bounded by the field's size; a result equal to that size means no terminator
    // was found, and the name is refused.
    size_t n = strnlen(formName, sizeof pdev->devmode.main.overlayFormName);
    if (n == 0 || n == sizeof pdev->devmode.main.overlayFormName)
        return u"";
    WCHAR wide[sizeof pdev->devmode.main.overlayFormName] = {};
    // Converted from the ANSI code page; n units are enough because each byte yields at most one
    // unit.
    int units = MultiByteToWideChar(CP_ACP, 0, formName, int(n), wide, int(n));
    if (units <= 0)
        return u"";
    std::u16string_view given(wide, size_t(units));
    const std::u16string folder = FormsFolder(pdev);
    // A given folder must equal the forms folder exactly, apart from case: "C:\FORMS\sub\LOGO.olf"
    // has prefix "C:\FORMS\sub" and is refused, while "C:LOGO.olf" has no separator and fails
    // later on its colon.
    size_t slash = given.find_last_of(u"\\/");
    std::u16string_view name = given;
    if (slash != std::u16string_view::npos) {
        if (!SameText(given.substr(0, slash), folder))
            return u"";
        name = given.substr(slash + 1);
    }
    if (!PlainFormName(name))
        return u"";
    // The folder keeps its own spelling and the name keeps the given one, so "c:\forms\Logo.olf"
    // gives "C:\FORMS\Logo.olf".
    std::u16string path = folder + u"\\" + std::u16string(name);
    // Paths longer than kFormPathUnits are refused, so they always fit the path buffers in
    // FORMCLIENT.
    return path.size() <= kFormPathUnits ? path : u"";
}

namespace {

// Opens a DOS path for the kernel's file services.
struct NtPath {
    // us points into text, so text must stay alive for as long as us or oa is used.
    std::u16string text;
    UNICODE_STRING us;
    OBJECT_ATTRIBUTES oa;
    explicit NtPath(const std::u16string& dosPath) : text(u"\\??\\" + dosPath)
    {
        RtlInitUnicodeString(&us, text.c_str());
        InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    }
};

// Shared by every call in the process; each try takes a number no earlier try took.
std::atomic<uint32_t> recordings{0};

}  // namespace

std::u16string CreateRecordingFile(const std::u16string& formPath)
{
    // Names take the form formPath + "." + hex counter + ".tmp"; with the counter at 26 this gives
    // "C:\FORMS\LOGO.olf.1A.tmp".
    constexpr int kTries = 1000;
    for (int i = 0; i < kTries; ++i) {
        char number[12];
        std::snprintf(number, sizeof number, "%X", unsigned(recordings.fetch_add(1)));
        std::u16string name = formPath + u".";
        for (const char* c = number; *c; ++c)
            name += char16_t(*c);
        name += u".tmp";
        // A name too long for the path buffers ends the search with an empty result.
        if (name.size() > kFormPathUnits)
            return u"";
        NtPath path(name);
        IO_STATUS_BLOCK io{};
        HANDLE file = nullptr;
        // FILE_CREATE fails with a name collision if the file already exists, so an existing file
        // is never opened or overwritten.
        const NTSTATUS s = ZwCreateFile(&file, GENERIC_WRITE | SYNCHRONIZE, &path.oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                        0, FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT,
                                        nullptr, 0);
        // The new file is closed again while still empty, and its name is returned for the
        // recording to use.
        if (NT_SUCCESS(s)) {
            ZwClose(file);
            return name;
        }
        // Only a name collision moves on to the next number; any other failure ends the search
        // with an empty result.
        if (s != NTSTATUS(STATUS_OBJECT_NAME_COLLISION))
            return u"";
    }
    return u"";
}

BOOL ReplaceFormFile(const WCHAR* recording, const WCHAR* form)
{
    // Everything the move needs is had before the file is opened; no memory fails the move.
    std::vector<BYTE> info;
    std::optional<NtPath> from;
    try {
        from.emplace(recording);
        const std::u16string to = std::u16string(u"\\??\\") + form;
        const size_t bytes = to.size() * sizeof(WCHAR);
        // The rename buffer holds the fixed part plus the target name, with no terminator, because
        // FileNameLength gives its length in bytes.
        info.resize(offsetof(FILE_RENAME_INFORMATION, FileName) + bytes);
        auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(info.data());
        // An existing form at the target is replaced by the recording in one rename.
        rename->ReplaceIfExists = TRUE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = ULONG(bytes);
        std::memcpy(rename->FileName, to.data(), bytes);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    IO_STATUS_BLOCK io{};
    HANDLE file = nullptr;
    // The recording is opened for DELETE, which a rename needs; other openers may keep reading or
    // deleting it meanwhile.
    if (!NT_SUCCESS(ZwCreateFile(&file, DELETE | SYNCHRONIZE, &from->oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_OPEN,
                                 FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0)))
        return FALSE;
    const NTSTATUS s = ZwSetInformationFile(file, &io, info.data(), ULONG(info.size()), FileRenameInformation);
    ZwClose(file);
    return NT_SUCCESS(s) ? TRUE : FALSE;
}
