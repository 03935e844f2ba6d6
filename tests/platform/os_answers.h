// A fixture for the platform functions: a fresh host home, log capture at debug level 1, and
// OS-layer answers that a test chooses, installed through the override table: at the system
// calls where a call gives the answer (memory, os-release, the resolver, the access test), at
// the queries where none can (the Windows-shaped descriptions, names longer than Linux gives).
// Everything is put back at the end of each test.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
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
    std::string releasePath;  // the file that stands for os-release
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

  // sysinfo(2) gives total bytes of memory, in units of pages where it is a whole number of
  // them, else of bytes; error makes it fail.
  static void answerMemory(std::uint64_t total, int error = 0) {
    answers().memory = total;
    answers().memoryError = error;
    srmos::overrides().sysinfo = [](struct sysinfo* out) {
      if (answers().memoryError != 0) {
        errno = answers().memoryError;
        return -1;
      }
      *out = {};
      const std::uint64_t total = answers().memory;
      out->mem_unit = total != 0 && total % 4096 == 0 ? 4096 : 1;
      out->totalram = total / out->mem_unit;
      return 0;
    };
  }

  // Both os-release files hold release's keys (none for a key it does not set); error makes
  // opening either fail.
  void answerOsRelease(const srmos::OsRelease& release, int error = 0) {
    answers().releaseError = error;
    answers().releasePath = (home_ / "os-release").string();
    std::ofstream file(answers().releasePath);
    file << "ID=test\n";
    if (release.name) file << "NAME=" << quoted(*release.name) << "\n";
    if (release.prettyName) file << "PRETTY_NAME=" << quoted(*release.prettyName) << "\n";
    srmos::overrides().open = [](const char* path, int flags, mode_t mode) {
      const std::string name = path;
      if (name != "/etc/os-release" && name != "/usr/lib/os-release") {
        return ::open(path, flags, mode);
      }
      if (answers().releaseError != 0) {
        errno = answers().releaseError;
        return -1;
      }
      return ::open(answers().releasePath.c_str(), flags, mode);
    };
  }
  // A value of os-release in double quotes, its quotes and backslashes escaped.
  static std::string quoted(const std::string& value) {
    std::string text = "\"";
    for (const char c : value) {
      if (c == '"' || c == '\\' || c == '$' || c == '`') text += '\\';
      text += c;
    }
    return text + "\"";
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
    srmos::overrides().gethostbyname_r = [](const char*, hostent* entry, char*, std::size_t,
                                            hostent** found, int* hostError) {
      ++resolverCalls;
      *found = nullptr;
      return hostEntryAnswer(entry, found, hostError);
    };
  }

  // gethostbyname_r's answer: the entry of answers(), or its failure. A resolver code is given
  // as the resolver's own answer (h_errno), an errno value as the call's failure.
  static int hostEntryAnswer(hostent* entry, hostent** found, int* hostError) {
    const int error = answers().hostEntryError;
    if (error > 0) {
      *hostError = NETDB_INTERNAL;
      errno = error;
      return error;
    }
    if (error < 0) {
      *hostError = error == EAI_NONAME   ? HOST_NOT_FOUND
                   : error == EAI_AGAIN  ? TRY_AGAIN
                   : error == EAI_NODATA ? NO_DATA
                                         : NO_RECOVERY;
      return 0;
    }
    // The entry's texts and lists stay where the layer copies them from until the next answer.
    static std::string name;
    static std::vector<std::string> aliases;
    static std::vector<char*> aliasList;
    static std::string address;
    static char* addressList[2];
    const srmos::HostEntry& answer = answers().hostEntry;
    name = answer.officialName;
    aliases = answer.aliases;
    aliasList.clear();
    for (std::string& alias : aliases) aliasList.push_back(alias.data());
    aliasList.push_back(nullptr);
    address = answer.firstAddress;
    addressList[0] = address.data();
    addressList[1] = nullptr;
    entry->h_name = name.data();
    entry->h_aliases = aliasList.data();
    entry->h_addrtype = answer.addressType;
    entry->h_length = answer.addressLength;
    entry->h_addr_list = addressList;
    *found = entry;
    return 0;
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

  // The resolver's address lookups (getaddrinfo) answer addresses, each once per socket type as
  // glibc gives them when no type is asked for, or fail with the resolver's code error; names
  // and texts fail when told to, and otherwise come from the system.
  static void answerAddresses(std::vector<srmos::NetAddress> addresses, int error = 0) {
    answers().addresses = std::move(addresses);
    answers().addressesError = error;
    srmos::overrides().getaddrinfo = [](const char*, const char*, const addrinfo*,
                                        addrinfo** found) {
      ++resolverCalls;
      *found = nullptr;
      if (answers().addressesError != 0) return answers().addressesError;
      addrinfo** next = found;
      for (const srmos::NetAddress& address : answers().addresses) {
        for (const int type : {SOCK_STREAM, SOCK_DGRAM, SOCK_RAW}) {
          *next = addressInfo(address, type);
          next = &(*next)->ai_next;
        }
      }
      return 0;
    };
    srmos::overrides().freeaddrinfo = [](addrinfo* list) {
      while (list != nullptr) {
        addrinfo* const following = list->ai_next;
        delete reinterpret_cast<sockaddr_in6*>(list->ai_addr);
        delete list;
        list = following;
      }
    };
  }
  // One entry of getaddrinfo's list, its address in a sockaddr_in6's room (which holds either
  // family's), made with new as the override of freeaddrinfo deletes it.
  static addrinfo* addressInfo(const srmos::NetAddress& address, int type) {
    auto* storage = new sockaddr_in6{};
    auto* entry = new addrinfo{};
    entry->ai_family = address.family;
    entry->ai_socktype = type;
    entry->ai_addr = reinterpret_cast<sockaddr*>(storage);
    if (address.family == AF_INET) {
      sockaddr_in in{};
      in.sin_family = AF_INET;
      std::memcpy(&in.sin_addr, address.bytes, 4);
      std::memcpy(storage, &in, sizeof in);
      entry->ai_addrlen = sizeof in;
    } else {
      storage->sin6_family = AF_INET6;
      std::memcpy(&storage->sin6_addr, address.bytes, 16);
      storage->sin6_scope_id = address.scopeId;
      entry->ai_addrlen = sizeof *storage;
    }
    return entry;
  }

  // getnameinfo fails with the resolver's code error.
  static void failAddressNames(int error) {
    answers().addressNameError = error;
    srmos::overrides().getnameinfo = [](const sockaddr*, socklen_t, char*, socklen_t, char*,
                                        socklen_t, int) { return answers().addressNameError; };
  }

  // inet_ntop fails with the errno value error.
  static void failAddressTexts(int error) {
    answers().addressTextError = error;
    srmos::overrides().inet_ntop = [](int, const void*, char*, socklen_t) -> const char* {
      errno = answers().addressTextError;
      return nullptr;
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
