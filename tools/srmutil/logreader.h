// The lines of the debug log that a reader asks for: every filter given must hold. Blocks of
// whole lines go in; the lines wanted come out, with what could not be read counted.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/srmutil/command.h"
#include "tools/srmutil/logline.h"

namespace srmutil {

// The levels a reader asks for with --level: -1 (failures) and up.
inline constexpr NumberRange kLogLevels = {-1, std::numeric_limits<int>::max(), "a debug level"};

struct LogFilter {
  std::vector<std::int64_t> jobs;  // any of them
  std::optional<int> level;        // at this level or below; a line without one never
  std::string since;               // UTC time texts: at or after since, before until
  std::string until;
  std::vector<std::uint32_t> pids;      // any of them
  std::vector<std::string> programs;    // any of them, exactly
  std::optional<std::string> function;  // a glob: * any run, ? one byte, [a-z] [!a-z] a set
  std::optional<std::string> grep;      // a fixed string in the text or the OS text
};

// Whether text matches the glob as a whole.
bool globMatches(std::string_view glob, std::string_view text);

class LogScanner {
 public:
  // A line wanted, parsed, and the line itself without its line break.
  using Sink = std::function<void(const ParsedLine& parsed, std::string_view line)>;

  LogScanner(LogFilter filter, Sink sink);

  // Hands on the wanted lines of a block of whole lines (the last may lack its line break).
  // With jobs or a grep text, only the lines that hold "job=<id> " or the text are read; the
  // others cannot be wanted. A line of neither form of the log is handed on, marked by its form,
  // when those two are all the filters given and it holds what they ask; else it is left out.
  void scan(std::string_view block);

  std::uint64_t unparsedShown() const { return unparsedShown_; }
  std::uint64_t unparsedLeftOut() const { return unparsedLeftOut_; }
  std::uint64_t earlierShown() const { return earlierShown_; }

 private:
  void consider(std::string_view line);
  bool wanted(const ParsedLine& line) const;
  bool rawTextHoldsTheFilters(std::string_view line) const;

  LogFilter filter_;
  Sink sink_;
  std::vector<std::string> jobMarks_;  // "job=<id> " of each job
  bool rawFiltersOnly_ = true;         // no filter but jobs and grep
  std::vector<std::size_t> starts_;    // the lines of a block found by several marks
  ParsedLine parsed_;
  std::uint64_t unparsedShown_ = 0;
  std::uint64_t unparsedLeftOut_ = 0;
  std::uint64_t earlierShown_ = 0;
};

}  // namespace srmutil
