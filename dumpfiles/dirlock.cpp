// The lock of a directory of dump files.
#include "dumpfiles/dirlock.h"

#include <cerrno>

#include "dumpfiles/names.h"
#include "dumpfiles/oplines.h"
#include "os/os.h"

namespace srm_detail {
namespace {

// How long a writer waits for the directory's lock before it goes on without it. Its holders
// keep it for a rename and a prune, milliseconds as a rule.
constexpr int kDirectoryLockWaitMs = 10000;

}  // namespace

DirectoryLock::DirectoryLock(EvDebug& log, const char* function, const CKaString& directory)
    : log_(log),
      function_(function),
      directory_(directory.str()),
      path_(dumpFilePath(directory_, kDumpDirectoryLockName)) {
  take();
}

void DirectoryLock::take() {
  CKaError locked = lock_.Lock(path_.c_str(), kDirectoryLockWaitMs, true);
  if (locked.IsErrorSet() && locked.GetErrorCode() != ETIMEDOUT && replaceNonFile()) {
    locked = lock_.Lock(path_.c_str(), kDirectoryLockWaitMs, true);
  }
  if (!locked.IsErrorSet()) return;
  if (locked.GetErrorCode() == ETIMEDOUT) {
    logFailure(log_, function_, codeOf(locked),
               "Lock file [%s] still held by another after %d seconds. Going on without the "
               "lock",
               path_.c_str(), kDirectoryLockWaitMs / 1000);
  } else {
    logFailure(log_, function_, codeOf(locked),
               "Lock file [%s] not locked, ErrorCode :: [%ld]. Going on without the lock",
               path_.c_str(), codeOf(locked));
  }
}

// The entry is looked at and removed relative to the directory, never through a symbolic link.
bool DirectoryLock::replaceNonFile() {
  int directoryFd = -1;
  if (srmos::openDirectoryPath(directory_, &directoryFd) != 0) return false;
  srmos::FileIdentity found;
  bool replaced = false;
  if (srmos::identifyAt(directoryFd, kDumpDirectoryLockName, &found) == 0 && !found.regular) {
    const char* what = found.symlink     ? "a symbolic link"
                       : found.directory ? "a directory"
                                         : "not a regular file";
    const int removed = found.directory
                            ? srmos::removeDirectoryAt(directoryFd, kDumpDirectoryLockName)
                            : srmos::removeAt(directoryFd, kDumpDirectoryLockName);
    if (removed == 0) {
      log_.DebugLvl(function_, -1, "Lock file [%s] was %s. Replaced by a lock file", path_.c_str(),
                    what);
      replaced = true;
    } else {
      logFailure(log_, function_, removed,
                 "Lock file [%s] is %s and cannot be replaced, ErrorCode :: [%d]", path_.c_str(),
                 what, removed);
    }
  }
  srmos::closeFile(directoryFd);
  return replaced;
}

void DirectoryLock::confirm() {
  if (!lock_.IsLocked() || lock_.StillNamesLockedFile()) return;
  log_.DebugLvl(function_, -1, "Lock file [%s] was removed or replaced while held. Taking it again",
                path_.c_str());
  lock_.Unlock();
  take();
}

}  // namespace srm_detail
