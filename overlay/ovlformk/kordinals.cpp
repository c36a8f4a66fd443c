// ovlformk's export ordinals.
#include "win/module.h"

// Each entry pairs an export's ordinal with its name; an entry with ordinal 0 and a null name ends
// the table.
extern "C" const HXT_ORDINAL hxt_ordinal_table[] = {
    {1, "DriverEntry"},
    {2, "Form_Close"},
    {3, "Form_CopyBits"},
    {4, "Form_Create"},
    {5, "Form_GetInfo1"},
    {6, "Form_GetInfo2"},
    {7, "Form_GetSubTitle"},
    {8, "Form_GetTitle"},
    {9, "Form_Open"},
    {10, "Form_Read"},
    {11, "Form_Write"},
    {12, "Form_WriteEMF"},
    {0, nullptr},
};
