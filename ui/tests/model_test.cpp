// The model tables: built-in, from the sample plug-in, from a plug-in with more exports, and
// from one that misbehaves; the module's base path and its binding at load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devmode_ui.h"
#include "modeltables.h"
#include "module_state.h"
#include "ui_fixture.h"
#include "win/module.h"

namespace {

using hxt::test::kBasePath;

// Counts the rows up to the first one with a negative code, which ends the table. Stopping at
// size() means a table without such a row is not read past its end.
size_t Rows(const std::vector<OPTIONROW>& t)
{
    size_t n = 0;
    while (n < t.size() && t[n].code >= 0) ++n;
    return n;
}

// The paper table also holds its end row, hence the minus one.
size_t Papers() { return ModelTables().papers.rows.size() - 1; }

// Reads the TEXTFIELD as a pointer to a NUL-terminated narrow string.
std::string Text(TEXTFIELD t) { return reinterpret_cast<const char*>(t); }

class Model : public hxt::test::UiTest {};

TEST_F(Model, WithoutPluginTheBuiltinTablesStand)
{
    // No plug-in is installed, so loading keeps every built-in table.
    LoadModelTables(kBasePath);
    EXPECT_EQ(Papers(), 17u);
    EXPECT_EQ(PresetCount(), 8);
    EXPECT_EQ(Rows(ModelTables().media), 3u);
    EXPECT_EQ(Rows(ModelTables().matching), 3u);
    EXPECT_EQ(Rows(ModelTables().profile), 4u);
    EXPECT_EQ(Rows(ModelTables().imageEffect), 6u);
    EXPECT_EQ(ModelTables().presets[5].id, 1150);
    EXPECT_EQ(PresetRowName(ModelTables().presets[5]), "Texte");
    EXPECT_EQ(PresetRowName(ModelTables().presets[6]), "Ap. photo num.");
    // Lookups: the first row with the code, position 0 when none has it.
    EXPECT_EQ(MediaRowOfId(259), 2);
    EXPECT_EQ(MediaRowOfId(999), 0);
    EXPECT_EQ(ImageEffectRowOfId(6), 5);
    EXPECT_EQ(OptionRowOfId(4), 3);
    EXPECT_EQ(DotArrangementRowOfId(257), 1);
    EXPECT_EQ(UnitRowOfId(2), 1);
    EXPECT_EQ(UnitTable()[UnitRowOfId(1)].stringId, 8201);
}

TEST_F(Model, SizeLimitsBySheetTypeAndUnit)
{
    const struct {
        SizePair (*fn)(int, int);
        int sheetType, unit;
        SizePair expect;
    } cases[] = {
        {SmallestPaperSize, 1, 1, {51, 150}},     {SmallestPaperSize, 4, 2, {130, 381}},
        {SmallestPaperSize, 2, 1, {200, 150}},    {SmallestPaperSize, 6, 2, {508, 381}},
        {SmallestPaperSize, 0, 1, {51, 150}},     {SmallestPaperSize, 9, 2, {130, 381}},
        {LargestPaperSize, 3, 1, {429, 3937}},    {LargestPaperSize, 7, 2, {1090, 10000}},
        {SmallestTotalWidth, 1, 2, {508, 381}},   {LargestTotalWidth, 5, 1, {429, 3937}},
    };
    // Sheet types 0 and 9 give the same pairs as types 1 and 4 under the same unit.
    // LargestTotalWidth for type 5 in unit 1 equals LargestPaperSize for type 3 in unit 1: {429,
    // 3937}.
    for (const auto& c : cases) {
        EXPECT_EQ(c.fn(c.sheetType, c.unit), c.expect) << c.sheetType << " " << c.unit;
    }
    EXPECT_EQ(ModelTables().minPaper.widthBound, 1176u);
    EXPECT_EQ(ModelTables().maxPaper.heightBound, 23529u);
}

TEST_F(Model, SamplePluginReplacesOnlyThePapers)
{
    // The sample plug-in brings its own 12 paper rows, while the presets, media and size limits
    // keep their built-in values.
    InstallPlugin("libcustom.so");
    LoadModelTables(kBasePath);
    ASSERT_EQ(Papers(), 12u);
    EXPECT_EQ(Text(ModelTables().papers.rows[6].name), "Format perso 1");
    // Row 11 is marked user-defined, and its slot bits hold 5.
    EXPECT_EQ(ModelTables().papers.rows[11].flags & (PRF_USER_DEFINED | PRF_SLOT_MASK), PRF_USER_DEFINED | 5u);
    EXPECT_EQ(PresetCount(), 8);
    EXPECT_EQ(Rows(ModelTables().media), 3u);
    EXPECT_EQ(SmallestPaperSize(1, 1), SizePair(51, 150));
}

TEST_F(Model, PluginTablesTextsAndLimits)
{
    InstallPlugin("libhxtuitestplugin.so");
    LoadModelTables(kBasePath);
    const MODELTABLES& t = ModelTables();
    // The plug-in gives two presets, followed by an end row whose id is -1.
    ASSERT_EQ(PresetCount(), 2);
    EXPECT_EQ(t.presets[0].id, 2000);
    EXPECT_EQ(Text(t.presets[1].name), "Bureau");
    EXPECT_EQ(Text(t.presets[0].description), std::string(256, 'd'));  // cut to its field
    EXPECT_EQ(t.presets[0].settings[1], 258);  // mediaType
    EXPECT_EQ(t.presets[2].id, -1);
    ASSERT_EQ(Papers(), 2u);
    EXPECT_EQ(t.papers.rows[0].width, 1016u);  // 400 x 254 / 100
    EXPECT_TRUE(t.papers.rows[0].flags & PRF_INCH_UNIT);
    ASSERT_EQ(Rows(t.media), 2u);
    // The media name of 66 'm' characters is kept whole, unlike the description, which is cut to
    // 256.
    EXPECT_EQ(Text(t.media[1].name), std::string(66, 'm'));
    ASSERT_EQ(Rows(t.matching), 1u);
    EXPECT_EQ(t.matching[0].code, 7);
    EXPECT_EQ(Rows(t.profile), 0u);      // an export with no rows: an empty table
    EXPECT_EQ(t.profile.size(), 1u);     // its end row
    EXPECT_EQ(Rows(t.imageEffect), 6u);  // no export: built-in
    EXPECT_EQ(SmallestPaperSize(2, 1), SizePair(21, 22));
    EXPECT_EQ(SmallestPaperSize(3, 2), SizePair(33, 34));
    EXPECT_EQ(LargestPaperSize(0, 1), SizePair(91, 92));  // the largest over the groups
    // The paper bounds also come from the plug-in: 1000 where the built-in value is 1176.
    EXPECT_EQ(t.minPaper.widthBound, 1000u);
    EXPECT_EQ(t.maxPaper.kept[1], 4u);
    // The total-width limits are fixed.
    EXPECT_EQ(SmallestTotalWidth(1, 1), SizePair(200, 150));
}

TEST_F(Model, PluginThatFillsPastItsCountOrAnswersBadLimits)
{
    InstallPlugin("libhxtuitestplugin.so");
    // HXT_TESTPLUGIN switches what the test plug-in answers, so the same plug-in is loaded twice
    // here with different behaviour.
    setenv("HXT_TESTPLUGIN", "overfill", 1);
    LoadModelTables(kBasePath);
    EXPECT_EQ(Papers(), 17u);                      // refused: built-in
    EXPECT_EQ(Rows(ModelTables().media), 3u);      // refused: built-in
    EXPECT_EQ(PresetCount(), 2);                   // the well-behaved exports still count
    EXPECT_EQ(Rows(ModelTables().matching), 1u);
    setenv("HXT_TESTPLUGIN", "badlimits", 1);
    LoadModelTables(kBasePath);
    // With bad limits, the smallest size keeps its built-in value {51, 150}.
    EXPECT_EQ(SmallestPaperSize(1, 1), SizePair(51, 150));
    EXPECT_EQ(ModelTables().maxPaper.widthBound, 2564u);
}

TEST(ModuleState, BasePathCutsTheExtensionOfTheFileOnly)
{
    const struct { std::u16string path, base; } cases[] = {
        {u"C:\\DRV\\HXTUI.DLL", u"C:\\DRV\\HXTUI"},
        {u"C:\\A.B\\HXTUI", u"C:\\A.B\\HXTUI"},
        {u"C:\\A.B\\HXTUI.X.DLL", u"C:\\A.B\\HXTUI.X"},
        {u"HXTUI.DLL", u"HXTUI"},
        {u"", u""},
    };
    // Only the last dot of the final component is cut. A dot in a folder name is kept, and a file
    // name with two dots keeps the first one.
    for (const auto& c : cases) EXPECT_TRUE(BasePathOf(c.path) == c.base);
}

using ConvertFn = BOOL (*)(LPWSTR, const DEVMODEW*, DEVMODEW*, LONG*, DWORD);

// The interface image loaded by its Windows path binds its plug-in beside it at load: the
// defaults' paper 257 comes from the plug-in's row ("Format perso 1", 1000 x 1480, fed as it
// stands) instead of the built-in label (762 x 973, fed turned).
TEST_F(Model, ImageBindsThePluginBesideItAtLoad)
{
    // The same steps run once in a folder without the plug-in and once in a folder with it, so
    // only the plug-in beside the image changes the result.
    for (bool plugin : {false, true}) {
        SCOPED_TRACE(plugin ? "with plug-in" : "without plug-in");
        const std::string folder = plugin ? "C:\\DRV" : "C:\\BARE";
        Install("libhxtui.so", folder + "\\libhxtui.so");
        if (plugin) InstallPlugin("libcustom.so");
        const std::u16string path = std::u16string(folder.begin(), folder.end()) + u"\\HXTUI.DLL";
        HMODULE ui = LoadLibraryW(path.c_str());
        ASSERT_NE(ui, nullptr);
        WCHAR name[260];
        // GetModuleFileNameW returns the exact Windows path used to load the image, and its
        // length.
        ASSERT_EQ(GetModuleFileNameW(ui, name, 260), path.size());
        EXPECT_TRUE(std::u16string(name) == path);
        auto convert = hxt::module::ProcAs<ConvertFn>(GetProcAddress(ui, "DrvConvertDevMode"));
        ASSERT_NE(convert, nullptr);
        DRIVERDEVMODE dm{};
        LONG size = sizeof dm;
        WCHAR printer[] = u"HXT";
        // With no input devmode and CDM_DRIVER_DEFAULT, the call fills dm with the defaults
        // compared below.
        ASSERT_TRUE(convert(printer, nullptr, &dm.dmPublic, &size, CDM_DRIVER_DEFAULT));
        EXPECT_EQ(dm.dmPublic.dmPaperLength, plugin ? 1480 : 762);
        EXPECT_EQ(dm.dmPublic.dmPaperWidth, plugin ? 1000 : 973);
        EXPECT_EQ(dm.main.customPaper[0].width, plugin ? 1000 : 383);
        EXPECT_TRUE(std::u16string(dm.dmPublic.dmDeviceName) == u"HXT Label");
        FreeLibrary(ui);
    }
}

}  // namespace
