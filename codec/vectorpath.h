// The vector instruction sets that the text codec chooses among.
#pragma once

namespace srmcodec {

// The vector instruction sets that the text codec can use, oldest first: SSE2 (the portable
// path where there is none), SSSE3 and AVX2.
enum class VectorPath { kSSE2, kSSSE3, kAVX2 };

}  // namespace srmcodec
