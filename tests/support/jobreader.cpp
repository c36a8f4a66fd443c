/*
 * A Reader turns a job's bytes into Commands and switches among three modes: PJL lines, the text
 * encoding of HXL and its binary encoding. Run calls the reader for the current mode in a loop and
 * stamps each command with its offset and byte count. It stops when the input runs out, a reader
 * fails, or only blank lines are left. The readers change the mode themselves: the PJL line
 * entering HXL goes to text, "bhxl([" to binary, endofbhxl back to text, and escape, a UEL or an
 * "@PJL" line in text back to PJL. Fail keeps the first error and its offset. Commands read before
 * the error stay in the job.
 */
#include "jobreader.h"

#include <cstdint>
#include <cstring>
#include <map>


namespace hxt::jobreader {
namespace {

// The binary encoding as the printer reads it, written out from the command table of the
// language and kept apart from the writer's constants, so that each checks the other.
// Operand layout: b byte, w BE16, d BE32 (signed), c coordinate (BE16 or BE32 signed by the
// form), D a data block follows; a null layout is read by hand. `longForm`: the opcode
// may carry 0x80 for 32-bit coordinates.
struct OpInfo {
    const char* name;
    const char* layout;
    bool longForm = false;
};

constexpr uint8_t kLong = 0x80;
constexpr uint8_t kEndOfBinary = 0x03;
constexpr char kUel[] = "\x1B%-12345X";
constexpr char kBinaryStart[] = "bhxl([";
constexpr char kBinaryEnd[] = "])";
// A chunk length of 0xFFFF ends a data block, so no chunk can be 65535 bytes long.
constexpr uint32_t kBlockEnd = 0xFFFF;

const std::map<uint8_t, OpInfo>& Ops()
{
    // The map is keyed by the opcode without the 0x80 long marker. It is built once, on the first
    // call.
    static const std::map<uint8_t, OpInfo> ops = {
        {0x01, {"scale", "ww"}},
        {0x02, {"sethxlunit", "w"}},
        {0x04, {"escape", ""}},
        {0x05, {"startpage", ""}},
        {0x06, {"endpage", ""}},
        {0x07, {"startband", "bcc", true}},
        {0x08, {"endband", ""}},
        {0x0A, {"startdataband", "bcc", true}},
        {0x0B, {"writedata", nullptr, true}},
        {0x10, {"setlinewidth", "w"}},
        {0x11, {"setlinecap", "b"}},
        {0x12, {"setlinejoin", "b"}},
        {0x13, {"setlinestyle", "b"}},
        {0x14, {"setmiterlimit", "w"}},
        {0x16, {"setfillstyle", "b"}},
        {0x17, {"sethatchpattern", "b"}},
        {0x18, {"setfillmask", "wwD"}},
        {0x19, {"setfillpattern", "wwbbD"}},
        {0x1A, {"setrop2", "b"}},
        {0x1B, {"setrop3", "b"}},
        {0x1C, {"setgray", "b"}},
        {0x1D, {"setrgbcolor", "bbb"}},
        {0x1F, {"setbackgray", "b"}},
        {0x20, {"setrgbbackcolor", "bbb"}},
        {0x22, {"setbackcolormode", "b"}},
        {0x23, {"setclip", "cccc", true}},
        {0x24, {"resetclip", ""}},
        {0x26, {"eoclip", ""}},
        {0x30, {"newpath", ""}},
        {0x31, {"moveto", "cc", true}},
        {0x32, {"lineto", "cc", true}},
        {0x35, {"curveto", "cccccc", true}},
        {0x36, {"closepath", ""}},
        {0x37, {"rectangle", "cccc", true}},
        {0x39, {"polyline", nullptr, true}},
        {0x40, {"findfont", nullptr}},
        {0x41, {"scalefont", "d"}},
        {0x42, {"makefont", "dddd"}},
        {0x48, {"show", nullptr}},
        {0x49, {"xyshow", nullptr, true}},
        {0x4A, {"setbitmapfont", "wwccccccD", true}},
        {0x4B, {"findbitmapfont", "wb"}},
        {0x50, {"fill", ""}},
        {0x51, {"eofill", ""}},
        {0x52, {"stroke", ""}},
        {0x54, {"image", "ccbccD", true}},
        {0x55, {"colorimage", "ccbccbD", true}},
        {0x56, {"imagemask", "ccbccD", true}},
        {0x57, {"paletteimage", "ccbccD", true}},
        {0x58, {"setcolorpalette", "bbD"}},
    };
    return ops;
}

// Names of the text encoding: every command but endofbhxl, and endofjob.
bool KnownText(const std::string& name)
{
    // endofjob has no opcode in the table, so it is accepted apart from it. endofbhxl exists only
    // as binary opcode 0x03, so it is not a text name.
    if (name == "endofjob")
        return true;
    for (const auto& [op, info] : Ops())
        if (name == info.name)
            return true;
    return false;
}

bool HasDataBlock(const std::string& name)
{
    // Only layouts that contain 'D' count. Commands with a null layout, writedata among them,
    // never take a block this way.
    for (const auto& [op, info] : Ops())
        if (name == info.name && info.layout && std::strchr(info.layout, 'D'))
            return true;
    return false;
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    Job Run(bool pjl, bool binary)
    {
        // ReadJob starts in PJL mode; ReadHxl starts in text or binary mode, as asked.
        mode_ = pjl ? Mode::Pjl : binary ? Mode::Binary : Mode::Text;
        while (pos_ < n_ && job_.ok) {
            size_t start = pos_;
            Command c;
            bool got = mode_ == Mode::Pjl ? ReadPjl(c) : mode_ == Mode::Text ? ReadText(c) : ReadBinary(c);
            // A false result ends the loop. After a failure, Fail has already cleared job_.ok.
            if (!got)
                break;
            c.offset = start;
            // The size covers every byte consumed: line end, data block and payload.
            c.size = pos_ - start;
            job_.commands.push_back(std::move(c));
        }
        // job_ is moved out here, which is why ReadJob and ReadHxl each build a new Reader.
        return std::move(job_);
    }

private:
    enum class Mode { Pjl, Text, Binary };

    bool Fail(const std::string& what)
    {
        // Only the first failure is recorded. Later calls return false and leave the message and
        // offset as they were.
        if (job_.ok) {
            job_.ok = false;
            job_.error = what + " at offset " + std::to_string(pos_);
            job_.errorOffset = pos_;
        }
        return false;
    }

    // Comparing against n_ - pos_ avoids overflowing pos_ + size; it relies on pos_ never passing
    // n_.
    bool Starts(std::string_view s) const { return n_ - pos_ >= s.size() && std::memcmp(p_ + pos_, s.data(), s.size()) == 0; }
    // A short input is reported through Fail, so callers only have to return false.
    bool Need(size_t k) { return n_ - pos_ >= k ? true : Fail("truncated command"); }

    // Reads a big-endian value and advances pos_. The caller must already have checked Need for
    // these bytes.
    uint32_t Be(size_t bytes)
    {
        uint32_t v = 0;
        for (size_t i = 0; i < bytes; ++i)
            v = v << 8 | p_[pos_++];
        return v;
    }

    bool ReadPjl(Command& c)
    {
        // The UEL is a command of its own; a PJL line may follow it directly, with no line end
        // between them.
        if (Starts(kUel)) {
            c.kind = Kind::Uel;
            c.name = "UEL";
            pos_ += std::strlen(kUel);
            return true;
        }
        size_t end = pos_;
        while (end < n_ && p_[end] != '\n')
            ++end;
        // A last PJL line with no LF fails; it does not end the job quietly.
        if (end == n_)
            return Fail("PJL line without a line end");
        // A CR before the LF is cut from the name. hasLineEnd records that the CR was there, so a
        // bare LF gives false.
        size_t stop = end > pos_ && p_[end - 1] == '\r' ? end - 1 : end;
        c.kind = Kind::Pjl;
        c.name.assign(reinterpret_cast<const char*>(p_ + pos_), stop - pos_);
        c.hasLineEnd = stop != end;
        if (c.name.rfind("@PJL", 0) != 0)
            return Fail("not a PJL line");
        pos_ = end + 1;
        // Only this exact line switches to text mode; every other PJL line leaves the reader in
        // PJL.
        if (c.name == "@PJL ENTER LANGUAGE=HXL")
            mode_ = Mode::Text;
        return true;
    }

    // A block is one compression byte, then chunks that each carry a BE16 length, ended by 0xFFFF.
    // Example: 0A 00 03 x x x FF FF is compression 10 with one 3-byte chunk.
    bool ReadBlock(Command& c)
    {
        if (!Need(1))
            return false;
        c.hasData = true;
        c.compression = p_[pos_++];
        for (;;) {
            if (!Need(2))
                return false;
            uint32_t len = Be(2);
            if (len == kBlockEnd)
                return true;
            if (!Need(len))
                return false;
            c.chunks.emplace_back(p_ + pos_, p_ + pos_ + len);
            pos_ += len;
        }
    }

    // Sign-extends from the field width: 0xFFFE read from 2 bytes gives -2.
    int64_t Signed(uint32_t v, size_t bytes) { return bytes == 2 ? int64_t(int16_t(v)) : int64_t(int32_t(v)); }

    bool ReadBinary(Command& c)
    {
        // Every page header enters the language again, also inside an open binary section.
        if (Starts("@PJL ENTER LANGUAGE=HXL\r\n"))
            return ReadPjl(c);
        // Run calls here only while pos_ < n_, so the opcode byte is present without a Need check.
        uint8_t op = p_[pos_++];
        c.binary = true;
        // Opcode 0x03 is not in the table. Its "])" is consumed as part of this command.
        if (op == kEndOfBinary) {
            c.name = "endofbhxl";
            if (!Starts(kBinaryEnd))
                return Fail("endofbhxl without \"])\"");
            pos_ += 2;
            mode_ = Mode::Text;
            return true;
        }
        c.longForm = (op & kLong) != 0;
        auto it = Ops().find(uint8_t(op & ~kLong));
        // The long marker is removed before the lookup; on an opcode whose entry lacks longForm,
        // it makes the opcode unknown. Example: 0xB1 is a long moveto. pos_ steps back so the
        // error offset points at the opcode.
        if (it == Ops().end() || (c.longForm && !it->second.longForm)) {
            --pos_;
            return Fail("unknown opcode " + std::to_string(op));
        }
        c.name = it->second.name;
        // escape hands the printer back to PJL: a form's next page header follows it in the
        // open binary section, and a job's overlay lines follow the form it sent.
        if (op == 0x04)
            mode_ = Mode::Pjl;
        // The coordinate width is 4 bytes in the long form and 2 otherwise.
        const size_t cw = c.longForm ? 4 : 2;
        const std::string_view base = c.name;
        if (base == "writedata") {
            // The writedata length field follows the form as well. The length goes into
            // operands[0] and the bytes into payload, never into chunks.
            size_t lw = c.longForm ? 4 : 2;
            if (!Need(lw))
                return false;
            uint32_t len = Be(lw);
            c.operands.push_back(len);
            if (!Need(len))
                return false;
            c.payload.assign(p_ + pos_, p_ + pos_ + len);
            pos_ += len;
            return true;
        }
        if (base == "polyline") {
            if (!Need(1))
                return false;
            // The point count is one byte, so there are at most 255 points. The operands hold the
            // count and then the x, y pairs.
            uint32_t count = p_[pos_++];
            c.operands.push_back(count);
            if (!Need(count * 2 * cw))
                return false;
            for (uint32_t i = 0; i < 2 * count; ++i)
                c.operands.push_back(Signed(Be(cw), cw));
            return true;
        }
        if (base == "findfont" || base == "show" || base == "xyshow") {
            if (!Need(1))
                return false;
            // The text length is one byte. xyshow sends that many x, y pairs before its text. The
            // text goes into `text` and never into the operands.
            uint32_t count = p_[pos_++];
            if (base == "xyshow") {
                if (!Need(count * 2 * cw))
                    return false;
                for (uint32_t i = 0; i < 2 * count; ++i)
                    c.operands.push_back(Signed(Be(cw), cw));
            }
            if (!Need(count))
                return false;
            c.text.assign(reinterpret_cast<const char*>(p_ + pos_), count);
            pos_ += count;
            return true;
        }
        // Every other command reads its layout letter by letter; an empty layout reads nothing
        // after the opcode.
        for (const char* l = it->second.layout; *l; ++l) {
            switch (*l) {
            case 'b':
                if (!Need(1))
                    return false;
                c.operands.push_back(p_[pos_++]);
                break;
            case 'w':
                if (!Need(2))
                    return false;
                c.operands.push_back(Be(2));
                break;
            case 'd':
                if (!Need(4))
                    return false;
                c.operands.push_back(Signed(Be(4), 4));
                break;
            case 'c':
                if (!Need(cw))
                    return false;
                c.operands.push_back(Signed(Be(cw), cw));
                break;
            case 'D':
                if (!ReadBlock(c))
                    return false;
                break;
            }
        }
        return true;
    }

    void SkipSpaces()
    {
        while (pos_ < n_ && p_[pos_] == ' ')
            ++pos_;
    }

    bool ReadQuoted(Command& c)
    {
        ++pos_;
        while (pos_ < n_ && p_[pos_] != '"') {
            // A backslash takes the next byte literally. Several quoted strings in one command
            // join in `text`.
            if (p_[pos_] == '\\' && pos_ + 1 < n_)
                ++pos_;
            c.text += char(p_[pos_++]);
        }
        if (pos_ >= n_)
            return Fail("unterminated string");
        ++pos_;
        return true;
    }

    bool ReadNumber(Command& c)
    {
        size_t start = pos_;
        bool neg = p_[pos_] == '-';
        if (neg)
            ++pos_;
        int64_t v = 0;
        while (pos_ < n_ && p_[pos_] >= '0' && p_[pos_] <= '9') {
            int digit = p_[pos_++] - '0';
            // Checked before multiplying: v > (INT64_MAX - digit) / 10 is the same as v * 10 +
            // digit > INT64_MAX. pos_ goes back so the error offset points at the number.
            if (v > (INT64_MAX - digit) / 10) {
                pos_ = start;
                return Fail("operand out of range");
            }
            v = v * 10 + digit;
        }
        // A lone '-' or no digit at all is a bad operand.
        if (pos_ == start + (neg ? 1 : 0))
            return Fail("bad operand");
        c.operands.push_back(neg ? -v : v);
        return true;
    }

    bool ReadText(Command& c)
    {
        // Blank CR LF lines between commands are skipped. If nothing follows them, the return is
        // false without Fail, and the job stays ok.
        while (Starts("\r\n"))
            pos_ += 2;
        if (pos_ >= n_)
            return false;
        // A UEL or a PJL line in text hands control back to PJL mode.
        if (Starts(kUel) || Starts("@PJL")) {
            mode_ = Mode::Pjl;
            return ReadPjl(c);
        }
        if (Starts(kBinaryStart)) {
            c.name = "bhxl";
            pos_ += std::strlen(kBinaryStart);
            mode_ = Mode::Binary;
            return true;
        }
        const size_t start = pos_;
        // A name is lowercase letters, with digits allowed after the first letter.
        while (pos_ < n_ && ((p_[pos_] >= 'a' && p_[pos_] <= 'z') || (!c.name.empty() && p_[pos_] >= '0' && p_[pos_] <= '9')))
            c.name += char(p_[pos_++]);
        if (c.name.empty() || !Starts("("))
            return Fail("not an HXL command");
        if (!KnownText(c.name)) {
            // pos_ goes back so the error offset points at the start of the name.
            pos_ = start;
            return Fail("unknown command " + c.name);
        }
        ++pos_;
        for (;;) {
            SkipSpaces();
            if (!Need(1))
                return false;
            uint8_t ch = p_[pos_];
            if (ch == ')') {
                ++pos_;
                break;
            }
            if (ch == '"') {
                if (!ReadQuoted(c))
                    return false;
                continue;
            }
            if (ch == '[') {
                ++pos_;
                if (c.name == "writedata") {
                    // In text, writedata takes its length from the first operand, which must come
                    // before '['. Raw bytes follow, and with no operand the length is 0.
                    size_t len = c.operands.empty() ? 0 : size_t(c.operands[0]);
                    if (!Need(len))
                        return false;
                    c.payload.assign(p_ + pos_, p_ + pos_ + len);
                    pos_ += len;
                } else if (!HasDataBlock(c.name) || !ReadBlock(c)) {
                    return Fail("unexpected data block");
                }
                if (!Starts("]"))
                    return Fail("data block without \"]\"");
                ++pos_;
                continue;
            }
            if (!ReadNumber(c))
                return false;
        }
        // The CR LF after a text command is optional; hasLineEnd records whether it was there.
        if (Starts("\r\n")) {
            c.hasLineEnd = true;
            pos_ += 2;
        }
        return true;
    }

    // The input is borrowed, not copied, and must outlive Run.
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    Mode mode_ = Mode::Pjl;
    Job job_;
};

}  // namespace

std::vector<uint8_t> Command::Data() const
{
    // Chunks are joined in order; the result is empty when the command has no data block.
    std::vector<uint8_t> all;
    for (const auto& c : chunks)
        all.insert(all.end(), c.begin(), c.end());
    return all;
}

std::vector<std::string> Job::HxlNames() const
{
    std::vector<std::string> names;
    for (const auto& c : commands)
        if (c.kind == Kind::Hxl)
            names.push_back(c.name);
    return names;
}

std::vector<const Command*> Job::Find(std::string_view name) const
{
    std::vector<const Command*> found;
    for (const auto& c : commands)
        if (c.kind == Kind::Hxl && c.name == name)
            found.push_back(&c);
    return found;
}

std::string Job::PjlSetting(std::string_view name) const
{
    const std::string key = "@PJL SET " + std::string(name) + "=";
    // The first line that matches wins. The match is a case-sensitive prefix, and a missing line
    // and an empty value both give "".
    for (const auto& c : commands)
        if (c.kind == Kind::Pjl && c.name.compare(0, key.size(), key) == 0)
            return c.name.substr(key.size());
    return {};
}

Job ReadJob(const uint8_t* data, size_t size) { return Reader(data, size).Run(true, false); }

Job ReadHxl(const uint8_t* data, size_t size, bool binary) { return Reader(data, size).Run(false, binary); }

}  // namespace hxt::jobreader
