// Any text as host.conf: no crash, every name and value comes out trimmed and free of
// comments, and writing what was read back out and reading it again gives the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/internal/inifile.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool trimmed(const std::string& text) {
  constexpr char kBlanks[] = " \t\r";
  return text.empty() ||
         (text.find_first_of(kBlanks) != 0 && text.find_last_of(kBlanks) != text.size() - 1);
}

bool hasInlineComment(const std::string& text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if ((text[i] == '#' || text[i] == ';') && (text[i - 1] == ' ' || text[i - 1] == '\t')) {
      return true;
    }
  }
  return false;
}

std::vector<srmhost::IniEntry> read(const std::string& text) {
  std::istringstream in(text);
  std::vector<srmhost::IniBadLine> badLines;
  return srmhost::parseIni(in, &badLines, srmhost::IniComments::kInline);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto entries = read(std::string(reinterpret_cast<const char*>(data), size));

  std::string written;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const srmhost::IniEntry& entry = entries[i];
    for (const std::string* text : {&entry.section, &entry.key, &entry.value}) {
      require(trimmed(*text));
      require(!hasInlineComment(*text));
      require(text->find('\n') == std::string::npos);
    }
    require(entry.key.find('=') == std::string::npos);
    require(i == 0 || entry.line > entries[i - 1].line);
    if (i == 0 || entry.section != entries[i - 1].section) written += "[" + entry.section + "]\n";
    written += entry.key + "=" + entry.value + "\n";
  }
  const auto again = read(written);
  require(again.size() == entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    require(again[i].section == entries[i].section && again[i].key == entries[i].key &&
            again[i].value == entries[i].value);
  }
  return 0;
}
