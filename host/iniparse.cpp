// The reader of the host's configuration text, apart from the files so that a fuzz target can
// build it in.
#include <utility>

#include "host/internal/inifile.h"

namespace srmhost {
namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The line up to an inline comment: a '#' or ';' after a space or a tab.
std::string withoutInlineComment(const std::string& line) {
  for (auto at = line.find_first_of("#;", 1); at != std::string::npos;
       at = line.find_first_of("#;", at + 1)) {
    if (line[at - 1] == ' ' || line[at - 1] == '\t') return trimmed(line.substr(0, at));
  }
  return line;
}

}  // namespace

std::vector<IniEntry> parseIni(std::istream& in, std::vector<IniBadLine>* badLines,
                               IniComments comments) {
  std::vector<IniEntry> entries;
  std::string section;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (comments == IniComments::kInline) line = withoutInlineComment(line);
    if (line.front() == '[' && line.back() == ']') {
      section = trimmed(line.substr(1, line.size() - 2));
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
      if (badLines != nullptr) badLines->push_back({number, line});
      continue;
    }
    entries.push_back(
        {section, trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)), number});
  }
  return entries;
}

}  // namespace srmhost
