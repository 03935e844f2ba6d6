// The codec's kernels built with SSSE3 (os/unicode_simd.h).
#include "os/unicode_simd.h"

namespace srmos::unicode {

const Kernels& ssse3Kernels() { return kKernels; }

}  // namespace srmos::unicode
