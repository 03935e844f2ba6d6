// Overrides of the operating-system layer's answers, for tests that need an OS failure or
// answer the machine will not give. A null entry means the Linux answer. Entries are atomic,
// so one may be swapped while other threads call the layer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/export.h"
#include "os/os.h"

namespace srmos {

struct OverrideTable {
  std::atomic<std::uint32_t (*)()> currentThreadId{nullptr};
  std::atomic<int (*)(const std::string& path)> makeDirectories{nullptr};
  std::atomic<int (*)(const std::string& path, int* fd)> openForAppend{nullptr};
  std::atomic<int (*)(int fd, const void* data, std::size_t size)> writeData{nullptr};
  std::atomic<int (*)(std::string* name)> hostName{nullptr};
  std::atomic<WallTime (*)()> wallClock{nullptr};
  std::atomic<int (*)(bool daylight, ZoneReading* out)> readTimeZone{nullptr};
  std::atomic<bool (*)(std::string* standardName, std::string* daylightName)> timeZoneNames{
      nullptr};
  std::atomic<VectorPath (*)()> vectorPath{nullptr};
};

SRMHOST_API OverrideTable& overrides();
// The override installed in an entry, or null for the Linux answer.
template <typename Fn>
Fn overridden(const std::atomic<Fn>& entry) {
  return entry.load(std::memory_order_acquire);
}
// Back to the Linux answers everywhere.
SRMHOST_API void resetOverrides();

}  // namespace srmos
