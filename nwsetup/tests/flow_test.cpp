// The set-up program end to end on the sandbox: dialogs through the toolkit's dialog library,
// costing, the install with its Program Manager group, the Novell libraries at the next
// start, the restart, and quitting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "flow_fixture.h"

namespace nwsetup::test {
namespace {

TEST_F(Flow, InstallOnWindows95WithoutTheClient)
{
    DefaultNls("C:\\WINDOWS\\NLS");
    Put("C:\\WINDOWS\\SYSTEM\\NWNET.DLL", "old" + Version(0x00040000, 10));    // older: replaced
    Put("C:\\WINDOWS\\SYSTEM\\NWCALLS.DLL", "sys" + Version(0x00040000, 10));  // newer: kept
    Put("C:\\WINDOWS\\nwprutil.cfg", "old settings");
    Picture("welcome");
    ut::Do([] {
        // The frame behind the dialogs: its title and the dialog library's picture.
        HWND frame = FindWindowA("STF_FRAME", "Kvix NetWare Utility Setup");
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(ut::SavePicture(frame, PicturePath("frame")));
        int w = 0, h = 0;
        auto px = ut::Pixels(frame, &w, &h);
        ASSERT_GT(w, 200);
        EXPECT_NE(px.size(), 0u);
    });
    ut::Do([] { ut::Press(kIdHelp); });  // the help dialog over the welcome
    ut::Do([] { ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("help"))); ut::PressOk(); });
    ut::PressLater(kIdContinue);
    ut::Do([] {
        // Group 1: 400 K + 4 K and the 10 K more on the Windows drive, group 2: 200 K + 4 K, group 3:
        // 200 K; all on C:.
        EXPECT_EQ(Text(kIdStatus1), u"414 K");
        EXPECT_EQ(Text(kIdStatus1 + 1), u"204 K");
        EXPECT_EQ(Text(kIdStatus1 + 2), u"200 K");
        EXPECT_EQ(Text(kIdDrive1), u"C:");
        EXPECT_EQ(Text(kIdDrive1 + 1), u"818 K");
        EXPECT_EQ(Text(kIdDrive1 + 2), u"51200 K");
        EXPECT_EQ(Text(kIdDrive1 + 3), u"");
        EXPECT_EQ(Text(kIdDrive1 + 6), u"C:\\NWPRUTIL");
        EXPECT_EQ(IsDlgButtonChecked(ut::ActiveDialog(), kIdButton1), UINT(BST_CHECKED));
    });
    Picture("custom-install");
    ut::PressLater(kIdContinue);
    ut::AnswerMessageBox(IDOK);   // installed
    ut::AnswerMessageBox(IDYES);  // restart now
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ut::ScriptError(), "");
    EXPECT_FALSE(ut::StepsLeft());
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{kSuccess, kRestart}));

    for (const char* f : {"nwprutil.exe", "ptest.ps", "nwprutil.hlp", "readme.txt"})
        EXPECT_EQ(Get(std::string("C:\\NWPRUTIL\\") + f), Get(std::string("C:\\DISK1\\") + f)) << f;
    EXPECT_EQ(Get("C:\\NWPRUTIL\\NLS\\UNI_COL.001"), "nls UNI_COL.001");
    EXPECT_FALSE(There("C:\\WINDOWS\\nwprutil.cfg"));
    auto groups = hxt::setup::test::ProgmanGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Kvix NetWare Utility");
    using Items = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(groups[0].items, (Items{{"Kvix NetWare Utility", "C:\\NWPRUTIL\\nwprutil.exe"},
                                      {"Kvix NetWare Utility Help", "C:\\NWPRUTIL\\nwprutil.hlp"}}));
    // NWNET.DLL is newer by version: replaced at the next start; NWCALLS.DLL is older: removed.
    EXPECT_EQ(Get("C:\\WINDOWS\\WININIT.INI"), "[rename]\r\nC:\\WINDOWS\\SYSTEM\\NWNET.DLL=C:\\WINDOWS\\NWNET.DLL\r\n");
    EXPECT_FALSE(There("C:\\WINDOWS\\NWCALLS.DLL"));
    EXPECT_EQ(hxt::setup::test::ExitWindowsRequests(), std::vector<UINT>{EWX_REBOOT});
    hxt::setup::test::SimulateRestart();
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\NWNET.DLL"), Get("C:\\DISK1\\NWNET.DLL"));
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\NWCALLS.DLL"), "sys" + Version(0x00040000, 10));
}

TEST_F(Flow, InstallOnWindowsNtWithTheClientSchedulesDelayedMoves)
{
    hxt::setup::test::SetWindowsVersion(4, 0, 1381, "Service Pack 6", 2);
    NovellClient(true);
    DefaultNls("C:\\WINDOWS\\SYSTEM\\NLS");  // on NT the system folder is the Windows folder's SYSTEM
    Put("C:\\WINDOWS\\SYSTEM\\CALWIN16.DLL", "old" + Version(0x00030000, 0));
    Put("C:\\WINDOWS\\SYSTEM\\PRTWIN16.DLL", "not shipped on NT");
    ut::PressLater(kIdContinue);
    ut::PressLater(kIdContinue);
    ut::AnswerMessageBox(IDOK);
    ut::AnswerMessageBox(IDYES);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{kSuccess, kRestart}));
    // Group 3 with the client on NT is OptFiles3 only.
    EXPECT_TRUE(There("C:\\WINDOWS\\CALWIN16.DLL"));
    EXPECT_FALSE(There("C:\\WINDOWS\\PRTWIN16.DLL"));
    EXPECT_FALSE(There("C:\\WINDOWS\\WININIT.INI"));
    // The shutdown privilege was enabled, so the restart went through.
    EXPECT_EQ(hxt::setup::test::ExitWindowsRequests(), std::vector<UINT>{EWX_REBOOT});
    // Two libraries, each: delete the old, move the new; there was no old CLXWIN16.DLL to delete.
    EXPECT_EQ(hxt::test::RestartSystem(), 3u);
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\CALWIN16.DLL"), Get("C:\\DISK1\\CALWIN16.DLL"));
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\CLXWIN16.DLL"), Get("C:\\DISK1\\CLXWIN16.DLL"));
    EXPECT_FALSE(There("C:\\WINDOWS\\CALWIN16.DLL"));
}

TEST_F(Flow, NtWithoutTheClientOnlyUninstalls)
{
    hxt::setup::test::SetWindowsVersion(4, 0, 1381, "", 2);
    ut::PressLater(kIdContinue);
    ut::PressLater(kIdContinue);            // only the client message
    ut::PressLater(kIdButton1 + 3);         // uninstall: no such folder
    ut::PressLater(kIdExit);
    ut::AnswerMessageBox(IDOK);
    ut::AnswerMessageBox(IDOK);
    ut::AnswerMessageBox(IDYES);  // quit
    ut::AnswerMessageBox(IDOK);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{
                           u"Setup Message: This program needs the Novell IntranetWare Client for Windows NT. Please "
                           u"install the client program, and run the setup program",
                           u"Uninstall: This directory does not exist. Please enter a valid directory path.", kQuit,
                           kFailed}));
    EXPECT_FALSE(There("C:\\NWPRUTIL"));
    EXPECT_TRUE(hxt::setup::test::ExitWindowsRequests().empty());
}

TEST_F(Flow, FolderChoiceAndDriveFigures)
{
    ut::PressLater(kIdContinue);
    ut::PressLater(kIdPath);
    ut::Do([] { EXPECT_EQ(Text(kIdEdit), u"C:\\NWPRUTIL"); });
    Picture("install-folder");
    ut::TypeItem(kIdEdit, u"C:\\DISK1\\");  // the source folder
    ut::PressLater(kIdContinue);
    Picture("invalid-folder");
    ut::PressLater(kIdContinue);
    ut::TypeItem(kIdEdit, u"D:\\UTIL?");
    ut::PressLater(kIdContinue);
    ut::PressLater(kIdContinue);
    ut::TypeItem(kIdEdit, u"D:\\UTIL\\\\");
    ut::PressLater(kIdContinue);
    ut::Do([] {
        EXPECT_EQ(Text(kIdDrive1 + 6), u"D:\\UTIL");
        EXPECT_EQ(Text(kIdDrive1), u"D:");
        EXPECT_EQ(Text(kIdDrive1 + 1), u"608 K");  // groups 1 and 2
        EXPECT_EQ(Text(kIdDrive1 + 2), u"51200 K");
        EXPECT_EQ(Text(kIdDrive1 + 3), u"C:");
        EXPECT_EQ(Text(kIdDrive1 + 4), u"210 K");  // group 3 and the 10240 bytes of group 1
        EXPECT_EQ(Text(kIdDrive1 + 5), u"51200 K");
    });
    Picture("custom-install-two-drives");
    ut::PressLater(kIdExit);
    ut::AnswerMessageBox(IDNO);  // not quitting
    ut::PressLater(kIdExit);
    ut::AnswerMessageBox(IDYES);
    ut::AnswerMessageBox(IDOK);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ut::ScriptError(), "");
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{kQuit, kQuit, kFailed}));
    EXPECT_FALSE(There("D:\\UTIL"));
}

TEST_F(Flow, AGroupThatDoesNotFitShowsTheSpaceDialog)
{
    hxt::test::SetDriveSpace('C', 300 * 1024, 1u << 30);
    ut::PressLater(kIdContinue);
    ut::Do([] { EXPECT_EQ(Text(kIdDrive1 + 2), u"300 K"); });
    ut::PressLater(kIdContinue);
    Picture("no-space");
    ut::Do([] { hxt::test::SetDriveSpace('C', 50u << 20, 1u << 30); });
    ut::PressLater(kIdContinue);
    ut::PressLater(kIdContinue);  // it fits now
    ut::PressLater(kIdBack);      // no NetWare login folder: no NLS files
    ut::AnswerMessageBox(IDOK);
    ut::AnswerMessageBox(IDNO);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ut::ScriptError(), "");
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{kSuccess, kRestart}));
    EXPECT_TRUE(There("C:\\NWPRUTIL\\nwprutil.exe"));
    EXPECT_FALSE(There("C:\\NWPRUTIL\\NLS"));
}

TEST_F(Flow, NlsFilesFromTheLoginFolder)
{
    Put("F:\\PUBLIC\\login.exe", "login");
    DefaultNls("F:\\PUBLIC\\NLS");
    Put("F:\\OTHER\\readme", "x");
    Put("F:\\NONLS\\login.exe", "login without its NLS folder");
    ut::PressLater(kIdContinue);
    ut::PressLater(kIdContinue);
    Picture("login-folder");
    ut::TypeItem(kIdEdit, u"F:\\OTHER");
    ut::PressLater(kIdContinue);
    ut::TypeItem(kIdEdit, u"F:\\NONLS");
    ut::PressLater(kIdContinue);
    ut::TypeItem(kIdEdit, u"F:\\PUBLIC\\");
    ut::PressLater(kIdContinue);
    ut::AnswerMessageBox(IDOK);  // not a login folder
    ut::AnswerMessageBox(IDOK);  // no NLS folder beside login.exe
    ut::AnswerMessageBox(IDOK);  // installed
    ut::AnswerMessageBox(IDNO);  // no restart
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ut::ScriptError(), "");
    const std::u16string notLogin =
        u"Install Message: This is not a valid NetWare 4.x login directory. Please input a valid path.";
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{notLogin, notLogin, kSuccess, kRestart}));
    EXPECT_EQ(Get("C:\\NWPRUTIL\\NLS\\UNI_1252.001"), "nls UNI_1252.001");
    EXPECT_TRUE(hxt::setup::test::ExitWindowsRequests().empty());
    EXPECT_TRUE(There("C:\\WINDOWS\\WININIT.INI"));  // the replacement waits for the next start
}

TEST_F(Flow, DiskPromptOnARemovableSourceDrive)
{
    Source("A:\\");
    hxt::setup::test::SetRemovableDrive('A', true);
    ut::PressLater(kIdContinue);
    ut::Do([] { std::filesystem::remove(hxt::sandbox::MapPath(std::string("A:\\setup.exe"))); });
    ut::PressLater(kIdContinue);
    ut::AnswerMessageBox(IDCANCEL);  // the disk prompt
    ut::AnswerMessageBox(IDYES);     // quit
    ut::AnswerMessageBox(IDOK);
    EXPECT_EQ(Run("/S A:\\"), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{
                           u"Install Message: Please insert the disk labeled Kvix NetWare Utility Disk 1 back into "
                           u"Drive A: ",
                           kQuit, kFailed}));
    EXPECT_EQ(ut::MessageBoxes()[0].type, UINT(MB_OKCANCEL | MB_SYSTEMMODAL));
    EXPECT_TRUE(There("C:\\NWPRUTIL\\nwprutil.exe"));  // the files were copied before the NLS step
}

TEST_F(Flow, UninstallFromTheCustomInstallDialog)
{
    for (const char* f : {"nwprutil.exe", "nwprutil.hlp", "NWNET.DLL"})
        Put(std::string("C:\\NWPRUTIL\\") + f, "x");
    ASSERT_TRUE(ProgmanExecute("[CreateGroup(Kvix NetWare Utility)][AddItem(C:\\NWPRUTIL\\nwprutil.exe,Kvix NetWare "
                               "Utility)][AddItem(C:\\NWPRUTIL\\nwprutil.hlp,Kvix NetWare Utility Help)]"));
    ut::PressLater(kIdContinue);
    ut::PressLater(kIdButton1 + 3);
    ut::PressLater(kIdButton1 + 3);  // again: not installed any more
    ut::PressLater(kIdExit);
    ut::AnswerMessageBox(IDYES);  // uninstall?
    ut::AnswerMessageBox(IDOK);
    ut::AnswerMessageBox(IDOK);
    ut::AnswerMessageBox(IDYES);
    ut::AnswerMessageBox(IDOK);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{
                           u"Uninstall: Uninstall NetWare Utility Files?",
                           u"Uninstall: NetWare Utility Files has been successfully uninstalled.",
                           u"Uninstall: This directory does not exist. Please enter a valid directory path.", kQuit,
                           kFailed}));
    EXPECT_FALSE(There("C:\\NWPRUTIL"));
    EXPECT_TRUE(hxt::setup::test::ProgmanGroups().empty());
}

TEST_F(Flow, AnUninstallThatLeavesItsFolderStillWorksTheFiguresOutAgain)
{
    for (const char* f : {"nwprutil.exe", "user notes.txt"})
        Put(std::string("C:\\NWPRUTIL\\") + f, "x");
    ut::PressLater(kIdContinue);
    ut::Do([] {
        EXPECT_EQ(Text(kIdDrive1 + 2), u"51200 K");
        hxt::test::SetDriveSpace('C', 40u << 20, 1u << 30);
        ut::Press(kIdButton1 + 3);
    });
    ut::Do([] {
        // The folder stays for the user's own file; the figures are new all the same.
        EXPECT_EQ(Text(kIdDrive1 + 2), u"40960 K");
        ut::Press(kIdExit);
    });
    ut::AnswerMessageBox(IDYES);  // uninstall?
    ut::AnswerMessageBox(IDOK);   // the folder could not be removed
    ut::AnswerMessageBox(IDYES);  // quit
    ut::AnswerMessageBox(IDOK);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ut::ScriptError(), "");
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{
                           u"Uninstall: Uninstall NetWare Utility Files?",
                           u"Error: Specified directory could not be removed because it is not empty or is not found!",
                           kQuit, kFailed}));
    EXPECT_TRUE(There("C:\\NWPRUTIL\\user notes.txt"));
    EXPECT_FALSE(There("C:\\NWPRUTIL\\nwprutil.exe"));
}

TEST_F(Flow, UnknownPlatformAndMissingInf)
{
    hxt::test::SetVersionUnreadable(true);
    EXPECT_EQ(Run(), 0);
    hxt::test::SetVersionUnreadable(false);
    std::filesystem::remove(Host("C:\\DISK1\\nwprutil.inf"));
    ut::AnswerMessageBox(IDOK);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Error Message: Unknown Platform.", kFailed}));
}

TEST_F(Flow, OnlyTheTickedGroupsAreCostedAndInstalled)
{
    DefaultNls("C:\\WINDOWS\\NLS");
    Put("C:\\WINDOWS\\SYSTEM\\NWNET.DLL", "old" + Version(0x00040000, 10));  // would be replaced with group 3
    ut::PressLater(kIdContinue);
    ut::ClickItem(kIdButton1 + 1);  // untick the help files
    ut::Do([] {
        EXPECT_EQ(IsDlgButtonChecked(ut::ActiveDialog(), kIdButton1 + 1), UINT(BST_UNCHECKED));
        EXPECT_EQ(Text(kIdStatus1 + 1), u"0 K");
        EXPECT_EQ(Text(kIdDrive1 + 1), u"614 K");
    });
    ut::ClickItem(kIdButton1 + 2);  // untick the client libraries
    ut::Do([] {
        EXPECT_EQ(Text(kIdStatus1), u"414 K");
        EXPECT_EQ(Text(kIdStatus1 + 2), u"0 K");
        EXPECT_EQ(Text(kIdDrive1 + 1), u"414 K");
    });
    ut::PressLater(kIdContinue);
    ut::AnswerMessageBox(IDOK);  // installed
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ut::ScriptError(), "");
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{kSuccess}));  // nothing to restart for
    EXPECT_TRUE(There("C:\\NWPRUTIL\\nwprutil.exe"));
    EXPECT_FALSE(There("C:\\NWPRUTIL\\nwprutil.hlp"));
    EXPECT_FALSE(There("C:\\NWPRUTIL\\readme.txt"));
    EXPECT_FALSE(There("C:\\WINDOWS\\NWNET.DLL"));
    EXPECT_FALSE(There("C:\\WINDOWS\\WININIT.INI"));
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\NWNET.DLL"), "old" + Version(0x00040000, 10));
}

TEST_F(Flow, AnOlderShippedLibraryByDateNeverReplacesTheSystemCopy)
{
    // Neither copy carries version data: the dates decide, and the copy keeps the shipped
    // file's date (1990) rather than the time of the install.
    Put("C:\\DISK1\\NWCALLS.DLL", "shipped in 1990");
    Put("C:\\WINDOWS\\SYSTEM\\NWCALLS.DLL", "system copy of 2000");
    auto at = [](int year) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = 5;
        t.tm_mday = 1;
        return std::filesystem::file_time_type::clock::now() +
               std::chrono::seconds(timegm(&t) - std::time(nullptr));
    };
    std::filesystem::last_write_time(Host("C:\\DISK1\\NWCALLS.DLL"), at(1990));
    std::filesystem::last_write_time(Host("C:\\WINDOWS\\SYSTEM\\NWCALLS.DLL"), at(2000));
    DefaultNls("C:\\WINDOWS\\NLS");
    ut::PressLater(kIdContinue);
    ut::PressLater(kIdContinue);
    ut::AnswerMessageBox(IDOK);   // installed
    ut::AnswerMessageBox(IDYES);  // restart (NWNET.DLL is new)
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Get("C:\\WINDOWS\\WININIT.INI"), "[rename]\r\nC:\\WINDOWS\\SYSTEM\\NWNET.DLL=C:\\WINDOWS\\NWNET.DLL\r\n");
    EXPECT_FALSE(There("C:\\WINDOWS\\NWCALLS.DLL"));
    hxt::setup::test::SimulateRestart();
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\NWCALLS.DLL"), "system copy of 2000");
}

TEST_F(Flow, AnInfThatNamesAFolderIsRefused)
{
    // A group-3 row naming the system folder would land over the system's copy: the INF is
    // refused, and nothing is written.
    Put("C:\\DISK1\\nwprutil.inf", std::string(kInf) + "[OptFiles5]\r\n1, SYSTEM\\NWCALLS.DLL\r\n");
    Put("C:\\WINDOWS\\SYSTEM\\NWCALLS.DLL", "system copy");
    ut::AnswerMessageBox(IDOK);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{kFailed}));
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\NWCALLS.DLL"), "system copy");
    EXPECT_FALSE(There("C:\\NWPRUTIL"));
}

TEST_F(Flow, Windows95WithTheClientCopiesOptFiles4AndReplacesItsRows)
{
    NovellClient(false);
    DefaultNls("C:\\WINDOWS\\NLS");
    for (const char* f : {"CALWIN16.DLL", "PRTWIN16.DLL", "CLXWIN16.DLL", "NWNET.DLL"})
        Put(std::string("C:\\WINDOWS\\SYSTEM\\") + f, std::string("old ") + f + Version(0x00030000, 0));
    ut::PressLater(kIdContinue);
    ut::PressLater(kIdContinue);
    ut::AnswerMessageBox(IDOK);
    ut::AnswerMessageBox(IDNO);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ut::ScriptError(), "");
    // OptFiles3 and OptFiles4; rows 6 to 12 (CALWIN16, PRTWIN16) but not row 13 (CLXWIN16) nor
    // the rows without the client (NWNET).
    EXPECT_EQ(Get("C:\\WINDOWS\\WININIT.INI"),
              "[rename]\r\nC:\\WINDOWS\\SYSTEM\\CALWIN16.DLL=C:\\WINDOWS\\CALWIN16.DLL\r\n"
              "C:\\WINDOWS\\SYSTEM\\PRTWIN16.DLL=C:\\WINDOWS\\PRTWIN16.DLL\r\n");
    EXPECT_TRUE(There("C:\\WINDOWS\\CLXWIN16.DLL"));
    EXPECT_FALSE(There("C:\\WINDOWS\\NWNET.DLL"));
}

// A file's bytes, last-write time and mode, to see that it is the same file.
std::string FileState(const std::string& host)
{
    struct stat st {};
    if (stat(host.c_str(), &st) != 0)
        return "missing";
    std::ifstream in(host, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
           std::to_string(st.st_mode & 07777) + " " + bytes.str();
}

TEST_F(Flow, AnotherProductsLibrariesInTheWindowsFolderOutliveTheInstallAndTheUninstall)
{
    // Shipped: NWNET.DLL 4.0.0.20, NWCALLS.DLL 4.0.0.5. The other product's NWCALLS.DLL is
    // older, then newer than the shipped one; its NWNET.DLL is older.
    for (uint32_t otherBuild : {1u, 30u}) {
        SCOPED_TRACE(otherBuild);
        std::filesystem::remove_all(Host("C:\\NWPRUTIL"));
        std::filesystem::remove(Host("C:\\WINDOWS\\WININIT.INI"));
        ut::Reset();
        DefaultNls("C:\\WINDOWS\\NLS");
        Put("C:\\WINDOWS\\SYSTEM\\NWNET.DLL", "old" + Version(0x00040000, 10));    // older: replaced
        Put("C:\\WINDOWS\\SYSTEM\\NWCALLS.DLL", "sys" + Version(0x00040000, 10));  // newer: kept
        Put("C:\\WINDOWS\\NWCALLS.DLL", "other product's" + Version(0x00040000, otherBuild));
        Put("C:\\WINDOWS\\NWNET.DLL", "other product's" + Version(0x00040000, 2));
        for (const char* f : {"C:\\WINDOWS\\NWCALLS.DLL", "C:\\WINDOWS\\NWNET.DLL"}) {
            std::filesystem::permissions(Host(f), std::filesystem::perms(0644));
            std::filesystem::last_write_time(Host(f), std::filesystem::file_time_type(std::chrono::hours(100000)));
        }
        const std::string calls = FileState(Host("C:\\WINDOWS\\NWCALLS.DLL")),
                          net = FileState(Host("C:\\WINDOWS\\NWNET.DLL")),
                          systemNet = FileState(Host("C:\\WINDOWS\\SYSTEM\\NWNET.DLL"));
        ut::PressLater(kIdContinue);
        ut::PressLater(kIdContinue);
        ut::AnswerMessageBox(IDOK);  // installed
        ut::AnswerMessageBox(IDNO);  // restart later
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(ut::ScriptError(), "");
        EXPECT_EQ(Boxes(), (std::vector<std::u16string>{kSuccess, kRestart}));
        EXPECT_EQ(FileState(Host("C:\\WINDOWS\\NWCALLS.DLL")), calls);
        EXPECT_EQ(FileState(Host("C:\\WINDOWS\\NWNET.DLL")), net);
        // The newer NWNET.DLL replaces the system's at the next start, from the set-up's folder.
        EXPECT_EQ(Get("C:\\WINDOWS\\WININIT.INI"),
                  "[rename]\r\nC:\\WINDOWS\\SYSTEM\\NWNET.DLL=C:\\WINDOWS\\NWSAVE\\NWNET.DLL\r\n");
        hxt::setup::test::SimulateRestart();
        EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\NWNET.DLL"), Get("C:\\DISK1\\NWNET.DLL"));
        EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\NWCALLS.DLL"), "sys" + Version(0x00040000, 10));

        // The uninstall: the other product's files stay, the replaced system copy comes back.
        ut::Reset();
        ut::AnswerMessageBox(IDYES);
        EXPECT_EQ(UninstallUtility(), kUninstalled);
        EXPECT_EQ(FileState(Host("C:\\WINDOWS\\NWCALLS.DLL")), calls);
        EXPECT_EQ(FileState(Host("C:\\WINDOWS\\NWNET.DLL")), net);
        EXPECT_EQ(FileState(Host("C:\\WINDOWS\\SYSTEM\\NWNET.DLL")), systemNet);
        EXPECT_FALSE(There("C:\\NWPRUTIL"));
        EXPECT_FALSE(There("C:\\WINDOWS\\NWSAVE"));
    }
}

TEST_F(Flow, NothingChosenIsNoSuccessfulInstallation)
{
    ut::PressLater(kIdContinue);
    for (int g = 0; g < 3; ++g)
        ut::ClickItem(kIdButton1 + g);
    ut::PressLater(kIdContinue);
    ut::PressLater(kIdExit);
    ut::AnswerMessageBox(IDOK);   // nothing chosen
    ut::AnswerMessageBox(IDYES);  // quit
    ut::AnswerMessageBox(IDOK);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ut::ScriptError(), "");
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{
                           u"Setup Message: No group of files was chosen: nothing has been installed.", kQuit, kFailed}));
    EXPECT_FALSE(There("C:\\NWPRUTIL"));
}

}  // namespace
}  // namespace nwsetup::test
