// srmutil date: every form the library gives of one instant.
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "srm/datetime.h"
#include "tools/srmutil/facts.h"

namespace srmutil {
namespace {

// Turns one argument into a CDateTime and prints it in the formats that CDateTime, CDate and CTime
// offer. addDateCommand binds the command line to a shared DateOptions, and its callback selects
// runDate, which first calls readInstant. That tries the word now, then a run of digits as a unix
// time, then XML text; for text the library accepts, ignoredPart works out which part was skipped.
// Forms, warnings and a failure are collected in one Facts object, which runDate prints on success
// and on failure alike.
struct DateOptions {
  std::string text = "now";
  bool local = false;
  bool strict = false;
  bool json = false;
};

constexpr unsigned long kLastUnixTime = 0xFFFFFFFF;  // 2106-02-07T06:28:15Z

// Decides between unix time and XML text. An empty string answers false, and so does a sign or a
// blank, so "-5" goes to the XML reader and not to the number branch.
bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Moves at over a run of digits; false when there is none.
bool skipDigits(const std::string& text, std::size_t& at) {
  // The cast in the loop matters for non-ASCII text: a negative char passed to isdigit is
  // undefined behaviour.
  const std::size_t start = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  return at > start;
}

// On false, at may already stand after the digits, so a caller that goes on after a failure has to
// work on a copy of its index.
bool skipDigitsThen(const std::string& text, std::size_t& at, char separator) {
  if (!skipDigits(text, at) || at >= text.size() || text[at] != separator) return false;
  ++at;
  return true;
}

// What the library's XML reader leaves unread in text that it accepts, or nothing when the
// text has the form YYYY-MM-DD[Thh:mm:ss[.fraction]][Z]. The reader takes each field's
// leading digits and has no notion of a zone offset.
std::optional<std::string> ignoredPart(const std::string& text, bool local) {
  std::size_t at = 0;
  // Only the shape is checked, not the number of digits or their range: "2024-5-7" passes here.
  // For "2024-05-17T10:20:30Z" at is 10 after this test and 19 after the seconds, which leaves "Z"
  // as the rest.
  if (!skipDigitsThen(text, at, '-') || !skipDigitsThen(text, at, '-') || !skipDigits(text, at)) {
    return "it does not start with a date YYYY-MM-DD, so the reader makes what it can of it";
  }
  const std::size_t dateEnd = at;
  bool timeRead = false;
  if (at < text.size() && text[at] == 'T') {
    // The time is scanned with an index of its own, so an incomplete time leaves at on the 'T'.
    // "2024-05-17T10:20" has no second colon, so the whole "T10:20" is reported as ignored.
    std::size_t time = at + 1;
    if (skipDigitsThen(text, time, ':') && skipDigitsThen(text, time, ':') &&
        skipDigits(text, time)) {
      timeRead = true;
      at = time;
      std::size_t fraction = at;
      // The fraction counts only when a digit follows the point; with "10:20:30." the lone point
      // stays in the rest and is reported.
      if (fraction < text.size() && text[fraction] == '.' && skipDigits(text, ++fraction)) {
        at = fraction;
      }
    }
  }
  std::string rest = text.substr(at);
  if (rest.empty() || rest == "Z") return std::nullopt;
  const std::string readAs = local && rest.back() != 'Z' ? "local standard time" : "UTC";
  if (!timeRead) {
    // Seconds are not needed to recognise this case: "2024-05-17 10:20" is enough. Anything else
    // after the date gets the general message below.
    std::size_t time = dateEnd + 1;
    if (dateEnd < text.size() && std::isspace(static_cast<unsigned char>(text[dateEnd])) &&
        skipDigitsThen(text, time, ':') && skipDigits(text, time)) {
      return "a space stands where the 'T' between date and time belongs, so the time " +
             inQuotes(text.substr(dateEnd + 1)) + " is ignored and the date read at 00:00:00 UTC";
    }
    return "the text " + inQuotes(rest) +
           " after the date is ignored, so it is read at 00:00:00 UTC";
  }
  // Scanning starts at 1, past the sign. "+02", "+0200" and "+02:00" all reach the end of the rest
  // and count as an offset; "+02:00 x" does not and falls through to the last message.
  std::size_t offset = 1;
  if ((rest[0] == '+' || rest[0] == '-') && skipDigits(rest, offset)) {
    if (offset < rest.size() && rest[offset] == ':') skipDigits(rest, ++offset);
    if (offset == rest.size()) {
      return "the zone offset " + inQuotes(rest) + " is not interpreted: the time is read as " +
             readAs;
    }
  }
  if (rest == "z") {
    return "the 'z' after the seconds is ignored (only a capital Z marks UTC): the time is read "
           "as " +
           readAs;
  }
  return "the text " + inQuotes(rest) + " after the seconds is ignored";
}

// Reads the instant; false with a message on failure. A part of the text that the reader
// ignores is said as a warning, or refused with strict.
bool readInstant(const DateOptions& options, CDateTime& value, std::string& problem,
                 std::vector<std::string>& warnings) {
  const std::string& text = options.text;
  // An explicitly empty argument is refused here; leaving the argument out gives the default "now"
  // instead.
  if (text.empty()) {
    problem =
        "the date-time text is empty: give YYYY-MM-DD, YYYY-MM-DDThh:mm:ss, a unix time "
        "or now";
    return false;
  }
  if (text == "now") {
    value.set();
    return true;
  }
  if (allDigits(text)) {
    // More than ten digits become 0 without a conversion, and 0 is refused by the next test. The
    // length counts leading zeros, so "00000000001" is refused although its value is 1.
    const unsigned long number = text.size() > 10 ? 0 : std::strtoul(text.c_str(), nullptr, 10);
    if (number == 0 || number > kLastUnixTime) {
      problem = "unix time " + inQuotes(text) + " is outside 1 to " + std::to_string(kLastUnixTime);
      return false;
    }
    // The last second has no constructor of its own (set() keeps 0xFFFFFFFF for "none"); the
    // value holds it as the second after the one before.
    if (number == kLastUnixTime) {
      value.set(kLastUnixTime - 1);
      value.bySeconds(1);
    } else {
      value.set(number);
    }
    return true;
  }
  // Accepting the text is not the whole check: setXML can succeed and still leave the value empty,
  // which is tested further down.
  if (!value.setXML(text, !options.local)) {
    problem = inQuotes(text) +
              " is not XML date-time text: give YYYY-MM-DD, YYYY-MM-DDThh:mm:ss, optionally "
              "with a fraction (.123) and a final Z, or a unix time";
    return false;
  }
  // This comes before the test for an empty value, so text with both an ignored part and a field
  // out of range gives a warning and then the failure. With strict the refusal comes first and
  // ends the reading.
  if (const auto ignored = ignoredPart(text, options.local)) {
    if (options.strict) {
      problem = inQuotes(text) + " is refused: " + *ignored;
      return false;
    }
    const std::string warning = inQuotes(text) + ": " + *ignored + " (--strict refuses such text)";
    std::cerr << "srmutil: date: warning: " << warning << "\n";
    // The stored copy passes through validUTF8 because the text comes from the command line and
    // may hold bytes that JSON cannot carry.
    warnings.push_back(validUTF8(warning));
  }
  if (value.empty()) {
    problem = inQuotes(text) +
              " has a field out of range, or lies outside 1970-01-01T00:00:01Z to "
              "2106-02-07T06:28:15Z";
    return false;
  }
  return true;
}

int runDate(const DateOptions& options) {
  // These are the keys of the JSON object, so a form added below needs its key here as well. When
  // reading fails, just "warnings" gets a value.
  Facts facts({"unixTime", "xml", "xmlWithoutZone", "odbc", "odbcPlus", "localOdbc", "yyyymmdd",
               "localYyyymmdd", "mmddyyyy", "localMmddyyyy", "dateXml", "dateOdbc", "dateMmddyyyy",
               "time", "timeOdbc", "localTime", "localTimeOdbc", "warnings"});
  // The starting value is never shown: readInstant replaces it on success, and on failure the
  // function returns before using it.
  CDateTime value(1UL);
  std::string problem;
  std::vector<std::string> warnings;
  const bool read = readInstant(options, value, problem, warnings);
  // Set before the failure test, so that a warning given ahead of a failure still reaches the
  // output.
  facts.set("warnings", warnings);
  if (!read) {
    facts.fail(problem);
    return facts.print(options.json, "date");
  }

  // CDate and CTime are both filled from this one timestamp, which keeps their forms on the same
  // instant as those of value.
  const TIMESTAMP_STRUCT& utc = value.timeStamp();
  CDate date;
  date = utc;
  CTime time;
  time = utc;
  // Scratch buffer shared by the format calls; each result is handed to facts.add before the next
  // call writes over it.
  std::string text;
  facts.add("unix time", "unixTime", std::to_string(value.unixTime()), value.unixTime());
  facts.add("XML", "xml", value.formatXMLDateTime(text, false));
  facts.add("XML without zone", "xmlWithoutZone", value.formatXMLDateTime(text, true));
  facts.add("ODBC", "odbc", value.formatODBCDate(text, false));
  facts.add("ODBC plus", "odbcPlus", value.formatODBCDate(text, true));
  facts.add("local ODBC", "localOdbc", value.formatLocalODBCDate(text, false));
  facts.add("YYYY/MM/DD", "yyyymmdd", value.formatYYYYMMDDHHMMSS(text));
  facts.add("local YYYY/MM/DD", "localYyyymmdd", value.formatLocalYYYYMMDDHHMMSS(text));
  facts.add("MM-DD-YYYY", "mmddyyyy", value.formatMMDDYYYYHHMMSS(text));
  facts.add("local MM/DD/YYYY", "localMmddyyyy", value.formatLocalMMDDYYYYHHMMSS(text));
  facts.add("date XML", "dateXml", date.formatXMLDate(text));
  facts.add("date ODBC", "dateOdbc", date.formatODBCDate(text, false));
  facts.add("date MM-DD-YYYY", "dateMmddyyyy", date.formatMMDDYYYY(text));
  facts.add("time", "time", time.formatHHMMSS(text));
  facts.add("time ODBC", "timeOdbc", time.formatODBCTime(text, false));
  facts.add("local time", "localTime", time.formatLocalHHMMSS(text));
  facts.add("local time ODBC", "localTimeOdbc", time.formatLocalODBCTime(text, false));
  return facts.print(options.json, "date");
}

}  // namespace

void addDateCommand(CLI::App& app, Dispatch& dispatch) {
  // The parser writes into this object and the command runs only after this function has returned,
  // so the lambdas share its ownership. dispatch is captured by reference and must outlive the
  // parsing.
  auto options = std::make_shared<DateOptions>();
  CLI::App* date =
      app.add_subcommand("date", "Read a date-time and show every form the library gives of it");
  date->add_option("when", options->text,
                   "XML date-time text (2024-05-17T10:20:30Z, 2024-05-17), a unix time "
                   "(1 to 4294967295), or now")
      ->capture_default_str();
  date->add_flag("--local", options->local,
                 "Read text without a final Z as local standard time instead of UTC");
  date->add_flag("--strict", options->strict,
                 "Refuse text of which the reader would ignore a part (a zone offset such as "
                 "+02:00, a space instead of the T, text after the seconds) instead of warning");
  date->add_flag("--json", options->json,
                 "Print the forms as a JSON object, also when the text cannot be read (every "
                 "key null then), with \"warnings\" and \"errors\" arrays");
  setExamples(*date, {"srmutil date 2024-05-17T10:20:30Z", "srmutil date --json 1715941230",
                      "srmutil date --local --strict 2024-05-17T10:20:30"});
  date->callback([&dispatch, options] {
    dispatch.select([options] { return runDate(*options); }, HomeUse::kNone);
  });
}

}  // namespace srmutil
