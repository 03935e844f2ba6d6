// The host's configuration files: "[Section]" headers and "key = value" lines.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace srmhost {

// One "key = value" line under the section header above it ("" before the first header).
// Section, key and value are trimmed of blanks; line counts from 1.
struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
  int line = 0;
};

// A line that is neither a header nor holds '='.
struct IniBadLine {
  int line;
  std::string text;
};

// Which comments a file has: lines that start with '#' or ';', and with kInline also the rest
// of a line from a '#' or ';' that follows a space or a tab ("Keep = 3  ; three old logs"). A
// '#' or ';' inside a word stays ("a#b").
enum class IniComments { kWholeLines, kInline };

// Blank lines and comments are skipped; bad lines are skipped too and, when badLines is given,
// kept there.
std::vector<IniEntry> parseIni(std::istream& in, std::vector<IniBadLine>* badLines = nullptr,
                               IniComments comments = IniComments::kWholeLines);

// A file below the host home, parsed again whenever its modification time changes or the home
// moves; a missing file has no entries. Not thread-safe: its owner locks around every call.
class IniFile {
 public:
  explicit IniFile(std::string name, IniComments comments = IniComments::kWholeLines)
      : name_(std::move(name)), comments_(comments) {}

  // Reads the file again when it changed and answers whether it did.
  bool refresh();
  const std::string& path() const { return path_; }
  const std::vector<IniEntry>& entries() const { return entries_; }
  const std::vector<IniBadLine>& badLines() const { return badLines_; }

 private:
  std::string name_;
  IniComments comments_;
  std::string path_;
  std::int64_t modified_ = -1;
  bool read_ = false;
  std::vector<IniEntry> entries_;
  std::vector<IniBadLine> badLines_;
};

}  // namespace srmhost
