// The reader of the host's configuration text, apart from the files so that a fuzz target can
// build it in.
#include <algorithm>
#include <map>
#include <utility>

#include "host/internal/inifile.h"
#include "host/internal/quoting.h"

namespace srmhost {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Carriage returns need no trimming here, because nextLine() ends a line at one. The result is a
// view into the caller's text.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string_view();
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The line up to an inline comment: a '#' or ';' after a space or a tab.
std::string_view withoutInlineComment(std::string_view line) {
  // Starting at 1 keeps line[at - 1] in range; parseIni() has already skipped a line with the sign
  // at 0. In "a#b ; c" the '#' at 1 follows 'a' and is passed over, the ';' at 4 follows a space,
  // and "a#b" remains.
  for (auto at = line.find_first_of("#;", 1); at != std::string_view::npos;
       at = line.find_first_of("#;", at + 1)) {
    if (line[at - 1] == ' ' || line[at - 1] == '\t') return trimmed(line.substr(0, at));
  }
  return line;
}

// The next line of text from `at`, without its end (LF, CR LF or CR); moves `at` past it.
std::string_view nextLine(std::string_view text, std::size_t* at) {
  const std::size_t start = *at;
  // A last line without a line end gives npos, which min() turns into the end of the text.
  const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
  *at = end;
  // CR LF is passed as one end, or the line numbers would run ahead: in "a\r\nb" the end is at 1
  // and the next line starts at 3.
  if (end < text.size())
    *at += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
  return text.substr(start, end - start);
}

}  // namespace

IniText parseIni(std::string_view text, IniComments comments, const char* headerForm) {
  IniText result;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  std::string section;
  std::size_t at = 0;
  // The number advances on continue too, so blank, comment and refused lines count.
  for (int number = 1; at < text.size(); ++number) {
    std::string_view line = trimmed(nextLine(text, &at));
    // Tested before the comment check, so a comment line with a NUL byte is reported as well.
    if (line.find('\0') != std::string_view::npos) {
      result.problems.push_back({number, "holds a NUL byte; the line is left out"});
      continue;
    }
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (comments == IniComments::kInline) line = withoutInlineComment(line);
    // Tested before '=', so "[a=b]" is a header. Under kWholeLines "[Log] ; x" doesn't end in ']'
    // and is reported as a problem.
    if (line.front() == '[' && line.back() == ']') {
      section = std::string(trimmed(line.substr(1, line.size() - 2)));
      result.headers.push_back({section, number});
      continue;
    }
    // The first '=' splits the line: "a = b = c" gives key "a" and value "b = c".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      result.problems.push_back({number, quoted(line) + " is neither a " + headerForm +
                                             " header nor a key = value line"});
      continue;
    }
    result.entries.push_back({section, std::string(trimmed(line.substr(0, equals))),
                              std::string(trimmed(line.substr(equals + 1))), number});
  }
  return result;
}

std::vector<IniProblem> repeatsIn(
    const IniText& text,
    const std::function<std::optional<std::string>(const std::string&)>& nameOf, const char* kind) {
  std::vector<IniProblem> problems;
  std::map<std::string, int> headerLines;                       // name: its first header's line
  std::map<std::pair<std::string, std::string>, int> keyLines;  // name and key: first line
  std::map<std::string, std::optional<std::string>> names;      // header text: the name it has
  // Asks nameOf once for each header text and keeps the answer, null included. The returned
  // reference stays valid because a map doesn't move its elements on insertion.
  const auto nameOfSection = [&](const std::string& section) -> const std::optional<std::string>& {
    auto found = names.find(section);
    if (found == names.end()) {
      found = names
                  .emplace(section,
                           section.empty() ? std::optional<std::string>(section) : nameOf(section))
                  .first;
    }
    return found->second;
  };
  for (const IniHeader& header : text.headers) {
    const auto& name = nameOfSection(header.name);
    if (!name) continue;
    // emplace() leaves an existing entry alone, so a third repeat still points to the first line.
    const auto [first, added] = headerLines.emplace(*name, header.line);
    if (!added) {
      problems.push_back({header.line, "[" + shortened(header.name) + "] again, first at line " +
                                           std::to_string(first->second) +
                                           ": both are read as one " + kind});
    }
  }
  for (const IniEntry& entry : text.entries) {
    const auto& name = nameOfSection(entry.section);
    if (!name) continue;
    const auto [first, added] = keyLines.emplace(std::make_pair(*name, entry.key), entry.line);
    if (!added) {
      const std::string where =
          entry.section.empty() ? "before any header" : "in [" + shortened(entry.section) + "]";
      problems.push_back({entry.line, quoted(entry.key) + " again " + where + ", first at line " +
                                          std::to_string(first->second) +
                                          ": the later value is used"});
    }
  }
  return problems;
}

std::vector<std::string> describeProblems(const std::string& path,
                                          std::vector<IniProblem> problems) {
  // repeatsIn() lists headers before keys, so the order of lines is made here; a stable sort keeps
  // problems of one line in the order given.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const IniProblem& a, const IniProblem& b) { return a.line < b.line; });
  std::vector<std::string> texts;
  texts.reserve(problems.size());
  for (const IniProblem& problem : problems) {
    texts.push_back((path.empty() ? "" : path + " ") + "line " + std::to_string(problem.line) +
                    ": " + problem.text);
  }
  return texts;
}

}  // namespace srmhost
