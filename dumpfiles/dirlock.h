// The lock of a directory of dump files, which its writers in every process share for the steps
// that must not interleave: a blob's rename and prune, each prune, a job's marking.
#pragma once

#include <string>

#include "host/debuglog.h"
#include "host/kafile.h"
#include "host/kastring.h"

namespace srm_detail {

// Holds the advisory lock of the directory's lock file while it lives; the file is there only
// while it is held. A symbolic link or any other entry that is not a regular file at the lock
// file's name is replaced by a lock file (said at -1), so no entry can turn the lock off. When
// the lock is still held by another after the wait (a holder that hangs), or cannot be had at
// all, that is said at -1 and the work goes on without it: no blob is lost, and the limit may
// be passed until the next prune.
class DirectoryLock {
 public:
  DirectoryLock(EvDebug& log, const char* function, const CKaString& directory);
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock() { lock_.UnlockAndRemove(); }

  // Called before a step that others must not run at the same time: when the lock file was
  // removed or replaced while held (a clean-up), says so at -1 and takes the lock again.
  void confirm();

 private:
  void take();
  // Replaces a non-file at the lock file's name; false when there is none or it stays.
  bool replaceNonFile();

  EvDebug& log_;
  const char* function_;
  std::string directory_;
  std::string path_;
  CKaFileLock lock_;
};

}  // namespace srm_detail
