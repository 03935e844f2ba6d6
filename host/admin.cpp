// The host home and its administration setting.
#include "host/admin.h"

#include <cstdlib>
#include <mutex>

#include "host/internal/config.h"
#include "host/internal/forks.h"
#include "host/internal/home.h"
#include "host/internal/logwriter.h"

namespace srmhost {
namespace {

std::mutex g_homeMutex;
std::string g_homeOverride;  // empty: not set

std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

void holdHomeForFork() { g_homeMutex.lock(); }
void releaseHomeAfterFork() { g_homeMutex.unlock(); }

std::string hostHome() {
  {
    std::lock_guard<std::mutex> lock(g_homeMutex);
    if (!g_homeOverride.empty()) return g_homeOverride;
  }
  if (const char* env = std::getenv("SRM_HOST_HOME"); env != nullptr && *env != '\0') {
    return withoutTrailingSeparators(env);
  }
  if (const char* user = std::getenv("HOME"); user != nullptr && *user != '\0') {
    return withoutTrailingSeparators(user) + "/.srmhost";
  }
  return "/tmp/srmhost";
}

namespace admin {

std::string home() { return hostHome(); }

void setHome(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(g_homeMutex);
    g_homeOverride = withoutTrailingSeparators(path);
  }
  noteConfigChange();
  switchLogToCurrentHome();
}

}  // namespace admin
}  // namespace srmhost
