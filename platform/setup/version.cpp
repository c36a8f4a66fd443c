// Version data read from files, and the version library's find and install calls.
#include "win/winver.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "setup_control.h"
#include "setup_internal.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/lzexpand.h"
#include "win/module.h"
#include "win/sandbox.h"
#include "win/sysinfo.h"

namespace hxt::setup {
namespace {

// Four marker bytes that GetFileVersionInfoA writes right after the copied block, but only when
// the caller's buffer also has room for ANSI texts; VerQueryValueA refuses text values unless it
// finds them there.
const char kAnsiMark[4] = {'F', 'E', '2', 'X'};

// Rounds up to the next multiple of 4, e.g. 13 becomes 16 and 16 stays 16.
size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

// Reads a little-endian 16-bit value byte by byte, so it works at any alignment and on any host
// byte order.
WORD Word(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

// One node of a version block: length, value length, type, key, value, children.
struct Node {
    // Offsets into the buffer given to ParseNode: start and end bound the node, value is where its
    // value begins, valueBytes is its length in bytes, and children is where the first child
    // begins.
    size_t start = 0, end = 0, value = 0, valueBytes = 0, children = 0;
    bool text = false;
    std::u16string key;
};

// Parses the node at start: a six-byte header, a NUL-terminated UTF-16 key, then a 4-aligned value
// and 4-aligned children. It fails when the header or key runs past size or the node's end, or the
// length is under 6. Example: length 0x40 at 0 with key "Abc" ends the key at 14, so the value is
// at 16; a text value length of 5 gives 10 bytes, and the children start at Align4(26) = 28.
bool ParseNode(const BYTE* data, size_t size, size_t start, Node* n)
{
    if (start + 6 > size)
        return false;
    size_t length = Word(data + start), valueLength = Word(data + start + 2);
    if (length < 6 || start + length > size)
        return false;
    n->start = start;
    n->end = start + length;
    n->text = Word(data + start + 4) == 1;
    n->key.clear();
    size_t at = start + 6;
    while (true) {
        if (at + 2 > n->end)
            return false;
        char16_t c = char16_t(Word(data + at));
        at += 2;
        if (!c)
            break;
        n->key += c;
    }
    n->value = Align4(at);
    n->valueBytes = n->text ? valueLength * 2 : valueLength;
    // A value length that overruns the node is clipped to the bytes left before end, or to 0 when
    // the aligned value start is already past end.
    if (n->value > n->end || n->valueBytes > n->end - n->value)
        n->valueBytes = n->value > n->end ? 0 : n->end - n->value;
    n->children = std::min(Align4(n->value + n->valueBytes), n->end);
    return true;
}

// Compares a node key with a path part without regard to case, after converting the key to UTF-8.
bool SameKey(const std::u16string& a, const std::string& b)
{
    return strcasecmp(hxt::Utf16ToUtf8(a).c_str(), b.c_str()) == 0;
}

// The version block inside a file's bytes: a node keyed VS_VERSION_INFO whose value is the
// fixed file information.
bool FindBlock(const std::vector<BYTE>& file, size_t* start, size_t* length)
{
    static const char key[] = "VS_VERSION_INFO";
    std::vector<BYTE> pattern;
    // The key is matched as UTF-16LE bytes, each ASCII character followed by a zero byte.
    for (const char* p = key; *p; ++p) {
        pattern.push_back(BYTE(*p));
        pattern.push_back(0);
    }
    // The scan starts at 6 because the key follows the six-byte header, so at - 6 is the candidate
    // node's start.
    for (size_t at = 6; at + pattern.size() <= file.size(); ++at) {
        if (std::memcmp(file.data() + at, pattern.data(), pattern.size()) != 0)
            continue;
        // Offsets inside the block are aligned from its start.
        std::vector<BYTE> candidate(file.begin() + long(at - 6), file.end());
        Node n;
        // A match counts only if it parses as a node whose value is exactly a fixed file info
        // starting with VS_FFI_SIGNATURE; otherwise the scan moves on by one byte.
        if (!ParseNode(candidate.data(), candidate.size(), 0, &n) || n.valueBytes != sizeof(VS_FIXEDFILEINFO))
            continue;
        uint32_t sig;
        std::memcpy(&sig, candidate.data() + n.value, 4);
        if (sig != VS_FFI_SIGNATURE)
            continue;
        *start = at - 6;
        *length = n.end - n.start;
        return true;
    }
    return false;
}

// Maps the path to the host and reads the file. It sets ERROR_FILE_NOT_FOUND when there is no host
// path or the read fails, and ERROR_RESOURCE_DATA_NOT_FOUND when the file has no block. block
// receives only the version node's bytes.
bool ReadBlock(LPCSTR path, std::vector<BYTE>* block)
{
    std::vector<BYTE> file;
    std::string host = HostPath(path);
    if (host.empty() || !ReadHostFile(host, &file)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    size_t start = 0, length = 0;
    if (!FindBlock(file, &start, &length)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    block->assign(file.begin() + long(start), file.begin() + long(start + length));
    return true;
}

// The fixed file version of a file's bytes (expanded first when compressed).
bool VersionOf(const std::vector<BYTE>& bytes, uint64_t* version)
{
    size_t start = 0, length = 0;
    if (!FindBlock(bytes, &start, &length))
        return false;
    std::vector<BYTE> block(bytes.begin() + long(start), bytes.begin() + long(start + length));
    Node n;
    ParseNode(block.data(), block.size(), 0, &n);
    VS_FIXEDFILEINFO f;
    std::memcpy(&f, block.data() + n.value, sizeof f);
    *version = uint64_t(f.dwFileVersionMS) << 32 | f.dwFileVersionLS;
    return true;
}

// Puts exactly one backslash between the parts: "C:\" and "a" give "C:\a", and an empty dir gives
// the name alone.
std::string Join(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    return dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// Trailing backslashes are stripped before a case-insensitive compare, so "C:\Win\" matches
// "c:\win".
bool SameFolder(const std::string& a, const std::string& b)
{
    std::string x = a, y = b;
    while (!x.empty() && x.back() == '\\')
        x.pop_back();
    while (!y.empty() && y.back() == '\\')
        y.pop_back();
    return strcasecmp(x.c_str(), y.c_str()) == 0;
}

// True only for a regular file on the host; a folder of that name does not count.
bool Exists(const std::string& windowsPath)
{
    struct stat st {};
    std::string host = HostPath(windowsPath.c_str());
    return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies the text with its terminator when *len has room. Otherwise it empties a buffer that has
// any room. *len always receives the size needed, terminator included, and the result says whether
// the text fit.
bool PutText(const std::string& text, LPSTR out, PUINT len)
{
    bool fits = out && len && *len >= text.size() + 1;
    if (fits)
        std::memcpy(out, text.c_str(), text.size() + 1);
    else if (out && len && *len)
        out[0] = 0;
    if (len)
        *len = UINT(text.size() + 1);
    return fits;
}

// Appends the low 16 bits little-endian; any higher bits are dropped.
void AppendWord(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// A node with its key, value and children, its length word filled in.
std::vector<uint8_t> MakeNode(const std::string& key, const std::vector<uint8_t>& value, WORD valueLength, bool text,
                              const std::vector<uint8_t>& children)
{
    std::vector<uint8_t> b;
    AppendWord(b, 0);
    AppendWord(b, valueLength);
    AppendWord(b, text ? 1 : 0);
    for (char16_t c : hxt::Utf8ToUtf16(key))
        AppendWord(b, c);
    AppendWord(b, 0);
    while (b.size() % 4)
        b.push_back(0);
    b.insert(b.end(), value.begin(), value.end());
    // Padding goes before children only, so a leaf's length ends right after its value.
    if (!children.empty())
        while (b.size() % 4)
            b.push_back(0);
    b.insert(b.end(), children.begin(), children.end());
    b[0] = uint8_t(b.size());
    b[1] = uint8_t(b.size() >> 8);
    return b;
}

// Pads to a 4-byte boundary; callers use it so that the next sibling node starts aligned.
void Pad(std::vector<uint8_t>& b)
{
    while (b.size() % 4)
        b.push_back(0);
}

}  // namespace
}  // namespace hxt::setup

using namespace hxt::setup;

// Builds a version block for tests, with equal file and product versions. When strings are given,
// each pair becomes a text node in one string table under StringFileInfo, and a VarFileInfo node
// carries a four-byte Translation value. With no strings, the block holds only the fixed info.
std::vector<uint8_t> hxt::setup::test::VersionBlock(uint32_t versionMS, uint32_t versionLS,
                                                    const std::vector<std::pair<std::string, std::string>>& strings)
{
    VS_FIXEDFILEINFO f{};
    f.dwSignature = VS_FFI_SIGNATURE;
    f.dwStrucVersion = 0x10000;
    f.dwFileVersionMS = f.dwProductVersionMS = versionMS;
    f.dwFileVersionLS = f.dwProductVersionLS = versionLS;
    f.dwFileFlagsMask = 0x3F;
    f.dwFileOS = 0x4;  // VOS__WINDOWS32
    f.dwFileType = 0x2;  // VFT_DLL
    std::vector<uint8_t> fixed(reinterpret_cast<uint8_t*>(&f), reinterpret_cast<uint8_t*>(&f) + sizeof f);
    std::vector<uint8_t> children;
    if (!strings.empty()) {
        std::vector<uint8_t> table;
        for (const auto& [name, text] : strings) {
            std::vector<uint8_t> value;
            std::u16string w = hxt::Utf8ToUtf16(text);
            for (char16_t c : w)
                AppendWord(value, c);
            AppendWord(value, 0);
            // Pads before each node so every string node starts on a 4-byte boundary, because
            // MakeNode leaves a leaf unpadded at its end.
            Pad(table);
            // The value length counts UTF-16 units including the terminator, since the node is
            // text.
            auto node = MakeNode(name, value, WORD(w.size() + 1), true, {});
            table.insert(table.end(), node.begin(), node.end());
        }
        auto lang = MakeNode("040904E4", {}, 0, true, table);
        auto sfi = MakeNode("StringFileInfo", {}, 0, true, lang);
        children = sfi;
        // VarFileInfo must start on a 4-byte boundary after StringFileInfo.
        Pad(children);
        std::vector<uint8_t> translation = {0x09, 0x04, 0xE4, 0x04};
        auto var = MakeNode("Translation", translation, 4, false, {});
        auto vfi = MakeNode("VarFileInfo", {}, 0, true, var);
        children.insert(children.end(), vfi.begin(), vfi.end());
    }
    return MakeNode("VS_VERSION_INFO", fixed, WORD(sizeof f), false, children);
}

extern "C" {

// Reports twice the block size plus the mark: room for the block, then the mark, then an area for
// ANSI copies of text values. handle is always zeroed. On failure it returns 0 with ReadBlock's
// error set.
DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle)
{
    if (handle)
        *handle = 0;
    std::vector<BYTE> block;
    if (!ReadBlock(path, &block))
        return 0;
    // Example: a 0x200-byte block gives 0x200 * 2 + 4 = 0x404.
    return DWORD(block.size() * 2 + sizeof kAnsiMark);
}

// Copies at most size bytes and zeroes the whole buffer first. The mark is written only when size
// reaches the amount from GetFileVersionInfoSizeA. With a shorter buffer the call still returns
// TRUE, but later text queries fail.
BOOL GetFileVersionInfoA(LPCSTR path, DWORD, DWORD size, LPVOID data)
{
    std::vector<BYTE> block;
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!ReadBlock(path, &block))
        return FALSE;
    auto* out = static_cast<BYTE*>(data);
    std::memset(out, 0, size);
    std::memcpy(out, block.data(), std::min<size_t>(size, block.size()));
    // Room for the ANSI forms of the texts, marked so that VerQueryValueA may use it.
    if (size >= block.size() * 2 + sizeof kAnsiMark)
        std::memcpy(out + block.size(), kAnsiMark, sizeof kAnsiMark);
    return TRUE;
}

// Walks the backslash-separated parts of subBlock from the root, matching each against the current
// node's children by key. Leading and repeated backslashes are skipped, so "\" or "" names the
// root, whose value is the fixed info. Binary values are returned in place; text values are
// converted to the code page into the ANSI area.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length)
{
    if (!block || !subBlock || !value || !length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* data = static_cast<const BYTE*>(block);
    // The root's own length word bounds every lookup, and the mark and ANSI area are expected
    // right after it.
    size_t size = Word(data);
    Node n;
    if (!ParseNode(data, size, 0, &n)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    std::string path = subBlock;
    size_t at = 0;
    while (at < path.size()) {
        while (at < path.size() && path[at] == '\\')
            ++at;
        if (at >= path.size())
            break;
        size_t next = path.find('\\', at);
        std::string part = path.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next == std::string::npos ? path.size() : next;
        bool found = false;
        // Siblings are stepped at their 4-aligned ends, and each child is parsed within its
        // parent's end, so a search never leaves the current node.
        for (size_t c = n.children; c + 6 <= n.end;) {
            Node child;
            if (!ParseNode(data, n.end, c, &child))
                break;
            if (SameKey(child.key, part)) {
                n = child;
                found = true;
                break;
            }
            c = Align4(child.end);
        }
        if (!found) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
    }
    // A found node with no value, such as StringFileInfo itself, still fails.
    if (n.valueBytes == 0) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    if (!n.text) {
        *value = const_cast<BYTE*>(data + n.value);
        *length = UINT(n.valueBytes);
        return TRUE;
    }
    // Text needs the mark, which is present only if GetFileVersionInfoA had the full buffer.
    if (std::memcmp(data + size, kAnsiMark, sizeof kAnsiMark) != 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::u16string w;
    for (size_t i = 0; i + 1 < n.valueBytes; i += 2) {
        char16_t c = char16_t(Word(data + n.value + i));
        if (!c)
            break;
        w += c;
    }
    std::string a = hxt::Utf16ToCodePage(w);
    // The ANSI area mirrors the block at half scale, so a text value at offset v lands at size + 4
    // + v / 2 and values never share a slot. The text is cut to valueBytes / 2 - 1 bytes, which
    // with its terminator fills the slot. Example: a value at 0x60 of 10 bytes goes to size + 4 +
    // 0x30 and holds at most 4 bytes plus NUL.
    auto* out = const_cast<BYTE*>(data) + size + sizeof kAnsiMark + n.value / 2;
    a = a.substr(0, n.valueBytes / 2 - 1);
    std::memcpy(out, a.c_str(), a.size() + 1);
    *value = out;
    *length = UINT(a.size() + 1);
    return TRUE;
}

// Shared files go to the system folder; others go to appDir, or to the Windows folder when appDir
// is empty. The first folder holding the file, in the look order, becomes the current folder. If
// none holds it, curDir receives an empty string and neither CURNEDEST nor FILEINUSE is set.
DWORD VerFindFileA(DWORD flags, LPCSTR fileName, LPCSTR winDir, LPCSTR appDir, LPSTR curDir, PUINT curDirLen,
                   LPSTR destDir, PUINT destDirLen)
{
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string win = winDir && *winDir ? winDir : WindowsFolder();
    std::string app = appDir && *appDir ? appDir : "";
    std::string sys = SystemFolder();
    std::string dest = (flags & VFFF_ISSHAREDFILE) ? sys : (app.empty() ? win : app);
    std::vector<std::string> look;
    if (flags & VFFF_ISSHAREDFILE)
        look = {sys, win};
    else
        look = {app, sys, win};
    std::string cur;
    for (const auto& dir : look)
        if (!dir.empty() && Exists(Join(dir, fileName))) {
            cur = dir;
            break;
        }
    DWORD result = 0;
    if (!cur.empty() && !SameFolder(cur, dest))
        result |= VFF_CURNEDEST;
    if (!cur.empty() && hxt::sandbox::InUse(HostPath(Join(cur, fileName).c_str())))
        result |= VFF_FILEINUSE;
    bool fits = PutText(cur, curDir, curDirLen);
    // Both PutText calls always run, so both lengths are reported even when the first text does
    // not fit.
    fits = PutText(dest, destDir, destDirLen) && fits;
    if (!fits)
        result |= VFF_BUFFTOOSMALL;
    return result;
}

// The source, expanded when it is SZDD, is written to a free temporary name in destDir and then
// renamed over the target. If the target is newer (without VIFF_FORCEINSTALL), in use, or the
// rename fails, the temporary file stays and its name is returned with VIF_TEMPFILE.
DWORD VerInstallFileA(DWORD flags, LPCSTR srcFile, LPCSTR destFile, LPCSTR srcDir, LPCSTR destDir, LPCSTR curDir,
                      LPSTR tmpFile, PUINT tmpFileLen)
{
    if (!srcFile || !destFile || !destDir) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return VIF_CANNOTREADSRC;
    }
    std::vector<BYTE> src, expanded;
    std::string srcHost = HostPath(Join(srcDir ? srcDir : "", srcFile).c_str());
    if (srcHost.empty() || !ReadHostFile(srcHost, &src))
        return VIF_CANNOTREADSRC;
    if (IsSzdd(src.data(), src.size())) {
        if (!ExpandSzdd(src.data(), src.size(), &expanded))
            return VIF_CANNOTREADSRC;
        src.swap(expanded);
    }
    std::string target = Join(destDir, destFile);
    std::string targetHost = HostPath(target.c_str());
    if (targetHost.empty())
        return VIF_CANNOTCREATE;
    // The new file lands beside the target first.
    std::string tmpName;
    std::string tmpHost;
    // Tries VER0001.TMP through VERFFFF.TMP and takes the first name for which stat fails.
    for (unsigned n = 1; n < 0x10000 && tmpName.empty(); ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "VER%04X.TMP", n);
        std::string host = HostPath(Join(destDir, name).c_str());
        struct stat st {};
        if (stat(host.c_str(), &st) != 0) {
            tmpName = name;
            tmpHost = host;
        }
    }
    if (tmpName.empty() || !WriteHostFile(tmpHost, src.data(), src.size()))
        return VIF_CANNOTCREATE;
    DWORD result = 0;
    std::vector<BYTE> old;
    uint64_t oldVersion = 0, newVersion = 0;
    // VIF_SRCOLD needs both files to carry a version block; an unreadable or unversioned target
    // never blocks the install, and equal versions go ahead.
    if (!(flags & VIFF_FORCEINSTALL) && ReadHostFile(targetHost, &old) && VersionOf(old, &oldVersion) &&
        VersionOf(src, &newVersion) && oldVersion > newVersion)
        result |= VIF_SRCOLD;
    if (hxt::sandbox::InUse(targetHost))
        result |= VIF_FILEINUSE;
    // The rename is tried only when nothing else stopped the install; a FileStepFails result from
    // the sandbox counts as a failed rename.
    if (!result && (hxt::sandbox::FileStepFails() || std::rename(tmpHost.c_str(), targetHost.c_str()) != 0))
        result |= VIF_CANNOTRENAME;
    if (result) {
        // Whether the name fit is not checked; tmpFileLen still receives the needed length.
        PutText(tmpName, tmpFile, tmpFileLen);
        return result | VIF_TEMPFILE;
    }
    // The old copy is deleted only when it is in a different folder from destDir and the caller
    // did not ask to keep it.
    if (curDir && *curDir && !SameFolder(curDir, destDir) && !(flags & VIFF_DONTDELETEOLD)) {
        std::string cur = Join(curDir, destFile);
        if (Exists(cur) && !DeleteFileA(cur.c_str()))
            result |= VIF_CANNOTDELETECUR;
    }
    return result;
}

}  // extern "C"
