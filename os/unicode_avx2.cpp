// The codec's kernels built with AVX2 (os/unicode_simd.h).
#include "os/unicode_simd.h"

namespace srmos::unicode {

const Kernels& avx2Kernels() { return kKernels; }

}  // namespace srmos::unicode
