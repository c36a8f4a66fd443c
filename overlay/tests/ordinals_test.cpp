// Both form modules as their callers bind them: every export at its ordinal.
#include <gtest/gtest.h>

#include <vector>

#include "sandbox_fixture.h"
#include "win/module.h"

namespace {

// An export's expected ordinal together with the name it must resolve to.
struct Export {
    WORD ordinal;
    const char* name;
};

// Loads the module and checks that each name resolves and that its ordinal gives the same address
// as the name.
void ExpectOrdinals(const char* module, const std::vector<Export>& exports)
{
    HMODULE m = LoadLibraryA(module);
    ASSERT_NE(m, nullptr) << module;
    for (const Export& e : exports) {
        FARPROC byName = GetProcAddress(m, e.name);
        FARPROC byOrdinal = GetProcAddress(m, MAKEINTRESOURCEA(e.ordinal));
        EXPECT_NE(byName, nullptr) << module << " " << e.name;
        EXPECT_EQ(byOrdinal, byName) << module << " " << e.ordinal;
    }
    // The ordinals are expected to run from 1 with no gaps, so the one after the last must be
    // absent: 20 for the 19 exports of ovlform.dll and 13 for the 12 of ovlformk.dll.
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(exports.size() + 1)), nullptr) << module;
    FreeLibrary(m);
}

}  // namespace

class FormOrdinals : public hxt::test::SandboxTest {};

TEST_F(FormOrdinals, UserModule)
{
    ExpectOrdinals("ovlform.dll",
                   {{1, "Form_BitBlt"},       {2, "Form_CheckExist"}, {3, "Form_Close"},      {4, "Form_Create"},
                    {5, "Form_ExtTextOut"},   {6, "Form_GetInfo1"},   {7, "Form_GetInfo2"},   {8, "Form_GetSubTitle"},
                    {9, "Form_GetTitle"},     {10, "Form_Open"},      {11, "Form_Output"},    {12, "Form_Pixel"},
                    {13, "Form_PlayEMF16"},   {14, "Form_PlayEMF"},   {15, "Form_Read"},      {16, "Form_StretchBlt"},
                    {17, "Form_StretchDIBits"}, {18, "Form_Write"},   {19, "Form_WriteEMF"}});
}

TEST_F(FormOrdinals, KernelModule)
{
    ExpectOrdinals("ovlformk.dll",
                   {{1, "DriverEntry"}, {2, "Form_Close"}, {3, "Form_CopyBits"}, {4, "Form_Create"},
                    {5, "Form_GetInfo1"}, {6, "Form_GetInfo2"}, {7, "Form_GetSubTitle"}, {8, "Form_GetTitle"},
                    {9, "Form_Open"}, {10, "Form_Read"}, {11, "Form_Write"}, {12, "Form_WriteEMF"}});
}
