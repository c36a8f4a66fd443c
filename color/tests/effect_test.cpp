// Image effects: the saturation lift, the tints, and tints kept per record.
#include <gtest/gtest.h>

#include <tuple>

#include "vayo3_api.h"

namespace {

using namespace vayo3test;

// Tests the image-effect step: a saturation lift that leaves greys alone and spreads saturated
// colours further apart, a tint added to each pixel's luminance, the input and output layouts with
// their refusal codes, and tints kept apart by two initialised records. Effect sends one pixel
// through Vayo3Effect with the caller's tint. The last test instead runs the stage call Execution,
// which rewrites the record's input pixels in place with its tint.
Api& Lib() { return UserLibrary(); }

// Sets a one-pixel band and converts a four-byte buffer; the fourth byte is padding, and only the
// three channel bytes come back.
std::tuple<int, int, int> Effect(tagCMMInfo& r, int R, int G, int B, const signed char* tint)
{
    r.wWidth = 1, r.wLines = 1;
    BYTE in[4] = {BYTE(R), BYTE(G), BYTE(B), 0}, out[4] = {};
    EXPECT_EQ(Lib().Vayo3Effect(2, 2, in, out, 3, 3, &r, tint), 1);
    return {out[0], out[1], out[2]};
}

TEST(ColorEffect, LiftAndTint)
{
    const signed char tint0[3] = {30, -30, -30};
    tagCMMInfo lift = Record(0, 0);
    lift.wPhotoLift = 1;
    for (int v : {1, 77, 128, 254})
        EXPECT_EQ(Effect(lift, v, v, v, tint0), std::tuple(v, v, v)) << v;
    // A saturated colour gets more saturated: red rises, green and blue fall.
    auto [r, g, b] = Effect(lift, 200, 100, 100, tint0);
    EXPECT_GT(r, 200);
    EXPECT_LT(g, 100);
    EXPECT_LT(b, 100);

    tagCMMInfo tint = Record(0, 0);
    tint.wEffect = 1;
    // Grey 128 has luminance 128, so the tint {30, -30, -30} gives 158, 98, 98; at 250 red clamps
    // to 255. Pure white and pure black stay as they are.
    EXPECT_EQ(Effect(tint, 128, 128, 128, tint0), std::tuple(158, 98, 98));
    EXPECT_EQ(Effect(tint, 255, 255, 255, tint0), std::tuple(255, 255, 255));
    EXPECT_EQ(Effect(tint, 0, 0, 0, tint0), std::tuple(0, 0, 0));
    EXPECT_EQ(Effect(tint, 250, 250, 250, tint0), std::tuple(255, 220, 220));

    tagCMMInfo both = Record(0, 0);
    both.wEffect = 1, both.wPhotoLift = 1;
    // With the tint on, the lift adds nothing to the result.
    EXPECT_EQ(Effect(both, 200, 100, 50, tint0), Effect(tint, 200, 100, 50, tint0));
}

TEST(ColorEffect, LayoutsAndRefusals)
{
    tagCMMInfo r = Record(0, 0);
    r.wEffect = 1;
    r.wWidth = 3, r.wLines = 2, r.wInAlign = 0;
    const signed char tint[3] = {10, -20, 30};
    // Interleaved in, plane after plane out.
    BYTE in[18], out[18] = {};
    for (int i = 0; i < 18; ++i)
        in[i] = BYTE(20 * i + 5);
    ASSERT_EQ(Lib().Vayo3Effect(2, 0, in, out, 3, 3, &r, tint), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const BYTE* p = in + (y * 3 + x) * 3;
            // The weights 1225, 2404 and 467 sum to 4096, so the shift by 12 keeps a grey at its
            // own level.
            const int lum = (1225 * p[0] + 2404 * p[1] + 467 * p[2]) >> 12;
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(out[(ch * 2 + y) * 3 + x], std::clamp(lum + tint[ch], 0, 255));
        }
    BYTE keep[18];
    std::memcpy(keep, out, sizeof keep);
    // Each refusal returns its own code and leaves out as the first call wrote it.
    EXPECT_EQ(Lib().Vayo3Effect(3, 0, in, out, 3, 3, &r, tint), -4);
    EXPECT_EQ(Lib().Vayo3Effect(2, 3, in, out, 3, 3, &r, tint), -5);
    r.wWidth = 32701;
    EXPECT_EQ(Lib().Vayo3Effect(2, 0, in, out, 3, 3, &r, tint), -1);
    r.wWidth = 3, r.wLines = 32701;
    EXPECT_EQ(Lib().Vayo3Effect(2, 0, in, out, 3, 3, &r, tint), -2);
    EXPECT_EQ(std::memcmp(keep, out, sizeof keep), 0);
}

TEST(ColorEffect, EachRecordPrintsWithItsOwnTint)
{
    Api& a = Lib();
    tagCMMInfo first = Record(0, 0, 1), second = Record(0, 0, 1);
    first.wEffect = 1, first.wEffectKind = 0;
    // Kind 0 gives the same result as the tint {30, -30, -30}; kind 2 moves grey 128 to 108, 128,
    // 158.
    second.wEffect = 1, second.wEffectKind = 2;
    ASSERT_EQ(a.Vayo3Init(&first), 1);
    ASSERT_EQ(a.Vayo3Init(&second), 1);
    first.wWidth = second.wWidth = 1, first.wLines = second.wLines = 1;
    BYTE px[4] = {128, 128, 128, 0};
    WORD work[8];
    a.Vayo3Execution(px, work, &first);
    EXPECT_EQ(std::tuple(px[0], px[1], px[2]), std::tuple(158, 98, 98));
    BYTE px2[4] = {128, 128, 128, 0};
    a.Vayo3Execution(px2, work, &second);
    EXPECT_EQ(std::tuple(px2[0], px2[1], px2[2]), std::tuple(108, 128, 158));
    a.Vayo3Close(&first);
    a.Vayo3Close(&second);
}

}  // namespace
