// The codec's kernels built with SSSE3 (codec/simd.h).
#include "codec/simd.h"

namespace srmcodec {

const Kernels& ssse3Kernels() { return kKernels; }

}  // namespace srmcodec
