// Linux answers for the description of the system: names and version from uname(2), the
// processor from /proc/cpuinfo, memory from sysinfo(2), the distribution from os-release.
#include <errno.h>
#include <fcntl.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <utility>

#include "os/answers.h"
#include "os/os.h"
#include "os/overrides.h"
#include "os/syscalls.h"

namespace srmos {
namespace {

// The decimal number at text[*at], saturated at limit; *at moves past its digits.
std::uint32_t readNumber(const std::string& text, std::size_t* at, std::uint32_t limit) {
  std::uint64_t value = 0;
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(text[*at] - '0');
    // Clamping after each digit keeps value at or below limit, so the next multiplication by 10
    // cannot overflow 64 bits however long the number is. With limit 255, "2999" goes 2, 29, 299
    // clamped to 255, then 2559 clamped to 255.
    if (value > limit) value = limit;
    ++*at;
  }
  return static_cast<std::uint32_t>(value);
}

// "6.1.27-amd64" gives 6, 1 and 27; a missing part is 0.
void readKernelRelease(const std::string& release, VersionRecord* out) {
  constexpr std::uint32_t kLimit = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t* parts[] = {&out->major, &out->minor, &out->build};
  std::size_t at = 0;
  for (std::uint32_t* part : parts) {
    *part = readNumber(release, &at, kLimit);
    if (at >= release.size() || release[at] != '.') break;
    ++at;
  }
}

int readVersion(VersionRecord* out) {
  utsname names;
  if (sys::uname(&names) != 0) return errno;
  VersionRecord record;
  readKernelRelease(names.release, &record);
  record.platformId = kPlatformLinux;
  record.kernelVersion = names.version;
  *out = std::move(record);
  return 0;
}

std::uint16_t architectureOf(const std::string& machine) {
  // rfind with position 0 can match only at the start, so this tests the prefix without searching
  // the rest.
  const auto startsWith = [&machine](const char* prefix) { return machine.rfind(prefix, 0) == 0; };
  if (machine == "x86_64" || machine == "amd64") return kArchitectureX64;
  if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0) {
    return kArchitectureX86;  // i386 to i686
  }
  if (machine == "ia64") return kArchitectureItanium;
  // Has to precede the "arm" prefix test, which would also accept "arm64"; "armv7l" falls through
  // to that one.
  if (machine == "aarch64" || machine == "arm64") return kArchitectureArm64;
  if (startsWith("arm")) return kArchitectureArm;
  if (startsWith("mips")) return kArchitectureMips;
  if (startsWith("alpha")) return kArchitectureAlpha;
  if (startsWith("ppc") || startsWith("powerpc")) return kArchitecturePowerPC;
  return kArchitectureUnknown;
}

// Knows fewer machines than architectureOf: "aarch64" has an architecture there but gives 0 here.
std::uint32_t processorTypeOf(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64") return 8664;
  if (machine == "i386") return 386;
  if (machine == "i486") return 486;
  if (machine == "i586" || machine == "i686") return 586;
  if (machine == "ia64") return 2200;
  return 0;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  // Blank text has to leave here, since substr would throw on a start of npos.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The text of a file; a read that fails ends it where it stopped. Answers 0 or the errno value
// of opening the file.
int readTextFile(const char* path, std::string* text) {
  const int fd = retryOnInterrupt([&] { return sys::open(path, O_RDONLY | O_CLOEXEC, 0); });
  if (fd < 0) return errno;
  text->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = retryOnInterrupt([&] { return sys::read(fd, buffer, sizeof buffer); });
    if (got <= 0) break;
    text->append(buffer, static_cast<std::size_t>(got));
  }
  sys::close(fd);
  return 0;
}

// Family, model and stepping of the first processor that /proc/cpuinfo lists.
void readCpuInfo(SystemInfo* info) {
  std::string text;
  readTextFile("/proc/cpuinfo", &text);
  std::istringstream in(text);
  std::uint32_t family = 0, model = 0, stepping = 0;
  bool seen = false;
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
      if (seen && trimmed(line).empty()) break;  // the end of the first processor's block
      continue;
    }
    seen = true;
    const std::string key = trimmed(line.substr(0, colon));
    const std::string value = trimmed(line.substr(colon + 1));
    std::size_t at = 0;
    if (key == "cpu family") family = readNumber(value, &at, 0xFFFF);
    if (key == "model") model = readNumber(value, &at, 0xFF);
    if (key == "stepping") stepping = readNumber(value, &at, 0xFF);
  }
  info->level = static_cast<std::uint16_t>(family);
  info->revision = static_cast<std::uint16_t>(model << 8 | stepping);
}

// A value of os-release: quotes removed, a backslash taking the next character as it is.
std::string unquoted(const std::string& value) {
  std::string text = value;
  // The size check keeps a lone quote from counting as both the opening and the closing one.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front()) {
    text = text.substr(1, text.size() - 2);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

int machine::computerName(std::string* name) {
  utsname names;
  if (sys::uname(&names) != 0) return errno;
  *name = names.nodename;
  return 0;
}

int machine::versionRecord(VersionRecord* out) { return readVersion(out); }

int machine::extendedVersionRecord(ExtendedVersionRecord* out) {
  ExtendedVersionRecord record;
  if (const int error = readVersion(&record)) return error;
  *out = std::move(record);
  return 0;
}

SystemInfo machine::systemInfo() {
  SystemInfo info;
  utsname names;
  if (sys::uname(&names) == 0) info.machine = names.machine;
  info.architecture = architectureOf(info.machine);
  info.processorType = processorTypeOf(info.machine);
  readCpuInfo(&info);
  const long online = sys::sysconf(_SC_NPROCESSORS_ONLN);
  info.processorCount = online > 0 ? static_cast<std::uint32_t>(online) : 1;
  return info;
}

int physicalMemory(std::uint64_t* bytes) {
  struct sysinfo system;
  if (sys::sysinfo(&system) != 0) return errno;
  *bytes = static_cast<std::uint64_t>(system.totalram) * system.mem_unit;
  return 0;
}

int machine::systemMetric(int /*index*/) { return 0; }

int osRelease(OsRelease* out) {
  std::string text;
  if (const int error = readTextFile("/etc/os-release", &text)) {
    if (readTextFile("/usr/lib/os-release", &text) != 0) return error;
  }
  std::istringstream in(text);
  OsRelease release;
  for (std::string line; std::getline(in, line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    if (key == "NAME") release.name = unquoted(line.substr(equals + 1));
    if (key == "PRETTY_NAME") release.prettyName = unquoted(line.substr(equals + 1));
  }
  *out = std::move(release);
  return 0;
}

}  // namespace srmos
