/*
 * Tests the emulated system identity: the version GetVersionEx reports for a version a test
 * chooses or one a sandbox machine.ini names, computer and user names with their buffer sizing,
 * the process token's groups and administrator membership, account lookup sizing, and the locale's
 * country code. Each fixture resets the chosen identity in TearDown, so a version, name or
 * membership set by one test does not carry into the next. GroupNames reads the token the way a
 * program does: it asks for the size, fetches the groups, then looks up each SID's account.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "locale_control.h"
#include "sandbox_fixture.h"
#include "system_control.h"
#include "win/kernel.h"
#include "win/locale.h"
#include "win/security.h"
#include "win/sysinfo.h"

namespace {

class SystemIdentity : public ::testing::Test {
protected:
    // Runs after every test in this fixture, including one that failed partway, so the defaults
    // hold at the start of each test.
    void TearDown() override { hxt::test::ResetSystemIdentity(); }
};

TEST_F(SystemIdentity, VersionFollowsTheChosenSystem)
{
    struct Case {
        hxt::test::WindowsVersion version;
        DWORD major, minor, build, platform;
    } cases[] = {
        {hxt::test::WindowsVersion::Nt40, 4, 0, 1381, VER_PLATFORM_WIN32_NT},
        {hxt::test::WindowsVersion::Win2000, 5, 0, 2195, VER_PLATFORM_WIN32_NT},
        {hxt::test::WindowsVersion::Win95, 4, 0, 0x040003B6, VER_PLATFORM_WIN32_WINDOWS},
        {hxt::test::WindowsVersion::Win98, 4, 10, 0x040A07CE, VER_PLATFORM_WIN32_WINDOWS},
    };
    for (const Case& c : cases) {
        hxt::test::SetWindowsVersion(c.version);
        OSVERSIONINFOA a{};
        // The size field must be set before the call; an unset or wrong size makes it fail, as the
        // check after the loop shows.
        a.dwOSVersionInfoSize = sizeof a;
        ASSERT_TRUE(GetVersionExA(&a));
        EXPECT_EQ(a.dwMajorVersion, c.major);
        EXPECT_EQ(a.dwMinorVersion, c.minor);
        EXPECT_EQ(a.dwBuildNumber, c.build);
        EXPECT_EQ(a.dwPlatformId, c.platform);
        // The wide form is checked only for its platform id, which must agree with the narrow
        // form's.
        OSVERSIONINFOW w{};
        w.dwOSVersionInfoSize = sizeof w;
        ASSERT_TRUE(GetVersionExW(&w));
        EXPECT_EQ(w.dwPlatformId, c.platform);
    }
    OSVERSIONINFOA wrong{};
    // A size that matches neither structure is refused with ERROR_INSUFFICIENT_BUFFER rather than
    // being partly filled.
    wrong.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&wrong));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // Makes even a correctly sized call fail; TearDown's reset clears this flag along with the
    // chosen version.
    hxt::test::SetVersionUnreadable(true);
    OSVERSIONINFOA a{};
    a.dwOSVersionInfoSize = sizeof a;
    EXPECT_FALSE(GetVersionExA(&a));
}

class SandboxMachine : public hxt::test::SandboxTest {
protected:
    // Resets the identity before the base class tears down the sandbox, so no chosen version
    // outlives the test.
    void TearDown() override
    {
        hxt::test::ResetSystemIdentity();
        SandboxTest::TearDown();
    }
};

TEST_F(SandboxMachine, WhichWindowsIsASettingOfTheSandbox)
{
    // A null file means no machine.ini, which gives 5.0 NT; section and key match in any case with
    // spaces trimmed, and an unknown section or value falls back to 5.0 NT.
    struct Case {
        const char* file;
        DWORD major, minor, platform;
    } cases[] = {
        {nullptr, 5, 0, VER_PLATFORM_WIN32_NT},
        {"[Machine]\r\nWindows=95\r\n", 4, 0, VER_PLATFORM_WIN32_WINDOWS},
        {"; a machine\n[machine]\n  windows = 98  \n", 4, 10, VER_PLATFORM_WIN32_WINDOWS},
        {"[Machine]\nWindows=NT4\n", 4, 0, VER_PLATFORM_WIN32_NT},
        {"[Other]\nWindows=95\n", 5, 0, VER_PLATFORM_WIN32_NT},
        {"[Machine]\nWindows=3.1\n", 5, 0, VER_PLATFORM_WIN32_NT},
    };
    // Clears any chosen version first, because a chosen version would override every file below.
    hxt::test::ResetSystemIdentity();
    for (const auto& c : cases) {
        // Removed on each round so that a null case really finds no file left by the case before
        // it.
        std::remove((root() + "/machine.ini").c_str());
        if (c.file)
            std::ofstream(root() + "/machine.ini") << c.file;
        OSVERSIONINFOA v{};
        v.dwOSVersionInfoSize = sizeof v;
        ASSERT_TRUE(GetVersionExA(&v));
        // The file text is streamed into the failure message so a failing case can be told apart.
        EXPECT_EQ(v.dwMajorVersion, c.major) << (c.file ? c.file : "none");
        EXPECT_EQ(v.dwMinorVersion, c.minor) << (c.file ? c.file : "none");
        EXPECT_EQ(v.dwPlatformId, c.platform) << (c.file ? c.file : "none");
    }
    // A version a test chooses comes before the sandbox's.
    std::ofstream(root() + "/machine.ini") << "[Machine]\nWindows=95\n";
    // Set after the file says 95, yet 5 is expected: a chosen version wins over the sandbox's
    // file.
    hxt::test::SetWindowsVersion(hxt::test::WindowsVersion::Win2000);
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(&v));
    EXPECT_EQ(v.dwMajorVersion, 5u);
}

TEST_F(SystemIdentity, NamesUseTheirSizingRules)
{
    hxt::test::SetComputerName("LABELHOST");
    char name[16] = {};
    DWORD size = 4;
    EXPECT_FALSE(GetComputerNameA(name, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUFFER_OVERFLOW));
    // On overflow the size needed counts the NUL (9 letters plus 1 is 10), while on success the
    // size returned does not count it.
    EXPECT_EQ(size, 10u);
    size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_STREQ(name, "LABELHOST");
    EXPECT_EQ(size, 9u);

    hxt::test::SetUserName("operator");
    char user[21] = {};
    size = 3;
    EXPECT_FALSE(GetUserNameA(user, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // The user name counts the NUL in both cases: "operator" is 8 letters, so 9 is both the size
    // needed and the size returned, and the error differs from the computer name's.
    EXPECT_EQ(size, 9u);
    size = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &size));
    EXPECT_STREQ(user, "operator");
    EXPECT_EQ(size, 9u);  // the NUL counted
    hxt::test::SetUserName("");
    size = sizeof user;
    // An empty user name makes the call fail.
    EXPECT_FALSE(GetUserNameA(user, &size));
}

TEST_F(SystemIdentity, DefaultComputerNameIsShortAndUpperCase)
{
    char name[16] = {};
    DWORD size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_LE(size, 15u);
    for (char c : std::string(name))
        EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
}

// The token's group names, read the way a program does: the groups, then each SID's account.
std::vector<std::string> GroupNames(std::vector<DWORD>* unnamedAttributes)
{
    std::vector<std::string> names;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    HANDLE token = nullptr;
    EXPECT_NE(process, nullptr);
    EXPECT_TRUE(OpenProcessToken(process, TOKEN_QUERY, &token));
    DWORD need = 0;
    // A first call with no buffer must fail with ERROR_INSUFFICIENT_BUFFER and report the byte
    // count needed for the second call.
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &need));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(need);
    EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), need, &need));
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        char name[80], domain[80];
        DWORD n = 80, d = 80;
        SID_NAME_USE use;
        // A SID without an account goes into the caller's list of attributes instead of the name
        // list.
        if (LookupAccountSidA(nullptr, groups->Groups[i].Sid, name, &n, domain, &d, &use))
            names.push_back(name);
        else
            unnamedAttributes->push_back(groups->Groups[i].Attributes);
    }
    CloseHandle(token);
    CloseHandle(process);
    return names;
}

TEST_F(SystemIdentity, AdministratorsGroupFollowsTheSetMembership)
{
    for (bool admin : {true, false}) {
        hxt::test::SetAdministrator(admin);
        std::vector<DWORD> unnamed;
        std::vector<std::string> names = GroupNames(&unnamed);
        bool found = false;
        for (const std::string& n : names)
            found = found || n == "Administrators";
        EXPECT_EQ(found, admin);
        // The logon SID has no account and carries the two top attribute bits.
        ASSERT_EQ(unnamed.size(), 1u);
        EXPECT_EQ(unnamed[0] & 0xC0000000u, 0xC0000000u);

        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID admins = nullptr;
        ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                             0, 0, &admins));
        // Starts at the opposite of the expected answer, so a call that left it unwritten would
        // fail the check.
        BOOL member = !admin;
        // A null token asks about the calling thread's own token.
        EXPECT_TRUE(CheckTokenMembership(nullptr, admins, &member));
        EXPECT_EQ(member != FALSE, admin);
        FreeSid(admins);
    }
}

TEST_F(SystemIdentity, AccountNamesUseTwoCallSizing)
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID users = nullptr;
    ASSERT_TRUE(
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users));
    char name[3], domain[3];
    DWORD n = 3, d = 3;
    SID_NAME_USE use;
    // Three-character buffers are too small; the sizes reported count the NUL: "Users" needs 6 and
    // "BUILTIN" needs 8.
    EXPECT_FALSE(LookupAccountSidA(nullptr, users, name, &n, domain, &d, &use));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(d, 8u);
    FreeSid(users);
    // A process id other than the current one cannot be opened.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId() + 1), nullptr);
}

TEST_F(SystemIdentity, CountryCodeComesFromTheLocale)
{
    char text[8] = {};
    // The default locale's country code is "1".
    ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, sizeof text), 0);
    EXPECT_STREQ(text, "1");
    hxt::locale::SetCountryCode(u"81");
    // The return value counts the NUL: "81" is 2 characters plus 1.
    ASSERT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, sizeof text), 3);
    EXPECT_STREQ(text, "81");
    // Restored by hand, because the fixture's TearDown does not reset the locale.
    hxt::locale::SetCountryCode(u"1");
}

}  // namespace
