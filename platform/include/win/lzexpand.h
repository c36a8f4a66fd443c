// The LZ expansion library: files compressed in the SZDD format are expanded as they are read;
// other files are read as they stand.
#pragma once

#include <vector>

#include "win/file.h"
#include "win/types.h"

#define OFS_MAXPATHNAME 128
struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    CHAR szPathName[OFS_MAXPATHNAME];
};
static_assert(sizeof(OFSTRUCT) == 136);
using LPOFSTRUCT = OFSTRUCT*;

#define OF_CREATE 0x1000
#define OF_EXIST 0x4000

#define LZERROR_BADINHANDLE (-1)
#define LZERROR_BADOUTHANDLE (-2)
#define LZERROR_READ (-3)
#define LZERROR_WRITE (-4)
#define LZERROR_GLOBALLOC (-5)
#define LZERROR_BADVALUE (-7)
#define LZERROR_UNKNOWNALG (-8)

extern "C" {

// Opens (OF_READ...) or creates (OF_CREATE) a file; a handle, or a negative LZERROR_* value.
INT LZOpenFileA(LPSTR path, LPOFSTRUCT info, WORD style);
// Copies source to target, expanding an SZDD file; the bytes written, or a negative LZERROR_*.
LONG LZCopy(INT source, INT target);
void LZClose(INT file);

}  // extern "C"

namespace hxt::setup {

// Expands an SZDD file's bytes; false when they are not SZDD or are damaged (cut short, or
// not the length the header gives).
bool ExpandSzdd(const BYTE* data, size_t size, std::vector<BYTE>* out);
bool IsSzdd(const BYTE* data, size_t size);

}  // namespace hxt::setup
