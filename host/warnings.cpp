#include "host/internal/warnings.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace srmhost {

void warnOnce(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> said;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!said.insert(text).second) return;
  }
  std::fprintf(stderr, "srmhost: %s\n", text.c_str());
}

}  // namespace srmhost
