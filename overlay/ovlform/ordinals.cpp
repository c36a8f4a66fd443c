// ovlform's export ordinals.
#include "win/module.h"

// Each export name is paired with its ordinal, numbered 1 to 19 in the alphabetical order of the
// names; the entry with ordinal 0 and a null name ends the table.
extern "C" const HXT_ORDINAL hxt_ordinal_table[] = {
    {1, "Form_BitBlt"},
    {2, "Form_CheckExist"},
    {3, "Form_Close"},
    {4, "Form_Create"},
    {5, "Form_ExtTextOut"},
    {6, "Form_GetInfo1"},
    {7, "Form_GetInfo2"},
    {8, "Form_GetSubTitle"},
    {9, "Form_GetTitle"},
    {10, "Form_Open"},
    {11, "Form_Output"},
    {12, "Form_Pixel"},
    {13, "Form_PlayEMF16"},
    {14, "Form_PlayEMF"},
    {15, "Form_Read"},
    {16, "Form_StretchBlt"},
    {17, "Form_StretchDIBits"},
    {18, "Form_Write"},
    {19, "Form_WriteEMF"},
    {0, nullptr},
};
