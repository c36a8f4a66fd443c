// The device record's output stream: small writes gather in its buffer, large ones go to
// the sink directly in pieces; once a sink write fails, every later write fails.
#pragma once

#include <cstddef>

#include "render/pdev.h"

void Spool_InitBuf(PDEV* pdev);
// 1 written, 0 failed.
int pswrite(PDEV* pdev, const void* bytes, size_t length);
// 1 (also when empty or already failed), 0 when the sink took fewer bytes than given.
int Spool_Flush(PDEV* pdev);
int psputs(PDEV* pdev, const char* text);
// Each of count 16-bit values (passed as ints, low 16 bits used) high byte first; 1 while
// the stream has not failed.
int psputushort(PDEV* pdev, int count, ...);
// Formatted length (at most 255 characters), -1 when the write failed.
int psprintf(PDEV* pdev, const char* format, ...);
// Big-endian helpers.
inline void PutBE16(BYTE* p, DWORD v)
{
    p[0] = BYTE(v >> 8);
    p[1] = BYTE(v);
}
inline void PutBE32(BYTE* p, DWORD v)
{
    p[0] = BYTE(v >> 24);
    p[1] = BYTE(v >> 16);
    p[2] = BYTE(v >> 8);
    p[3] = BYTE(v);
}
