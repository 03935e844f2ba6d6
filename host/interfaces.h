// Interface bases and the exception class that the host gives its components.
//
// KaLoggerTraits, KaErrorTraits and KaCriticalSectionTraits are the polymorphic bases of the
// library's logger, error record and lock; KaException is the one exception the host and the
// library throw for misuse, by value, with a message and the name of the throwing function.
#pragma once

#include <exception>
#include <string>

#include "host/export.h"

class SRMHOST_API KaLoggerTraits {
 public:
  KaLoggerTraits() = default;
  KaLoggerTraits(const KaLoggerTraits&) = default;
  KaLoggerTraits& operator=(const KaLoggerTraits&) = default;
  virtual ~KaLoggerTraits() = default;
};

class SRMHOST_API KaErrorTraits {
 public:
  KaErrorTraits() = default;
  KaErrorTraits(const KaErrorTraits&) = default;
  KaErrorTraits& operator=(const KaErrorTraits&) = default;
  virtual ~KaErrorTraits();

  // The numeric values the derived record uses for each severity.
  void setSeverityLevels(int informational, int minor, int major, int critical);
  int informationalLevel() const { return informational_; }
  int minorLevel() const { return minor_; }
  int majorLevel() const { return major_; }
  int criticalLevel() const { return critical_; }

 private:
  int informational_ = 0;
  int minor_ = 0;
  int major_ = 0;
  int critical_ = 0;
};

// A lock as the host's components see it; enter(wait) answers whether the lock was taken.
class SRMHOST_API KaCriticalSectionTraits {
 public:
  KaCriticalSectionTraits() = default;
  KaCriticalSectionTraits(const KaCriticalSectionTraits&) = delete;
  KaCriticalSectionTraits& operator=(const KaCriticalSectionTraits&) = delete;
  virtual ~KaCriticalSectionTraits();

  virtual bool enter(bool wait) = 0;
  virtual void leave() = 0;
  virtual bool locked() = 0;
};

// Thrown by value for misuse. what() answers the message.
class SRMHOST_API KaException : public std::exception {
 public:
  KaException(const std::string& message, const std::string& where);

  const std::string& message() const noexcept { return message_; }
  const std::string& where() const noexcept { return where_; }
  const char* what() const noexcept override;

 private:
  std::string message_;
  std::string where_;
};
