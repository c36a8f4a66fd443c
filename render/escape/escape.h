// Escape codes the driver answers.
#pragma once

#include "win/types.h"

constexpr ULONG QUERYESCSUPPORT = 8;
constexpr ULONG SETCOPYCOUNT = 17;
constexpr ULONG GETTECHNOLOGY = 20;
constexpr ULONG GETDEVICEUNITS = 42;
constexpr ULONG kEscapeAccept = 0x7FFFFFFE;    // private: accepted, no effect
constexpr ULONG kEscapeNoPages = 0x7FFFFFFF;   // private: no page starts until the next document

// The largest copy count, the answer to QUERYESCSUPPORT for SETCOPYCOUNT.
constexpr ULONG kQueryCopyCount = 9999;

BOOL isSupported(ULONG code);
