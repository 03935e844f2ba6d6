// The vector instruction sets that the text codec chooses among.
#pragma once

namespace srmcodec {

// The vector instruction sets that the text codec can use, oldest first: SSE2 (the portable
// path where there is none), SSSE3, AVX2, and AVX-512 with leading-zero counts, byte and word
// operations, 128- and 256-bit forms, byte permutes and byte compress (AVX-512 F, CD, BW, VL,
// VBMI and VBMI2, with BMI2 and POPCNT).
enum class VectorPath { kSSE2, kSSSE3, kAVX2, kAVX512 };

}  // namespace srmcodec
