// Linux answers for files and directories: open, write, sync, close, stat, unlink, rename,
// directory listing, calls on the entries of a directory held open and advisory locks.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "os/os.h"
#include "os/overrides.h"
#include "os/statrecord.h"
#include "os/syscalls.h"

namespace srmos {

// Turns the system's file, directory and lock calls into functions that mostly answer 0 or an
// errno value and hand results back through out-parameters. Nearly all of them first look in the
// override table, and a replacement found there answers instead of the system. openDirectory makes
// a DirectoryStream that owns its DIR until closeDirectory. In between, removeFileAt, renameFileAt
// and syncDirectory work through that open directory's descriptor, so they keep to the same
// directory even if its path is renamed. For locking, openLockFile supplies the descriptor that
// lockFile then waits on.
struct DirectoryStream {
  DIR* dir;
};

namespace {

// open(2)'s flags for what is asked; -1 when neither read nor write is.
int openFlagsOf(const FileOpenFlags& flags) {
  int mode;
  if (flags.read && flags.write) {
    mode = O_RDWR;
  } else if (flags.write) {
    mode = O_WRONLY;
  } else if (flags.read) {
    mode = O_RDONLY;
  } else {
    return -1;
  }
  if (flags.append) mode |= O_APPEND;
  if (flags.create) mode |= O_CREAT;
  if (flags.truncate) mode |= O_TRUNC;
  if (flags.exclusive) mode |= O_EXCL;
  if (flags.nonBlocking) mode |= O_NONBLOCK;
  return mode | O_CLOEXEC;
}

}  // namespace

int openFile(const std::string& path, const FileOpenFlags& flags, unsigned permissions, int* fd) {
  const int mode = openFlagsOf(flags);
  if (mode < 0) return EINVAL;
  const int opened = retryOnInterrupt(
      [&] { return sys::open(path.c_str(), mode, static_cast<mode_t>(permissions)); });
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

int writeFile(int fd, const void* data, std::size_t size, std::size_t* written) {
  const char* next = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = retryOnInterrupt([&] { return sys::write(fd, next + done, size - done); });
    if (n < 0) {
      *written = done;
      return errno;
    }
    if (n == 0) {  // no progress and no error: nothing more will go
      *written = done;
      return EIO;
    }
    done += static_cast<std::size_t>(n);
  }
  *written = done;
  return 0;
}

int syncFile(int fd) {
  return retryOnInterrupt([&] { return sys::fsync(fd); }) == 0 ? 0 : errno;
}

int closeWrittenFile(int fd) {
  // Linux releases the descriptor even when close fails, so it is never retried; EINTR only
  // means that the flush was interrupted, not that the data is lost.
  if (sys::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

int fileTimes(const std::string& path, FileTimes* out) {
  struct stat st;
  if (sys::stat(path.c_str(), &st) != 0) return errno;
  out->modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  out->accessed = static_cast<std::int64_t>(st.st_atim.tv_sec);
  out->statusChanged = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  return 0;
}

int removeFile(const std::string& path) { return sys::unlink(path.c_str()) == 0 ? 0 : errno; }

int renameFile(const std::string& from, const std::string& to) {
  return sys::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int openDirectory(const std::string& path, DirectoryStream** stream) {
  DIR* dir = sys::opendir(path.c_str());
  if (dir == nullptr) return errno;
  *stream = new DirectoryStream{dir};
  return 0;
}

namespace {

EntryType entryTypeOf(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryType::kRegular;
    case DT_DIR:
      return EntryType::kDirectory;
    case DT_LNK:
      return EntryType::kSymlink;
    default:
      return EntryType::kOther;
  }
}

// The type of the entry name of the listed directory, when the listing gave none.
EntryType entryTypeAt(DirectoryStream* stream, const char* name) {
  struct stat st;
  if (sys::fstatat(dirfd(stream->dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryType::kOther;
  }
  if (S_ISREG(st.st_mode)) return EntryType::kRegular;
  if (S_ISDIR(st.st_mode)) return EntryType::kDirectory;
  if (S_ISLNK(st.st_mode)) return EntryType::kSymlink;
  return EntryType::kOther;
}

}  // namespace

int readDirectory(DirectoryStream* stream, const char** name) {
  EntryType ignored;
  return readDirectoryEntry(stream, name, &ignored);
}

int readDirectoryEntry(DirectoryStream* stream, const char** name, EntryType* type) {
  *name = nullptr;
  if (stream == nullptr) return EBADF;
  for (;;) {
    // readdir reports a failure only through errno, so it is cleared first.
    errno = 0;
    const dirent* entry = sys::readdir(stream->dir);
    if (entry == nullptr) return errno;
    const char* entryName = entry->d_name;
    if (entryName[0] == '.' &&
        (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0'))) {
      continue;
    }
    *name = entryName;
    *type =
        entry->d_type == DT_UNKNOWN ? entryTypeAt(stream, entryName) : entryTypeOf(entry->d_type);
    return 0;
  }
}

void closeDirectory(DirectoryStream* stream) {
  if (stream == nullptr) return;
  sys::closedir(stream->dir);
  delete stream;
}

// ---- Entries of a directory held open ------------------------------------------------------

int openDirectoryPath(const std::string& path, int* directoryFd) {
  const int opened = retryOnInterrupt(
      [&] { return sys::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (opened < 0) return errno;
  *directoryFd = opened;
  return 0;
}

int openDirectoryAt(int directoryFd, const std::string& name, int* fd) {
  const int opened = retryOnInterrupt([&] {
    return sys::openat(directoryFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC,
                       0);
  });
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

int makeDirectoryAt(int directoryFd, const std::string& name, unsigned mode) {
  return sys::mkdirat(directoryFd, name.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int openFileAt(int directoryFd, const std::string& name, const FileOpenFlags& flags,
               unsigned permissions, int* fd) {
  const int mode = openFlagsOf(flags);
  if (mode < 0) return EINVAL;
  const int opened = retryOnInterrupt([&] {
    return sys::openat(directoryFd, name.c_str(), mode | O_NOFOLLOW,
                       static_cast<mode_t>(permissions));
  });
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

int identifyAt(int directoryFd, const std::string& name, FileIdentity* out) {
  struct stat st;
  if (sys::fstatat(directoryFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  *out = identityOf(st);
  return 0;
}

int removeAt(int directoryFd, const std::string& name) {
  return sys::unlinkat(directoryFd, name.c_str(), 0) == 0 ? 0 : errno;
}

int removeDirectoryAt(int directoryFd, const std::string& name) {
  return sys::unlinkat(directoryFd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int renameAt(int directoryFd, const std::string& from, const std::string& to) {
  return sys::renameat(directoryFd, from.c_str(), directoryFd, to.c_str()) == 0 ? 0 : errno;
}

int setFileMode(int fd, unsigned permissions) {
  return sys::fchmod(fd, static_cast<mode_t>(permissions)) == 0 ? 0 : errno;
}

int randomBytes(void* out, std::size_t size) {
  auto* next = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t got = retryOnInterrupt([&] { return sys::getrandom(next, size, 0); });
    if (got < 0) return errno;
    next += got;
    size -= static_cast<std::size_t>(got);
  }
  return 0;
}

std::uint32_t effectiveUserId() { return static_cast<std::uint32_t>(sys::geteuid()); }

// ---- Dump-file directories ------------------------------------------------------------------

int removeFileAt(DirectoryStream* directory, const std::string& name) {
  if (directory == nullptr) return EBADF;
  return removeAt(dirfd(directory->dir), name);
}

int renameFileAt(DirectoryStream* directory, const std::string& from, const std::string& to) {
  if (directory == nullptr) return EBADF;
  return renameAt(dirfd(directory->dir), from, to);
}

int syncDirectory(DirectoryStream* directory) {
  if (directory == nullptr) return EBADF;
  const int fd = dirfd(directory->dir);
  return retryOnInterrupt([&] { return sys::fsync(fd); }) == 0 ? 0 : errno;
}

int listingDescriptor(const DirectoryStream* directory) {
  return directory == nullptr ? -1 : dirfd(directory->dir);
}

int openLockFile(const std::string& path, bool create, int* fd) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
  const int opened = retryOnInterrupt([&] { return sys::open(path.c_str(), flags, 0644); });
  if (opened < 0) return errno;
  *fd = opened;
  return 0;
}

namespace {

// flock has no timed wait, so a wait is tries with pauses that grow from firstPauseNs to 16 ms:
// short against the holders' hold, few against a long wait.
int takeLock(int fd, int operation, int timeoutMs, long firstPauseNs) {
  const std::int64_t deadline = monotonicMilliseconds() + std::max(timeoutMs, 0);
  long pauseNs = firstPauseNs;
  for (;;) {
    if (retryOnInterrupt([&] { return sys::flock(fd, operation | LOCK_NB); }) == 0) return 0;
    if (errno != EWOULDBLOCK) return errno;
    if (timeoutMs <= 0) return EWOULDBLOCK;
    const std::int64_t left = deadline - monotonicMilliseconds();
    if (left <= 0) return ETIMEDOUT;
    timespec pause{0, std::min(pauseNs, static_cast<long>(left) * 1000000)};
    retryOnInterrupt([&] { return sys::nanosleep(&pause, &pause); });
    pauseNs = std::min(pauseNs * 2, 16000000L);
  }
}

}  // namespace

int lockFile(int fd, int timeoutMs) { return takeLock(fd, LOCK_EX, timeoutMs, 1000000); }

int lockFileBriefly(int fd, bool shared, int timeoutMs) {
  return takeLock(fd, shared ? LOCK_SH : LOCK_EX, timeoutMs, 20000);
}

int unlockFile(int fd) {
  return retryOnInterrupt([&] { return sys::flock(fd, LOCK_UN); }) == 0 ? 0 : errno;
}

}  // namespace srmos
