// A subclient directory of dump files in a fresh host home, for one test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/admin.h"
#include "os/overrides.h"
#include "srm/dumpfiles.h"
#include "support/temp_home.h"

class DumpDirTest : public TempHomeTest {
 protected:
  // The application (7, 33): type 605 ("SRMUxFSDump"), subclient 12, directory dir_.
  static constexpr unsigned long kFirst = 7;
  static constexpr unsigned long kSecond = 33;
  // Equal to the subclient number but independent of it: itr(kCurrentJob, 1) gives
  // SRMUxFSDump_SC_12_JOB_12_ITR_1.txt, where the first 12 is the subclient and the second the
  // job.
  static constexpr std::int64_t kCurrentJob = 12;

  void SetUp() override {
    // The base comes first because home_ is used on the next line.
    TempHomeTest::SetUp();
    dir_ = home_ / "sc12";
    std::filesystem::create_directory(dir_);
    registerApplication(605, 12);
    srmhost::admin::setDebugLevel(4);
    srmhost::admin::startLogCapture();
  }

  void TearDown() override {
    srmhost::admin::stopLogCapture();
    srmhost::admin::clearDebugLevel();
    srmhost::admin::clearApplications();
    srmhost::admin::clearConfigValues();
    srmos::resetOverrides();
    // A test may have taken permissions from the directory, so the owner gets them back before the
    // base tears down. The error code keeps this from throwing when the directory is already gone.
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    TempHomeTest::TearDown();
  }

  // dir_ must be set before this is called. The ids stay (7, 33), so a test can vary the type or
  // register an application without a subclient.
  void registerApplication(std::uint32_t type, std::optional<std::uint32_t> subclient) const {
    srmhost::admin::Application app;
    app.first = kFirst;
    app.second = kSecond;
    app.type = type;
    app.subclient = subclient;
    app.directory = dir_.string();
    srmhost::admin::registerApplication(app);
  }

  // A null value clears the key, so a table of cases can also express a setting that is absent.
  static void setConfig(const char* key, const char* value) {
    if (value != nullptr) {
      srmhost::admin::setConfigValue("SRM", key, value);
    } else {
      srmhost::admin::clearConfigValue("SRM", key);
    }
  }

  CDumpFile iterationFile(std::int64_t job = kCurrentJob, std::int64_t itr = 1) const {
    return CDumpFile(SRM_JOB_ITERATION, kFirst, kSecond, job, itr, dir_.c_str());
  }
  // Passes 0 as the iteration; the names that disc builds have no iteration part either.
  CDumpFile discoveryFile(std::int64_t job = kCurrentJob) const {
    return CDumpFile(SRM_JOB_DISCOVERY, kFirst, kSecond, job, 0, dir_.c_str());
  }

  // Names of dump files, by default of the registered application.
  static std::string itr(std::int64_t job, std::int64_t iteration, unsigned sc = 12,
                         const char* begin = "SRMUxFSDump") {
    return std::string(begin) + "_SC_" + std::to_string(sc) + "_JOB_" + std::to_string(job) +
           "_ITR_" + std::to_string(iteration) + ".txt";
  }
  static std::string disc(std::int64_t job, unsigned sc = 12, const char* begin = "SRMUxFSDump") {
    return std::string(begin) + "_SC_" + std::to_string(sc) + "_DISCOVERY_JOB_" +
           std::to_string(job) + ".txt";
  }
  static std::string failed(const std::string& name) { return name + ".failed"; }

  // A file in the directory, its modification time age before now.
  void put(const std::string& name, const std::string& content = "",
           std::chrono::hours age = std::chrono::hours(0)) const {
    // The temporary stream is closed at the end of this statement, so a late write cannot
    // overwrite the modification time set below.
    std::ofstream(dir_ / name) << content;
    if (age.count() != 0) {
      std::filesystem::last_write_time(dir_ / name,
                                       std::filesystem::file_time_type::clock::now() - age);
    }
  }
  void putAll(const std::vector<std::string>& names) const {
    // The content repeats the original name, so contentOf can show which file a renamed one came
    // from.
    for (const std::string& name : names) put(name, "blob of " + name);
  }
  // Removes subdirectories with their contents as well, but keeps dir_ itself.
  void emptyDirectory() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::filesystem::remove_all(entry.path());
    }
  }

  // Directory iteration has no fixed order, so a set makes the result comparable. Subdirectories
  // are listed too.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }
  std::string contentOf(const std::string& name) const {
    // A missing file reads as an empty string, the same as an empty file; names() tells them
    // apart.
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The captured lines of one CDumpFile operation, as "<level> <text>".
  static std::vector<std::string> linesOf(const std::string& operation) {
    std::vector<std::string> found;
    for (const auto& line : srmhost::admin::capturedLogLines()) {
      if (line.function == "CDumpFile::" + operation) {
        found.push_back(std::to_string(line.level) + " " + line.text);
      }
    }
    return found;
  }
  // Whether the operation logged text at level.
  static ::testing::AssertionResult logged(const std::string& operation, int level,
                                           const std::string& text) {
    const std::string wanted = std::to_string(level) + " " + text;
    const auto lines = linesOf(operation);
    if (std::find(lines.begin(), lines.end(), wanted) != lines.end()) {
      return ::testing::AssertionSuccess();
    }
    return missingLine(operation, "line \"" + wanted + "\"");
  }
  // Whether the operation logged text at level -1 with the system's text for error as its OS
  // error text.
  static ::testing::AssertionResult loggedFailure(const std::string& operation,
                                                  const std::string& text, int error) {
    const std::string wanted = std::strerror(error);
    for (const auto& line : srmhost::admin::capturedLogLines()) {
      if (line.function != "CDumpFile::" + operation || line.level != -1 || line.text != text) {
        continue;
      }
      if (line.osErrorText == wanted) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure()
             << "\"" << text << "\" carries [" << line.osErrorText << "], not [" << wanted << "]";
    }
    return missingLine(operation, "-1 line \"" + text + "\"");
  }
  // A failure that names the line missing from the operation's and shows those it logged.
  static ::testing::AssertionResult missingLine(const std::string& operation,
                                                const std::string& what) {
    const auto lines = linesOf(operation);
    ::testing::AssertionResult missing = ::testing::AssertionFailure();
    missing << "no " << what << " of " << operation << "; its lines:";
    for (const std::string& line : lines) missing << "\n  " << line;
    if (lines.empty()) missing << " none";
    return missing;
  }
  static void restartCapture() { srmhost::admin::startLogCapture(); }

  std::filesystem::path dir_;

 public:
  // From now on, the descriptor that a writer opens for a blob's temporary (openat of a
  // temporary's name, for writing) is known, so that the overrides of a test can fail that
  // descriptor's system calls alone (isTheBlob) and let every other through: the log's, the
  // directory's, the lock's. None is known before the open, nor once forgetBlob() says that
  // it was closed.
  static void watchForTheBlob() {
    forgetBlob();
    srmos::overrides().openat = [](int dirFd, const char* name, int flags, mode_t mode) {
      const int fd = ::openat(dirFd, name, flags, mode);
      DumpFileName parts;
      if (fd >= 0 && (flags & O_ACCMODE) == O_WRONLY && parseDumpFileTemporaryName(name, parts)) {
        blobFd_ = fd;
      }
      return fd;
    };
  }
  static bool isTheBlob(int fd) { return fd >= 0 && fd == blobFd_.load(); }
  static void forgetBlob() { blobFd_ = -1; }

 private:
  static inline std::atomic<int> blobFd_{-1};
};
