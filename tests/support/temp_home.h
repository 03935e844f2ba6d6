// A fresh host home in a temporary directory for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/admin.h"

class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string;
    // afterwards it holds the path created.
    std::string pattern = (std::filesystem::temp_directory_path() / "srmhome-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    srmhost::admin::setHome(home_.string());
  }

  void TearDown() override {
    srmhost::admin::setHome("");
    // With an error code remove_all reports failure without throwing, so a leftover directory does
    // not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  std::filesystem::path logPath() const { return home_ / "log" / "srm.log"; }

  // A log that does not exist reads as no lines.
  std::vector<std::string> logLines() const {
    std::ifstream in(logPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Replaces any earlier file; the temporary stream closes, and so flushes, before the method
  // returns.
  void writeConfig(const std::string& text) const { std::ofstream(home_ / "host.conf") << text; }

  std::filesystem::path home_;
};
