// A debug-log line read back: its fields by the grammar of the log (the README gives it), or by
// the form of the lines written before it, whose time is local; and the time texts a reader
// compares and shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace srmutil {

enum class LineForm {
  kCurrent,   // the log's grammar
  kEarlier,   // the form before it: local time, no program, no function mark
  kUnparsed,  // neither: a torn fragment, another file's line
};

// The length of a UTC time text, "2027-01-03T09:05:35.123456Z".
constexpr std::size_t kUtcTextLength = 27;

// The fields of a line. The views point into the line, which must outlive them; for a line of
// neither form only text is set (the whole line).
struct ParsedLine {
  LineForm form = LineForm::kUnparsed;
  std::string_view utcTime;  // kUtcTextLength characters
  std::string_view program;  // empty: none
  std::uint32_t pid = 0;
  std::uint32_t tid = 0;
  std::int64_t job = 0;
  std::optional<int> level;
  std::optional<std::string_view> function;
  std::string_view text;
  std::optional<std::string_view> osError;
  std::string_view afterTime;  // the line from the field after its time on

  // The UTC time of a line of the earlier form, which utcTime views.
  std::array<char, kUtcTextLength + 1> convertedTime{};
};

// Reads a line, without its line break. The time of a line of the earlier form is taken in the
// reader's own zone, which is all that it tells.
void parseLogLine(std::string_view line, ParsedLine* out);

// The UTC time text of an instant in microseconds since 1970; empty outside 1970-01-01T00:00:01Z
// to 2106-02-07T06:28:15Z, the instants a time text of this program reads.
std::string utcTimeText(std::int64_t micros);

// The instant of a time a user gives (--since, --until), in microseconds since 1970:
// RFC 3339 text with a Z or an offset ("2027-01-03T09:05:35Z", "2027-01-03T10:05:35+01:00",
// seconds and their fraction optional, a space allowed for the T), the same without a zone in
// local time, a date (local midnight), or a span back from nowMicros ("90s", "15m", "2h",
// "3d"). Empty when the text is none of them.
std::optional<std::int64_t> instantOf(const std::string& text, std::int64_t nowMicros);

// Shows UTC time texts in the local zone as RFC 3339 with the offset in force
// ("2027-01-03T10:05:35.123456+01:00"), remembering the last second it converted.
class LocalTimes {
 public:
  // The text, or the UTC text as it is when it cannot be converted.
  std::string shown(std::string_view utcTime);

 private:
  std::string second_;  // the UTC text's first 19 characters last converted
  std::string date_;    // its local "2027-01-03T10:05:35"
  std::string offset_;  // "+01:00"
};

}  // namespace srmutil
