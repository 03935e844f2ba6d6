// The host's application manager and the subclients' directories.
//
// Both answer from the application registry (host/admin.h): applications.conf below the host
// home, read again whenever it changes, and the applications registered through the
// administration interface, which come first. An application is named by two numbers; a pair
// that is not registered has no type object, no subclient and no directory, and a number
// beyond 32 bits names no application. Every trailing void* is accepted for the host's
// signatures and has no effect. Each lookup reads the registry as it is at that moment; the
// objects handed out keep what they were given. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/export.h"

// A subclient as the registry gave it.
class SRMHOST_API Subclient {
 public:
  Subclient(std::uint32_t id, std::uint32_t options) : id_(id), options_(options) {}

  // The subclient's number; 0 is no subclient.
  unsigned long getId() const { return id_; }
  // Writes the subclient's data-collection option bits and answers non-zero.
  int getSRMDataCollectionOptions(unsigned long& options, void* reserved) const;

 private:
  std::uint32_t id_;
  std::uint32_t options_;
};

// An application type as the registry gave it.
class SRMHOST_API HXApplicationType {
 public:
  HXApplicationType(std::uint32_t type, bool dataCollection)
      : type_(type), dataCollection_(dataCollection) {}

  // The application type number, as getAppType numbers it.
  int getType() const { return static_cast<int>(type_); }
  // Writes whether the type enables data collection and answers non-zero.
  int isSRMdataCollectionEnabled(bool& enabled, void* reserved) const;

 private:
  std::uint32_t type_;
  bool dataCollection_;
};

// The application of one pair of numbers. The objects it hands out belong to it and live as
// long as it does.
class SRMHOST_API ApplicationId {
 public:
  ApplicationId(unsigned long first, unsigned long second) : first_(first), second_(second) {}
  ApplicationId(const ApplicationId&) = delete;
  ApplicationId& operator=(const ApplicationId&) = delete;
  virtual ~ApplicationId();

  // Writes the application type number and answers non-zero; answers 0 and writes nothing
  // when the pair has no type.
  int getAppType(unsigned long& type, void* reserved);
  // The subclient, or null when the pair has none.
  Subclient* getSubclient(void* reserved);
  // The application type object, or null when the pair has no type.
  HXApplicationType* getApplicationType(void* reserved);

 private:
  unsigned long first_;
  unsigned long second_;
  std::vector<std::unique_ptr<Subclient>> subclients_;
  std::vector<std::unique_ptr<HXApplicationType>> types_;
};

// Writes the directory of the pair's subclient into buffer, NUL-terminated, and answers
// non-zero. buffer must hold 1025 bytes. Answers 0 and leaves buffer as it was when the pair
// has no directory or its directory is longer than 1024 bytes.
SRMHOST_API int GetSubclientDir(unsigned int first, unsigned int second, char* buffer);
