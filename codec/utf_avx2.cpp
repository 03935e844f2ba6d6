// The codec's kernels built with AVX2 (codec/simd.h), with a kernel of its own for decoding
// short texts (codec/short_avx2.h).
#include "codec/short_avx2.h"
#include "codec/simd.h"

namespace srmcodec {

const Kernels& avx2Kernels() {
  static constexpr Kernels kKernels{decodeShort, encodeShort<false>, encodeShort<true>,
                                    decode,      encode<false>,      encode<true>};
  return kKernels;
}

}  // namespace srmcodec
