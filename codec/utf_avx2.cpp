// The codec's kernels built with AVX2 (codec/simd.h), with kernels of their own for short
// texts (codec/short_avx2.h).
#include "codec/short_avx2.h"
#include "codec/simd.h"

namespace srmcodec {

const Kernels& avx2Kernels() {
  static constexpr Kernels kKernels{decodeShort,
                                    encodeShortInRegisters<false>,
                                    encodeShortInRegisters<true>,
                                    decode,
                                    encode<false>,
                                    encode<true>};
  return kKernels;
}

}  // namespace srmcodec
