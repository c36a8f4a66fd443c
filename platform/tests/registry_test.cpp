/*
 * Tests the registry layer through the Win32 registry calls and a few helpers, each test inside a
 * fresh sandbox fixture. Keys and values live in registry.txt under the sandbox root, a text file
 * of [key] lines and "name"=type:hex lines. The tests both read that file and edit it by hand, to
 * check that changes flow both ways. Name lookups ignore case, while enumeration returns the
 * stored spelling in insertion order. Probe programs write one key at the same time to check that
 * no values are lost, and a damaged file must be refused until it is mended.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox_fixture.h"
#include "probe_runner.h"
#include "registry_control.h"
#include "win/cfgmgr.h"
#include "win/registry.h"
#include "win/registry_keys.h"

namespace {

class Registry : public hxt::test::SandboxTest {
protected:
    // Creates or opens a key under HKEY_LOCAL_MACHINE with full access. The check is EXPECT rather
    // than ASSERT, so on failure the test goes on with a null handle.
    HKEY Create(const char16_t* path)
    {
        HKEY k = nullptr;
        DWORD disp = 0;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp),
                  ERROR_SUCCESS);
        return k;
    }
    // Returns the whole registry.txt of this sandbox as text. If the file cannot be opened, the
    // result is an empty string.
    std::string File()
    {
        std::ifstream f(root() + "/registry.txt");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

}  // namespace

TEST_F(Registry, ValuesKeepTypeAndBytesAndSizeInTwoCalls)
{
    HKEY k = Create(u"Software\\Maker\\Suite");
    const BYTE blob[5] = {0, 1, 2, 0xFE, 0xFF};
    DWORD dw = 0x12345678;
    ASSERT_EQ(RegSetValueExW(k, u"Blob", 0, REG_BINARY, blob, 5), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, u"Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dw), 4), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // With null data the call reports only type and size (5 bytes for the blob). The lowercase
    // "blob" still finds "Blob".
    ASSERT_EQ(RegQueryValueExW(k, u"blob", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(size, 5u);
    BYTE out[8] = {};
    // A 4-byte buffer is one byte short of 5. The call answers ERROR_MORE_DATA and writes the
    // needed size back, so the caller can retry with a larger buffer.
    size = 4;
    EXPECT_EQ(RegQueryValueExW(k, u"Blob", nullptr, &type, out, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    size = sizeof out;
    ASSERT_EQ(RegQueryValueExW(k, u"BLOB", nullptr, &type, out, &size), ERROR_SUCCESS);
    // size now holds the bytes actually copied (5, not the 8 offered), so the comparison covers
    // only the stored blob.
    EXPECT_EQ(std::vector<BYTE>(out, out + size), std::vector<BYTE>(blob, blob + 5));
    EXPECT_EQ(RegQueryValueExW(k, u"Missing", nullptr, &type, out, &size), ERROR_FILE_NOT_FOUND);
    // Deleting by a differently cased name removes "Count", and a later query no longer finds it.
    EXPECT_EQ(RegDeleteValueW(k, u"count"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(k, u"Count", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
}

TEST_F(Registry, NamesAreCaseInsensitiveAndKeepTheirCase)
{
    HKEY k = Create(u"Software\\Maker");
    HKEY again = nullptr;
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\maker", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again,
                              &disp),
              ERROR_SUCCESS);
    // The second create differs only in case, so it must open the key made above rather than make
    // a sibling.
    EXPECT_EQ(disp, DWORD(REG_OPENED_EXISTING_KEY));
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software", 0, KEY_READ, &parent), ERROR_SUCCESS);
    WCHAR name[16];
    DWORD len = 16;
    ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // Enumeration returns the spelling used at creation, "Maker", and len comes back as its 5
    // characters.
    EXPECT_EQ(std::u16string(name, len), u"Maker");
    // A 3-character buffer cannot hold "Maker" plus its terminator, so the call must report
    // ERROR_MORE_DATA.
    len = 3;
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    len = 16;
    // Software holds one subkey, so index 1 is already past the end.
    EXPECT_EQ(RegEnumKeyExW(parent, 1, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    for (HKEY h : {k, again, parent})
        RegCloseKey(h);
    // Every handle was closed in the loop above, so closing k again must be refused.
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE) << "closed twice";
}

TEST_F(Registry, EnumerationInInsertionOrder)
{
    HKEY k = Create(u"Software\\Order");
    // The names are written in non-alphabetical order with mixed case, so the enumeration cannot
    // pass by sorting.
    for (const char16_t* n : {u"zeta", u"Alpha", u"mid"}) {
        DWORD v = 1;
        RegSetValueExW(k, n, 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    }
    std::vector<std::u16string> names;
    // Counts up until the first call that fails. With three values, index 3 ends the loop.
    for (DWORD i = 0;; ++i) {
        WCHAR name[16];
        DWORD len = 16, type = 0, size = 0;
        if (RegEnumValueW(k, i, name, &len, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, len);
        // Each value is a REG_DWORD, so its reported data size is 4.
        EXPECT_EQ(size, 4u);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));
    RegCloseKey(k);
}

TEST_F(Registry, SubKeyNamesInInsertionOrder)
{
    // Software\Walk\zeta is made only as the parent of "deeper". It must still be listed, while
    // "deeper" must not, since only direct children count.
    for (const char16_t* path : {u"Software\\Walk\\zeta\\deeper", u"Software\\Walk\\Alpha", u"Software\\Walk\\mid"})
        RegCloseKey(Create(path));
    EXPECT_EQ(hxt::registry::SubKeyNames(HKEY_LOCAL_MACHINE, "software\\walk"),
              (std::vector<std::string>{"zeta", "Alpha", "mid"}));
    // A key with no subkeys and a key that does not exist both give an empty list.
    EXPECT_EQ(hxt::registry::SubKeyNames(HKEY_LOCAL_MACHINE, "Software\\Walk\\Alpha"), std::vector<std::string>{});
    EXPECT_EQ(hxt::registry::SubKeyNames(HKEY_LOCAL_MACHINE, "Software\\NoSuchKey"), std::vector<std::string>{});
}

TEST_F(Registry, StoredInTheSandboxAndSharedThroughTheFile)
{
    HKEY k = Create(u"Software\\Shared");
    DWORD v = 7;
    RegSetValueExW(k, u"Seven", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegCloseKey(k);
    std::string text = File();
    // Each key appears as a bracketed line with its full root name.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Shared]"), std::string::npos) << text;
    // A REG_DWORD (type 4) of 7 is stored as the number, a colon and its four bytes in
    // little-endian hex.
    EXPECT_NE(text.find("\"Seven\"=4:07000000"), std::string::npos) << text;

    // Another program edits the file: the next call sees it.
    std::ofstream(root() + "/registry.txt", std::ios::app) << "[HKEY_CURRENT_USER\\Other %22quoted%22\\x]\n\"v\"=3:0102\n";
    HKEY o = nullptr;
    // In the file the quote marks are written as %22, and the call must find the key under its
    // real name with quotes.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Other \"quoted\"\\x", 0, KEY_READ, &o), ERROR_SUCCESS);
    BYTE b[2];
    DWORD size = 2;
    // The type pointer may be null. "0102" gives two bytes, so b[1] is 2.
    ASSERT_EQ(RegQueryValueExW(o, u"v", nullptr, nullptr, b, &size), ERROR_SUCCESS);
    EXPECT_EQ(b[1], 2);
    RegCloseKey(o);
    HKEY kept = nullptr;
    // The key written before the hand edit must survive the file being read again.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Shared", 0, KEY_READ, &kept), ERROR_SUCCESS);
    RegCloseKey(kept);
}

TEST_F(Registry, DeletingAKeyRemovesItsSubtree)
{
    RegCloseKey(Create(u"Software\\Tree\\Leaf\\Deeper"));
    // The path is given in different case, and the key still has a child and a grandchild. The
    // delete must remove the whole subtree.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\TREE"), ERROR_SUCCESS);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tree\\Leaf", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    // The tree is already gone, so a second delete finds nothing.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tree"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AnsiCallsConvertTexts)
{
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Ansi", &k), ERROR_SUCCESS);
    // The ANSI text ends in byte 0xE9, and sizeof text is 5 with the terminator.
    const char text[] = "caf\xE9";
    ASSERT_EQ(RegSetValueExA(k, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
    WCHAR wide[8];
    DWORD size = sizeof wide;
    ASSERT_EQ(RegQueryValueExW(k, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &size), ERROR_SUCCESS);
    // The 5 ANSI bytes become 5 UTF-16 units (10 bytes), the last byte turning into U+00E9. The
    // terminator is kept in the stored data.
    EXPECT_EQ(std::u16string(wide, size / 2), std::u16string(u"caf\u00E9\0", 5));
    char back[8];
    size = sizeof back;
    ASSERT_EQ(RegQueryValueExA(k, "name", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
    // Reading back through the ANSI call converts the text back to the original 5 bytes.
    EXPECT_EQ(std::string(back, size), std::string(text, sizeof text));

    // Windows 95 flavour: the default value of a subkey.
    ASSERT_EQ(RegSetValueA(k, "Sub", REG_SZ, "hello", 5), ERROR_SUCCESS);
    char value[16];
    LONG len = sizeof value;
    ASSERT_EQ(RegQueryValueA(k, "Sub", value, &len), ERROR_SUCCESS);
    EXPECT_STREQ(value, "hello");
    // Only 5 characters were passed to RegSetValueA, yet the length read back is 6, counting the
    // terminator.
    EXPECT_EQ(len, 6);
    char sub[8];
    // RegSetValueA created Sub as a real subkey, so it shows up as the first subkey of k.
    ASSERT_EQ(RegEnumKeyA(k, 0, sub, sizeof sub), ERROR_SUCCESS);
    EXPECT_STREQ(sub, "Sub");
    RegCloseKey(k);
}

TEST_F(Registry, TwoProgramsWritingOneKeyKeepEveryValue)
{
    // The race is repeated ten times on fresh key names, since one interleaving may not expose
    // lost writes.
    for (int run = 0; run < 10; ++run) {
        std::string key = "SOFTWARE\\Race" + std::to_string(run);
        // Both probes are started before either is waited on, so their 200 writes each can overlap
        // on the same key.
        pid_t a = hxt::test::StartProbe({"reg-write", key, "a", "200"}, root());
        pid_t b = hxt::test::StartProbe({"reg-write", key, "b", "200"}, root());
        ASSERT_EQ(hxt::test::WaitProbe(a), 0);
        ASSERT_EQ(hxt::test::WaitProbe(b), 0);
        HKEY k;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
        DWORD count = 0;
        char name[16];
        DWORD len = sizeof name;
        // RegEnumValueA overwrites len with the name length, so it is reset before each next call.
        while (RegEnumValueA(k, count, name, &len, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            ++count, len = sizeof name;
        // The test expects all 400 values, 200 from each probe, and value b199 holding 199.
        EXPECT_EQ(count, 400u) << "run " << run;
        DWORD v = 0, size = 4;
        EXPECT_EQ(RegQueryValueExA(k, "b199", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
        EXPECT_EQ(v, 199u);
        RegCloseKey(k);
        // Each race starts from a registry of the same size.
        ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str()), ERROR_SUCCESS);
    }
}

TEST_F(Registry, DynamicDataAndDeviceNodeProperties)
{
    HKEY live, dev;
    // The key name under Config Manager\Enum is the devnode number in hex, which is what
    // CM_Get_DevNode_Registry_PropertyA is later asked with.
    ASSERT_EQ(RegCreateKeyA(HKEY_DYN_DATA, "Config Manager\\Enum\\C29A4B10", &live), ERROR_SUCCESS);
    const char hw[] = "LPTENUM\\MORVAR-410C2F86\\0000";
    ASSERT_EQ(RegSetValueExA(live, "HardWareKey", 0, REG_SZ, reinterpret_cast<const BYTE*>(hw), sizeof hw),
              ERROR_SUCCESS);
    RegCloseKey(live);
    // HardWareKey holds the Enum path of the device, where the hardware IDs are stored.
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Enum\\LPTENUM\\MORVAR-410C2F86\\0000", &dev), ERROR_SUCCESS);
    const char ids[] = "LPTENUM\\MORVAR-410C2F86,MORVAR-410C2F86";
    ASSERT_EQ(RegSetValueExA(dev, "HardwareID", 0, REG_SZ, reinterpret_cast<const BYTE*>(ids), sizeof ids),
              ERROR_SUCCESS);
    RegCloseKey(dev);

    char buf[512];
    ULONG type = 0, len = sizeof buf;
    // The property is looked up by following the dynamic key's HardWareKey to the Enum key and
    // reading its HardwareID.
    ASSERT_EQ(CM_Get_DevNode_Registry_PropertyA(0xC29A4B10, CM_DRP_HARDWAREID, &type, buf, &len, 0), DWORD(CR_SUCCESS));
    EXPECT_EQ(type, ULONG(REG_MULTI_SZ));
    EXPECT_STREQ(buf, "LPTENUM\\MORVAR-410C2F86") << "the first id";
    // The comma-separated REG_SZ comes back as a REG_MULTI_SZ list. The first id has 23
    // characters, so its terminator sits at index 23 and the second id starts at 24.
    EXPECT_STREQ(buf + 24, "MORVAR-410C2F86");
    // ids is 39 characters plus a terminator (40). The comma turns into a terminator, and a final
    // extra terminator closes the list, giving 41.
    EXPECT_EQ(len, sizeof ids + 1);
    ULONG small = 4;
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(0xC29A4B10, CM_DRP_HARDWAREID, &type, buf, &small, 0),
              DWORD(CR_BUFFER_SMALL));
    // On CR_BUFFER_SMALL the needed size is written back, equal to the 41 bytes reported before.
    EXPECT_EQ(small, len);
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(0x1234, CM_DRP_HARDWAREID, &type, buf, &len, 0),
              DWORD(CR_NO_SUCH_DEVNODE));
    // The device key has no DeviceDesc value, so the devnode exists but the property does not.
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(0xC29A4B10, CM_DRP_DEVICEDESC, &type, buf, &len, 0),
              DWORD(CR_NO_SUCH_VALUE));

    HKEY k;
    EXPECT_EQ(RegOpenKeyA(HKEY_DYN_DATA, "Config Manager\\Enum", &k), ERROR_SUCCESS);
    char sub[16];
    // The dynamic key created above is listed under Config Manager\Enum.
    EXPECT_EQ(RegEnumKeyA(k, 0, sub, sizeof sub), ERROR_SUCCESS);
    EXPECT_STREQ(sub, "C29A4B10");
    RegCloseKey(k);
    // The test expects this raw handle value to be refused with ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegOpenKeyA(reinterpret_cast<HKEY>(uintptr_t(0x80000004u)), "x", &k), ERROR_INVALID_HANDLE);
}

// A registry file damaged outside the registry (cut inside a value, a bad hex digit, a line of
// no kind) is not read as if whole: every call answers ERROR_BADDB, and the damage is named
// with the file and its line; the file mended, calls work again.
TEST_F(Registry, ADamagedFileIsNamedAndRefusedUntilMended)
{
    HKEY k = Create(u"Software\\Maker\\Suite");
    const BYTE blob[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(RegSetValueExW(k, u"Blob", 0, REG_BINARY, blob, 4), ERROR_SUCCESS);
    RegCloseKey(k);
    const std::string whole = File(), file = root() + "/registry.txt";
    // The blob's four bytes appear in the file as the uppercase hex text DEADBEEF, and the damaged
    // variants are cut or altered around that spot.
    const size_t at = whole.find("DEADBEEF");
    ASSERT_NE(at, std::string::npos);
    const struct {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"cut inside a value", whole.substr(0, at + 5), "the file ends inside this line (it was cut short)"},
        {"a bad hex digit", whole.substr(0, at + 2) + "G" + whole.substr(at + 3),
         "'G' in the data of value \"Blob\" is not a hex digit"},
        {"a line of no kind", whole + "garbage\n", "a line that is neither a key nor a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the whole file, so the cases do not build on one another.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        HKEY opened = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Maker\\Suite", 0, KEY_READ, &opened), ERROR_BADDB);
        const std::string damage = hxt::test::RegistryDamage();
        // rfind with start 0 matches only at the beginning, so the report must begin with the file
        // path and the line-number phrase.
        EXPECT_EQ(damage.rfind(file + " is damaged (line ", 0), 0u) << damage;
        EXPECT_NE(damage.find(c.says), std::string::npos) << damage;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << whole;
    // The report is checked to be empty right after the mended text is written, before any
    // registry call is made.
    EXPECT_TRUE(hxt::test::RegistryDamage().empty());
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Maker\\Suite", 0, KEY_READ, &opened), ERROR_SUCCESS);
    RegCloseKey(opened);
}
