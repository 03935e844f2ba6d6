// What a command changed in a subclient's directory, read from the directory itself: every
// entry that left or arrived, whatever its name, and the failures that the library logged
// (its level -1 lines) meanwhile. Two kinds of -1 line are no failure of an operation: the
// notes of the directory's lock (a lock file replaced or taken again, a wait that ran out,
// after which the work went on) and the host's word on a setting it cannot use, which the host
// has said on standard error already.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "host/admin.h"
#include "tools/srmutil/jsonreport.h"

namespace srmutil {

// Every entry of a directory; throws std::runtime_error with the reason when it cannot be read.
std::set<std::string> directoryEntries(const std::string& directory);

struct DirectoryChange {
  std::vector<std::string> gone;                // entries that left, by name
  std::vector<std::string> arrived;             // entries that arrived, by name
  std::vector<srmhost::admin::LogLine> logged;  // every line logged meanwhile
  std::vector<std::string> failures;            // the level -1 lines of failures, as text
  std::vector<std::string> notes;               // the lock's level -1 lines, as text

  bool empty() const { return gone.empty() && arrived.empty(); }
};

// Watches a directory from its construction on: each take() says what changed since the last
// one (or the construction). It captures the log lines of the process meanwhile.
class DirectoryWatch {
 public:
  explicit DirectoryWatch(std::string directory);
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  DirectoryChange take();
  const std::set<std::string>& entries() const { return entries_; }

 private:
  std::string directory_;
  std::set<std::string> entries_;
};

// Prints the change a line per entry, each after indent: "removed  X", "new      X" and
// "renamed  X -> X.failed" for a file marked failed. Answers how many lines it printed.
std::size_t printChange(const DirectoryChange& change, const std::string& indent);

// The change as JSON: "removed" and "arrived" (arrays of names) and "renamed" (an array of
// {"from", "to"}), set in the report; each failure the library logged is among its errors.
void reportChange(const DirectoryChange& change, JsonReport& report);

// Names in a short list: "A, B and C", the first `shown` of them and "and N more" past that.
std::string nameList(const std::vector<std::string>& names, std::size_t shown);

// Says on standard error which failures the library logged during what (a command or a
// step), and its notes; answers whether there were failures.
bool reportFailures(const DirectoryChange& change, const std::string& what);

}  // namespace srmutil
