// Every command in both encodings against its exact bytes, and read back.
#include "hxl_fixture.h"

namespace {

// One command under test: the writer call, its exact binary bytes, its exact text form (empty when
// text isn't compared) and whether pdev()->hxl.longOperand is set while it runs.
struct Case {
    const char* name;
    std::function<void(PDEV*)> write;
    std::vector<BYTE> binary;
    std::string text;
    bool longOperands = false;
};

const BYTE kRed[] = {0, 0, 255, 0, 255, 0, 0, 0};         // red, blue as blue, green, red, reserved
const BYTE kGreys[] = {10, 10, 10, 0, 200, 200, 200, 0};  // two greys
const BYTE kMask[] = {0xAA, 0x55};
const BYTE kPattern[] = {1, 2, 3, 4, 5, 6};
const POINTL kTwo[] = {{1, 2}, {3, 4}};
const POINTL kXy[] = {{10, 5}, {12, 0}};

// Spliced between the brackets of expected text commands, since a text command carries its data
// block as the same raw bytes the binary form writes.
std::string Block(const std::vector<BYTE>& b) { return std::string(b.begin(), b.end()); }

// Built once and shared by every test below. Short operands are big-endian two-byte values, so 600
// is 0x02 0x58, 480 is 0x01 0xE0 and -2 is 0xFF 0xFE. Each long case repeats its short case with
// another first byte and four-byte operands, while one-byte operands such as a count or depth stay
// one byte.
const std::vector<Case>& Cases()
{
    // Less plain cases: moveto(40000, -1) takes the long form without longOperand because 40000
    // exceeds 32767; setmiterlimit(50) is written as 100; rectangle(30, 40, 10, 20) is written
    // smaller corner first; xyshow negates each y, so 5 becomes 0xFF 0xFB; show and findfont put a
    // one-byte length before their bytes; escape and endofjob end without CR LF.
    static const std::vector<Case> cases = {
        {"scale", [](PDEV* p) { HXL_scale(p, 100, 200, nullptr); }, B({0x01, 0, 100, 0, 200}), "scale(100 200)\r\n"},
        {"sethxlunit", [](PDEV* p) { HXL_sethxlunit(p, 600, nullptr); }, B({0x02, 0x02, 0x58}), "sethxlunit(600)\r\n"},
        {"escape", [](PDEV* p) { HXL_escape(p, nullptr); }, B({0x04}), "escape()"},
        {"startpage", [](PDEV* p) { HXL_startpage(p, nullptr); }, B({0x05}), "startpage()\r\n"},
        {"endpage", [](PDEV* p) { HXL_endpage(p, nullptr); }, B({0x06}), "endpage()\r\n"},
        {"startband", [](PDEV* p) { HXL_startband(p, 1, 100, 64, nullptr); }, B({0x07, 1, 0, 100, 0, 64}),
         "startband(1 100 64)\r\n"},
        {"startband long", [](PDEV* p) { HXL_startband(p, 1, 100, 64, nullptr); },
         B({0x87, 1, 0, 0, 0, 100, 0, 0, 0, 64}), "startband(1 100 64)\r\n", true},
        {"endband", [](PDEV* p) { HXL_endband(p, nullptr); }, B({0x08}), "endband()\r\n"},
        {"startdataband", [](PDEV* p) { HXL_startdataband(p, 2, 50, 32, nullptr); }, B({0x0A, 2, 0, 50, 0, 32}),
         "startdataband(2 50 32)\r\n"},
        {"startdataband long", [](PDEV* p) { HXL_startdataband(p, 2, 50, 32, nullptr); },
         B({0x8A, 2, 0, 0, 0, 50, 0, 0, 0, 32}), "startdataband(2 50 32)\r\n", true},
        {"writedata",
         [](PDEV* p) {
             // The header carries the length 3 and the data goes out through WriteDataCommand.
             // HXL_imageend adds no binary bytes, but in text it closes the bracket and the line.
             HXL_writedata(p, 3);
             WriteDataCommand(p, "xyz", 3, nullptr);
             HXL_imageend(p);
         },
         B({0x0B, 0, 3, 'x', 'y', 'z'}), "writedata(3 [xyz])\r\n"},
        {"setlinewidth", [](PDEV* p) { HXL_setlinewidth(p, 10); }, B({0x10, 0, 10}), "setlinewidth(10)\r\n"},
        {"setlinecap", [](PDEV* p) { HXL_setlinecap(p, 1); }, B({0x11, 1}), "setlinecap(1)\r\n"},
        {"setlinejoin", [](PDEV* p) { HXL_setlinejoin(p, 2); }, B({0x12, 2}), "setlinejoin(2)\r\n"},
        {"setlinestyle", [](PDEV* p) { HXL_setlinestyle(p, 3); }, B({0x13, 3}), "setlinestyle(3)\r\n"},
        {"setmiterlimit", [](PDEV* p) { HXL_setmiterlimit(p, 50); }, B({0x14, 0, 100}), "setmiterlimit(100)\r\n"},
        {"setfillstyle", [](PDEV* p) { HXL_setfillstyle(p, 1); }, B({0x16, 1}), "setfillstyle(1)\r\n"},
        {"sethatchpattern", [](PDEV* p) { HXL_sethatchpattern(p, 4); }, B({0x17, 4}), "sethatchpattern(4)\r\n"},
        {"setfillmask", [](PDEV* p) { HXL_setfillmask(p, 8, 2, kMask); },
         B({0x18, 0, 8, 0, 2, 0, 0, 2, 0xAA, 0x55, 0xFF, 0xFF}),
         "setfillmask(8 2 [" + Block(B({0, 0, 2, 0xAA, 0x55, 0xFF, 0xFF})) + "])\r\n"},
        {"setfillpattern", [](PDEV* p) { HXL_setfillpattern(p, 2, 1, 8, 3, kPattern); },
         B({0x19, 0, 2, 0, 1, 8, 3, 0, 0, 6, 1, 2, 3, 4, 5, 6, 0xFF, 0xFF}),
         "setfillpattern(2 1 8 3 [" + Block(B({0, 0, 6, 1, 2, 3, 4, 5, 6, 0xFF, 0xFF})) + "])\r\n"},
        {"setrop2", [](PDEV* p) { HXL_setrop2(p, 13); }, B({0x1A, 13}), "setrop2(13)\r\n"},
        {"setrop3", [](PDEV* p) { HXL_setrop3(p, 0xCC); }, B({0x1B, 0xCC}), "setrop3(204)\r\n"},
        {"setgray", [](PDEV* p) { HXL_setgray(p, 128, nullptr); }, B({0x1C, 128}), "setgray(128)\r\n"},
        {"setrgbcolor", [](PDEV* p) { HXL_setrgbcolor(p, 1, 2, 3, nullptr); }, B({0x1D, 1, 2, 3}),
         "setrgbcolor(1 2 3)\r\n"},
        {"setbackgray", [](PDEV* p) { HXL_setbackgray(p, 255, nullptr); }, B({0x1F, 255}), "setbackgray(255)\r\n"},
        {"setrgbbackcolor", [](PDEV* p) { HXL_setrgbbackcolor(p, 4, 5, 6, nullptr); }, B({0x20, 4, 5, 6}),
         "setrgbbackcolor(4 5 6)\r\n"},
        {"setbackcolormode", [](PDEV* p) { HXL_setbackcolormode(p, 1, nullptr); }, B({0x22, 1}),
         "setbackcolormode(1)\r\n"},
        {"setclip", [](PDEV* p) { HXL_setclip(p, 1, 2, 3, 4); }, B({0x23, 0, 1, 0, 2, 0, 3, 0, 4}),
         "setclip(1 2 3 4)\r\n"},
        {"setclip long", [](PDEV* p) { HXL_setclip(p, 1, 2, 3, 4); },
         B({0xA3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}), "setclip(1 2 3 4)\r\n", true},
        {"resetclip", [](PDEV* p) { HXL_resetclip(p, nullptr); }, B({0x24}), "resetclip()\r\n"},
        {"newpath", [](PDEV* p) { HXL_newpath(p, nullptr); }, B({0x30}), "newpath()\r\n"},
        {"moveto", [](PDEV* p) { HXL_moveto(p, 120, 480, nullptr); }, B({0x31, 0, 120, 0x01, 0xE0}),
         "moveto(120 480)\r\n"},
        {"moveto long", [](PDEV* p) { HXL_moveto(p, 120, 480, nullptr); },
         B({0xB1, 0, 0, 0, 120, 0, 0, 0x01, 0xE0}), "moveto(120 480)\r\n", true},
        {"moveto beyond 16 bits", [](PDEV* p) { HXL_moveto(p, 40000, -1, nullptr); },
         B({0xB1, 0, 0, 0x9C, 0x40, 0xFF, 0xFF, 0xFF, 0xFF}), "moveto(40000 -1)\r\n"},
        {"lineto", [](PDEV* p) { HXL_lineto(p, -2, 3, nullptr); }, B({0x32, 0xFF, 0xFE, 0, 3}), "lineto(-2 3)\r\n"},
        {"lineto long", [](PDEV* p) { HXL_lineto(p, -2, 3, nullptr); },
         B({0xB2, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 3}), "lineto(-2 3)\r\n", true},
        {"curveto", [](PDEV* p) { HXL_curveto(p, 1, 2, 3, 4, 5, 6); },
         B({0x35, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}), "curveto(1 2 3 4 5 6)\r\n"},
        {"curveto long", [](PDEV* p) { HXL_curveto(p, 1, 2, 3, 4, 5, 6); },
         B({0xB5, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6}),
         "curveto(1 2 3 4 5 6)\r\n", true},
        {"closepath", [](PDEV* p) { HXL_closepath(p); }, B({0x36}), "closepath()\r\n"},
        {"rectangle", [](PDEV* p) { HXL_rectangle(p, 30, 40, 10, 20); }, B({0x37, 0, 10, 0, 20, 0, 30, 0, 40}),
         "rectangle(10 20 30 40)\r\n"},
        {"rectangle long", [](PDEV* p) { HXL_rectangle(p, 10, 20, 30, 40); },
         B({0xB7, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 40}), "rectangle(10 20 30 40)\r\n", true},
        {"polyline", [](PDEV* p) { HXL_polyline(p, 2, kTwo); }, B({0x39, 2, 0, 1, 0, 2, 0, 3, 0, 4}),
         "polyline(2 1 2 3 4)\r\n"},
        {"polyline long", [](PDEV* p) { HXL_polyline(p, 2, kTwo); },
         B({0xB9, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}), "polyline(2 1 2 3 4)\r\n", true},
        {"findfont", [](PDEV* p) { HXL_findfont(p, "Arial", nullptr); }, B({0x40, 5}) + std::string("Arial"),
         "findfont(\"Arial\")\r\n"},
        {"scalefont", [](PDEV* p) { HXL_scalefont(p, 48, nullptr); }, B({0x41, 0, 0, 0, 48}), "scalefont(48)\r\n"},
        {"makefont", [](PDEV* p) { HXL_makefont(p, 10, 1, -2, 10); },
         B({0x42, 0, 0, 0, 10, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 10}), "makefont(10 1 -2 10)\r\n"},
        {"show", [](PDEV* p) { HXL_show(p, reinterpret_cast<const BYTE*>("ab"), 2, FALSE, nullptr); },
         B({0x48, 2, 'a', 'b'}), "show(\"ab\")\r\n"},
        {"xyshow", [](PDEV* p) { HXL_xyshow(p, kXy, reinterpret_cast<const BYTE*>("ab"), 2, FALSE); },
         B({0x49, 2, 0, 10, 0xFF, 0xFB, 0, 12, 0, 0, 'a', 'b'}), "xyshow(10 -5 12 0 \"ab\")\r\n"},
        {"xyshow long", [](PDEV* p) { HXL_xyshow(p, kXy, reinterpret_cast<const BYTE*>("ab"), 2, FALSE); },
         B({0xC9, 2, 0, 0, 0, 10, 0xFF, 0xFF, 0xFF, 0xFB, 0, 0, 0, 12, 0, 0, 0, 0, 'a', 'b'}),
         "xyshow(10 -5 12 0 \"ab\")\r\n", true},
        {"setbitmapfont",
         [](PDEV* p) {
             // The y offset 2 is written as -2 and the bitmap follows as a data block. The long
             // case below keeps the first two operands at two bytes.
             HXL_setbitmapfont(p, 7, 65, 16, 24, 1, 2, 18, 0);
             HXL_datablock(p, hxl::kCompressNone, "\x0F", 1, 32767);
             HXL_imageend(p);
         },
         B({0x4A, 0, 7, 0, 65, 0, 16, 0, 24, 0, 1, 0xFF, 0xFE, 0, 18, 0, 0, 0, 0, 1, 0x0F, 0xFF, 0xFF}),
         "setbitmapfont(7 65 16 24 1 -2 18 0 [" + Block(B({0, 0, 1, 0x0F, 0xFF, 0xFF})) + "])\r\n"},
        {"findbitmapfont", [](PDEV* p) { HXL_findbitmapfont(p, 7, 1); }, B({0x4B, 0, 7, 1}),
         "findbitmapfont(7 1)\r\n"},
        {"fill", [](PDEV* p) { HXL_fill(p); }, B({0x50}), "fill()\r\n"},
        {"eofill", [](PDEV* p) { HXL_eofill(p); }, B({0x51}), "eofill()\r\n"},
        {"stroke", [](PDEV* p) { HXL_stroke(p); }, B({0x52}), "stroke()\r\n"},
        {"image",
         [](PDEV* p) {
             // A data block is its compression byte (0 in the kCompressNone cases, another value
             // here), a two-byte length, the bytes and a closing 0xFF 0xFF. The long image cases
             // write only the header, so their text isn't compared.
             HXL_image(p, 2, 1, 8, 4, 2);
             HXL_datablock(p, hxl::kCompressRunLength, "\x01\x02", 2, 0);
             HXL_imageend(p);
         },
         B({0x54, 0, 2, 0, 1, 8, 0, 4, 0, 2, 10, 0, 2, 1, 2, 0xFF, 0xFF}),
         "image(2 1 8 4 2 [" + Block(B({10, 0, 2, 1, 2, 0xFF, 0xFF})) + "])\r\n"},
        {"image long", [](PDEV* p) { HXL_image(p, 2, 1, 8, 4, 2); },
         B({0xD4, 0, 0, 0, 2, 0, 0, 0, 1, 8, 0, 0, 0, 4, 0, 0, 0, 2}), "", true},
        {"colorimage",
         [](PDEV* p) {
             // The trailing operand 3 goes as one byte in both the short and the long header.
             HXL_colorimage(p, 2, 1, 8, 4, 2, 3);
             HXL_datablock(p, hxl::kCompressNone, "\x01\x02\x03\x04\x05\x06", 6, 0);
             HXL_imageend(p);
         },
         B({0x55, 0, 2, 0, 1, 8, 0, 4, 0, 2, 3, 0, 0, 6, 1, 2, 3, 4, 5, 6, 0xFF, 0xFF}),
         "colorimage(2 1 8 4 2 3 [" + Block(B({0, 0, 6, 1, 2, 3, 4, 5, 6, 0xFF, 0xFF})) + "])\r\n"},
        {"colorimage long", [](PDEV* p) { HXL_colorimage(p, 2, 1, 8, 4, 2, 3); },
         B({0xD5, 0, 0, 0, 2, 0, 0, 0, 1, 8, 0, 0, 0, 4, 0, 0, 0, 2, 3}), "", true},
        {"imagemask",
         [](PDEV* p) {
             HXL_imagemask(p, 2, 1, 1, 4, 2);
             HXL_datablock(p, hxl::kCompressNone, "\xC0", 1, 0);
             HXL_imageend(p);
         },
         B({0x56, 0, 2, 0, 1, 1, 0, 4, 0, 2, 0, 0, 1, 0xC0, 0xFF, 0xFF}),
         "imagemask(2 1 1 4 2 [" + Block(B({0, 0, 1, 0xC0, 0xFF, 0xFF})) + "])\r\n"},
        {"imagemask long", [](PDEV* p) { HXL_imagemask(p, 2, 1, 1, 4, 2); },
         B({0xD6, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0, 0, 4, 0, 0, 0, 2}), "", true},
        {"paletteimage",
         [](PDEV* p) {
             HXL_paletteimage(p, 2, 1, 4, 4, 2);
             HXL_datablock(p, hxl::kCompressNone, "\x12", 1, 0);
             HXL_imageend(p);
         },
         B({0x57, 0, 2, 0, 1, 4, 0, 4, 0, 2, 0, 0, 1, 0x12, 0xFF, 0xFF}),
         "paletteimage(2 1 4 4 2 [" + Block(B({0, 0, 1, 0x12, 0xFF, 0xFF})) + "])\r\n"},
        {"paletteimage long", [](PDEV* p) { HXL_paletteimage(p, 2, 1, 4, 4, 2); },
         B({0xD7, 0, 0, 0, 2, 0, 0, 0, 1, 4, 0, 0, 0, 4, 0, 0, 0, 2}), "", true},
        {"setbitmapfont long", [](PDEV* p) { HXL_setbitmapfont(p, 7, 65, 16, 24, 1, 2, 18, 0); },
         B({0xCA, 0, 7, 0, 65, 0, 0, 0, 16, 0, 0, 0, 24, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 18, 0, 0, 0, 0}), "",
         true},
        {"setcolorpalette", [](PDEV* p) { HXL_setcolorpalette(p, 2, kRed); },
         B({0x58, 2, 3, 0, 0, 6, 255, 0, 0, 0, 0, 255, 0xFF, 0xFF}),
         "setcolorpalette(2 3 [" + Block(B({0, 0, 6, 255, 0, 0, 0, 0, 255, 0xFF, 0xFF})) + "])\r\n"},
        {"setcolorpalette grey", [](PDEV* p) { HXL_setcolorpalette(p, 2, kGreys); },
         B({0x58, 2, 1, 0, 0, 2, 245, 55, 0xFF, 0xFF}),
         "setcolorpalette(2 1 [" + Block(B({0, 0, 2, 245, 55, 0xFF, 0xFF})) + "])\r\n"},
        {"setcolorpalette2", [](PDEV* p) {
             // Each DWORD holds red in its low byte and blue in its third, so this yields the same
             // bytes as kRed, whose blue, green, red entries are written as red, green, blue. In
             // the grey case matching entries go as one inverted level each: 10 becomes 245 and
             // 200 becomes 55.
             const DWORD e[] = {0x000000FF, 0x00FF0000};
             HXL_setcolorpalette2(p, 2, e);
         },
         B({0x58, 2, 3, 0, 0, 6, 255, 0, 0, 0, 0, 255, 0xFF, 0xFF}),
         "setcolorpalette(2 3 [" + Block(B({0, 0, 6, 255, 0, 0, 0, 0, 255, 0xFF, 0xFF})) + "])\r\n"},
        {"bhxl", [](PDEV* p) { HXL_bhxl(p, nullptr); }, B({}) + std::string("bhxl(["), ""},
        {"endofbhxl", [](PDEV* p) { HXL_endofbhxl(p, nullptr); }, B({0x03, ']', ')'}), ""},
        {"endofjob", [](PDEV* p) { HXL_endofjob(p, nullptr); }, B({0x03, ']', ')'}) + std::string("endofjob()"),
         "endofjob()"},
    };
    // bhxl writes its text header bhxl([ even in the binary encoding and writes nothing in text,
    // so its text isn't compared.
    return cases;
}

class Commands : public HxlTest {};

TEST_F(Commands, ExactBytesInBothEncodings)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Set before the reset and left for both captures, so long cases stay long in every
        // capture; the text form shows the same digits either way.
        pdev()->hxl.longOperand = c.longOperands;
        // Clears the cache before each capture. Otherwise a state setter already sent by an
        // earlier case, or by the binary capture just before, could be skipped and the capture
        // come out empty.
        HXL_InitStatus(pdev());
        EXPECT_EQ(Capture(true, c.write), c.binary);
        HXL_InitStatus(pdev());
        // Header-only long cases and the binary-section markers carry no expected text and are
        // checked in binary only.
        if (!c.text.empty()) {
            EXPECT_EQ(CaptureText(c.write), c.text);
        }
    }
}

// The job reader sees the same command and operands in both encodings.
TEST_F(Commands, BothEncodingsReadBackAlike)
{
    for (const Case& c : Cases()) {
        // Each compared case must read back as exactly one command. endofjob's bytes begin with
        // the end-of-binary marker and read back as two commands, so it is skipped here.
        if (c.text.empty() || c.binary.empty() || c.binary[0] == hxl::kEndOfBhxl)
            continue;
        SCOPED_TRACE(c.name);
        pdev()->hxl.longOperand = c.longOperands;
        HXL_InitStatus(pdev());
        // The same case is written twice, once per encoding, with a cache reset between so the
        // text capture isn't emptied by cached state.
        auto bin = Read(Capture(true, c.write), true);
        HXL_InitStatus(pdev());
        auto text = Read(Capture(false, c.write), false);
        ASSERT_TRUE(bin.ok) << bin.error;
        ASSERT_TRUE(text.ok) << text.error;
        ASSERT_EQ(bin.commands.size(), 1u);
        ASSERT_EQ(text.commands.size(), 1u);
        const auto& b = bin.commands[0];
        const auto& t = text.commands[0];
        EXPECT_EQ(b.name, t.name);
        EXPECT_EQ(b.operands, t.operands);
        EXPECT_EQ(b.text, t.text);
        EXPECT_EQ(b.compression, t.compression);
        // Data blocks must read back as the same chunks and the same joined payload.
        EXPECT_EQ(b.chunks, t.chunks);
        EXPECT_EQ(b.payload, t.payload);
        // The binary form is long either because the case sets longOperand or because a value
        // forced it, as in moveto(40000, -1).
        EXPECT_EQ(b.longForm, c.longOperands || c.binary[0] & hxl::kLongForm);
    }
}

TEST_F(Commands, WriteDataLengthForms)
{
    // 65535 still fits the two-byte length; 65536 switches to the long form with four bytes 0 1 0
    // 0.
    EXPECT_EQ(Capture(true, [](PDEV* p) { HXL_writedata(p, 65535); }), B({0x0B, 0xFF, 0xFF}));
    EXPECT_EQ(Capture(true, [](PDEV* p) { HXL_writedata(p, 65536); }), B({0x8B, 0, 1, 0, 0}));
    pdev()->hxl.longOperand = TRUE;  // ignored by writedata
    EXPECT_EQ(Capture(true, [](PDEV* p) { HXL_writedata(p, 3); }), B({0x0B, 0, 3}));
    // Text shows the length and opens the bracket, leaving it open for the data.
    EXPECT_EQ(CaptureText([](PDEV* p) { HXL_writedata(p, 70000); }), "writedata(70000 [");
}

TEST_F(Commands, BinarySectionCloses)
{
    // A binary section opens with the text bhxl([ even in binary capture, holds raw opcodes and
    // closes with endofbhxl's bytes before endofjob goes out as text.
    auto bytes = Capture(true, [](PDEV* p) {
        HXL_bhxl(p, nullptr);
        HXL_startpage(p, nullptr);
        HXL_endpage(p, nullptr);
        HXL_endofjob(p, nullptr);
    });
    EXPECT_EQ(bytes, B({}) + std::string("bhxl([") + B({0x05, 0x06, 0x03, ']', ')'}) + std::string("endofjob()"));
    // Read as text, the reader still recognises the commands inside the section and reports
    // endofbhxl as a command of its own.
    auto job = Read(bytes, false);
    ASSERT_TRUE(job.ok) << job.error;
    EXPECT_EQ(job.HxlNames(), (std::vector<std::string>{"bhxl", "startpage", "endpage", "endofbhxl", "endofjob"}));
    // endofjob ends the job without a CR LF.
    EXPECT_FALSE(job.commands.back().hasLineEnd);
    // In the text encoding, bhxl and endofbhxl write nothing at all.
    EXPECT_EQ(CaptureText([](PDEV* p) {
                  HXL_bhxl(p, nullptr);
                  HXL_endofbhxl(p, nullptr);
              }),
              "");
}

TEST_F(Commands, BufferedWritersPlaceTheirBytesAndKeepTheStreamUntouched)
{
    BYTE data[64];
    // A 64-byte buffer with nothing used yet; when given a buffer, a writer returns the number of
    // bytes it placed there.
    HXLBUF buf{data, sizeof data, 0};
    pdev()->hxl.binary = TRUE;
    EXPECT_EQ(HXL_startpage(pdev(), &buf), 1);
    EXPECT_EQ(HXL_moveto(pdev(), 1, 2, &buf), 5);
    EXPECT_EQ(HXL_show(pdev(), reinterpret_cast<const BYTE*>("abc"), 3, FALSE, &buf), 5);
    // 1 for startpage, 5 for moveto's opcode and two two-byte operands, and 5 for show's opcode,
    // length and three characters.
    EXPECT_EQ(buf.length, 11u);
    EXPECT_EQ(std::vector<BYTE>(data, data + 11), B({0x05, 0x31, 0, 1, 0, 2, 0x48, 3, 'a', 'b', 'c'}));
    BYTE small[4];
    HXLBUF tight{small, sizeof small, 0};
    // Five bytes don't fit in four, so moveto returns -1 and places none of them rather than a
    // partial command.
    EXPECT_EQ(HXL_moveto(pdev(), 1, 2, &tight), -1);
    EXPECT_EQ(tight.length, 0u);
    pdev()->hxl.binary = FALSE;
    buf.length = 0;
    // In text a buffered writer returns the text length: sethxlunit(600) plus CR LF is 17 bytes.
    EXPECT_EQ(HXL_sethxlunit(pdev(), 600, &buf), 17);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), buf.length), "sethxlunit(600)\r\n");
    // Every write above went to a buffer, so the device's stream received nothing.
    EXPECT_TRUE(Bytes().empty());
}

TEST_F(Commands, FailedStreamRefusesEveryWriter)
{
    // With the device marked failed, every writer must send nothing and report failure.
    pdev()->flags |= PDEVF_FAILED;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Reset per case so that an empty capture comes from the failure, not from a cached value.
        HXL_InitStatus(pdev());
        EXPECT_TRUE(Capture(true, c.write).empty());
    }
    EXPECT_FALSE(HXL_moveto(pdev(), 1, 1, nullptr));
    EXPECT_FALSE(HXL_setlinewidth(pdev(), 3));
    EXPECT_FALSE(HXL_show(pdev(), reinterpret_cast<const BYTE*>("x"), 1, FALSE, nullptr));
    EXPECT_FALSE(HXL_setfillmask(pdev(), 8, 1, kMask));
}

}  // namespace
