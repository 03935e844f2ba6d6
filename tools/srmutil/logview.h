// How a line read from the debug log is shown: as text, its time in the reader's zone or in UTC
// and the rest as it stands, escaped for a terminal; or as a JSON object, the form that log
// collectors take in. Control bytes and bytes that are not UTF-8 never pass raw.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tools/srmutil/logline.h"

namespace srmutil {

// What starts the text of a line that is not in the log's format.
constexpr char kUnparsedMark[] = "[?]";

// The line's object: time (RFC 3339, UTC), program, pid, tid, job, level, function, text,
// osError, each null where the line has none, and form ("current", "earlier" or "unparsed",
// whose text is the whole line).
nlohmann::ordered_json logLineJson(const ParsedLine& parsed, std::string_view line);

// The line's text; local null shows the time in UTC.
std::string logLineText(const ParsedLine& parsed, std::string_view line, LocalTimes* local);

// Lines written to standard output in large writes. A reader that has gone (a closed pipe)
// ends the output quietly; another failure is said on standard error at once.
class LogOutput {
 public:
  enum Form { kLocal, kUtc, kJson };
  explicit LogOutput(Form form);
  LogOutput(const LogOutput&) = delete;
  LogOutput& operator=(const LogOutput&) = delete;

  void write(const ParsedLine& parsed, std::string_view line);
  // Writes what is held; false when the output has failed (see failed()).
  bool flush();
  bool good() const { return good_; }
  // Whether a write failed otherwise than for a reader that has gone.
  bool failed() const { return !good_ && !readerGone_; }

 private:
  Form form_;
  LocalTimes local_;
  std::string buffer_;
  bool good_ = true;
  bool readerGone_ = false;
};

}  // namespace srmutil
