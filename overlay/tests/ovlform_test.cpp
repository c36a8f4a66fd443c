// ovlform's container: layout of created forms, the get and read calls, bad files.
#include <sys/stat.h>

#include "file_control.h"
#include "formbytes.h"
#include "memory_control.h"
#include "overlay/ovlform/ovlform.h"
#include "sandbox_fixture.h"
#include "win/sandbox.h"

using namespace formtest;
using hxt::sandbox::MapPath;

// `path` is the guest path passed to the form calls; Host maps it to the real file that the tests
// read and write.
class OvlForm : public hxt::test::SandboxTest {
protected:
    const char* path = "C:\\logo.olf";
    std::string Host() const { return MapPath(std::string(path)); }
    bool Exists() const
    {
        struct stat st {};
        return stat(Host().c_str(), &st) == 0;
    }
    // The lengths 24 and 26 match the info blocks that BuildForm writes, so created and built
    // forms share one layout.
    HFORM CreateSample(const char* title = "Letterhead", const char* sub = "Blue")
    {
        FORMINFO1 i1 = SampleInfo1();
        FORMINFO2 i2 = SampleInfo2();
        return Form_Create(path, title, sub, &i1, 24, &i2, 26);
    }
};

TEST_F(OvlForm, CreatedFormLayout)
{
    HFORM h = CreateSample();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Form_Write(h, "HXL01", 5), 5);
    EXPECT_EQ(Form_WriteEMF(h, "\x01\0\0\0\x08\0\0\0", 8), 0);
    EXPECT_TRUE(Form_Close(h));

    auto b = ReadHost(Host());
    // Magic "FORM", then version bytes 00 01 00 01, which read little-endian as 0x01000100, the
    // highest version that BadForms still accepts, then a header size of 60.
    const uint8_t head[] = {'F', 'O', 'R', 'M', 0x00, 0x01, 0x00, 0x01, 60, 0, 0, 0};
    ASSERT_GE(b.size(), sizeof head);
    EXPECT_TRUE(std::equal(head, head + sizeof head, b.begin()));
    FORMHEADER fh = HeaderOf(b);
    EXPECT_EQ(fh.dwInfo1Offset, 60u);
    EXPECT_EQ(fh.dwInfo1Length, 24u);
    EXPECT_EQ(fh.dwInfo2Offset, 84u);
    EXPECT_EQ(fh.dwInfo2Length, 26u);
    EXPECT_EQ(fh.dwTitleOffset, 112u);
    EXPECT_EQ(fh.dwTitleLength, 11u);
    EXPECT_EQ(fh.dwSubTitleOffset, 124u);
    EXPECT_EQ(fh.dwSubTitleLength, 5u);
    EXPECT_EQ(fh.dwDataOffset, 132u);
    EXPECT_EQ(fh.dwDataLength, 5u);
    // The data, padded to 4 bytes, then the picture.
    EXPECT_EQ(std::string(b.begin() + 132, b.begin() + 140), std::string("HXL01\0\0\0", 8));
    // The 5 data bytes are padded to 8, so the picture starts at 132 + 8 = 140.
    EXPECT_EQ(fh.dwEmfOffset, 140u);
    EXPECT_EQ(fh.dwEmfLength, b.size() - 140);
    EXPECT_EQ(U32(b, 140), 1u);  // EMR_HEADER
    // Padding of info2 (26 -> 28) and of the title (11 -> 12) is zero.
    EXPECT_EQ(b[110], 0);
    EXPECT_EQ(b[111], 0);
    EXPECT_EQ(std::string(b.begin() + 112, b.begin() + 124), std::string("Letterhead\0\0", 12));
    EXPECT_EQ(std::string(b.begin() + 124, b.begin() + 132), std::string("Blue\0\0\0\0", 8));
}

TEST_F(OvlForm, EmptyTitlesAreOneZeroByte)
{
    FORMINFO1 i1 = SampleInfo1();
    HFORM h = Form_Create(path, nullptr, nullptr, &i1, 24, nullptr, 26);
    ASSERT_NE(h, nullptr);
    char buf[4] = {'x', 'x', 'x', 'x'};
    // The title is a single zero byte, so its length is 0 and only buf[0] is written.
    EXPECT_EQ(Form_GetTitle(h, buf, 4), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 'x');
    EXPECT_EQ(Form_GetInfo2(h, nullptr, 0), 0);
    EXPECT_TRUE(Form_Close(h));
    FORMHEADER fh = HeaderOf(ReadHost(Host()));
    EXPECT_EQ(fh.dwInfo2Length, 0u);
    // With no info2 the title follows info1 directly at 60 + 24 = 84, and each one-byte string
    // takes a 4-byte slot: 84, 88, data at 92.
    EXPECT_EQ(fh.dwTitleOffset, 84u);
    EXPECT_EQ(fh.dwTitleLength, 1u);
    EXPECT_EQ(fh.dwSubTitleOffset, 88u);
    EXPECT_EQ(fh.dwSubTitleLength, 1u);
    EXPECT_EQ(fh.dwDataOffset, 92u);
}

TEST_F(OvlForm, GetCallsAndReading)
{
    std::string data(100, 'd');
    ASSERT_TRUE(WriteHost(Host(), BuildForm("Letterhead", "Blue", data)));
    HFORM h = Form_Open(path);
    ASSERT_NE(h, nullptr);
    char title[16];
    // A null buffer returns the length without the zero (10); a buffer of 10 cannot also hold the
    // zero and gives -1, while 11 succeeds.
    EXPECT_EQ(Form_GetTitle(h, nullptr, 0), 10);
    EXPECT_EQ(Form_GetTitle(h, title, 10), -1);
    EXPECT_EQ(Form_GetTitle(h, title, 11), 10);
    EXPECT_STREQ(title, "Letterhead");
    EXPECT_EQ(Form_GetSubTitle(h, title, sizeof title), 4);
    EXPECT_STREQ(title, "Blue");
    FORMINFO1 i1{};
    EXPECT_EQ(Form_GetInfo1(h, nullptr, 0), 24);
    // As with the titles, a buffer smaller than the stored block gives -1 and the size itself
    // copies the block.
    EXPECT_EQ(Form_GetInfo1(h, &i1, 23), -1);
    EXPECT_EQ(Form_GetInfo1(h, &i1, 24), 24);
    FORMINFO1 want = SampleInfo1();
    EXPECT_EQ(std::memcmp(&i1, &want, 24), 0);
    BYTE i2[26];
    EXPECT_EQ(Form_GetInfo2(h, i2, 26), 26);

    std::vector<char> buf(30720);
    // The first read returns all 100 data bytes even though the buffer is larger; the next returns
    // 0 at the end of the data.
    EXPECT_EQ(Form_Read(h, buf.data(), 30720), 100);
    EXPECT_EQ(std::string(buf.data(), 100), data);
    EXPECT_EQ(Form_Read(h, buf.data(), 30720), 0);
    EXPECT_EQ(Form_Write(h, "x", 1), 0);  // an opened form takes no data
    EXPECT_TRUE(Form_Close(h));
}

TEST_F(OvlForm, NullHandlesAndMissingArguments)
{
    char buf[4];
    EXPECT_EQ(Form_GetTitle(nullptr, buf, 4), 0);
    EXPECT_EQ(Form_GetInfo1(nullptr, nullptr, 0), 0);
    EXPECT_EQ(Form_Read(nullptr, buf, 4), 0);
    EXPECT_EQ(Form_Write(nullptr, buf, 4), 0);
    EXPECT_FALSE(Form_Close(nullptr));
    // info1 is required and must carry a resolution; nothing is created without it.
    EXPECT_EQ(Form_Create(path, "t", "s", nullptr, 24, nullptr, 0), nullptr);
    FORMINFO1 i1 = SampleInfo1();
    i1.wResolution = 0;
    EXPECT_EQ(Form_Create(path, "t", "s", &i1, 24, nullptr, 0), nullptr);
    EXPECT_FALSE(Exists());
    EXPECT_EQ(Form_Open("C:\\missing.olf"), nullptr);
    EXPECT_EQ(Form_CheckExist("C:\\missing.olf"), FALSE);
    ASSERT_TRUE(WriteHost(Host(), BuildForm("t", "s", "")));
    EXPECT_EQ(Form_CheckExist(path), TRUE);
}

TEST_F(OvlForm, VersionsAccepted)
{
    auto b = BuildForm("t", "s", "");
    // 0x00010000 is below the highest accepted version, so an older form still opens.
    PutU32(b, 4, 0x00010000);
    ASSERT_TRUE(WriteHost(Host(), b));
    HFORM h = Form_Open(path);
    EXPECT_NE(h, nullptr);
    Form_Close(h);
}

TEST_F(OvlForm, BadFilesAreRefused)
{
    ExpectBadFormsRefused(Host(), [&] { return Form_Open(path); }, [](HFORM h) { Form_Close(h); });
}

TEST_F(OvlForm, FullDiskFailsTheFormAndRemovesIt)
{
    HFORM h = CreateSample();
    ASSERT_NE(h, nullptr);
    {
        // With only 3 bytes allowed, the write reports 3; the later write works, but the close
        // still fails and the incomplete file is removed.
        hxt::test::ScopedWriteLimit limit(3);
        EXPECT_EQ(Form_Write(h, "HXL01", 5), 3);  // only what reached the file is counted
    }
    EXPECT_EQ(Form_Write(h, "ok", 2), 2);
    EXPECT_FALSE(Form_Close(h));
    EXPECT_FALSE(Exists());
}

TEST_F(OvlForm, FailedCreateLeavesNothing)
{
    size_t live = hxt::test::LiveBlocks();
    {
        // A 10-byte limit fails the create itself, and no file is left behind.
        hxt::test::ScopedWriteLimit limit(10);
        EXPECT_EQ(CreateSample(), nullptr);
    }
    EXPECT_FALSE(Exists());
    // Each of the first three allocations is failed in turn; a create either fails without leaving
    // a file or succeeds and is closed, and in both cases every block is freed.
    for (long n = 1; n <= 3; ++n) {
        hxt::test::ScopedAllocationFailure fail(n);
        HFORM h = CreateSample();
        if (h)
            Form_Close(h);
        else
            EXPECT_FALSE(Exists()) << n;
    }
    EXPECT_EQ(hxt::test::LiveBlocks(), live);
}
