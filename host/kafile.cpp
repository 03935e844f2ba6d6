// CKaFile and CKaDirectory: the host's files and directory listings over the OS layer.
#include "host/kafile.h"

#include <cerrno>

#include "os/os.h"

namespace {

constexpr int kAccessBits = CKaFile::kWriteOnly | CKaFile::kReadWrite;
constexpr int kIgnoredBits = 0x80 | 0x4000 | 0x8000;  // no-inherit, text, binary
constexpr int kKnownBits = kAccessBits | CKaFile::kAppend | CKaFile::kCreate | CKaFile::kTruncate |
                           CKaFile::kExclusive | kIgnoredBits;

CKaError resultOf(int error) {
  return error == 0 ? CKaError() : CKaError(static_cast<unsigned long>(error));
}

}  // namespace

CKaFile& CKaFile::operator=(const CKaFile& other) {
  if (this != &other) {
    if (fd_ >= 0) Close();
    name_ = other.name_;
  }
  return *this;
}

CKaFile::~CKaFile() {
  if (fd_ >= 0) srmos::closeWrittenFile(fd_);
}

CKaError CKaFile::Open(const char* path, int mode, int permission) {
  if (fd_ >= 0) Close();
  if (path == nullptr || (mode & ~kKnownBits) != 0 || (mode & kAccessBits) == kAccessBits) {
    return CKaError(EINVAL);
  }
  srmos::FileOpenFlags flags;
  flags.read = (mode & kAccessBits) != kWriteOnly;
  flags.write = (mode & kAccessBits) != kReadOnly;
  flags.append = (mode & kAppend) != 0;
  flags.create = (mode & kCreate) != 0;
  flags.truncate = (mode & kTruncate) != 0;
  flags.exclusive = (mode & kExclusive) != 0;
  const unsigned permissions = (permission & kPermitWrite) != 0 ? 0666 : 0444;
  return resultOf(srmos::openFile(path, flags, permissions, &fd_));
}

CKaError CKaFile::Write(const void* data, unsigned int size, unsigned int* written) {
  if (written != nullptr) *written = 0;
  if (fd_ < 0) return CKaError(EBADF);
  if (data == nullptr && size != 0) return CKaError(EINVAL);
  std::size_t done = 0;
  const int error = srmos::writeFile(fd_, data, size, &done);
  if (written != nullptr) *written = static_cast<unsigned int>(done);
  return resultOf(error);
}

CKaError CKaFile::Flush() {
  if (fd_ < 0) return CKaError(EBADF);
  return resultOf(srmos::syncFile(fd_));
}

CKaError CKaFile::Close() {
  if (fd_ < 0) return CKaError(EBADF);
  const int fd = fd_;
  fd_ = -1;
  return resultOf(srmos::closeWrittenFile(fd));
}

CKaError CKaFile::GetTimes(const char* path, std::int64_t* modified, std::int64_t* accessed,
                           std::int64_t* statusChanged) {
  if (path == nullptr) return CKaError(EINVAL);
  srmos::FileTimes times;
  if (const int error = srmos::fileTimes(path, &times)) return CKaError(error);
  if (modified != nullptr) *modified = times.modified;
  if (accessed != nullptr) *accessed = times.accessed;
  if (statusChanged != nullptr) *statusChanged = times.statusChanged;
  return CKaError();
}

CKaDirectory::~CKaDirectory() { Close(); }

CKaError CKaDirectory::Open(const char* directory, const char* pattern, bool /*flag*/) {
  Close();
  if (directory == nullptr || pattern == nullptr) return CKaError(EINVAL);
  srmos::DirectoryStream* stream = nullptr;
  if (const int error = srmos::openDirectory(directory, &stream)) return CKaError(error);
  stream_ = stream;
  pattern_ = pattern;
  return CKaError();
}

CKaError CKaDirectory::GetEntry(SKaDirEntry* entry, bool& done) {
  if (stream_ == nullptr || entry == nullptr) return CKaError(EBADF);
  for (;;) {
    const char* name = nullptr;
    if (const int error = srmos::readDirectory(stream_, &name)) return CKaError(error);
    if (name == nullptr) {
      done = true;
      return CKaError();
    }
    if (MatchesPattern(name, pattern_.c_str())) {
      entry->name = name;
      return CKaError();
    }
  }
}

CKaError CKaDirectory::GetEntry(SKaDirEntry* entry, bool& done, EntryType* type) {
  if (stream_ == nullptr || entry == nullptr || type == nullptr) return CKaError(EBADF);
  for (;;) {
    const char* name = nullptr;
    srmos::EntryType found = srmos::EntryType::kOther;
    if (const int error = srmos::readDirectoryEntry(stream_, &name, &found)) {
      return CKaError(error);
    }
    if (name == nullptr) {
      done = true;
      return CKaError();
    }
    if (MatchesPattern(name, pattern_.c_str())) {
      entry->name = name;
      switch (found) {
        case srmos::EntryType::kRegular:
          *type = EntryType::kFile;
          break;
        case srmos::EntryType::kDirectory:
          *type = EntryType::kDirectory;
          break;
        case srmos::EntryType::kSymlink:
          *type = EntryType::kSymbolicLink;
          break;
        case srmos::EntryType::kOther:
          *type = EntryType::kOther;
          break;
      }
      return CKaError();
    }
  }
}

CKaError CKaDirectory::Close() {
  srmos::closeDirectory(stream_);
  stream_ = nullptr;
  return CKaError();
}

CKaError CKaDirectory::RemoveEntry(const char* name) {
  if (stream_ == nullptr) return CKaError(EBADF);
  if (name == nullptr) return CKaError(EINVAL);
  return resultOf(srmos::removeFileAt(stream_, name));
}

CKaError CKaDirectory::RenameEntry(const char* from, const char* to) {
  if (stream_ == nullptr) return CKaError(EBADF);
  if (from == nullptr || to == nullptr) return CKaError(EINVAL);
  return resultOf(srmos::renameFileAt(stream_, from, to));
}

CKaError CKaDirectory::Sync() {
  if (stream_ == nullptr) return CKaError(EBADF);
  return resultOf(srmos::syncDirectory(stream_));
}

// Greedy, with one point to go back to: at a mismatch the last '*' takes one more character.
// An earlier '*' never needs another try, since the last one can take whatever it could.
bool CKaDirectory::MatchesPattern(const char* name, const char* pattern) {
  if (name == nullptr || pattern == nullptr) return false;
  const char* star = nullptr;  // the last '*' seen in the pattern
  const char* resume = name;   // where that '*' stops taking characters, for now
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// A lock taken on a file that is then removed or replaced excludes no one who opens the path
// afterwards, so the lock counts only once path is seen to name the file locked.
CKaError CKaFileLock::Lock(const char* path, int timeoutMs, bool create) {
  Unlock();
  if (path == nullptr) return CKaError(EINVAL);
  constexpr int kAttempts = 8;  // each a path replaced while the lock was being taken
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int fd = -1;
    if (const int error = srmos::openLockFile(path, create, &fd)) return CKaError(error);
    srmos::FileIdentity locked;
    int error = srmos::identifyFile(fd, &locked);
    if (error == 0 && !locked.regular) error = EINVAL;
    if (error == 0) error = srmos::lockFile(fd, timeoutMs);
    srmos::FileIdentity named;
    if (error == 0 && srmos::identifyPath(path, &named) == 0 && named.device == locked.device &&
        named.inode == locked.inode) {
      fd_ = fd;
      path_ = path;
      return CKaError();
    }
    srmos::closeFile(fd);
    if (error != 0) return CKaError(error);
    if (!create) return CKaError(ENOENT);
  }
  return CKaError(EAGAIN);
}

void CKaFileLock::Unlock() {
  if (fd_ < 0) return;
  srmos::closeFile(fd_);
  fd_ = -1;
}

// Only a holder removes the file, so while the lock is held path names the file locked, unless
// someone else removed or replaced it: then it is left to whoever holds it now.
void CKaFileLock::UnlockAndRemove() {
  if (fd_ < 0) return;
  // A file that cannot be removed only stays for the next holder.
  if (StillNamesLockedFile()) srmos::removeFile(path_);
  Unlock();
}

bool CKaFileLock::StillNamesLockedFile() const {
  if (fd_ < 0) return false;
  srmos::FileIdentity locked;
  srmos::FileIdentity named;
  return srmos::identifyFile(fd_, &locked) == 0 && srmos::identifyPath(path_, &named) == 0 &&
         named.device == locked.device && named.inode == locked.inode;
}

CKaError CKaUTFOSAPI::remove(const char* path) {
  if (path == nullptr) return CKaError(EINVAL);
  return resultOf(srmos::removeFile(path));
}

CKaError CKaUTFOSAPI::rename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return CKaError(EINVAL);
  return resultOf(srmos::renameFile(from, to));
}
