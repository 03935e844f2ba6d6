/*
 * Finds what an operation did to a directory by comparing listings from before and after it,
 * together with the lines logged in between. DirectoryWatch holds the last listing; take() sorts
 * the log lines into failures and notes, compares, and makes the new listing the base of the next
 * call. printChange and reportChange both go through partsOf, which joins a name that left and its
 * failed name that arrived into one rename, so the terminal and the JSON agree.
 */
#include "tools/srmutil/change.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "srm/dumpfiles.h"
#include "tools/srmutil/command.h"

namespace srmutil {
namespace {

// The function of the host's own lines, those on settings among them.
constexpr char kHostFunction[] = "srmhost";
// How the library's notes on the directory's lock start.
constexpr char kLockNote[] = "Lock file [";

}  // namespace

std::set<std::string> directoryEntries(const std::string& directory) {
  std::set<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(directory, error);
  // A failed increment also leaves the iterator at the end, so error alone tells a broken listing
  // from a full one; a partial set is not returned.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  if (error) {
    throw std::runtime_error("cannot list " + shownSafely(directory) + ": " +
                             errorText(error.value()));
  }
  return names;
}

// The listing comes before the capture: if it throws, the destructor does not run, and there is no
// capture left to stop. entries_ is built from directory_, so directory_ must stay declared first.
DirectoryWatch::DirectoryWatch(std::string directory)
    : directory_(std::move(directory)), entries_(directoryEntries(directory_)) {
  srmhost::admin::startLogCapture();
}

DirectoryWatch::~DirectoryWatch() { srmhost::admin::stopLogCapture(); }

DirectoryChange DirectoryWatch::take() {
  DirectoryChange change;
  change.logged = srmhost::admin::capturedLogLines();
  srmhost::admin::startLogCapture();  // the next change's lines only
  for (const auto& line : change.logged) {
    if (line.level != -1 || line.function == kHostFunction) continue;
    // The function's name goes in front here, so the test for a lock note below looks at
    // line.text, not at text.
    std::string text = line.function + ": " + line.text;
    if (!line.osErrorText.empty()) text += " [OS: " + line.osErrorText + "]";
    (line.text.rfind(kLockNote, 0) == 0 ? change.notes : change.failures)
        .push_back(shownSafely(text));
  }
  std::set<std::string> now = directoryEntries(directory_);
  // set_difference needs sorted ranges, which std::set gives. With {a, b} before and {b, c} now,
  // gone is {a} and arrived is {c}.
  std::set_difference(entries_.begin(), entries_.end(), now.begin(), now.end(),
                      std::back_inserter(change.gone));
  std::set_difference(now.begin(), now.end(), entries_.begin(), entries_.end(),
                      std::back_inserter(change.arrived));
  // Replaced last: when the new listing throws, the old base stays and the next take() still finds
  // these entries.
  entries_ = std::move(now);
  return change;
}

namespace {

// The change's entries: removed, renamed to their failed names, and arrived.
struct ChangeParts {
  std::vector<std::string> removed;
  // The old name, then the failed one, in the order of gone, which printChange relies on.
  std::vector<std::pair<std::string, std::string>> renamed;
  std::vector<std::string> arrived;
};

// A rename is inferred from names alone: a gone entry whose dumpFileFailedName is among the
// arrivals. That arrival is then kept out of arrived, so it is not reported twice.
ChangeParts partsOf(const DirectoryChange& change) {
  const std::set<std::string> arrived(change.arrived.begin(), change.arrived.end());
  std::set<std::string> renamedTo;
  ChangeParts parts;
  for (const auto& name : change.gone) {
    const std::string failed = dumpFileFailedName(name);
    if (arrived.count(failed) != 0) {
      parts.renamed.emplace_back(name, failed);
      renamedTo.insert(failed);
    } else {
      parts.removed.push_back(name);
    }
  }
  for (const auto& name : change.arrived) {
    if (renamedTo.count(name) == 0) parts.arrived.push_back(name);
  }
  return parts;
}

}  // namespace

std::size_t printChange(const DirectoryChange& change, const std::string& indent) {
  const ChangeParts parts = partsOf(change);
  // In the order of the names that left, then the new ones.
  std::size_t renamed = 0;
  std::size_t removed = 0;
  for (const auto& name : change.gone) {
    // partsOf put each gone name in one of the two lists, in this same order. One index per list
    // is thus enough: a name that is not the next rename is the next removal.
    if (renamed < parts.renamed.size() && parts.renamed[renamed].first == name) {
      std::cout << indent << "renamed  " << shownSafely(name) << " -> "
                << shownSafely(parts.renamed[renamed++].second) << '\n';
    } else {
      std::cout << indent << "removed  " << shownSafely(parts.removed[removed++]) << '\n';
    }
  }
  for (const auto& name : parts.arrived) {
    std::cout << indent << "new      " << shownSafely(name) << '\n';
  }
  // A rename is one line for two entries. If a became its failed name, b left and c arrived, that
  // is 2 + 1 = 3 lines.
  return change.gone.size() + parts.arrived.size();
}

void reportChange(const DirectoryChange& change, JsonReport& report) {
  const ChangeParts parts = partsOf(change);
  nlohmann::ordered_json renamed = nlohmann::ordered_json::array();
  for (const auto& [from, to] : parts.renamed)
    renamed.push_back({{"from", validUTF8(from)}, {"to", validUTF8(to)}});
  // validUTF8 is needed because the JSON library by default throws when it writes out a string
  // that is not UTF-8.
  const auto names = [](const std::vector<std::string>& list) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& name : list) out.push_back(validUTF8(name));
    return out;
  };
  report.set("removed", names(parts.removed));
  report.set("renamed", renamed);
  report.set("arrived", names(parts.arrived));
  for (const auto& failure : change.failures) report.error(failure);
}

std::string nameList(const std::vector<std::string>& names, std::size_t shown) {
  std::string text;
  const std::size_t listed = names.size() > shown ? shown : names.size();
  for (std::size_t i = 0; i < listed; ++i) {
    // The last separator is " and " only when the whole list is shown: four names with shown = 2
    // give "A, B and 2 more".
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += shownSafely(names[i]);
  }
  if (listed < names.size()) text += " and " + std::to_string(names.size() - listed) + " more";
  return text;
}

bool reportFailures(const DirectoryChange& change, const std::string& what) {
  for (const auto& note : change.notes) {
    std::fprintf(stderr, "srmutil: %s: the library noted: %s\n", what.c_str(), note.c_str());
  }
  // Notes are printed but do not count, so a change with notes alone answers false.
  if (change.failures.empty()) return false;
  std::fprintf(stderr, "srmutil: %s: the library reported %zu failure%s:\n", what.c_str(),
               change.failures.size(), change.failures.size() == 1 ? "" : "s");
  for (const auto& failure : change.failures) std::fprintf(stderr, "  %s\n", failure.c_str());
  return true;
}

}  // namespace srmutil
