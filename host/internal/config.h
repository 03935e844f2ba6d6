// What the host's own readers of the configuration share beyond host/admin.h.
#pragma once

#include <atomic>
#include <cstdint>

namespace srmhost {

// Advanced by every change of a value through the administration interface, every change of
// the home and clearDebugLevel(): a reader that keeps what it read compares it to know that it
// must read again. Never 0.
extern std::atomic<std::uint64_t> g_configGeneration;
inline std::uint64_t configGeneration() {
  return g_configGeneration.load(std::memory_order_acquire);
}
void noteConfigChange();

}  // namespace srmhost
