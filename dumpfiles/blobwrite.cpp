// Dump files: writing a blob. The blob is checked whole, then converted and written in pieces to
// a temporary file that no one else can have made or planted, forced to disk, renamed over its
// name and the directory forced to disk; only then, under the directory's lock, are earlier
// jobs pruned.
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "dumpfiles/dirlock.h"
#include "dumpfiles/names.h"
#include "dumpfiles/oplines.h"
#include "host/platforminfo.h"
#include "os/os.h"
#include "srm/dumpfiles.h"

namespace {

using srm_detail::logFailure;
using srm_detail::logFileFailure;

constexpr char kDumpXMLBlob[] = "CDumpFile::dumpXMLBlob";
// What a failed write or sync of the temporary says of the dump file.
constexpr char kWriteFailed[] = "Failed to write dump to file";

constexpr int kTemporaryNameAttempts = 16;
// A piece of the blob converted at a time: at most 4 bytes of UTF-8 a unit, so 1 MiB.
constexpr std::size_t kPieceUnits = std::size_t{256} * 1024;
constexpr std::size_t kPieceBytes = 4 * kPieceUnits;
constexpr std::size_t kRandomTokenBytes = 8;
// The permission bits that [SRM] DumpFileMode may give.
constexpr unsigned long kMostFileMode = 0777;

// A unit of a blob that the UTF-8 text of XML cannot hold.
struct RefusedUnit {
  enum Kind { kNul, kSurrogate, kAboveRange };
  std::size_t at;
  std::uint32_t value;
  Kind kind;
};

// The unit at i as the 32 bits of its value, whatever the sign of wchar_t (clang-tidy takes it
// for a char).
std::uint32_t unitAt(const wchar_t* text, std::size_t i) {
  return static_cast<std::uint32_t>(text[i]);  // NOLINT(bugprone-signed-char-misuse)
}

// Whether a unit may stand alone: 1 to U+D7FF or U+E000 to U+10FFFF. Without a branch, so that
// a loop of it becomes vector code.
bool plainUnit(std::uint32_t unit) {
  return (static_cast<unsigned>(unit - 1u < 0xD7FFu) |
          static_cast<unsigned>(unit - 0xE000u < 0x102000u)) != 0;
}

// Walks text from at to at least end unit by unit: answers the first refused unit, or sets at
// to where the walk ended (past end when a pair ends there).
std::optional<RefusedUnit> walkUnits(const wchar_t* text, std::size_t size, std::size_t end,
                                     std::size_t& at) {
  for (; at < end; ++at) {
    const std::uint32_t unit = unitAt(text, at);
    if (plainUnit(unit)) continue;
    if (unit == 0) return RefusedUnit{at, unit, RefusedUnit::kNul};
    if (unit > 0x10FFFF) return RefusedUnit{at, unit, RefusedUnit::kAboveRange};
    if (unit <= 0xDBFF && at + 1 < size) {
      const std::uint32_t next = unitAt(text, at + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        ++at;
        continue;
      }
    }
    return RefusedUnit{at, unit, RefusedUnit::kSurrogate};
  }
  return std::nullopt;
}

// The first NUL, unpaired surrogate or value above U+10FFFF (a negative unit too). Blocks of
// units are checked with no branch a unit; only a block that holds a unit that is not plain (a
// surrogate pair, as a rule) is walked unit by unit.
std::optional<RefusedUnit> firstRefusedUnit(const std::wstring& blob) {
  constexpr std::size_t kBlock = 64;
  const wchar_t* const text = blob.data();
  const std::size_t size = blob.size();
  std::size_t at = 0;
  while (size - at >= kBlock) {
    unsigned plain = 1;
    for (std::size_t i = 0; i < kBlock; ++i) {
      plain &= static_cast<unsigned>(plainUnit(unitAt(text, at + i)));
    }
    if (plain != 0) {
      at += kBlock;
    } else if (auto refused = walkUnits(text, size, at + kBlock, at)) {
      return refused;
    }
  }
  return walkUnits(text, size, size, at);
}

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// What a temporary file's name carries to keep writers apart: process, thread and a count, and
// random bits from the kernel, so that no one can know the name before the writer makes it.
int temporaryToken(std::string* token) {
  static std::atomic<std::uint64_t> counter{0};
  unsigned char random[kRandomTokenBytes];
  if (const int error = srmos::randomBytes(random, sizeof random)) return error;
  char hex[2 * kRandomTokenBytes + 1];
  for (std::size_t i = 0; i < sizeof random; ++i) {
    std::snprintf(hex + 2 * i, 3, "%02x", static_cast<unsigned>(random[i]));
  }
  *token = std::to_string(srmos::processId()) + "." + std::to_string(srmos::currentThreadId()) +
           "." + std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + "." + hex;
  return 0;
}

bool sameFile(const srmos::FileIdentity& a, const srmos::FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// A blob's temporary file in a directory held open. It is made anew (O_EXCL, never through a
// symbolic link) and held locked through a descriptor of its own while its writer lives, so that
// a prune takes it for an abandoned one only once its writer is gone. It is removed when it
// goes out of scope, unless it was renamed.
class BlobTemporary {
 public:
  explicit BlobTemporary(int directoryFd) : directoryFd_(directoryFd) {}
  BlobTemporary(const BlobTemporary&) = delete;
  BlobTemporary& operator=(const BlobTemporary&) = delete;
  ~BlobTemporary() {
    if (fd_ >= 0) srmos::closeWrittenFile(fd_);
    if (!name_.empty() && !renamed_) srmos::removeAt(directoryFd_, name_);
    if (lockFd_ >= 0) srmos::closeFile(lockFd_);
  }

  // Makes the temporary of the dump file name; answers 0 or the error of the last attempt.
  int create(const std::string& dumpName) {
    int error = EEXIST;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      std::string token;
      if ((error = temporaryToken(&token)) != 0) return error;
      const std::string name = srm_detail::dumpFileTemporaryName(dumpName, token);
      tried_ = name;
      srmos::FileOpenFlags flags;
      flags.write = true;
      flags.create = true;
      flags.exclusive = true;
      if ((error = srmos::openFileAt(directoryFd_, name, flags, 0666, &fd_)) != 0) {
        fd_ = -1;
        if (error == EEXIST) continue;  // planted, or another writer's: a name of its own
        return error;
      }
      name_ = name;
      error = lockIt();
      if (error == 0) return 0;
      // A prune took it for an abandoned one before it was locked: that prune removes it.
      srmos::closeWrittenFile(fd_);
      fd_ = -1;
      if (lockFd_ >= 0) srmos::closeFile(lockFd_);
      lockFd_ = -1;
      if (error != EWOULDBLOCK && error != ENOENT) {
        srmos::removeAt(directoryFd_, name_);
        name_.clear();
        return error;
      }
      name_.clear();
    }
    return error;
  }

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  // The name of the last attempt, made or not.
  const std::string& tried() const { return tried_; }
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return srmos::closeWrittenFile(fd);
  }
  void renamed() { renamed_ = true; }

 private:
  // Locks the file just made through a second descriptor and makes sure that its name still
  // names it; ENOENT when a prune removed it meanwhile, EWOULDBLOCK while a prune holds it.
  int lockIt() {
    srmos::FileOpenFlags flags;
    flags.read = true;
    flags.nonBlocking = true;
    if (const int error = srmos::openFileAt(directoryFd_, name_, flags, 0, &lockFd_)) {
      lockFd_ = -1;
      return error == ELOOP ? ENOENT : error;
    }
    srmos::FileIdentity written;
    srmos::FileIdentity locked;
    srmos::FileIdentity named;
    int error = srmos::identifyFile(fd_, &written);
    if (error == 0) error = srmos::identifyFile(lockFd_, &locked);
    if (error == 0 && !sameFile(written, locked)) error = ENOENT;
    if (error == 0) error = srmos::lockFile(lockFd_, 0);
    if (error == 0) error = srmos::identifyAt(directoryFd_, name_, &named);
    if (error == 0 && !sameFile(written, named)) error = ENOENT;
    return error;
  }

  int directoryFd_;
  int fd_ = -1;
  int lockFd_ = -1;
  std::string name_;
  std::string tried_;
  bool renamed_ = false;
};

// The directory of a write, held open for the temporary, the rename and the sync.
class OpenDirectory {
 public:
  explicit OpenDirectory(const std::string& path) {
    if ((error_ = srmos::openDirectoryPath(path, &fd_)) != 0) fd_ = -1;
  }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  ~OpenDirectory() {
    if (fd_ >= 0) srmos::closeFile(fd_);
  }
  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// [SRM] DumpFileMode, the permission bits of new dump files; none: the umask decides.
std::optional<unsigned> configuredFileMode(EvDebug& log) {
  unsigned long mode = 0;
  if (HXPlatformInfo().getOctal("SRM", "DumpFileMode", &mode, kMostFileMode) == 0) {
    return std::nullopt;
  }
  log.DebugLvl("CDumpFile::getDumpFileMode", 4, "Loaded DumpFileMode [%04lo]", mode);
  return static_cast<unsigned>(mode);
}

// Says at -1 which exception ended an operation, unless the line itself finds no memory.
void sayException(EvDebug& log, const char* function, const char* what, const std::string& path) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    try {
      log.DebugLvl(function, -1, "Not enough memory to %s [%s]", what, path.c_str());
    } catch (...) {  // the line itself found no memory
    }
  } catch (const std::exception& e) {
    try {
      log.DebugLvl(function, -1, "Exception [%s] while trying to %s [%s]", e.what(), what,
                   path.c_str());
    } catch (...) {
    }
  } catch (...) {
    try {
      log.DebugLvl(function, -1, "Exception while trying to %s [%s]", what, path.c_str());
    } catch (...) {
    }
  }
}

}  // namespace

// No exception leaves: a blob too big for the memory left, say, is a failed write, said before
// the "Exit" line.
bool CDumpFile::dumpXMLBlob(std::wstring blob) {
  try {
    const srm_detail::EnterExitLines lines(log_, kDumpXMLBlob);
    try {
      return dumpBlob(blob);
    } catch (...) {
      sayException(log_, kDumpXMLBlob, "dump xml blob to file",
                   srm_detail::dumpFilePath(directory_.str(), name_.str()));
    }
  } catch (...) {  // the "Enter" line found no memory
  }
  return false;
}

bool CDumpFile::dumpBlob(const std::wstring& blob) {
  if (!usable(kDumpXMLBlob)) return false;
  setName();
  if (!acceptsBlob(blob)) return false;

  const unsigned long limit = getDumpFileLimit();
  if (limit == 0) {
    {
      const srm_detail::DirectoryLock lock(log_, kDumpXMLBlob, directory_);
      pruneToLimit();
      pruneExpiredFailedFiles();
    }
    log_.DebugLvl(kDumpXMLBlob, 2, "Dump Limit = [%d]... XML blob Dumping Not Done",
                  static_cast<int>(limit));
    return true;
  }
  const std::string fullName = getFullName();
  log_.DebugLvl(kDumpXMLBlob, 2, "DUMPFILELIMIT = [%d]... Dumping xml blob size [%d] to file [%s]",
                static_cast<int>(limit), static_cast<int>(blob.size()), fullName.c_str());
  return writeBlob(blob, fullName);
}

// XML text holds no NUL, and a blob that is not UTF-16 has no UTF-8 form: either is refused
// before anything is written or pruned, rather than written cut short or empty.
bool CDumpFile::acceptsBlob(const std::wstring& blob) {
  const std::optional<RefusedUnit> refused = firstRefusedUnit(blob);
  if (!refused) return true;
  switch (refused->kind) {
    case RefusedUnit::kNul:
      log_.DebugLvl(kDumpXMLBlob, -1, "XML blob has a NUL at unit [%zu]. Not dumped to file [%s]",
                    refused->at, getFullName().c_str());
      break;
    case RefusedUnit::kSurrogate:
      log_.DebugLvl(kDumpXMLBlob, -1,
                    "XML blob has an unpaired surrogate 0x%04X at unit [%zu]. Not dumped to file "
                    "[%s]",
                    refused->value, refused->at, getFullName().c_str());
      break;
    case RefusedUnit::kAboveRange:
      log_.DebugLvl(kDumpXMLBlob, -1,
                    "XML blob has a value 0x%X above U+10FFFF at unit [%zu]. Not dumped to file "
                    "[%s]",
                    refused->value, refused->at, getFullName().c_str());
      break;
  }
  return false;
}

// The temporary is written in pieces of kPieceBytes at most, each converted from its part of the
// blob, so that no whole copy of the blob is made. Until the rename and the directory's sync
// have succeeded nothing is pruned: a failure leaves the directory as it was, less the
// temporary.
bool CDumpFile::writeBlob(const std::wstring& blob, const std::string& fullName) {
  const OpenDirectory directory(directory_.str());
  BlobTemporary temporary(directory.fd());
  const int created = directory.error() != 0 ? directory.error() : temporary.create(name_.str());
  if (created != 0) {
    logFileFailure(log_, kDumpXMLBlob, "Error Opening File", fullName, created,
                   directory.error() != 0 || temporary.tried().empty()
                       ? directory_.str()
                       : srm_detail::dumpFilePath(directory_.str(), temporary.tried()));
    return false;
  }
  const std::string temporaryPath = srm_detail::dumpFilePath(directory_.str(), temporary.name());

  // A blob that replaces a file keeps that file's mode; a new one takes [SRM] DumpFileMode.
  srmos::FileIdentity replaced;
  std::optional<unsigned> mode;
  if (srmos::identifyAt(directory.fd(), name_.str(), &replaced) == 0 && replaced.regular) {
    mode = replaced.permissions & 0777;  // never a set-id bit, for a file someone else made
  } else {
    mode = configuredFileMode(log_);
  }
  if (mode) {
    if (const int error = srmos::setFileMode(temporary.fd(), *mode)) {
      logFileFailure(log_, kDumpXMLBlob, "Error Opening File", fullName, error, temporaryPath);
      return false;
    }
  }

  bool complete = true;
  std::size_t total = 0;
  const std::unique_ptr<char[]> piece(new char[kPieceBytes]);
  for (std::size_t at = 0; at < blob.size();) {
    std::size_t units = blob.size() - at < kPieceUnits ? blob.size() - at : kPieceUnits;
    // A surrogate pair is converted whole, in the piece that it starts.
    if (at + units < blob.size() && isHighSurrogate(unitAt(blob.data(), at + units - 1))) --units;
    const std::size_t bytes =
        srmos::wideCharToUTF8(blob.data() + at, units, piece.get(), kPieceBytes);
    at += units;
    std::size_t written = 0;
    const int error =
        bytes == 0 ? EILSEQ : srmos::writeFile(temporary.fd(), piece.get(), bytes, &written);
    total += written;
    if (error != 0) {
      logFileFailure(log_, kDumpXMLBlob, kWriteFailed, fullName, error, temporaryPath);
      complete = false;
      break;
    }
  }
  log_.DebugLvl(kDumpXMLBlob, 2, "Bytes written :: [%u]", static_cast<unsigned int>(total));
  if (complete) {
    if (const int error = srmos::syncFile(temporary.fd())) {
      logFileFailure(log_, kDumpXMLBlob, kWriteFailed, fullName, error, temporaryPath);
      complete = false;
    }
  }
  if (const int error = temporary.close()) {
    logFileFailure(log_, kDumpXMLBlob, "Error Closing file", fullName, error, temporaryPath);
    complete = false;
  }
  if (!complete) return false;

  srm_detail::DirectoryLock lock(log_, kDumpXMLBlob, directory_);
  lock.confirm();
  if (const int error = srmos::renameAt(directory.fd(), temporary.name(), name_.str())) {
    logFailure(log_, kDumpXMLBlob, error, "Error Renaming file [%s] to [%s], ErrorCode :: [%ld]",
               temporaryPath.c_str(), fullName.c_str(), static_cast<long>(error));
    return false;
  }
  temporary.renamed();
  // The blob is in place; until the directory is on disk a power loss may still take it, so
  // nothing earlier goes until it is.
  if (const int error = srmos::syncFile(directory.fd())) {
    logFailure(log_, kDumpXMLBlob, error, "Error Syncing directory [%s], ErrorCode :: [%ld]",
               directory_.c_str(), static_cast<long>(error));
    return false;
  }
  // The blob is dumped whatever befalls the prune now.
  try {
    lock.confirm();
    const std::string written = name_.str();
    pruneToLimit(&written);
    pruneExpiredFailedFiles();
  } catch (...) {
    sayException(log_, kDumpXMLBlob, "prune the dump files of", directory_.str());
  }
  return true;
}
