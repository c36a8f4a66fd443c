/*
 * Tests of the printer store, locale detection and paper tables, run inside a sandbox fixture. The
 * Store fixture adds a printer named HXT before each test and opens it, so every TEST_F writes and
 * reads printer data values through the spooler calls. Its Dword helper reads one such value back
 * as four bytes. The paper table tests build tables from the built-in rows, from the sample
 * plug-in's GetPaperData export and from stub fill functions. They then look rows up by id with
 * GetPaperRow, against a device mode whose custom slots supply the user-defined sizes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <filesystem>

#include "papertables.h"
#include "plugin.h"
#include "win/sandbox.h"
#include "printerstore.h"
#include "locale_control.h"
#include "sandbox_fixture.h"
#include "win/codepage.h"
#include "spool_control.h"
#include "win/module.h"
#include "win/spool.h"

namespace {

class Store : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        ASSERT_TRUE(hxt::test::AddPrinter(u"HXT", u"hxtdrv", u"LPT1:", nullptr, 0));
        ASSERT_TRUE(OpenPrinterW(u"HXT", &printer_, nullptr));
    }
    void TearDown() override
    {
        // The printer is closed before the sandbox is torn down, while the spooler it opened it
        // through still exists.
        if (printer_) ClosePrinter(printer_);
        SandboxTest::TearDown();
    }
    LONG Dword(const char16_t* name)
    {
        LONG v = 0;
        DWORD type = 0, needed = 0;
        // At most four bytes are read; when the value is absent the expectation fails and 0 is
        // returned.
        EXPECT_EQ(GetPrinterDataW(printer_, name, &type, reinterpret_cast<BYTE*>(&v), 4, &needed), DWORD(ERROR_SUCCESS));
        return v;
    }
    HANDLE printer_ = nullptr;
};

// 769 bytes are expected to be stored as a chunk of 768 and a chunk of 1, with the base value
// holding the chunk count negated, -2.
TEST_F(Store, PairsGoThroughTheSpoolerChunkedFrom768)
{
    std::vector<BYTE> data(769);
    // Bytes follow i * 13, so chunks joined in the wrong order would not compare equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i * 13);
    ASSERT_TRUE(WriteDataPair(printer_, PDI_PAPERDATA, data.data(), 769));
    EXPECT_EQ(Dword(u"PaperSize"), -2);
    EXPECT_EQ(Dword(u"PaperSize01"), 768);
    EXPECT_EQ(Dword(u"PaperSize02"), 1);
    std::vector<BYTE> back;
    ASSERT_TRUE(ReadDataPair(printer_, PDI_PAPERDATA, back));
    EXPECT_EQ(back, data);
}

TEST_F(Store, MetricLocaleByCountryCode)
{
    // The codes sit on each side of the expected limits: 1, 2, 50 to 59 and 500 to 599 are not
    // metric, while 33, 49, 60, 499 and 600 are. Empty or non-numeric codes are not metric either.
    const struct { std::u16string code; bool metric; } cases[] = {
        {u"1", false}, {u"2", false}, {u"50", false}, {u"59", false}, {u"500", false}, {u"599", false},
        {u"33", true}, {u"49", true}, {u"60", true}, {u"499", true}, {u"600", true}, {u"", false}, {u"x1", false},
    };
    for (const auto& c : cases) {
        hxt::locale::SetCountryCode(c.code);
        EXPECT_EQ(IsMetricLocale(), c.metric) << hxt::Utf16ToUtf8(c.code);
        // The base properties follow the same locale through PPF_METRIC.
        EXPECT_EQ((BasePrinterProperties(printer_).deviceFlags & PPF_METRIC) != 0, c.metric);
    }
    // A locale that cannot be read counts as not metric.
    hxt::locale::SetLocaleUnreadable(true);
    EXPECT_FALSE(IsMetricLocale());
    hxt::locale::SetLocaleUnreadable(false);
    // Code 1 is restored so that later tests see a non-metric locale.
    hxt::locale::SetCountryCode(u"1");
}

TEST_F(Store, PrinterPropertiesDefaultThenStored)
{
    BOOL stored = TRUE;
    PRINTERPROPERTIES p = GetPrinterProperties(printer_, &stored);
    // Before anything is written, defaults are returned and stored is cleared.
    EXPECT_FALSE(stored);
    EXPECT_EQ(p.version, 1024);
    EXPECT_EQ(p.size, 420);
    EXPECT_EQ(p.headShadingOn, 2);
    EXPECT_EQ(p.cutterOption, 1);
    p.cutterOption = 2;
    p.deviceFlags |= PPF_DEVICE_HT;
    // The write also stores the halftone flag as PrinterHT and the record size as PrinterDataSize.
    ASSERT_TRUE(WritePrinterProperties(printer_, p));
    EXPECT_EQ(Dword(u"PrinterHT"), 1);
    EXPECT_EQ(Dword(u"PrinterDataSize"), 420);
    PRINTERPROPERTIES q = GetPrinterProperties(printer_, &stored);
    EXPECT_TRUE(stored);
    EXPECT_EQ(q.cutterOption, 2);
}

TEST_F(Store, PluginPapersWrittenAsPaperData)
{
    const std::u16string base = u"C:\\WINDOWS\\SYSTEM32\\HXTUI";
    // No plug-in library is present yet, so the call fails and writes no paper data.
    EXPECT_FALSE(WritePaperDataFromPlugin(printer_, base));  // not installed
    std::vector<BYTE> back;
    EXPECT_FALSE(ReadDataPair(printer_, PDI_PAPERDATA, back));

    // Install the sample plug-in under the name derived from the base path.
    const char* bin = getenv("HXT_BIN");
    ASSERT_TRUE(bin && *bin) << "HXT_BIN names the build's image folder";
    const std::string dir = hxt::sandbox::MapPath(std::string("C:\\WINDOWS\\SYSTEM32\\x"));
    const std::filesystem::path folder = std::filesystem::path(dir).parent_path();
    std::filesystem::create_directories(folder);
    // The sample library is copied as libhxtuid.so into the mapped system folder, the name
    // expected from the base path ending in HXTUI.
    std::filesystem::copy_file(std::string(bin) + "/libcustom.so", folder / "libhxtuid.so");
    ASSERT_TRUE(WritePaperDataFromPlugin(printer_, base));
    ASSERT_TRUE(ReadDataPair(printer_, PDI_PAPERDATA, back));
    // 13 rows of 184 bytes is 2392, more than three 768-byte chunks, hence four chunks and
    // PaperSize -4.
    ASSERT_EQ(back.size(), 13u * 184);  // twelve rows and the end row: 2392 bytes, 4 chunks
    EXPECT_EQ(Dword(u"PaperSize"), -4);
    auto rows = PaperItemsFromBytes(back);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0].id, 43);
    EXPECT_EQ(rows[11].id, 262);
    // The end row's id, read little-endian from its first two bytes, is -1.
    EXPECT_EQ(SHORT(back[12 * 184] | back[12 * 184 + 1] << 8), -1);
}

TEST(PaperTables, BuiltinLabelStocks)
{
    const PaperTable& t = BuiltinPaperTable();
    ASSERT_EQ(t.rows.size(), 18u);
    EXPECT_EQ(t.rows[17].id, -1);
    EXPECT_EQ(t.rows[0].id, 257);
    // Row 16 carries slot 16; id 273 maps to row 16, and an unknown id maps to row 0.
    EXPECT_EQ(t.rows[16].flags & PRF_SLOT_MASK, 16u);
    EXPECT_EQ(PaperRowOfId(t, 273), 16);
    EXPECT_EQ(PaperRowOfId(t, 999), 0);
}

using Fill = WORD (*)(PAPERITEM*, WORD);

TEST(PaperTables, SamplePluginGivesTwelvePapersAndSixSlots)
{
    HMODULE m = LoadLibraryA("custom.dll");
    ASSERT_NE(m, nullptr);
    auto fn = reinterpret_cast<Fill>(reinterpret_cast<void*>(GetProcAddress(m, "GetPaperData")));
    PaperTable t;
    ASSERT_TRUE(PaperTableFromPlugin(fn, t));
    FreeLibrary(m);
    // The twelve plug-in papers plus the end row.
    ASSERT_EQ(t.rows.size(), 13u);
    EXPECT_STREQ(reinterpret_cast<const char*>(t.rows[0].name), "Carte postale1");
    EXPECT_EQ(t.rows[2].flags & PRF_FEED_MASK, PRF_FEED_TURNED);
    // Rows 6 to 11 are user-defined, with ids 257 + i and slot i.
    for (int i = 0; i < 6; ++i) {
        const PAPERROW& r = t.rows[size_t(6 + i)];
        EXPECT_EQ(r.id, 257 + i);
        EXPECT_EQ(r.flags & (PRF_USER_DEFINED | PRF_SLOT_MASK), PRF_USER_DEFINED | DWORD(i));
    }
    EXPECT_EQ(t.rows[0].flags & PRF_USER_DEFINED, 0u);
}

// Reports one paper when asked for the count, then fills two; the table must be rejected and left
// as it was.
WORD Overfill(PAPERITEM* buf, WORD)
{
    if (!buf) return 1;
    std::memset(static_cast<void*>(buf), 0, 2 * sizeof(PAPERITEM));
    return 2;
}

WORD ManyUserPapers(PAPERITEM* buf, WORD count)
{
    // Reports 30 user-defined papers, more than the device mode has slots for.
    if (!buf) return 30;
    for (WORD i = 0; i < count; ++i) {
        buf[i] = PAPERITEM{};
        buf[i].id = SHORT(500 + i);
        buf[i].userDefined = 1;
        buf[i].unit = 1;  // 1/100 inch
        buf[i].width = 400;
        buf[i].widthDots = 2400;
    }
    return count;
}

TEST(PaperTables, PluginFaultsAndSlotsPastTheTable)
{
    PaperTable t = BuiltinPaperTable();
    EXPECT_FALSE(PaperTableFromPlugin(Overfill, t));
    EXPECT_EQ(t.rows.size(), 18u);  // left as it was

    ASSERT_TRUE(PaperTableFromPlugin(ManyUserPapers, t));
    // 400 hundredths of an inch becomes 1016 tenths of a millimetre, and the row is flagged as
    // inch-based.
    EXPECT_EQ(t.rows[0].width, 1016u);  // 400 * 254 / 100
    EXPECT_TRUE(t.rows[0].flags & PRF_INCH_UNIT);
    // Slot 25 and on are taken as fixed rows, never read past the slot table.
    DRIVERDEVMODE dm{};
    std::string name;
    PAPERROW r{};
    // Id 525 is slot 25, read as a fixed row, so it keeps the plug-in's 2400 width dots.
    ASSERT_TRUE(GetPaperRow(t, &r, 525, dm, &name));
    EXPECT_EQ(r.id, 525);
    EXPECT_EQ(r.widthDots, 2400u);
    // Slot 0 comes from the device mode: 0.1 mm width 1000 gives 2362 dots.
    std::strcpy(dm.main.customPaper[0].paperName, "Mon papier");
    dm.main.customPaper[0].unit = 2;
    dm.main.customPaper[0].width = 1000;
    dm.main.customPaper[0].length = 1000;
    ASSERT_TRUE(GetPaperRow(t, &r, 500, dm, &name));
    EXPECT_EQ(r.widthDots, 2362u);
    EXPECT_EQ(r.flags & PRF_FEED_MASK, PRF_FEED_AS_IS);  // length equal to width
    EXPECT_STREQ(reinterpret_cast<const char*>(r.name), "Mon papier");
}

TEST(PaperTables, BuiltinRowAndItsSlotFedTurned)
{
    // Slot 0 as derived from paper 257: unit 1, 383 x 300, margins top 10, left 6,
    // bottom 8, right 6, gap 12, blank 8, spacing 9.
    DRIVERDEVMODE dm{};
    CUSTOMPAPER& s = dm.main.customPaper[0];
    s.unit = 1, s.width = 383, s.length = 300, s.marginTop = 10, s.marginLeft = 6, s.marginBottom = 8,
    s.marginRight = 6, s.gap = 12, s.blank = 8, s.spacing = 9, s.sheetType = 1;
    std::string name;
    PAPERROW r{};
    // Paper 257 is fed turned, so widthDots comes from length and lengthDots from width, at six
    // dots per unit: 300 gives 1800, 383 gives 2298 and gap 12 gives 72.
    ASSERT_TRUE(GetPaperRow(BuiltinPaperTable(), &r, 257, dm, &name));
    EXPECT_EQ(r.flags & PRF_FEED_MASK, PRF_FEED_TURNED);
    EXPECT_EQ(r.widthDots, 1800u);   // F = length 300
    EXPECT_EQ(r.lengthDots, 2298u);  // E = width 383
    EXPECT_EQ(r.gapDots, 72);
}

}  // namespace
