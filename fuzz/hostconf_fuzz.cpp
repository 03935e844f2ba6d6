// Any text as host.conf: no crash, every name and value comes out trimmed and free of
// comments, and writing what was read back out and reading it again gives the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "host/internal/configparse.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool trimmed(const std::string& text) {
  constexpr char kBlanks[] = " \t\r";
  return text.empty() || (text.find_first_of(kBlanks) != 0 &&
                          text.find_last_of(kBlanks) != text.size() - 1);
}

bool hasComment(const std::string& text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if ((text[i] == '#' || text[i] == ';') && (text[i - 1] == ' ' || text[i - 1] == '\t')) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const srmhost::ConfigValues values = srmhost::parseConfig(in);

  std::string written;
  std::string section;
  bool first = true;
  for (const auto& [key, value] : values) {
    for (const std::string* text : {&key.first, &key.second, &value}) {
      require(trimmed(*text));
      require(!hasComment(*text));
      require(text->find('\n') == std::string::npos);
    }
    require(key.second.find('=') == std::string::npos);
    if (first || key.first != section) {
      written += "[" + key.first + "]\n";
      section = key.first;
      first = false;
    }
    written += key.second + "=" + value + "\n";
  }
  std::istringstream again(written);
  require(srmhost::parseConfig(again) == values);
  return 0;
}
