// The host's error record: a number, a severity and insertion arguments.
//
// Numbers are unsigned 32-bit values of three kinds: operating-system error numbers (errno
// values, below 0x10000), the library's own numbers (0x56xxxxxx) and database error classes
// (0x16xxxxxx); a failed address lookup carries the resolver's own code, a negative int read
// as its 32-bit pattern (0xfffffffe). message() renders the system's text for an OS number,
// the number and the resolver's text for a resolver code, or a short catalogue text with the
// arguments filled in for the others. A record is a plain value; it belongs to
// one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "host/export.h"

enum HXLE_SeverityLevel : int {
  HXLE_INFORMATIONAL = 0,
  HXLE_MINOR = 1,
  HXLE_MAJOR = 2,
  HXLE_CRITICAL = 3,
};

class SRMHOST_API HXLastError {
 public:
  // Number 0 with informational severity means no error.
  explicit HXLastError(unsigned long number = 0, HXLE_SeverityLevel severity = HXLE_INFORMATIONAL);
  HXLastError(const HXLastError& other);
  HXLastError& operator=(const HXLastError& other);
  ~HXLastError();

  unsigned long number() const { return number_; }
  HXLE_SeverityLevel severity() const { return severity_; }
  bool isInformational() const { return severity_ == HXLE_INFORMATIONAL; }
  bool isMinor() const { return severity_ == HXLE_MINOR; }
  bool isMajor() const { return severity_ == HXLE_MAJOR; }
  bool isCritical() const { return severity_ == HXLE_CRITICAL; }

  // True for a non-zero number below 0x10000, the range of the system's error numbers.
  bool isOSError() const;

  // Each sets severity and number together and keeps the arguments.
  void setInformational(unsigned long number);
  void setMinor(unsigned long number);
  void setMajor(unsigned long number);
  void setCritical(unsigned long number);
  void setNumber(unsigned long number);

  // No error again, with no arguments.
  void clear();

  // Appends an insertion argument; a number is kept as its decimal text. A null text is
  // refused (false).
  bool addArgument(const char* text);
  bool addArgument(unsigned long number);
  const std::vector<std::string>& arguments() const { return arguments_; }

  // The record's text; valid while the record lives and is not changed.
  const char* message() const;

 private:
  void set(unsigned long number, HXLE_SeverityLevel severity);

  unsigned long number_;
  HXLE_SeverityLevel severity_;
  std::vector<std::string> arguments_;
  mutable std::string message_;
  mutable bool rendered_ = false;
};
