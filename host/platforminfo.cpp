// HXPlatformInfo and HXPI_Focus: numbers from host.conf and the client the process works for.
#include "host/platforminfo.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "host/admin.h"
#include "host/internal/config.h"
#include "host/internal/numbers.h"
#include "host/internal/quoting.h"
#include "host/internal/warnings.h"
#include "os/os.h"

namespace {

std::optional<std::string> thisHostName() {
  std::string name;
  if (srmos::hostName(&name) != 0 || name.empty()) return std::nullopt;
  return name;
}

std::string focusClientName() {
  if (auto name = srmhost::admin::configValue("Client", "Name"); name && !name->empty()) {
    return *name;
  }
  return thisHostName().value_or(std::string());
}

// The host name of a client; empty when it has none.
std::string clientHostName(const char* client) {
  // An entry here wins even when empty: the client then has no host name, and the focus client's
  // fallbacks are not tried.
  if (auto name = srmhost::admin::configValue("Clients", client)) return *name;
  if (client != focusClientName()) return std::string();
  if (auto name = srmhost::admin::configValue("Client", "HostName"); name && !name->empty()) {
    return *name;
  }
  return thisHostName().value_or(std::string());
}

}  // namespace

int HXPlatformInfo::getNumber(const char* section, const char* key, unsigned long* value) const {
  if (section == nullptr || key == nullptr || value == nullptr) return 0;
  const std::optional<srmhost::ConfigText> text = srmhost::configText(section, key);
  if (!text) return 0;
  const std::optional<std::uint32_t> number = srmhost::parseDecimal32(text->value);
  if (!number) {
    srmhost::warnSettingOnce(
        srmhost::settingName(*text, section, key) + " = " + srmhost::quoted(text->value) +
        " is not a number from 0 to 4294967295; using " + std::to_string(*value) + " instead");
    return 0;
  }
  *value = *number;
  return 1;
}

int HXPlatformInfo::getOctal(const char* section, const char* key, unsigned long* value,
                             unsigned long most) const {
  if (section == nullptr || key == nullptr || value == nullptr) return 0;
  const std::optional<srmhost::ConfigText> text = srmhost::configText(section, key);
  if (!text) return 0;
  const std::optional<std::uint32_t> number = srmhost::parseOctal32(text->value);
  if (!number || *number > most) {
    char range[48];
    std::snprintf(range, sizeof range, "an octal number from 0 to %lo", most);
    srmhost::warnSettingOnce(srmhost::settingName(*text, section, key) + " = " +
                             srmhost::quoted(text->value) + " is not " + range +
                             "; it is taken as not set");
    return 0;
  }
  *value = *number;
  return 1;
}

int HXPlatformInfo::getClientHostName(const char* client, char* buffer, int size) const {
  if (client == nullptr || buffer == nullptr || size <= 0) return 0;
  const std::string hostName = clientHostName(client);
  // Never cut short: a size of 16 takes 15 characters and the terminating null, while a name of 16
  // gives 0.
  if (hostName.empty() || hostName.size() >= static_cast<std::size_t>(size)) return 0;
  std::memcpy(buffer, hostName.c_str(), hostName.size() + 1);
  return 1;
}

// The flag changes nothing, since each call looks the name up afresh.
const char* HXPI_Focus::getFocusClientName(bool /*refresh*/) {
  thread_local std::string name;
  name = focusClientName();
  // The thread's own copy lives until the thread asks again.
  return name.c_str();  // NOLINT(clang-analyzer-cplusplus.InnerPointer)
}
