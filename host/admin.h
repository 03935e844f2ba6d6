// Administration interface of the host stand-in, for tools and tests.
//
// The host keeps its files below one home directory: SRM_HOST_HOME when set, else
// $HOME/.srmhost, else a folder of the user's own in the temporary directory,
// <TMPDIR or /tmp>/srmhost-<user id>, made 0700 and used only while it is a real folder of the
// user's that no other user may write to. Values set here take precedence over the files there
// and last for the life of the process. Every function is thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/export.h"

namespace srmhost::admin {

// The host home; empty when the fallback folder may not be used (said once on standard error),
// and then the host reads no file and its log goes nowhere. Setting it closes the log (its
// descriptor included) so that the next line opens the new one.
SRMHOST_API std::string home();
SRMHOST_API void setHome(const std::string& path);

// The debug level that EvDebug::getDebugLevel() answers, ahead of the environment and
// host.conf; clearDebugLevel() returns to those, reading SRM_DEBUG_LEVEL and host.conf again
// at the next query.
SRMHOST_API void setDebugLevel(int level);
SRMHOST_API void clearDebugLevel();

// Configuration values, ahead of host.conf; clearing one makes the file's value visible again.
// A change takes effect at once, the debug level included.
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

// ---- Application registry ------------------------------------------------------------------
//
// The application manager answers from applications.conf below the host home (see the README
// for its form) and from the applications registered here, which come first.

// One application, named by the two numbers that ApplicationId takes, in that order.
struct Application {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::optional<std::uint32_t> type;       // application type number; none: no type object
  bool dataCollection = false;             // whether the type enables data collection
  std::optional<std::uint32_t> subclient;  // subclient id; none: no subclient
  std::uint32_t options = 0;               // the subclient's data-collection option bits
  std::string directory;                   // the subclient's directory; empty: none
};

// Registers an application, replacing an earlier registration of the same pair.
SRMHOST_API void registerApplication(const Application& application);
// Undoes a registration, so that the file's entry for the pair, if any, is seen again.
SRMHOST_API void removeApplication(std::uint32_t first, std::uint32_t second);
SRMHOST_API void clearApplications();
// The application that every lookup of the pair sees now.
SRMHOST_API std::optional<Application> application(std::uint32_t first, std::uint32_t second);
// How many lookups the application manager has answered in this process: every
// getAppType, getSubclient and getApplicationType of an ApplicationId.
SRMHOST_API std::uint64_t applicationLookups();

// Reads the text of an applications.conf, in the order its sections first appear; a relative
// directory stays as written (a lookup takes one in the file below the host home). What it
// cannot use is left out and, when problems is given, said there, one text per problem, in
// the order of the lines ("line 3: ..."): a repeated section or key is said too, and read as
// the file is (the later key wins).
SRMHOST_API std::vector<Application> parseApplications(const std::string& text,
                                                       std::vector<std::string>* problems);

}  // namespace srmhost::admin
