// The host home and its administration setting.
#include "host/admin.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "host/internal/config.h"
#include "host/internal/home.h"
#include "host/internal/logwriter.h"
#include "host/internal/processlocks.h"
#include "host/internal/warnings.h"
#include "os/os.h"

namespace srmhost {
namespace {

ProcessMutex g_homeMutex{"home"};
std::string g_homeOverride;  // empty: not set

// A lone "/" survives because of the size test, and an empty path stays empty; "/srv/host//"
// becomes "/srv/host".
std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The fallback home: srmhost-<user id> in the temporary directory (TMPDIR when it is an
// absolute path, else /tmp), where any user may make a folder first.
struct FallbackHome {
  std::string parent;
  std::string name;
  std::string path() const { return parent + "/" + name; }
};

FallbackHome fallbackHome() {
  const char* temporary = std::getenv("TMPDIR");
  FallbackHome home;
  home.parent = temporary != nullptr && *temporary == '/' ? withoutTrailingSeparators(temporary)
                                                          : std::string("/tmp");
  if (home.parent == "/") home.parent.clear();
  home.name = "srmhost-" + std::to_string(srmos::effectiveUserId());
  return home;
}

// Why a folder may not be the fallback home, or nothing when it may.
std::string notOwnFolder(const srmos::FileIdentity& folder) {
  if (folder.symlink) return "is a symbolic link";
  if (!folder.directory) return "is not a directory";
  if (folder.owner != srmos::effectiveUserId()) {
    return "belongs to user " + std::to_string(folder.owner);
  }
  if ((folder.permissions & 022) != 0) return "may be written by other users";
  return std::string();
}

void refuseFallback(const FallbackHome& home, const std::string& why) {
  warnOnce("the fallback host home " + home.path() + " " + why +
           ", so the host uses no home: the debug log goes nowhere and no configuration file is "
           "read; set SRM_HOST_HOME or HOME");
}

// The fallback home when it is absent (openHostHome makes it) or a folder of the user's own,
// else nothing. The folder is looked at without following a symbolic link.
std::string usableFallbackHome() {
  const FallbackHome home = fallbackHome();
  int parent = -1;
  int error = srmos::openDirectoryPath(home.parent.empty() ? "/" : home.parent, &parent);
  srmos::FileIdentity folder;
  if (error == 0) {
    error = srmos::identifyAt(parent, home.name, &folder);
    srmos::closeFile(parent);
  }
  if (error == ENOENT) return home.path();
  const std::string why =
      error != 0 ? "cannot be looked at (" + srmos::errorText(error) + ")" : notOwnFolder(folder);
  if (why.empty()) return home.path();
  refuseFallback(home, why);
  return std::string();
}

}  // namespace

std::string hostHome() {
  {
    std::lock_guard<ProcessMutex> lock(g_homeMutex);
    if (!g_homeOverride.empty()) return g_homeOverride;
  }
  if (const char* env = std::getenv("SRM_HOST_HOME"); env != nullptr && *env != '\0') {
    return withoutTrailingSeparators(env);
  }
  if (const char* user = std::getenv("HOME"); user != nullptr && *user != '\0') {
    return withoutTrailingSeparators(user) + "/.srmhost";
  }
  return usableFallbackHome();
}

int openHostHome(const std::string& home, int* directoryFd) {
  if (home.empty()) return EPERM;
  const FallbackHome fallback = fallbackHome();
  if (home != fallback.path()) {
    int error = srmos::openDirectoryPath(home, directoryFd);
    if (error == ENOENT && (error = srmos::makeDirectories(home)) == 0) {
      error = srmos::openDirectoryPath(home, directoryFd);
    }
    return error;
  }
  // Made, then opened, without following a symbolic link, and looked at through the
  // descriptor, so that nothing can be put in its place between the look and the use.
  int parent = -1;
  int error = srmos::openDirectoryPath(fallback.parent.empty() ? "/" : fallback.parent, &parent);
  if (error != 0) return error;
  error = srmos::makeDirectoryAt(parent, fallback.name, 0700);
  if (error == 0 || error == EEXIST) {
    error = srmos::openDirectoryAt(parent, fallback.name, directoryFd);
  }
  srmos::FileIdentity folder;
  if ((error == ENOTDIR || error == ELOOP) &&
      srmos::identifyAt(parent, fallback.name, &folder) == 0) {
    refuseFallback(fallback, notOwnFolder(folder));
    error = EPERM;
  }
  srmos::closeFile(parent);
  if (error != 0) return error;
  if ((error = srmos::identifyFile(*directoryFd, &folder)) == 0) {
    if (const std::string why = notOwnFolder(folder); !why.empty()) {
      refuseFallback(fallback, why);
      error = EPERM;
    }
  }
  if (error != 0) srmos::closeFile(*directoryFd);
  return error;
}

namespace admin {

std::string home() { return hostHome(); }

void setHome(const std::string& path) {
  {
    std::lock_guard<ProcessMutex> lock(g_homeMutex);
    g_homeOverride = withoutTrailingSeparators(path);
  }
  noteConfigChange();
  switchLogToCurrentHome();
}

}  // namespace admin
}  // namespace srmhost
