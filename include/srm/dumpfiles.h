// Data-collection dump files: one UTF-8 file per job or iteration in the subclient's
// directory, pruned to a configured limit, marked when the job fails and removed some days
// after it failed; and whether data collection is switched on for a subclient.
//
// A dump file is named
//   <begin>_SC_<subclient>_JOB_<job>_ITR_<iteration>.txt   for an iteration job, and
//   <begin>_SC_<subclient>_DISCOVERY_JOB_<job>.txt         for a discovery job,
// where the begin name ("SRMUxFSDump", ...) follows from the application type and the numbers
// are decimal; a failed job's files get ".failed" appended. The configuration, section SRM of
// the host's configuration, is read at every use: nDUMPFILELIMIT (default 1), the number of
// dump files of one subclient and job type left after a blob is written, 0 for none written;
// nDAYSTOKEEPFAILEDJOBDUMPFILES (default 30), the age in whole days beyond which failed files
// go.
//
// Only names of exactly this form are pruned, marked failed or counted, once a pattern has
// selected them; every other file in the directory is left alone.
//
// Only regular files are dump files: a directory, a link or a device at such a name is never
// counted, marked or removed.
//
// A blob is written under a temporary name in the same directory, which no pattern of these
// operations matches and which carries random bits from the kernel; it is made anew, never
// through a symbolic link, locked while its writer lives, and forced to disk. Then it is renamed
// over the dump file's name and the directory forced to disk; only then are earlier jobs
// pruned. A dump file is a complete blob or absent, and a write that fails at any step leaves
// every earlier blob as it was; a writer killed after its rename leaves at most one job more
// than the limit until the next write. Every prune removes the temporaries that no writer holds
// (those of writers that are gone) and any link or other entry planted at such a name. A blob
// that replaces a file keeps that file's mode; a new one gets [SRM] DumpFileMode (octal) when
// it is set, else what the umask leaves of 0666.
//
// Every line goes to the host's log through the object's EvEvent, tagged with its job id: -1
// for failures (always written), 2 for entry, exit and outcome, 3 and 4 for detail. An object
// is used by one thread at a time; objects of several jobs, in one process or several, may
// share a directory: its prunes, renames and markings take turns under the advisory lock of
// the file .dumpfiles.lock in the directory, waited for at most 10 seconds and then gone on
// without (said at -1). A link or any other entry at that name is replaced by a lock file, and
// a lock file removed while held is taken again before the next rename (both said at -1). One
// job written by two objects at once is the caller's mistake.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/bkplevel.h"
#include "host/debuglog.h"
#include "host/kafile.h"
#include "host/kastring.h"
#include "srm/export.h"

// The dump files of one job. A constructor whose arguments do not name a registered
// application with a subclient, a job id of 1 or more, an iteration id of -1 or more, one of
// the two job types and a directory logs "Object Initialisation Failed. Please Check the
// constructor parameters." and leaves an object that refuses every operation that needs them
// (they log "Object Not Initialized" and answer false). The CKaFile part holds the current
// bare file name; no file is open between calls.
class SRM_API CDumpFile : public CKaFile {
 public:
  // Job type, the two numbers of the application (as ApplicationId takes them), job id and
  // iteration id. The first form asks the host for the subclient's directory.
  CDumpFile(HXBkpLevel jobType, unsigned long first, unsigned long second, std::int64_t jobId,
            std::int64_t itrId);
  CDumpFile(HXBkpLevel jobType, unsigned long first, unsigned long second, std::int64_t jobId,
            std::int64_t itrId, const char* directory);
  CDumpFile(const CDumpFile& other);
  CDumpFile& operator=(const CDumpFile& other);
  ~CDumpFile();

  CKaString getBeginName() const { return beginName_; }
  HXBkpLevel getJobType() const { return jobType_; }
  unsigned long getScId() const { return scId_; }
  std::int64_t getJobId() const { return jobId_; }
  std::int64_t getItrId() const { return itrId_; }
  // The directory that holds the subclient's dump files.
  CKaString getDirectory() const { return directory_; }
  // Takes effect at the next dumpXMLBlob (an iteration job's name carries it).
  void setItrId(std::int64_t itrId) { itrId_ = itrId; }

  // Builds the file name from the fields again; false, with the name unchanged, for a job
  // type that has no name form.
  bool setName();
  // Takes name as the file name, unchecked.
  void setName(CKaString name);
  // Directory, "/" and file name; empty when the object is not initialised.
  std::string getFullName();

  // The configured values, or their defaults when not set to a number.
  unsigned long getDumpFileLimit();
  unsigned long getDaysToKeepFailedJobDumpFiles();

  // Writes blob as UTF-8 under the current name, without byte-order mark or terminator, and
  // once it is in place and on disk prunes as pruneDumpXMLBlob (counting it as the blob about
  // to be written), then as pruneTimeExceededFailedDumpFiles. With the limit 0 nothing is
  // written, and only the pruning is done. Answers false, writing and pruning nothing, for a
  // blob that holds a NUL or does not convert (an unpaired surrogate, a value above U+10FFFF);
  // and false, pruning nothing, when the object is not initialised or the blob could not be
  // written whole, renamed and made durable (a directory at the name, a full disk, an I/O
  // error), with the temporary file removed (earlier blobs stay, as above). The blob is
  // converted and written in pieces of about 1 MiB, so a blob passed with std::move costs
  // little memory beyond itself. No exception leaves it: a shortage of memory answers false
  // with a -1 line.
  bool dumpXMLBlob(std::wstring blob);
  // Deletes whole earlier jobs, lowest job id first, until with the blob about to be written
  // no more than the limit are left, never a file of this job; at the limit 0, every dump file
  // of the begin name in the directory, this job's included. Failed files stay.
  bool pruneDumpXMLBlob();
  // Deletes the failed files of every other job, then renames this job's dump files with
  // ".failed" appended and forces the directory to disk. Answers false when a rename or the
  // sync failed; the others are still renamed.
  bool markAsFailed();
  // Deletes the failed files of every job but this one.
  bool pruneFailedDumpXMLBlob();
  // Deletes all failed files of every job that has one older than the configured days.
  bool pruneTimeExceededFailedDumpFiles();
  // The highest iteration id among this job's dump files; -1 when there is none.
  bool getLastItrIdUsedForDumping(std::int64_t& last);
  // Adds this job's dump files to files, by iteration id; the map is not cleared first.
  bool getAllXmlDumpFilesCreated(std::map<int, CKaString>& files);

  // Append the names of, or delete, the directory's entries that match pattern ('*' matches
  // any run of characters); only names of the dump-file form are deleted. A directory that
  // cannot be listed, or a failed read of the listing, is the answer; failed removals are only
  // logged.
  static CKaError getFilesOfPattern(const char* directory, CKaString pattern,
                                    std::vector<CKaString>& names);
  static CKaError delFilesOfPattern(const char* directory, CKaString pattern);

 private:
  using JobCounts = std::map<std::int64_t, int>;  // job id to number of files, ascending

  SRM_LOCAL bool init(HXBkpLevel jobType, unsigned long first, unsigned long second,
                      std::int64_t jobId, std::int64_t itrId, const char* directory);
  SRM_LOCAL bool setBeginName(unsigned long appType);
  SRM_LOCAL void setBeginName(CKaString beginName) { beginName_ = beginName; }
  SRM_LOCAL void setJobType(HXBkpLevel jobType) { jobType_ = jobType; }
  SRM_LOCAL void setScId(unsigned long scId) { scId_ = scId; }
  SRM_LOCAL void setJobId(std::int64_t jobId) { jobId_ = jobId; }

  // The job or iteration id in a dump file's name; empty for a name without one.
  SRM_LOCAL CKaString parseJobIdFromFileName(CKaString name);
  SRM_LOCAL CKaString parseItrIdFromFileName(CKaString name);

  // The pattern of this object's subclient and job type: of the current job or of every job, of
  // its dump files or of their failed names. For a job type with no name form, logs that under
  // function and answers false.
  SRM_LOCAL bool getSearchFilePattern(const char* function, bool currentJobOnly, bool failed,
                                      CKaString& pattern);
  // The limit pattern list for deleting at least excess files; the failed pattern list.
  SRM_LOCAL void getDeleteFilePatterns(JobCounts jobs, int excess,
                                       std::vector<CKaString>& patterns);
  SRM_LOCAL void getDeleteFilePatterns(JobCounts jobs, std::vector<CKaString>& patterns);
  SRM_LOCAL void countFailedFile(JobCounts& jobs, std::int64_t jobId, const char* function);
  SRM_LOCAL bool failedPatternsOf(const JobCounts& jobs, const char* function,
                                  std::vector<CKaString>& patterns);
  // Whether the object is initialised; when not, logs "Object Not Initialized" under function.
  SRM_LOCAL bool usable(const char* function);
  // Appends the names of the current job's dump files; on failure logs it and answers false.
  SRM_LOCAL bool listCurrentJob(const char* function, std::vector<CKaString>& names);
  // The pruning operations without the directory's lock, which their callers hold. written
  // names the blob that was just written, which the limit pruning counts as the one about to be.
  SRM_LOCAL bool pruneToLimit(const std::string* written = nullptr);
  SRM_LOCAL bool pruneFailedOfOtherJobs();
  SRM_LOCAL bool pruneExpiredFailedFiles();
  SRM_LOCAL bool dumpBlob(const std::wstring& blob);
  SRM_LOCAL bool acceptsBlob(const std::wstring& blob);
  SRM_LOCAL bool writeBlob(const std::wstring& blob, const std::string& fullName);

  bool initialised_ = false;
  CKaString beginName_;
  HXBkpLevel jobType_ = static_cast<HXBkpLevel>(0);
  unsigned long scId_ = 0;
  std::int64_t jobId_ = 0;
  std::int64_t itrId_ = 0;
  CKaString directory_;
  EvEvent log_;
};

// What a dump file's name tells. False, with parts unchanged, for a name of any other form
// than the two above (with or without ".failed"): such a file is no job's dump file.
struct DumpFileName {
  std::string beginName;
  unsigned long subclientId = 0;
  std::int64_t jobId = 0;
  std::optional<std::int64_t> itrId;  // none in a discovery job's name
  bool failed = false;
};
SRM_API bool parseDumpFileName(const std::string& name, DumpFileName& parts);
// What the temporary file of a blob being written tells: the parts of the dump file that it
// becomes once whole. A temporary that no writer holds any more (its writer is gone) is
// abandoned and goes at the next pruning of the directory. False, with parts unchanged, for
// any other name.
SRM_API bool parseDumpFileTemporaryName(const std::string& name, DumpFileName& parts);
// The name a dump file takes when its job is marked failed: the name with ".failed" appended.
SRM_API std::string dumpFileFailedName(const std::string& name);
// The application types whose subclients write dump files, ascending.
SRM_API std::vector<unsigned long> dumpFileApplicationTypes();

// ---- Subclient data-collection options ---------------------------------------------------

// Option bits of a subclient's data collection.
constexpr unsigned long SC_SRM_DC_OPT_ENABLED = 0x1;  // the others count only with this one
constexpr unsigned long SC_SRM_DC_OPT_FILEANALYTICS = 0x10;
constexpr unsigned long SC_SRM_DC_OPT_ANALYSIS = 0x100;  // when the discovery bit is clear
constexpr unsigned long SC_SRM_DC_OPT_DISCOVERY = 0x200;

// Whether data collection is on for the subclient of the application (fourth, fifth), in
// which mode (0 discovery, 1 analysis, -1 neither, also whenever collection is off) and
// whether file analytics is on. The first conclusive answer is kept for the life of the
// process and given to every later call, whatever subclient it names. Answers false, with the
// outputs unchanged and nothing kept, when the application manager has no type object or no
// subclient for the application. May be called from any thread; callers whose first calls run
// at the same time for different subclients get whichever values were stored last.
SRM_API bool getSRMSubClientOptions(bool& enabled, int& mode, bool& fileAnalytics,
                                    unsigned int fourth, unsigned int fifth);

// Two records that the library passes through unread: a zeroing constructor and a copy of
// the whole record.
struct SRM_API subclientFiles {
  subclientFiles();
  subclientFiles(const subclientFiles& other);
  subclientFiles& operator=(const subclientFiles& other);

  std::uint32_t number;
  std::int64_t number64;
  char text1[1025];
  char text2[1024];
  char text3[1024];
  char text4[1024];
  char text5[2048];
  char text6[1024];
  char text7[1024];
  char text8[1024];
  char text9[1024];
  char text10[1024];
};

struct SRM_API OptHdrAbars {
  OptHdrAbars();
  OptHdrAbars(const OptHdrAbars& other);
  OptHdrAbars& operator=(const OptHdrAbars& other);

  std::uint16_t shortFields[4];
  std::uint32_t longFields[9];
};
