// The one writer behind every debug-log line of the process.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace srmhost {

// Writes one line and returns once it has reached the kernel, or has been dropped by a failed
// write. level may be LogLine::kNoLevel; function and osErrorText may be null.
void writeLogLine(int level, const char* function, std::int64_t jobId, const char* text,
                  std::size_t textLength, const char* osErrorText);
// The same with the text formatted by printf rules (format may be null: an empty text). Arguments
// that the C library cannot render leave the format text, followed by
// EvDebug::kArgumentsNotRendered.
void writeFormattedLogLine(int level, const char* function, std::int64_t jobId,
                           const char* osErrorText, const char* format, va_list args)
    __attribute__((format(printf, 5, 0)));

// Forget the open log so that the next line opens the log of the current home; the earlier
// home's descriptor is closed at once, or by the write under way when it ends.
void switchLogToCurrentHome();

}  // namespace srmhost
