// A form being recorded through ovlform's entry points, and the driver records it is
// handed: pens, brushes and draw modes as the 16-bit driver builds them.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "emfbytes.h"
#include "overlay/ovlform/ovlform.h"
#include "sandbox_fixture.h"
#include "win/sandbox.h"

namespace formtest {

inline PEN16 Pen(WORD style, int16_t width, DWORD color)
{
    PEN16 p{};
    p.style = style;
    p.length = 16;
    p.width = width;
    p.color = color;
    return p;
}

inline BRUSH16 Brush(WORD style, DWORD color, WORD hatch = 0)
{
    BRUSH16 b{};
    b.length = 16;
    b.style = style;
    b.color = color;
    b.hatch = hatch;
    return b;
}

inline DRAWMODE16 DrawMode(int16_t rop2, int16_t bkMode, DWORD textColor, DWORD bkColor)
{
    DRAWMODE16 d{};
    d.rop2 = rop2;
    d.bkMode = bkMode;
    d.textColorPhysical = textColor;
    d.bkColorPhysical = bkColor;
    d.textColor = textColor;
    d.bkColor = bkColor;
    return d;
}

class Recording : public hxt::test::SandboxTest {
protected:
    const char* path = "C:\\forms\\logo.olf";
    std::string Host() const { return hxt::sandbox::MapPath(std::string(path)); }
    HFORM Create(const char* title = "Logo", const char* sub = "")
    {
        hxt::sandbox::MakeParents(Host());
        FORMINFO1 i1 = SampleInfo1();
        FORMINFO2 i2 = SampleInfo2();
        return Form_Create(path, title, sub, &i1, 24, &i2, 26);
    }
    // Closes the form and returns its picture's records.
    std::vector<EmfRecord> CloseAndRead(HFORM h)
    {
        EXPECT_TRUE(Form_Close(h));
        return EmfRecords(EmfSection(ReadHost(Host())));
    }
    // Files left in a sandbox folder.
    std::vector<std::string> FilesIn(const std::string& windowsFolder) const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(hxt::sandbox::MapPath(windowsFolder), ec))
            names.push_back(e.path().filename().string());
        return names;
    }
};

}  // namespace formtest
