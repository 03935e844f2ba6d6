// The operating-system layer: every call the host and the library make of the system, the
// operations on files, locks and processes and the queries of what the system is.
//
// This is the only code that includes the system's own headers. Each function makes its system
// calls through the override table (os/overrides.h), where a test can put a fault or an answer
// of its own in place of any of them; a few queries whose answers no system call can give are
// answered whole there instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/export.h"

// The codec's vector paths, named in codec/vectorpath.h: the layer answers one without showing
// the codec to its callers.
namespace srmcodec {
enum class VectorPath;
}  // namespace srmcodec

namespace srmos {

// Thread and process identity. The thread id is gettid(), read once per thread; the process
// id is read once per process. A forked child reads both again.
SRMOS_API std::uint32_t currentThreadId();
SRMOS_API std::uint32_t processId();
// The program's short name as the kernel keeps it for the process (/proc/self/comm, else
// prctl PR_GET_NAME): at most 15 bytes, each space and control byte written as '_', "-" when
// it is empty. Read once per process; a forked child reads it again.
SRMOS_API std::string_view programShortName();

// The calling thread's last OS error (errno) and the system's text for a number.
SRMOS_API int lastError();
SRMOS_API void setLastError(int number);
SRMOS_API std::string errorText(int number);

// Files of the host. Each answers 0 or the errno value of the failure.
SRMOS_API int makeDirectories(const std::string& path);               // like mkdir -p, mode 0755
SRMOS_API int openForAppend(const std::string& path, int* fd);        // created 0644, close-on-exec
SRMOS_API int writeData(int fd, const void* data, std::size_t size);  // one write; short is EIO
SRMOS_API void closeFile(int fd);

// The debug log's file: its writes, which file a descriptor or a path names, its end, and
// waiting for a pipe (its rotation uses the calls on the entries of a directory held open,
// below). Each answers 0 or the errno value of the failure.
struct DataPiece {
  const void* data;
  std::size_t size;
};
constexpr std::size_t kMaxPiecesPerWrite = 1024;  // IOV_MAX
// One writev of count pieces, at most kMaxPiecesPerWrite. *written receives the bytes taken,
// which may be fewer than all (a full disk, a pipe with less room) while 0 is answered.
SRMOS_API int writeVector(int fd, const DataPiece* pieces, std::size_t count, std::size_t* written);
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;      // nanoseconds since the epoch
  std::uint64_t links = 0;        // names the file has; 0 once it is deleted
  std::uint32_t owner = 0;        // the owning user's id
  std::uint32_t permissions = 0;  // the mode's permission bits (07777)
  bool regular = false;           // false for a FIFO, a socket or a device
  bool directory = false;
  bool symlink = false;  // only identifyAt, which does not follow one, can see a link itself
};
SRMOS_API int identifyFile(int fd, FileIdentity* out);                   // fstat
SRMOS_API int identifyPath(const std::string& path, FileIdentity* out);  // stat; ENOENT
// The size of the regular file that fd names as it is now, with what other processes have
// appended (lseek to its end).
SRMOS_API int fileEnd(int fd, std::int64_t* size);
// Opens for reading the file that fd names, the file itself even when it has been renamed or
// deleted since (through /proc/self/fd), close-on-exec; it needs the right to read the file.
SRMOS_API int reopenForReading(int fd, int* readFd);
// The byte at offset of a file open for reading (pread); ENODATA past the end.
SRMOS_API int readByteAt(int fd, std::int64_t offset, char* byte);
// Returns once a write to fd's file that another process has under way has ended, whole or
// cut short: a write of no bytes, which a local file system orders after it (it takes the
// file's write lock). Elsewhere it may return at once.
SRMOS_API int waitForWriteUnderWay(int fd);
// Waits until fd can take more data (poll): ETIMEDOUT after timeoutMs milliseconds.
SRMOS_API int waitUntilWritable(int fd, int timeoutMs);
// A write of at most this many bytes to a pipe is never split or mixed with other writers'
// (PIPE_BUF); a non-blocking one takes it whole or answers EAGAIN.
constexpr std::size_t kPipeAtomicWrite = 4096;
// Held around writes to a pipe: a write to a pipe that has no reader left answers EPIPE
// instead of ending the process, and the signal it raised is discarded on release.
struct BrokenPipeHold {
  bool blockedHere = false;
  bool pendingBefore = false;
};
SRMOS_API BrokenPipeHold holdBrokenPipeSignal();
SRMOS_API void releaseBrokenPipeSignal(const BrokenPipeHold& hold);

// This machine's host name (gethostname). Answers 0 or the errno value of the failure.
SRMOS_API int hostName(std::string* name);

// Clocks.
struct WallTime {
  std::int64_t seconds;
  std::int32_t nanoseconds;
};
SRMOS_API WallTime wallClock();
SRMOS_API std::int64_t monotonicMilliseconds();  // good to a few milliseconds
SRMOS_API std::int64_t monotonicNanoseconds();   // precise, and a few times dearer to read
// The local breakdown of a time under the zone as it is set now (see refreshTimeZone); false
// when there is none.
SRMOS_API bool localTime(std::int64_t seconds, std::tm* out);

// Time zone: the zone the C runtime uses, from TZ or else the system zone file.
struct ZoneReading {
  std::int32_t bias;          // seconds: UTC = local standard time + bias (positive west)
  bool daylightInEffect;      // at the moment of the call, by wallClock()
  std::int32_t daylightBias;  // seconds added to bias while daylight time is in effect, else 0
};
// Takes up a change of TZ at once and a change of the system zone file within a second (the C
// runtime opens that file again at every look, which costs several system calls).
SRMOS_API void refreshTimeZone();
// The zone after a refresh. Standard time is the smaller of the offsets in force in January
// and July of the current year where the runtime's rules call the larger one standard time
// (negative daylight saving), else the rules' own. With daylight false the clock gives only the
// year: daylightInEffect is false and daylightBias 0. Answers 0 or the errno value of a failed
// reading.
SRMOS_API int readTimeZone(bool daylight, ZoneReading* out);
// The runtime's names of standard and daylight time after a refresh, swapped where its rules
// give daylight saving a negative offset; false when it has none.
SRMOS_API bool timeZoneNames(std::string* standardName, std::string* daylightName);

// Text conversion. UTF-16 (one code unit per wchar_t; a wchar_t above 0xFFFF is taken as that
// code point) to UTF-8, shaped like the system's converter: with a null out it answers the
// number of bytes the UTF-8 form of in[0, length) needs; otherwise it converts into out, which
// holds capacity bytes, and answers the number written. No NUL is added; a NUL in the input is
// converted like any character. 0 answers an empty input or a failure: a null in, malformed
// input (a lone surrogate, a value above U+10FFFF) or an out too small, which may then hold
// part of the text.
SRMOS_API std::size_t wideCharToUTF8(const wchar_t* in, std::size_t length, char* out,
                                     std::size_t capacity);
// The same conversion of all of in[0, length) into out, which it replaces, keeping the UTF-8
// form up to the first NUL: what the call above gives, taken as a NUL-terminated text, in one
// pass with no buffer of its own. false, with out empty, for a null in or malformed input
// anywhere in in, past a NUL too.
SRMOS_API bool wideCharToUTF8UpToNul(const wchar_t* in, std::size_t length, std::string& out);

// ---- Platform information: files and OS errors, names and the resolver, the system -------
//
// What the library's platform functions ask of the system. Each query answers 0 or the errno
// value of its failure unless its line says otherwise.

// The system's own text for an error number: strerror_r for errno values, gai_strerror for
// the resolver's codes (see below). False when the system has no message for the number.
SRMOS_API bool errorMessage(int number, std::string* text);

// The access test of a path (access(2), by the real user): mode 0 existence, 2 write, 4 read,
// 6 both (1 execute); other bits fail with EINVAL.
SRMOS_API int accessPath(const std::string& path, int mode);
// The size in bytes of what path names, links followed (stat(2)).
SRMOS_API int fileSize(const std::string& path, std::uint64_t* size);

// The computer name: the node name of uname(2).
SRMOS_API int computerName(std::string* name);

// The start of the socket layer before a socket call. Linux needs none: always 0.
SRMOS_API int startSockets();

// Resolver failures answer the resolver's own code as glibc numbers it (EAI_NONAME -2,
// EAI_AGAIN -3, EAI_FAIL -4, EAI_NODATA -5, ...), or the errno value where the system beneath
// it failed (EAI_SYSTEM).
//
// Address families as the resolver queries take them (the Linux numbers).
constexpr int kFamilyAny = 0;
constexpr int kFamilyIPv4 = 2;
constexpr int kFamilyIPv6 = 10;

// One address the resolver gave.
struct NetAddress {
  int family = kFamilyAny;
  std::uint8_t bytes[16] = {};  // network order: 4 for IPv4, 16 for IPv6
  std::uint32_t scopeId = 0;    // the interface of an IPv6 link-local address
};
// The addresses of node (getaddrinfo with no service and hints that give the family only), in
// the resolver's order, replacing what out held. Each address comes once, although glibc
// repeats it for every socket type.
SRMOS_API int resolveAddresses(const std::string& node, int family, std::vector<NetAddress>* out);
// The host name of an address (getnameinfo, no flags) in a buffer of capacity bytes, its NUL
// included. The resolver gives the numeric form when it knows no name; a name that does not
// fit fails with EAI_OVERFLOW's code.
SRMOS_API int addressName(const NetAddress& address, std::size_t capacity, std::string* name);
// The numeric text of an address (inet_ntop, an IPv6 interface as "%<index>"); EAFNOSUPPORT
// for a family other than IPv4 and IPv6.
SRMOS_API int addressText(const NetAddress& address, std::string* text);

// The host entry of a name, IPv4 only (gethostbyname_r).
struct HostEntry {
  std::string officialName;          // empty when the resolver gives none
  std::vector<std::string> aliases;  // in the resolver's order
  int addressType = 0;               // 2 for IPv4
  int addressLength = 0;             // bytes per address
  std::string firstAddress;          // the first address's addressLength bytes
};
// The resolver's own answers are given as the matching codes above: host not found as
// EAI_NONAME, try again as EAI_AGAIN, no recovery as EAI_FAIL, no address as EAI_NODATA (also
// for an entry without an address).
SRMOS_API int hostEntry(const std::string& name, HostEntry* out);

// The version record from uname(2): the kernel release "6.1.27-amd64" as major 6, minor 1 and
// build 27, uname's version text, and the platform id of Linux. The service-pack text is a
// Windows fact, always empty here; platform ids 1 and 2 (the Windows families) only come from
// an override.
constexpr std::uint32_t kPlatformLinux = 3;
struct VersionRecord {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t platformId = 0;
  std::string servicePack;    // UTF-8
  std::string kernelVersion;  // uname's version text: "#1 SMP PREEMPT_DYNAMIC ..."
};
SRMOS_API int versionRecord(VersionRecord* out);
// The extended record adds Windows facts, all 0 here.
struct ExtendedVersionRecord : VersionRecord {
  std::uint16_t servicePackMajor = 0;
  std::uint16_t servicePackMinor = 0;
  std::uint16_t suiteMask = 0;
  std::uint8_t productType = 0;  // 1 workstation, 2 domain controller, 3 server
};
SRMOS_API int extendedVersionRecord(ExtendedVersionRecord* out);

// Processor architectures, numbered as the Windows system information numbers them.
constexpr std::uint16_t kArchitectureX86 = 0;
constexpr std::uint16_t kArchitectureMips = 1;
constexpr std::uint16_t kArchitectureAlpha = 2;
constexpr std::uint16_t kArchitecturePowerPC = 3;
constexpr std::uint16_t kArchitectureArm = 5;
constexpr std::uint16_t kArchitectureItanium = 6;
constexpr std::uint16_t kArchitectureX64 = 9;
constexpr std::uint16_t kArchitectureArm64 = 12;
constexpr std::uint16_t kArchitectureUnknown = 0xFFFF;
// The processor and their count; it cannot fail. Architecture from uname(2)'s machine name;
// family (level), model and stepping of the first processor from /proc/cpuinfo, 0 where it
// gives none (processors other than x86); the count of online processors, at least 1.
struct SystemInfo {
  std::uint16_t architecture = kArchitectureUnknown;
  std::uint16_t level = 0;     // the processor family
  std::uint16_t revision = 0;  // model in the high byte, stepping in the low byte
  // 386, 486, 586 (Pentium and later), 8664 (x86-64), 2200 (Itanium), else 0
  std::uint32_t processorType = 0;
  std::uint32_t processorCount = 1;
  std::string machine;  // the processor as uname(2) names it: "x86_64"
};
SRMOS_API SystemInfo systemInfo();

// The installed physical memory in bytes (sysinfo(2)).
SRMOS_API int physicalMemory(std::uint64_t* bytes);

// A Windows system metric (89: the R2 release of a server). Linux has none: always 0.
SRMOS_API int systemMetric(int index);

// NAME and PRETTY_NAME of /etc/os-release (else /usr/lib/os-release), unquoted; a key the
// file does not set stays empty. Fails with the errno value of opening the file.
struct OsRelease {
  std::optional<std::string> name;
  std::optional<std::string> prettyName;
};
SRMOS_API int osRelease(OsRelease* out);

// ---- Files and directories -----------------------------------------------------------------
//
// The host's file, directory-listing and file-system services. Each answers 0 or the errno
// value of the failure; descriptors are opened close-on-exec.

// What openFile is asked to do; at least one of read and write.
struct FileOpenFlags {
  bool read = false;
  bool write = false;
  bool append = false;
  bool create = false;
  bool truncate = false;
  bool exclusive = false;    // with create: fails with EEXIST when the file exists
  bool nonBlocking = false;  // opening a FIFO does not wait for its other end
};
// open(2) with permissions for a created file (the umask applies).
SRMOS_API int openFile(const std::string& path, const FileOpenFlags& flags, unsigned permissions,
                       int* fd);
// Writes all size bytes, going on after short writes and EINTR; written holds the number of
// bytes written, also on failure.
SRMOS_API int writeFile(int fd, const void* data, std::size_t size, std::size_t* written);
// fsync(2): the file's data and metadata reach the disk.
SRMOS_API int syncFile(int fd);
// close(2) of a file that was written: a late write error shows here. The descriptor is
// released whatever the answer.
SRMOS_API int closeWrittenFile(int fd);

// A file's times in whole seconds since the epoch, as stat(2) gives them.
struct FileTimes {
  std::int64_t modified;
  std::int64_t accessed;
  std::int64_t statusChanged;
};
SRMOS_API int fileTimes(const std::string& path, FileTimes* out);
// unlink(2): removes one file (a directory is refused).
SRMOS_API int removeFile(const std::string& path);
// rename(2): an existing file of the new name is replaced in one step.
SRMOS_API int renameFile(const std::string& from, const std::string& to);

// A directory being listed (opendir(3)); it tolerates the removal of the entry it has just
// given.
struct DirectoryStream;
SRMOS_API int openDirectory(const std::string& path, DirectoryStream** stream);
// The next entry's bare name, never "." or "..", valid until the next call on the stream;
// null at the end of the listing. Costs no system call for most entries.
SRMOS_API int readDirectory(DirectoryStream* stream, const char** name);
// What an entry is, a symbolic link itself rather than what it points at.
enum class EntryType { kRegular, kDirectory, kSymlink, kOther };
// The same with the entry's type, as the listing gives it (a file system that gives none costs
// an fstatat of the entry; an entry gone meanwhile is kOther).
SRMOS_API int readDirectoryEntry(DirectoryStream* stream, const char** name, EntryType* type);
SRMOS_API void closeDirectory(DirectoryStream* stream);
// ---- Entries of a directory held open ------------------------------------------------------
//
// Calls on the entries of a directory by their bare names, relative to the directory's
// descriptor, so that they act on the directory opened even when its path changes meanwhile.
// None follows a symbolic link at the name: a link there is refused, never acted through.
// Each answers 0 or the errno value of the failure; descriptors are opened close-on-exec and
// released with closeFile.

// Opens the directory that path names, following symbolic links on the way (the user's own
// choice of path); ENOTDIR when it names something else.
SRMOS_API int openDirectoryPath(const std::string& path, int* directoryFd);
// Opens the directory name in directoryFd; ENOTDIR for a symbolic link (to a directory too) and
// for any other entry that is not a directory.
SRMOS_API int openDirectoryAt(int directoryFd, const std::string& name, int* fd);
// Makes the directory name in directoryFd with mode (the umask applies); EEXIST when any entry
// has the name, a symbolic link included.
SRMOS_API int makeDirectoryAt(int directoryFd, const std::string& name, unsigned mode);
// Opens name in directoryFd as openFile opens a path; ELOOP for a symbolic link, and with
// create and exclusive EEXIST for any entry, a dangling link included.
SRMOS_API int openFileAt(int directoryFd, const std::string& name, const FileOpenFlags& flags,
                         unsigned permissions, int* fd);
// What the entry name in directoryFd is; a symbolic link is described itself (symlink true),
// not what it points at.
SRMOS_API int identifyAt(int directoryFd, const std::string& name, FileIdentity* out);
// Removes the entry name, a symbolic link itself rather than what it points at; a directory
// is refused (EISDIR).
SRMOS_API int removeAt(int directoryFd, const std::string& name);
// Removes the empty directory name (ENOTEMPTY for one that holds entries, ENOTDIR for any
// other entry).
SRMOS_API int removeDirectoryAt(int directoryFd, const std::string& name);
// Renames the entry from to to within the directory; an existing entry named to is replaced in
// one step.
SRMOS_API int renameAt(int directoryFd, const std::string& from, const std::string& to);
// Sets the permission bits of the open file fd (fchmod).
SRMOS_API int setFileMode(int fd, unsigned permissions);

// size bytes from the kernel's random source (getrandom), for names that others must not be
// able to guess; it waits only while the system is booting.
SRMOS_API int randomBytes(void* out, std::size_t size);
// The user the process acts as (its effective user id).
SRMOS_API std::uint32_t effectiveUserId();

// ---- Dump-file directories: calls relative to a listing, advisory locks -------------------
//
// Each answers 0 or the errno value of the failure.

// Calls on the entries of the directory that an open listing reads, relative to its descriptor
// (unlinkat, renameat; name, from and to are bare names), and fsync of that directory, after
// which the entries made, renamed and removed so far survive a power loss. They leave the
// listing's place as it is. EBADF for a null stream.
SRMOS_API int removeFileAt(DirectoryStream* directory, const std::string& name);
SRMOS_API int renameFileAt(DirectoryStream* directory, const std::string& from,
                           const std::string& to);
SRMOS_API int syncDirectory(DirectoryStream* directory);
// The descriptor of the directory that an open listing reads, for the calls above; it stays
// the listing's, valid until closeDirectory. -1 for a null stream.
SRMOS_API int listingDescriptor(const DirectoryStream* directory);
// Opens a file read-only for its advisory lock, close-on-exec; with create, a file that is
// absent is made (0644, the umask applies). A symbolic link is refused (ELOOP), and opening
// never blocks on a FIFO.
SRMOS_API int openLockFile(const std::string& path, bool create, int* fd);
// Takes the exclusive flock of fd, waiting at most timeoutMs milliseconds: with 0 it tries
// once and answers EWOULDBLOCK while another open file holds the lock; a wait that runs out
// answers ETIMEDOUT. Open files of one process exclude each other as those of two processes
// do. closeFile(fd) releases it.
SRMOS_API int lockFile(int fd, int timeoutMs);
// The same for a lock that its holders keep for microseconds, shared or exclusive: looked at
// again after pauses that start at 20 microseconds. unlockFile releases it.
SRMOS_API int lockFileBriefly(int fd, bool shared, int timeoutMs);
SRMOS_API int unlockFile(int fd);

// The codec's vector paths, by the name the layer's callers know them by. A caller that names
// one includes codec/vectorpath.h.
using VectorPath = srmcodec::VectorPath;

// The newest vector path that this processor runs, as it reports itself (read once). The codec
// never takes a newer one than that, whatever an override answers.
SRMOS_API VectorPath vectorPath();

// ---- Fork ----------------------------------------------------------------------------------
//
// Functions that run around every fork() of the process, so that a lock that another thread
// holds at that moment is not held for good in the child: prepare in the parent just before
// it (the handlers added last run first), then parent in the parent or child in the child (the
// handlers added first run first). Each may be null.
struct ForkHandlers {
  void (*prepare)();
  void (*parent)();
  void (*child)();
};
// Adds handlers, which must live until they are removed; at most kMostForkHandlers at once.
// Answers 0, or ENOMEM when that many are there, or the error of the registration with the
// system (pthread_atfork), which is made once per process.
constexpr std::size_t kMostForkHandlers = 8;
SRMOS_API int addForkHandlers(const ForkHandlers* handlers);
// Removes handlers added before (a library that is unloaded removes its own).
SRMOS_API void removeForkHandlers(const ForkHandlers* handlers);
// Adds handlers for its lifetime: as a static, from the load of its library to the unload.
class ForkHandlersAdded {
 public:
  explicit ForkHandlersAdded(const ForkHandlers* handlers) : handlers_(handlers) {
    addForkHandlers(handlers_);
  }
  ~ForkHandlersAdded() { removeForkHandlers(handlers_); }
  ForkHandlersAdded(const ForkHandlersAdded&) = delete;
  ForkHandlersAdded& operator=(const ForkHandlersAdded&) = delete;

 private:
  const ForkHandlers* handlers_;
};

}  // namespace srmos
