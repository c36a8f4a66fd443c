// Fixture of ui9x32's tests: a sandbox, the test program's own string table, and helpers that
// build what the 16-bit driver hands in, in 16-bit memory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apalette.h"
#include "module_state.h"
#include "sandbox_fixture.h"
#include "user_control.h"
#include "win/wow.h"
#include "wow_control.h"

namespace hxt::test {

// Where a test's picture of a window goes.
inline std::string PicturePath(const std::string& name)
{
    std::filesystem::create_directories(HXT_PICTURE_DIR);
    return std::string(HXT_PICTURE_DIR) + "/" + name + ".png";
}

class Ui9xTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        hxt::user::test::Reset();
        hxt::ui9x::SetModule(nullptr);  // the test program carries the string table
    }
    void TearDown() override
    {
        for (DWORD vp : far_)
            WOWGlobalUnlockFree16(vp);
        EXPECT_EQ(LiveBlocks16(), 0u) << "16-bit blocks left behind";
        hxt::user::test::Reset();
        SandboxTest::TearDown();
    }
    // A NUL-ended text in 16-bit memory; its 16:16 address.
    DWORD Far(const std::string& text)
    {
        WORD h = 0;
        DWORD vp = WOWGlobalAllocLock16(0x0042, DWORD(text.size() + 1), &h);
        EXPECT_NE(vp, 0u);
        std::memcpy(WOWGetVDMPointer(vp, DWORD(text.size() + 1), TRUE), text.c_str(), text.size() + 1);
        far_.push_back(vp);
        return vp;
    }
    // Preset rows with far titles "<title>" and descriptions "<title> desc", ids from 1100,
    // settings words 1..21 plus the row index, and the ending row.
    std::vector<APALETTEPRESET16> Rows(const std::vector<std::string>& titles)
    {
        std::vector<APALETTEPRESET16> rows;
        for (size_t i = 0; i < titles.size(); ++i) {
            APALETTEPRESET16 r{};
            r.id = SHORT(1100 + i);
            r.title = Far(titles[i]);
            r.description = Far(titles[i] + " desc");
            for (int w = 0; w < 21; ++w)
                r.settings[w] = WORD(w + 1 + i);
            rows.push_back(r);
        }
        APALETTEPRESET16 end{};
        end.id = -1;
        rows.push_back(end);
        return rows;
    }
    static AUTOPALETTEITEM User(const std::string& title, SHORT id = 1110)
    {
        AUTOPALETTEITEM e{};
        e.id = id;
        std::strncpy(e.title, title.c_str(), sizeof e.title - 1);
        std::strncpy(e.description, (title + " notes").c_str(), sizeof e.description - 1);
        e.halftoneMode = 3;
        e.mediaType = 258;
        return e;
    }
    static std::vector<std::string> Titles(const APALETTE* p)
    {
        std::vector<std::string> out;
        for (WORD i = 0; i < p->count; ++i)
            out.emplace_back(p->block32[i].title);
        return out;
    }

private:
    std::vector<DWORD> far_;
};

}  // namespace hxt::test
