// The tables that name a Windows version, product and processor from the system's answers.
#include "platform/ostables.h"

#include <cstdarg>
#include <cstdio>

namespace srm::platform {
namespace {

// A 32-bit value widened to 64 bits is not negative, so this wildcard can't collide with a real
// version number. That is why the rows use a signed 64-bit type.
constexpr std::int64_t kAny = -1;

struct SysnameRow {
  std::int64_t platformId;
  std::int64_t major;
  std::int64_t minor;
  const char* sysname;  // null: left as it was
};

// First match wins.
constexpr SysnameRow kSysnames[] = {
    {1, 4, 0, "Windows 95"},           {1, 4, 10, "Windows 98"},  {1, 4, 90, "Windows ME"},
    {1, 4, kAny, "Windows 9x???"},     {1, kAny, kAny, nullptr},  {2, 4, kAny, "Windows NT"},
    {2, 5, 0, "Windows 2000"},         {2, 5, 1, "Windows XP"},   {2, 5, kAny, "Windows 2000 ???"},
    {2, kAny, kAny, "Windows NT ???"}, {kAny, kAny, kAny, "???"},
};

struct VersionNameRow {
  std::int64_t major;
  std::int64_t minor;
  const char* name;
  // Used for 4.0, which names two systems: platform id 2 gives "NT", any other id "95".
  const char* ntName;  // the name for platform id 2, where it differs
};

constexpr VersionNameRow kVersionNames[] = {
    {4, 0, "95", "NT"},
    {4, 10, "98", nullptr},
    {4, 90, "ME", nullptr},
    {4, kAny, "???", nullptr},
    {5, 0, "2000", nullptr},
    {5, 1, "XP", nullptr},
    {5, 2, "Server 2003 family", nullptr},
    {5, kAny, "???", nullptr},
    {kAny, kAny, "???", nullptr},
};

bool matches(std::int64_t want, std::uint32_t value) { return want == kAny || want == value; }

// Suite mask bits and product types of the extended version record.
constexpr std::uint16_t kSuiteEnterprise = 0x0002;
constexpr std::uint16_t kSuiteDatacenter = 0x0080;
constexpr std::uint16_t kSuitePersonal = 0x0200;
constexpr std::uint16_t kSuiteBlade = 0x0400;
constexpr std::uint8_t kWorkstation = 1;
constexpr std::uint8_t kDomainController = 2;
constexpr std::uint8_t kServer = 3;
constexpr std::uint32_t kPentium = 586;

// The attribute has the compiler check arguments against the format. It stands on a separate
// declaration because it can't follow the parameter list of a definition.
void appendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendFormat(std::string& out, const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  // The returned length is that of the full text, which may exceed the buffer. What is appended
  // then stops at the 127 characters that were stored; a negative length, an encoding error,
  // appends nothing.
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length > 0)
    out.append(buffer, static_cast<std::size_t>(length) < sizeof buffer
                           ? static_cast<std::size_t>(length)
                           : sizeof buffer - 1);
}

// The revision packs two numbers: 0x3A09 is model 0x3A, or 58, and stepping 9.
int model(const srmos::SystemInfo& system) { return system.revision >> 8; }
int stepping(const srmos::SystemInfo& system) { return system.revision & 0xFF; }
int cpus(const srmos::SystemInfo& system) { return static_cast<int>(system.processorCount); }

// The x86 text both processor tables share after their prefix.
void appendX86(std::string& out, const srmos::SystemInfo& system, std::uint32_t major) {
  // Below version 4 the text is at most "x86 Family", and for a processor type other than 586
  // nothing is added.
  if (major >= 4) {
    appendFormat(out, "x86 Family %d Model %d Stepping %d", system.level, model(system),
                 stepping(system));
    if (system.processorCount > 1) appendFormat(out, ": CPUs %d", cpus(system));
  } else if (system.processorType == kPentium) {
    out += "x86 Family";
  }
}

void appendCpus(std::string& out, const srmos::SystemInfo& system) {
  if (system.processorCount > 1) appendFormat(out, ": CPUs %d", cpus(system));
}

// The rows both processor tables share; false for any other architecture.
bool sharedProcessorRow(std::string& out, const srmos::SystemInfo& system) {
  // Callers pass an empty string: some rows assign and the Alpha row appends. On false, out is
  // untouched and the caller goes on to its own rows.
  switch (system.architecture) {
    case srmos::kArchitectureMips:
      out = "MIPS";
      return true;
    case srmos::kArchitectureAlpha:
      appendFormat(out, "Alpha %d", system.level);
      appendCpus(out, system);
      return true;
    case srmos::kArchitecturePowerPC:
      out = "PPC";
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* unameSysname(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor) {
  for (const SysnameRow& row : kSysnames) {
    if (matches(row.platformId, platformId) && matches(row.major, major) &&
        matches(row.minor, minor)) {
      // May be null, for platform id 1 with a major version other than 4; callers must test it
      // before use.
      return row.sysname;
    }
  }
  return "???";
}

std::string unameMachine(const srmos::SystemInfo& system, std::uint32_t major) {
  std::string out;
  // The shared rows carry no prefix, so they have to be tried before "Intel: " is put in.
  if (sharedProcessorRow(out, system)) return out;
  switch (system.architecture) {
    case srmos::kArchitectureX86:
      out = "Intel: ";
      appendX86(out, system, major);
      break;
    case srmos::kArchitectureItanium:
      out = "Intel: ";
      if (major >= 5) appendFormat(out, "Itanium Family %d", system.level);
      appendCpus(out, system);
      break;
    default:  // x64 included
      out = "??? ???";
      break;
  }
  return out;
}

std::string cpuDescription(const srmos::SystemInfo& system, std::uint32_t major) {
  std::string out;
  if (sharedProcessorRow(out, system)) return out;
  switch (system.architecture) {
    case srmos::kArchitectureX86:
      out = " ";
      // With level 6, revision 0x3A09, four processors and version 5 this gives " x86 Family 6
      // Model 58 Stepping 9: CPUs 4".
      appendX86(out, system, major);
      break;
    case srmos::kArchitectureItanium:
      appendFormat(out, "Itanium Family %d", system.level);
      appendCpus(out, system);
      break;
    case srmos::kArchitectureX64:
      appendFormat(out, "x64 Family %d", system.level);
      // The count needs version 4 or later here, whereas the Itanium row gives it for any version;
      // with a single processor neither adds it.
      if (major >= 4) appendCpus(out, system);
      break;
    default:
      out = "??? ???";
      break;
  }
  return out;
}

const char* windowsVersionName(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor) {
  for (const VersionNameRow& row : kVersionNames) {
    if (matches(row.major, major) && matches(row.minor, minor)) {
      // The row is chosen by version alone; the platform id then decides between its two names.
      return platformId == 2 && row.ntName != nullptr ? row.ntName : row.name;
    }
  }
  return "???";
}

// The extended flag tells whether productType and suiteMask were really filled in. Branches that
// depend on them check it, and without it settle for a broader name.
WindowsProduct windowsProduct(const srmos::ExtendedVersionRecord& version, bool extended,
                              int r2Metric) {
  const std::uint32_t major = version.major;
  const std::uint32_t minor = version.minor;
  const std::uint8_t product = version.productType;
  const std::uint16_t suite = version.suiteMask;
  WindowsProduct out;
  // Gives the bare number where no name is known: version 10.0 becomes " 10.0" with osType 10.
  const auto otherVersion = [&out, major, minor] {
    appendFormat(out.suffix, " %d.%d", static_cast<int>(major), static_cast<int>(minor));
    out.osType = 10;
  };
  // Text accumulates but osType is replaced, so the last call, the most specific one, decides the
  // type.
  const auto set = [&out](const char* suffix, std::int32_t osType) {
    out.suffix += suffix;
    out.osType = osType;
  };

  if (major == 4) {
    if (minor == 0 && version.platformId != 2) {
      set(" 95", 8);
    } else if (minor == 0) {
      set(" NT", 1);
      // A product type has one value, so at most one of these three runs. A server ends as " NT
      // Server" with 11; without the extended record it stays " NT" with 1.
      if (extended && product == kWorkstation) set(" Workstation", 12);
      if (extended && product == kDomainController) set(" Domain Controller", 19);
      if (extended && product == kServer) set(" Server", 11);
    } else if (minor == 10) {
      set(" 98", 9);
    } else if (minor == 90) {
      set(" ME", 7);
    } else {
      otherVersion();
    }
  } else if (major == 5) {
    if (minor == 0) {
      set(" 2000", 2);
      if (extended && product == kWorkstation) set(" Professional", 13);
      if (extended && product == kDomainController) set(" Domain Controller", 20);
      if (extended && product == kServer) {
        // The enterprise bit is tested first and wins when both bits are set.
        if (suite & kSuiteEnterprise) {
          set(" Advanced Server", 15);
        } else if (suite & kSuiteDatacenter) {
          set(" Datacenter Server", 16);
        } else {
          set(" Server", 14);
        }
      }
    } else if (minor == 1 && extended && product == kWorkstation) {
      set(" XP", 3);
      if (suite == kSuitePersonal) {
        set(" Home Edition", 17);
      } else {
        set(" Professional", 18);
      }
    } else if (minor == 2 && extended) {
      set(" Server 2003", 23);
      // An R2 system with the enterprise bit ends as " Server 2003 R2 family Enterprise Edition":
      // the type stays 23 through the first three calls and the edition makes it 21.
      if (r2Metric > 0) set(" R2", 23);
      set(" family", 23);
      if (suite & kSuiteEnterprise) {
        set(" Enterprise Edition", 21);
      } else if (suite & kSuiteDatacenter) {
        set(" Datacenter Edition", 22);
      } else if (suite & kSuiteBlade) {
        set(" Web Edition", 24);
      }
    } else {
      // Also reached by 5.1 and 5.2 when the conditions above fail: 5.1 without the extended
      // record is " 5.1" with osType 10.
      otherVersion();
    }
  } else if (major == 6) {
    // The test for a missing extended record comes first, because the next branch reads the
    // product type to tell a workstation from a server.
    if (minor == 0 && !extended) {
      set(" Vista Or Windows Server 2008", 0);
    } else if (minor == 0) {
      set(product == kWorkstation ? " Vista" : " Server 2008", product == kWorkstation ? 28 : 29);
    } else if (minor == 1 && !extended) {
      set(" 7 Or Windows Server 2008 R2", 0);
    } else if (minor == 1) {
      set(product == kWorkstation ? " 7" : " Server 2008 R2", product == kWorkstation ? 28 : 29);
    }
    // A later 6.x is named "Windows" alone, osType 0.
  } else {
    otherVersion();
  }
  return out;
}

}  // namespace srm::platform
