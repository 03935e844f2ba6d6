// The operating-system layer: every query the host and the library make of the system.
//
// This is the only code that includes the system's own headers. Each function gives the
// Linux answer unless a test has installed an override for it (os/overrides.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "host/export.h"

namespace srmos {

// Thread and process identity. The thread id is gettid(), read once per thread; the process
// id is read once per process. A forked child reads both again.
SRMHOST_API std::uint32_t currentThreadId();
SRMHOST_API std::uint32_t processId();

// The calling thread's last OS error (errno) and the system's text for a number.
SRMHOST_API int lastError();
SRMHOST_API void setLastError(int number);
SRMHOST_API std::string errorText(int number);

// Files of the host. Each answers 0 or the errno value of the failure.
SRMHOST_API int makeDirectories(const std::string& path);         // like mkdir -p, mode 0755
SRMHOST_API int openForAppend(const std::string& path, int* fd);  // created 0644, close-on-exec
SRMHOST_API int writeData(int fd, const void* data, std::size_t size);  // one write; short is EIO
SRMHOST_API void closeFile(int fd);
// The file's modification time in nanoseconds since the epoch; false when it cannot be read.
SRMHOST_API bool modificationTime(const std::string& path, std::int64_t* nanoseconds);

// This machine's host name (gethostname). Answers 0 or the errno value of the failure.
SRMHOST_API int hostName(std::string* name);

// Clocks.
struct WallTime {
  std::int64_t seconds;
  std::int32_t nanoseconds;
};
SRMHOST_API WallTime wallClock();
SRMHOST_API std::int64_t monotonicMilliseconds();
// The local breakdown of a time under the zone as it is set now (see refreshTimeZone); false
// when there is none.
SRMHOST_API bool localTime(std::int64_t seconds, std::tm* out);

// Time zone: the zone the C runtime uses, from TZ or else the system zone file.
struct ZoneReading {
  std::int32_t bias;          // seconds: UTC = local standard time + bias (positive west)
  bool daylightInEffect;      // at the moment of the call, by wallClock()
  std::int32_t daylightBias;  // seconds added to bias while daylight time is in effect, else 0
};
// Takes up a change of TZ at once and a change of the system zone file within a second (the C
// runtime opens that file again at every look, which costs several system calls).
SRMHOST_API void refreshTimeZone();
// The zone after a refresh. Standard time is the smaller of the offsets in force in January
// and July of the current year where the runtime's rules call the larger one standard time
// (negative daylight saving), else the rules' own. With daylight false the clock gives only the
// year: daylightInEffect is false and daylightBias 0. Answers 0 or the errno value of a failed
// reading.
SRMHOST_API int readTimeZone(bool daylight, ZoneReading* out);
// The runtime's names of standard and daylight time after a refresh, swapped where its rules
// give daylight saving a negative offset; false when it has none.
SRMHOST_API bool timeZoneNames(std::string* standardName, std::string* daylightName);

// Text conversion. UTF-16 (one code unit per wchar_t; a wchar_t above 0xFFFF is taken as that
// code point) to UTF-8, shaped like the system's converter: with a null out it answers the
// number of bytes the UTF-8 form of in[0, length) needs; otherwise it converts into out, which
// holds capacity bytes, and answers the number written. No NUL is added; a NUL in the input is
// converted like any character. 0 answers an empty input or a failure: a null in, malformed
// input (a lone surrogate, a value above U+10FFFF) or an out too small, which may then hold
// part of the text.
SRMHOST_API std::size_t wideCharToUTF8(const wchar_t* in, std::size_t length, char* out,
                                       std::size_t capacity);

// The vector instruction sets that the text codec can use, oldest first: SSE2 (the portable
// path where there is none), SSSE3 and AVX2.
enum class VectorPath { kSSE2, kSSSE3, kAVX2 };
// The newest of them that this processor runs, as it reports itself (read once). The codec
// never takes a newer one than that, whatever an override answers.
SRMHOST_API VectorPath vectorPath();

}  // namespace srmos
