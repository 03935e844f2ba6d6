// Operating-system descriptions: uname, version, distribution, processors and memory.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "os/os.h"
#include "platform/ostables.h"
#include "srm/platform.h"

namespace {

// Taken from sysname, yet it binds the other fields too: writeField accepts an array of exactly
// this size, so a field of another size would not compile.
constexpr std::size_t kFieldSize = sizeof(LD_utsname_s::sysname);
constexpr std::size_t kComputerNameBuffer = 257;  // the NUL included
constexpr int kR2Metric = 89;
constexpr std::uint64_t kMiB = 1048576;

// An error number as the int& arguments hold it.
int errorNumber(int code) { return static_cast<int>(static_cast<std::uint32_t>(code)); }
unsigned long recordNumber(int code) {
  return static_cast<unsigned long>(static_cast<std::uint32_t>(code));
}

// Copies text into a record's field, cut to fit at a UTF-8 character boundary.
void writeField(char (&field)[kFieldSize], const std::string& text) {
  std::size_t length = text.size();
  if (length > kFieldSize - 1) {
    // text[length] is the first byte dropped. While it is a continuation byte (10xxxxxx) the cut
    // lies inside a character, so it moves back to that character's lead byte, which is dropped as
    // well.
    length = kFieldSize - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

std::string release(const srmos::VersionRecord& version) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld.%ld", static_cast<long>(version.major),
                static_cast<long>(version.minor));
  return text;
}

// Works for the extended record too, which converts to a VersionRecord.
bool isLinux(const srmos::VersionRecord& version) {
  return version.platformId == srmos::kPlatformLinux;
}

// Tells which step failed, because the HXLastError overload records a host id failure with
// setNumber and a failed system query with setCritical.
enum class UnameFailure { kNone, kHostId, kQuery };

// The steps both platformUname overloads share; code receives the failure's number.
UnameFailure fillUname(LD_utsname_s& record, int& code) {
  unsigned long hostId = 0;
  // The host id comes first, so when it fails no field of the record has been written. Later
  // failures can leave nodename already filled.
  if (!platformHostid(hostId, code)) return UnameFailure::kHostId;

  std::string nodeName;
  code = srmos::computerName(&nodeName);
  if (code == 0 && nodeName.size() >= kComputerNameBuffer) code = ENAMETOOLONG;
  if (code != 0) return UnameFailure::kQuery;
  writeField(record.nodename, nodeName);

  srmos::VersionRecord version;
  if ((code = srmos::versionRecord(&version)) != 0) return UnameFailure::kQuery;
  writeField(record.release, release(version));
  // Linux has no service pack; its build is the kernel's patch level and its text the kernel's
  // version text.
  const std::string& versionText = isLinux(version) ? version.kernelVersion : version.servicePack;
  // The 32 spare bytes cover "Build ", ": ", the NUL and the longest 64-bit number: 6 + 2 + 1 + 20
  // = 29. The text is therefore not cut here, but in writeField.
  std::string text(32 + versionText.size(), '\0');
  const int length = std::snprintf(&text[0], text.size(), "Build %ld: %s",
                                   static_cast<long>(version.build), versionText.c_str());
  // Drops the NUL and the unused bytes, which would otherwise count as text.
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  writeField(record.version, text);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%lX", hostId);
  writeField(record.hostid, hex);

  const srmos::SystemInfo system = srmos::systemInfo();
  if (isLinux(version)) {
    writeField(record.sysname, "Linux");
    writeField(record.machine, system.machine);
    return UnameFailure::kNone;
  }
  // A null name means the table has no say for this version, and sysname keeps what the caller had
  // in it.
  if (const char* sysname =
          srm::platform::unameSysname(version.platformId, version.major, version.minor)) {
    writeField(record.sysname, sysname);
  }
  // The major version is passed along because the x86 text has the model and stepping from version
  // 4 on.
  writeField(record.machine, srm::platform::unameMachine(system, version.major));
  return UnameFailure::kNone;
}

}  // namespace

bool platformUname(LD_utsname_s& record, HXLastError* error) {
  int code = 0;
  const UnameFailure failure = fillUname(record, code);
  if (failure != UnameFailure::kNone && error != nullptr) {
    if (failure == UnameFailure::kHostId) {
      error->setNumber(recordNumber(code));
    } else {
      error->setCritical(recordNumber(code));
    }
  }
  return failure == UnameFailure::kNone;
}

bool platformUname(LD_utsname_s& record, int& error) {
  int code = 0;
  if (fillUname(record, code) == UnameFailure::kNone) return true;
  error = errorNumber(code);
  return false;
}

bool platformOSInformation(LD_OSInformation_s& info, int& error) {
  info = LD_OSInformation_s();
  srmos::ExtendedVersionRecord version;
  // The extended record is preferred, but its absence is not an error: the plain one is then
  // tried, and the service pack numbers keep their initial values.
  const bool extended = srmos::extendedVersionRecord(&version) == 0;
  if (extended) {
    info.servicePackMajor = version.servicePackMajor;
    info.servicePackMinor = version.servicePackMinor;
  } else {
    // Reset first, so that nothing a failed call may have written remains in the fields the plain
    // query does not fill.
    version = srmos::ExtendedVersionRecord();
    if (const int code = srmos::versionRecord(&version)) {
      error = errorNumber(code);
      return false;
    }
  }
  info.majorVersion = version.major;
  info.minorVersion = version.minor;
  info.buildNumber = version.build;
  info.csdVersion = version.servicePack;
  if (isLinux(version)) {
    srmos::OsRelease release;
    // An unreadable release record is treated as an empty one, which makes the fallback texts
    // below apply.
    if (srmos::osRelease(&release) != 0) release = srmos::OsRelease();
    info.vendorName = release.name.value_or("Unknown Vendor Name");
    info.osName = release.prettyName.value_or("Linux");
    info.osFamily = 2;
    info.osType = 0;
    return true;
  }
  info.vendorName = "Microsoft Corporation";
  info.osFamily = 1;
  // The metric is asked for on version 5.2 alone, the one version whose name can carry "R2".
  const int r2 = version.major == 5 && version.minor == 2 ? srmos::systemMetric(kR2Metric) : 0;
  const srm::platform::WindowsProduct product =
      srm::platform::windowsProduct(version, extended, r2);
  // No space is added here, since a suffix brings its own: " XP Professional" gives "Windows XP
  // Professional". An empty suffix leaves "Windows".
  info.osName = "Windows" + product.suffix;
  info.osType = product.osType;
  return true;
}

bool platformOSVersionNumeric(std::string& name, unsigned long& major, unsigned long& minor,
                              unsigned long& build, std::string& csd, int& error) {
  // The outputs are emptied before the query, so a failure returns zeros and empty strings, not
  // old values.
  major = minor = build = 0;
  name.clear();
  csd.clear();
  srmos::VersionRecord version;
  if (const int code = srmos::versionRecord(&version)) {
    error = errorNumber(code);
    return false;
  }
  major = version.major;
  minor = version.minor;
  build = version.build;
  csd = version.servicePack;
  if (isLinux(version)) {
    name = "Linux";
  } else {
    name = std::string("Windows ") +
           srm::platform::windowsVersionName(version.platformId, version.major, version.minor);
  }
  return true;
}

bool platformOSDistribution(std::string& distribution, int& /*error*/) {
  distribution.clear();
  srmos::VersionRecord version;
  // An empty distribution with a true result covers three cases: no version record, a system other
  // than Linux, and a release record without a pretty name.
  if (srmos::versionRecord(&version) != 0 || !isLinux(version)) return true;
  srmos::OsRelease release;
  if (srmos::osRelease(&release) == 0) distribution = release.prettyName.value_or("");
  return true;
}

bool platformTypeOfCPU(std::string& description, int& error) {
  description.clear();
  std::string name, csd;
  unsigned long major = 0, minor = 0, build = 0;
  // On failure the number is already in error and description is empty.
  if (!platformOSVersionNumeric(name, major, minor, build, csd, error)) return false;
  description =
      srm::platform::cpuDescription(srmos::systemInfo(), static_cast<std::uint32_t>(major));
  return true;
}

bool platformNumberOfCPUs(unsigned int& count, int& /*error*/) {
  count = srmos::systemInfo().processorCount;
  return true;
}

bool platformSystemRAM(std::uint64_t& bytes, int& error) {
  std::uint64_t total = 0;
  if (const int code = srmos::physicalMemory(&total)) {
    bytes = 0;
    error = errorNumber(code);
    return false;
  }
  // The result is the next MiB above the total, even for an exact one: 1048577 bytes and 1048576
  // bytes both give 2097152.
  const std::uint64_t wholeMiB = total / kMiB;
  // A total within a MiB of 2^64 keeps its whole MiB rather than wrap to nothing.
  bytes = wholeMiB < UINT64_MAX / kMiB ? (wholeMiB + 1) * kMiB : wholeMiB * kMiB;
  return true;
}
