// The saved-settings store against the registry and .apf files, as the 16-bit driver uses it.
#include <filesystem>
#include <fstream>

#include "memory_control.h"
#include "ui9x_fixture.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/sandbox.h"

namespace hxt::test {
namespace {

namespace ut = hxt::user::test;

constexpr char kPrinter[] = "HXT Label";
constexpr char kKey[] = "System\\CurrentControlSet\\Control\\Print\\Printers\\HXT Label";

std::string Value(const char* name, DWORD* type = nullptr)
{
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kKey, &key) != ERROR_SUCCESS)
        return "<no key>";
    DWORD t = 0, size = 0;
    std::string out = "<none>";
    // Queries the size first, then reads into a buffer of exactly that size. type stays 0 when the
    // value is missing.
    if (RegQueryValueExA(key, name, nullptr, &t, nullptr, &size) == ERROR_SUCCESS) {
        out.assign(size, '\0');
        RegQueryValueExA(key, name, nullptr, &t, reinterpret_cast<LPBYTE>(out.data()), &size);
    }
    RegCloseKey(key);
    if (type)
        *type = t;
    return out;
}

// Creates the key if needed. A failed ASSERT ends only this helper, not the calling test.
void SetValue(const char* name, const void* data, DWORD size, DWORD type = REG_BINARY)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kKey, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Packs each WORD's two bytes in memory order. For example, Words({4, 0, 1}) is six bytes,
// matching the AutoPaletteBase layout.
std::string Words(std::initializer_list<WORD> w)
{
    std::string s;
    for (WORD v : w)
        s.append(reinterpret_cast<const char*>(&v), 2);
    return s;
}

class APaletteTest : public Ui9xTest {
protected:
    // Each Open builds the list from the three rows plus whatever the registry holds for this
    // printer.
    APALETTE* Open() { return OpenAPalette(0x1234, kPrinter, rows_.data()); }
    void Add(APALETTE* p, const std::string& title, SHORT position = -1)
    {
        AUTOPALETTEITEM e = User(title);
        SHORT result = 0;
        AddPreset16(p, &e, position, &result);
        // The add must answer the new count. For example, the first add after opening three
        // presets answers 4.
        ASSERT_EQ(result, SHORT(p->count)) << title;
    }
    std::vector<APALETTEPRESET16> rows_ = Rows({"Logo", "Adresse", "Photo"});
};

TEST_F(APaletteTest, FirstOpenListsThePresetsInRowOrderAtBothAddresses)
{
    APALETTE* p = Open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Titles(p), (std::vector<std::string>{"Logo", "Adresse", "Photo"}));
    // Capacity follows the count by 32: 35 here with three presets, 37 at the reopen with five
    // entries.
    EXPECT_EQ(p->capacity, 35);
    EXPECT_STREQ(p->printer, kPrinter);
    const AUTOPALETTEITEM& photo = p->block32[2];
    EXPECT_EQ(photo.id, 1102);
    EXPECT_STREQ(photo.description, "Photo desc");
    EXPECT_EQ(photo.halftoneMode, 3);        // word 1 + row 2
    EXPECT_EQ(photo.headShadingAdjust, 23);  // word 21 + row 2
    // The slot after the last entry holds id -1, the end marker that list walks stop at.
    EXPECT_EQ(p->block32[3].id, -1);

    // The driver's view through the 16:16 address is the same memory.
    EXPECT_EQ(GetAPalette16(p), p->block16);
    EXPECT_EQ(GetAPalette32(p), p->block32);
    // Entry 1 lies 364 bytes in, one whole entry record, the same size the registry data and .apf
    // files use below.
    auto* view = static_cast<AUTOPALETTEITEM*>(WOWGetVDMPointer(GetAPalette16(p) + 364, 364, TRUE));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->title, "Adresse");
    // A write through the 16:16 view shows up in block32, so both addresses reach one block.
    std::strcpy(view->description, "changed by the driver");
    EXPECT_STREQ(p->block32[1].description, "changed by the driver");

    // The file dialog: filter pairs, extension, buffers inside the record.
    EXPECT_EQ(std::string(p->filter, 35), std::string("Fichier palette automatique\0*.apf\0\0", 35));
    EXPECT_STREQ(p->defaultExtension, "apf");
    EXPECT_EQ(p->fileDialog.lpstrFile, p->fileName);
    EXPECT_EQ(p->fileDialog.nMaxFile, 256u);
    EXPECT_EQ(p->fileDialog.nFilterIndex, 1u);
    CloseAPalette(p, FALSE);
    // A close without saving writes nothing, so the key is never even created.
    EXPECT_EQ(Value("AutoPaletteCount"), "<no key>");
}

TEST_F(APaletteTest, RowTitlesByStringIdAndFarTextsEndInsideTheirFields)
{
    rows_[0].title = 10609;  // a string of the module
    rows_[1].title = Far(std::string(64, 'T'));
    rows_[1].description = Far(std::string(256, 'D'));
    rows_[2].title = 0x7FFF0000;  // a selector not in use: no text
    APALETTE* p = Open();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->block32[0].title, "Cyan");
    // A 64-character far title is cut to 63 characters plus a terminator, and a 256-character
    // description to 255.
    EXPECT_EQ(std::string(p->block32[1].title), std::string(63, 'T'));
    EXPECT_EQ(std::string(p->block32[1].description), std::string(255, 'D'));
    EXPECT_STREQ(p->block32[2].title, "");
    CloseAPalette(p, FALSE);
}

TEST_F(APaletteTest, SavedListComesBackInItsOrderAndAsTheStoredBytes)
{
    APALETTE* p = Open();
    ASSERT_NE(p, nullptr);
    Add(p, "Mine A");
    Add(p, "Mine B");
    SHORT result = 0;
    MovePreset16(p, 0, 4, &result);  // Logo behind both user presets
    EXPECT_EQ(result, 4);
    ASSERT_EQ(Titles(p), (std::vector<std::string>{"Adresse", "Photo", "Mine A", "Mine B", "Logo"}));
    CloseAPalette(p, TRUE);

    DWORD type = 0;
    // Only user presets are counted and stored: two here, so the data is 2 x 364 = 728 bytes.
    EXPECT_EQ(Value("AutoPaletteCount", &type), Words({2}));
    EXPECT_EQ(type, DWORD(REG_BINARY));
    // One WORD per row giving that preset's list index: Logo at 4, Adresse at 0, Photo at 1.
    EXPECT_EQ(Value("AutoPaletteBase"), Words({4, 0, 1}));
    const std::string data = Value("AutoPaletteData");
    ASSERT_EQ(data.size(), 728u);
    // Each record starts with the 2-byte id, then the title.
    EXPECT_STREQ(data.c_str() + 2, "Mine A");
    EXPECT_STREQ(data.c_str() + 364 + 2, "Mine B");

    p = Open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Titles(p), (std::vector<std::string>{"Adresse", "Photo", "Mine A", "Mine B", "Logo"}));
    EXPECT_EQ(p->capacity, 37);
    EXPECT_STREQ(p->block32[3].description, "Mine B notes");
    // Logo comes back with its row's settings, not stored ones: halftoneMode is word 1 + row 0 =
    // 1.
    EXPECT_EQ(p->block32[4].halftoneMode, 1);  // the row's own settings
    CloseAPalette(p, FALSE);
}

TEST_F(APaletteTest, UserPresetsInFrontOfThePresetsKeepTheirOrder)
{
    APALETTE* p = Open();
    ASSERT_NE(p, nullptr);
    Add(p, "First", 0);
    Add(p, "Second", 1);
    CloseAPalette(p, TRUE);
    // Two user presets in front push the rows to positions 2, 3 and 4.
    EXPECT_EQ(Value("AutoPaletteBase"), Words({2, 3, 4}));
    p = Open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Titles(p), (std::vector<std::string>{"First", "Second", "Logo", "Adresse", "Photo"}));
    CloseAPalette(p, FALSE);
}

TEST_F(APaletteTest, ARowWhoseTitleIsGoneIsStoredAtItsRowIndex)
{
    APALETTE* p = Open();
    ASSERT_NE(p, nullptr);
    Add(p, "Mine");
    std::strcpy(p->block32[1].title, "Renamed");  // the driver renamed it in place
    CloseAPalette(p, TRUE);
    // A row whose title no longer appears is stored at its own row index. After the reopen it
    // lists under its row title again.
    EXPECT_EQ(Value("AutoPaletteBase"), Words({0, 1, 2}));
    EXPECT_EQ(Value("AutoPaletteCount"), Words({1}));
    p = Open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Titles(p), (std::vector<std::string>{"Logo", "Adresse", "Photo", "Mine"}));
    CloseAPalette(p, FALSE);
}

TEST_F(APaletteTest, CloseWithoutSaveLeavesTheRegistryAsItWas)
{
    APALETTE* p = Open();
    ASSERT_NE(p, nullptr);
    Add(p, "Mine");
    CloseAPalette(p, TRUE);
    const std::string before = Value("AutoPaletteData");
    p = Open();
    ASSERT_NE(p, nullptr);
    Add(p, "Other", 0);
    SHORT result = 0;
    // Index 4 is Mine once Other has gone in at 0. The delete answers the new count, 4.
    DeletePreset16(p, &p->block32[4], &result);  // Mine
    ASSERT_EQ(result, 4);
    CloseAPalette(p, FALSE);
    // A close with FALSE after edits leaves the earlier saved data and count in place.
    EXPECT_EQ(Value("AutoPaletteData"), before);
    EXPECT_EQ(Value("AutoPaletteCount"), Words({1}));
    // Both close and destroy accept null.
    CloseAPalette(nullptr, TRUE);
    DestroyAPalette(nullptr);
}

// Stored values that disagree with each other never reach past what was stored.
TEST_F(APaletteTest, DamagedStoredValuesGiveWholeRecordsAndValidPositions)
{
    AUTOPALETTEITEM one = User("Stored");
    // The whole title is filled with no terminator, so the read title must stop at 63 characters.
    std::memset(one.title, 'X', sizeof one.title);  // no terminator
    // A user preset whose id would end the list, and one behind it.
    AUTOPALETTEITEM ended[2] = {User("Minus", -1), User("Behind")};
    const std::string two(reinterpret_cast<const char*>(ended), sizeof ended);
    struct Case {
        const char* what;
        std::string count, base, data;
        DWORD dataType;
        std::vector<std::string> titles;
    } cases[] = {
        {"count above the data", Words({5}), Words({0, 1, 2}), std::string(reinterpret_cast<char*>(&one), 364),
         REG_BINARY, {"Logo", "Adresse", "Photo", std::string(63, 'X')}},
        {"a position beyond the list", Words({1}), Words({0, 9, 2}), std::string(reinterpret_cast<char*>(&one), 364),
         REG_BINARY, {"Logo", "Adresse", "Photo", std::string(63, 'X')}},
        {"two presets at one position", Words({1}), Words({3, 3, 0}),
         std::string(reinterpret_cast<char*>(&one), 364), REG_BINARY,
         {"Logo", "Adresse", "Photo", std::string(63, 'X')}},
        {"a short position table", Words({1}), Words({3}), std::string(reinterpret_cast<char*>(&one), 364),
         REG_BINARY, {"Logo", "Adresse", "Photo", std::string(63, 'X')}},
        {"data of another type", Words({1}), Words({3, 0, 1}), std::string(reinterpret_cast<char*>(&one), 364),
         REG_SZ, {"Logo", "Adresse", "Photo"}},
        {"part of a record", Words({1}), Words({0, 1, 2}), std::string(200, 'y'), REG_BINARY,
         {"Logo", "Adresse", "Photo"}},
        {"a count of another length", std::string("\x01", 1), Words({0, 1, 2}),
         std::string(reinterpret_cast<char*>(&one), 364), REG_BINARY, {"Logo", "Adresse", "Photo"}},
        {"a count of 0xFFFF", Words({0xFFFF}), Words({0, 1, 2}), two, REG_BINARY,
         {"Logo", "Adresse", "Photo", "Minus", "Behind"}},
        {"a stored id of -1", Words({2}), Words({0, 1, 2}), two, REG_BINARY,
         {"Logo", "Adresse", "Photo", "Minus", "Behind"}},
    };
    // Each case rewrites all three values and reopens the store. For example, a count of 5 with
    // one record's data keeps only that one whole record.
    for (const Case& c : cases) {
        SetValue("AutoPaletteCount", c.count.data(), DWORD(c.count.size()));
        SetValue("AutoPaletteBase", c.base.data(), DWORD(c.base.size()));
        SetValue("AutoPaletteData", c.data.data(), DWORD(c.data.size()), c.dataType);
        APALETTE* p = Open();
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(Titles(p), c.titles) << c.what;
        for (WORD i = 0; i < p->count; ++i)
            EXPECT_GE(p->block32[i].id, 0) << c.what << ": entry " << i << " would end the list";
        EXPECT_EQ(p->block32[p->count].id, -1) << c.what;
        CloseAPalette(p, FALSE);
    }
}

TEST_F(APaletteTest, ListOperationsAnswerTheSharedResults)
{
    APALETTE* p = Open();
    ASSERT_NE(p, nullptr);
    Add(p, "Mine");
    SHORT result = 0;
    AUTOPALETTEITEM logo = User("Logo"), mine = User("Mine"), none = User("None");
    struct Case {
        const char* what;
        // The four operations share this signature, so one table drives them all.
        AUTOPALETTEITEM* (*op)(APALETTE*, const AUTOPALETTEITEM*, SHORT*);
        const AUTOPALETTEITEM* entry;
        SHORT expected;
    } cases[] = {
        {"delete a preset", DeletePreset16, &logo, kPresetReserved},
        {"replace a preset", ReplacePreset16, &logo, kPresetReserved},
        {"delete a missing one", DeletePreset16, &none, kPresetNotFound},
        {"replace a missing one", ReplacePreset16, &none, kPresetNotFound},
    };
    for (const Case& c : cases) {
        result = 0;
        c.op(p, c.entry, &result);
        EXPECT_EQ(result, c.expected) << c.what;
        // A refused operation leaves the list unchanged.
        EXPECT_EQ(Titles(p), (std::vector<std::string>{"Logo", "Adresse", "Photo", "Mine"})) << c.what;
    }
    AddPreset16(p, &logo, 0, &result);
    EXPECT_EQ(result, kPresetReserved);
    AddPreset16(p, &mine, 0, &result);
    EXPECT_EQ(result, kPresetExists);
    // Index 4 is past the four entries at 0 to 3, so the move answers kPresetNotFound.
    MovePreset16(p, 4, 0, &result);
    EXPECT_EQ(result, kPresetNotFound);
    MovePreset16(p, 3, 99, &result);  // a target outside the list is its end
    EXPECT_EQ(result, 3);
    // Moving Mine from 3 to 1 places it before Adresse.
    MovePreset16(p, 3, 1, &result);
    EXPECT_EQ(Titles(p), (std::vector<std::string>{"Logo", "Mine", "Adresse", "Photo"}));

    mine.halftoneMode = 257;
    ReplacePreset16(p, &mine, &result);
    // Replace answers the count, 4, and changes the entry where it now stands at index 1.
    EXPECT_EQ(result, 4);
    EXPECT_EQ(p->block32[1].halftoneMode, 257);
    DeletePreset16(p, &mine, &result);
    EXPECT_EQ(result, 3);
    // After the delete three entries remain, and slot 3 holds the end marker.
    EXPECT_EQ(p->block32[3].id, -1);
    CloseAPalette(p, FALSE);
}

TEST_F(APaletteTest, AFullListRefusesMoreAndKeepsItsEndMarkerInsideTheBlock)
{
    APALETTE* p = Open();
    ASSERT_NE(p, nullptr);
    // Three rows plus 32 user presets fill all 35 slots.
    for (int i = 0; i < 32; ++i)
        Add(p, "Mine " + std::to_string(i));
    ASSERT_EQ(p->count, p->capacity);
    AUTOPALETTEITEM more = User("One more");
    SHORT result = 0;
    AddPreset16(p, &more, -1, &result);
    EXPECT_EQ(result, kPresetFull);
    EXPECT_EQ(p->count, 35);
    // Slot 35 is 35 x 364 bytes into the block. It must still be addressable and hold -1.
    auto* end = static_cast<AUTOPALETTEITEM*>(WOWGetVDMPointer(p->block16 + 35 * 364, 364, TRUE));
    ASSERT_NE(end, nullptr) << "the end marker lies inside the block";
    EXPECT_EQ(end->id, -1);
    CloseAPalette(p, FALSE);
}

TEST_F(APaletteTest, ACopyHasABlockAndAFileDialogOfItsOwn)
{
    APALETTE* p = Open();
    ASSERT_NE(p, nullptr);
    Add(p, "Mine");
    std::strcpy(p->fileName, "C:\\PRESETS\\old.apf");
    APALETTE* copy = CreateAPalette(p);
    ASSERT_NE(copy, nullptr);
    // The copy has its own 16-bit block, so a title changed in the original does not reach it.
    EXPECT_NE(copy->block16, p->block16);
    EXPECT_EQ(Titles(copy), Titles(p));
    std::strcpy(p->block32[3].title, "Changed");
    EXPECT_STREQ(copy->block32[3].title, "Mine");
    CloseAPalette(p, FALSE);

    // Each pointer in the copy's dialog aims at the copy's own buffers, which is what keeps it
    // working once the original is closed.
    EXPECT_EQ(copy->fileDialog.lpstrFile, copy->fileName);
    EXPECT_EQ(copy->fileDialog.lpstrFilter, copy->filter);
    EXPECT_EQ(copy->fileDialog.lpstrInitialDir, copy->initialFolder);
    EXPECT_EQ(copy->fileDialog.lpstrDefExt, copy->defaultExtension);
    // The copy's dialog still works with the original gone.
    const std::string path = hxt::sandbox::MapPath("C:\\PRESETS\\mine.apf");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ut::AnswerFileDialog(u"C:\\PRESETS\\mine.apf");
    // A successful write answers the count, 4.
    EXPECT_EQ(WritePresetFile16(copy, &copy->block32[3], nullptr, "HXT"), 4);
    // The chosen file's folder is kept as the next initial folder.
    EXPECT_STREQ(copy->initialFolder, "C:\\PRESETS");
    DestroyAPalette(copy);
}

TEST_F(APaletteTest, OutOfMemoryAtOpenOrCopyKeepsNothing)
{
    const size_t live = LiveBlocks(MemKind::Global);
    // The nth allocation fails, for n = 1 to 3, first during open and then during copy. When the
    // open fails, the loop moves on.
    for (long n = 1; n <= 3; ++n) {
        APALETTE* p = nullptr;
        {
            ScopedAllocationFailure fail(n);
            p = Open();
        }
        if (!p)
            continue;
        APALETTE* copy = nullptr;
        {
            ScopedAllocationFailure fail(n);
            copy = CreateAPalette(p);
        }
        // DestroyAPalette is also given the null left by a failed copy.
        DestroyAPalette(copy);
        CloseAPalette(p, FALSE);
    }
    // The fixture checks that no 16-bit block is left; global blocks too:
    EXPECT_EQ(LiveBlocks(MemKind::Global), live);
}

// .apf files: the raw 364-byte entry.
TEST_F(APaletteTest, PresetFilesHoldTheRawEntryAndAreChecked)
{
    APALETTE* p = Open();
    ASSERT_NE(p, nullptr);
    const std::string dir = hxt::sandbox::MapPath("C:\\PRESETS");
    std::filesystem::create_directories(dir);
    AUTOPALETTEITEM mine = User("Mine", 1111);
    mine.inkSet = 4;

    ut::AnswerFileDialog(u"C:\\PRESETS\\mine.apf");
    // A successful write answers the count, 3.
    EXPECT_EQ(WritePresetFile16(p, &mine, nullptr, "HXT"), 3);
    std::ifstream in(dir + "/mine.apf", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 364u);
    // The first two bytes are id 1111 = 0x0457 in little-endian order, followed by the title.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x57\x04Mine\0\0", 8));
    // inkSet 4 is stored as two bytes at offset 360.
    EXPECT_EQ(bytes.substr(360, 2), std::string("\x04\x00", 2));

    AUTOPALETTEITEM read{};
    ut::AnswerFileDialog(u"C:\\PRESETS\\mine.apf");
    EXPECT_EQ(ReadPresetFile16(p, &read, nullptr, "HXT"), 3);
    EXPECT_EQ(std::memcmp(&read, &mine, sizeof read), 0);

    // A built-in title is never written; a cancelled dialog answers -4 (open) or the count.
    AUTOPALETTEITEM logo = User("Logo");
    EXPECT_EQ(WritePresetFile16(p, &logo, nullptr, "HXT"), kPresetReserved);
    ut::CancelFileDialog();
    EXPECT_EQ(WritePresetFile16(p, &mine, nullptr, "HXT"), 3);
    ut::CancelFileDialog();
    EXPECT_EQ(ReadPresetFile16(p, &read, nullptr, "HXT"), kPresetNoFile);
    // Neither the refused write nor the cancelled dialogs showed a message box.
    EXPECT_TRUE(ut::MessageBoxes().empty());

    // A file that cannot be opened, or created, gives message 10608.
    std::filesystem::create_directories(dir + "/folder.apf");
    ut::AnswerFileDialog(u"C:\\PRESETS\\folder.apf");
    EXPECT_EQ(ReadPresetFile16(p, &read, nullptr, "HXT"), kPresetNoFile);
    ut::AnswerFileDialog(u"C:\\NOWHERE\\mine.apf");
    EXPECT_EQ(WritePresetFile16(p, &mine, nullptr, "HXT"), kPresetNoFile);
    ASSERT_EQ(ut::MessageBoxes().size(), 2u);
    EXPECT_EQ(ut::MessageBoxes()[0].text, u"Impossible d'ouvrir le fichier");
    EXPECT_EQ(ut::MessageBoxes()[0].caption, u"HXT");
    EXPECT_EQ(ut::MessageBoxes()[1].type, UINT(MB_OK | MB_ICONWARNING));

    // Texts without terminator end inside their fields; a short file leaves the rest zero.
    std::string full(364, 'z');
    // 364 bytes plus a tail: only one record is read, and its texts are cut to 63 and 255
    // characters.
    std::ofstream(dir + "/long.apf", std::ios::binary) << full << "tail";
    ut::AnswerFileDialog(u"C:\\PRESETS\\long.apf");
    EXPECT_EQ(ReadPresetFile16(p, &read, nullptr, "HXT"), 3);
    EXPECT_EQ(std::string(read.title), std::string(63, 'z'));
    EXPECT_EQ(std::string(read.description), std::string(255, 'z'));
    // A 7-byte file gives id 5 and the title Court, with every later field zero.
    std::ofstream(dir + "/short.apf", std::ios::binary) << std::string("\x05\x00", 2) << "Court";
    ut::AnswerFileDialog(u"C:\\PRESETS\\short.apf");
    EXPECT_EQ(ReadPresetFile16(p, &read, nullptr, "HXT"), 3);
    EXPECT_EQ(read.id, 5);
    EXPECT_STREQ(read.title, "Court");
    EXPECT_EQ(read.inkSet, 0);
    CloseAPalette(p, FALSE);
}

// The module as the driver loads it: the calls by name, its own strings.
TEST_F(APaletteTest, TheModuleExportsTheStoreByName)
{
    // Loads the module by file name and calls through GetProcAddress, as the driver does.
    HMODULE m = LoadLibraryA("ui9x32.dll");
    ASSERT_NE(m, nullptr);
    for (const char* name : {"OpenAPalette", "CloseAPalette", "GetAPalette16", "GetAPalette32", "CreateAPalette",
                             "DestroyAPalette", "AddPreset16", "DeletePreset16", "ReplacePreset16", "MovePreset16",
                             "ReadPresetFile16", "WritePresetFile16"})
        EXPECT_NE(GetProcAddress(m, name), nullptr) << name;
    auto open = reinterpret_cast<decltype(&OpenAPalette)>(reinterpret_cast<void*>(GetProcAddress(m, "OpenAPalette")));
    auto close = reinterpret_cast<decltype(&CloseAPalette)>(reinterpret_cast<void*>(GetProcAddress(m, "CloseAPalette")));
    // A string id resolved from the module's own strings.
    rows_[0].title = 10612;
    APALETTE* p = open(1, kPrinter, rows_.data());
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->block32[0].title, "Noir");
    EXPECT_STREQ(p->defaultExtension, "apf");
    close(p, TRUE);
    // Saving with no user presets still writes the base table.
    EXPECT_EQ(Value("AutoPaletteBase"), Words({0, 1, 2}));
    FreeLibrary(m);
}

}  // namespace
}  // namespace hxt::test
