// The codec's kernels built with AVX2 (codec/simd.h).
#include "codec/simd.h"

namespace srmcodec {

const Kernels& avx2Kernels() { return kKernels; }

}  // namespace srmcodec
