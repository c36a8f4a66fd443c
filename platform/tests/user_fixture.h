// A clean window manager per test, and where tests put the pictures they take.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sandbox_fixture.h"
#include "user_control.h"
#include "win/codepage.h"

namespace hxt::test {

class UserTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        hxt::user::test::Reset();
    }
    void TearDown() override
    {
        EXPECT_EQ(hxt::user::test::ScriptError(), "");
        hxt::user::test::Reset();
        SandboxTest::TearDown();
    }
    // The picture's path under the build's picture folder (kept for people to look at).
    static std::string PicturePath(const std::string& name)
    {
        std::filesystem::path dir = HXT_PICTURE_DIR;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        return (dir / (name + ".png")).string();
    }
};

inline std::string Narrow(const std::u16string& s) { return hxt::Utf16ToUtf8(s); }

}  // namespace hxt::test
