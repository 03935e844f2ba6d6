// Platform information: facts about the host and thin operating-system services.
//
// Every function runs on the caller's thread, keeps no state of its own and may be called from
// any thread. Results are true on success; failures are reported through the error argument:
// an HXLastError* that may be null (then nothing is reported) or an int& that receives an
// error number on failure only. Error numbers are OS numbers (errno; for the resolver, its own
// codes as 32-bit patterns, see host/ipaddr.h) or the library's 0x56000002 invalid argument and
// 0x56000004 file not found.
//
// Clock and time zone. The zone is the one the C runtime uses: TZ when set, else the system
// zone. A change of TZ is seen by the next call, a change of the system zone file within a
// second. Every function may be called from any thread; the names request re-reads the
// runtime's process-wide zone settings first.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/lasterror.h"
#include "srm/export.h"

// The host's time zone, with the biases in seconds.
struct TimeZone_t {
  std::string standardName;  // empty when the runtime has none
  std::string daylightName;
  std::int32_t bias = 0;          // UTC = local standard time + bias; positive west of Greenwich
  bool daylightInEffect = false;  // at the moment of the reading
  std::int32_t daylightBias = 0;  // added to bias while daylight time is in effect, else 0
};

// The standard offset of local time east of UTC in seconds (minus the bias), daylight time
// not considered; 0 when the zone cannot be read.
SRM_API std::int32_t platformTimezone();

// The runtime's names of standard and daylight time. Both outputs are assigned only when both
// names can be had in at most 249 characters; otherwise both keep their values.
SRM_API void platformTZName(std::string& standardName, std::string& daylightName);

// Fills zone: biases from the zone query, names from platformTZName. When the zone cannot be
// read, answers false with setCritical(OS error number) on error (when not null) and leaves
// zone untouched.
SRM_API bool platformGetTimeZone(TimeZone_t& zone, HXLastError* error);

// Seconds since 1970-01-01 00:00:00 UTC, also stored through out when it is not null.
SRM_API std::int64_t platformTime(std::int64_t* out);

// ---- Files and OS errors -------------------------------------------------------------------
//
// Paths are used as given; one with a NUL byte inside is refused, since the system would see
// only the part before it.

// The calling thread's last OS error number (errno). Read it on the thread that failed, before
// another call can change it.
SRM_API unsigned int platformGetLastError();

// Whether path can be accessed in mode: 0 existence, 2 write, 4 read, 6 read and write, by the
// real user. On failure, when error is not null: critical 0x56000002 for an empty path or one
// that is not valid UTF-16, critical 0x56000004 for a missing file, else critical with the OS
// number.
SRM_API bool platformAccessW(const std::wstring& path, int mode, HXLastError* error);

// Creates or truncates path and writes all of content. A stream error while writing or while
// flushing at the end stores the stream's error indicator (non-zero) in error; a failed close
// stores the OS number. When path cannot be opened the answer is false with error untouched.
// A failed write may leave a partly written file.
SRM_API bool platformWriteEntireFileContent(const std::string& path, const std::string& content,
                                            int& error);

// Appends the file's text to contents (which is not cleared), read in chunks of at most 32768
// bytes; of each chunk only the bytes before its first NUL byte are appended. A stream error
// stores the stream's error indicator (non-zero) in error and leaves the chunks appended
// before it. A file that cannot be queried, opened or held in memory gives false with error
// untouched.
SRM_API bool platformReadEntireFileContents(const std::string& path, std::string& contents,
                                            int& error);

// The system's text for an OS error number or a resolver code, as the system words it (without
// a line end). False, text untouched, when the system has no message for code.
SRM_API bool winGetOSErrorMessage(unsigned long code, std::string& text);
