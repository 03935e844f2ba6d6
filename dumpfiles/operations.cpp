// Dump files: writing a blob, the pattern listings and deletions, pruning, failure marking and
// the current job's files.
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <limits>
#include <string>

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

long codeOf(const CKaError& error) {
  return error.IsErrorSet() ? static_cast<long>(error.GetErrorCode()) : 0;
}

std::string joined(const char* directory, const CKaString& name) {
  std::string path(directory);
  path += '/';
  path += name.str();
  return path;
}

// Removes one entry of a listing, as delFilesOfPattern logs it.
void removeLogged(EvEvent& log, const char* directory, const CKaString& name) {
  const std::string path = joined(directory, name);
  if (const CKaError removed = CKaUTFOSAPI::remove(path.c_str()); removed.IsErrorSet()) {
    log.DebugLvl(kDelFilesOfPattern, -1, "File [%s] is Not Deleted, ERROR = [%ld]", path.c_str(),
                 codeOf(removed));
  } else {
    log.DebugLvl(kDelFilesOfPattern, 4, "File Deleted [%s]", path.c_str());
  }
}

// A name in the dump file's directory for its blob while it is written. It starts with "."
// where every dump-file pattern starts with the begin name, so no listing of the dump files
// sees it; pid, thread and a counter keep writers of one name apart.
std::string temporaryName(const CKaString& name) {
  static std::atomic<std::uint64_t> counter{0};
  return "." + name.str() + "." + std::to_string(srmos::processId()) + "." +
         std::to_string(srmos::currentThreadId()) + "." +
         std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
}

}  // namespace

// ---- Writing ------------------------------------------------------------------------------

bool CDumpFile::dumpXMLBlob(std::wstring blob) {
  log_.DebugLvl(kDumpXMLBlob, 2, "Enter");
  if (refusedUninitialised(kDumpXMLBlob)) return false;
  setName();
  pruneDumpXMLBlob();
  pruneTimeExceededFailedDumpFiles();

  const unsigned long limit = getDumpFileLimit();
  if (limit == 0) {
    log_.DebugLvl(kDumpXMLBlob, 2, "Dump Limit = [%d]... XML blob Dumping Not Done",
                  static_cast<int>(limit));
    log_.DebugLvl(kDumpXMLBlob, 2, "Exit");
    return true;
  }
  const std::string fullName = getFullName();
  log_.DebugLvl(kDumpXMLBlob, 2, "DUMPFILELIMIT = [%d]... Dumping xml blob size [%d] to file [%s]",
                static_cast<int>(limit), static_cast<int>(blob.size()), fullName.c_str());
  const bool written = writeBlob(CWideString(blob).aString(), fullName);
  log_.DebugLvl(kDumpXMLBlob, 2, "Exit");
  return written;
}

// Writes text to a temporary file, makes it durable and renames it over fullName. On any
// failure the temporary file is removed and fullName is left as it was.
bool CDumpFile::writeBlob(const std::string& text, const std::string& fullName) {
  std::string temporary;
  CKaError opened;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = pathOf(CKaString(temporaryName(name_)));
    opened = Open(temporary.c_str(), kOpenMode | kExclusive, kOpenPermission);
    if (!opened.IsErrorSet() || opened.GetErrorCode() != EEXIST) break;
  }
  if (opened.IsErrorSet()) {
    log_.DebugLvl(kDumpXMLBlob, -1, "Error Opening File [%s]", fullName.c_str());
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
      complete = false;
    }
  } while (complete && at < text.size());
  log_.DebugLvl(kDumpXMLBlob, 2, "Bytes written :: [%u]", static_cast<unsigned int>(total));
  if (complete && Flush().IsErrorSet()) {
    log_.DebugLvl(kDumpXMLBlob, -1, "Failed to write dump to file [%s]", fullName.c_str());
    complete = false;
  }
  if (Close().IsErrorSet()) {
    log_.DebugLvl(kDumpXMLBlob, -1, "Error Closing file [%s]", fullName.c_str());
    complete = false;
  }
  if (complete) {
    const CKaError renamed = CKaUTFOSAPI::rename(temporary.c_str(), fullName.c_str());
    if (!renamed.IsErrorSet()) return true;
    log_.DebugLvl(kDumpXMLBlob, -1, "Error Renaming file [%s] to [%s], ErrorCode :: [%ld]",
                  temporary.c_str(), fullName.c_str(), codeOf(renamed));
  }
  CKaUTFOSAPI::remove(temporary.c_str());
  return false;
}

// ---- Pattern listings and deletions ---------------------------------------------------------

CKaError CDumpFile::getFilesOfPattern(const char* directory, CKaString pattern,
                                      std::vector<CKaString>& names) {
  EvEvent log;
  if (directory == nullptr) directory = "";
  CKaDirectory listing;
  if (const CKaError opened = listing.Open(directory, pattern.c_str(), true); opened.IsErrorSet()) {
    log.DebugLvl(kGetFilesOfPattern, -1, "Error Opening file [%s]/[%s], ErrorCode :: [%ld] ",
                 directory, pattern.c_str(), codeOf(opened));
    return opened;
  }
  SKaDirEntry entry;
  bool done = false;
  CKaError read = listing.GetEntry(&entry, done);
  if (read.IsErrorSet() || done) {
    log.DebugLvl(kGetFilesOfPattern, 4, "No File Found. Pattern [%s] in dir [%s]. Error [%ld]",
                 pattern.c_str(), directory, codeOf(read));
    listing.Close();
    return read;
  }
  for (;;) {
    names.push_back(entry.name);
    read = listing.GetEntry(&entry, done);
    if (read.IsErrorSet()) {
      log.DebugLvl(kGetFilesOfPattern, -1, "Error getting a File. Error [%ld], Current Entry [%s]",
                   codeOf(read), entry.name.c_str());
      break;
    }
    if (done) break;
  }
  listing.Close();
  if (!read.IsErrorSet()) {
    log.DebugLvl(kGetFilesOfPattern, 4, "Files of pattern [%s] in dir [%s] stored in a vector",
                 pattern.c_str(), directory);
  }
  return read;
}

CKaError CDumpFile::delFilesOfPattern(const char* directory, CKaString pattern) {
  EvEvent log;
  if (directory == nullptr) directory = "";
  CKaDirectory listing;
  if (const CKaError opened = listing.Open(directory, pattern.c_str(), true); opened.IsErrorSet()) {
    log.DebugLvl(kDelFilesOfPattern, -1, "Error Opening file [%s/%s], ErrorCode :: [%ld] ",
                 directory, pattern.c_str(), codeOf(opened));
    return opened;
  }
  log.DebugLvl(kDelFilesOfPattern, 2, "Deleting Files of pattern [%s/%s] ", directory,
               pattern.c_str());
  SKaDirEntry entry;
  bool done = false;
  CKaError read = listing.GetEntry(&entry, done);
  if (read.IsErrorSet() || done) {
    log.DebugLvl(kDelFilesOfPattern, 4, "No File Deleted of type [%s/%s]. Error [%ld]", directory,
                 pattern.c_str(), codeOf(read));
    listing.Close();
    return read;
  }
  for (;;) {
    removeLogged(log, directory, entry.name);
    read = listing.GetEntry(&entry, done);
    if (read.IsErrorSet()) {
      log.DebugLvl(kDelFilesOfPattern, -1, "Error Happened in GetEntry()");
      break;
    }
    if (done) break;
  }
  listing.Close();
  return read;
}

// Removes what delFilesOfPattern would remove for each pattern in turn, with its lines, from
// one listing of the directory instead of one per pattern: a pruning list holds a pattern or
// two per job, and listing a large directory costs far more per entry than matching it.
void CDumpFile::delFilesOfPatterns(const std::vector<CKaString>& patterns) {
  EvEvent log;
  const char* directory = directory_.c_str();
  CKaDirectory listing;
  if (const CKaError opened = listing.Open(directory, "*", true); opened.IsErrorSet()) {
    for (const CKaString& pattern : patterns) {
      log.DebugLvl(kDelFilesOfPattern, -1, "Error Opening file [%s/%s], ErrorCode :: [%ld] ",
                   directory, pattern.c_str(), codeOf(opened));
    }
    return;
  }
  for (const CKaString& pattern : patterns) {
    log.DebugLvl(kDelFilesOfPattern, 2, "Deleting Files of pattern [%s/%s] ", directory,
                 pattern.c_str());
  }
  std::vector<bool> matched(patterns.size(), false);
  SKaDirEntry entry;
  CKaError read;
  for (bool done = false;;) {
    read = listing.GetEntry(&entry, done);
    if (read.IsErrorSet()) {
      log.DebugLvl(kDelFilesOfPattern, -1, "Error Happened in GetEntry()");
      break;
    }
    if (done) break;
    std::size_t which = 0;
    while (which < patterns.size() &&
           !CKaDirectory::MatchesPattern(entry.name.c_str(), patterns[which].c_str())) {
      ++which;
    }
    if (which == patterns.size()) continue;
    matched[which] = true;
    removeLogged(log, directory, entry.name);
  }
  listing.Close();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (matched[i]) continue;
    log.DebugLvl(kDelFilesOfPattern, 4, "No File Deleted of type [%s/%s]. Error [%ld]", directory,
                 patterns[i].c_str(), codeOf(read));
  }
}

// ---- Patterns -------------------------------------------------------------------------------

bool CDumpFile::getSearchFilePattern(CKaString& pattern, bool currentJobOnly) {
  const CKaString job = currentJobOnly ? CKaString(jobId_) : CKaString('*');
  if (jobType_ == SRM_JOB_DISCOVERY) {
    pattern = beginName_ + "_SC_" + scId_ + "_DISCOVERY_JOB_" + job + ".txt";
  } else if (jobType_ == SRM_JOB_ITERATION) {
    pattern = beginName_ + "_SC_" + scId_ + "_JOB_" + job + "_*.txt";
  } else {
    log_.DebugLvl(kGetSearchFilePattern, -1, "Unknown Job Type [%d]", static_cast<int>(jobType_));
    return false;
  }
  return true;
}

void CDumpFile::getDeleteFilePatterns(JobCounts jobs, int excess,
                                      std::vector<CKaString>& patterns) {
  if (!initialised_) {
    log_.DebugLvl(kGetDeleteFilePatterns, -1, "Object Not Initialized");
    return;
  }
  const unsigned long limit = getDumpFileLimit();
  log_.DebugLvl(kGetDeleteFilePatterns, 4, "Dump File Limit = %d", static_cast<int>(limit));
  if (limit == 0) {
    patterns.push_back(beginName_ + "_*.txt");
    return;
  }
  int total = 0;
  for (const auto& [job, count] : jobs) {
    if (total >= excess) break;
    total += count;
    log_.DebugLvl(kGetDeleteFilePatterns, 4,
                  "Previous Job [%s]  with no of files [%d] should be deleted. Count = [%d]",
                  CKaString(job).c_str(), count, total);
    if (jobType_ == SRM_JOB_DISCOVERY) {
      patterns.push_back(beginName_ + "_SC_" + scId_ + "_DISCOVERY_JOB_" + job + ".txt");
    } else if (jobType_ == SRM_JOB_ITERATION) {
      patterns.push_back(beginName_ + "_SC_" + scId_ + "_JOB_" + job + "_*.txt");
    } else {
      log_.DebugLvl(kGetDeleteFilePatterns, -1, "Unknown Job Type [%d]",
                    static_cast<int>(jobType_));
      break;
    }
    log_.DebugLvl(kGetDeleteFilePatterns, 4, "File pattern %s pushed into vector",
                  patterns.back().c_str());
  }
}

// For each job, its failed discovery file and its failed iteration files, in every subclient.
void CDumpFile::getDeleteFilePatterns(JobCounts jobs, std::vector<CKaString>& patterns) {
  if (!initialised_) {
    log_.DebugLvl(kGetDeleteFilePatterns, -1, "Object Not Initialized");
    return;
  }
  for (const auto& entry : jobs) {
    const std::int64_t job = entry.first;
    patterns.push_back(beginName_ + "_SC_*_DISCOVERY_JOB_" + job + ".txt.failed");
    log_.DebugLvl(kGetDeleteFilePatterns, 4, "File pattern %s pushed into vector",
                  patterns.back().c_str());
    patterns.push_back(beginName_ + "_SC_*_JOB_" + job + "_*.txt.failed");
    log_.DebugLvl(kGetDeleteFilePatterns, 4, "File pattern %s pushed into vector",
                  patterns.back().c_str());
  }
}

// ---- Pruning and marking --------------------------------------------------------------------

bool CDumpFile::listFiles(const CKaString& pattern, std::vector<CKaString>& names,
                          const char* function) {
  const CKaError listed = getFilesOfPattern(directory_.c_str(), pattern, names);
  if (!listed.IsErrorSet()) return true;
  log_.DebugLvl(function, -1, "Error getting files [%s] in [%s]", pattern.c_str(),
                directory_.c_str());
  return false;
}

void CDumpFile::countFailedFile(JobCounts& jobs, std::int64_t jobId, const char* function) {
  auto [at, added] = jobs.try_emplace(jobId, 1);
  if (added) {
    log_.DebugLvl(function, 4, "JOBID = [%" PRId64 "] is inserted into map", jobId);
  } else {
    ++at->second;
    log_.DebugLvl(function, 4, "Count for JOBID = [%" PRId64 "] is increamented by 1", jobId);
  }
}

// For the operations that log "Enter" and "Exit": when the object is not initialised, logs
// that and "Exit" and answers true.
bool CDumpFile::refusedUninitialised(const char* function) {
  if (initialised_) return false;
  log_.DebugLvl(function, -1, "Object Not Initialized");
  log_.DebugLvl(function, 2, "Exit");
  return true;
}

// Appends the current job's dump files to names, logging the pattern when asked; on failure
// logs it and "Exit" and answers false.
bool CDumpFile::listCurrentJob(const char* function, std::vector<CKaString>& names,
                               bool logPattern) {
  CKaString pattern;
  if (!getSearchFilePattern(pattern, true)) {
    log_.DebugLvl(function, -1, "Failed to get Search File Pattern");
    log_.DebugLvl(function, 2, "Exit");
    return false;
  }
  if (logPattern) log_.DebugLvl(function, 4, "Searching for files %s", pattern.c_str());
  if (listFiles(pattern, names, function)) return true;
  log_.DebugLvl(function, 2, "Exit");
  return false;
}

// The dump files of every job, with ending appended to the search pattern, for the pruning
// operations; false, with the failure logged, when there is no listing.
bool CDumpFile::listAllJobs(const char* function, const char* ending,
                            std::vector<CKaString>& names) {
  if (!initialised_) {
    log_.DebugLvl(function, -1, "Object Not Initialized");
    return false;
  }
  CKaString pattern;
  if (!getSearchFilePattern(pattern, false)) {
    log_.DebugLvl(function, -1, "Failed to get Search File Pattern");
    return false;
  }
  pattern += ending;
  log_.DebugLvl(function, 4, "Searching for files [%s]", pattern.c_str());
  return listFiles(pattern, names, function);
}

// Deletes the failed files of the jobs; answers whether there was a pattern to apply.
bool CDumpFile::deleteFailedFilesOf(const JobCounts& jobs, const char* function) {
  for (const auto& entry : jobs) {
    log_.DebugLvl(function, 4, "FAILED DUMP FILES for JobId %" PRId64 " going to be pruned",
                  entry.first);
  }
  std::vector<CKaString> patterns;
  if (!jobs.empty()) getDeleteFilePatterns(jobs, patterns);
  if (patterns.empty()) {
    log_.DebugLvl(function, 2, "No file is Deleted");
    return false;
  }
  delFilesOfPatterns(patterns);
  return true;
}

bool CDumpFile::pruneDumpXMLBlob() {
  std::vector<CKaString> names;
  if (!listAllJobs(kPruneDumpXMLBlob, "", names)) return false;

  // Counted in 32 bits: the limit is a 32-bit value, and so is the excess.
  const auto limit = static_cast<std::uint32_t>(getDumpFileLimit());
  const auto present = static_cast<std::uint32_t>(names.size());
  if (present < limit || present == 0) {
    log_.DebugLvl(kPruneDumpXMLBlob, 2,
                  "No file Deleted. Either Dump Files present = 0 or less than Dump Limit");
    return true;
  }
  const int excess = static_cast<int>(present - (limit - 1u));

  JobCounts jobs;
  for (const CKaString& name : names) {
    const std::optional<std::int64_t> job = jobIdOf(name);
    if (!job) continue;  // not a dump-file name: it names no job to count
    if (*job == jobId_) {
      log_.DebugLvl(kPruneDumpXMLBlob, 4,
                    "JOBID [%" PRId64 "] is current Job. Should not be deleted", *job);
    } else if (auto [at, added] = jobs.try_emplace(*job, 1); added) {
      log_.DebugLvl(kPruneDumpXMLBlob, 4, "JOBID = [%" PRId64 "] is inserted into map with value 1",
                    *job);
    } else {
      ++at->second;
      log_.DebugLvl(kPruneDumpXMLBlob, 4, "Count for JOBID = [%" PRId64 "] is increamented by 1",
                    *job);
    }
  }
  for (const auto& [job, count] : jobs) {
    log_.DebugLvl(kPruneDumpXMLBlob, 4, "No of Dump files for JobId %" PRId64 " is %d", job, count);
  }

  std::vector<CKaString> patterns;
  getDeleteFilePatterns(jobs, excess, patterns);
  if (patterns.empty()) {
    log_.DebugLvl(kPruneDumpXMLBlob, 2, "No file is Deleted");
  } else {
    delFilesOfPatterns(patterns);
  }
  return true;
}

bool CDumpFile::markAsFailed() {
  log_.DebugLvl(kMarkAsFailed, 2, "Enter");
  if (refusedUninitialised(kMarkAsFailed)) return false;
  pruneFailedDumpXMLBlob();
  pruneTimeExceededFailedDumpFiles();

  std::vector<CKaString> names;
  if (!listCurrentJob(kMarkAsFailed, names, true)) return false;
  if (names.empty()) {
    log_.DebugLvl(kMarkAsFailed, 2, "No Dump File found for this job. No file is marked as failed");
    log_.DebugLvl(kMarkAsFailed, 2, "Exit");
    return true;
  }

  bool allMarked = true;
  for (const CKaString& name : names) {
    const std::string path = pathOf(name);
    const std::string failedPath = path + ".failed";
    log_.DebugLvl(kMarkAsFailed, 4, "Deleting file if present - [%s] ", failedPath.c_str());
    CKaUTFOSAPI::remove(failedPath.c_str());  // absent as a rule
    log_.DebugLvl(kMarkAsFailed, 4, "Renaming file [%s] to [%s]", path.c_str(), failedPath.c_str());
    if (const CKaError renamed = CKaUTFOSAPI::rename(path.c_str(), failedPath.c_str());
        renamed.IsErrorSet()) {
      log_.DebugLvl(kMarkAsFailed, -1, "Error Renaming file [%s] to [%s], ErrorCode :: [%ld]",
                    path.c_str(), failedPath.c_str(), codeOf(renamed));
      allMarked = false;
    }
  }
  if (allMarked) {
    log_.DebugLvl(kMarkAsFailed, 2, "Dump File found for this job are marked as failed");
  } else {
    log_.DebugLvl(kMarkAsFailed, 2, "Not all Dump Files found for this job are marked as failed");
  }
  log_.DebugLvl(kMarkAsFailed, 2, "Exit");
  return allMarked;
}

bool CDumpFile::pruneFailedDumpXMLBlob() {
  std::vector<CKaString> names;
  if (!listAllJobs(kPruneFailed, ".failed", names)) return false;
  if (names.empty()) {
    log_.DebugLvl(kPruneFailed, 2, "No file Deleted. Failed Dump Files present = %d", 0);
    return true;
  }

  JobCounts jobs;
  for (const CKaString& name : names) {
    const std::optional<std::int64_t> job = jobIdOf(name);
    if (!job) continue;
    if (*job == jobId_) {
      log_.DebugLvl(kPruneFailed, 4, "JOBID [%" PRId64 "] is current Job. Should not be deleted",
                    *job);
    } else {
      countFailedFile(jobs, *job, kPruneFailed);
    }
  }
  deleteFailedFilesOf(jobs, kPruneFailed);
  return true;
}

bool CDumpFile::pruneTimeExceededFailedDumpFiles() {
  if (!initialised_) {
    log_.DebugLvl(kPruneTimeExceeded, -1, "Object Not Initialized");
    return false;
  }
  const CKaString pattern = beginName_ + "_*.failed";
  log_.DebugLvl(kPruneTimeExceeded, 4, "Searching for files [%s]", pattern.c_str());
  std::vector<CKaString> names;
  if (!listFiles(pattern, names, kPruneTimeExceeded)) return false;
  if (names.empty()) {
    log_.DebugLvl(kPruneTimeExceeded, 2, "No file Deleted. Failed Dump Files present = %d", 0);
    return true;
  }

  const auto days = static_cast<std::int64_t>(getDaysToKeepFailedJobDumpFiles());
  JobCounts jobs;
  for (const CKaString& name : names) {
    const std::string path = pathOf(name);
    const std::optional<std::int64_t> job = jobIdOf(name);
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
    if (job) countFailedFile(jobs, *job, kPruneTimeExceeded);
  }
  if (deleteFailedFilesOf(jobs, kPruneTimeExceeded)) {
    log_.DebugLvl(kPruneTimeExceeded, 2,
                  "Time Exceeded FAILED DUMP FILES file have been deleted Deleted");
  }
  return true;
}

// ---- The current job's files ----------------------------------------------------------------

bool CDumpFile::getLastItrIdUsedForDumping(std::int64_t& last) {
  last = -1;
  log_.DebugLvl(kGetLastItrId, 2, "Enter");
  if (refusedUninitialised(kGetLastItrId)) return false;
  std::vector<CKaString> names;
  if (!listCurrentJob(kGetLastItrId, names, false)) return false;
  if (names.empty()) {
    log_.DebugLvl(kGetLastItrId, 2, "Exit");
    return true;
  }
  for (const CKaString& name : names) {
    const auto itr = srm_detail::dumpFileIdNumber(parseItrIdFromFileName(name).str());
    if (itr && *itr > last) last = *itr;
  }
  log_.DebugLvl(kGetLastItrId, 3, "Last Iteration Id used is [%" PRId64 "]", last);
  log_.DebugLvl(kGetLastItrId, 2, "Exit");
  return true;
}

bool CDumpFile::getAllXmlDumpFilesCreated(std::map<int, CKaString>& files) {
  log_.DebugLvl(kGetAllXmlDumpFiles, 2, "Enter");
  if (refusedUninitialised(kGetAllXmlDumpFiles)) return false;
  std::vector<CKaString> names;
  if (!listCurrentJob(kGetAllXmlDumpFiles, names, false)) return false;
  for (const CKaString& name : names) {
    const auto itr = srm_detail::dumpFileIdNumber(parseItrIdFromFileName(name).str());
    // The map is keyed by int: an id beyond it is left out rather than stored as another id.
    if (itr && *itr >= std::numeric_limits<int>::min() && *itr <= std::numeric_limits<int>::max()) {
      files[static_cast<int>(*itr)] = name;
    }
  }
  return true;
}
