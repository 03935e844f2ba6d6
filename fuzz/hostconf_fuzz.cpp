// Any text as host.conf: no crash; every name and value comes out trimmed, free of comments, of
// line ends and of NUL bytes; the same text with other line ends (LF, CR LF, CR alone) or a
// byte-order mark before it reads the same; and writing what was read back out and reading it
// again gives the same entries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/internal/inifile.h"

namespace {

// Parses each input once as the reference reading, then holds other readings against it and aborts
// on the first mismatch, which is how the fuzzer learns of a failure. The reference entries are
// checked part by part while they are written out as a new INI text, which must parse to the same
// entries. The input is also split into lines without the parser's help, so that the lines can be
// rejoined with each line end and can bound the line numbers of problems.
void require(bool condition) {
  if (!condition) std::abort();
}

// Empty text must return early: size() - 1 would wrap round to npos, the very value find_last_of
// gives when it finds nothing, and an empty value would count as untrimmed.
bool trimmed(const std::string& text) {
  constexpr char kBlanks[] = " \t";
  return text.empty() ||
         (text.find_first_of(kBlanks) != 0 && text.find_last_of(kBlanks) != text.size() - 1);
}

// A mark counts only after a blank, so "a #b" holds a comment and "a#b" does not. The scan starts
// at 1, so a mark in first place is not reported.
bool hasInlineComment(const std::string& text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if ((text[i] == '#' || text[i] == ';') && (text[i - 1] == ' ' || text[i - 1] == '\t')) {
      return true;
    }
  }
  return false;
}

srmhost::IniText read(std::string_view text) {
  return srmhost::parseIni(text, srmhost::IniComments::kInline, "[Section]");
}

// The lines of a text, each without its end.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    lines.push_back(text.substr(at, end - at));
    // CR LF is stepped over as one end, so "a\r\n\nb" gives "a", "" and "b". After a last line
    // without an end, this moves past size() and stops the loop.
    at = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

std::string joined(const std::vector<std::string_view>& lines, const char* end) {
  std::string text;
  for (const auto line : lines) text.append(line).append(end);
  return text;
}

// Line numbers and problem texts must agree too, but headers are compared by count alone.
bool sameReading(const srmhost::IniText& a, const srmhost::IniText& b) {
  if (a.entries.size() != b.entries.size() || a.headers.size() != b.headers.size() ||
      a.problems.size() != b.problems.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const auto &x = a.entries[i], &y = b.entries[i];
    if (x.section != y.section || x.key != y.key || x.value != y.value || x.line != y.line) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.problems.size(); ++i) {
    if (a.problems[i].line != b.problems[i].line || a.problems[i].text != b.problems[i].text) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const srmhost::IniText read1 = read(text);
  const auto& entries = read1.entries;

  std::string written;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const srmhost::IniEntry& entry = entries[i];
    for (const std::string* part : {&entry.section, &entry.key, &entry.value}) {
      require(trimmed(*part));
      require(!hasInlineComment(*part));
      require(part->find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    }
    // An '=' in a key would make the "key=value" line written below ambiguous.
    require(entry.key.find('=') == std::string::npos);
    require(i == 0 || entry.line > entries[i - 1].line);
    // A header is written only where the section changes, and always before the first entry, even
    // for an empty section name.
    if (i == 0 || entry.section != entries[i - 1].section) written += "[" + entry.section + "]\n";
    written += entry.key + "=" + entry.value + "\n";
  }
  const auto again = read(written).entries;
  require(again.size() == entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Lines are left out here because the rewritten text drops comments and blank lines, which
    // shifts the numbers.
    require(again[i].section == entries[i].section && again[i].key == entries[i].key &&
            again[i].value == entries[i].value);
  }

  const std::vector<std::string_view> lines = linesOf(text);
  for (const srmhost::IniProblem& problem : read1.problems) {
    require(problem.line >= 1 && static_cast<std::size_t>(problem.line) <= lines.size());
  }
  for (const char* end : {"\n", "\r\n", "\r"})
    require(sameReading(read(joined(lines, end)), read1));
  if (text.substr(0, 3) != "\xEF\xBB\xBF") {
    require(sameReading(read("\xEF\xBB\xBF" + std::string(text)), read1));
  }
  return 0;
}
