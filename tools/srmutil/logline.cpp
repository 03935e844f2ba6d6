/*
 * Splits a line of the debug log into its fields and converts times between text, microseconds
 * since 1970 and the reader's zone. parseLogLine() tries the current form, then the earlier one,
 * and else keeps the line as plain text; both forms give their time as UTC text of one fixed
 * width. The fields are views into the line, which must outlive them, except an earlier line's
 * time, which lies in convertedTime. instantOf() reads the times a user types, and LocalTimes
 * turns UTC text into local time for showing.
 */
#include "tools/srmutil/logline.h"

#include <cstdio>
#include <ctime>
#include <limits>

#include "srm/datetime.h"

namespace srmutil {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr char kOsMark[] = " [OS: ";
constexpr std::size_t kOsMarkLength = sizeof kOsMark - 1;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number that count digits at text[at] give; false when one is not a digit.
bool fixedDigits(std::string_view text, std::size_t at, std::size_t count, unsigned* out) {
  if (at + count > text.size()) return false;
  unsigned value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!isDigit(text[i])) return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  *out = value;
  return true;
}

// A record of the date and time fields of "YYYY-MM-DD?hh:mm:ss" at text[0], the separator
// between date and time being any character; false when a field is not one.
bool readDateTime(std::string_view text, TIMESTAMP_STRUCT* record) {
  // The separators are read by index, so text needs at least 19 characters.
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!fixedDigits(text, 0, 4, &year) || text[4] != '-' || !fixedDigits(text, 5, 2, &month) ||
      text[7] != '-' || !fixedDigits(text, 8, 2, &day) || !fixedDigits(text, 11, 2, &hour) ||
      text[13] != ':' || !fixedDigits(text, 14, 2, &minute) || text[16] != ':' ||
      !fixedDigits(text, 17, 2, &second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  *record = TIMESTAMP_STRUCT{static_cast<std::int16_t>(year),
                             static_cast<std::uint16_t>(month),
                             static_cast<std::uint16_t>(day),
                             static_cast<std::uint16_t>(hour),
                             static_cast<std::uint16_t>(minute),
                             static_cast<std::uint16_t>(second),
                             0};
  return true;
}

// Seconds since 1970 of a record in UTC; empty outside the range a CDateTime holds.
std::optional<std::int64_t> utcSeconds(const TIMESTAMP_STRUCT& record) {
  const CDateTime value(record, true);
  if (value.empty()) return std::nullopt;
  return static_cast<std::int64_t>(value.unixTime());
}

// Seconds since 1970 of a record in the local zone, its daylight rule found by the runtime.
std::optional<std::int64_t> localSeconds(const TIMESTAMP_STRUCT& record) {
  std::tm local{};
  local.tm_year = record.year - 1900;
  local.tm_mon = record.month - 1;
  local.tm_mday = record.day;
  local.tm_hour = record.hour;
  local.tm_min = record.minute;
  local.tm_sec = record.second;
  // -1 asks mktime to find out itself whether daylight time holds at that moment.
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

// The word at line[*at] up to the next space or the end; *at moves past the space.
std::string_view word(std::string_view line, std::size_t* at) {
  // From "12 34" at 0 it gives "12" and moves to 3. Two spaces in a row give an empty word, as the
  // end of the line does, and the callers refuse it.
  if (*at >= line.size()) return {};
  const std::size_t end = std::min(line.find(' ', *at), line.size());
  const std::string_view found = line.substr(*at, end - *at);
  *at = end < line.size() ? end + 1 : end;
  return found;
}

// Reads all of text as a decimal number, with a minus sign only where the type is signed; false,
// with *out untouched, for anything else or a value out of range.
template <typename Number>
bool number(std::string_view text, Number* out) {
  if (text.empty()) return false;
  const bool negative = std::numeric_limits<Number>::is_signed && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // Nineteen digits stay below 10^19, which std::uint64_t holds, so the sum below cannot wrap.
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!isDigit(c)) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const auto most = static_cast<std::uint64_t>(std::numeric_limits<Number>::max());
  // A negative number may lie one further from zero: for a 32-bit int, 2147483648 passes only with
  // the minus sign. Taking 1 off before the negation and 1 after it keeps the lowest std::int64_t
  // from overflowing.
  if (value > most + (negative ? 1 : 0)) return false;
  *out = negative ? static_cast<Number>(-static_cast<std::int64_t>(value - 1) - 1)
                  : static_cast<Number>(value);
  return true;
}

// "<pid> <tid> job=<id> lvl=<level or -> " from line[*at], which both forms share.
bool readIds(std::string_view line, std::size_t* at, ParsedLine* out) {
  // Each call of word() moves *at on, so the order of the calls is the order of the fields.
  if (!number(word(line, at), &out->pid) || !number(word(line, at), &out->tid)) return false;
  const std::string_view job = word(line, at);
  if (job.substr(0, 4) != "job=" || !number(job.substr(4), &out->job)) return false;
  const std::string_view level = word(line, at);
  if (level.substr(0, 4) != "lvl=") return false;
  // "lvl=-" leaves the level empty, while "lvl=-1" is the level -1.
  if (level.substr(4) == "-") return true;
  int value = 0;
  if (!number(level.substr(4), &value)) return false;
  out->level = value;
  return true;
}

// Reads a time such as "2027-01-03T09:05:35.123456Z", then program, pid, tid, job, level, function
// and text, with "-" for a program or function that is missing. The record only proves the time
// well formed; what is kept is the line's own text.
bool parseCurrent(std::string_view line, ParsedLine* out) {
  TIMESTAMP_STRUCT record;
  unsigned micros = 0;
  if (line.size() < kUtcTextLength + 1 || line[10] != 'T' || !readDateTime(line, &record) ||
      line[19] != '.' || !fixedDigits(line, 20, 6, &micros) || line[26] != 'Z' || line[27] != ' ') {
    return false;
  }
  std::size_t at = kUtcTextLength + 1;
  out->afterTime = line.substr(at);
  out->program = word(line, &at);
  if (out->program.empty() || !readIds(line, &at, out)) return false;
  const std::string_view function = word(line, &at);
  // Only the last colon goes: "CDumpFile::Prune:" gives "CDumpFile::Prune".
  if (function.size() >= 2 && function.back() == ':') {
    out->function = function.substr(0, function.size() - 1);
  } else if (function != "-") {
    return false;
  }
  if (out->program == "-") out->program = {};
  const std::string_view rest = line.substr(at);
  // The first mark ends the text, so whatever follows it, another mark included, belongs to the OS
  // error.
  const std::size_t mark = rest.find(kOsMark, 0, kOsMarkLength);
  out->text = rest.substr(0, mark);
  if (mark != std::string_view::npos) {
    if (rest.back() != ']') return false;  // an OS part cut short: a torn line
    out->osError = rest.substr(mark + kOsMarkLength, rest.size() - mark - kOsMarkLength - 1);
  }
  out->utcTime = line.substr(0, kUtcTextLength);
  return true;
}

// The earlier form: "2026-12-18 10:46:03.123456 <pid> <tid> job=<id> lvl=<level>
// [<function>: ]<text>[ [OS: <text>]]" in local time, a function known only by its colon.
bool parseEarlier(std::string_view line, ParsedLine* out) {
  TIMESTAMP_STRUCT record;
  unsigned micros = 0;
  if (line.size() < 27 || line[10] != ' ' || !readDateTime(line, &record) || line[19] != '.' ||
      !fixedDigits(line, 20, 6, &micros) || line[26] != ' ') {
    return false;
  }
  std::size_t at = 27;
  out->afterTime = line.substr(at);
  if (!readIds(line, &at, out)) return false;
  std::string_view rest = line.substr(at);
  // Finished texts (lvl=-) were written without a function.
  const std::size_t space = rest.find(' ');
  const std::string_view first = rest.substr(0, space);
  // "Prune: 3 files" gives the function "Prune" and the text "3 files"; without the colon the
  // whole stays text.
  if (out->level && first.size() >= 2 && first.back() == ':') {
    out->function = first.substr(0, first.size() - 1);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  // Here the last mark counts, and only if the line ends with "]"; otherwise it stays in the text,
  // where the current form would refuse the line.
  const std::size_t mark = rest.rfind(kOsMark, std::string_view::npos, kOsMarkLength);
  out->text = rest.substr(0, mark);
  if (mark != std::string_view::npos && rest.back() == ']') {
    out->osError = rest.substr(mark + kOsMarkLength, rest.size() - mark - kOsMarkLength - 1);
  } else {
    out->text = rest;
  }
  // Lines of one second share a conversion, which costs the runtime a look at the zone.
  thread_local std::string convertedSecond;
  thread_local std::optional<std::int64_t> convertedSeconds;
  // The key goes down to the second, so the microseconds are added afresh for each line. A failed
  // conversion is remembered too, as an empty value.
  if (line.substr(0, 19) != convertedSecond) {
    convertedSecond.assign(line.substr(0, 19));
    convertedSeconds = localSeconds(record);
  }
  if (!convertedSeconds) return false;
  const std::string utc = utcTimeText(*convertedSeconds * kMicrosPerSecond + micros);
  // utcTimeText() answers empty text for a time out of its range, and the line then counts as not
  // of this form.
  if (utc.size() != kUtcTextLength) return false;
  utc.copy(out->convertedTime.data(), kUtcTextLength);
  out->utcTime = std::string_view(out->convertedTime.data(), kUtcTextLength);
  return true;
}

// "+01:00" for 3600 seconds east of UTC.
std::string offsetText(std::int64_t seconds) {
  char text[16];
  const char sign = seconds < 0 ? '-' : '+';
  // The sign is taken off first, since dividing a negative number would give negative minutes:
  // -12600 becomes "-03:30".
  const std::int64_t magnitude = seconds < 0 ? -seconds : seconds;
  std::snprintf(text, sizeof text, "%c%02d:%02d", sign, static_cast<int>(magnitude / 3600),
                static_cast<int>(magnitude / 60 % 60));
  return text;
}

// A zone after a time of day: "Z", "+01:00", "-0500"; its offset east of UTC in seconds.
std::optional<std::int64_t> zoneOffset(std::string_view zone) {
  if (zone == "Z" || zone == "z") return 0;
  unsigned hours = 0, minutes = 0;
  // The length picks the branch, which only reads the digits; sign and ranges are checked for both
  // below. "-0530" gives 5 * 3600 + 30 * 60 = 19800, answered as -19800.
  if (zone.size() == 6 && zone[3] == ':' && fixedDigits(zone, 1, 2, &hours) &&
      fixedDigits(zone, 4, 2, &minutes)) {
  } else if (zone.size() == 5 && fixedDigits(zone, 1, 2, &hours) &&
             fixedDigits(zone, 3, 2, &minutes)) {
  } else {
    return std::nullopt;
  }
  if ((zone[0] != '+' && zone[0] != '-') || hours > 23 || minutes > 59) return std::nullopt;
  const std::int64_t seconds = hours * 3600 + minutes * 60;
  return zone[0] == '-' ? -seconds : seconds;
}

}  // namespace

// Each attempt starts from a fresh ParsedLine, since one that fails may have filled some fields
// already, such as the program or the pid.
void parseLogLine(std::string_view line, ParsedLine* out) {
  *out = ParsedLine();
  if (parseCurrent(line, out)) {
    out->form = LineForm::kCurrent;
    return;
  }
  *out = ParsedLine();
  if (parseEarlier(line, out)) {
    out->form = LineForm::kEarlier;
    return;
  }
  *out = ParsedLine();
  out->text = line;
}

std::string utcTimeText(std::int64_t micros) {
  std::int64_t seconds = micros / kMicrosPerSecond;
  std::int64_t fraction = micros % kMicrosPerSecond;
  // Division rounds towards zero, so an instant before 1970 needs its fraction made positive: -1
  // gives second -1 and fraction 999999.
  if (fraction < 0) fraction += kMicrosPerSecond, --seconds;
  if (seconds < 1 || seconds > 0xFFFFFFFFLL) return {};
  const CDateTime value(static_cast<unsigned long>(seconds));
  if (value.empty()) return {};
  const TIMESTAMP_STRUCT& utc = value.timeStamp();
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u.%06dZ", utc.year,
                static_cast<unsigned>(utc.month), static_cast<unsigned>(utc.day),
                static_cast<unsigned>(utc.hour), static_cast<unsigned>(utc.minute),
                static_cast<unsigned>(utc.second), static_cast<int>(fraction));
  return text;
}

std::optional<std::int64_t> instantOf(const std::string& text, std::int64_t nowMicros) {
  // A span back from now.
  if (text.size() >= 2 && text.size() <= 12 && isDigit(text[0])) {
    // A date ends in a digit, so it leaves unit 0 and falls through to the reading below. "15m"
    // goes back 15 * 60 * 1000000 = 900000000 microseconds.
    std::int64_t unit = 0;
    switch (text.back()) {
      case 's':
        unit = 1;
        break;
      case 'm':
        unit = 60;
        break;
      case 'h':
        unit = 3600;
        break;
      case 'd':
        unit = 86400;
        break;
      default:
        break;
    }
    std::uint64_t count = 0;
    if (unit != 0 && number(std::string_view(text).substr(0, text.size() - 1), &count)) {
      return nowMicros - static_cast<std::int64_t>(count) * unit * kMicrosPerSecond;
    }
  }
  std::string_view rest(text);
  TIMESTAMP_STRUCT record{};
  unsigned year = 0, month = 0, day = 0;
  if (!fixedDigits(rest, 0, 4, &year) || rest.size() < 10 || rest[4] != '-' ||
      !fixedDigits(rest, 5, 2, &month) || rest[7] != '-' || !fixedDigits(rest, 8, 2, &day)) {
    return std::nullopt;
  }
  // Brought to the fixed 19 characters, with zeros for what was left out, so that readDateTime()
  // makes the range checks for every way of writing.
  std::string padded(rest.substr(0, 10));
  std::int64_t micros = 0;
  std::optional<std::int64_t> offset;
  if (rest.size() == 10) {
    padded += " 00:00:00";
  } else {
    if (rest[10] != 'T' && rest[10] != 't' && rest[10] != ' ') return std::nullopt;
    std::size_t at = 11;
    unsigned hour = 0, minute = 0, second = 0;
    if (!fixedDigits(rest, at, 2, &hour) || rest.size() < at + 5 || rest[at + 2] != ':' ||
        !fixedDigits(rest, at + 3, 2, &minute)) {
      return std::nullopt;
    }
    at += 5;
    if (at < rest.size() && rest[at] == ':') {
      if (!fixedDigits(rest, at + 1, 2, &second)) return std::nullopt;
      at += 3;
      if (at < rest.size() && rest[at] == '.') {
        std::int64_t scale = kMicrosPerSecond;
        std::size_t digits = ++at;
        while (digits < rest.size() && isDigit(rest[digits])) {
          // For ".25" scale falls to 100000, then 10000: 200000 + 50000 = 250000. From the seventh
          // digit on scale is 0, so finer digits add nothing.
          scale /= 10;
          micros += (rest[digits] - '0') * scale;
          ++digits;
        }
        if (digits == at) return std::nullopt;
        at = digits;
      }
    }
    if (at < rest.size()) {
      // All that is left must be a zone. "Z" gives an offset of 0, which is not the same as no
      // offset: that means local time.
      offset = zoneOffset(rest.substr(at));
      if (!offset) return std::nullopt;
    }
    char time[16];
    std::snprintf(time, sizeof time, " %02u:%02u:%02u", hour, minute, second);
    padded += time;
  }
  if (!readDateTime(padded, &record)) return std::nullopt;
  // With an offset the fields are first taken as UTC and the offset then subtracted:
  // 10:05:35+01:00 less 3600 seconds is 09:05:35 UTC.
  const std::optional<std::int64_t> seconds = offset ? utcSeconds(record) : localSeconds(record);
  if (!seconds) return std::nullopt;
  return (*seconds - offset.value_or(0)) * kMicrosPerSecond + micros;
}

// Keeps the last second converted, since lines of one second share their date and offset. Where a
// conversion fails, the UTC text is given back as it is.
std::string LocalTimes::shown(std::string_view utcTime) {
  const std::string_view second = utcTime.substr(0, 19);
  if (second != second_) {
    TIMESTAMP_STRUCT record;
    const std::optional<std::int64_t> seconds =
        readDateTime(utcTime, &record) ? utcSeconds(record) : std::nullopt;
    if (!seconds) return std::string(utcTime);
    const std::time_t at = static_cast<std::time_t>(*seconds);
    const std::tm* local = std::localtime(&at);
    if (local == nullptr) return std::string(utcTime);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", local);
    TIMESTAMP_STRUCT asUtc;
    // The local clock reading is taken as if it were UTC; its distance from the true second is the
    // zone's offset: 10:05:35 less 09:05:35 is 3600.
    const std::optional<std::int64_t> wall =
        readDateTime(date, &asUtc) ? utcSeconds(asUtc) : std::nullopt;
    if (!wall) return std::string(utcTime);
    // Stored only once every step has succeeded, so a failure leaves the earlier second with its
    // own date and offset.
    second_.assign(second);
    date_ = date;
    offset_ = offsetText(*wall - *seconds);
  }
  std::string text = date_;
  text += utcTime.substr(19, 7);  // ".123456"
  text += offset_;
  return text;
}

}  // namespace srmutil
