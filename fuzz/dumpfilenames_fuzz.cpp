// Any name given to the dump-file name parsers (the inner two and parseDumpFileName) and the
// directory pattern matcher: no crash, no read past the name, an id only where the name has
// one, a name that its parts build again, and a match only where the pattern rule gives one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dumpfiles/names.h"
#include "host/kafile.h"
#include "srm/dumpfiles.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// What a parser answered holds together: an empty id with length 0, or the number found right
// after the first "<tag>_" and right before the terminator. With no id, the name does not go on
// that way.
void checkParsed(const std::string& name, const srm_detail::ParsedId& parsed, const char* tag,
                 char terminator) {
  const std::size_t at = name.find(tag);
  require(parsed.length == static_cast<int>(parsed.id.size()));
  if (at == std::string::npos) {
    require(parsed.id.empty() && parsed.start == -1);
    return;
  }
  require(parsed.start == static_cast<int>(at) + 4);
  const std::size_t start = at + 4;
  const bool follows = start <= name.size() && name[start - 1] == '_';
  const std::size_t end = follows ? name.find(terminator, start) : std::string::npos;
  const bool hasId = end != std::string::npos &&
                     srm_detail::dumpFileIdNumber(name.substr(start, end - start)).has_value();
  if (!hasId) {
    require(parsed.id.empty());
    return;
  }
  require(parsed.id == name.substr(start, end - start));
}

// Whether name matches pattern, by dynamic programming over both texts.
bool referenceMatch(const std::string& name, const std::string& pattern) {
  std::vector<char> row(name.size() + 1, 0);
  row[0] = 1;
  for (const char p : pattern) {
    std::vector<char> next(name.size() + 1, 0);
    if (p == '*') {
      next[0] = row[0];
      for (std::size_t i = 1; i <= name.size(); ++i) next[i] = row[i] || next[i - 1];
    } else {
      for (std::size_t i = 1; i <= name.size(); ++i) next[i] = row[i - 1] && name[i - 1] == p;
    }
    row.swap(next);
  }
  return row[name.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t discovery = text.find("DISCOVERY");
  checkParsed(text, srm_detail::parseDumpFileJobId(text), "JOB",
              discovery != std::string::npos && discovery > 0 ? '.' : '_');
  checkParsed(text, srm_detail::parseDumpFileItrId(text), "ITR", '.');

  // A name read whole is exactly the name its parts give back, and its job's pattern (or
  // failed pattern) selects it.
  DumpFileName parts;
  if (parseDumpFileName(text, parts)) {
    using srm_detail::DumpFileForm;
    const DumpFileForm form = parts.itrId ? DumpFileForm::kIteration : DumpFileForm::kDiscovery;
    std::string rebuilt = srm_detail::dumpFileName(parts.beginName, parts.subclientId, form,
                                                   parts.jobId, parts.itrId.value_or(0));
    const std::string pattern =
        parts.failed
            ? srm_detail::dumpFileFailedPattern(parts.beginName, parts.subclientId, form,
                                                parts.jobId)
            : srm_detail::dumpFileJobPattern(parts.beginName, parts.subclientId, form, parts.jobId);
    if (parts.failed) rebuilt = dumpFileFailedName(rebuilt);
    require(CKaDirectory::MatchesPattern(rebuilt.c_str(), pattern.c_str()));
    // Ids may carry leading zeros or "-0" in the name; compare the numbers' canonical forms.
    DumpFileName again;
    require(parseDumpFileName(rebuilt, again));
    require(again.beginName == parts.beginName && again.subclientId == parts.subclientId &&
            again.jobId == parts.jobId && again.itrId == parts.itrId &&
            again.failed == parts.failed);
  }

  // The first line is a pattern, the rest a name (up to its first NUL, as the system gives it).
  const std::size_t newline = text.find('\n');
  if (newline != std::string::npos && newline <= 64) {
    const std::string pattern = text.substr(0, newline).c_str();
    const std::string name = text.substr(newline + 1).c_str();
    if (name.size() <= 256) {
      require(CKaDirectory::MatchesPattern(name.c_str(), pattern.c_str()) ==
              referenceMatch(name, pattern));
    }
  }
  return 0;
}
