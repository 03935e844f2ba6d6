// Diagnostics: the library's error record and its database error classes, its logger, and the
// job id that every log line of a thread carries.
//
// SRMErrorTraits pairs a host error record (number, severity, insertion arguments) with a
// free text. Severities are ints: 0 informational, 1 minor, 2 major, 3 critical; number 0
// with informational severity means no error. Every setter replaces the previous error.
//
// SRMLoggerTraits writes lines through the host debug log when their level is at most the
// process's debug level, which is read from the host once per process. Each line carries a job
// id: the logger's own, else the calling thread's (setJobIDForCurrentThread), else the
// process-wide one (SRMLoggerTraits::setJobID), else SRM_NO_JOB_ID. Every function and class of
// this header may be used from any thread; an object belongs to one thread at a time.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "host/critsec.h"
#include "host/debuglog.h"
#include "host/interfaces.h"
#include "host/lasterror.h"
#include "srm/export.h"

// The library's own error numbers.
constexpr unsigned int SRM_ERROR_INVALID_ARGUMENT = 0x56000002;
constexpr unsigned int SRM_ERROR_INSUFFICIENT_MEMORY = 0x56000003;
constexpr unsigned int SRM_ERROR_FILE_NOT_FOUND = 0x56000004;
constexpr unsigned int SRM_ERROR_API_CALL_FAILED = 0x56000006;

// Database error classes, as setDbError stores them.
constexpr unsigned int SRM_DB_ERROR_ROW_NOT_FOUND = 0x16000001;
constexpr unsigned int SRM_DB_ERROR_DUPLICATE_ROW = 0x16000005;  // also too many rows
constexpr unsigned int SRM_DB_ERROR_DEADLOCK = 0x1600000b;
constexpr unsigned int SRM_DB_ERROR_LOCK_TIMEOUT = 0x1600000c;
constexpr unsigned int SRM_DB_ERROR_CONSTRAINT_VIOLATION = 0x1600000f;
constexpr unsigned int SRM_DB_ERROR_OTHER = 0x16000014;  // the native number is the argument
constexpr unsigned int SRM_DB_ERROR_OUT_OF_DISK_SPACE = 0x16000025;

class SRM_API SRMErrorTraits : public KaErrorTraits {
 public:
  SRMErrorTraits();
  SRMErrorTraits(unsigned long number, HXLE_SeverityLevel severity);
  SRMErrorTraits(const SRMErrorTraits& other);
  SRMErrorTraits& operator=(const SRMErrorTraits& other);
  virtual ~SRMErrorTraits();

  // Tests of this object's own record.
  virtual bool isInformational() const;
  virtual bool isMinor() const;
  virtual bool isMajor() const;
  virtual bool isCritical() const;
  virtual bool isOSError() const;
  // The number of lastError()'s record: a class that overrides lastError() redirects it.
  virtual unsigned int errorID() const;
  virtual int severity() const;

  // Each clears the previous error, then sets severity and number; the text is empty after.
  // The OS variants are the same operations.
  virtual void setInformational(unsigned long number);
  virtual void setMinor(unsigned long number);
  virtual void setOSMinor(unsigned long number);
  virtual void setMajor(unsigned long number);
  virtual void setOSMajor(unsigned long number);
  virtual void setCritical(unsigned long number);
  virtual void setOSCritical(unsigned long number);

  // Sets number and text with a severity of 0 to 3. Any other severity throws
  // KaException("Unsupported severity!", source) and leaves the object cleared.
  virtual void setTextError(unsigned int number, const std::string& text, const std::string& source,
                            int severity);
  virtual const std::string textMessage() const;

  // The library's own errors. The severity is stored as given, unchecked.
  virtual void setInvalidArgumentError(int severity);
  virtual void setInsufficientMemoryError(int severity);
  virtual void setFileNotFoundError(const std::string& fileName, int severity);
  virtual void clear();
  virtual void setAPICallError(const std::string& first, const std::string& second, int severity);

  // The object itself.
  virtual const SRMErrorTraits& lastError() const;
  virtual SRMErrorTraits& setLastError();

  // This object's host record: number, severity, arguments and message().
  const HXLastError& hostError() const { return error_; }

  // Maps a native database error number to a database error class (0 is no error, whatever
  // the severity). An unsupported severity throws as setTextError does.
  void setDbError(unsigned int dbError, int severity, const std::string& source);
  bool isSRMError(unsigned int number) const;
  bool isSRMErrorRowNotFound() const;
  bool isSRMErrorDuplicateRow() const;
  bool isSRMErrorTooManyRows() const;
  bool isSRMErrorDBDeadLock() const;
  bool isSRMErrorDBLockTimeout() const;
  bool isSRMErrorConstraintViolation() const;
  bool isSRMErrorOutOfDiskSpace() const;

 private:
  void init();
  void setLibraryError(unsigned long number, int severity);
  // Whether errorID() falls in the database facility (0x16).
  bool isDbError() const;

  HXLastError error_;
  std::string text_;
};

// The job id of a line, a thread or a process when no job is known.
constexpr std::int64_t SRM_NO_JOB_ID = EvDebug::kNoJob;

// The calling thread's job id, kept in a process-wide table keyed by the OS thread id. An entry
// stays when its thread ends, so a thread that is given a reused id finds it.
SRM_API void setJobIDForCurrentThread(std::int64_t jobId);
// SRM_NO_JOB_ID for a thread that never set one or was reset.
SRM_API std::int64_t getJobIDForCurrentThread();
SRM_API void resetJobIDForCurrentThread();
// Tags ev with the calling thread's job id.
SRM_API void setJobIDForCurrentThread(EvDebug& ev);

// Sets the calling thread's job id for its scope and resets it at the end, whatever the thread
// had before, whichever constructor was used: an inner monitor's end also ends the outer one's
// id. Ids are unsigned 32-bit and are never read as negative; of a wider unsigned long only the
// low 32 bits count.
class SRM_API SRMJobIDForCurrentThreadMonitor {
 public:
  SRMJobIDForCurrentThreadMonitor();  // leaves the job id as it is until the end
  explicit SRMJobIDForCurrentThreadMonitor(unsigned long jobId);
  SRMJobIDForCurrentThreadMonitor(const SRMJobIDForCurrentThreadMonitor&) = default;
  // Does nothing: the thread's job id is not the monitor's to copy.
  SRMJobIDForCurrentThreadMonitor& operator=(const SRMJobIDForCurrentThreadMonitor& other);
  ~SRMJobIDForCurrentThreadMonitor();

  void setJobID(unsigned long jobId);
};

// The host lock interface over a re-entrant HxCriticalSection; flag and results are the
// section's own.
class SRM_API SRMCriticalSectionTraits : public KaCriticalSectionTraits {
 public:
  SRMCriticalSectionTraits();
  ~SRMCriticalSectionTraits() override;

  bool enter(bool wait) override;
  void leave() override;
  bool locked() override;

 private:
  HxCriticalSection section_;
};

// Records about one synchronisation object as the host's monitoring reports them: plain values
// that copy whole. lastTimeAcquired is the host's signed 64-bit time stamp of the last
// acquisition.
struct MDEvent {
  std::uint64_t objectId = 0;
  std::uint32_t lastThreadId = 0;  // the thread that acquired it last
  std::int64_t lastTimeAcquired = 0;

  MDEvent() = default;
  MDEvent(const MDEvent&) = default;
  MDEvent& operator=(const MDEvent& other) = default;
  std::int64_t getLastTimeAcquired() const { return lastTimeAcquired; }
};

struct MDLock {
  std::uint64_t objectId = 0;
  std::uint32_t lastThreadId = 0;
  std::int64_t lastTimeAcquired = 0;

  std::int64_t getLastTimeAcquired() const { return lastTimeAcquired; }
};

struct MDMutex {
  std::uint64_t objectId = 0;
  std::uint32_t lastThreadId = 0;
  std::int64_t lastTimeAcquired = 0;

  MDMutex() = default;
  MDMutex(const MDMutex&) = default;
  MDMutex& operator=(const MDMutex& other) = default;
  std::int64_t getLastTimeAcquired() const { return lastTimeAcquired; }
};

// The library's logger. Make one (a temporary will do) and call message. Levels: a smaller
// number is more important; the library's own lines use 0 for failures and 1 for notable
// results. A refused line touches nothing but the level; logging never throws.
//
// The formats are printf formats, checked at compile time through the format attributes: build
// with -Wformat=2 and pass outside text as an argument ("%s"), never as the format.
class SRM_API SRMLoggerTraits : public KaLoggerTraits {
 public:
  // Inline, so that a logger made for one message costs no call of its own.
  SRMLoggerTraits() : localJobId_(0) {}
  // A local job id of 0 or less means none.
  SRMLoggerTraits(std::int64_t jobId) : localJobId_(jobId) {}
  SRMLoggerTraits(const SRMLoggerTraits& other) = default;
  SRMLoggerTraits& operator=(const SRMLoggerTraits& other) = default;
  ~SRMLoggerTraits() override = default;

  // One line with the system's text of osError (read as a major error of the host record).
  virtual void message(int level, const std::string& functionName, unsigned long osError,
                       const char* format, ...) const __attribute__((format(printf, 5, 6)));
  virtual void message(int level, const std::string& functionName, const char* format, ...) const
      __attribute__((format(printf, 4, 5)));
  // Formats into a buffer of bufferSize bytes, the NUL included, and writes the text alone:
  // no level, no function name (the level only gates). A longer text is cut to fit.
  // Arguments that cannot be rendered leave the format text followed by
  // EvDebug::kArgumentsNotRendered, as the other forms write it.
  virtual void messageOfSize(std::uint64_t bufferSize, int level, const std::string& functionName,
                             const char* format, ...) const __attribute__((format(printf, 5, 6)));
  virtual std::uint64_t getDefaultBufferSize() const;  // 4096

  // The same with the function name as a C string (a literal, say), kept as the caller's
  // pointer. A refused line costs the caller one load and one comparison, inline, and makes,
  // copies and calls nothing, whatever the name's length. These are not virtual; in a class
  // derived from this one, a line that passes the level test is handed with its text rendered
  // (as "%s") to the virtual form above, so that an override sees every line written.
  void message(int level, const char* functionName, unsigned long osError, const char* format,
               ...) const __attribute__((format(printf, 5, 6)));
  void message(int level, const char* functionName, const char* format, ...) const
      __attribute__((format(printf, 4, 5)));
  void messageOfSize(std::uint64_t bufferSize, int level, const char* functionName,
                     const char* format, ...) const __attribute__((format(printf, 5, 6)));

  void setLocalJobID(std::int64_t jobId) { localJobId_ = jobId; }
  std::int64_t getLocalJobID() const { return localJobId_; }

  // The process's debug level, read from the host at the first call of this or of a line.
  static int getDebugLevel();
  // Whether the level is at most 0, 1 or 2. They never read the host level: before the first
  // read they answer from the initial level 0.
  static bool level0();
  static bool level1();
  static bool level2();
  // Sets the process-wide job id and logs it; 0 keeps the earlier id and logs "Undefined jobId".
  // The id is never cleared.
  static void setJobID(std::int64_t jobId);

 private:
  // The level gate and the writing of lines, described where they are defined
  // (srm/detail/loggergate.h, diagnostics/logger.cpp).
  static bool refuses(int level);
  SRM_LOCAL static inline bool isDebugLevel(int level);
  SRM_LOCAL static void setDebugLevel(int level);
  SRM_LOCAL static void setJobID(EvDebug& ev);
  SRM_LOCAL void setEvDebugJobID(EvDebug& ev) const;
  SRM_LOCAL void writeLine(int level, const char* functionName, const unsigned long* osError,
                           const char* format, va_list args) const
      __attribute__((format(printf, 5, 0)));
  SRM_LOCAL void writeText(std::uint64_t bufferSize, const char* format, va_list args) const
      __attribute__((format(printf, 3, 0)));
  SRM_LOCAL bool ofDerivedClass() const;
  void writeLineOf(int level, const char* functionName, const unsigned long* osError,
                   const char* format, ...) const __attribute__((format(printf, 5, 6)));
  void writeLineOfV(int level, const char* functionName, const unsigned long* osError,
                    const char* format, va_list args) const __attribute__((format(printf, 5, 0)));
  void writeTextOf(std::uint64_t bufferSize, int level, const char* functionName,
                   const char* format, ...) const __attribute__((format(printf, 5, 6)));
  void writeTextOfV(std::uint64_t bufferSize, int level, const char* functionName,
                    const char* format, va_list args) const __attribute__((format(printf, 5, 0)));

  std::int64_t localJobId_;

  static std::atomic<int> gateLevel_;
  SRM_LOCAL static std::atomic<int> debugLevel_;
  SRM_LOCAL static std::atomic<bool> bDebugLevel_;
  SRM_LOCAL static std::atomic<std::int64_t> jobId_;
};

// The inline level test of the C-string forms.
#include "srm/detail/loggergate.h"
