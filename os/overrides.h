// Overrides of the operating-system layer's answers, for tests that need an OS failure or
// answer the machine will not give. A null entry means the Linux answer. Entries are atomic,
// so one may be swapped while other threads call the layer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/export.h"
#include "os/os.h"

namespace srmos {

struct OverrideTable {
  std::atomic<std::uint32_t (*)()> currentThreadId{nullptr};
  std::atomic<int (*)(const std::string& path)> makeDirectories{nullptr};
  std::atomic<int (*)(const std::string& path, int* fd)> openForAppend{nullptr};
  std::atomic<int (*)(int fd, const void* data, std::size_t size)> writeData{nullptr};
  std::atomic<int (*)(int fd, const DataPiece* pieces, std::size_t count, std::size_t* written)>
      writeVector{nullptr};
  std::atomic<int (*)(int fd, FileIdentity* out)> identifyFile{nullptr};
  std::atomic<int (*)(int fd, int timeoutMs)> waitUntilWritable{nullptr};
  std::atomic<std::int64_t (*)()> monotonicMilliseconds{nullptr};
  std::atomic<int (*)(std::string* name)> hostName{nullptr};
  std::atomic<WallTime (*)()> wallClock{nullptr};
  std::atomic<int (*)(bool daylight, ZoneReading* out)> readTimeZone{nullptr};
  std::atomic<bool (*)(std::string* standardName, std::string* daylightName)> timeZoneNames{
      nullptr};

  // Platform information: files and OS errors, names and the resolver, the system.
  std::atomic<bool (*)(int number, std::string* text)> errorMessage{nullptr};
  std::atomic<int (*)(const std::string& path, int mode)> accessPath{nullptr};
  std::atomic<int (*)(const std::string& path, std::uint64_t* size)> fileSize{nullptr};
  std::atomic<int (*)(std::string* name)> computerName{nullptr};
  std::atomic<int (*)()> startSockets{nullptr};
  std::atomic<int (*)(const std::string& node, int family, std::vector<NetAddress>* out)>
      resolveAddresses{nullptr};
  std::atomic<int (*)(const NetAddress& address, std::size_t capacity, std::string* name)>
      addressName{nullptr};
  std::atomic<int (*)(const NetAddress& address, std::string* text)> addressText{nullptr};
  std::atomic<int (*)(const std::string& name, HostEntry* out)> hostEntry{nullptr};
  std::atomic<int (*)(VersionRecord* out)> versionRecord{nullptr};
  std::atomic<int (*)(ExtendedVersionRecord* out)> extendedVersionRecord{nullptr};
  std::atomic<SystemInfo (*)()> systemInfo{nullptr};
  std::atomic<int (*)(std::uint64_t* bytes)> physicalMemory{nullptr};
  std::atomic<int (*)(int index)> systemMetric{nullptr};
  std::atomic<int (*)(OsRelease* out)> osRelease{nullptr};

  // Files and directories.
  std::atomic<int (*)(const std::string& path, const FileOpenFlags& flags, unsigned permissions,
                      int* fd)>
      openFile{nullptr};
  std::atomic<int (*)(int fd, const void* data, std::size_t size, std::size_t* written)> writeFile{
      nullptr};
  std::atomic<int (*)(int fd)> syncFile{nullptr};
  std::atomic<int (*)(int fd)> closeWrittenFile{nullptr};
  std::atomic<int (*)(const std::string& path, FileTimes* out)> fileTimes{nullptr};
  std::atomic<int (*)(const std::string& path)> removeFile{nullptr};
  std::atomic<int (*)(const std::string& from, const std::string& to)> renameFile{nullptr};
  std::atomic<int (*)(const std::string& path, DirectoryStream** stream)> openDirectory{nullptr};
  std::atomic<int (*)(DirectoryStream* stream, const char** name)> readDirectory{nullptr};
  std::atomic<VectorPath (*)()> vectorPath{nullptr};

  // Dump-file directories.
  std::atomic<int (*)(DirectoryStream* directory, const std::string& name)> removeFileAt{nullptr};
  std::atomic<int (*)(DirectoryStream* directory, const std::string& from, const std::string& to)>
      renameFileAt{nullptr};
  std::atomic<int (*)(DirectoryStream* directory)> syncDirectory{nullptr};
  std::atomic<int (*)(const std::string& path, bool create, int* fd)> openLockFile{nullptr};
  std::atomic<int (*)(int fd, int timeoutMs)> lockFile{nullptr};

  // The process's standard streams.
  std::atomic<DescriptorKind (*)(int fd)> descriptorKind{nullptr};

  // The debug log's file and the configuration files; fork.
  std::atomic<int (*)(const std::string& path, FileIdentity* out)> identifyPath{nullptr};
  std::atomic<int (*)(int fd, std::int64_t* size, char* byte)> readLastByte{nullptr};
  std::atomic<int (*)(const ForkHandlers* handlers)> addForkHandlers{nullptr};
};

SRMOS_API OverrideTable& overrides();
// The override installed in an entry, or null for the Linux answer.
template <typename Fn>
Fn overridden(const std::atomic<Fn>& entry) {
  return entry.load(std::memory_order_acquire);
}
// Back to the Linux answers everywhere.
SRMOS_API void resetOverrides();

}  // namespace srmos
