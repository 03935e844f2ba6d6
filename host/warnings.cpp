// Warnings said once per process on standard error, those about settings in the debug log too.
#include "host/internal/warnings.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "host/debuglog.h"
#include "host/internal/logwriter.h"
#include "host/internal/processlocks.h"

namespace srmhost {
namespace {

ProcessMutex g_saidMutex{"warnings"};
std::set<std::string> g_said;

}  // namespace

bool warnOnce(const std::string& text) {
  {
    std::lock_guard<ProcessMutex> lock(g_saidMutex);
    if (!g_said.insert(text).second) return false;
  }
  std::fprintf(stderr, "srmhost: %s\n", text.c_str());
  return true;
}

void warnSettingOnce(const std::string& text) {
  if (!warnOnce(text)) return;
  writeLogLine(-1, "srmhost", EvDebug::kNoJob, text.data(), text.size(), nullptr);
}

}  // namespace srmhost
