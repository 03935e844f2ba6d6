// Test helpers for the codec's vector paths: every path, oldest first, and its name for the
// tests that run on each.
#pragma once

#include <string>

#include "codec/vectorpath.h"

inline constexpr srmcodec::VectorPath kVectorPaths[] = {
    srmcodec::VectorPath::kSSE2, srmcodec::VectorPath::kSSSE3, srmcodec::VectorPath::kAVX2,
    srmcodec::VectorPath::kAVX512};

inline std::string vectorPathName(srmcodec::VectorPath path) {
  switch (path) {
    case srmcodec::VectorPath::kSSE2:
      return "SSE2";
    case srmcodec::VectorPath::kSSSE3:
      return "SSSE3";
    case srmcodec::VectorPath::kAVX2:
      return "AVX2";
    case srmcodec::VectorPath::kAVX512:
      return "AVX512";
  }
  return "unknown";
}
