// Baseline JPEG coding of colour images without marker segments: byte 0 is the quality,
// then the entropy-coded 8 x 8 blocks (4:4:4, Y Cb Cr interleaved, the typical Huffman
// tables), the DC predictors returning to 0 after each strip of eight rows, no byte
// stuffing. The printer rebuilds the quantisation tables from the quality byte.
#pragma once

#include "win/types.h"

// Fetch flag of the image path: the page is turned by 90 or 270 degrees, so the image's
// width and height are exchanged.
constexpr DWORD kDctFetchRotated = 0x10;

// Fetches output row `row` (rows counted after any rotation) as `width` pixels of three
// bytes, red first, into `dst`. Supplied by the image path; TRUE on success.
using DCTROWFETCH = BOOL (*)(void* pdev, BYTE* dst, DWORD row, DWORD width, const BYTE* source,
                             void* xlate, DWORD fetchFlags, DWORD sourceBits, LONG stride);

// Codes a width x height image into output[0 .. outputSize). With fetchFlags 0 the rows are
// read from `source` at `stride` bytes apart (24 or 32 bits a pixel, red first; `xlate` is
// not used); otherwise each row comes from `fetch` into an eight-row buffer. Returns the
// number of bytes written, or -1 for bad arguments, an allocation failure, a failed fetch
// or an output that does not fit.
LONG encode_dct(void* pdev, LONG quality, LONG width, LONG height, const BYTE* source, BYTE* output,
                LONG outputSize, void* xlate, DWORD fetchFlags, DWORD sourceBits, LONG stride,
                DCTROWFETCH fetch);

struct DCTKERNELINFO;
struct DCTCODERINFO;

// The builds encode_dct codes with: of the kernel and of the entropy coder, each the one that
// codes a small fixed image fastest on this processor, measured once at the first call (a
// few milliseconds) and kept for the process.
const DCTKERNELINFO& dct_kernel_chosen();
const DCTCODERINFO& dct_coder_chosen();

// For tests and benchmarks: encode_dct of rows read from `source` (fetch flags 0) with the
// builds given.
LONG encode_dct_using(const DCTKERNELINFO& kernel, const DCTCODERINFO& coder, LONG quality, LONG width, LONG height,
                      const BYTE* source, DWORD sourceBits, LONG stride, BYTE* output, LONG outputSize);
