// The host's configuration files: "[Section]" headers and "key = value" lines.
//
// A UTF-8 byte-order mark at the start of the text is skipped, and a line ends at a line feed,
// a carriage return and line feed, or a carriage return alone, so that a file saved by any
// editor reads the same. A line that holds a NUL byte is left out whole: a name or value cut
// at the NUL, or holding one, would silently name something else.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/os.h"

namespace srmhost {

// One "[name]" line; name is trimmed of blanks. line counts from 1.
struct IniHeader {
  std::string name;
  int line = 0;
};

// One "key = value" line under the header above it ("" before the first header). Section, key
// and value are trimmed of blanks.
struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
  int line = 0;
};

// A problem with a line, said as "line <line>: <text>".
struct IniProblem {
  int line = 0;
  std::string text;
};

// Which comments a file has: lines that start with '#' or ';', and with kInline also the rest
// of a line from a '#' or ';' that follows a space or a tab ("Keep = 3  ; three old logs"). A
// '#' or ';' inside a word stays ("a#b").
enum class IniComments { kWholeLines, kInline };

// What a text holds, in its order. problems has the lines left out: those with a NUL byte and
// those that are neither a header nor hold '=' (said with headerForm, "[Section]" say, as the
// form of a header). Blank lines and comments are skipped without a word.
struct IniText {
  std::vector<IniHeader> headers;
  std::vector<IniEntry> entries;
  std::vector<IniProblem> problems;
};
IniText parseIni(std::string_view text, IniComments comments, const char* headerForm);

// The problems of a header or a key that comes again, one for each repeat: by the name that a
// header stands for (nameOf answers it, or null for a header that names nothing, whose keys
// are left out), and by key within that name. kind is what a header names ("section").
std::vector<IniProblem> repeatsIn(
    const IniText& text,
    const std::function<std::optional<std::string>(const std::string&)>& nameOf, const char* kind);

// Whether two identities are of one version of one file: the same device, inode, size and
// modification time. A file rewritten in place within the clock's resolution, to the same size,
// looks unchanged.
bool sameFileVersion(const srmos::FileIdentity& a, const srmos::FileIdentity& b);

// A file below the host home, read again whenever it may have changed (its device, inode, size
// or modification time differ) or the home moves; a missing file holds nothing. Not
// thread-safe: its owner locks around every call.
class IniFile {
 public:
  IniFile(std::string name, IniComments comments, const char* headerForm)
      : name_(std::move(name)), comments_(comments), headerForm_(headerForm) {}

  // Reads the file again when it may have changed and answers whether it did.
  bool refresh();
  const std::string& home() const { return home_; }
  const std::string& path() const { return path_; }
  const IniText& text() const { return text_; }

 private:
  std::string name_;
  IniComments comments_;
  const char* headerForm_;
  std::string home_;
  std::string path_;
  bool read_ = false;
  bool present_ = false;
  srmos::FileIdentity identity_;
  IniText text_;
};

// "<path> line <n>: <text>" for each problem, in the order of the lines.
std::vector<std::string> describeProblems(const std::string& path,
                                          std::vector<IniProblem> problems);

}  // namespace srmhost
