// The preset list: load and save through the printer data, the edit results, the full list,
// damaged printer data and .apf files.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fault_control.h"
#include "presets.h"
#include "probe_runner.h"
#include "printerstore.h"
#include "ui_fixture.h"
#include "win/sandbox.h"

namespace {

namespace ut = hxt::user::test;

// Builds a user preset with id 3000, the given title and media code, and fixed codes for the other
// fields. The title goes in by strcpy, so it must fit the field with its terminator. The
// 64-character title of the damaged-data test is therefore copied in afterwards by memcpy.
AUTOPALETTEITEM User(const char* title, WORD media = 258)
{
    AUTOPALETTEITEM p{};
    p.id = 3000;
    std::strcpy(p.title, title);
    std::strcpy(p.description, "mine");
    p.halftoneMode = 257, p.mediaType = media, p.matching = 1, p.inputSource = 2, p.gamma = 18;
    p.colorMode = 2, p.imageEffect = 3, p.monoColor = 2, p.inkSet = 6;
    return p;
}

class Presets : public hxt::test::UiTest {
protected:
    // Reads a printer data pair as 32-bit values. A failed read gives an empty vector. Trailing
    // bytes that do not fill a whole value are dropped, so 6 bytes give one value.
    std::vector<LONG> Dwords(int index)
    {
        std::vector<BYTE> b;
        if (!ReadDataPair(printer_, index, b)) return {};
        std::vector<LONG> v(b.size() / 4);
        std::memcpy(v.data(), b.data(), v.size() * 4);
        return v;
    }
    void Write(int index, const void* data, size_t size)
    {
        ASSERT_TRUE(WriteDataPair(printer_, index, static_cast<const BYTE*>(data), DWORD(size)));
    }
    // Turns a Windows path into the sandbox's host path, so the test can create or read the file
    // that the file dialog answer names.
    std::string HostPath(const std::string& windowsPath) { return hxt::sandbox::MapPath(windowsPath); }
};

// A fresh store holds the eight built-ins in table order, with room for 40. Entry 8 carries id -1
// as the end mark. Saving writes positions 0 to 7 and a user count of 0, and writes no data pair,
// since there are no user records.
TEST_F(Presets, FirstLoadAndSaveInTableOrder)
{
    PRESETLIST* list = LoadPresetList(printer_);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 8);
    EXPECT_EQ(list->capacity, 40);
    EXPECT_STREQ(list->entries[0].title, "Logo");
    EXPECT_STREQ(list->entries[5].title, "Texte");
    EXPECT_EQ(list->entries[5].id, 1150);
    EXPECT_EQ(list->entries[5].halftoneMode, 3);
    EXPECT_EQ(list->entries[5].headShadingAdjust, 1);
    EXPECT_EQ(list->entries[8].id, -1);
    ASSERT_TRUE(SavePresetList(list, TRUE));
    EXPECT_EQ(Dwords(PDI_AUTOPALETTECONTROL), (std::vector<LONG>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Dwords(PDI_AUTOPALETTECOUNT), std::vector<LONG>{0});
    std::vector<BYTE> data;
    EXPECT_FALSE(ReadDataPair(printer_, PDI_AUTOPALETTEDATA, data));  // no user presets
}

// Add, replace and delete report the list's count in r: adding "Mine" gives 9, and deleting it
// later gives 8. Move reports the index the entry reached. Built-in titles are refused as reserved
// for add, delete and replace.
TEST_F(Presets, EditResultsAndAUserPresetMovedToTheTop)
{
    PRESETLIST* list = LoadPresetList(printer_);
    ASSERT_NE(list, nullptr);
    LONG r = 0;
    AddPreset(list, User("Texte"), -1, &r);
    EXPECT_EQ(r, PRESET_RESERVED);
    AddPreset(list, User("Mine"), -1, &r);
    EXPECT_EQ(r, 9);
    AddPreset(list, User("Mine"), 0, &r);
    EXPECT_EQ(r, PRESET_EXISTS);
    DeletePreset(list, User("Logo"), &r);
    EXPECT_EQ(r, PRESET_RESERVED);
    DeletePreset(list, User("Nobody"), &r);
    EXPECT_EQ(r, PRESET_NOT_FOUND);
    ReplacePreset(list, User("Photo"), &r);
    EXPECT_EQ(r, PRESET_RESERVED);
    ReplacePreset(list, User("Nobody"), &r);
    EXPECT_EQ(r, PRESET_NOT_FOUND);
    ReplacePreset(list, User("Mine", 259), &r);
    EXPECT_EQ(r, 9);
    // With nine entries the last index is 8, so 9 names no entry.
    MovePreset(list, 9, 0, &r);
    EXPECT_EQ(r, PRESET_NOT_FOUND);
    AUTOPALETTEITEM* e = MovePreset(list, 8, 0, &r);
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(e[0].title, "Mine");
    EXPECT_STREQ(e[1].title, "Logo");
    // An index past the end is clamped to the last index, so the entry moved from 2 lands at 8.
    MovePreset(list, 2, 99, &r);  // outside: the last position
    EXPECT_EQ(r, 8);
    MovePreset(list, 8, 2, &r);
    EXPECT_EQ(FindPreset(list, u"Mine"), 0);
    EXPECT_EQ(FindPreset(list, u"Fond page 4C"), 8);
    EXPECT_EQ(FindPreset(list, u"Nobody"), -1);
    ASSERT_TRUE(SavePresetList(list, TRUE));

    // With "Mine" first, the eight built-ins are stored at positions 1 to 8. The single user
    // record is counted separately in the count pair.
    EXPECT_EQ(Dwords(PDI_AUTOPALETTECONTROL), (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Dwords(PDI_AUTOPALETTECOUNT), std::vector<LONG>{1});
    // The reload shows that position, the replaced media code 259 and the order all survive the
    // round trip through the printer data.
    list = LoadPresetList(printer_);
    ASSERT_EQ(list->count, 9);
    EXPECT_STREQ(list->entries[0].title, "Mine");
    EXPECT_EQ(list->entries[0].mediaType, 259);
    EXPECT_STREQ(list->entries[1].title, "Logo");
    DeletePreset(list, User("Mine"), &r);
    EXPECT_EQ(r, 8);
    EXPECT_STREQ(list->entries[0].title, "Logo");
    // After the delete the end mark moves back to index 8.
    EXPECT_EQ(list->entries[8].id, -1);
    SavePresetList(list, FALSE);
}

// Eight built-ins plus 32 user presets fill the capacity of 40. Entry 40 still holds the id -1 end
// mark, so the array has one slot beyond the capacity.
TEST_F(Presets, AFullListSaysSoAndKeepsItsEndEntry)
{
    PRESETLIST* list = LoadPresetList(printer_);
    ASSERT_NE(list, nullptr);
    LONG r = 0;
    for (int i = 0; i < 32; ++i) {
        AddPreset(list, User(("P" + std::to_string(i)).c_str()), -1, &r);
        ASSERT_EQ(r, 9 + i);
    }
    EXPECT_EQ(list->entries[40].id, -1);
    // A full list refuses the add even at index 0, and nothing shifts, so "Logo" stays first.
    AddPreset(list, User("One too many"), 0, &r);
    EXPECT_EQ(r, PRESET_LIST_FULL);
    EXPECT_EQ(list->count, 40);
    EXPECT_STREQ(list->entries[0].title, "Logo");
    EXPECT_EQ(list->entries[40].id, -1);
    SavePresetList(list, FALSE);
}

// A stored record is 364 bytes. The data holds one whole record plus half of another, yet the
// count claims 5, so only the whole record may be loaded. The position 70 lies beyond the nine
// entries.
TEST_F(Presets, DamagedPrinterDataIsBounded)
{
    // Count 5 but one and a half records; positions out of range; an unterminated title and a
    // media code no table has.
    std::vector<BYTE> data(364 + 182, 'x');
    AUTOPALETTEITEM u = User("ignored", 999);
    // Fills all 64 title bytes with no terminator. The loader keeps 63 of them and terminates the
    // title at the last byte.
    std::memcpy(&u.title, std::string(64, 'T').data(), 64);
    std::memcpy(data.data(), &u, sizeof u);
    Write(PDI_AUTOPALETTEDATA, data.data(), data.size());
    const LONG count = 5;
    Write(PDI_AUTOPALETTECOUNT, &count, 4);
    const LONG positions[8] = {0, 1, 2, 3, 4, 5, 6, 70};
    Write(PDI_AUTOPALETTECONTROL, positions, sizeof positions);

    PRESETLIST* list = LoadPresetList(printer_);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 9);  // eight built-ins and the one whole record
    EXPECT_STREQ(list->entries[0].title, "Logo");  // positions refused: table order
    EXPECT_EQ(std::string(list->entries[8].title), std::string(63, 'T'));
    EXPECT_EQ(list->entries[8].mediaType, 257);  // the first media code
    EXPECT_EQ(list->entries[8].matching, 1);     // a known code stays
    SavePresetList(list, FALSE);

    // Two built-ins at one position: table order again.
    const LONG twice[8] = {1, 1, 2, 3, 4, 5, 6, 7};
    // Positions are also refused when two built-ins share one. The whole user record still follows
    // the built-ins at index 8.
    Write(PDI_AUTOPALETTECONTROL, twice, sizeof twice);
    list = LoadPresetList(printer_);
    EXPECT_STREQ(list->entries[0].title, "Logo");
    EXPECT_STREQ(list->entries[8].title, std::string(63, 'T').c_str());
    SavePresetList(list, FALSE);
}

// A dialog cancelled, or given up on after its refusal, reports PRESET_NO_FILE and leaves the
// entry as it was.
TEST_F(Presets, FilesReadZeroedTerminatedAndBounded)
{
    PRESETLIST* list = LoadPresetList(printer_);
    ASSERT_NE(list, nullptr);
    AUTOPALETTEITEM e = User("before");
    ut::CancelFileDialog();
    EXPECT_EQ(ReadPresetFile(list, &e, nullptr, u"HXT"), PRESET_NO_FILE);

    // A missing file: the dialog itself refuses it and the user gives up.
    ut::AnswerFileDialog(u"C:\\PRESETS\\missing.apf");
    ut::AnswerMessageBox(IDOK);
    EXPECT_EQ(ReadPresetFile(list, &e, nullptr, u"HXT"), PRESET_NO_FILE);
    EXPECT_STREQ(e.title, "before");

    // A short file fills the first bytes; the rest is zero, not what the entry held.
    const std::string shortFile = HostPath("C:\\PRESETS\\short.apf");
    std::filesystem::create_directories(std::filesystem::path(shortFile).parent_path());
    // The two bytes are passed with an explicit length because a plain literal would stop at the
    // zero byte. They read as id 5, and "Court" follows them as the title. Every byte after the
    // file's end comes out zero, which is why gamma and the description are empty.
    std::ofstream(shortFile, std::ios::binary) << std::string("\x05\x00", 2) << "Court";
    ut::AnswerFileDialog(u"C:\\PRESETS\\short.apf");
    // A read that succeeds returns 8 here, not a PRESET_ code.
    EXPECT_EQ(ReadPresetFile(list, &e, nullptr, u"HXT"), 8);
    EXPECT_EQ(e.id, 5);
    EXPECT_STREQ(e.title, "Court");
    EXPECT_STREQ(e.description, "");
    EXPECT_EQ(e.gamma, 0);
    EXPECT_EQ(e.mediaType, 257);  // bounded to a known code
    // The folder of the file read is kept in the list.
    EXPECT_TRUE(list->folder == u"C:\\PRESETS");

    // A long file with unterminated texts: 364 bytes read, both texts terminated.
    const std::string longFile = HostPath("C:\\PRESETS\\long.apf");
    // Only 364 of the 500 bytes are read. The 64-byte title and the 256-byte description are each
    // terminated at their last byte, which gives lengths 63 and 255.
    std::ofstream(longFile, std::ios::binary) << std::string(500, 'L');
    ut::AnswerFileDialog(u"C:\\PRESETS\\long.apf");
    EXPECT_EQ(ReadPresetFile(list, &e, nullptr, u"HXT"), 8);
    EXPECT_EQ(std::strlen(e.title), 63u);
    EXPECT_EQ(std::strlen(e.description), 255u);
    // The unknown colour code "LL" falls back to 2.
    EXPECT_EQ(e.colorMode, 2);  // 'LL' is no colour mode
    SavePresetList(list, FALSE);
}

TEST_F(Presets, FilesWrittenWholeOverLongerOnes)
{
    PRESETLIST* list = LoadPresetList(printer_);
    ASSERT_NE(list, nullptr);
    // A built-in title is refused before any dialog. A cancelled dialog still returns 8.
    EXPECT_EQ(WritePresetFile(list, User("Texte"), nullptr, u"HXT"), PRESET_RESERVED);
    ut::CancelFileDialog();
    EXPECT_EQ(WritePresetFile(list, User("Mine"), nullptr, u"HXT"), 8);

    const std::string path = HostPath("C:\\PRESETS\\mine.apf");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(1000, 'z');
    ut::AnswerFileDialog(u"C:\\PRESETS\\mine.apf");
    // The first message box is the replace question. The 1000-byte file is then truncated, and the
    // raw 364-byte record with no header is all that is left.
    ut::AnswerMessageBox(IDYES);  // replace it
    EXPECT_EQ(WritePresetFile(list, User("Mine"), nullptr, u"HXT"), 8);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 364u);  // the old tail is gone
    const AUTOPALETTEITEM want = User("Mine");
    EXPECT_EQ(std::memcmp(bytes.data(), &want, 364), 0);

    // A folder that does not exist: the warning and -4.
    ut::AnswerFileDialog(u"C:\\NOWHERE\\mine.apf");
    ut::AnswerMessageBox(IDOK);
    EXPECT_EQ(WritePresetFile(list, User("Mine"), nullptr, u"HXT"), PRESET_NO_FILE);
    // The second box is the warning for the folder that cannot be opened. Its caption is the
    // printer name passed in.
    ASSERT_EQ(ut::MessageBoxes().size(), 2u);
    EXPECT_TRUE(ut::MessageBoxes()[1].text == u"Impossible d'ouvrir le fichier");
    EXPECT_TRUE(ut::MessageBoxes()[1].caption == u"HXT");
    EXPECT_EQ(ut::MessageBoxes()[1].type & MB_ICONWARNING, UINT(MB_ICONWARNING));
    SavePresetList(list, FALSE);
}

// Names the environment variable that tells the side process which registry save to kill itself
// at.
constexpr char kKillSide[] = "HXT_PRESET_KILL_SIDE";

// Takes every title from index 8 on, which assumes the eight built-ins come first, as they do on
// every load in these tests. The list is released with FALSE.
std::vector<std::string> UserTitles(HANDLE printer)
{
    std::vector<std::string> titles;
    PRESETLIST* list = LoadPresetList(printer);
    if (!list) return titles;
    for (LONG i = 8; i < list->count; ++i) titles.emplace_back(list->entries[size_t(i)].title);
    SavePresetList(list, FALSE);
    return titles;
}

// A program killed at each registry save of its preset save in turn: the presets the store
// held before stay whatever step it reached, and a save that runs through keeps them with its
// own.
TEST_F(Presets, AProgramKilledAtEveryStepOfItsSaveLeavesTheStoredPresets)
{
    // Tries kill points 1, 2 and so on until the side process runs through, up to 40. At every
    // step both presets stored before it must remain. A run that ends normally must also have
    // stored "Nouveau k".
    PRESETLIST* list = LoadPresetList(printer_);
    ASSERT_NE(list, nullptr);
    LONG r = 0;
    AddPreset(list, User("Avant"), -1, &r);
    AddPreset(list, User("Encore"), -1, &r);
    ASSERT_TRUE(SavePresetList(list, TRUE));
    bool ranThrough = false;
    for (long k = 1; k <= 40 && !ranThrough; ++k) {
        // Each save starts from the two presets alone.
        list = LoadPresetList(printer_);
        ASSERT_NE(list, nullptr);
        for (const std::string& t : UserTitles(printer_))
            if (t != "Avant" && t != "Encore") DeletePreset(list, User(t.c_str()), &r);
        // The store is reset to the two earlier presets, so a preset left by an earlier kill
        // cannot make the check pass.
        ASSERT_TRUE(SavePresetList(list, TRUE));
        std::string output;
        const int status = hxt::test::RunSelfToLog("PresetStoreSide.AddsAPresetAndIsKilledAtItsSave",
                                                   {std::string(kKillSide) + "=" + std::to_string(k),
                                                    "HXT_PRESET_STORE_ROOT=" + root()},
                                                   root() + "/side" + std::to_string(k) + ".log", &output);
        ranThrough = status == 0;
        // RunSelfToLog reports a process killed by SIGKILL as 128 plus the signal number. Any
        // other status is a failure of the side process itself.
        ASSERT_TRUE(ranThrough || status == 128 + SIGKILL) << "save " << k << ": " << status << " " << output;
        const std::vector<std::string> titles = UserTitles(printer_);
        const auto holds = [&](const std::string& t) { return std::find(titles.begin(), titles.end(), t) != titles.end(); };
        EXPECT_TRUE(holds("Avant") && holds("Encore")) << "killed at save " << k << ": " << titles.size() << " left";
        if (ranThrough) {
            EXPECT_TRUE(holds("Nouveau " + std::to_string(k)));
        }
    }
    EXPECT_TRUE(ranThrough) << "the save never ran through";

    // The same with each save failing in turn (a full disk): a save that says it failed may or
    // may not have stored its preset, one that says it succeeded has.
    bool succeeded = false;
    for (long k = 1; k <= 40 && !succeeded; ++k) {
        list = LoadPresetList(printer_);
        ASSERT_NE(list, nullptr);
        for (const std::string& t : UserTitles(printer_))
            if (t != "Avant" && t != "Encore") DeletePreset(list, User(t.c_str()), &r);
        const std::string mine = "Echec " + std::to_string(k);
        AddPreset(list, User(mine.c_str()), -1, &r);
        hxt::test::FailNthRegistrySave(k);
        succeeded = SavePresetList(list, TRUE) == TRUE;
        hxt::test::FailNthRegistrySave(0);
        const std::vector<std::string> titles = UserTitles(printer_);
        const auto holds = [&](const std::string& t) { return std::find(titles.begin(), titles.end(), t) != titles.end(); };
        EXPECT_TRUE(holds("Avant") && holds("Encore")) << "save " << k << " failed: " << titles.size() << " left";
        if (succeeded) {
            EXPECT_TRUE(holds(mine));
        }
    }
    EXPECT_TRUE(succeeded) << "the save never succeeded";
}

// The program of the test above, in a process of its own on its sandbox.
TEST(PresetStoreSide, AddsAPresetAndIsKilledAtItsSave)
{
    const char* at = getenv(kKillSide);
    const char* root = getenv("HXT_PRESET_STORE_ROOT");
    // Without both variables the test skips. A normal run of the suite therefore passes over it,
    // and only the parent test runs it.
    if (!at || !root) GTEST_SKIP() << "run by AProgramKilledAtEveryStepOfItsSaveLeavesTheStoredPresets";
    // Points this process at the parent's sandbox, so it opens the same printer store.
    hxt::sandbox::SetRoot(root);
    hxt::ui::SetHelperModule(nullptr);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"HXT", &printer, nullptr));
    PRESETLIST* list = LoadPresetList(printer);
    ASSERT_NE(list, nullptr);
    LONG r = 0;
    AddPreset(list, User(("Nouveau " + std::string(at)).c_str()), -1, &r);
    // The process is killed at the k-th registry save. If the save needs fewer than k registry
    // saves, it completes and the process exits with status 0.
    hxt::test::KillAtNthRegistrySave(std::stol(at));
    EXPECT_TRUE(SavePresetList(list, TRUE));
    hxt::test::KillAtNthRegistrySave(0);
    ClosePrinter(printer);
}

}  // namespace
