// Dump files: the pattern listings and deletions, pruning, failure marking and the current job's
// files (writing a blob is in blobwrite.cpp).
//
// Every operation that prunes lists its directory once, reads each entry's job once by the
// name grammar and removes and renames relative to the listed directory, so its time grows
// with the directory alone, whatever the number of jobs. A name is pruned, marked or counted
// only when a pattern selects it, the grammar takes it and it is a regular file. The pruning,
// renaming and marking run under the directory's lock file, which the writers of all processes
// share. A file that is gone when it is to be removed was taken by another: that is no failure.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dumpfiles/dirlock.h"
#include "dumpfiles/names.h"
#include "dumpfiles/oplines.h"
#include "os/os.h"
#include "srm/dumpfiles.h"
#include "srm/platform.h"

namespace {

constexpr char kGetFilesOfPattern[] = "CDumpFile::getFilesOfPattern";
constexpr char kDelFilesOfPattern[] = "CDumpFile::delFilesOfPattern";
constexpr char kGetSearchFilePattern[] = "CDumpFile::getSearchFilePattern";
constexpr char kGetDeleteFilePatterns[] = "CDumpFile::getDeleteFilePatterns";
constexpr char kPruneDumpXMLBlob[] = "CDumpFile::pruneDumpXMLBlob";
constexpr char kMarkAsFailed[] = "CDumpFile::markAsFailed";
constexpr char kPruneFailed[] = "CDumpFile::pruneFailedDumpXMLBlob";
constexpr char kPruneTimeExceeded[] = "CDumpFile::pruneTimeExceededFailedDumpFiles";
constexpr char kGetLastItrId[] = "CDumpFile::getLastItrIdUsedForDumping";
constexpr char kGetAllXmlDumpFiles[] = "CDumpFile::getAllXmlDumpFilesCreated";

constexpr std::int64_t kSecondsPerDay = 86400;

using srm_detail::codeOf;
using srm_detail::DirectoryLock;
using srm_detail::EnterExitLines;
using srm_detail::logFailure;

// One entry of a listing of a dump-file directory, with what the grammar reads in its name.
struct ListedEntry {
  std::string name;
  CKaDirectory::EntryType type = CKaDirectory::EntryType::kOther;
  std::int64_t jobId = 0;    // of a dump file
  bool matched = false;      // the listing's pattern selects it
  bool dumpFile = false;     // the grammar takes it, and it is a regular file
  bool failed = false;       // a dump file's failed name
  bool ofBeginName = false;  // a dump file of the begin name the listing was asked for
  bool temporary = false;    // named as a blob's temporary file, and not a directory
};

// Reads the open listing to its end or to a failed read, and gives keep each entry that the
// pattern matches or that starts with one of the extra prefixes, with what the grammar reads in
// its name; answers the read's error (none at the end).
template <typename Keep>
CKaError readListing(CKaDirectory& listing, const char* pattern, const std::string& beginName,
                     const std::vector<std::string>& extraPrefixes, Keep keep) {
  SKaDirEntry entry;
  CKaDirectory::EntryType type = CKaDirectory::EntryType::kOther;
  for (bool done = false;;) {
    const CKaError read = listing.GetEntry(&entry, done, &type);
    if (read.IsErrorSet() || done) return read;
    const std::string& name = entry.name.str();
    const bool matches = CKaDirectory::MatchesPattern(name.c_str(), pattern);
    if (!matches && std::none_of(extraPrefixes.begin(), extraPrefixes.end(),
                                 [&name](const std::string& prefix) {
                                   return name.compare(0, prefix.size(), prefix) == 0;
                                 })) {
      continue;
    }
    ListedEntry kept;
    kept.name = name;
    kept.type = type;
    kept.matched = matches;
    DumpFileName parts;
    // A directory, a link or a device named as a dump file is no job's: it is never counted,
    // marked or removed.
    if (parseDumpFileName(kept.name, parts)) {
      kept.dumpFile = type == CKaDirectory::EntryType::kFile;
      kept.jobId = parts.jobId;
      kept.failed = parts.failed;
      kept.ofBeginName = parts.beginName == beginName;
    } else {
      kept.temporary = type != CKaDirectory::EntryType::kDirectory &&
                       parseDumpFileTemporaryName(kept.name, parts);
    }
    keep(std::move(kept));
  }
}

// Lists directory once into listing, which stays open for calls relative to the directory,
// and keeps the entries that the pattern matches and those that start with one of the extra
// prefixes. Logs as getFilesOfPattern does for pattern, through log.
CKaError listDirectory(EvDebug& log, CKaDirectory& listing, const char* directory,
                       const char* pattern, const std::string& beginName,
                       const std::vector<std::string>& extraPrefixes,
                       std::vector<ListedEntry>& entries) {
  if (const CKaError opened = listing.Open(directory, "*", true); opened.IsErrorSet()) {
    logFailure(log, kGetFilesOfPattern, codeOf(opened),
               "Error Opening file [%s]/[%s], ErrorCode :: [%ld] ", directory, pattern,
               codeOf(opened));
    return opened;
  }
  std::size_t lastMatched = 0;
  std::size_t matched = 0;
  const CKaError read =
      readListing(listing, pattern, beginName, extraPrefixes, [&](ListedEntry&& entry) {
        if (entry.matched) {
          ++matched;
          lastMatched = entries.size();
        }
        entries.push_back(std::move(entry));
      });
  if (matched == 0) {
    log.DebugLvl(kGetFilesOfPattern, 4, "No File Found. Pattern [%s] in dir [%s]. Error [%ld]",
                 pattern, directory, codeOf(read));
  } else if (read.IsErrorSet()) {
    log.DebugLvl(kGetFilesOfPattern, -1, "Error getting a File. Error [%ld], Current Entry [%s]",
                 codeOf(read), entries[lastMatched].name.c_str());
  } else {
    log.DebugLvl(kGetFilesOfPattern, 4, "Files of pattern [%s] in dir [%s] stored in a vector",
                 pattern, directory);
  }
  return read;
}

// Lists directory as listDirectory does; when it cannot, logs that under function and answers
// false.
bool listOrSay(EvDebug& log, const char* function, const CKaString& directory,
               const CKaString& pattern, const std::string& beginName,
               const std::vector<std::string>& extraPrefixes, CKaDirectory& listing,
               std::vector<ListedEntry>& entries) {
  const CKaError listed = listDirectory(log, listing, directory.c_str(), pattern.c_str(), beginName,
                                        extraPrefixes, entries);
  if (!listed.IsErrorSet()) return true;
  log.DebugLvl(function, -1, "Error getting files [%s] in [%s]", pattern.c_str(),
               directory.c_str());
  return false;
}

// Removes one entry relative to the listing, with delFilesOfPattern's lines. One that is gone
// already was removed by another (a prune whose wait for the lock ran out, say): no failure.
void removeLogged(EvDebug& log, CKaDirectory& listing, const char* directory,
                  const std::string& name) {
  const CKaError removed = listing.RemoveEntry(name.c_str());
  if (!removed.IsErrorSet()) {
    log.DebugLvl(kDelFilesOfPattern, 4, "File Deleted [%s/%s]", directory, name.c_str());
  } else if (removed.GetErrorCode() == ENOENT) {
    log.DebugLvl(kDelFilesOfPattern, 4, "File [%s/%s] is already Deleted", directory, name.c_str());
  } else {
    logFailure(log, kDelFilesOfPattern, codeOf(removed),
               "File [%s/%s] is Not Deleted, ERROR = [%ld]", directory, name.c_str(),
               codeOf(removed));
  }
}

// Removes the entries that the patterns given for them match, with the lines that
// delFilesOfPattern writes for each pattern. candidates(entry, try) calls try with the index of
// each pattern that may match the entry, so that an entry is matched against the patterns of
// its own job only.
template <typename Candidates>
void removeMatching(EvDebug& log, CKaDirectory& listing, const char* directory,
                    const std::vector<CKaString>& patterns, const std::vector<ListedEntry>& entries,
                    Candidates candidates) {
  for (const CKaString& pattern : patterns) {
    log.DebugLvl(kDelFilesOfPattern, 2, "Deleting Files of pattern [%s/%s] ", directory,
                 pattern.c_str());
  }
  std::vector<bool> matched(patterns.size(), false);
  for (const ListedEntry& entry : entries) {
    if (!entry.dumpFile) continue;
    bool removed = false;
    candidates(entry, [&](std::size_t which) {
      if (removed || !CKaDirectory::MatchesPattern(entry.name.c_str(), patterns[which].c_str())) {
        return;
      }
      removed = true;
      matched[which] = true;
      removeLogged(log, listing, directory, entry.name);
    });
  }
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (matched[i]) continue;
    log.DebugLvl(kDelFilesOfPattern, 4, "No File Deleted of type [%s/%s]. Error [%ld]", directory,
                 patterns[i].c_str(), 0L);
  }
}

}  // namespace

// ---- Pattern listings and deletions ---------------------------------------------------------

CKaError CDumpFile::getFilesOfPattern(const char* directory, CKaString pattern,
                                      std::vector<CKaString>& names) {
  if (directory == nullptr) directory = "";
  EvEvent log;
  CKaDirectory listing;
  std::vector<ListedEntry> entries;
  const CKaError listed = listDirectory(log, listing, directory, pattern.c_str(), "", {}, entries);
  for (ListedEntry& entry : entries) names.emplace_back(std::move(entry.name));
  return listed;
}

// Only names of the grammar go: the pattern selects, the grammar decides.
CKaError CDumpFile::delFilesOfPattern(const char* directory, CKaString pattern) {
  EvEvent log;
  if (directory == nullptr) directory = "";
  CKaDirectory listing;
  if (const CKaError opened = listing.Open(directory, pattern.c_str(), true); opened.IsErrorSet()) {
    logFailure(log, kDelFilesOfPattern, codeOf(opened),
               "Error Opening file [%s/%s], ErrorCode :: [%ld] ", directory, pattern.c_str(),
               codeOf(opened));
    return opened;
  }
  log.DebugLvl(kDelFilesOfPattern, 2, "Deleting Files of pattern [%s/%s] ", directory,
               pattern.c_str());
  bool removed = false;
  const CKaError read = readListing(listing, pattern.c_str(), "", {}, [&](ListedEntry&& entry) {
    if (!entry.dumpFile) return;
    removeLogged(log, listing, directory, entry.name);
    removed = true;
  });
  if (!removed) {
    log.DebugLvl(kDelFilesOfPattern, 4, "No File Deleted of type [%s/%s]. Error [%ld]", directory,
                 pattern.c_str(), codeOf(read));
  } else if (read.IsErrorSet()) {
    log.DebugLvl(kDelFilesOfPattern, -1, "Error Happened in GetEntry()");
  }
  return read;
}

// ---- Patterns -------------------------------------------------------------------------------

bool CDumpFile::getSearchFilePattern(const char* function, bool currentJobOnly, bool failed,
                                     CKaString& pattern) {
  const std::optional<srm_detail::DumpFileForm> form = srm_detail::dumpFileFormOf(jobType_);
  if (!form) {
    log_.DebugLvl(kGetSearchFilePattern, -1, "Unknown Job Type [%d]", static_cast<int>(jobType_));
    log_.DebugLvl(function, -1, "Failed to get Search File Pattern");
    return false;
  }
  const std::optional<std::int64_t> job =
      currentJobOnly ? std::optional<std::int64_t>(jobId_) : std::nullopt;
  pattern =
      CKaString(failed ? srm_detail::dumpFileFailedPattern(beginName_.str(), scId_, *form, job)
                       : srm_detail::dumpFileJobPattern(beginName_.str(), scId_, *form, job));
  return true;
}

void CDumpFile::getDeleteFilePatterns(JobCounts jobs, int excess,
                                      std::vector<CKaString>& patterns) {
  if (!usable(kGetDeleteFilePatterns)) return;
  const unsigned long limit = getDumpFileLimit();
  log_.DebugLvl(kGetDeleteFilePatterns, 4, "Dump File Limit = %d", static_cast<int>(limit));
  if (limit == 0) {
    patterns.push_back(CKaString(srm_detail::dumpFileBeginPattern(beginName_.str())));
    return;
  }
  const std::optional<srm_detail::DumpFileForm> form = srm_detail::dumpFileFormOf(jobType_);
  int total = 0;
  for (const auto& [job, count] : jobs) {
    if (total >= excess) break;
    total += count;
    log_.DebugLvl(kGetDeleteFilePatterns, 4,
                  "Previous Job [%s]  with no of files [%d] should be deleted. Count = [%d]",
                  CKaString(job).c_str(), count, total);
    if (!form) {
      log_.DebugLvl(kGetDeleteFilePatterns, -1, "Unknown Job Type [%d]",
                    static_cast<int>(jobType_));
      break;
    }
    patterns.push_back(
        CKaString(srm_detail::dumpFileJobPattern(beginName_.str(), scId_, *form, job)));
    log_.DebugLvl(kGetDeleteFilePatterns, 4, "File pattern %s pushed into vector",
                  patterns.back().c_str());
  }
}

// For each job, its failed discovery file and its failed iteration files, in every subclient.
void CDumpFile::getDeleteFilePatterns(JobCounts jobs, std::vector<CKaString>& patterns) {
  if (!usable(kGetDeleteFilePatterns)) return;
  for (const auto& entry : jobs) {
    for (const auto form :
         {srm_detail::DumpFileForm::kDiscovery, srm_detail::DumpFileForm::kIteration}) {
      patterns.push_back(CKaString(
          srm_detail::dumpFileFailedPattern(beginName_.str(), std::nullopt, form, entry.first)));
      log_.DebugLvl(kGetDeleteFilePatterns, 4, "File pattern %s pushed into vector",
                    patterns.back().c_str());
    }
  }
}

// ---- Pruning and marking --------------------------------------------------------------------

namespace {

// What an entry named as a temporary that a prune removes is.
enum class LeftTemporary { kAbandoned, kLink, kNotAFile };

// Removes an entry named as a temporary, with its line, unless it is gone already.
void removeTemporary(EvDebug& log, const char* function, CKaDirectory& listing,
                     const std::string& path, const std::string& name, LeftTemporary what) {
  const CKaError removed = listing.RemoveEntry(name.c_str());
  if (!removed.IsErrorSet()) {
    switch (what) {
      case LeftTemporary::kAbandoned:
        log.DebugLvl(function, 2,
                     "Abandoned temporary file [%s] of a writer that is gone is Deleted",
                     path.c_str());
        break;
      case LeftTemporary::kLink:
        log.DebugLvl(function, 2, "Link [%s] named as a temporary file is Deleted", path.c_str());
        break;
      case LeftTemporary::kNotAFile:
        log.DebugLvl(function, 2,
                     "Entry [%s] named as a temporary file is not a file and is Deleted",
                     path.c_str());
        break;
    }
  } else if (removed.GetErrorCode() != ENOENT) {
    logFailure(log, function, codeOf(removed), "Temporary file [%s] is Not Deleted, ERROR = [%ld]",
               path.c_str(), codeOf(removed));
  }
}

// Removes the entries named as temporaries that no writer holds. A writer makes its temporary
// a regular file of one link and keeps it locked until it has renamed it, so one whose lock can
// be had is abandoned: its writer is gone and its call never answered true. It stays locked
// here until it is gone, so that no writer can take it up meanwhile. A symbolic link or another
// entry that no writer makes (planted at such a name) goes at once, and so does a second name
// of a file that no one holds: only the name, never what it names.
void removeAbandonedTemporaries(EvDebug& log, const char* function, const CKaString& directory,
                                CKaDirectory& listing, const std::vector<ListedEntry>& entries) {
  for (const ListedEntry& entry : entries) {
    if (!entry.temporary) continue;
    const std::string path = srm_detail::dumpFilePath(directory.str(), entry.name);
    if (entry.type != CKaDirectory::EntryType::kFile) {
      removeTemporary(log, function, listing, path, entry.name, LeftTemporary::kNotAFile);
      continue;
    }
    srmos::FileIdentity identity;
    const bool linked = srmos::identifyPath(path, &identity) == 0 && identity.links > 1;
    CKaFileLock lock;
    const CKaError locked = lock.Lock(path.c_str(), 0, false);
    if (!locked.IsErrorSet()) {
      removeTemporary(log, function, listing, path, entry.name,
                      linked ? LeftTemporary::kLink : LeftTemporary::kAbandoned);
    } else if (linked && locked.GetErrorCode() != EWOULDBLOCK) {
      // A file this process may not even open: not one that a writer here made.
      removeTemporary(log, function, listing, path, entry.name, LeftTemporary::kLink);
    }  // else written meanwhile, held by its writer, or already gone
  }
}

// Lists the directory for a prune of pattern: the entries that it selects, and with them those
// of the begin name (the deletion patterns reach other subclients' files) and the temporaries.
// Then removes the temporaries that no writer holds. On failure logs as the pruning operations
// do and answers false.
bool listForPruning(EvDebug& log, const char* function, const CKaString& directory,
                    const CKaString& beginName, const CKaString& pattern, CKaDirectory& listing,
                    std::vector<ListedEntry>& entries) {
  log.DebugLvl(function, 4, "Searching for files [%s]", pattern.c_str());
  if (!listOrSay(
          log, function, directory, pattern, beginName.str(),
          {srm_detail::dumpFileBeginPrefix(beginName.str()), srm_detail::kDumpFileTemporaryPrefix},
          listing, entries)) {
    return false;
  }
  removeAbandonedTemporaries(log, function, directory, listing, entries);
  return true;
}

// The jobs of a pattern list that holds per patterns a job, in the ascending order of the map
// from its first job on: the position of a job among them is that of its patterns.
std::vector<std::int64_t> jobsOfPatterns(const std::map<std::int64_t, int>& jobs,
                                         std::size_t patterns, std::size_t per) {
  std::vector<std::int64_t> ids;
  for (auto job = jobs.begin(); job != jobs.end() && (ids.size() + 1) * per <= patterns; ++job) {
    ids.push_back(job->first);
  }
  return ids;
}

// The position of job among the ascending ids; none when it is not there.
std::optional<std::size_t> positionOf(const std::vector<std::int64_t>& ids, std::int64_t job) {
  const auto at = std::lower_bound(ids.begin(), ids.end(), job);
  if (at == ids.end() || *at != job) return std::nullopt;
  return static_cast<std::size_t>(at - ids.begin());
}

// Removes the listed failed files of the begin name that the failed pattern list of jobs
// (two patterns a job) matches, in every subclient.
void removeFailedFiles(EvDebug& log, CKaDirectory& listing, const CKaString& directory,
                       const std::map<std::int64_t, int>& jobs,
                       const std::vector<CKaString>& patterns,
                       const std::vector<ListedEntry>& entries) {
  const std::vector<std::int64_t> ids = jobsOfPatterns(jobs, patterns.size(), 2);
  removeMatching(log, listing, directory.c_str(), patterns, entries,
                 [&ids](const ListedEntry& entry, auto&& tryPattern) {
                   if (!entry.failed || !entry.ofBeginName) return;
                   if (const auto at = positionOf(ids, entry.jobId)) {
                     tryPattern(2 * *at);      // the discovery file
                     tryPattern(2 * *at + 1);  // the iteration files
                   }
                 });
}

}  // namespace

void CDumpFile::countFailedFile(JobCounts& jobs, std::int64_t jobId, const char* function) {
  auto [at, added] = jobs.try_emplace(jobId, 1);
  if (added) {
    log_.DebugLvl(function, 4, "JOBID = [%" PRId64 "] is inserted into map", jobId);
  } else {
    ++at->second;
    log_.DebugLvl(function, 4, "Count for JOBID = [%" PRId64 "] is increamented by 1", jobId);
  }
}

bool CDumpFile::listCurrentJob(const char* function, std::vector<CKaString>& names) {
  CKaString pattern;
  if (!getSearchFilePattern(function, true, false, pattern)) return false;
  CKaDirectory listing;
  std::vector<ListedEntry> entries;
  if (!listOrSay(log_, function, directory_, pattern, "", {}, listing, entries)) return false;
  for (ListedEntry& entry : entries) {
    if (entry.type == CKaDirectory::EntryType::kFile) names.emplace_back(std::move(entry.name));
  }
  return true;
}

bool CDumpFile::pruneDumpXMLBlob() {
  if (!usable(kPruneDumpXMLBlob)) return false;
  const DirectoryLock lock(log_, kPruneDumpXMLBlob, directory_);
  return pruneToLimit();
}

bool CDumpFile::pruneFailedDumpXMLBlob() {
  if (!usable(kPruneFailed)) return false;
  const DirectoryLock lock(log_, kPruneFailed, directory_);
  return pruneFailedOfOtherJobs();
}

bool CDumpFile::pruneTimeExceededFailedDumpFiles() {
  if (!usable(kPruneTimeExceeded)) return false;
  const DirectoryLock lock(log_, kPruneTimeExceeded, directory_);
  return pruneExpiredFailedFiles();
}

bool CDumpFile::pruneToLimit(const std::string* written) {
  CKaString pattern;
  if (!getSearchFilePattern(kPruneDumpXMLBlob, false, false, pattern)) return false;
  CKaDirectory listing;
  std::vector<ListedEntry> entries;
  if (!listForPruning(log_, kPruneDumpXMLBlob, directory_, beginName_, pattern, listing, entries)) {
    return false;
  }

  // Counted in 32 bits: the limit is a 32-bit value, and so is the excess.
  const auto limit = static_cast<std::uint32_t>(getDumpFileLimit());
  // The blob just written is the one "about to be written": it is not counted, so that a name
  // it replaced is not an extra file.
  const auto counted = [written](const ListedEntry& entry) {
    return entry.matched && entry.dumpFile && (written == nullptr || entry.name != *written);
  };
  const auto present =
      static_cast<std::uint32_t>(std::count_if(entries.begin(), entries.end(), counted));
  if (present < limit || present == 0) {
    log_.DebugLvl(kPruneDumpXMLBlob, 2,
                  "No file Deleted. Either Dump Files present = 0 or less than Dump Limit");
    return true;
  }
  const int excess = static_cast<int>(present - (limit - 1u));

  JobCounts jobs;
  for (const ListedEntry& entry : entries) {
    if (!counted(entry)) continue;
    const std::int64_t job = entry.jobId;
    if (job == jobId_) {
      log_.DebugLvl(kPruneDumpXMLBlob, 4,
                    "JOBID [%" PRId64 "] is current Job. Should not be deleted", job);
    } else if (auto [at, added] = jobs.try_emplace(job, 1); added) {
      log_.DebugLvl(kPruneDumpXMLBlob, 4, "JOBID = [%" PRId64 "] is inserted into map with value 1",
                    job);
    } else {
      ++at->second;
      log_.DebugLvl(kPruneDumpXMLBlob, 4, "Count for JOBID = [%" PRId64 "] is increamented by 1",
                    job);
    }
  }
  for (const auto& [job, count] : jobs) {
    log_.DebugLvl(kPruneDumpXMLBlob, 4, "No of Dump files for JobId %" PRId64 " is %d", job, count);
  }

  std::vector<CKaString> patterns;
  getDeleteFilePatterns(jobs, excess, patterns);
  if (patterns.empty()) {
    log_.DebugLvl(kPruneDumpXMLBlob, 2, "No file is Deleted");
    return true;
  }
  if (limit == 0) {
    // The one pattern takes every dump file of the begin name, whatever its subclient or kind.
    removeMatching(log_, listing, directory_.c_str(), patterns, entries,
                   [](const ListedEntry& entry, auto&& tryPattern) {
                     if (!entry.failed && entry.ofBeginName) tryPattern(0);
                   });
  } else {
    const std::vector<std::int64_t> ids = jobsOfPatterns(jobs, patterns.size(), 1);
    removeMatching(log_, listing, directory_.c_str(), patterns, entries,
                   [&ids](const ListedEntry& entry, auto&& tryPattern) {
                     if (!entry.matched) return;
                     if (const auto at = positionOf(ids, entry.jobId)) tryPattern(*at);
                   });
  }
  return true;
}

// The failed pattern list of the jobs, with the lines that go with it; false when it is empty.
bool CDumpFile::failedPatternsOf(const JobCounts& jobs, const char* function,
                                 std::vector<CKaString>& patterns) {
  for (const auto& entry : jobs) {
    log_.DebugLvl(function, 4, "FAILED DUMP FILES for JobId %" PRId64 " going to be pruned",
                  entry.first);
  }
  if (!jobs.empty()) getDeleteFilePatterns(jobs, patterns);
  if (!patterns.empty()) return true;
  log_.DebugLvl(function, 2, "No file is Deleted");
  return false;
}

bool CDumpFile::pruneFailedOfOtherJobs() {
  CKaString pattern;
  if (!getSearchFilePattern(kPruneFailed, false, true, pattern)) return false;
  CKaDirectory listing;
  std::vector<ListedEntry> entries;
  if (!listForPruning(log_, kPruneFailed, directory_, beginName_, pattern, listing, entries)) {
    return false;
  }

  JobCounts jobs;
  bool found = false;
  for (const ListedEntry& entry : entries) {
    if (!entry.matched || !entry.dumpFile) continue;
    found = true;
    if (entry.jobId == jobId_) {
      log_.DebugLvl(kPruneFailed, 4, "JOBID [%" PRId64 "] is current Job. Should not be deleted",
                    entry.jobId);
    } else {
      countFailedFile(jobs, entry.jobId, kPruneFailed);
    }
  }
  if (!found) {
    log_.DebugLvl(kPruneFailed, 2, "No file Deleted. Failed Dump Files present = %d", 0);
    return true;
  }
  std::vector<CKaString> patterns;
  if (failedPatternsOf(jobs, kPruneFailed, patterns)) {
    removeFailedFiles(log_, listing, directory_, jobs, patterns, entries);
  }
  return true;
}

bool CDumpFile::pruneExpiredFailedFiles() {
  const CKaString pattern(srm_detail::failedDumpFileBeginPattern(beginName_.str()));
  CKaDirectory listing;
  std::vector<ListedEntry> entries;
  if (!listForPruning(log_, kPruneTimeExceeded, directory_, beginName_, pattern, listing,
                      entries)) {
    return false;
  }
  const bool found = std::any_of(entries.begin(), entries.end(), [](const ListedEntry& entry) {
    return entry.matched && entry.dumpFile;
  });
  if (!found) {
    log_.DebugLvl(kPruneTimeExceeded, 2, "No file Deleted. Failed Dump Files present = %d", 0);
    return true;
  }

  const auto days = static_cast<std::int64_t>(getDaysToKeepFailedJobDumpFiles());
  JobCounts jobs;
  for (const ListedEntry& entry : entries) {
    if (!entry.matched || !entry.dumpFile) continue;
    const std::string path = srm_detail::dumpFilePath(directory_.str(), entry.name);
    log_.DebugLvl(kPruneTimeExceeded, 3, "Getting times of file [%s]", path.c_str());
    const std::int64_t now = platformTime(nullptr);
    // A file whose times cannot be read (one just removed by another job, say) counts as new.
    std::int64_t modified = now;
    CKaFile::GetTimes(path.c_str(), &modified, nullptr, nullptr);
    const std::int64_t age = (now - modified) / kSecondsPerDay;
    if (age <= days) {
      log_.DebugLvl(kPruneTimeExceeded, 4, "No of Days = %d, Need not be pruned",
                    static_cast<int>(age));
      continue;
    }
    log_.DebugLvl(kPruneTimeExceeded, 4, "Time Exceeded for the file [%s], No of Days = %d",
                  path.c_str(), static_cast<int>(age));
    countFailedFile(jobs, entry.jobId, kPruneTimeExceeded);
  }
  std::vector<CKaString> patterns;
  if (failedPatternsOf(jobs, kPruneTimeExceeded, patterns)) {
    removeFailedFiles(log_, listing, directory_, jobs, patterns, entries);
    log_.DebugLvl(kPruneTimeExceeded, 2,
                  "Time Exceeded FAILED DUMP FILES file have been deleted Deleted");
  }
  return true;
}

bool CDumpFile::markAsFailed() {
  const EnterExitLines lines(log_, kMarkAsFailed);
  if (!usable(kMarkAsFailed)) return false;
  DirectoryLock lock(log_, kMarkAsFailed, directory_);
  pruneFailedOfOtherJobs();
  pruneExpiredFailedFiles();

  CKaString pattern;
  if (!getSearchFilePattern(kMarkAsFailed, true, false, pattern)) return false;
  log_.DebugLvl(kMarkAsFailed, 4, "Searching for files %s", pattern.c_str());
  CKaDirectory listing;
  std::vector<ListedEntry> entries;
  if (!listOrSay(log_, kMarkAsFailed, directory_, pattern, beginName_.str(), {}, listing,
                 entries)) {
    return false;
  }
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [this](const ListedEntry& entry) {
                                 return !entry.dumpFile || entry.jobId != jobId_;
                               }),
                entries.end());
  if (entries.empty()) {
    log_.DebugLvl(kMarkAsFailed, 2, "No Dump File found for this job. No file is marked as failed");
    return true;
  }

  lock.confirm();
  bool allMarked = true;
  for (const ListedEntry& entry : entries) {
    const std::string failedName = dumpFileFailedName(entry.name);
    const std::string path = srm_detail::dumpFilePath(directory_.str(), entry.name);
    const std::string failedPath = srm_detail::dumpFilePath(directory_.str(), failedName);
    log_.DebugLvl(kMarkAsFailed, 4, "Deleting file if present - [%s] ", failedPath.c_str());
    listing.RemoveEntry(failedName.c_str());  // absent as a rule
    log_.DebugLvl(kMarkAsFailed, 4, "Renaming file [%s] to [%s]", path.c_str(), failedPath.c_str());
    if (const CKaError renamed = listing.RenameEntry(entry.name.c_str(), failedName.c_str());
        renamed.IsErrorSet()) {
      logFailure(log_, kMarkAsFailed, codeOf(renamed),
                 "Error Renaming file [%s] to [%s], ErrorCode :: [%ld]", path.c_str(),
                 failedPath.c_str(), codeOf(renamed));
      allMarked = false;
    }
  }
  if (const CKaError synced = listing.Sync(); synced.IsErrorSet()) {
    logFailure(log_, kMarkAsFailed, codeOf(synced),
               "Error Syncing directory [%s], ErrorCode :: [%ld]", directory_.c_str(),
               codeOf(synced));
    allMarked = false;
  }
  if (allMarked) {
    log_.DebugLvl(kMarkAsFailed, 2, "Dump File found for this job are marked as failed");
  } else {
    log_.DebugLvl(kMarkAsFailed, 2, "Not all Dump Files found for this job are marked as failed");
  }
  return allMarked;
}

// ---- The current job's files ----------------------------------------------------------------

bool CDumpFile::getLastItrIdUsedForDumping(std::int64_t& last) {
  last = -1;
  const EnterExitLines lines(log_, kGetLastItrId);
  if (!usable(kGetLastItrId)) return false;
  std::vector<CKaString> names;
  if (!listCurrentJob(kGetLastItrId, names)) return false;
  if (names.empty()) return true;
  for (const CKaString& name : names) {
    const auto itr = srm_detail::dumpFileIdNumber(parseItrIdFromFileName(name).str());
    if (itr && *itr > last) last = *itr;
  }
  log_.DebugLvl(kGetLastItrId, 3, "Last Iteration Id used is [%" PRId64 "]", last);
  return true;
}

bool CDumpFile::getAllXmlDumpFilesCreated(std::map<int, CKaString>& files) {
  EnterExitLines lines(log_, kGetAllXmlDumpFiles);
  if (!usable(kGetAllXmlDumpFiles)) return false;
  std::vector<CKaString> names;
  if (!listCurrentJob(kGetAllXmlDumpFiles, names)) return false;
  lines.withoutExit();
  for (const CKaString& name : names) {
    const auto itr = srm_detail::dumpFileIdNumber(parseItrIdFromFileName(name).str());
    // The map is keyed by int: an id beyond it is left out rather than stored as another id.
    if (itr && *itr >= std::numeric_limits<int>::min() && *itr <= std::numeric_limits<int>::max()) {
      files[static_cast<int>(*itr)] = name;
    }
  }
  return true;
}
