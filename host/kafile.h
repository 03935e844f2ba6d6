// The host's files, directory listings and file-system calls, on the real file system.
//
// Paths and names are narrow text, given to the system as they are. Every operation answers a
// CKaError: no error, or the system's error number (errno) of the failure. Objects belong to
// one thread at a time; the static calls may be made from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "host/export.h"
#include "host/kastring.h"

namespace srmos {
struct DirectoryStream;
}

// A file that is opened, written and closed within one call of its owner. A derived class
// keeps the file's name in name_, which GetName answers; Open does not change it.
class SRMHOST_API CKaFile {
 public:
  // Open modes, numbered as the host numbers them: one of the three access values, or-ed with
  // any of the others. Text, binary and no-inherit bits (0x4000, 0x8000, 0x80) are accepted
  // and have no effect; the file is never inherited by a child program.
  static constexpr int kReadOnly = 0x0;
  static constexpr int kWriteOnly = 0x1;
  static constexpr int kReadWrite = 0x2;
  static constexpr int kAppend = 0x8;
  static constexpr int kCreate = 0x100;
  static constexpr int kTruncate = 0x200;
  static constexpr int kExclusive = 0x400;  // with kCreate: fails with EEXIST when it exists
  // Permission of a created file: readable by everyone the umask allows, and writable too
  // with kPermitWrite.
  static constexpr int kPermitWrite = 0x80;
  static constexpr int kPermitRead = 0x100;

  CKaFile() = default;
  // A copy has the name and no open file.
  CKaFile(const CKaFile& other) : name_(other.name_) {}
  CKaFile& operator=(const CKaFile& other);
  ~CKaFile();  // closes an open file, dropping any error

  // Opens path; a file already open is closed first. Unknown mode bits give EINVAL.
  CKaError Open(const char* path, int mode, int permission);
  // Writes all size bytes at the current position. written, when not null, holds the number
  // of bytes written, also on failure.
  CKaError Write(const void* data, unsigned int size, unsigned int* written);
  // Forces what was written to the disk (fsync).
  CKaError Flush();
  // Closes the file; a late write error of the system shows here. EBADF when none is open.
  CKaError Close();
  bool IsOpen() const { return fd_ >= 0; }
  const char* GetName() const { return name_.c_str(); }

  // The file's modification, access and status-change times, in seconds since 1970-01-01
  // UTC; each out-value may be null. On failure none is written.
  static CKaError GetTimes(const char* path, std::int64_t* modified, std::int64_t* accessed,
                           std::int64_t* statusChanged);

 protected:
  CKaString name_;

 private:
  int fd_ = -1;
};

// One entry of a directory listing.
struct SKaDirEntry {
  CKaString name;  // the bare name, without the directory
};

// A listing of one directory's entries, not of its subdirectories' entries, in the order the
// file system gives them. Removing or renaming the entry just returned does not disturb the
// listing; an entry added or removed otherwise while it runs may or may not be returned.
class SRMHOST_API CKaDirectory {
 public:
  CKaDirectory() = default;
  CKaDirectory(const CKaDirectory&) = delete;
  CKaDirectory& operator=(const CKaDirectory&) = delete;
  ~CKaDirectory();

  // Lists the entries of directory whose names match pattern (see MatchesPattern), "." and
  // ".." never; a listing already open is closed first. A directory that cannot be listed is
  // an error; one without a matching entry is not. The flag is accepted for the host's
  // signature and has no effect.
  CKaError Open(const char* directory, const char* pattern, bool flag);
  // The next matching entry; done is set to true when none is left, and entry is then not
  // written. EBADF when no listing is open.
  CKaError GetEntry(SKaDirEntry* entry, bool& done);
  // What an entry is, a symbolic link itself rather than what it points at.
  enum class EntryType { kFile, kDirectory, kSymbolicLink, kOther };
  // The same with the entry's type, as the listing gives it (kOther for an entry gone since).
  CKaError GetEntry(SKaDirEntry* entry, bool& done, EntryType* type);
  CKaError Close();

  // Calls on the entries of the listed directory while a listing is open, relative to the
  // directory's descriptor, so that they act on the directory listed even when its path has
  // changed since; names are bare names. The listing goes on unchanged. EBADF when no listing
  // is open.
  CKaError RemoveEntry(const char* name);
  // An existing entry named to is replaced in one step.
  CKaError RenameEntry(const char* from, const char* to);
  // Forces the directory's entries to the disk (fsync): the names made, renamed and removed so
  // far survive a power loss.
  CKaError Sync();

  // Whether name matches pattern: '*' matches any run of characters, none included; every
  // other character matches itself, case-sensitively. Null matches nothing.
  static bool MatchesPattern(const char* name, const char* pattern);

 private:
  srmos::DirectoryStream* stream_ = nullptr;
  CKaString pattern_;
};

// An exclusive advisory lock (flock) on a file. The lock belongs to this object: other
// objects, in this process or another, that lock the same file wait until it is released.
// Released by Unlock, by destruction and when the process ends, however it ends.
class SRMHOST_API CKaFileLock {
 public:
  CKaFileLock() = default;
  CKaFileLock(const CKaFileLock&) = delete;
  CKaFileLock& operator=(const CKaFileLock&) = delete;
  ~CKaFileLock() { Unlock(); }

  // Takes the lock of the regular file path, waiting at most timeoutMs milliseconds for
  // another holder to release it (0: one try); a lock already held is released first. With
  // create, a file that is absent is made (0644). Fails with EWOULDBLOCK (one try) or
  // ETIMEDOUT while another still holds it, ELOOP for a symbolic link, EINVAL for a file that
  // is not a regular one. The lock is of the file that path names when it is taken: when path
  // is removed or replaced meanwhile, that file is locked instead with create, and without it
  // the answer is ENOENT.
  CKaError Lock(const char* path, int timeoutMs, bool create);
  void Unlock();
  // Removes the locked file, then releases the lock: a file that serves only as a lock is gone
  // while no one holds it, and the next to lock it makes it anew. Whoever waited for the lock of
  // the removed file takes the new one instead. A file that path no longer names (someone
  // removed or replaced it meanwhile) is not removed: it may be another holder's.
  void UnlockAndRemove();
  bool IsLocked() const { return fd_ >= 0; }
  // Whether the lock is held and path still names the file locked; false once someone removed
  // or replaced that file, after which the lock excludes no one who opens path.
  bool StillNamesLockedFile() const;

 private:
  int fd_ = -1;
  std::string path_;
};

class SRMHOST_API CKaUTFOSAPI {
 public:
  // Deletes one file; a directory is refused.
  static CKaError remove(const char* path);
  // Renames a file; an existing file of the new name is replaced in one step.
  static CKaError rename(const char* from, const char* to);
};
