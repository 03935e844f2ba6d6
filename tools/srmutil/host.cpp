// srmutil host: the facts the library gives about this host.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "srm/datetime.h"
#include "srm/platform.h"
#include "tools/srmutil/facts.h"
#include "tools/srmutil/system.h"

namespace srmutil {
namespace {

// Pads to at least eight upper-case digits, so 0x1F becomes 0000001F. A wider value is printed in
// full, and the buffer has room for the 16 digits of a 64-bit long.
std::string hex(unsigned long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%08lX", value);
  return text;
}

// Answers whether the host id could be read; platformUname needs it first.
bool addNames(Facts& facts) {
  HXLastError error;
  std::string name;
  // The lookups further down depend on this name and are skipped while it is empty.
  if (platformGethostname(name, &error)) {
    facts.add("host name", "hostName", name);
  } else {
    facts.unavailable("host name", "hostName", errorText(error));
  }

  int number = 0;
  std::string computer;
  if (platformComputerName(computer, number)) {
    facts.add("computer name", "computerName", computer);
  } else {
    facts.unavailable("computer name", "computerName", errorText(number));
  }

  unsigned long id = 0;
  // The result is kept because addSystem needs to know whether a failing platformUname can be put
  // down to the missing host id.
  const bool haveHostId = platformHostid(id, number);
  if (haveHostId) {
    facts.add("host id", "hostId", hex(id));
  } else {
    facts.unavailable("host id", "hostId", errorText(number));
  }

  LD_hostent_s entry;
  HXLastError lookup;
  // One lookup supplies three facts, so its failure marks all three with the same reason. The
  // empty check comes first because without a name there is nothing to look up, and lookup would
  // hold no error to explain it.
  if (!name.empty() && platformGethostbynameV2(name, entry, &lookup)) {
    std::string aliases;
    for (const auto& alias : entry.aliases) aliases += (aliases.empty() ? "" : " ") + alias;
    facts.add("official name", "officialName", entry.name);
    // The table joins the aliases with spaces, while the JSON keeps them as separate values and
    // shows an empty list where the table says "(none)".
    facts.add("aliases", "aliases", aliases.empty() ? "(none)" : aliases, entry.aliases);
    facts.add("IPv4 address", "ipv4Address", entry.addressText);
  } else {
    const std::string reason = name.empty() ? "no host name" : errorText(lookup);
    facts.unavailable("official name", "officialName", reason);
    facts.unavailable("aliases", "aliases", reason);
    facts.unavailable("IPv4 address", "ipv4Address", reason);
  }

  std::string address;
  HXLastError first;
  // Asked separately from the lookup above, so either can fail while the other still gives its
  // facts.
  if (!name.empty() && platformGetIPbyHostname(name, address, first)) {
    facts.add("first address", "firstAddress", address);
  } else {
    facts.unavailable("first address", "firstAddress",
                      name.empty() ? "no host name" : errorText(first));
  }
  return haveHostId;
}

// Keeps a negative answer apart from a failed query. A client without a cluster group has null in
// the JSON and the command can still succeed, while a failed query has null too but also an entry
// under "errors" and a failing result.
void addCluster(Facts& facts) {
  bool clustered = false;
  if (platformClustered(clustered, nullptr)) {
    facts.add("clustered", "clustered", clustered ? "yes" : "no", clustered);
  } else {
    facts.unavailable("clustered", "clustered", "the cluster query failed (see the log)");
  }
  bool served = false;
  std::string group;
  if (platformClusteredForCN(served, group, nullptr)) {
    facts.add("client's cluster group", "clientClusterGroup", served ? group : "(none)",
              served ? nlohmann::ordered_json(group) : nlohmann::ordered_json(nullptr));
  } else {
    facts.unavailable("client's cluster group", "clientClusterGroup",
                      "the client's cluster query failed (see the log)");
  }
}

// The facts of uname that need no resolver, for when platformUname cannot be had because it
// reads the host id, the address of this host's name, first: the version numbers that the
// library reads, and uname's own texts.
bool unameWithoutResolver(LD_utsname_s& uts, int& number) {
  std::string name;
  std::string servicePack;
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long build = 0;
  if (!platformOSVersionNumeric(name, major, minor, build, servicePack, number)) return false;
  if (name != "Linux") return false;
  KernelNames kernel;
  if ((number = kernelNames(&kernel)) != 0) return false;
  const auto copy = [](char* field, const std::string& text) {
    std::snprintf(field, sizeof(LD_utsname_s::sysname), "%s", text.c_str());
  };
  copy(uts.sysname, "Linux");
  copy(uts.release, std::to_string(major) + "." + std::to_string(minor));
  copy(uts.version, "Build " + std::to_string(build) + ": " + kernel.version);
  copy(uts.machine, kernel.machine);
  return true;
}

void addSystem(Facts& facts, bool haveHostId) {
  LD_utsname_s uts{};
  int number = 0;
  // The fallback is tried only when the host id is missing. If the id was read and platformUname
  // still fails, the cause lies elsewhere and is reported through number.
  if (platformUname(uts, number) || (!haveHostId && unameWithoutResolver(uts, number))) {
    facts.add("system", "sysname", uts.sysname);
    facts.add("release", "release", uts.release);
    facts.add("version", "version", uts.version);
    facts.add("machine", "machine", uts.machine);
  } else {
    const std::string reason = errorText(number);
    facts.unavailable("system", "sysname", reason);
    facts.unavailable("release", "release", reason);
    facts.unavailable("version", "version", reason);
    facts.unavailable("machine", "machine", reason);
  }

  LD_OSInformation_s info;
  if (platformOSInformation(info, number)) {
    facts.add("vendor", "vendor", info.vendorName);
    facts.add("operating system", "osName", info.osName);
    // Joined as major.minor.build, so 5, 14 and 0 give 5.14.0.
    const std::string version = std::to_string(info.majorVersion) + "." +
                                std::to_string(info.minorVersion) + "." +
                                std::to_string(info.buildNumber);
    facts.add("OS version", "osVersion", version);
  } else {
    const std::string reason = errorText(number);
    facts.unavailable("vendor", "vendor", reason);
    facts.unavailable("operating system", "osName", reason);
    facts.unavailable("OS version", "osVersion", reason);
  }

  std::string distribution;
  platformOSDistribution(distribution, number);
  // No distribution counts as an answer, not as a failure: the table says "(none)" and the JSON
  // holds the empty text.
  facts.add("distribution", "distribution", distribution.empty() ? "(none)" : distribution,
            distribution);
}

void addHardware(Facts& facts) {
  int number = 0;
  std::string cpu;
  // A call that succeeds with an empty text is treated as a fact that could not be read, as is a
  // memory size of 0 below.
  if (platformTypeOfCPU(cpu, number) && !cpu.empty()) {
    facts.add("processor", "processor", cpu);
  } else {
    facts.unavailable("processor", "processor", errorText(number));
  }
  unsigned int count = 0;
  platformNumberOfCPUs(count, number);
  facts.add("CPUs", "cpus", std::to_string(count), count);
  std::uint64_t bytes = 0;
  if (platformSystemRAM(bytes, number) && bytes > 0) {
    // The table rounds down to whole MiB, so 8589934592 bytes show as 8192 MiB, and the JSON keeps
    // the exact byte count.
    facts.add("memory", "memoryBytes", std::to_string(bytes / (1024 * 1024)) + " MiB", bytes);
  } else {
    facts.unavailable("memory", "memoryBytes", errorText(number));
  }
}

// Formats an offset as sign, hours and minutes: 19800 gives +05:30. The sign is worked out
// separately because an offset under an hour has 0 hours, which could not carry it: -1800 gives
// -00:30. Seconds short of a full minute are dropped.
std::string signedHours(std::int32_t seconds) {
  char text[32];
  const char sign = seconds < 0 ? '-' : '+';
  const std::int32_t magnitude = seconds < 0 ? -seconds : seconds;
  std::snprintf(text, sizeof text, "%c%02" PRId32 ":%02" PRId32, sign, magnitude / 3600,
                magnitude / 60 % 60);
  return text;
}

void addClockAndZone(Facts& facts) {
  // Both clock rows are formatted from this one reading, so they show the same instant in UTC and
  // in local time.
  const CDateTime now;
  std::string text;
  facts.add("clock (UTC)", "clockUtc", now.formatXMLDateTime(text, false));
  facts.add("clock (local)", "clockLocal", now.formatLocalYYYYMMDDHHMMSS(text));

  TimeZone_t zone;
  HXLastError error;
  if (platformGetTimeZone(zone, &error)) {
    facts.add("zone", "zone", zone.standardName + " / " + zone.daylightName,
              {{"standardName", zone.standardName}, {"daylightName", zone.daylightName}});
    // bias is the amount added to local time to reach UTC, so it is negated for display: a bias of
    // -3600 shows as UTC+01:00.
    facts.add("standard offset", "standardOffsetSeconds", "UTC" + signedHours(-zone.bias),
              -zone.bias);
    facts.add("daylight time", "daylightInEffect",
              zone.daylightInEffect ? "in effect" : "not in effect", zone.daylightInEffect);
    // daylightBias is a further correction to bias, with the same sign convention: 18000 and -3600
    // give -18000 + 3600 = -14400, shown as UTC-04:00.
    const std::int32_t daylightOffset = -zone.bias - zone.daylightBias;
    // Outside daylight time the offset is null with no entry under "errors", since it does not
    // apply and nothing failed.
    facts.add("daylight offset", "daylightOffsetSeconds",
              zone.daylightInEffect ? "UTC" + signedHours(daylightOffset) : "(not in effect)",
              zone.daylightInEffect ? nlohmann::ordered_json(daylightOffset)
                                    : nlohmann::ordered_json(nullptr));
  } else {
    const std::string reason = errorText(error);
    facts.unavailable("zone", "zone", reason);
    facts.unavailable("standard offset", "standardOffsetSeconds", reason);
    facts.unavailable("daylight time", "daylightInEffect", reason);
    facts.unavailable("daylight offset", "daylightOffsetSeconds", reason);
  }
}

}  // namespace

void addHostCommand(CLI::App& app, Dispatch& dispatch) {
  // Shared with the callback because the flag is bound to this bool and the action reads it after
  // this function has returned.
  auto json = std::make_shared<bool>(false);
  CLI::App* host = app.add_subcommand(
      "host",
      "Show this host's names, id, addresses, cluster, system, processor, memory, "
      "clock and zone");
  host->add_flag("--json", *json,
                 "Print the facts as a JSON object: every key always, null with the reason "
                 "under \"errors\" for a fact that could not be read");
  setExamples(*host, {"srmutil host", "srmutil host --json"});
  host->callback([&dispatch, json] {
    dispatch.select([json] {
      Facts facts;
      // The names come first because their result steers addSystem. The order of the calls is also
      // the order of the output, as both the rows and the ordered JSON keep the order of
      // insertion.
      const bool haveHostId = addNames(facts);
      addCluster(facts);
      addSystem(facts, haveHostId);
      addHardware(facts);
      addClockAndZone(facts);
      return facts.print(*json, "host");
    });
  });
}

}  // namespace srmutil
