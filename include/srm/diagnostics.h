// Diagnostics: the library's error record and its database error classes.
//
// SRMErrorTraits pairs a host error record (number, severity, insertion arguments) with a
// free text. Severities are ints: 0 informational, 1 minor, 2 major, 3 critical; number 0
// with informational severity means no error. Every setter replaces the previous error. An
// object belongs to one thread at a time.
#pragma once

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
  virtual void setTextError(unsigned int number, const std::string& text,
                            const std::string& source, int severity);
  virtual const std::string textMessage() const;

  // The library's own errors. The severity is stored as given, unchecked.
  virtual void setInvalidArgumentError(int severity);
  virtual void setInsufficientMemoryError(int severity);
  virtual void setFileNotFoundError(const std::string& fileName, int severity);
  virtual void clear();
  virtual void setAPICallError(const std::string& first, const std::string& second,
                               int severity);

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
