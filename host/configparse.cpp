/*
 * Turns configuration text into a map in one pass: a line is trimmed, freed of its inline comment,
 * then taken as a header, which sets the section for the lines after it, or as a key and value
 * filed under that section.
 */
#include "host/internal/configparse.h"

namespace srmhost {
namespace {

constexpr char kBlanks[] = " \t\r";

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// The line without an inline comment: from a '#' or ';' after a space or a tab to the end.
std::string withoutComment(const std::string& line) {
  for (auto at = line.find_first_of("#;", 1); at != std::string::npos;
       at = line.find_first_of("#;", at + 1)) {
    if (line[at - 1] == ' ' || line[at - 1] == '\t') return line.substr(0, at);
  }
  return line;
}

}  // namespace

ConfigValues parseConfig(std::istream& in) {
  ConfigValues values;
  std::string section;
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // Trimmed again because cutting a comment leaves the blank before it. The line still has its
    // first character, which front() and back() need.
    line = trimmed(withoutComment(line));
    if (line.front() == '[' && line.back() == ']') {
      section = trimmed(line.substr(1, line.size() - 2));
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    values[{section, trimmed(line.substr(0, equals))}] = trimmed(line.substr(equals + 1));
  }
  return values;
}

}  // namespace srmhost
