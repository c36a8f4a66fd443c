// Container pieces that both builds share: geometry and the reader's header checks.
#include <gtest/gtest.h>

#include "formbytes.h"
#include "overlay/container/formcore.h"

using namespace formtest;

TEST(FormGeometry, FromInfo1)
{
    FORMINFO1 fi = SampleInfo1();
    FORMGEOMETRY g{};
    ASSERT_TRUE(FormGeometry(&fi, 24, &g));
    EXPECT_EQ(g.devicePixels.cx, 5100);
    EXPECT_EQ(g.devicePixels.cy, 6600);
    EXPECT_EQ(g.deviceMillimeters.cx, 215);  // 5100 × 254 / 6000 = 215.9
    EXPECT_EQ(g.deviceMillimeters.cy, 279);
    EXPECT_EQ(g.bounds.left, 100);
    EXPECT_EQ(g.bounds.right, 5000);
    EXPECT_EQ(g.bounds.bottom, 6500);
    EXPECT_EQ(g.frame.left, 423);  // 100 × 2540 / 600 = 423.3
    EXPECT_EQ(g.frame.right, 21166);
    EXPECT_EQ(g.frame.bottom, 27516);
    EXPECT_FALSE(FormGeometry(&fi, 20, &g));
    fi.wResolution = 0;
    EXPECT_FALSE(FormGeometry(&fi, 24, &g));
}

TEST(FormHeaderValid, GoodAndBad)
{
    auto good = BuildForm("Letterhead", "Blue", "0123456789");
    EXPECT_TRUE(FormHeaderValid(HeaderOf(good), good.size()));
    for (const auto& c : BadForms()) {
        auto b = BuildForm("Letterhead", "Blue", "0123456789");
        c.damage(b);
        if (b.size() < sizeof(FORMHEADER))
            continue;  // too short for a header at all
        bool strings = std::string(c.what).find("zero") != std::string::npos;
        if (!strings) {  // missing zeros are found when the blocks are read
            EXPECT_FALSE(FormHeaderValid(HeaderOf(b), b.size())) << c.what;
        }
    }
}
