/*
 * Picks the wanted lines out of blocks of log text, searching the raw bytes first so that a line
 * without a wanted mark is not parsed. scan finds the candidates and consider parses each; wanted
 * then tests its fields, while a line of neither form is tested on its raw text. One object holds
 * the parsed fields, views into the block among them, and the next line overwrites it, so the sink
 * must copy the characters it keeps.
 */
#include "tools/srmutil/logreader.h"

#include <algorithm>
#include <utility>

namespace srmutil {
namespace {

// Whether the set at glob[*at] (just past its '[') holds c; *at moves past its ']'. A set
// without its ']' is no set: false, with *at left where it was.
bool setHolds(std::string_view glob, std::size_t* at, unsigned char c, bool* isSet) {
  std::size_t i = *at;
  const bool negated = i < glob.size() && (glob[i] == '!' || glob[i] == '^');
  if (negated) ++i;
  bool held = false;
  bool first = true;
  // A ']' in first place is a member, not the end: []a] holds ']' and 'a'. The loop runs on after
  // a hit, because it must still find the end of the set.
  for (; i < glob.size() && (glob[i] != ']' || first); first = false) {
    auto low = static_cast<unsigned char>(glob[i]);
    auto high = low;
    // A '-' just before the ']' is a plain member, so [a-] holds 'a' and '-'. A range written
    // backwards, as [z-a], holds nothing.
    if (i + 2 < glob.size() && glob[i + 1] == '-' && glob[i + 2] != ']') {
      high = static_cast<unsigned char>(glob[i + 2]);
      i += 3;
    } else {
      ++i;
    }
    if (c >= low && c <= high) held = true;
  }
  *isSet = i < glob.size();
  if (!*isSet) return false;
  *at = i + 1;
  return held != negated;
}

// "job=<id> " ends the job's field; a search finds every line of the job, and a line that holds
// it in its text only is left out when parsed.
std::string jobMark(std::int64_t job) { return "job=" + std::to_string(job) + " "; }

// The start of the line that holds text[at].
std::size_t lineStart(std::string_view text, std::size_t at) {
  while (at > 0 && text[at - 1] != '\n') --at;
  return at;
}

bool holds(std::string_view text, const std::string& part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

// On a mismatch the last '*' takes one more byte and the match restarts after it; earlier stars
// need no second try, since the last can take up whatever they would. With *ab on aab, the 'b'
// fails at the second 'a', the match restarts there, and ab fits.
bool globMatches(std::string_view glob, std::string_view text) {
  std::size_t g = 0;
  std::size_t t = 0;
  std::size_t starAt = std::string_view::npos;  // the glob just past the last '*'
  std::size_t starText = 0;                     // where the text was then
  while (t < text.size()) {
    bool step = false;
    if (g < glob.size()) {
      const char c = glob[g];
      if (c == '*') {
        starAt = ++g;
        starText = t;
        continue;
      }
      if (c == '?') {
        step = true;
        ++g;
      } else if (c == '[') {
        std::size_t after = g + 1;
        bool isSet = false;
        const bool held = setHolds(glob, &after, static_cast<unsigned char>(text[t]), &isSet);
        if (isSet) {
          step = held;
          if (held) g = after;
        } else {
          step = text[t] == '[';
          if (step) ++g;
        }
      } else {
        const bool escaped = c == '\\' && g + 1 < glob.size();
        const char wanted = escaped ? glob[g + 1] : c;
        step = text[t] == wanted;
        if (step) g += escaped ? 2 : 1;
      }
    }
    if (step) {
      ++t;
    } else if (starAt != std::string_view::npos) {
      g = starAt;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

LogScanner::LogScanner(LogFilter filter, Sink sink)
    : filter_(std::move(filter)), sink_(std::move(sink)) {
  // Reads filter_, as the parameter has been moved from. The mark's closing space keeps job 100
  // from finding job=1002.
  for (const std::int64_t job : filter_.jobs) jobMarks_.push_back(jobMark(job));
  rawFiltersOnly_ = !filter_.level && filter_.since.empty() && filter_.until.empty() &&
                    filter_.pids.empty() && filter_.programs.empty() && !filter_.function;
  if (filter_.grep && filter_.grep->empty()) filter_.grep.reset();
}

void LogScanner::scan(std::string_view block) {
  std::vector<std::string> grepMark;
  const std::vector<std::string>* marks = &jobMarks_;
  // Jobs go before the grep text as marks; when both are given, the grep text is tested later, on
  // each candidate.
  if (marks->empty() && filter_.grep) {
    grepMark.push_back(*filter_.grep);
    marks = &grepMark;
  }
  const auto lineAt = [&block](std::size_t start) {
    const std::size_t end = std::min(block.find('\n', start), block.size());
    return block.substr(start, end - start);
  };
  if (marks->empty()) {
    for (std::size_t start = 0; start < block.size();) {
      const std::string_view line = lineAt(start);
      consider(line);
      start += line.size() + 1;
    }
    return;
  }
  if (marks->size() == 1) {
    const std::string& mark = marks->front();
    for (std::size_t at = 0; (at = block.find(mark, at)) != std::string_view::npos;) {
      const std::size_t start = lineStart(block, at);
      const std::string_view line = lineAt(start);
      consider(line);
      // Goes past the whole line, so that a second hit in it does not hand it on twice. After a
      // last line without its break this is one past the block's end, where find gives npos.
      at = start + line.size() + 1;
    }
    return;
  }
  starts_.clear();
  for (const std::string& mark : *marks) {
    for (std::size_t at = 0; (at = block.find(mark, at)) != std::string_view::npos;) {
      starts_.push_back(lineStart(block, at));
      at = std::min(block.find('\n', at), block.size());
    }
  }
  // The hits stand mark by mark, and one line may hold several marks: sorting brings back the
  // block's order, and unique keeps such a line from being handed on twice.
  std::sort(starts_.begin(), starts_.end());
  starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());
  for (const std::size_t start : starts_) consider(lineAt(start));
}

void LogScanner::consider(std::string_view line) {
  if (line.empty()) return;  // holds nothing: the line break that ends a torn line may leave one
  parseLogLine(line, &parsed_);
  if (parsed_.form == LineForm::kUnparsed) {
    if (rawFiltersOnly_ && rawTextHoldsTheFilters(line)) {
      ++unparsedShown_;
      sink_(parsed_, line);
    } else {
      // Counts candidates only: when scan searches by marks, an unparsed line that holds none of
      // them does not get here.
      ++unparsedLeftOut_;
    }
    return;
  }
  if (!wanted(parsed_)) return;
  if (parsed_.form == LineForm::kEarlier) ++earlierShown_;
  sink_(parsed_, line);
}

bool LogScanner::rawTextHoldsTheFilters(std::string_view line) const {
  if (!jobMarks_.empty() &&
      std::none_of(jobMarks_.begin(), jobMarks_.end(),
                   [line](const std::string& mark) { return holds(line, mark); })) {
    return false;
  }
  return !filter_.grep || holds(line, *filter_.grep);
}

bool LogScanner::wanted(const ParsedLine& line) const {
  const LogFilter& f = filter_;
  if (!f.jobs.empty() && std::find(f.jobs.begin(), f.jobs.end(), line.job) == f.jobs.end()) {
    return false;
  }
  if (f.level && (!line.level || *line.level > *f.level)) return false;
  // Time texts of one fixed width, largest unit first, compare as their times do, so nothing is
  // converted here.
  if (!f.since.empty() && line.utcTime < f.since) return false;
  if (!f.until.empty() && line.utcTime >= f.until) return false;
  if (!f.pids.empty() && std::find(f.pids.begin(), f.pids.end(), line.pid) == f.pids.end()) {
    return false;
  }
  if (!f.programs.empty() &&
      std::find(f.programs.begin(), f.programs.end(), line.program) == f.programs.end()) {
    return false;
  }
  if (f.function && (!line.function || !globMatches(*f.function, *line.function))) return false;
  // Narrower than the raw search: a hit in the program or function field alone does not count.
  if (f.grep && !holds(line.text, *f.grep) && !(line.osError && holds(*line.osError, *f.grep))) {
    return false;
  }
  return true;
}

}  // namespace srmutil
