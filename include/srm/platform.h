// Platform information: facts about the host and thin operating-system services.
//
// Every function runs on the caller's thread, keeps no state of its own and may be called from
// any thread. Results are true on success; failures are reported through the error argument:
// an HXLastError* that may be null (then nothing is reported) or an int& that receives an
// error number on failure only. Error numbers are OS numbers (errno; for the resolver, its own
// codes as 32-bit patterns, see host/ipaddr.h) or the library's 0x56000002 invalid argument and
// 0x56000004 file not found.
//
// Clock and time zone. The zone is the one the C runtime uses: TZ when set, else the system
// zone. A change of TZ is seen by the next call, a change of the system zone file within a
// second; the names request re-reads the runtime's process-wide zone settings first.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/lasterror.h"
#include "srm/export.h"

// The host's time zone, with the biases in seconds.
struct TimeZone_t {
  std::string standardName;  // empty when the runtime has none
  std::string daylightName;
  std::int32_t bias = 0;          // UTC = local standard time + bias; positive west of Greenwich
  bool daylightInEffect = false;  // at the moment of the reading
  std::int32_t daylightBias = 0;  // added to bias while daylight time is in effect, else 0
};

// The standard offset of local time east of UTC in seconds (minus the bias), daylight time
// not considered; 0 when the zone cannot be read.
SRM_API std::int32_t platformTimezone();

// The runtime's names of standard and daylight time. Both outputs are assigned only when both
// names can be had in at most 249 characters; otherwise both keep their values.
SRM_API void platformTZName(std::string& standardName, std::string& daylightName);

// Fills zone: biases from the zone query, names from platformTZName. When the zone cannot be
// read, answers false with setCritical(OS error number) on error (when not null) and leaves
// zone untouched.
SRM_API bool platformGetTimeZone(TimeZone_t& zone, HXLastError* error);

// Seconds since 1970-01-01 00:00:00 UTC, also stored through out when it is not null.
SRM_API std::int64_t platformTime(std::int64_t* out);

// ---- Files and OS errors -------------------------------------------------------------------
//
// Paths are used as given; one with a NUL byte inside is refused, since the system would see
// only the part before it.

// The calling thread's last OS error number (errno). Read it on the thread that failed, before
// another call can change it.
SRM_API unsigned int platformGetLastError();

// Whether path can be accessed in mode: 0 existence, 2 write, 4 read, 6 read and write, by the
// real user. On failure, when error is not null: critical 0x56000002 for an empty path or one
// that is not valid UTF-16, critical 0x56000004 for a missing file, else critical with the OS
// number.
SRM_API bool platformAccessW(const std::wstring& path, int mode, HXLastError* error);

// Creates or truncates path and writes all of content. A stream error while writing or while
// flushing at the end stores the stream's error indicator (non-zero) in error; a failed close
// stores the OS number. When path cannot be opened the answer is false with error untouched.
// A failed write may leave a partly written file.
SRM_API bool platformWriteEntireFileContent(const std::string& path, const std::string& content,
                                            int& error);

// Appends the file's text to contents (which is not cleared), read in chunks of at most 32768
// bytes; of each chunk only the bytes before its first NUL byte are appended. A stream error
// stores the stream's error indicator (non-zero) in error and leaves the chunks appended
// before it. A file that cannot be queried, opened or held in memory gives false with error
// untouched.
SRM_API bool platformReadEntireFileContents(const std::string& path, std::string& contents,
                                            int& error);

// The system's text for an OS error number or a resolver code, as the system words it (without
// a line end). False, text untouched, when the system has no message for code.
SRM_API bool winGetOSErrorMessage(unsigned long code, std::string& text);

// ---- Host names and addresses --------------------------------------------------------------
//
// Names are used as given; one with a NUL byte inside is refused as an invalid argument.
// Resolver failures carry the resolver's own code (host/ipaddr.h). The two cluster functions
// never touch their error record; they log their failures instead.

// The host entry of a name, IPv4 only.
struct LD_hostent_s {
  std::string name;                  // the official name; empty when the resolver gives none
  std::vector<std::string> aliases;  // a lookup appends the entry's aliases to these
  int addressType = 0;               // the address family: 2 for IPv4
  std::uint32_t unused = 0;          // no function writes it
  std::uint32_t address = 0;         // the first address, its first byte most significant
  std::string addressText;           // the first address, dotted: "10.1.2.3"
};

// This host's name (gethostname). A failure, or a name of more than 256 bytes (ENAMETOOLONG),
// is recorded critical with the OS number.
SRM_API bool platformGethostname(std::string& name, HXLastError* error);

// The computer name (the node name of uname); a name of more than 1023 bytes fails with
// ENAMETOOLONG.
SRM_API bool platformComputerName(std::string& name, int& error);

// The numeric host id: the first address of this host's name, its bytes combined by the
// address length (4: 127.0.0.1 gives 0x7F000001). Sets id to 0 before looking up the name.
SRM_API bool platformHostid(unsigned long& id, int& error);

// Fills entry from the host entry of host. An empty or malformed name: critical 0x56000002;
// a failed lookup: critical with its code. entry is left alone on failure.
SRM_API bool platformGethostbynameV2(const std::string& host, LD_hostent_s& entry,
                                     HXLastError* error);

// ip = the first address of host, as text (IPv6 addresses included). A failed lookup is
// critical with its code, a name without addresses critical 0x56000002, both with false. An
// empty name is recorded critical 0x56000002 (and finds no address); a failed conversion of
// the address to text is recorded critical with its code and gives an empty ip with true.
SRM_API bool platformGetIPbyHostname(const std::string& host, std::string& ip, HXLastError& error);

// names = the host names behind an IPv4 address text (one per resolver result, equal names
// once; a result the resolver gives no name for is there as ip itself). Empties names first.
// A text that is empty, malformed or has neither "." nor ":": critical 0x56000002; a failed
// lookup: major with its code. Logs each name at level 1 and each failed name at level 0.
SRM_API bool platformGetHostnamesByIPAddr(const std::string& ip, std::set<std::string>& names,
                                          HXLastError& error);

// Whether this machine belongs to a cluster (host/cluster.h); false when that cannot be told.
SRM_API bool platformClustered(bool& clustered, HXLastError* error);

// Whether the client that the process works for is served by a cluster group, and the group's
// name. On a machine outside any cluster: true, clustered false, group untouched.
SRM_API bool platformClusteredForCN(bool& clustered, std::string& group, HXLastError* error);

// ---- Operating system and hardware ---------------------------------------------------------
//
// On this Linux build the system is described as Linux: sysname "Linux", the kernel's
// release numbers, the distribution from os-release and the processor as uname names it.
// Version answers of the Windows families (platform ids 1 and 2, which only a test's override
// gives) are described by the Windows tables. The functions write into the caller's record
// without clearing it first.

// The system identification record. Each text holds at most 257 bytes and its NUL; a longer
// text is cut at a character boundary.
struct LD_utsname_s {
  char sysname[258];   // "Linux"
  char nodename[258];  // the computer name
  char release[258];   // major and minor version: "6.1"
  char version[258];   // "Build <build>: <kernel version or service pack>"
  char machine[258];   // the processor: "x86_64"
  char hostid[258];    // platformHostid in upper-case hexadecimal: "7F000001"
};

// The operating system's description.
struct LD_OSInformation_s {
  std::string vendorName = "Unknown Vendor Name";   // os-release NAME; "Microsoft Corporation"
  std::string osName = "Unknown Operating System";  // os-release PRETTY_NAME; "Windows ..."
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
  std::uint32_t buildNumber = 0;
  std::string csdVersion;  // the service pack; empty on Linux
  std::uint32_t servicePackMajor = 0;
  std::uint32_t servicePackMinor = 0;
  std::int32_t osFamily = 0;  // 1 Windows, 2 Linux
  std::int32_t osType = 0;    // the Windows product and edition code; 0 on Linux
};

// Fills the record: hostid, then nodename, then the version fields, sysname and machine. A
// failed host id is passed to setNumber (severity as it was); a failed computer name or
// version query is recorded critical. Fields not yet written keep what they held.
SRM_API bool platformUname(LD_utsname_s& record, HXLastError* error);
SRM_API bool platformUname(LD_utsname_s& record, int& error);

// Resets info to the defaults above, then describes the system. When the version cannot be
// read the answer is false with info reset.
SRM_API bool platformOSInformation(LD_OSInformation_s& info, int& error);

// The version numbers and a short name: "Linux", or "Windows XP" and the like. Numbers 0 and
// texts empty when the version cannot be read.
SRM_API bool platformOSVersionNumeric(std::string& name, unsigned long& major, unsigned long& minor,
                                      unsigned long& build, std::string& csd, int& error);

// The distribution: os-release PRETTY_NAME on Linux (empty without it), the empty text for any
// other system. Always true; error is not touched.
SRM_API bool platformOSDistribution(std::string& distribution, int& error);

// The processor: "x64 Family 23: CPUs 16" and the like; empty when the version cannot be read.
SRM_API bool platformTypeOfCPU(std::string& description, int& error);

// The number of processors online. Always true; error is not touched.
SRM_API bool platformNumberOfCPUs(unsigned int& count, int& error);

// The installed memory rounded to whole MiB, one MiB above the whole MiB below the total (so
// exactly 512 MiB gives 513 MiB); 0 when it cannot be read.
SRM_API bool platformSystemRAM(std::uint64_t& bytes, int& error);
