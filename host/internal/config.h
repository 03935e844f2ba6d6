// What the host's own readers of the configuration share beyond host/admin.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace srmhost {

// Advanced by every change of a value through the administration interface, every change of
// the home and clearDebugLevel(): a reader that keeps what it read compares it to know that it
// must read again. Never 0.
extern std::atomic<std::uint64_t> g_configGeneration;
inline std::uint64_t configGeneration() {
  return g_configGeneration.load(std::memory_order_acquire);
}
void noteConfigChange();

// A configuration value with where it was read: "<path> line <n>" of host.conf, or empty for
// a value set through the administration interface. Messages about a value start with origin.
struct ConfigText {
  std::string value;
  std::string origin;
};
std::optional<ConfigText> configText(const std::string& section, const std::string& key);
// "<origin>: [section] key" for a message about the value; "[section] key" without an origin.
std::string settingName(const ConfigText& text, const std::string& section, const std::string& key);

}  // namespace srmhost
