// The codec's kernels built with SSSE3 (codec/simd.h).
#include "codec/simd.h"

namespace srmcodec {

const Kernels& ssse3Kernels() {
  static constexpr Kernels kKernels{decodeShort, encodeShort<false>, encodeShort<true>,
                                    decode,      encode<false>,      encode<true>};
  return kKernels;
}

}  // namespace srmcodec
