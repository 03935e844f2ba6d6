// A fixture for the platform functions: a fresh host home, log capture at debug level 1, and
// OS-layer answers that a test chooses, installed through the override table. Everything is
// put back at the end of each test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/admin.h"
#include "os/overrides.h"
#include "support/temp_home.h"

class PlatformTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    srmhost::admin::setDebugLevel(1);
    srmhost::admin::startLogCapture();
    answers() = Answers();
    resolverCalls = 0;
    accessCalls = 0;
  }

  void TearDown() override {
    srmos::resetOverrides();
    srmhost::admin::stopLogCapture();
    srmhost::admin::clearConfigValues();
    TempHomeTest::TearDown();
  }

  // What the installed overrides answer; a non-zero error makes a query fail with it.
  struct Answers {
    srmos::ExtendedVersionRecord version;
    int extendedVersionError = 0;
    int versionError = 0;
    srmos::SystemInfo system;
    std::uint64_t memory = 0;
    int memoryError = 0;
    int r2Metric = 0;
    srmos::OsRelease release;
    int releaseError = 0;
    std::string hostName = "host.example.com";
    int hostNameError = 0;
    std::string computerName = "HOST";
    int computerNameError = 0;
    int socketsError = 0;
    srmos::HostEntry hostEntry;
    int hostEntryError = 0;
    std::vector<srmos::NetAddress> addresses;
    int addressesError = 0;
    int addressNameError = 0;
    int addressTextError = 0;
    int accessError = 0;
  };
  static Answers& answers() {
    static Answers kept;
    return kept;
  }
  // How often an overridden resolver query (or access test) was asked since the test began.
  static inline std::atomic<int> resolverCalls{0};
  static inline std::atomic<int> accessCalls{0};

  // The version queries answer version, the extended one failing when extendedError is set.
  static void answerVersion(const srmos::ExtendedVersionRecord& version, int extendedError = 0) {
    answers().version = version;
    answers().extendedVersionError = extendedError;
    srmos::overrides().versionRecord = [](srmos::VersionRecord* out) {
      if (answers().versionError != 0) return answers().versionError;
      *out = answers().version;
      return 0;
    };
    srmos::overrides().extendedVersionRecord = [](srmos::ExtendedVersionRecord* out) {
      if (answers().extendedVersionError != 0) return answers().extendedVersionError;
      *out = answers().version;
      return 0;
    };
    srmos::overrides().systemMetric = [](int index) {
      return index == 89 ? answers().r2Metric : 0;
    };
  }

  static void answerSystem(const srmos::SystemInfo& system) {
    answers().system = system;
    srmos::overrides().systemInfo = [] { return answers().system; };
  }

  static void answerMemory(std::uint64_t total, int error = 0) {
    answers().memory = total;
    answers().memoryError = error;
    srmos::overrides().physicalMemory = [](std::uint64_t* bytes) {
      if (answers().memoryError != 0) return answers().memoryError;
      *bytes = answers().memory;
      return 0;
    };
  }

  static void answerOsRelease(const srmos::OsRelease& release, int error = 0) {
    answers().release = release;
    answers().releaseError = error;
    srmos::overrides().osRelease = [](srmos::OsRelease* out) {
      if (answers().releaseError != 0) return answers().releaseError;
      *out = answers().release;
      return 0;
    };
  }

  // This host's name and computer name, and the host entry that every name has.
  static void answerNames() {
    srmos::overrides().hostName = [](std::string* name) {
      if (answers().hostNameError != 0) return answers().hostNameError;
      *name = answers().hostName;
      return 0;
    };
    srmos::overrides().computerName = [](std::string* name) {
      if (answers().computerNameError != 0) return answers().computerNameError;
      *name = answers().computerName;
      return 0;
    };
    srmos::overrides().startSockets = [] { return answers().socketsError; };
    srmos::overrides().hostEntry = [](const std::string&, srmos::HostEntry* out) {
      ++resolverCalls;
      if (answers().hostEntryError != 0) return answers().hostEntryError;
      *out = answers().hostEntry;
      return 0;
    };
  }

  // A host entry of IPv4 type with the given address bytes.
  static srmos::HostEntry entryWithAddress(const std::string& bytes,
                                           std::vector<std::string> aliases = {}) {
    srmos::HostEntry entry;
    entry.officialName = "host.example.com";
    entry.aliases = std::move(aliases);
    entry.addressType = 2;
    entry.addressLength = static_cast<int>(bytes.size());
    entry.firstAddress = bytes;
    return entry;
  }

  // The resolver's address lookups answer addresses; names and texts fail when told to, and
  // otherwise come from the system.
  static void answerAddresses(std::vector<srmos::NetAddress> addresses, int error = 0) {
    answers().addresses = std::move(addresses);
    answers().addressesError = error;
    srmos::overrides().resolveAddresses = [](const std::string&, int,
                                             std::vector<srmos::NetAddress>* out) {
      ++resolverCalls;
      if (answers().addressesError != 0) return answers().addressesError;
      *out = answers().addresses;
      return 0;
    };
  }

  static void failAddressNames(int error) {
    answers().addressNameError = error;
    srmos::overrides().addressName = [](const srmos::NetAddress&, std::size_t, std::string*) {
      return answers().addressNameError;
    };
  }

  static void failAddressTexts(int error) {
    answers().addressTextError = error;
    srmos::overrides().addressText = [](const srmos::NetAddress&, std::string*) {
      return answers().addressTextError;
    };
  }

  static srmos::NetAddress ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    srmos::NetAddress address;
    address.family = srmos::kFamilyIPv4;
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
  }

  static std::vector<srmhost::admin::LogLine> logged() {
    return srmhost::admin::capturedLogLines();
  }
};
