// The host's debug log and event log.
//
// Every line goes to log/srm.log below the host home whole, in one write with the lines that
// other threads log at the same moment, so lines from threads and processes never interleave;
// each call returns once its line has reached the kernel. A line carries its time (UTC), the
// program's short name, process id, thread id, job id, level, function name and text, and the
// OS error text where one is given (the README gives the grammar):
//
//   2027-01-03T09:05:35.123456Z srmutil 4711 4712 job=42 lvl=1 CDumpFile::dumpXMLBlob: text
//
// Line breaks inside a text are written as spaces so that one message stays one line. A log
// that cannot be opened or written drops the line and says so once on standard error; opening
// is tried again at most once a second, and a line torn by a short write always ends with a
// line break. The log follows log/srm.log when it is renamed or deleted, and rotates by size
// ([Log] MaxSizeMB and Keep; see the README). Making and dropping an EvDebug costs two stores.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "host/export.h"

class EvDebugFileInstance;  // a named debug log; the library always uses the default one

class SRMHOST_API EvDebug {
 public:
  static constexpr std::int64_t kNoJob = -123456;
  // Follows the format text of a line whose arguments the C library could not render.
  static constexpr char kArgumentsNotRendered[] = " [arguments not rendered]";

  explicit EvDebug(EvDebugFileInstance* instance = nullptr) : instance_(instance) {}
  EvDebug(const EvDebug&) = default;
  EvDebug& operator=(const EvDebug&) = default;
  virtual ~EvDebug();

  // The configured debug level: the administration setting, else SRM_DEBUG_LEVEL (read once
  // per process, and again after clearDebugLevel()), else [Log] DebugLevel of host.conf, else
  // 1. host.conf is looked at at most once a second and read again only when it may have
  // changed, so a change there takes effect within a second; a change through the
  // administration interface takes effect at once. A value that is not a whole number is said
  // once on standard error and in the log, with the level used instead.
  int getDebugLevel() const;

  void setJobId(std::int64_t jobId) { jobId_ = jobId; }
  std::int64_t getJobId() const { return jobId_; }

  // Formats by printf rules and writes one line; does not filter by level. osErrorText, when
  // not null, is appended as data, never read as a format. When the arguments cannot be
  // rendered, the line holds the format text followed by kArgumentsNotRendered.
  void handleMsgEventDebug_NEW(int level, const char* functionName, int reserved,
                               std::int64_t jobId, const char* osErrorText, const char* format,
                               va_list args) __attribute__((format(printf, 7, 0)));

  // Writes a finished text as one line under this object's job id, with no level (shown as
  // "-") and no function name.
  void logMessage(const char* text);

  // Formats and writes one line unless level is above the configured level; a level of -1 or
  // less is always written.
  void DebugLvl(const char* functionName, int level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

 private:
  [[maybe_unused]] EvDebugFileInstance* instance_;
  std::int64_t jobId_ = kNoJob;
};

// The event log: the same lines, kept by the long-lived objects of the library.
class SRMHOST_API EvEvent : public EvDebug {
 public:
  EvEvent() = default;
  ~EvEvent() override;
};
