// The check a stored form's data section passes before it goes into a job: the section is
// read through once and walked command by command as the printer will read it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/hxl.h"
#include "common/pjl.h"
#include "render/form/formclient.h"

namespace {

// How the operands of a binary command follow its opcode: b byte, w BE16, d BE32, c a
// coordinate (BE16, or BE32 in the long form), D a data block. Commands with a count and a
// list (writedata, polyline, findfont, show, xyshow) are walked by hand.
struct OpShape {
    // The command's opcode without the long-form bit: ByOpcode is always given the opcode with
    // hxl::kLongForm masked off.
    BYTE op;
    const char* name;
    // Operand shape string; an empty string means the command takes no operands, and nullptr sends
    // the command to the hand-written walks in BinaryCommand.
    const char* operands;
    // Whether the opcode may also appear with hxl::kLongForm set; a long-form opcode for an entry
    // with false here is Broken.
    bool longForm;
};

// Both encodings read this one table: the binary walk looks commands up by opcode and the text
// walk by name, so a command left out here is Broken in either.
constexpr OpShape kOps[] = {
    {hxl::kScale, "scale", "ww", false},
    {hxl::kSetHxlUnit, "sethxlunit", "w", false},
    {hxl::kEscape, "escape", "", false},
    {hxl::kStartPage, "startpage", "", false},
    {hxl::kEndPage, "endpage", "", false},
    {hxl::kStartBand, "startband", "bcc", true},
    {hxl::kEndBand, "endband", "", false},
    {hxl::kStartDataBand, "startdataband", "bcc", true},
    {hxl::kWriteData, "writedata", nullptr, true},
    {hxl::kSetLineWidth, "setlinewidth", "w", false},
    {hxl::kSetLineCap, "setlinecap", "b", false},
    {hxl::kSetLineJoin, "setlinejoin", "b", false},
    {hxl::kSetLineStyle, "setlinestyle", "b", false},
    {hxl::kSetMiterLimit, "setmiterlimit", "w", false},
    {hxl::kSetFillStyle, "setfillstyle", "b", false},
    {hxl::kSetHatchPattern, "sethatchpattern", "b", false},
    {hxl::kSetFillMask, "setfillmask", "wwD", false},
    {hxl::kSetFillPattern, "setfillpattern", "wwbbD", false},
    {hxl::kSetRop2, "setrop2", "b", false},
    {hxl::kSetRop3, "setrop3", "b", false},
    {hxl::kSetGray, "setgray", "b", false},
    {hxl::kSetRgbColor, "setrgbcolor", "bbb", false},
    {hxl::kSetBackGray, "setbackgray", "b", false},
    {hxl::kSetRgbBackColor, "setrgbbackcolor", "bbb", false},
    {hxl::kSetBackColorMode, "setbackcolormode", "b", false},
    {hxl::kSetClip, "setclip", "cccc", true},
    {hxl::kResetClip, "resetclip", "", false},
    {hxl::kEoClip, "eoclip", "", false},
    {hxl::kNewPath, "newpath", "", false},
    {hxl::kMoveTo, "moveto", "cc", true},
    {hxl::kLineTo, "lineto", "cc", true},
    {hxl::kCurveTo, "curveto", "cccccc", true},
    {hxl::kClosePath, "closepath", "", false},
    {hxl::kRectangle, "rectangle", "cccc", true},
    {hxl::kPolyline, "polyline", nullptr, true},
    {hxl::kFindFont, "findfont", nullptr, false},
    {hxl::kScaleFont, "scalefont", "d", false},
    {hxl::kMakeFont, "makefont", "dddd", false},
    {hxl::kShow, "show", nullptr, false},
    {hxl::kXyShow, "xyshow", nullptr, true},
    {hxl::kSetBitmapFont, "setbitmapfont", "wwccccccD", true},
    {hxl::kFindBitmapFont, "findbitmapfont", "wb", false},
    {hxl::kFill, "fill", "", false},
    {hxl::kEoFill, "eofill", "", false},
    {hxl::kStroke, "stroke", "", false},
    {hxl::kImage, "image", "ccbccD", true},
    {hxl::kColorImage, "colorimage", "ccbccbD", true},
    {hxl::kImageMask, "imagemask", "ccbccD", true},
    {hxl::kPaletteImage, "paletteimage", "ccbccD", true},
    {hxl::kSetColorPalette, "setcolorpalette", "bbD", false},
};

// Linear scan that returns the first entry with this opcode, or NULL when none has it.
const OpShape* ByOpcode(BYTE op)
{
    for (const OpShape& s : kOps)
        if (s.op == op)
            return &s;
    return nullptr;
}

// The name need not be NUL-terminated, and the length must match exactly, so "set" does not match
// "setgray".
const OpShape* ByName(const char* name, size_t length)
{
    for (const OpShape& s : kOps)
        if (std::strlen(s.name) == length && std::memcmp(s.name, name, length) == 0)
            return &s;
    return nullptr;
}

// Whether the text is the start of a command name: a section cut inside one.
bool StartsAName(const char* name, size_t length)
{
    // strncmp with the given length compares only the text seen so far, so "setli" counts as a
    // start of "setlinewidth", and an empty text matches any name.
    for (const OpShape& s : kOps)
        if (std::strncmp(s.name, name, length) == 0)
            return true;
    // The end-of-job word is accepted in text form although it has no kOps entry.
    return std::strncmp(hxl::kEndOfJob, name, length) == 0;
}

// Matched with sizeof kUel - 1 so that the terminating NUL is not part of the comparison.
constexpr char kUel[] = "\x1B%-12345X";
constexpr char kCrLf[] = "\r\n";
// Longest PJL line, HXL command name and quoted text the walk accepts; the writer's are far
// shorter (a command line is at most 255 characters, a shown text 255 bytes before escaping).
constexpr size_t kMaxPjlLine = 256;
// The length limit of the name buffer in TextCommand; a longer run of name characters is Broken,
// not truncated.
constexpr size_t kMaxName = 32;
constexpr size_t kMaxQuoted = 1024;
// A number of 12 digits or more is Broken; 11 digits fit easily in the int64_t accumulator.
constexpr size_t kMaxDigits = 11;

// The data section as a stream pulled through Form_Read. Every read but the last must hand
// over what was asked; the section then ends with a read of 0.
class Section {
public:
    // The window is neither allocated nor freed here: it must hold capacity bytes, and
    // CheckFormData frees it after the walk.
    Section(PFN_Form_Read read, HFORM form, BYTE* window, size_t capacity)
        : read_(read), form_(form), w_(window), capacity_(capacity)
    {
    }

    // At least k bytes are available at the current position; false at the section's end
    // (or when a read failed, which sets failure()).
    bool Have(size_t k)
    {
        // Callers ask for at most a few hundred bytes (a PJL line of up to 257 with its line
        // feed), which is far below the 30720-byte window kFormReadPiece gives.
        while (end_ - pos_ < k) {
            if (ended_ || failure_ != kFormDataWhole)
                return false;
            // Moves the unread tail to the front of the window, so Pull can fill all the room
            // after it; the ranges overlap, which is why memmove is used.
            std::memmove(w_, w_ + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
            Pull();
        }
        return true;
    }
    bool AtEnd() { return !Have(1); }
    const BYTE* At() const { return w_ + pos_; }
    BYTE Peek() const { return w_[pos_]; }
    // offset_ counts every byte consumed since the start, across refills; total() adds the bytes
    // still buffered.
    void Take(size_t k) { pos_ += k, offset_ += k; }
    bool Starts(const void* s, size_t k) { return Have(k) && std::memcmp(At(), s, k) == 0; }
    // Passes n bytes, reading on past the window; false when the section ends first.
    bool Skip(uint64_t n)
    {
        while (n) {
            if (!Have(1))
                return false;
            // Takes at most what is already buffered in each round, so a data block longer than
            // the window is passed without holding it whole; n is 64-bit so that a count times a
            // width cannot overflow.
            const size_t k = size_t(std::min<uint64_t>(n, end_ - pos_));
            Take(k);
            n -= k;
        }
        return true;
    }
    // After the walk: the section really ends where the walk stopped.
    int Finish()
    {
        // If the walk stopped before a read of 0 was seen, one more read decides the matter: 0
        // means the section ended there, and any bytes make it Broken.
        if (failure_ == kFormDataWhole && !ended_)
            Pull();
        // end_ > pos_ means that read bytes are still left unwalked.
        if (failure_ == kFormDataWhole && (end_ > pos_ || !ended_))
            failure_ = kFormDataBroken;  // bytes after the recorded pages
        return failure_;
    }
    int failure() const { return failure_; }
    uint64_t total() const { return offset_ + (end_ - pos_); }

private:
    void Pull()
    {
        // Each read asks for all the free room. A read that fills that room may be followed by
        // more data, while a shorter one must be the last.
        const size_t ask = capacity_ - end_;
        const LONG n = read_(form_, w_ + end_, LONG(ask));
        // A read that claims more than it was asked for would overrun the window, so it counts as
        // unreadable.
        if (n < 0 || n > LONG(ask)) {
            failure_ = kFormDataUnreadable;
            return;
        }
        if (n == 0) {
            ended_ = true;
            return;
        }
        end_ += size_t(n);
        // For example, asking for 30720 bytes and getting 1000 ends the section: a further read
        // must return 0, and a positive count means kFormDataShort. ended_ is set in every case,
        // so no read follows.
        if (size_t(n) < ask) {
            // A short piece is the last: one more read must find nothing.
            const LONG after = read_(form_, w_ + end_, LONG(capacity_ - end_));
            if (after < 0)
                failure_ = kFormDataUnreadable;
            else if (after > 0)
                failure_ = kFormDataShort;
            ended_ = true;
        }
    }

    PFN_Form_Read read_;
    HFORM form_;
    BYTE* w_;
    size_t capacity_;
    size_t pos_ = 0, end_ = 0;
    uint64_t offset_ = 0;
    bool ended_ = false;
    // Once set, failure_ stays set, and Have stops reading.
    int failure_ = kFormDataWhole;
};

// Big-endian value of 1 to 4 bytes; for example {0x01, 0x02} gives 0x0102 = 258.
uint32_t Be(const BYTE* p, size_t bytes)
{
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// Walks the section's PJL lines and HXL commands in both encodings, as the printer reads
// them; remembers the last two commands, which must end a recorded page.
class Walk {
public:
    explicit Walk(Section& s) : s_(s) {}

    // The start line is only compared here, not consumed; the first PjlLine then reads it as an
    // ordinary PJL line.
    bool Run(const char* start, size_t startLength)
    {
        if (!s_.Starts(start, startLength))
            return Fail(kFormDataNoStart);
        // Each handler consumes one unit in the current mode and may switch the mode; the loop
        // runs until the section has no bytes left.
        while (!s_.AtEnd()) {
            const bool ok = mode_ == Mode::Pjl ? PjlLine() : mode_ == Mode::Text ? TextCommand() : BinaryCommand();
            if (!ok)
                return false;
        }
        // AtEnd can also stop the loop because a read failed, and that failure has to be reported
        // instead of a missing page end.
        if (s_.failure() != kFormDataWhole)
            return false;
        // PJL lines and binary starts record -1, so endpage followed by escape must be the very
        // last things in the section; a PJL line after the escape shifts escape out of last_.
        if (!(last_[0] == hxl::kEndPage && last_[1] == hxl::kEscape))
            return Fail(kFormDataNoEnd);
        return true;
    }
    // A failed read takes precedence over whatever the walk itself concluded.
    int result() const { return s_.failure() != kFormDataWhole ? s_.failure() : result_; }

private:
    enum class Mode { Pjl, Text, Binary };

    // Only the first reason is kept; it always returns false, so callers can return its value
    // directly.
    bool Fail(int why)
    {
        if (result_ == kFormDataWhole)
            result_ = why;
        return false;
    }
    // Something the printer cannot read: a damaged byte, or a length that runs past the
    // section's end.
    bool Broken() { return Fail(s_.failure() != kFormDataWhole ? s_.failure() : kFormDataBroken); }
    // The section ending inside a command has lost its end.
    bool Need(size_t k)
    {
        // Unlike a bare Have, running out of section here is reported as a lost end
        // (kFormDataNoEnd), not as damage.
        if (s_.Have(k))
            return true;
        return Fail(s_.failure() != kFormDataWhole ? s_.failure() : kFormDataNoEnd);
    }
    // A two-entry shift register: last_[1] is the newest unit and last_[0] the one before it.
    void Done(int op)
    {
        last_[0] = last_[1];
        last_[1] = op;
    }

    bool PjlLine()
    {
        // A universal exit would end the job that carries the form.
        if (s_.Starts(kUel, sizeof kUel - 1) || !s_.Starts("@PJL", 4))
            return Broken();
        size_t n = 0;
        while (true) {
            // n counts the bytes before the line feed, so a line of more than kMaxPjlLine bytes is
            // Broken.
            if (n >= kMaxPjlLine || !Need(n + 1))
                return Broken();
            const BYTE ch = s_.At()[n];
            if (ch == '\n')
                break;
            // A control byte other than CR inside the line is Broken, and the byte just before the
            // line feed must be CR.
            if (ch < 0x20 && ch != '\r')
                return Broken();
            ++n;
        }
        if (n == 0 || s_.At()[n - 1] != '\r')
            return Broken();
        // The comparison covers the whole line including its line feed, so only an exact enter-HXL
        // line switches to text commands.
        const bool enter = n + 1 == std::strlen(pjl::kEnterHxl) && std::memcmp(s_.At(), pjl::kEnterHxl, n + 1) == 0;
        s_.Take(n + 1);
        Done(-1);
        if (enter)
            mode_ = Mode::Text;
        return true;
    }

    // A data block is one compression byte, then chunks made of a big-endian 16-bit length
    // followed by that many bytes, ending with the length hxl::kBlockEnd. For example, a single
    // 5-byte chunk takes 1 + 2 + 5 + 2 bytes.
    bool Block()
    {
        if (!Need(1))
            return false;
        s_.Take(1);  // compression
        for (;;) {
            if (!Need(2))
                return false;
            const uint32_t length = Be(s_.At(), 2);
            s_.Take(2);
            if (length == hxl::kBlockEnd)
                return true;
            // A chunk length that runs past the end of the section is Broken.
            if (!s_.Skip(length))
                return Broken();
        }
    }

    bool BinaryCommand()
    {
        // The enter-HXL PJL line can also appear in binary mode; PjlLine then switches the walk to
        // text mode.
        if (s_.Starts(pjl::kEnterHxl, std::strlen(pjl::kEnterHxl)))
            return PjlLine();
        const BYTE op = s_.Peek();
        // The end-of-binary opcode has to be followed by hxl::kBinaryEnd, and together they return
        // the walk to text mode.
        if (op == hxl::kEndOfBhxl) {
            if (!Need(1 + sizeof hxl::kBinaryEnd - 1) ||
                std::memcmp(s_.At() + 1, hxl::kBinaryEnd, sizeof hxl::kBinaryEnd - 1) != 0)
                return Broken();
            s_.Take(1 + sizeof hxl::kBinaryEnd - 1);
            mode_ = Mode::Text;
            Done(op);
            return true;
        }
        const bool longForm = (op & hxl::kLongForm) != 0;
        const OpShape* shape = ByOpcode(BYTE(op & ~hxl::kLongForm));
        if (!shape || (longForm && !shape->longForm))
            return Broken();
        s_.Take(1);
        // Coordinates and writedata lengths are 2 bytes wide, or 4 in the long form.
        const size_t cw = longForm ? 4 : 2;
        if (!shape->operands) {
            // writedata: a length of cw bytes followed by that many raw bytes.
            if (shape->op == hxl::kWriteData) {
                if (!Need(cw))
                    return false;
                const uint32_t length = Be(s_.At(), cw);
                s_.Take(cw);
                if (!s_.Skip(length))
                    return Broken();
            } else {
                if (!Need(1))
                    return false;
                // A one-byte count. For example, a short-form polyline with count 3 is followed by
                // 3*2*2 = 12 bytes of points, and a long-form xyshow with count 3 by 3 text bytes
                // plus 3*2*4 = 24 bytes of positions, 27 in all.
                const uint32_t count = s_.Peek();
                s_.Take(1);
                uint64_t bytes = count;  // findfont, show: the text
                if (shape->op == hxl::kPolyline)
                    bytes = uint64_t(count) * 2 * cw;
                else if (shape->op == hxl::kXyShow)
                    bytes += uint64_t(count) * 2 * cw;
                if (!s_.Skip(bytes))
                    return Broken();
            }
        } else {
            for (const char* o = shape->operands; *o; ++o) {
                if (*o == 'D') {
                    if (!Block())
                        return false;
                    continue;
                }
                // Operand widths: b is 1 byte, w 2, d 4, and c is cw.
                const size_t k = *o == 'b' ? 1 : *o == 'w' ? 2 : *o == 'd' ? 4 : cw;
                if (!Need(k))
                    return false;
                s_.Take(k);
            }
        }
        Done(shape->op);
        // escape hands the printer back to PJL.
        if (shape->op == hxl::kEscape)
            mode_ = Mode::Pjl;
        return true;
    }

    // Called at the opening quote. A backslash carries the next byte with it, so \" does not end
    // the text, and each escaped pair counts once against kMaxQuoted.
    bool Quoted()
    {
        s_.Take(1);
        for (size_t n = 0;; ++n) {
            if (n > kMaxQuoted || !Need(1))
                return Broken();
            const BYTE ch = s_.Peek();
            if (ch == '"') {
                s_.Take(1);
                return true;
            }
            if (ch == '\\') {
                if (!Need(2))
                    return false;
                s_.Take(1);
            }
            s_.Take(1);
        }
    }

    // An optional '-' followed by 1 to 11 digits; a '-' without digits is Broken. The caller has
    // already made sure a byte is there to Peek.
    bool Number(int64_t* value)
    {
        bool negative = false;
        if (s_.Peek() == '-') {
            negative = true;
            s_.Take(1);
        }
        int64_t v = 0;
        size_t digits = 0;
        // Have, not Need: a number may run up to the end of the section, and the caller's next
        // Need then reports the missing ')' as kFormDataNoEnd.
        while (s_.Have(1) && s_.Peek() >= '0' && s_.Peek() <= '9') {
            if (++digits > kMaxDigits)
                return Broken();
            v = v * 10 + (s_.Peek() - '0');
            s_.Take(1);
        }
        if (!digits)
            return Broken();
        *value = negative ? -v : v;
        return true;
    }

    bool TextCommand()
    {
        // Blank CRLF lines between commands are skipped.
        while (s_.Starts(kCrLf, 2))
            s_.Take(2);
        // Ending after blank lines is not an error here; Run's checks on the page end decide.
        if (s_.AtEnd())
            return true;
        // In text mode, a PJL line or a universal exit hands the walk back to PJL mode, where a
        // universal exit is then Broken.
        if (s_.Starts("@PJL", 4) || s_.Starts(kUel, sizeof kUel - 1)) {
            mode_ = Mode::Pjl;
            return PjlLine();
        }
        if (s_.Starts(hxl::kBinaryStart, sizeof hxl::kBinaryStart - 1)) {
            s_.Take(sizeof hxl::kBinaryStart - 1);
            mode_ = Mode::Binary;
            Done(-1);
            return true;
        }
        char name[kMaxName];
        size_t n = 0;
        while (s_.Have(1)) {
            const BYTE ch = s_.Peek();
            // A name is lowercase letters, with digits allowed after the first character.
            if (!((ch >= 'a' && ch <= 'z') || (n && ch >= '0' && ch <= '9')))
                break;
            if (n == kMaxName)
                return Broken();
            name[n++] = char(ch);
            s_.Take(1);
        }
        const bool endOfJob = n == sizeof hxl::kEndOfJob - 3 && std::memcmp(name, hxl::kEndOfJob, n) == 0;
        const OpShape* shape = ByName(name, n);
        // When the section ends right after a name, a prefix of a known command is a command cut
        // off, reported as kFormDataNoEnd through the failing Need(1); any other text is Broken.
        if (s_.AtEnd())
            return StartsAName(name, n) ? Need(1) : Broken();
        if ((!shape && !endOfJob) || !s_.Starts("(", 1))
            return Broken();
        s_.Take(1);
        // A '[' is allowed only for writedata, or for commands whose shape has a D operand.
        const bool hasBlock = shape && shape->operands && std::strchr(shape->operands, 'D');
        const bool writeData = shape && shape->op == hxl::kWriteData;
        // In writedata's text form, the only number before '[' is the byte count; for example,
        // writedata(5 [abcde]) skips 5 raw bytes and then needs ']'.
        int64_t first = -1;
        size_t numbers = 0;
        for (;;) {
            while (s_.Starts(" ", 1))
                s_.Take(1);
            if (!Need(1))
                return false;
            const BYTE ch = s_.Peek();
            if (ch == ')') {
                s_.Take(1);
                break;
            }
            if (ch == '"') {
                if (!Quoted())
                    return false;
                continue;
            }
            if (ch == '[') {
                s_.Take(1);
                if (writeData) {
                    if (numbers != 1 || first < 0 || !s_.Skip(uint64_t(first)))
                        return Broken();
                } else if (!hasBlock || !Block()) {
                    return Broken();
                }
                if (!s_.Starts("]", 1))
                    return Broken();
                s_.Take(1);
                continue;
            }
            int64_t v = 0;
            if (!Number(&v))
                return false;
            if (numbers++ == 0)
                first = v;
        }
        // The CRLF after ')' is optional.
        if (s_.Starts(kCrLf, 2))
            s_.Take(2);
        // Only the end-of-job word reaches this point without a shape, and it is recorded as -1.
        Done(shape ? shape->op : -1);
        return true;
    }

    Section& s_;
    Mode mode_ = Mode::Pjl;
    int last_[2] = {-1, -1};
    int result_ = kFormDataWhole;
};

}  // namespace

// A NULL read function or form is reported as unreadable without any read.
int CheckFormData(PFN_Form_Read read, HFORM form)
{
    if (!read || !form)
        return kFormDataUnreadable;
    char start[64];
    // The start line is built from pjl::kFormOverlay, giving the form's "ADDFORM=0" line.
    const int startLength = std::snprintf(start, sizeof start, pjl::kFormOverlay, "ADDFORM", 0);
    auto* window = static_cast<BYTE*>(EngAllocMem(0, kFormReadPiece, kMemTag));
    if (!window)
        return kFormDataUnreadable;
    Section section(read, form, window, kFormReadPiece);
    int result = kFormDataWhole;
    // AtEnd pulls the first piece; for an empty section, Finish still reports a failed read.
    if (section.AtEnd()) {
        // An empty data section is whole: it sends nothing.
        result = section.Finish();
    } else {
        Walk walk(section);
        // Run's return value is not needed, because result() carries the reason.
        walk.Run(start, size_t(startLength));
        result = walk.result();
        // Only a whole walk gets Finish, which confirms that the section's end was seen and no
        // bytes are left.
        if (result == kFormDataWhole)
            result = section.Finish();
    }
    EngFreeMem(window);
    return result;
}

// kFormDataUnreadable and any value outside the enum share the default text.
const char* FormDataProblemText(int check)
{
    switch (check) {
    case kFormDataWhole: return "";
    case kFormDataNoStart: return "its data section does not begin with the form's PJL line";
    case kFormDataNoEnd: return "its data section does not end with the form's page end";
    case kFormDataShort: return "its data section is not as long as its header says";
    case kFormDataBroken: return "its data section holds bytes the printer cannot read as its commands";
    default: return "its data section cannot be read";
    }
}
