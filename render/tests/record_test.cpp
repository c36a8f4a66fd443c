// Validation of the device record and the record behind a surface.
#include <gtest/gtest.h>

#include <memory>

#include "pdev.h"

// The signature holds H, X, T and D with H in the top byte, while kHeapTag packs its characters
// the other way, with the first in the lowest byte.
TEST(DeviceRecord, SignatureIsHXTDWithTheFirstCharacterHighest)
{
    EXPECT_EQ(kPdevSignature, 0x48585444u);
    EXPECT_EQ(kHeapTag, ULONG('D' | 'p' << 8 | 's' << 16 | 'h' << 24));
}

// bValidatePDEV needs a non-null record in which both signature and signature2 equal
// kPdevSignature; a zeroed record fails.
TEST(DeviceRecord, BothSignaturesMustHold)
{
    auto pdev = std::make_unique<PDEV>();
    EXPECT_FALSE(bValidatePDEV(nullptr));
    EXPECT_FALSE(bValidatePDEV(pdev.get()));
    pdev->signature = pdev->signature2 = kPdevSignature;
    EXPECT_TRUE(bValidatePDEV(pdev.get()));
    pdev->signature2 = kPdevSignature + 1;
    EXPECT_FALSE(bValidatePDEV(pdev.get()));
    pdev->signature2 = kPdevSignature;
    pdev->signature = 0;
    EXPECT_FALSE(bValidatePDEV(pdev.get()));
}

// PdevFromSurface tries dhpdev first, then dhsurf, and returns whichever validates; with neither,
// or with a null surface, it returns null and sets ERROR_INVALID_PARAMETER.
TEST(DeviceRecord, SurfaceGivesItsDeviceHandleThenItsDriverSurface)
{
    auto good = std::make_unique<PDEV>();
    good->signature = good->signature2 = kPdevSignature;
    auto bad = std::make_unique<PDEV>();
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(good.get());
    so.dhsurf = reinterpret_cast<DHSURF>(bad.get());
    EXPECT_EQ(PdevFromSurface(&so), good.get());
    so.dhpdev = reinterpret_cast<DHPDEV>(bad.get());
    so.dhsurf = reinterpret_cast<DHSURF>(good.get());
    EXPECT_EQ(PdevFromSurface(&so), good.get());
    so.dhsurf = nullptr;
    SetLastError(0);
    EXPECT_EQ(PdevFromSurface(&so), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(PdevFromSurface(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
