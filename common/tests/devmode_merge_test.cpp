// The merge of a job's device mode into the working one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "common/devmode.h"

namespace {

// Both sides of every comparison start from this record, so a difference can come only from the
// merge.
DRIVERDEVMODE Defaults()
{
    DRIVERDEVMODE dm;
    SetBaseDevMode(&dm, u"P");
    return dm;
}

// A slot the merge takes: a 1/100-inch label of slot-dependent width.
CUSTOMPAPER TestSlot(int i)
{
    // Zero-initialised, so margins, spacing and the name are 0 and the name is terminated; each
    // refused-slot case changes one field from here.
    CUSTOMPAPER s{};
    s.sheetType = 1;
    // Width 100 + i tells slots apart: slot 4 is 104 wide and slot 24 is 124, as later tests
    // check.
    s.width = WORD(100 + i);
    s.length = 300;
    s.unit = 1;
    return s;
}

// An incoming record whose every field differs from the defaults, with chosen presence bits
// and dmFields.
DRIVERDEVMODE Incoming(DWORD present, DWORD fields)
{
    DRIVERDEVMODE j = Defaults();
    j.main.presentFlags = present;
    j.dmPublic.dmFields = fields;
    j.dmPublic.dmOrientation = 2;
    j.dmPublic.dmPaperSize = 43;
    j.dmPublic.dmPaperLength = 1480;
    j.dmPublic.dmPaperWidth = 1000;
    j.dmPublic.dmCopies = 7;
    j.dmPublic.dmColor = 2;
    j.dmPublic.dmScale = 50;
    CopyStringW(j.dmPublic.dmFormName, u"Card", CCHFORMNAME);
    DMEXTRA_MAIN& m = j.main;
    // The legacy fields of main are the merge's source for zoom, dither, media type, head shading,
    // image effect and mono colour, which the cases expect to land in palette.
    m.rotate180 = 2;
    m.legacyZoom = 80;
    m.legacyDither = 257;
    m.legacyMediaType = 259;
    m.headShadingPrint = 1;
    m.overlayMode = 2;
    m.overlayLogic = 1;
    std::strcpy(m.overlayFormName, "C:\\FORMS\\A.OLF");
    m.cutterUse = 2;
    m.cutterReserved1 = 5;
    m.cutterReserved2 = 6;
    m.cutInterval = 3;
    m.rotaryCutter = 2;
    m.legacyImageEffect = 4;
    m.legacyMonoColor = 2;
    for (int i = 0; i < kCustomPaperSlots; ++i)
        m.customPaper[i] = TestSlot(i);
    // The sections behind main differ too, so any test can see whether they were copied whole.
    j.palette.rasterMode = 2;
    j.palette.palette.inkSet = 4;
    j.part3.reserved2 = 9;
    j.part4.reserved2[0] = 9;
    j.part5.words[5] = 9;
    return j;
}

// One merge case: the presence bits and dmFields of the incoming record, and the edit that turns
// the defaults into the expected result.
struct Case {
    const char* name;
    DWORD present;
    DWORD fields;
    std::function<void(DRIVERDEVMODE&)> expect;  // applied to the defaults: the merge result
};

}  // namespace

TEST(DevModeMerge, TakesEachGroupByItsBit)
{
    // Each case sets a single bit, and only the group behind it may change main or the standard
    // part; with no bits at all, main and the standard part keep their defaults.
    const Case cases[] = {
        {"no bits: sections 2 to 5 only", 0, 0,
         [](DRIVERDEVMODE&) {}},
        {"rotate180", DMPRESENT_ROTATE180, 0, [](DRIVERDEVMODE& w) { w.main.rotate180 = 2; }},
        {"zoom", DMPRESENT_ZOOM, 0, [](DRIVERDEVMODE& w) { w.palette.zoomOn = 1, w.palette.zoomPercent = 80; }},
        {"dither", DMPRESENT_DITHER, 0, [](DRIVERDEVMODE& w) { w.palette.palette.halftoneMode = 257; }},
        {"media type", DMPRESENT_MEDIATYPE, 0, [](DRIVERDEVMODE& w) { w.palette.palette.mediaType = 259; }},
        {"head shading", DMPRESENT_HEADSHADING, 0, [](DRIVERDEVMODE& w) { w.palette.palette.headShadingAdjust = 1; }},
        {"overlay", DMPRESENT_OVERLAY, 0,
         [](DRIVERDEVMODE& w) {
             // The overlay bit moves mode, logic and form name as one group.
             w.main.overlayMode = 2;
             w.main.overlayLogic = 1;
             std::strcpy(w.main.overlayFormName, "C:\\FORMS\\A.OLF");
         }},
        {"cutter", DMPRESENT_CUTTER, 0,
         [](DRIVERDEVMODE& w) {
             // The cutter bit moves the use, both reserved words and the interval together.
             w.main.cutterUse = 2, w.main.cutterReserved1 = 5, w.main.cutterReserved2 = 6, w.main.cutInterval = 3;
         }},
        {"rotary cutter", DMPRESENT_ROTARYCUTTER, 0, [](DRIVERDEVMODE& w) { w.main.rotaryCutter = 2; }},
        {"image effect", DMPRESENT_IMAGEEFFECT, 0, [](DRIVERDEVMODE& w) { w.palette.palette.imageEffect = 4; }},
        {"mono colour", DMPRESENT_MONOCOLOR, 0, [](DRIVERDEVMODE& w) { w.palette.palette.monoColor = 2; }},
        {"custom papers", DMPRESENT_CUSTOMPAPER, 0,
         [](DRIVERDEVMODE& w) {
             // The working record has the full private size, so every slot is taken.
             for (int i = 0; i < kCustomPaperSlots; ++i)
                 w.main.customPaper[i] = TestSlot(i);
         }},
        {"orientation", 0, DM_ORIENTATION, [](DRIVERDEVMODE& w) { w.dmPublic.dmOrientation = 2; }},
        {"paper size", 0, DM_PAPERSIZE, [](DRIVERDEVMODE& w) { w.dmPublic.dmPaperSize = 43; }},
        {"paper length alone", 0, DM_PAPERLENGTH, [](DRIVERDEVMODE&) {}},
        {"paper width alone", 0, DM_PAPERWIDTH, [](DRIVERDEVMODE&) {}},
        {"paper length and width", 0, DM_PAPERLENGTH | DM_PAPERWIDTH,
         [](DRIVERDEVMODE& w) {
             // Length and width are taken only as a pair, which also sets both dmFields bits;
             // either bit alone takes nothing.
             w.dmPublic.dmPaperLength = 1480, w.dmPublic.dmPaperWidth = 1000;
             w.dmPublic.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
         }},
        {"form name", 0, DM_FORMNAME, [](DRIVERDEVMODE& w) { CopyStringW(w.dmPublic.dmFormName, u"Card", 32); }},
        {"copies", 0, DM_COPIES, [](DRIVERDEVMODE& w) { w.dmPublic.dmCopies = 7; }},
        {"colour", 0, DM_COLOR, [](DRIVERDEVMODE& w) { w.dmPublic.dmColor = 2, w.dmPublic.dmFields |= DM_COLOR; }},
        {"other standard fields are never taken", 0, DM_SCALE, [](DRIVERDEVMODE&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh incoming record each time, whose fields all differ from the defaults, so a field
        // taken without its bit shows up.
        DRIVERDEVMODE in = Incoming(c.present, c.fields);
        DRIVERDEVMODE work = Defaults();
        ASSERT_EQ(ValidateSetDevMode(&work, &in.dmPublic, sizeof in), 1);
        DRIVERDEVMODE expect = Defaults();
        expect.palette = in.palette;  // the sections behind DMEXTRA_MAIN come whole
        expect.part3 = in.part3;
        expect.part4 = in.part4;
        expect.part5 = in.part5;
        c.expect(expect);
        // The section compares point at where a difference lies; the whole-record compare also
        // covers parts 3 to 5.
        EXPECT_EQ(std::memcmp(&work.dmPublic, &expect.dmPublic, sizeof(DEVMODEW)), 0);
        EXPECT_EQ(std::memcmp(&work.main, &expect.main, sizeof(DMEXTRA_MAIN)), 0);
        EXPECT_EQ(std::memcmp(&work.palette, &expect.palette, sizeof(DMEXTRA_PALETTE)), 0);
        EXPECT_EQ(std::memcmp(&work, &expect, sizeof work), 0);
    }
}

TEST(DevModeMerge, StandardFieldValuesAreChecked)
{
    // Out-of-range values become 1: orientation other than 1 or 2, copies outside 1 to 9999,
    // colour other than 1 or 2.
    const struct { DWORD field; SHORT value; SHORT expect; } cases[] = {
        {DM_ORIENTATION, 1, 1}, {DM_ORIENTATION, 2, 2}, {DM_ORIENTATION, 3, 1}, {DM_ORIENTATION, 0, 1},
        {DM_COPIES, 0, 1},      {DM_COPIES, 1, 1},      {DM_COPIES, 9999, 9999}, {DM_COPIES, 10000, 1},
        {DM_COPIES, -5, 1},     {DM_COLOR, 2, 2},       {DM_COLOR, 1, 1},      {DM_COLOR, 3, 1},
    };
    for (const auto& c : cases) {
        DRIVERDEVMODE in = Defaults();
        in.dmPublic.dmFields = c.field;
        // One incoming field per case, selected by its dmFields bit; no other standard field is
        // flagged.
        SHORT* field = c.field == DM_ORIENTATION ? &in.dmPublic.dmOrientation
                       : c.field == DM_COPIES    ? &in.dmPublic.dmCopies
                                                 : &in.dmPublic.dmColor;
        *field = c.value;
        DRIVERDEVMODE work = Defaults();
        work.dmPublic.dmColor = 2;  // so that a taken 1 shows
        ASSERT_EQ(ValidateSetDevMode(&work, &in.dmPublic, sizeof in), 1);
        const SHORT got = c.field == DM_ORIENTATION ? work.dmPublic.dmOrientation
                          : c.field == DM_COPIES    ? work.dmPublic.dmCopies
                                                    : work.dmPublic.dmColor;
        EXPECT_EQ(got, c.expect) << "field " << c.field << " value " << c.value;
        // The field's dmFields bit is set on the working record even when its value was replaced
        // by 1.
        EXPECT_TRUE(work.dmPublic.dmFields & c.field);
    }
}

TEST(DevModeMerge, FormNameIsCutTo31Characters)
{
    DRIVERDEVMODE in = Incoming(0, DM_FORMNAME);
    // 32 letters with no terminator fill dmFormName; the merge keeps 31 and ends the string after
    // them.
    for (int i = 0; i < 32; ++i)
        in.dmPublic.dmFormName[i] = u'a' + (i % 26);
    DRIVERDEVMODE work = Defaults();
    ASSERT_EQ(ValidateSetDevMode(&work, &in.dmPublic, sizeof in), 1);
    EXPECT_EQ(std::u16string(work.dmPublic.dmFormName).size(), 31u);
}

TEST(DevModeMerge, OverlayFormNameStopsAtItsEnd)
{
    DRIVERDEVMODE in = Incoming(DMPRESENT_OVERLAY, 0);
    std::memset(in.main.overlayFormName, 'F', sizeof in.main.overlayFormName);  // no NUL at all
    DRIVERDEVMODE work = Defaults();
    std::memset(work.main.overlayFormName, 'w', sizeof work.main.overlayFormName);
    ASSERT_EQ(ValidateSetDevMode(&work, &in.dmPublic, sizeof in), 1);
    // All 128 bytes of the name are taken and no byte past the field, so cutterUse keeps its
    // default of 1.
    EXPECT_EQ(std::string(work.main.overlayFormName, 128), std::string(128, 'F'));
    EXPECT_EQ(work.main.cutterUse, 1) << "the field behind the name is untouched";

    in = Incoming(DMPRESENT_OVERLAY, 0);
    // Refilled with 'w' so that bytes past the copied terminator show.
    std::memset(work.main.overlayFormName, 'w', sizeof work.main.overlayFormName);
    ASSERT_EQ(ValidateSetDevMode(&work, &in.dmPublic, sizeof in), 1);
    // The name has 15 characters, so the copy ends with its NUL at index 15 and index 16 still
    // holds 'w'.
    EXPECT_STREQ(work.main.overlayFormName, "C:\\FORMS\\A.OLF");
    EXPECT_EQ(work.main.overlayFormName[16], 'w') << "copied up to and including the NUL";
}

TEST(DevModeMerge, LegacyZoomBelowZeroTurnsZoomOff)
{
    DRIVERDEVMODE in = Incoming(DMPRESENT_ZOOM, 0);
    // With a negative legacy zoom, zoomOn is cleared while zoomPercent is whatever the incoming
    // palette, copied whole, holds.
    in.main.legacyZoom = -1;
    DRIVERDEVMODE work = Defaults();
    ASSERT_EQ(ValidateSetDevMode(&work, &in.dmPublic, sizeof in), 1);
    EXPECT_EQ(work.palette.zoomOn, 0);
    EXPECT_EQ(work.palette.zoomPercent, in.palette.zoomPercent);
}

TEST(DevModeMerge, ForeignPrivatePartGivesOnlyStandardFields)
{
    DRIVERDEVMODE in = Incoming(0xFFFFFFFF, DM_COPIES);
    // A signature other than the driver's marks the private part as foreign: presence bits and the
    // sections behind main are all ignored, and only the standard values named in dmFields come
    // in.
    in.main.signature = 0x12345678;
    DRIVERDEVMODE work = Defaults();
    ASSERT_EQ(ValidateSetDevMode(&work, &in.dmPublic, sizeof in), 1);
    DRIVERDEVMODE expect = Defaults();
    expect.dmPublic.dmCopies = 7;
    EXPECT_EQ(std::memcmp(&work, &expect, sizeof work), 0);
}

TEST(DevModeMerge, OldPrivateLayoutIsNotMergedByItsPresenceBytes)
{
    DRIVERDEVMODE in = Incoming(0xFFFFFFFF, DM_COPIES);
    // An old-signature record of 220 + 256 + 86 * 3 = 734 bytes, with every presence bit set,
    // still gives only the copies count.
    in.main.signature = kDmExtraOldSignature;
    in.dmPublic.dmDriverExtra = 256 + 86 * 3;
    DRIVERDEVMODE work = Defaults();
    ASSERT_EQ(ValidateSetDevMode(&work, &in.dmPublic, 220 + 256 + 86 * 3), 1);
    DRIVERDEVMODE expect = Defaults();
    expect.dmPublic.dmCopies = 7;
    EXPECT_EQ(std::memcmp(&work, &expect, sizeof work), 0);
}

TEST(DevModeMerge, StandardPartAloneKeepsThePrivatePart)
{
    DRIVERDEVMODE in = Incoming(0xFFFFFFFF, DM_PAPERSIZE);
    // With no private part, dmFields alone decides, and the working cutterUse of 2 stays.
    in.dmPublic.dmDriverExtra = 0;
    DRIVERDEVMODE work = Defaults();
    work.main.cutterUse = 2;
    ASSERT_EQ(ValidateSetDevMode(&work, &in.dmPublic, 220), 1);
    DRIVERDEVMODE expect = Defaults();
    expect.main.cutterUse = 2;
    expect.dmPublic.dmPaperSize = 43;
    EXPECT_EQ(std::memcmp(&work, &expect, sizeof work), 0);
}

TEST(DevModeMerge, OlderStandardPartsAndShortPrivateParts)
{
    // A 212-byte standard part followed by the first 2320 private bytes (DMEXTRA_MAIN only).
    DRIVERDEVMODE full = Incoming(DMPRESENT_CUTTER | DMPRESENT_CUSTOMPAPER, DM_COPIES);
    std::vector<BYTE> in(212 + 2320);
    std::memcpy(in.data(), &full, 212);
    std::memcpy(in.data() + 212, &full.main, 2320);
    auto* dm = reinterpret_cast<DEVMODEW*>(in.data());
    // A 212-byte standard part is widened to 220 in the working record, and the 2320 private bytes
    // hold main alone.
    dm->dmSize = 212;
    dm->dmDriverExtra = 2320;
    DRIVERDEVMODE work = Defaults();
    ASSERT_EQ(ValidateSetDevMode(&work, dm, in.size()), 1);
    EXPECT_EQ(work.dmPublic.dmCopies, 7);
    EXPECT_EQ(work.dmPublic.dmSize, 220);
    // Main came in full, so the cutter and all slots are taken: slot 24 is 124 wide.
    EXPECT_EQ(work.main.cutterUse, 2);
    EXPECT_EQ(work.main.customPaper[24].width, 124);
    // Sections 2 to 5 were not in the record: the working copy's own stand.
    DRIVERDEVMODE base = Defaults();
    EXPECT_EQ(std::memcmp(&work.palette, &base.palette, sizeof work.palette), 0);
    EXPECT_EQ(std::memcmp(&work.part4, &base.part4, sizeof work.part4), 0);
}

TEST(DevModeMerge, BadInputFailsAndChangesNothing)
{
    DRIVERDEVMODE in = Incoming(0xFFFFFFFF, 0xFFFFFFFF);
    const DRIVERDEVMODE base = Defaults();
    DRIVERDEVMODE work = base;
    // dmSize + dmDriverExtra beyond the buffer.
    EXPECT_EQ(ValidateSetDevMode(&work, &in.dmPublic, sizeof in - 2), 0);
    // A private size of 5000 also runs past sizeof in.
    in.dmPublic.dmDriverExtra = 5000;
    EXPECT_EQ(ValidateSetDevMode(&work, &in.dmPublic, sizeof in), 0);
    // Unknown version.
    in = Incoming(0xFFFFFFFF, 0xFFFFFFFF);
    // Size 200 with spec version 0 is a layout the merge refuses.
    in.dmPublic.dmSize = 200;
    in.dmPublic.dmSpecVersion = 0;
    EXPECT_EQ(ValidateSetDevMode(&work, &in.dmPublic, sizeof in), 0);
    // Too short to hold the size words.
    EXPECT_EQ(ValidateSetDevMode(&work, &in.dmPublic, 40), 0);
    // None of the refused calls wrote into the working record.
    EXPECT_EQ(std::memcmp(&work, &base, sizeof work), 0);
    // No record: nothing to do.
    EXPECT_EQ(ValidateSetDevMode(&work, nullptr, 0), 1);
    EXPECT_EQ(std::memcmp(&work, &base, sizeof work), 0);
}

TEST(DevModeMerge, SlotCountFollowsThePrivateSize)
{
    // The slot count comes from the working copy's private size (conversion keeps it).
    const struct { WORD extra; int slots; } cases[] = {
        {3064, 25}, {256 + 86 * 3, 4}, {300, 1}, {255, 0}, {100, 0}, {0, 0},
    };
    for (const auto& c : cases) {
        DRIVERDEVMODE in = Incoming(DMPRESENT_CUSTOMPAPER, 0);
        DRIVERDEVMODE work = Defaults();
        // Only the working private size changes; the incoming record is full with every slot set,
        // so the count follows the working record alone.
        work.dmPublic.dmDriverExtra = c.extra;
        ASSERT_EQ(ValidateSetDevMode(&work, &in.dmPublic, sizeof in), 1) << c.extra;
        int taken = 0;
        for (int i = 0; i < kCustomPaperSlots; ++i)
            taken += work.main.customPaper[i].width != 0;
        EXPECT_EQ(taken, c.slots) << "private size " << c.extra;
    }
}

TEST(DevModeMerge, SlotsThatCannotBeAPaperKeepTheBase)
{
    // Each case changes slot 3 only: a slot needs a terminated name, a sheet type that passes (1
    // does, 0 and 7 do not), nonzero width and length, margins that leave room, and a size that
    // fits 16-bit dots.
    const struct {
        const char* name;
        std::function<void(CUSTOMPAPER&)> change;
        bool taken;
    } cases[] = {
        {"a good slot", [](CUSTOMPAPER&) {}, true},
        {"millimetres up to 16-bit dots", [](CUSTOMPAPER& s) { s.unit = 2, s.width = 27000, s.length = 27743; }, true},
        {"unterminated name", [](CUSTOMPAPER& s) { std::memset(s.paperName, 'A', sizeof s.paperName); }, false},
        {"sheet type 0", [](CUSTOMPAPER& s) { s.sheetType = 0; }, false},
        {"sheet type 7", [](CUSTOMPAPER& s) { s.sheetType = 7; }, false},
        {"zero width", [](CUSTOMPAPER& s) { s.width = 0; }, false},
        {"zero length", [](CUSTOMPAPER& s) { s.length = 0; }, false},
        {"margins as wide as the paper", [](CUSTOMPAPER& s) { s.marginLeft = 60, s.marginRight = 50; }, false},
        {"margins as long as the paper", [](CUSTOMPAPER& s) { s.marginTop = 150, s.marginBottom = 150; }, false},
        {"inches past 16-bit dots", [](CUSTOMPAPER& s) { s.length = 10923; }, false},
        {"millimetres past 16-bit dots", [](CUSTOMPAPER& s) { s.unit = 2, s.length = 27744; }, false},
        {"pitch past 16-bit dots", [](CUSTOMPAPER& s) { s.length = 10000, s.spacing = 923; }, false},
    };
    // Slot 3 is 103 wide and 300 long, so margins of 60 + 50 = 110 or 150 + 150 = 300 leave no
    // room; length plus spacing is checked, 10000 + 923 = 10923 being the first length refused on
    // its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DRIVERDEVMODE in = Incoming(DMPRESENT_CUSTOMPAPER, 0);
        c.change(in.main.customPaper[3]);
        DRIVERDEVMODE work = Defaults();
        // The working slot starts as TestSlot(40), 140 wide, so a refused slot shows by keeping
        // it.
        work.main.customPaper[3] = TestSlot(40);
        ASSERT_EQ(ValidateSetDevMode(&work, &in.dmPublic, sizeof in), 1);
        const CUSTOMPAPER& expect = c.taken ? in.main.customPaper[3] : TestSlot(40);
        EXPECT_EQ(std::memcmp(&work.main.customPaper[3], &expect, sizeof expect), 0);
        // The other slots come in whatever this one holds.
        EXPECT_EQ(work.main.customPaper[4].width, 104);
    }
}

TEST(DevModeMerge, ModifyForcesNoOutputPaper)
{
    DRIVERDEVMODE dm = Defaults();
    dm.palette.outputPaper = 9;
    // The outputPaper of 9 set before the call comes back as 756.
    ModifyDevMode(&dm);
    EXPECT_EQ(dm.palette.outputPaper, 756);
}

TEST(DevModeMerge, LargerForeignRecordGivesWhatFits)
{
    // A newer or foreign record with a longer private part: the first 3064 bytes are taken.
    DRIVERDEVMODE full = Incoming(DMPRESENT_CUTTER, DM_COPIES);
    // 4000 private bytes: the full record's 3064, then 0xEE padding; the merge keeps its own size
    // and takes the sections that fit.
    std::vector<BYTE> in(220 + 4000, 0xEE);
    std::memcpy(in.data(), &full, sizeof full);
    reinterpret_cast<DEVMODEW*>(in.data())->dmDriverExtra = 4000;
    DRIVERDEVMODE work = Defaults();
    ASSERT_EQ(ValidateSetDevMode(&work, reinterpret_cast<DEVMODEW*>(in.data()), in.size()), 1);
    // The working private size stays 3064, not the incoming 4000.
    EXPECT_EQ(work.dmPublic.dmDriverExtra, 3064);
    EXPECT_EQ(work.dmPublic.dmCopies, 7);
    EXPECT_EQ(work.main.cutterUse, 2);
    // Palette and part5 lie inside the first 3064 bytes, so they come whole, as from a full
    // record.
    EXPECT_EQ(work.palette.rasterMode, 2);
    EXPECT_EQ(work.part5.words[5], 9);
}
