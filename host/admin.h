// Administration interface of the host stand-in, for tools and tests.
//
// The host keeps its files below one home directory: SRM_HOST_HOME when set, else
// $HOME/.srmhost (/tmp/srmhost when HOME is unset). Values set here take precedence over the
// files there and last for the life of the process. Every function is thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/export.h"

namespace srmhost::admin {

// The host home. Setting it closes the log (its descriptor included) so that the next line
// opens the new one.
SRMHOST_API std::string home();
SRMHOST_API void setHome(const std::string& path);

// The debug level that EvDebug::getDebugLevel() answers, ahead of the environment and
// host.conf; clearDebugLevel() returns to those.
SRMHOST_API void setDebugLevel(int level);
SRMHOST_API void clearDebugLevel();

// Configuration values, ahead of host.conf; clearing one makes the file's value visible again.
SRMHOST_API void setConfigValue(const std::string& section, const std::string& key,
                                const std::string& value);
SRMHOST_API void clearConfigValue(const std::string& section, const std::string& key);
SRMHOST_API void clearConfigValues();
// The value every configuration lookup of the host sees now.
SRMHOST_API std::optional<std::string> configValue(const std::string& section,
                                                   const std::string& key);

// One line as the debug log received it. Lines written with logMessage carry no level and no
// function name: level is kNoLevel and function is empty.
struct LogLine {
  static constexpr int kNoLevel = -1000;
  int level = kNoLevel;
  std::string function;
  std::int64_t jobId = 0;
  std::string text;
  std::string osErrorText;  // empty when none was given
};

// While capturing, every line is also kept in memory, in the order written. Starting again
// discards what was kept.
SRMHOST_API void startLogCapture();
SRMHOST_API std::vector<LogLine> capturedLogLines();
SRMHOST_API void stopLogCapture();

}  // namespace srmhost::admin
