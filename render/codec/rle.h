// Run-length coders for bitmap data in the job: PackBits for raster bands, the image-row
// run-length code, and delta-row coding for glyph bitmaps.
#pragma once

#include <vector>

#include "common/cpu.h"
#include "win/types.h"

// PackBits (n = 0..127: n + 1 literals; n = -1..-127: next byte 1 - n times; 0x80 never
// written). Sets *allZero to 1 when every input byte is 0, else 0 (not touched for an empty
// input, which returns 0). Worst case output: length + length / 128 + 1 bytes.
DWORD prn_pcl_rev_tiff(const BYTE* input, DWORD length, BYTE* output, BOOL* allZero);

// The builds of prn_pcl_rev_tiff's band coder this processor runs, the portable one first
// ("portable", "avx2"); every build gives the same bytes. prn_pcl_rev_tiff codes with the
// one that codes a small fixed plane fastest here, measured once at its first call (well
// under a millisecond) and kept for the process.
using PACKBITSCODER = DWORD (*)(const BYTE* input, DWORD length, BYTE* output, BOOL* allZero);
struct PACKBITSINFO {
    const char* name;
    PACKBITSCODER coder;
};
const hxtcpu::BuildList<PACKBITSINFO>& packbits_builds();
const PACKBITSINFO& packbits_chosen();

// Image-row run-length code: n = 1..127 literals follow; -n (n = 3..127) repeats the next
// byte n times. An empty input writes nothing and returns 0. Worst case output:
// length + length / 127 + 1 bytes.
DWORD encode_packbits(BYTE* output, const BYTE* input, DWORD length);

// Delta-row code of `current` against `seed` (both `length` bytes); a row equal to its seed
// gives 0. Worst case output, offset bytes included: length + length / 8 + 1 bytes.
DWORD encode_deltarow(BYTE* output, const BYTE* current, const BYTE* seed, DWORD length);

// One delta command: `count` replacement bytes after `offset` unchanged bytes.
DWORD put_delta(BYTE* output, const BYTE* replacement, DWORD count, DWORD offset);
