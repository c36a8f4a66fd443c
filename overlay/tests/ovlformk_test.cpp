// ovlformk: the container through the kernel's file services, and the band recorder.
#include <dirent.h>
#include <sys/stat.h>

#include "fault_control.h"
#include "file_control.h"
#include "formbytes.h"
#include "memory_control.h"
#include "overlay/ovlformk/kform.h"
#include "overlay/ovlformk/ovlformk.h"
#include "sandbox_fixture.h"
#include "win/sandbox.h"

using namespace formtest;
using hxt::sandbox::MapPath;

namespace {

// One EMF record as the test sees it: its type word and all of its bytes, including the 8-byte
// type and size prefix.
struct Record {
    DWORD type;
    std::vector<uint8_t> bytes;
};

// The records of an EMF section, read by their nSize words.
std::vector<Record> Records(const std::vector<uint8_t>& emf)
{
    std::vector<Record> out;
    // Each record's size is the DWORD at offset 4, and the next record starts that many bytes
    // later. Parsing stops at a size below 8, which would otherwise never advance, or at a record
    // running past the section. For example, a 200-byte header at 0 puts the next record at 200.
    for (size_t at = 0; at + 8 <= emf.size();) {
        DWORD size = U32(emf, at + 4);
        if (size < 8 || at + size > emf.size())
            break;
        out.push_back({U32(emf, at), {emf.begin() + long(at), emf.begin() + long(at + size)}});
        at += size;
    }
    return out;
}

// A solid w x h 24-bit band, each pixel stored as blue, green, red from color read as 0xRRGGBB.
std::vector<BYTE> Band(LONG w, LONG h, DWORD color)
{
    // Rows are padded to a multiple of 4 bytes. For w = 50: 150 + 3 = 153, masked down to 152.
    DWORD stride = (DWORD(w) * 3 + 3) & ~3u;
    std::vector<BYTE> bits(stride * DWORD(h), 0);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE* p = &bits[DWORD(y) * stride + 3 * DWORD(x)];
            p[0] = BYTE(color), p[1] = BYTE(color >> 8), p[2] = BYTE(color >> 16);
        }
    return bits;
}

// The names in dir, skipping any that start with '.'. The list is empty when the directory cannot
// be opened.
std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

}  // namespace

class OvlFormK : public hxt::test::SandboxTest {
protected:
    const WCHAR* path = u"c:\\logo.olf";
    // Host path of the form file; the tests read and remove it directly.
    std::string Host() const { return MapPath(std::string("c:\\logo.olf")); }
    // Host path of the folder where side files named "EMF" plus eight digits are made while bands
    // are recorded.
    std::string SideFolder() const { return MapPath(std::string("c:\\OVLFORMK")); }
    bool Exists() const
    {
        struct stat st {};
        return stat(Host().c_str(), &st) == 0;
    }
    HFORM CreateSample()
    {
        FORMINFO1 i1 = SampleInfo1();
        FORMINFO2 i2 = SampleInfo2();
        // The title "Letterhead" is 10 characters, which is what the round trip reads back. The
        // two info blocks are given as 24 and 26 bytes.
        return Form_Create(path, "Letterhead", "Blue", &i1, 24, &i2, 26);
    }
    LONG AddBand(HFORM h, LONG top, LONG w, LONG rows, DWORD color)
    {
        auto bits = Band(w, rows, color);
        auto bih = Header24(w, rows);
        // Always at x = 100. The tests expect the return to be the row count.
        return Form_CopyBits(h, 100, top, 0, 0, w, rows, bits.data(), &bih, nullptr);
    }
    std::vector<uint8_t> EmfSection(const std::vector<uint8_t>& file)
    {
        FORMHEADER fh = HeaderOf(file);
        // Slices the EMF section out of a whole file by the header's offset and length. A form
        // without bands gives an empty slice.
        return {file.begin() + fh.dwEmfOffset, file.begin() + fh.dwEmfOffset + fh.dwEmfLength};
    }
};

TEST_F(OvlFormK, DriverEntrySucceeds) { EXPECT_EQ(DriverEntry(nullptr, nullptr), STATUS_SUCCESS); }

TEST_F(OvlFormK, RoundTripThroughTheKernelFiles)
{
    HFORM h = CreateSample();
    ASSERT_NE(h, nullptr);
    // 70000 bytes so the reads below take several calls: 30720, 30720, 8560, then 0 ends the loop.
    std::string data(70000, 'x');
    EXPECT_EQ(Form_Write(h, data.data(), LONG(data.size())), LONG(data.size()));
    EXPECT_TRUE(Form_Close(h));

    // Opened under an upper-case spelling of the lower-case path it was created with.
    h = Form_Open(u"C:\\LOGO.OLF");
    ASSERT_NE(h, nullptr);
    char title[32];
    EXPECT_EQ(Form_GetTitle(h, title, sizeof title), 10);
    FORMINFO1 i1{};
    EXPECT_EQ(Form_GetInfo1(h, &i1, 24), 24);
    FORMINFO1 want = SampleInfo1();
    EXPECT_EQ(std::memcmp(&i1, &want, 24), 0);
    std::string back;
    std::vector<char> buf(30720);
    for (LONG n; (n = Form_Read(h, buf.data(), LONG(buf.size()))) > 0;)
        back.append(buf.data(), size_t(n));
    EXPECT_EQ(back, data);
    // A form opened for reading records nothing. A well-formed 8-byte EOF record and a 1 x 1 band
    // both return 0.
    EXPECT_EQ(Form_WriteEMF(h, "\x0e\0\0\0\x08\0\0\0", 8), 0);
    auto bih = Header24(1, 1);
    BYTE px[4] = {};
    EXPECT_EQ(Form_CopyBits(h, 0, 0, 0, 0, 1, 1, px, &bih, nullptr), 0);
    EXPECT_TRUE(Form_Close(h));
}

TEST_F(OvlFormK, NoBandMeansNoEmfSection)
{
    HFORM h = CreateSample();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Form_Write(h, "12345", 5), 5);
    EXPECT_TRUE(Form_Close(h));
    auto b = ReadHost(Host());
    FORMHEADER fh = HeaderOf(b);
    // Without any band, both EMF fields stay zero and the file ends right after the 5 data bytes.
    EXPECT_EQ(fh.dwEmfOffset, 0u);
    EXPECT_EQ(fh.dwEmfLength, 0u);
    EXPECT_EQ(b.size(), fh.dwDataOffset + 5u);
}

TEST_F(OvlFormK, OneColourBandIsAOneBitPicture)
{
    HFORM h = CreateSample();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Form_Write(h, "12345", 5), 5);
    EXPECT_EQ(AddBand(h, 200, 50, 10, 0x336699), 10);
    EXPECT_TRUE(Form_Close(h));
    auto b = ReadHost(Host());
    FORMHEADER fh = HeaderOf(b);
    // Five data bytes, three zero bytes, then the metafile.
    EXPECT_EQ(fh.dwDataLength, 5u);
    // 5 data bytes are padded to 8, so the EMF starts on a 4-byte boundary after the data.
    EXPECT_EQ(fh.dwEmfOffset, fh.dwDataOffset + 8);
    EXPECT_EQ(std::string(b.begin() + fh.dwDataOffset + 5, b.begin() + fh.dwDataOffset + 8), std::string(3, '\0'));
    EXPECT_EQ(b.size(), size_t(fh.dwEmfOffset) + fh.dwEmfLength);

    auto recs = Records(EmfSection(b));
    // Header, comment, stretch mode, picture, comment, EOF: one band brackets its picture between
    // two comments.
    ASSERT_EQ(recs.size(), 6u);
    const DWORD types[] = {EMR_HEADER, EMR_GDICOMMENT, EMR_SETSTRETCHBLTMODE, EMR_STRETCHDIBITS, EMR_GDICOMMENT,
                           EMR_EOF};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(recs[i].type, types[i]) << i;
    const uint8_t comment22[20] = {70, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 22, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(recs[1].bytes, std::vector<uint8_t>(comment22, comment22 + 20));
    // The closing comment matches the opening one except for the byte at offset 12.
    EXPECT_EQ(recs[4].bytes[12], 23);
    const uint8_t mode[12] = {21, 0, 0, 0, 12, 0, 0, 0, 4, 0, 0, 0};
    // The stretch-mode record sets mode 4, HALFTONE.
    EXPECT_EQ(recs[2].bytes, std::vector<uint8_t>(mode, mode + 12));
    const uint8_t eof[20] = {14, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0};
    // EOF record: no palette entries, palette offset 16, and nSizeLast repeating its own size of
    // 20.
    EXPECT_EQ(recs[5].bytes, std::vector<uint8_t>(eof, eof + 20));

    const auto& sd = recs[3].bytes;
    EMRSTRETCHDIBITS r;
    std::memcpy(&r, sd.data(), sizeof r);
    EXPECT_EQ(r.emr.nSize, 80u + 48u + 8u * 10u);  // 50 pixels at 1 bit: 8-byte rows
    EXPECT_EQ(r.rclBounds.left, 0);
    // right below left makes the record's own bounds an empty rectangle.
    EXPECT_EQ(r.rclBounds.right, -1);
    EXPECT_EQ(r.xDest, 100);
    EXPECT_EQ(r.yDest, 200);
    EXPECT_EQ(r.cxDest, 50);
    EXPECT_EQ(r.cySrc, 10);
    // The bitmap info follows the 80-byte fixed part. It takes 48 bytes: a 40-byte header plus two
    // 4-byte colour entries. So the bits start at 128 and hold 10 rows of 8 bytes.
    EXPECT_EQ(r.offBmiSrc, 80u);
    EXPECT_EQ(r.cbBmiSrc, 48u);
    EXPECT_EQ(r.offBitsSrc, 128u);
    EXPECT_EQ(r.cbBitsSrc, 80u);
    // SRCCOPY.
    EXPECT_EQ(r.dwRop, 0xCC0020u);
    BITMAPINFOHEADER bih;
    std::memcpy(&bih, sd.data() + 80, 40);
    EXPECT_EQ(bih.biBitCount, 1);
    EXPECT_EQ(bih.biSizeImage, 0u);
    // The first colour entry is the band colour 0x336699 as blue, green, red; the second is all
    // zeros.
    const uint8_t table[8] = {0x99, 0x66, 0x33, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(sd.data() + 120, table, 8), 0);

    ENHMETAHEADER eh;
    std::memcpy(&eh, recs[0].bytes.data(), sizeof eh);
    // 200 = offDescription 100 + 50 UTF-16 characters of 2 bytes each.
    EXPECT_EQ(recs[0].bytes.size(), 200u);
    // ENHMETA_SIGNATURE.
    EXPECT_EQ(eh.dSignature, 0x464D4520u);
    EXPECT_EQ(eh.nVersion, 0x10000u);
    EXPECT_EQ(eh.nRecords, 6u);
    // nBytes covers the whole section, matching dwEmfLength in the form header.
    EXPECT_EQ(eh.nBytes, fh.dwEmfLength);
    EXPECT_EQ(eh.nHandles, 1);
    EXPECT_EQ(eh.nDescription, 50u);
    EXPECT_EQ(eh.offDescription, 100u);
    EXPECT_EQ(eh.szlDevice.cx, 5100);
    EXPECT_EQ(eh.szlMillimeters.cy, 279);
    EXPECT_EQ(eh.rclFrame.right, 21166);
    // The printable area grown by the band: (0, 0) from the source lowers left and top.
    EXPECT_EQ(eh.rclBounds.left, 0);
    EXPECT_EQ(eh.rclBounds.top, 0);
    EXPECT_EQ(eh.rclBounds.right, 5000);
    EXPECT_EQ(eh.rclBounds.bottom, 6500);
}

TEST_F(OvlFormK, ThreeBandsAndAManyColouredOne)
{
    HFORM h = CreateSample();
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(AddBand(h, 100 + 10 * i, 40, 10, DWORD(0x102030 * (i + 1))), 10);
    EXPECT_TRUE(Form_Close(h));
    auto emf = EmfSection(ReadHost(Host()));
    ENHMETAHEADER eh;
    std::memcpy(&eh, emf.data(), sizeof eh);
    // 1 header + 3 bands of 4 records (comment, mode, picture, comment) + 1 EOF = 14.
    EXPECT_EQ(eh.nRecords, 14u);
    EXPECT_EQ(Records(emf).size(), 14u);

    // 300 colours stay a 24-bit picture carrying the band as given.
    h = CreateSample();
    LONG w = 300;
    // Stride (900 + 3) / 4 * 4 = 900 bytes, times 2 rows = 1800.
    std::vector<BYTE> bits((w * 3 + 3) / 4 * 4 * 2, 0);
    for (LONG x = 0; x < w; ++x)
        bits[3 * x] = BYTE(x), bits[3 * x + 1] = BYTE(x >> 8);
    auto bih = Header24(w, 2);
    EXPECT_EQ(Form_CopyBits(h, 0, 7000, 0, 0, w, 2, bits.data(), &bih, nullptr), 2);
    EXPECT_TRUE(Form_Close(h));
    auto recs = Records(EmfSection(ReadHost(Host())));
    ASSERT_EQ(recs.size(), 6u);
    EMRSTRETCHDIBITS r;
    std::memcpy(&r, recs[3].bytes.data(), sizeof r);
    // 40 bytes: only the header, no colour table.
    EXPECT_EQ(r.cbBmiSrc, 40u);
    EXPECT_EQ(r.cbBitsSrc, bits.size());
    // The bits sit unchanged right after the fixed part and the 40-byte header, at 80 + 40.
    EXPECT_EQ(std::memcmp(recs[3].bytes.data() + 120, bits.data(), bits.size()), 0);
    std::memcpy(&eh, recs[0].bytes.data(), sizeof eh);
    // Bottom = top 7000 + 2 rows.
    EXPECT_EQ(eh.rclBounds.bottom, 7002);
}

TEST_F(OvlFormK, ClipRegionRecord)
{
    HFORM h = CreateSample();
    struct {
        RGNDATAHEADER rdh;
        RECTL rect;
    } clip{{32, RDH_RECTANGLES, 1, 16, {1, 2, 3, 4}}, {1, 2, 3, 4}};
    auto bits = Band(4, 1, 0);
    auto bih = Header24(4, 1);
    EXPECT_EQ(Form_CopyBits(h, 0, 0, 0, 0, 4, 1, bits.data(), &bih, reinterpret_cast<const RGNDATA*>(&clip)), 1);
    EXPECT_TRUE(Form_Close(h));
    auto recs = Records(EmfSection(ReadHost(Host())));
    // The clip adds one record, placed after the first comment and ahead of the stretch mode.
    ASSERT_EQ(recs.size(), 7u);
    ASSERT_EQ(recs[2].type, DWORD(EMR_EXTSELECTCLIPRGN));
    EXPECT_EQ(recs[2].bytes.size(), 68u);
    // cbRgnData: the full 48-byte region.
    EXPECT_EQ(U32(recs[2].bytes, 8), 48u);
    // Mode 5, RGN_COPY.
    EXPECT_EQ(U32(recs[2].bytes, 12), 5u);
    // The region bytes are copied verbatim after the mode.
    EXPECT_EQ(std::memcmp(recs[2].bytes.data() + 16, &clip, 48), 0);
}

TEST_F(OvlFormK, SideFileIsPrivateUniqueAndGoesAway)
{
    WCHAR digits[8];
    SideFileDigits(12345678, digits);
    // The lowest eight decimal digits, least significant first. 2166596960 gives 0,6,9,6,9,5,6,6
    // and drops the top two digits.
    EXPECT_EQ(std::u16string(digits, 8), u"87654321");
    SideFileDigits(2166596960u, digits);
    EXPECT_EQ(std::u16string(digits, 8), u"06969566");

    HFORM h = CreateSample();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(Entries(SideFolder()).empty());
    // The side file name comes from the handle's value.
    SideFileDigits(reinterpret_cast<uintptr_t>(h), digits);
    std::string expected = "EMF";
    for (WCHAR c : digits)
        expected += char(c);
    // A file already holding that name is neither replaced nor reused.
    mkdir(SideFolder().c_str(), 0700);
    ASSERT_TRUE(WriteHost(SideFolder() + "/" + expected, {'k', 'e', 'e', 'p'}));
    EXPECT_EQ(AddBand(h, 0, 8, 1, 0), 1);
    auto names = Entries(SideFolder());
    // The planted file is kept and a second file is used for the band.
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(ReadHost(SideFolder() + "/" + expected), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(Form_Close(h));
    // Closing removes only the form's own side file.
    EXPECT_EQ(Entries(SideFolder()), std::vector<std::string>{expected});
    EXPECT_EQ(Records(EmfSection(ReadHost(Host()))).size(), 6u);
}

TEST_F(OvlFormK, WriteEmfChecksItsRecord)
{
    HFORM h = CreateSample();
    const uint8_t good[12] = {21, 0, 0, 0, 12, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(Form_WriteEMF(h, good, 12), 12);
    // The length must equal the record's nSize; here it is 8 against 12.
    EXPECT_EQ(Form_WriteEMF(h, good, 8), 0);   // nSize differs
    EXPECT_EQ(Form_WriteEMF(h, good, 10), 0);  // not a multiple of 4
    EXPECT_EQ(Form_WriteEMF(nullptr, good, 12), 0);
    EXPECT_EQ(Form_CopyBits(nullptr, 0, 0, 0, 0, 1, 1, good, nullptr, nullptr), 0);
    EXPECT_TRUE(Form_Close(h));
    auto emf = EmfSection(ReadHost(Host()));
    ENHMETAHEADER eh;
    std::memcpy(&eh, emf.data(), sizeof eh);
    // Header, the one written record and EOF; no comments are added around it because it is not a
    // band.
    EXPECT_EQ(eh.nRecords, 3u);
    EXPECT_EQ(eh.nBytes, 200u + 12u + 20u);
}

TEST_F(OvlFormK, BadFilesAreRefused)
{
    ExpectBadFormsRefused(Host(), [&] { return Form_Open(path); }, [](HFORM h) { Form_Close(h); });
}

TEST_F(OvlFormK, LostWritesFailTheFormAndRemoveIt)
{
    // Data cut short.
    HFORM h = CreateSample();
    ASSERT_NE(h, nullptr);
    {
        hxt::test::ScopedWriteLimit limit(2);
        // Only 2 of the 5 bytes get written, and the form is then refused at close and removed.
        EXPECT_EQ(Form_Write(h, "12345", 5), 2);
    }
    EXPECT_FALSE(Form_Close(h));
    EXPECT_FALSE(Exists());

    // A band lost on its way to the side file.
    h = CreateSample();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Form_Write(h, "12345", 5), 5);
    {
        // 30 bytes is less than one band's side-file write, so the band is lost and close fails.
        hxt::test::ScopedWriteLimit limit(30);
        AddBand(h, 0, 8, 1, 0);
    }
    EXPECT_FALSE(Form_Close(h));
    EXPECT_FALSE(Exists());
    EXPECT_TRUE(Entries(SideFolder()).empty());

    // The copy into the form cut short.
    h = CreateSample();
    ASSERT_NE(h, nullptr);
    AddBand(h, 0, 8, 1, 0);
    {
        // The band is already in the side file; the limit hits the copy that Form_Close makes into
        // the form.
        hxt::test::ScopedWriteLimit limit(100);
        EXPECT_FALSE(Form_Close(h));
    }
    EXPECT_FALSE(Exists());
    EXPECT_EQ(hxt::test::LiveBlocksWithTag(kFormPoolTag), 0u);
}

TEST_F(OvlFormK, PoolExhaustionIsCleanedUp)
{
    // Fails the n-th pool allocation, n = 1 to 6, across creation and one band. No tagged block
    // may survive, whether or not creation succeeded.
    for (long n = 1; n <= 6; ++n) {
        HFORM h;
        {
            hxt::test::ScopedAllocationFailure fail(n);
            h = CreateSample();
            if (h)
                AddBand(h, 0, 8, 1, 0);
        }
        if (h)
            Form_Close(h);
        EXPECT_EQ(hxt::test::LiveBlocksWithTag(kFormPoolTag), 0u) << n;
    }
}

// A failure at each file step and at each pool allocation of a recording, in turn, with and
// without a clip region on every band: the form is whole (the same bytes as without a
// failure, every band drawn), or Form_Close fails and leaves no form; no side file stays
// either way. A clip record that cannot be made fails the form: without it its band would be
// drawn under the clip of the band before.
TEST_F(OvlFormK, EveryFailingStepEndsWholeOrWithoutAFile)
{
    struct Clip {
        RGNDATAHEADER rdh;
        RECTL rect;
    };
    auto record = [&](bool clipped) -> BOOL {
        HFORM h = CreateSample();
        if (!h)
            return FALSE;
        Form_Write(h, "HXL01", 5);
        // Three bands of 40 x 10, each clipped to a part of its own.
        for (LONG band = 0; band < 3; ++band) {
            const LONG top = 10 * band;
            // Each clip lies inside its own band's rows: x 4 to 30, rows top + 1 to top + 9.
            Clip clip{{32, RDH_RECTANGLES, 1, 16, {4, top + 1, 30, top + 9}}, {4, top + 1, 30, top + 9}};
            // Gives 0x00FF00, then 0xFF0000, then 0xFF000000, of which Band keeps only the three
            // zero low bytes.
            auto bits = Band(40, 10, 0x00FF00u << (8 * band % 24));
            auto bih = Header24(40, 10);
            Form_CopyBits(h, 0, top, 0, 0, 40, 10, bits.data(), &bih,
                          clipped ? reinterpret_cast<const RGNDATA*>(&clip) : nullptr);
        }
        return Form_Close(h);
    };
    for (bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "clipped bands" : "bands without clip");
        // Step 0 fails nothing. This run must succeed and sets the baseline bytes and the counts
        // of file steps and allocations to sweep.
        hxt::test::FailNthFileStep(0);
        hxt::test::ResetAllocationCount();
        ASSERT_TRUE(record(clipped));
        const long steps = hxt::test::FileSteps(), blocks = hxt::test::AllocationCount();
        const std::vector<uint8_t> whole = ReadHost(Host());
        // Removed so the later Exists checks see only what each failing run leaves.
        std::remove(Host().c_str());
        ASSERT_GE(steps, 2);  // the form and its side file
        ASSERT_GT(blocks, 3);
        // Every band's picture and, clipped, its clip record are in the whole form.
        const std::vector<Record> records = Records(EmfSection(whole));
        int pictures = 0, clips = 0;
        for (const Record& r : records)
            pictures += r.type == EMR_STRETCHDIBITS, clips += r.type == EMR_EXTSELECTCLIPRGN;
        ASSERT_EQ(pictures, 3);
        ASSERT_EQ(clips, clipped ? 3 : 0);

        auto check = [&](const std::string& what, BOOL closed) {
            // A run that reports success must give byte for byte the baseline form. A failed run
            // must leave no form.
            if (closed) {
                ASSERT_TRUE(Exists()) << what;
                const std::vector<uint8_t> got = ReadHost(Host());
                EXPECT_TRUE(got == whole) << what << ": " << got.size() << " bytes, whole " << whole.size();
            } else {
                EXPECT_FALSE(Exists()) << what;
            }
            EXPECT_TRUE(Entries(SideFolder()).empty()) << what;
            std::remove(Host().c_str());
        };
        for (long n = 1; n <= steps; ++n) {
            // Fails only the n-th file step, then turns failures off again before checking.
            hxt::test::FailNthFileStep(n);
            const BOOL closed = record(clipped);
            hxt::test::FailNthFileStep(0);
            check("file step " + std::to_string(n), closed);
        }
        for (long n = 1; n <= blocks; ++n) {
            BOOL closed;
            {
                hxt::test::ScopedAllocationFailure fail(n);
                closed = record(clipped);
            }
            check("allocation " + std::to_string(n), closed);
            // Every allocation failure must also give back every tagged pool block.
            EXPECT_EQ(hxt::test::LiveBlocksWithTag(kFormPoolTag), 0u) << n;
        }
    }
}

// A clip region the clip record cannot carry refuses its band before anything is written.
TEST_F(OvlFormK, BandsWithAnUnusableClipAreRefused)
{
    HFORM h = CreateSample();
    ASSERT_NE(h, nullptr);
    struct {
        RGNDATAHEADER rdh;
        RECTL rect;
    } clip{{32, RDH_RECTANGLES, 1, 16, {0, 0, 4, 1}}, {0, 0, 4, 1}};
    auto bits = Band(4, 1, 0x123456);
    auto bih = Header24(4, 1);
    // A header size other than 32 is refused.
    clip.rdh.dwSize = 20;
    EXPECT_EQ(Form_CopyBits(h, 0, 0, 0, 0, 4, 1, bits.data(), &bih, reinterpret_cast<const RGNDATA*>(&clip)), 0);
    // With the size right again, a region type other than RDH_RECTANGLES is refused too.
    clip.rdh.dwSize = 32, clip.rdh.iType = 2;
    EXPECT_EQ(Form_CopyBits(h, 0, 0, 0, 0, 4, 1, bits.data(), &bih, reinterpret_cast<const RGNDATA*>(&clip)), 0);
    EXPECT_TRUE(Form_Close(h));
    const FORMHEADER fh = HeaderOf(ReadHost(Host()));
    // Both refusals left the form without an EMF section, just as if no band had come.
    EXPECT_EQ(fh.dwEmfLength, 0u) << "nothing of the refused bands was recorded";
}
