// The inline level test of the logger's C-string forms (srm/diagnostics.h): how a refused line
// costs one load and one comparison. Nothing here is for a caller to use.
//
// The test reads gateLevel_, the process's debug level once it has been read from the host and
// the largest int until then, so that a first line always goes out of line, where the host
// level is read (writeLineOf, writeTextOf). GCC inlines the forms at the call and forwards the
// arguments as they are, which the call's own format attribute has checked; other compilers
// forward them through a va_list, after the same test.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "srm/diagnostics.h"

inline bool SRMLoggerTraits::refuses(int level) {
  return level > gateLevel_.load(std::memory_order_relaxed);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
[[gnu::always_inline]] inline void SRMLoggerTraits::message(int level, const char* functionName,
                                                            unsigned long osError,
                                                            const char* format, ...) const {
  if (!refuses(level)) {
    writeLineOf(level, functionName, &osError, format, __builtin_va_arg_pack());
  }
}
[[gnu::always_inline]] inline void SRMLoggerTraits::message(int level, const char* functionName,
                                                            const char* format, ...) const {
  if (!refuses(level)) {
    writeLineOf(level, functionName, nullptr, format, __builtin_va_arg_pack());
  }
}
[[gnu::always_inline]] inline void SRMLoggerTraits::messageOfSize(std::uint64_t bufferSize,
                                                                  int level,
                                                                  const char* functionName,
                                                                  const char* format, ...) const {
  if (!refuses(level)) {
    writeTextOf(bufferSize, level, functionName, format, __builtin_va_arg_pack());
  }
}
#pragma GCC diagnostic pop
#else
inline void SRMLoggerTraits::message(int level, const char* functionName, unsigned long osError,
                                     const char* format, ...) const {
  if (refuses(level)) return;
  va_list args;
  va_start(args, format);
  writeLineOfV(level, functionName, &osError, format, args);
  va_end(args);
}
inline void SRMLoggerTraits::message(int level, const char* functionName, const char* format,
                                     ...) const {
  if (refuses(level)) return;
  va_list args;
  va_start(args, format);
  writeLineOfV(level, functionName, nullptr, format, args);
  va_end(args);
}
inline void SRMLoggerTraits::messageOfSize(std::uint64_t bufferSize, int level,
                                           const char* functionName, const char* format,
                                           ...) const {
  if (refuses(level)) return;
  va_list args;
  va_start(args, format);
  writeTextOfV(bufferSize, level, functionName, format, args);
  va_end(args);
}
#endif
