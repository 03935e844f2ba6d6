// Dump-file objects: construction and validation, names, configuration, ids from names.
#include <cinttypes>
#include <cstring>
#include <optional>

#include "dumpfiles/names.h"
#include "host/appmgr.h"
#include "host/platforminfo.h"
#include "srm/dumpfiles.h"

namespace {

// Builds a dump-file object and answers what it is asked about its name, its limits and the ids
// held in file names. Both constructors pass through init, which sets the parts of the name in
// turn and then composes it; the outcome is kept in initialised_, and usable reports it to the
// methods that need a complete object. Settings are read from the host at each call, so a changed
// value counts from the next one.
constexpr char kConstructor[] = "CDumpFile::CDumpFile";
constexpr char kGetFullName[] = "CDumpFile::getFullName";
constexpr char kGetDumpFileLimit[] = "CDumpFile::getDumpFileLimit";
constexpr char kGetDaysToKeep[] = "CDumpFile::getDaysToKeepFailedJobDumpFiles";
constexpr char kParseJobId[] = "CDumpFile::parseJobIdFromFileName";
constexpr char kParseItrId[] = "CDumpFile::parseItrIdFromFileName";

constexpr std::size_t kDirectoryBuffer = 1025;

// The subclient's directory as the host gives it; empty when it has none.
std::string subclientDirectory(unsigned long first, unsigned long second) {
  [[maybe_unused]] const HXPI_Base base;  // lives around the host call
  char buffer[kDirectoryBuffer] = {};
  GetSubclientDir(static_cast<unsigned int>(first), static_cast<unsigned int>(second), buffer);
  // The buffer starts zeroed and its last byte is forced to zero, so the text ends within it; if
  // the host writes nothing the result is empty, which init refuses.
  buffer[kDirectoryBuffer - 1] = '\0';
  return buffer;
}

unsigned long configuredNumber(const char* key, unsigned long defaultValue, bool* set) {
  // Starts at the default, which stands if the lookup writes nothing; the flag lets callers log
  // only a value that was really configured.
  unsigned long value = defaultValue;
  *set = HXPlatformInfo().getNumber("SRM", key, &value) != 0;
  return value;
}

}  // namespace

CDumpFile::CDumpFile(HXBkpLevel jobType, unsigned long first, unsigned long second,
                     std::int64_t jobId, std::int64_t itrId) {
  log_.setJobId(jobId);
  // The numbers name a 32-bit pair; a larger one names no application and so fails init.
  const bool fits = first <= 0xFFFFFFFFul && second <= 0xFFFFFFFFul;
  // Checked before the casts in subclientDirectory, which would cut 4294967297 to 1 and ask for
  // the directory of another pair.
  const std::string directory = fits ? subclientDirectory(first, second) : std::string();
  initialised_ = init(jobType, first, second, jobId, itrId, directory.c_str());
  if (!initialised_) {
    log_.DebugLvl(kConstructor, -1,
                  "Object Initialisation Failed. Please Check the constructor parameters.");
  }
}

// Takes the directory from the caller instead of asking the host; null or empty is refused by
// init.
CDumpFile::CDumpFile(HXBkpLevel jobType, unsigned long first, unsigned long second,
                     std::int64_t jobId, std::int64_t itrId, const char* directory) {
  log_.setJobId(jobId);
  initialised_ = init(jobType, first, second, jobId, itrId, directory);
  if (!initialised_) {
    log_.DebugLvl(kConstructor, -1,
                  "Object Initialisation Failed. Please Check the constructor parameters.");
  }
}

CDumpFile::CDumpFile(const CDumpFile& other) = default;
CDumpFile& CDumpFile::operator=(const CDumpFile& other) = default;
CDumpFile::~CDumpFile() = default;

// The order matters: setName composes from the job type, begin name, subclient id, job id and
// iteration id, so all of them are set first. A failure part way leaves the earlier fields set,
// and only initialised_ tells that the object is incomplete.
bool CDumpFile::init(HXBkpLevel jobType, unsigned long first, unsigned long second,
                     std::int64_t jobId, std::int64_t itrId, const char* directory) {
  if (!srm_detail::dumpFileFormOf(jobType)) return false;
  setJobType(jobType);

  ApplicationId application(first, second);
  unsigned long appType = 0;  // no row has 0, in case nothing is written
  application.getAppType(appType, nullptr);
  if (!setBeginName(appType)) return false;

  const Subclient* subclient = application.getSubclient(nullptr);
  if (subclient == nullptr) return false;
  setScId(subclient->getId());

  setJobId(jobId);
  itrId_ = itrId;
  // An iteration id of -1 is accepted and -2 is not; job ids start at 1, and a subclient id of 0
  // is refused.
  if (scId_ == 0 || jobId_ < 1 || itrId_ < -1) return false;
  if (!setName()) return false;
  if (directory == nullptr || *directory == '\0') return false;
  directory_ = directory;
  return true;
}

bool CDumpFile::setBeginName(unsigned long appType) {
  const char* name = srm_detail::dumpFileBeginName(appType);
  if (name == nullptr) return false;
  setBeginName(CKaString(name));
  return true;
}

// Composes the name anew from the fields. dumpBlob calls this before each write, so a name given
// through the other overload does not decide where a blob goes.
bool CDumpFile::setName() {
  const std::optional<srm_detail::DumpFileForm> form = srm_detail::dumpFileFormOf(jobType_);
  if (!form) return false;
  name_ = CKaString(srm_detail::dumpFileName(beginName_.str(), scId_, *form, jobId_, itrId_));
  return true;
}

void CDumpFile::setName(CKaString name) { name_ = name; }

// Gives an empty string, after a line at -1, when init failed.
std::string CDumpFile::getFullName() {
  if (!usable(kGetFullName)) return std::string();
  return srm_detail::dumpFilePath(directory_.str(), name_.str());
}

// Logs under the caller's function name, so the line shows which operation was refused.
bool CDumpFile::usable(const char* function) {
  if (!initialised_) log_.DebugLvl(function, -1, "Object Not Initialized");
  return initialised_;
}

// Without a setting the limit is 1. With 0, dumpBlob writes no blob but still prunes and returns
// true.
unsigned long CDumpFile::getDumpFileLimit() {
  bool set = false;
  const unsigned long limit = configuredNumber("nDUMPFILELIMIT", 1, &set);
  if (set) log_.DebugLvl(kGetDumpFileLimit, 4, "Loaded nDUMPFILELIMIT [%lu]", limit);
  return limit;
}

unsigned long CDumpFile::getDaysToKeepFailedJobDumpFiles() {
  bool set = false;
  const unsigned long days = configuredNumber("nDAYSTOKEEPFAILEDJOBDUMPFILES", 30, &set);
  if (set) log_.DebugLvl(kGetDaysToKeep, 4, "Loaded nDAYSTOKEEPFAILEDJOBDUMPFILES [%lu]", days);
  return days;
}

// Works from the given name alone and does not ask usable, so it also answers on an object whose
// init failed.
CKaString CDumpFile::parseJobIdFromFileName(CKaString name) {
  const srm_detail::ParsedId parsed = srm_detail::parseDumpFileJobId(name.str());
  log_.DebugLvl(kParseJobId, 4, "Start Position = [%d], Length = [%d], JOBID = [%s]", parsed.start,
                parsed.length, parsed.id.c_str());
  return CKaString(parsed.id);
}

CKaString CDumpFile::parseItrIdFromFileName(CKaString name) {
  const srm_detail::ParsedId parsed = srm_detail::parseDumpFileItrId(name.str());
  log_.DebugLvl(kParseItrId, 4, "Start Position = [%d], Length = [%d], ITRID = [%s]", parsed.start,
                parsed.length, parsed.id.c_str());
  return CKaString(parsed.id);
}
