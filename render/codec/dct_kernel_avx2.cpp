// The block-group kernel built for processors with 256-bit integer vectors.
#define DCT_KERNEL_NAME dct_group_avx2
#include "dct_kernel.inc"
