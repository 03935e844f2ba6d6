// A host home of its own for each test of the srmutil program, and the ways a user runs it:
// as root, as an unprivileged user, with standard output on a full or closed file.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "support/temp_home.h"
#include "tools/run_program.h"

class SrmutilTest : public TempHomeTest {
 protected:
  // Registers application [7 33], a Unix file-system agent of subclient 12, with its
  // directory in the home, and sets the dump-file limit.
  std::filesystem::path registerSubclient(int limit) {
    const auto directory = home_ / "sc12";
    std::filesystem::create_directories(directory);
    std::ofstream(home_ / "applications.conf")
        << "[7 33]\ntype = 605\ndataCollection = yes\nsubclient = 12\noptions = 0x301\n"
        << "directory = " << directory.string() << "\n";
    writeConfig("[SRM]\nnDUMPFILELIMIT = " + std::to_string(limit) + "\n");
    return directory;
  }

  static std::set<std::string> filesIn(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  static std::string contentOf(const std::filesystem::path& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }

  static void touch(const std::filesystem::path& path, const std::string& text = "x") {
    std::ofstream(path) << text;
  }

  // The environment of a run on this test's own home.
  std::string environment() const {
    return "SRM_HOST_HOME=" + shellQuoted(home_.string()) + " TZ=UTC";
  }

  // Runs the program on this test's own home.
  ProgramRun run(std::initializer_list<std::string> args, const std::string& stdinText = "") {
    RunOptions options;
    options.prefix = environment();
    options.stdinText = stdinText;
    return runProgram(args, options);
  }

  // A run refused as bad usage: exit status 2, the message on standard error, nothing on
  // standard output.
  static void expectUsageError(const ProgramRun& bad, const std::string& says) {
    SCOPED_TRACE(bad.err);
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.err, ::testing::HasSubstr(says));
    EXPECT_EQ(bad.out, "");
  }

  // Runs it with standard output redirected (">/dev/full", ">&-").
  ProgramRun runWithOutput(std::initializer_list<std::string> args, const std::string& redirect,
                           const std::string& stdinText = "") {
    RunOptions options;
    options.prefix = environment();
    options.stdinText = stdinText;
    options.stdoutRedirect = redirect;
    return runProgram(args, options);
  }

  // Runs it as the unprivileged user 65534, who may read the home (but the files kept private)
  // and write its log, and owns nothing else in it. Call only as root.
  ProgramRun runAsNobody(std::initializer_list<std::string> args,
                         const std::set<std::filesystem::path>& keptPrivate = {}) {
    namespace fs = std::filesystem;
    fs::create_directories(home_ / "log");
    fs::permissions(home_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(home_ / "log", fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(home_)) {
      if (keptPrivate.count(entry.path()) != 0) continue;
      if (entry.is_regular_file()) {
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_write,
                        fs::perm_options::add);
      } else if (entry.is_directory()) {
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
      }
    }
    RunOptions options;
    std::string libraries;
    options.program = programForNobody(libraries);
    options.prefix =
        environment() + libraries + " setpriv --reuid=65534 --regid=65534 --clear-groups";
    return runProgram(args, options);
  }

  // The build tree may be closed to other users: the program and its libraries are copied
  // where user 65534 can run them, and environment receives the setting that finds the
  // libraries. Another build's program (the one SRMUTIL_TEST_PROGRAM names) runs where it is.
  std::string programForNobody(std::string& environment) {
    namespace fs = std::filesystem;
    const char* other = std::getenv("SRMUTIL_TEST_PROGRAM");
    if (other != nullptr && *other != '\0') return other;
    const fs::path copies = home_ / "program";
    fs::create_directories(copies);
    const std::string libraries = SRMUTIL_LIBRARIES;
    for (std::size_t start = 0; start <= libraries.size();) {
      const std::size_t end = std::min(libraries.find(':', start), libraries.size());
      const fs::path library = libraries.substr(start, end - start);
      fs::copy_file(library, copies / library.filename(), fs::copy_options::overwrite_existing);
      start = end + 1;
    }
    fs::copy_file(SRMUTIL_PROGRAM, copies / "srmutil", fs::copy_options::overwrite_existing);
    fs::permissions(copies, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    for (const auto& entry : fs::directory_iterator(copies)) {
      fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                      fs::perm_options::add);
    }
    environment = " LD_LIBRARY_PATH=" + shellQuoted(copies.string());
    return (copies / "srmutil").string();
  }

  static bool isRoot() { return ::geteuid() == 0; }
};
