// The set-up program on a Windows 95 sandbox with its set-up disk: the fixture of the flow
// tests and of the failure sweeps.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_control.h"
#include "mscuistf_ids.h"
#include "nwsetup.h"
#include "sandbox_fixture.h"
#include "setup_control.h"
#include "system_control.h"
#include "user_control.h"
#include "win/registry.h"
#include "win/sandbox.h"
#include "win/setupkit.h"
#include "win/sysinfo.h"
#include "win/user.h"

namespace nwsetup::test {

namespace ut = hxt::user::test;

// Builds the path of a saved dialog picture under HXT_PICTURE_DIR and creates the folder first.
// The error code keeps a failed creation from throwing, and it is not checked.
inline std::string PicturePath(const std::string& name)
{
    std::filesystem::path dir = HXT_PICTURE_DIR;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return (dir / ("nwsetup-" + name + ".png")).string();
}

// The disk's INF has four AppFiles and four OptFiles sections. A row names a file and sometimes
// its SIZE in bytes, and the costing the flow tests check is built from these sizes: 409600 bytes
// is the 400 K of nwprutil.exe.
inline const char kInf[] =
    "; Kvix NetWare Utility, disk 1\r\n"
    "[AppFiles1]\r\n1, nwprutil.exe, SIZE=409600\r\n1, ptest.ps\r\n"
    "[AppFiles2]\r\n1, nwprutil.exe, SIZE=409600\r\n1, ptest.ps\r\n"
    "[AppFiles3]\r\n1, nwprutil.exe, SIZE=409600\r\n1, ptest.ps\r\n"
    "[AppFiles4]\r\n1, nwprutil.exe, SIZE=409600\r\n1, ptest.ps\r\n"
    "[OptFiles1]\r\n1, nwprutil.hlp, SIZE=204800\r\n1, readme.txt\r\n"
    "[OptFiles2]\r\n1, NWNET.DLL, SIZE=102400\r\n1, NWCALLS.DLL, SIZE=102400\r\n"
    "[OptFiles3]\r\n1, CALWIN16.DLL, SIZE=61440\r\n1, CLXWIN16.DLL, SIZE=61440\r\n"
    "[OptFiles4]\r\n1, PRTWIN16.DLL, SIZE=61440\r\n";

// Each test starts from a fresh Windows 95 machine built after the sandbox is set up. TearDown
// resets the same controls and zeroes both drives before the sandbox goes.
class Flow : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        BuildMachine();
    }
    // A Windows 95 machine with the set-up disk in C:\DISK1 as the current folder.
    void BuildMachine()
    {
        // The dialog, identity and set-up controls are reset first so that scripted answers or a
        // Windows version from an earlier test do not carry over.
        ut::Reset();
        hxt::test::ResetSystemIdentity();
        hxt::setup::test::Reset();  // Windows 95
        Put("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=\r\nrun=\r\n");
        std::filesystem::create_directories(Host("C:\\WINDOWS\\SYSTEM"));
        std::filesystem::create_directories(Host("D:\\"));
        Source("C:\\DISK1");
        // 50u << 20 bytes free out of 1 GiB; this is the 51200 K the custom-install dialog shows
        // as free.
        hxt::test::SetDriveSpace('C', 50u << 20, 1u << 30);
        hxt::test::SetDriveSpace('D', 50u << 20, 1u << 30);
    }
    void TearDown() override
    {
        ut::Reset();
        hxt::setup::test::Reset();
        hxt::test::ResetSystemIdentity();
        // Zero free and total space undoes SetDriveSpace for later tests.
        hxt::test::SetDriveSpace('C', 0, 0);
        hxt::test::SetDriveSpace('D', 0, 0);
        SandboxTest::TearDown();
    }
    // The set-up disk: the INF, setup.exe and stand-ins for the utility's files.
    void Source(const std::string& folder)
    {
        // Fills the folder with the INF and file contents, then makes it the current folder. A
        // failing ASSERT returns only from this function, not from the test.
        Put(folder + "\\nwprutil.inf", kInf);
        Put(folder + "\\setup.exe", "setup");
        Put(folder + "\\nwprutil.exe", "MZ utility" + Version(0x00010002, 0x00030004));
        Put(folder + "\\ptest.ps", "%!PS\n");
        Put(folder + "\\nwprutil.hlp", "help");
        Put(folder + "\\readme.txt", "readme");
        Put(folder + "\\NWNET.DLL", "new" + Version(0x00040000, 20));
        Put(folder + "\\NWCALLS.DLL", "new" + Version(0x00040000, 5));
        for (const char* f : {"CALWIN16.DLL", "CLXWIN16.DLL", "PRTWIN16.DLL"})
            Put(folder + "\\" + f, std::string("new ") + f + Version(0x00040000, 20));
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    }
    // Puts the four NLS files under folder. Each file's content names the file, so a copy can be
    // traced back to it.
    void DefaultNls(const std::string& folder)
    {
        for (const char* f : {"UNI_1252.001", "1252_UNI.001", "UNI_COL.001", "UNI_MON.001"})
            Put(folder + "\\" + f, std::string("nls ") + f);
    }
    // Marks the Novell client as present by creating its key: the workstation key on NT, the
    // client-version key on Windows 95.
    void NovellClient(bool nt)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                                  nt ? "Software\\Novell\\NetWareWorkstation\\CurrentVersion"
                                     : "Network\\Novell\\System Config\\Install\\Client Version",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Turns the version block for the two version words into bytes that can be appended to a
    // file's content.
    static std::string Version(uint32_t ms, uint32_t ls)
    {
        auto b = hxt::setup::test::VersionBlock(ms, ls);
        return std::string(b.begin(), b.end());
    }
    // Reads up to 127 characters of a control in the active dialog. The buffer starts zeroed, so a
    // missing control yields an empty string.
    static std::u16string Text(int id)
    {
        char16_t buf[128] = {};
        GetWindowTextW(GetDlgItem(ut::ActiveDialog(), id), buf, 128);
        return buf;
    }
    // Queued as a dialog step, so the picture is taken of whichever dialog is active when the step
    // runs.
    static void Picture(const std::string& name)
    {
        ut::Do([name] { ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath(name))); });
    }
    // Each message box as "caption: text", the form the constants below use.
    static std::vector<std::u16string> Boxes()
    {
        std::vector<std::u16string> out;
        for (const auto& b : ut::MessageBoxes())
            out.push_back(b.caption + u": " + b.text);
        return out;
    }
    // WinMain takes a writable char*, so it gets a copy of the command line; 1 is SW_SHOWNORMAL.
    int Run(const char* commandLine = "")
    {
        std::string line = commandLine;
        return WinMain(nullptr, nullptr, line.data(), 1);
    }
};

// Expected Boxes() entries for the common outcomes.
inline const std::u16string kSuccess = u"Setup Message: Installation Successful!\n\n";
inline const std::u16string kRestart =
    u"Restart Message: Some system files need to be updated to your computer to complete the installation. Do you "
    u"want to restart your computer now?";
inline const std::u16string kQuit =
    u"Setup Message: Setup is not yet complete.\n\nIf you quit now, this product\nwill not be operating "
    u"correctly.\n\nQuit the setup of this product?";
inline const std::u16string kFailed =
    u"Setup Message: Installation of Kvix NetWare Utility has failed!\n\nSetup will now be terminated.";

}  // namespace nwsetup::test
