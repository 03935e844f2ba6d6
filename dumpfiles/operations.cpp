// Dump files: writing a blob, the pattern listings and deletions, pruning, failure marking and
// the current job's files.
//
// Every operation that prunes lists its directory once, reads each entry's job once by the
// name grammar and removes and renames relative to the listed directory, so its time grows
// with the directory alone, whatever the number of jobs. A name is pruned, marked or counted
// only when a pattern selects it and the grammar takes it. The pruning, renaming and marking
// run under the directory's lock file, which the writers of all processes share.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dumpfiles/names.h"
#include "os/os.h"
#include "srm/dumpfiles.h"
#include "srm/platform.h"
#include "srm/text.h"

namespace {

constexpr char kDumpXMLBlob[] = "CDumpFile::dumpXMLBlob";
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

constexpr int kOpenMode = CKaFile::kReadWrite | CKaFile::kCreate | CKaFile::kTruncate;
constexpr int kOpenPermission = CKaFile::kPermitWrite;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kTemporaryNameAttempts = 16;
constexpr unsigned int kWriteChunk = 1u << 30;  // CKaFile::Write counts in unsigned int
// How long a writer waits for the directory's lock before it goes on without it. Its holders
// keep it for a prune and a rename, milliseconds as a rule.
constexpr int kDirectoryLockWaitMs = 10000;

long codeOf(const CKaError& error) {
  return error.IsErrorSet() ? static_cast<long>(error.GetErrorCode()) : 0;
}

// A line of level -1 that carries the system's text for the error code in its OS error part.
__attribute__((format(printf, 4, 5))) void logFailure(EvDebug& log, const char* function, long code,
                                                      const char* format, ...) {
  const std::string text = srmos::errorText(static_cast<int>(code));
  va_list args;
  va_start(args, format);
  log.handleMsgEventDebug_NEW(-1, function, 0, log.getJobId(), text.c_str(), format, args);
  va_end(args);
}

// The number and text of the error behind a failure whose own line has no place for them.
void logErrorOf(EvDebug& log, const char* function, const CKaError& error,
                const std::string& path) {
  logFailure(log, function, codeOf(error), "Error [%ld] on file [%s]", codeOf(error), path.c_str());
}

// What a temporary file's name carries to keep writers apart: process, thread and a count.
std::string temporaryToken() {
  static std::atomic<std::uint64_t> counter{0};
  return std::to_string(srmos::processId()) + "." + std::to_string(srmos::currentThreadId()) + "." +
         std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

// A unit of a blob that no UTF-8 text can hold: an unpaired surrogate or a value above
// U+10FFFF. Looked for only once a conversion has failed.
struct UnconvertibleUnit {
  std::size_t at;
  std::uint32_t value;
  bool surrogate;
};
std::optional<UnconvertibleUnit> firstUnconvertibleUnit(const std::wstring& text) {
  // A wchar_t of any sign, as the 32 bits of its value (clang-tidy takes it for a char).
  const auto unitAt = [&text](std::size_t i) {
    return static_cast<std::uint32_t>(text[i]);  // NOLINT(bugprone-signed-char-misuse)
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < text.size()) {
        const std::uint32_t next = unitAt(i + 1);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          ++i;
          continue;
        }
      }
      return UnconvertibleUnit{i, unit, true};
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return UnconvertibleUnit{i, unit, true};
    if (unit > 0x10FFFF) return UnconvertibleUnit{i, unit, false};
  }
  return std::nullopt;
}

// Holds the lock file of a directory of dump files while it lives, so that the prune and
// rename steps of writers in every process take turns; the file is there only while it is
// held. When the lock is still held by another after kDirectoryLockWaitMs (a holder that
// hangs), or cannot be had at all, that is said at -1 and the work goes on without it: no
// blob is lost, and the limit may be passed until the next prune.
class DirectoryLock {
 public:
  DirectoryLock(EvDebug& log, const char* function, const CKaString& directory) {
    const std::string path =
        srm_detail::dumpFilePath(directory.str(), srm_detail::kDumpDirectoryLockName);
    const CKaError locked = lock_.Lock(path.c_str(), kDirectoryLockWaitMs, true);
    if (!locked.IsErrorSet()) return;
    if (locked.GetErrorCode() == ETIMEDOUT) {
      logFailure(log, function, codeOf(locked),
                 "Lock file [%s] still held by another after %d seconds. Going on without the "
                 "lock",
                 path.c_str(), kDirectoryLockWaitMs / 1000);
    } else {
      logFailure(log, function, codeOf(locked),
                 "Lock file [%s] not locked, ErrorCode :: [%ld]. Going on without the lock",
                 path.c_str(), codeOf(locked));
    }
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock() { lock_.UnlockAndRemove(); }

 private:
  CKaFileLock lock_;
};

// Logs "Enter" at level 2 when made and "Exit" when the operation it lives in returns, by
// whichever path.
class EnterExitLines {
 public:
  EnterExitLines(EvDebug& log, const char* function) : log_(log), function_(function) {
    log_.DebugLvl(function_, 2, "Enter");
  }
  EnterExitLines(const EnterExitLines&) = delete;
  EnterExitLines& operator=(const EnterExitLines&) = delete;
  ~EnterExitLines() {
    if (exit_) log_.DebugLvl(function_, 2, "Exit");
  }
  // The operation returns without its "Exit" line, as getAllXmlDumpFilesCreated always has when
  // it succeeds.
  void withoutExit() { exit_ = false; }

 private:
  EvDebug& log_;
  const char* function_;
  bool exit_ = true;
};

// One entry of a listing of a dump-file directory, with what the grammar reads in its name.
struct ListedEntry {
  std::string name;
  std::int64_t jobId = 0;    // of a dump file
  bool matched = false;      // the listing's pattern selects it
  bool dumpFile = false;     // the grammar takes it
  bool failed = false;       // a dump file's failed name
  bool ofBeginName = false;  // a dump file of the begin name the listing was asked for
  bool temporary = false;    // a blob's temporary file, being written or left by a killed writer
};

// Reads the open listing to its end or to a failed read, and gives keep each entry that the
// pattern matches or that starts with one of the extra prefixes, with what the grammar reads in
// its name; answers the read's error (none at the end).
template <typename Keep>
CKaError readListing(CKaDirectory& listing, const char* pattern, const std::string& beginName,
                     const std::vector<std::string>& extraPrefixes, Keep keep) {
  SKaDirEntry entry;
  for (bool done = false;;) {
    const CKaError read = listing.GetEntry(&entry, done);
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
    kept.matched = matches;
    DumpFileName parts;
    kept.dumpFile = parseDumpFileName(kept.name, parts);
    if (kept.dumpFile) {
      kept.jobId = parts.jobId;
      kept.failed = parts.failed;
      kept.ofBeginName = parts.beginName == beginName;
    } else {
      kept.temporary = parseDumpFileTemporaryName(kept.name, parts);
    }
    keep(std::move(kept));
  }
}

// Lists directory once into listing, which stays open for calls relative to the directory,
// and keeps the entries that the pattern matches and those that start with one of the extra
// prefixes. Logs as getFilesOfPattern does for pattern.
CKaError listDirectory(CKaDirectory& listing, const char* directory, const char* pattern,
                       const std::string& beginName, const std::vector<std::string>& extraPrefixes,
                       std::vector<ListedEntry>& entries) {
  EvEvent log;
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
bool listOrSay(EvEvent& log, const char* function, const CKaString& directory,
               const CKaString& pattern, const std::string& beginName,
               const std::vector<std::string>& extraPrefixes, CKaDirectory& listing,
               std::vector<ListedEntry>& entries) {
  const CKaError listed =
      listDirectory(listing, directory.c_str(), pattern.c_str(), beginName, extraPrefixes, entries);
  if (!listed.IsErrorSet()) return true;
  log.DebugLvl(function, -1, "Error getting files [%s] in [%s]", pattern.c_str(),
               directory.c_str());
  return false;
}

// Removes one entry relative to the listing, with delFilesOfPattern's lines.
void removeLogged(EvEvent& log, CKaDirectory& listing, const char* directory,
                  const std::string& name) {
  if (const CKaError removed = listing.RemoveEntry(name.c_str()); removed.IsErrorSet()) {
    logFailure(log, kDelFilesOfPattern, codeOf(removed),
               "File [%s/%s] is Not Deleted, ERROR = [%ld]", directory, name.c_str(),
               codeOf(removed));
  } else {
    log.DebugLvl(kDelFilesOfPattern, 4, "File Deleted [%s/%s]", directory, name.c_str());
  }
}

// Removes the entries that the patterns given for them match, with the lines that
// delFilesOfPattern writes for each pattern. candidates(entry, try) calls try with the index of
// each pattern that may match the entry, so that an entry is matched against the patterns of
// its own job only.
template <typename Candidates>
void removeMatching(CKaDirectory& listing, const char* directory,
                    const std::vector<CKaString>& patterns, const std::vector<ListedEntry>& entries,
                    Candidates candidates) {
  EvEvent log;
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

// ---- Writing ------------------------------------------------------------------------------

bool CDumpFile::dumpXMLBlob(std::wstring blob) {
  const EnterExitLines lines(log_, kDumpXMLBlob);
  if (!usable(kDumpXMLBlob)) return false;
  setName();
  std::string text;
  if (!textOfBlob(blob, text)) return false;

  const unsigned long limit = getDumpFileLimit();
  if (limit == 0) {
    {
      const DirectoryLock lock(log_, kDumpXMLBlob, directory_);
      pruneToLimit();
      pruneExpiredFailedFiles();
    }
    log_.DebugLvl(kDumpXMLBlob, 2, "Dump Limit = [%d]... XML blob Dumping Not Done",
                  static_cast<int>(limit));
    return true;
  }
  const std::string fullName = getFullName();
  log_.DebugLvl(kDumpXMLBlob, 2, "DUMPFILELIMIT = [%d]... Dumping xml blob size [%d] to file [%s]",
                static_cast<int>(limit), static_cast<int>(blob.size()), fullName.c_str());
  return writeBlob(text, fullName);
}

// XML text holds no NUL, and a blob that is not UTF-16 has no UTF-8 form: either is refused
// before anything is written or pruned, rather than written cut short or empty.
bool CDumpFile::textOfBlob(const std::wstring& blob, std::string& text) {
  if (const std::size_t nul = blob.find(L'\0'); nul != std::wstring::npos) {
    log_.DebugLvl(kDumpXMLBlob, -1, "XML blob has a NUL at unit [%zu]. Not dumped to file [%s]",
                  nul, getFullName().c_str());
    return false;
  }
  const CWideString converted(blob);
  if (blob.empty() || converted.initialized()) {
    text = converted.aString();
    return true;
  }
  const std::optional<UnconvertibleUnit> bad = firstUnconvertibleUnit(blob);
  if (!bad) {
    log_.DebugLvl(kDumpXMLBlob, -1, "XML blob does not convert to UTF-8. Not dumped to file [%s]",
                  getFullName().c_str());
  } else if (bad->surrogate) {
    log_.DebugLvl(kDumpXMLBlob, -1,
                  "XML blob has an unpaired surrogate 0x%04X at unit [%zu]. Not dumped to file "
                  "[%s]",
                  bad->value, bad->at, getFullName().c_str());
  } else {
    log_.DebugLvl(kDumpXMLBlob, -1,
                  "XML blob has a value 0x%X above U+10FFFF at unit [%zu]. Not dumped to file "
                  "[%s]",
                  bad->value, bad->at, getFullName().c_str());
  }
  return false;
}

// Writes text to a temporary file and forces it to disk; then, under the directory's lock,
// prunes and renames it over fullName and forces the directory to disk. Until the rename
// nothing is pruned, so a failed write leaves the directory as it was, less the temporary.
// The temporary stays locked while its writer lives: a prune removes only those that no one
// holds, the temporaries of killed writers.
bool CDumpFile::writeBlob(const std::string& text, const std::string& fullName) {
  std::string temporaryName;
  std::string temporary;
  CKaFileLock temporaryLock;
  CKaError opened;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && !temporaryLock.IsLocked(); ++attempt) {
    temporaryName = srm_detail::dumpFileTemporaryName(name_.str(), temporaryToken());
    temporary = srm_detail::dumpFilePath(directory_.str(), temporaryName);
    opened = Open(temporary.c_str(), kOpenMode | kExclusive, kOpenPermission);
    if (opened.IsErrorSet()) {
      if (opened.GetErrorCode() == EEXIST) continue;
      break;
    }
    opened = temporaryLock.Lock(temporary.c_str(), 0, false);
    if (opened.IsErrorSet()) {
      Close();
      // Another prune holds it, taking it for a killed writer's: that prune removes it.
      if (opened.GetErrorCode() == EWOULDBLOCK || opened.GetErrorCode() == ENOENT) continue;
      CKaUTFOSAPI::remove(temporary.c_str());
      break;
    }
  }
  if (!temporaryLock.IsLocked()) {
    log_.DebugLvl(kDumpXMLBlob, -1, "Error Opening File [%s]", fullName.c_str());
    logErrorOf(log_, kDumpXMLBlob, opened, temporary);
    return false;
  }

  bool complete = true;
  std::size_t total = 0;
  std::size_t at = 0;
  do {  // an empty text is one empty write
    const std::size_t left = text.size() - at;
    const unsigned int size = left < kWriteChunk ? static_cast<unsigned int>(left) : kWriteChunk;
    unsigned int count = 0;
    const CKaError wrote = Write(text.data() + at, size, &count);
    total += count;
    at += size;
    if (wrote.IsErrorSet()) {
      log_.DebugLvl(kDumpXMLBlob, -1, "Failed to write dump to file [%s]", fullName.c_str());
      logErrorOf(log_, kDumpXMLBlob, wrote, temporary);
      complete = false;
    }
  } while (complete && at < text.size());
  log_.DebugLvl(kDumpXMLBlob, 2, "Bytes written :: [%u]", static_cast<unsigned int>(total));
  if (complete) {
    if (const CKaError flushed = Flush(); flushed.IsErrorSet()) {
      log_.DebugLvl(kDumpXMLBlob, -1, "Failed to write dump to file [%s]", fullName.c_str());
      logErrorOf(log_, kDumpXMLBlob, flushed, temporary);
      complete = false;
    }
  }
  if (const CKaError closed = Close(); closed.IsErrorSet()) {
    log_.DebugLvl(kDumpXMLBlob, -1, "Error Closing file [%s]", fullName.c_str());
    logErrorOf(log_, kDumpXMLBlob, closed, temporary);
    complete = false;
  }
  if (!complete) {
    CKaUTFOSAPI::remove(temporary.c_str());
    return false;
  }

  const DirectoryLock lock(log_, kDumpXMLBlob, directory_);
  pruneToLimit();
  pruneExpiredFailedFiles();
  CKaDirectory directory;
  CKaError renamed = directory.Open(directory_.c_str(), "*", true);
  if (!renamed.IsErrorSet()) renamed = directory.RenameEntry(temporaryName.c_str(), name_.c_str());
  if (renamed.IsErrorSet()) {
    logFailure(log_, kDumpXMLBlob, codeOf(renamed),
               "Error Renaming file [%s] to [%s], ErrorCode :: [%ld]", temporary.c_str(),
               fullName.c_str(), codeOf(renamed));
    CKaUTFOSAPI::remove(temporary.c_str());
    return false;
  }
  // The blob is in place; until the directory is on disk a power loss may still take it.
  if (const CKaError synced = directory.Sync(); synced.IsErrorSet()) {
    logFailure(log_, kDumpXMLBlob, codeOf(synced),
               "Error Syncing directory [%s], ErrorCode :: [%ld]", directory_.c_str(),
               codeOf(synced));
    return false;
  }
  return true;
}

// ---- Pattern listings and deletions ---------------------------------------------------------

CKaError CDumpFile::getFilesOfPattern(const char* directory, CKaString pattern,
                                      std::vector<CKaString>& names) {
  if (directory == nullptr) directory = "";
  CKaDirectory listing;
  std::vector<ListedEntry> entries;
  const CKaError listed = listDirectory(listing, directory, pattern.c_str(), "", {}, entries);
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

// Removes the temporaries that no writer holds any more: a writer keeps its temporary locked
// until it has renamed it, so one whose lock can be had is a killed writer's, and it stays
// locked here until it is gone, so that no writer can take it up meanwhile.
void removeAbandonedTemporaries(EvEvent& log, const char* function, const CKaString& directory,
                                CKaDirectory& listing, const std::vector<ListedEntry>& entries) {
  for (const ListedEntry& entry : entries) {
    if (!entry.temporary) continue;
    const std::string path = srm_detail::dumpFilePath(directory.str(), entry.name);
    CKaFileLock lock;
    if (lock.Lock(path.c_str(), 0, false).IsErrorSet()) continue;  // written, or already gone
    if (const CKaError removed = listing.RemoveEntry(entry.name.c_str()); !removed.IsErrorSet()) {
      log.DebugLvl(function, 2, "Incomplete file [%s] of a writer that is gone is Deleted",
                   path.c_str());
    } else if (removed.GetErrorCode() != ENOENT) {
      logFailure(log, function, codeOf(removed),
                 "Incomplete file [%s] is Not Deleted, ERROR = [%ld]", path.c_str(),
                 codeOf(removed));
    }
  }
}

// Lists the directory for a prune of pattern: the entries that it selects, and with them those
// of the begin name (the deletion patterns reach other subclients' files) and the temporaries.
// Then removes the temporaries that no writer holds. On failure logs as the pruning operations
// do and answers false.
bool listForPruning(EvEvent& log, const char* function, const CKaString& directory,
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
void removeFailedFiles(CKaDirectory& listing, const CKaString& directory,
                       const std::map<std::int64_t, int>& jobs,
                       const std::vector<CKaString>& patterns,
                       const std::vector<ListedEntry>& entries) {
  const std::vector<std::int64_t> ids = jobsOfPatterns(jobs, patterns.size(), 2);
  removeMatching(listing, directory.c_str(), patterns, entries,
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
  for (ListedEntry& entry : entries) names.emplace_back(std::move(entry.name));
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

bool CDumpFile::pruneToLimit() {
  CKaString pattern;
  if (!getSearchFilePattern(kPruneDumpXMLBlob, false, false, pattern)) return false;
  CKaDirectory listing;
  std::vector<ListedEntry> entries;
  if (!listForPruning(log_, kPruneDumpXMLBlob, directory_, beginName_, pattern, listing, entries)) {
    return false;
  }

  // Counted in 32 bits: the limit is a 32-bit value, and so is the excess.
  const auto limit = static_cast<std::uint32_t>(getDumpFileLimit());
  const auto present = static_cast<std::uint32_t>(
      std::count_if(entries.begin(), entries.end(),
                    [](const ListedEntry& entry) { return entry.matched && entry.dumpFile; }));
  if (present < limit || present == 0) {
    log_.DebugLvl(kPruneDumpXMLBlob, 2,
                  "No file Deleted. Either Dump Files present = 0 or less than Dump Limit");
    return true;
  }
  const int excess = static_cast<int>(present - (limit - 1u));

  JobCounts jobs;
  for (const ListedEntry& entry : entries) {
    if (!entry.matched || !entry.dumpFile) continue;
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
    removeMatching(listing, directory_.c_str(), patterns, entries,
                   [](const ListedEntry& entry, auto&& tryPattern) {
                     if (!entry.failed && entry.ofBeginName) tryPattern(0);
                   });
  } else {
    const std::vector<std::int64_t> ids = jobsOfPatterns(jobs, patterns.size(), 1);
    removeMatching(listing, directory_.c_str(), patterns, entries,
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
    removeFailedFiles(listing, directory_, jobs, patterns, entries);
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
    removeFailedFiles(listing, directory_, jobs, patterns, entries);
    log_.DebugLvl(kPruneTimeExceeded, 2,
                  "Time Exceeded FAILED DUMP FILES file have been deleted Deleted");
  }
  return true;
}

bool CDumpFile::markAsFailed() {
  const EnterExitLines lines(log_, kMarkAsFailed);
  if (!usable(kMarkAsFailed)) return false;
  const DirectoryLock lock(log_, kMarkAsFailed, directory_);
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
