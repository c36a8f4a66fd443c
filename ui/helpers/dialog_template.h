// Dialog templates built in memory (DLGTEMPLATE with DLGITEMTEMPLATE items, UTF-16 texts).
#pragma once

#include <string>
#include <vector>

#include "win/user.h"

namespace hxt::ui {

// Little-endian bytes of a DLGTEMPLATE. Header must come first, because each item adds one to the
// count word whose offset Header records in countAt.
struct DialogTemplate {
    std::vector<BYTE> bytes;
    size_t countAt = 0;
    void Word(uint32_t w)
    {
        bytes.push_back(BYTE(w));
        bytes.push_back(BYTE(w >> 8));
    }
    void Dword(uint32_t d)
    {
        Word(d & 0xFFFF);
        Word(d >> 16);
    }
    void Text(const std::u16string& s)
    {
        for (char16_t c : s)
            Word(c);
        Word(0);
    }
    // Each DLGITEMTEMPLATE must start on a 4-byte boundary, so zeros pad the bytes up to the next
    // multiple of 4.
    void Align()
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    // The header; items are counted as they are added.
    void Header(DWORD style, SHORT cx, SHORT cy, const std::u16string& caption, WORD points,
                const std::u16string& font)
    {
        Dword(style);
        Dword(0);
        // The item count starts at zero, and Item and NamedItem raise it in place.
        countAt = bytes.size();
        Word(0);
        Word(0), Word(0), Word(WORD(cx)), Word(WORD(cy));
        Word(0);  // no menu
        Word(0);  // the dialog class
        Text(caption);
        // The point size and face name are always written, so the style must include DS_SETFONT
        // for the template to be read with this layout.
        Word(points);
        Text(font);
    }
    void Item(DWORD style, SHORT x, SHORT y, SHORT cx, SHORT cy, WORD id, WORD cls, const std::u16string& text)
    {
        Align();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word(WORD(x)), Word(WORD(y)), Word(WORD(cx)), Word(WORD(cy));
        Word(id);
        // 0xFFFF marks the class as a predefined atom rather than a name, for example 0x82 for a
        // static.
        Word(0xFFFF);
        Word(cls);
        Text(text);
        // No creation data follows the item.
        Word(0);
        // Reads the little-endian count, adds one and writes it back; a count of 3 becomes 4.
        WORD n = WORD(bytes[countAt] | (bytes[countAt + 1] << 8)) + 1;
        bytes[countAt] = BYTE(n);
        bytes[countAt + 1] = BYTE(n >> 8);
    }
    // An item of a class given by name (trackbars, list views).
    void NamedItem(DWORD style, SHORT x, SHORT y, SHORT cx, SHORT cy, WORD id, const std::u16string& cls,
                   const std::u16string& text)
    {
        Align();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word(WORD(x)), Word(WORD(y)), Word(WORD(cx)), Word(WORD(cy));
        Word(id);
        Text(cls);
        Text(text);
        Word(0);
        WORD n = WORD(bytes[countAt] | (bytes[countAt + 1] << 8)) + 1;
        bytes[countAt] = BYTE(n);
        bytes[countAt + 1] = BYTE(n >> 8);
    }
    // The pointer stays valid only while bytes is not grown again.
    LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()); }
};

constexpr WORD kButtonClass = 0x80, kEditClass = 0x81, kStaticClass = 0x82, kListBoxClass = 0x83,
               kScrollBarClass = 0x84, kComboBoxClass = 0x85;

}  // namespace hxt::ui
