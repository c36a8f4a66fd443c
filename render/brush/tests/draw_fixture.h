// A device record on the test printer with a device surface, halftone state and helpers that
// build the engine's drawing objects and read back the commands a drawing call sends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "eng_draw_control.h"
#include "describe.h"
#include "jobreader.h"
#include "render/ddi.h"
#include "render/hxl/hxl.h"
#include "render/htstate.h"
#include "spooler_fixture.h"
#include "win/eng_objects.h"

inline PATHOBJ* MakePath(const std::vector<std::vector<POINTL>>& figures, bool close = true)
{
    PATHOBJ* po = EngCreatePath();
    for (const auto& f : figures) {
        PATHOBJ_bMoveTo(po, POINTFIX{LTOFX(f[0].x), LTOFX(f[0].y)});
        std::vector<POINTFIX> rest;
        for (size_t i = 1; i < f.size(); ++i)
            rest.push_back(POINTFIX{LTOFX(f[i].x), LTOFX(f[i].y)});
        if (!rest.empty())
            PATHOBJ_bPolyLineTo(po, rest.data(), ULONG(rest.size()));
        if (close)
            PATHOBJ_bCloseFigure(po);
    }
    return po;
}

// Line attributes of a geometric pen with a dash pattern (the engine's own to draw).
struct StyledPen {
    FLOAT_LONG dashes[2] = {};
    LINEATTRS la{};
    explicit StyledPen(FLOATL width)
    {
        la.fl = LA_GEOMETRIC | LA_STYLED;
        la.cstyle = 2;
        la.pstyle = dashes;
        la.elWidth.e = width;
    }
    StyledPen(const StyledPen&) = delete;
    StyledPen& operator=(const StyledPen&) = delete;
};

class DrawTest : public hxt::test::PdevTest {
protected:
    void SetUp() override
    {
        PdevTest::SetUp();
        PDEV* p = pdev();
        p->signature = p->signature2 = kPdevSignature;
        p->devmode.dmPublic.dmColor = DMCOLOR_COLOR;
        ht_.paletteLimit = 8;
        ht_.compatFormat = BMF_4BPP;
        ht_.altFormat = BMF_1BPP;
        ht_.paletteCodes[0] = 255;
        p->halftone = &ht_;
        Reset();
        surface_ = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(p), SIZEL{1000, 1000}, BMF_24BPP);
        so_ = EngLockSurface(surface_);
        ASSERT_NE(so_, nullptr);
        hxt::test::ClearEngDrawLog();
    }
    void TearDown() override
    {
        HEAPFREE(pdev()->heap, ht_.pixelCodes);
        pdev()->halftone = nullptr;
        EngUnlockSurface(so_);
        EngDeleteSurface(surface_);
        PdevTest::TearDown();
    }
    // The commands fn sends, read back in the given encoding.
    hxt::jobreader::Job Commands(bool binary, const std::function<void()>& fn)
    {
        pdev()->hxl.binary = binary;
        const size_t before = Bytes().size();
        fn();
        const std::vector<BYTE> all = Bytes();
        hxt::jobreader::Job job = hxt::jobreader::ReadHxl(std::vector<BYTE>(all.begin() + long(before), all.end()), binary);
        EXPECT_TRUE(job.ok) << job.error;
        return job;
    }
    std::vector<std::string> Sent(bool binary, const std::function<void()>& fn) { return Describe(Commands(binary, fn)); }
    std::vector<std::string> Sent(const std::function<void()>& fn) { return Sent(false, fn); }

    SURFOBJ* so() { return so_; }
    // The state of a band start: nothing known but that no clip is in force.
    void Reset()
    {
        HXL_InitStatus(pdev());
        pdev()->hxl.cache.clip = RECTL{0, 0, 0, 0};
    }

    DEVHTSTATE ht_{};
    HSURF surface_ = nullptr;
    SURFOBJ* so_ = nullptr;
};
