// hxtrc: turns a module's resource script into the module's resource table (a C++ source).
//
//   hxtrc OUT.cpp SCRIPT...
//
// Script lines (UTF-8; "//" starts a comment; numbers are decimal or 0x hex):
//   STRINGTABLE / BEGIN / id "text" ... / END      strings ("\n", "\r", "\t", "\"", "\\" escapes)
//   BITMAP id "file.bmp"                           a .bmp file, stored as a packed DIB
//   ICON id "file.bmp"                             the same, as an icon
//   DIALOG id x, y, cx, cy                         a dialog template, followed by
//     STYLE flags / CAPTION "text" / FONT size, "face" / BEGIN
//     CONTROL "text", id, class, flags, x, y, cx, cy   (class: Button, Edit, Static, ListBox,
//     ...                                              ScrollBar, ComboBox or a class name)
//     END
// flags: style names (WS_*, DS_*, BS_*, ES_*, SS_*, CBS_*, LBS_*, UDS_*, TBS_*, TVS_*, LVS_*)
// and numbers joined by "|". Paths of files are relative to the script.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Resource {
    std::string type;
    unsigned id;
    std::vector<uint8_t> data;
};

struct Failure {
    std::string what;
};

const std::map<std::string, uint32_t>& Names()
{
    static const std::map<std::string, uint32_t> names = {
        {"WS_POPUP", 0x80000000u}, {"WS_CHILD", 0x40000000u}, {"WS_VISIBLE", 0x10000000u},
        {"WS_DISABLED", 0x08000000u}, {"WS_CLIPSIBLINGS", 0x04000000u}, {"WS_CAPTION", 0x00C00000u},
        {"WS_BORDER", 0x00800000u}, {"WS_DLGFRAME", 0x00400000u}, {"WS_VSCROLL", 0x00200000u},
        {"WS_HSCROLL", 0x00100000u}, {"WS_SYSMENU", 0x00080000u}, {"WS_THICKFRAME", 0x00040000u},
        {"WS_GROUP", 0x00020000u}, {"WS_TABSTOP", 0x00010000u}, {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80},
        {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800},
        {"DS_CONTEXTHELP", 0x2000}, {"BS_PUSHBUTTON", 0}, {"BS_DEFPUSHBUTTON", 1}, {"BS_CHECKBOX", 2},
        {"BS_AUTOCHECKBOX", 3}, {"BS_RADIOBUTTON", 4}, {"BS_3STATE", 5}, {"BS_AUTO3STATE", 6}, {"BS_GROUPBOX", 7},
        {"BS_AUTORADIOBUTTON", 9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20}, {"BS_ICON", 0x40},
        {"BS_BITMAP", 0x80}, {"BS_NOTIFY", 0x4000}, {"ES_LEFT", 0}, {"ES_CENTER", 1}, {"ES_RIGHT", 2},
        {"ES_MULTILINE", 4}, {"ES_UPPERCASE", 8}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40},
        {"ES_AUTOHSCROLL", 0x80}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},
        {"SS_LEFT", 0}, {"SS_CENTER", 1}, {"SS_RIGHT", 2}, {"SS_ICON", 3}, {"SS_BLACKRECT", 4},
        {"SS_GRAYRECT", 5}, {"SS_BLACKFRAME", 7}, {"SS_SIMPLE", 0xB}, {"SS_LEFTNOWORDWRAP", 0xC},
        {"SS_OWNERDRAW", 0xD}, {"SS_BITMAP", 0xE}, {"SS_ETCHEDHORZ", 0x10}, {"SS_ETCHEDFRAME", 0x12},
        {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200}, {"SS_SUNKEN", 0x1000},
        {"CBS_SIMPLE", 1}, {"CBS_DROPDOWN", 2}, {"CBS_DROPDOWNLIST", 3}, {"CBS_OWNERDRAWFIXED", 0x10},
        {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_SORT", 0x100}, {"CBS_HASSTRINGS", 0x200},
        {"LBS_NOTIFY", 1}, {"LBS_SORT", 2}, {"LBS_MULTIPLESEL", 8}, {"LBS_OWNERDRAWFIXED", 0x10},
        {"LBS_HASSTRINGS", 0x40}, {"LBS_NOINTEGRALHEIGHT", 0x100}, {"UDS_WRAP", 1}, {"UDS_SETBUDDYINT", 2},
        {"UDS_ALIGNRIGHT", 4}, {"UDS_ALIGNLEFT", 8}, {"UDS_AUTOBUDDY", 0x10}, {"UDS_ARROWKEYS", 0x20},
        {"UDS_HORZ", 0x40}, {"UDS_NOTHOUSANDS", 0x80}, {"TBS_AUTOTICKS", 1}, {"TBS_VERT", 2}, {"TBS_HORZ", 0},
        {"TBS_NOTICKS", 0x10}, {"TVS_HASBUTTONS", 1}, {"TVS_HASLINES", 2}, {"TVS_LINESATROOT", 4},
        {"TVS_SHOWSELALWAYS", 0x20}, {"LVS_ICON", 0}, {"LVS_REPORT", 1}, {"LVS_SMALLICON", 2}, {"LVS_LIST", 3},
        {"LVS_SINGLESEL", 4}, {"LVS_SHOWSELALWAYS", 8}, {"LVS_AUTOARRANGE", 0x100},
    };
    return names;
}

const std::map<std::string, uint16_t>& Ordinals()
{
    static const std::map<std::string, uint16_t> ords = {
        {"button", 0x80}, {"edit", 0x81}, {"static", 0x82}, {"listbox", 0x83}, {"scrollbar", 0x84}, {"combobox", 0x85}};
    return ords;
}

// Reads one line's tokens: words, numbers, quoted strings (kept with a leading '"'), punctuation.
std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            break;
        } else if (c == '"') {
            std::string s = "\"";
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    char e = line[++i];
                    s += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                } else {
                    s += line[i];
                }
                ++i;
            }
            if (i >= line.size())
                throw Failure{"unterminated string"};
            ++i;
            out.push_back(s);
        } else if (c == ',' || c == '|') {
            out.push_back(std::string(1, c));
            ++i;
        } else {
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != ',' && line[j] != '|' &&
                   line[j] != '"' && line[j] != '\r')
                ++j;
            out.push_back(line.substr(i, j - i));
            i = j;
        }
    }
    return out;
}

bool IsNumber(const std::string& t)
{
    if (t.empty())
        return false;
    size_t i = t[0] == '-' ? 1 : 0;
    if (i >= t.size())
        return false;
    if (t.compare(i, 2, "0x") == 0 || t.compare(i, 2, "0X") == 0)
        return t.size() > i + 2 && t.find_first_not_of("0123456789abcdefABCDEF", i + 2) == std::string::npos;
    return t.find_first_not_of("0123456789", i) == std::string::npos;
}

long Number(const std::string& t)
{
    if (!IsNumber(t))
        throw Failure{"not a number: " + t};
    return std::stol(t, nullptr, 0);
}

uint32_t Flags(const std::vector<std::string>& t, size_t& i)
{
    uint32_t v = 0;
    while (i < t.size() && t[i] != ",") {
        if (t[i] == "|") {
            ++i;
            continue;
        }
        if (IsNumber(t[i])) {
            v |= uint32_t(Number(t[i]));
        } else {
            auto it = Names().find(t[i]);
            if (it == Names().end())
                throw Failure{"unknown style " + t[i]};
            v |= it->second;
        }
        ++i;
    }
    return v;
}

std::u16string Utf16(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        uint32_t cp;
        int n;
        if (c < 0x80)
            cp = c, n = 1;
        else if ((c & 0xE0) == 0xC0)
            cp = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0)
            cp = c & 0x0F, n = 3;
        else
            cp = c & 0x07, n = 4;
        if (i + size_t(n) > s.size())
            throw Failure{"bad UTF-8"};
        for (int k = 1; k < n; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        i += size_t(n);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

struct Bytes {
    std::vector<uint8_t> v;
    void Word(uint32_t w)
    {
        v.push_back(uint8_t(w));
        v.push_back(uint8_t(w >> 8));
    }
    void Dword(uint32_t d)
    {
        Word(d & 0xFFFF);
        Word(d >> 16);
    }
    void Text(const std::string& utf8)
    {
        for (char16_t c : Utf16(utf8))
            Word(c);
        Word(0);
    }
    void Align()
    {
        while (v.size() % 4)
            v.push_back(0);
    }
};

std::vector<uint8_t> ReadBmp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f.good() && !f.eof())
        throw Failure{"cannot read " + path};
    if (data.size() < 14 + 40 || data[0] != 'B' || data[1] != 'M')
        throw Failure{path + " is not a BMP file"};
    return std::vector<uint8_t>(data.begin() + 14, data.end());
}

// The string tables of every script are one table: a block of 16 may take ids from several.
void Parse(const std::string& script, std::vector<Resource>& out, std::map<unsigned, std::u16string>& strings)
{
    std::ifstream in(script);
    if (!in)
        throw Failure{"cannot open " + script};
    std::string folder = script.substr(0, script.find_last_of('/') + 1);
    std::string line;
    int lineNo = 0;
    enum { Top, Strings, DialogHead, DialogBody } mode = Top;
    Bytes dlg;
    unsigned dlgId = 0;
    uint32_t style = 0x80C80080u;  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME
    std::string caption, face;
    int pointSize = 0;
    long dx = 0, dy = 0, dcx = 0, dcy = 0;
    std::vector<Bytes> items;
    try {
        while (std::getline(in, line)) {
            ++lineNo;
            std::vector<std::string> t = Tokens(line);
            if (t.empty())
                continue;
            if (mode == Top) {
                if (t[0] == "STRINGTABLE") {
                    mode = Strings;
                } else if ((t[0] == "BITMAP" || t[0] == "ICON") && t.size() == 3 && t[2][0] == '"') {
                    out.push_back(Resource{t[0], unsigned(Number(t[1])), ReadBmp(folder + t[2].substr(1))});
                } else if (t[0] == "DIALOG" && t.size() >= 9) {
                    dlgId = unsigned(Number(t[1]));
                    dx = Number(t[2]), dy = Number(t[4]), dcx = Number(t[6]), dcy = Number(t[8]);
                    style = 0x80C80080u;
                    caption.clear();
                    face.clear();
                    pointSize = 0;
                    items.clear();
                    mode = DialogHead;
                } else {
                    throw Failure{"unknown statement " + t[0]};
                }
            } else if (mode == Strings) {
                if (t[0] == "BEGIN")
                    continue;
                if (t[0] == "END") {
                    mode = Top;
                    continue;
                }
                if (t.size() != 2 || t[1][0] != '"')
                    throw Failure{"a string line is: id \"text\""};
                unsigned id = unsigned(Number(t[0]));
                if (id > 0xFFFF || strings.count(id))
                    throw Failure{"string id repeated or too large"};
                strings[id] = Utf16(t[1].substr(1));
            } else if (mode == DialogHead) {
                if (t[0] == "STYLE") {
                    size_t i = 1;
                    style = Flags(t, i);
                } else if (t[0] == "CAPTION" && t.size() == 2) {
                    caption = t[1].substr(1);
                } else if (t[0] == "FONT" && t.size() == 4 && t[3][0] == '"') {
                    pointSize = int(Number(t[1]));
                    face = t.back().substr(1);
                    style |= 0x40;
                } else if (t[0] == "BEGIN") {
                    mode = DialogBody;
                } else {
                    throw Failure{"unknown dialog statement " + t[0]};
                }
            } else {
                if (t[0] == "END") {
                    dlg = Bytes{};
                    dlg.Dword(style);
                    dlg.Dword(0);
                    dlg.Word(uint32_t(items.size()));
                    dlg.Word(uint32_t(dx)), dlg.Word(uint32_t(dy)), dlg.Word(uint32_t(dcx)), dlg.Word(uint32_t(dcy));
                    dlg.Word(0);  // no menu
                    dlg.Word(0);  // the dialog class
                    dlg.Text(caption);
                    if (style & 0x40) {
                        dlg.Word(uint32_t(pointSize));
                        dlg.Text(face);
                    }
                    for (Bytes& it : items) {
                        dlg.Align();
                        dlg.v.insert(dlg.v.end(), it.v.begin(), it.v.end());
                    }
                    out.push_back(Resource{"DIALOG", dlgId, dlg.v});
                    mode = Top;
                    continue;
                }
                // CONTROL "text", id, class, flags, x, y, cx, cy
                if (t[0] != "CONTROL" || t.size() < 16 || t[1][0] != '"')
                    throw Failure{"a control line is: CONTROL \"text\", id, class, flags, x, y, cx, cy"};
                std::string text = t[1].substr(1);
                long id = Number(t[3]);
                std::string cls = t[5][0] == '"' ? t[5].substr(1) : t[5];
                size_t i = 7;
                uint32_t cstyle = Flags(t, i) | 0x40000000u | 0x10000000u;
                std::vector<long> box;
                for (++i; i < t.size(); ++i)
                    if (t[i] != ",")
                        box.push_back(Number(t[i]));
                if (box.size() != 4)
                    throw Failure{"a control needs x, y, cx, cy"};
                Bytes b;
                b.Dword(cstyle);
                b.Dword(0);
                b.Word(uint32_t(box[0])), b.Word(uint32_t(box[1])), b.Word(uint32_t(box[2])), b.Word(uint32_t(box[3]));
                b.Word(uint32_t(id));
                std::string lower;
                for (char c : cls)
                    lower += char(std::tolower(static_cast<unsigned char>(c)));
                auto ord = Ordinals().find(lower);
                if (ord != Ordinals().end()) {
                    b.Word(0xFFFF);
                    b.Word(ord->second);
                } else {
                    b.Text(cls);
                }
                b.Text(text);
                b.Word(0);  // no creation data
                items.push_back(b);
            }
        }
    } catch (Failure& f) {
        throw Failure{script + ":" + std::to_string(lineNo) + ": " + f.what};
    }
    if (mode != Top)
        throw Failure{script + ": missing END"};
}

void EmitStrings(const std::map<unsigned, std::u16string>& strings, std::vector<Resource>& out)
{
    // Strings go in blocks of 16, block n holding ids (n - 1) * 16 to n * 16 - 1.
    std::map<unsigned, std::vector<std::u16string>> blocks;
    for (auto& [id, s] : strings) {
        auto& b = blocks[(id >> 4) + 1];
        b.resize(16);
        b[id & 15] = s;
    }
    for (auto& [block, list] : blocks) {
        Bytes b;
        for (auto& s : list) {
            b.Word(uint32_t(s.size()));
            for (char16_t c : s)
                b.Word(c);
        }
        out.push_back(Resource{"STRING", block, b.v});
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: hxtrc OUT.cpp SCRIPT...\n");
        return 2;
    }
    std::vector<Resource> all;
    try {
        std::map<unsigned, std::u16string> strings;
        for (int i = 2; i < argc; ++i)
            Parse(argv[i], all, strings);
        EmitStrings(strings, all);
    } catch (Failure& f) {
        std::fprintf(stderr, "hxtrc: %s\n", f.what.c_str());
        return 1;
    }
    std::ostringstream o;
    o << "// Made by hxtrc from the module's resource script; do not edit.\n#include \"win/module.h\"\n\nnamespace {\n";
    for (size_t i = 0; i < all.size(); ++i) {
        o << "alignas(4) const unsigned char r" << i << "[] = {";
        for (size_t k = 0; k < all[i].data.size(); ++k)
            o << (k % 24 ? "" : "\n ") << unsigned(all[i].data[k]) << ",";
        o << "0};\n";
    }
    o << "}  // namespace\n\nextern \"C\" __attribute__((visibility(\"default\"))) const HXT_RESOURCE hxt_resource_table[] = {\n";
    for (size_t i = 0; i < all.size(); ++i)
        o << "    {\"" << all[i].type << "\", " << all[i].id << ", 0, r" << i << ", " << all[i].data.size() << "},\n";
    o << "    {nullptr, 0, 0, nullptr, 0},\n};\n";
    std::string tmp = std::string(argv[1]) + ".tmp";
    {
        std::ofstream f(tmp, std::ios::trunc);
        f << o.str();
        if (!f) {
            std::fprintf(stderr, "hxtrc: cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "hxtrc: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
