// srmutil date: every form the library gives of one instant.
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "srm/datetime.h"
#include "tools/srmutil/command.h"

namespace srmutil {
namespace {

struct DateOptions {
  std::string text = "now";
  bool local = false;
  bool json = false;
};

bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Reads the instant; false with a message on failure.
bool readInstant(const DateOptions& options, CDateTime& value, std::string& problem) {
  if (options.text == "now") {
    value.set();
    return true;
  }
  if (allDigits(options.text)) {
    if (options.text.size() > 10 ||
        value.set(std::strtoul(options.text.c_str(), nullptr, 10)) == 0) {
      problem = "unix time " + options.text + " is outside 1 to 4294967294";
      return false;
    }
    return true;
  }
  if (!value.setXML(options.text, !options.local)) {
    problem = "'" + options.text +
              "' is not XML date-time text: give YYYY-MM-DD, YYYY-MM-DDThh:mm:ss, optionally "
              "with a fraction (.123) and a final Z, or a unix time";
    return false;
  }
  if (value.empty()) {
    problem = "'" + options.text +
              "' has a field out of range, or lies outside 1970-01-01 00:00:01 to 2106-02-07 "
              "06:28:15 UTC";
    return false;
  }
  return true;
}

int runDate(const DateOptions& options) {
  CDateTime value(1UL);
  std::string problem;
  if (!readInstant(options, value, problem)) return fail("date: " + problem);

  const TIMESTAMP_STRUCT& utc = value.timeStamp();
  CDate date;
  date = utc;
  CTime time;
  time = utc;
  std::string text;
  const Rows rows = {
      {"unix time", std::to_string(value.unixTime())},
      {"XML", value.formatXMLDateTime(text, false)},
      {"XML without zone", value.formatXMLDateTime(text, true)},
      {"ODBC", value.formatODBCDate(text, false)},
      {"ODBC plus", value.formatODBCDate(text, true)},
      {"local ODBC", value.formatLocalODBCDate(text, false)},
      {"YYYY/MM/DD", value.formatYYYYMMDDHHMMSS(text)},
      {"local YYYY/MM/DD", value.formatLocalYYYYMMDDHHMMSS(text)},
      {"MM-DD-YYYY", value.formatMMDDYYYYHHMMSS(text)},
      {"local MM/DD/YYYY", value.formatLocalMMDDYYYYHHMMSS(text)},
      {"date XML", date.formatXMLDate(text)},
      {"date ODBC", date.formatODBCDate(text, false)},
      {"date MM-DD-YYYY", date.formatMMDDYYYY(text)},
      {"time", time.formatHHMMSS(text)},
      {"time ODBC", time.formatODBCTime(text, false)},
      {"local time", time.formatLocalHHMMSS(text)},
      {"local time ODBC", time.formatLocalODBCTime(text, false)},
  };
  if (options.json) {
    nlohmann::ordered_json out;
    for (const auto& [name, form] : rows) out[name] = form;
    out["unix time"] = value.unixTime();
    std::cout << out.dump(2) << '\n';
  } else {
    printRows(rows);
  }
  return 0;
}

}  // namespace

void addDateCommand(CLI::App& app, Dispatch& dispatch) {
  auto options = std::make_shared<DateOptions>();
  CLI::App* date =
      app.add_subcommand("date", "Read a date-time and show every form the library gives of it");
  date->add_option("when", options->text,
                   "XML date-time text (2024-05-17T10:20:30Z, 2024-05-17), a unix time, or now")
      ->capture_default_str();
  date->add_flag("--local", options->local,
                 "Read text without a final Z as local standard time instead of UTC");
  date->add_flag("--json", options->json, "Print the forms as a JSON object");
  date->callback(
      [&dispatch, options] { dispatch.select([options] { return runDate(*options); }); });
}

}  // namespace srmutil
