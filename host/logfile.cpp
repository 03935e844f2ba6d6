// The debug log's file: its opening, the once-a-second looks at what its path names, its
// rotation, the look at its end and the line break that ends a torn line, and the writes of the
// batches that the queue hands it, with the lines that a failure drops counted and said.
//
// Everything here runs on the thread that holds the writer's role (host/logqueue.cpp), and
// touches g_log.writer alone besides failureReported and homeGeneration.
#include "host/internal/logfile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/internal/home.h"
#include "host/internal/logline.h"
#include "host/internal/logstate.h"
#include "host/internal/warnings.h"
#include "host/platforminfo.h"
#include "os/os.h"

namespace srmhost::logwriter {
namespace {

constexpr std::int64_t kRetryIntervalMs = 1000;  // between attempts to open the log
constexpr std::int64_t kCheckIntervalMs = 1000;  // between looks at what log/srm.log names
constexpr int kStallTimeoutMs = 1000;            // a pipe that takes nothing for this long
constexpr int kLockWaitMs = 1000;  // the longest wait for the rotation lock of another process
constexpr int kMostWriteLockWaitSeconds = 10;  // for the write lock, while its holder writes
// The end of the file is looked at before a write once this long has passed since the last look,
// or after this many writes without one (see endsInsideALine).
constexpr std::uint64_t kEndLookIntervalUs = 10;
constexpr int kMostWritesWithoutALook = 64;
// A process that has seen another's lines in the log writes under the write lock for this long
// after (see endsInsideALine).
constexpr std::int64_t kSharedForMs = 1000;
// A write of several pages by a process that has not written for kSharedForMs waits this long,
// holding the write lock, before its look at the end (see endsInsideALine).
constexpr auto kNewcomersPause = std::chrono::microseconds(100);
// The most looks at an end inside a line that writes of other processes keep moving (see
// looksInsideALine).
constexpr int kMostEndLooks = 8;
// A write of more than this many bytes takes several pages of the file, and a kill can cut it
// short at any of their boundaries.
constexpr std::size_t kPageBytes = 4096;
// The size is looked at whenever the process has written this share of [Log] MaxSizeMB since
// the last look, so that a rotated log holds little more than its maximum.
constexpr std::int64_t kSizeLooksPerMaximum = 64;
constexpr unsigned long kDefaultMaxSizeMB = 50;
constexpr unsigned long kDefaultKeep = 5;
constexpr std::int64_t kBytesPerMB = std::int64_t{1024} * 1024;
constexpr char kLogName[] = "srm.log";
constexpr char kLockName[] = "srm.log.lock";

[[gnu::cold, gnu::noinline]] void reportFailureOnce(const char* what, const std::string& path,
                                                    int error) {
  if (g_log.failureReported.exchange(true)) return;
  if (error == ELOOP) {
    std::fprintf(stderr,
                 "srmhost: cannot %s the debug log: %s is a symbolic link, which the host does "
                 "not follow; its lines are dropped\n",
                 what, path.c_str());
    return;
  }
  std::fprintf(stderr, "srmhost: cannot %s the debug log %s: %s; its lines are dropped\n", what,
               path.c_str(), srmos::errorText(error).c_str());
}

// Counts lines that a failure kept from the file, and says the failure once; a home that may
// not be used (path empty) was said already where it was chosen.
[[gnu::cold, gnu::noinline]] void dropLines(std::uint64_t count, const char* what,
                                            const std::string& path, int error) {
  if (path.empty()) {
    g_log.failureReported.store(true);
  } else {
    reportFailureOnce(what, path, error);
  }
  if (count == 0) return;
  DroppedLines& dropped = g_log.writer.dropped;
  const srmos::WallTime now = srmos::wallClock();
  if (dropped.count == 0) dropped.first = now;
  dropped.last = now;
  dropped.count += count;
  dropped.action = path.empty() ? "" : what;
  if (dropped.path != path) dropped.path = path;
  dropped.error = error;
}

void closeLog(LogFile& file) {
  for (int* fd : {&file.fd, &file.readFd, &file.folderFd}) {
    if (*fd >= 0) srmos::closeFile(*fd);
    *fd = -1;
  }
}

}  // namespace

// A new home: its log is another, where the lines dropped before do not belong.
[[gnu::cold, gnu::noinline]] void forgetLog(LogFile& file, std::uint64_t home) {
  closeLog(file);
  g_log.writer.dropped = DroppedLines();
  file.home = home;
  file.nextOpenAttempt = 0;
  file.breakOwed = false;
  file.lockBusy = false;
}

namespace {

unsigned long logNumber(const char* key, unsigned long fallback) {
  unsigned long value = fallback;
  HXPlatformInfo().getNumber("Log", key, &value);
  return value;
}

void readMaxSize(LogFile& file) {
  file.maxSize = static_cast<std::int64_t>(logNumber("MaxSizeMB", kDefaultMaxSizeMB)) * kBytesPerMB;
}

// Opens <home>/log, made 0755 when absent. Answers ELOOP when it is a symbolic link.
int openLogFolder(LogFile& file, const std::string& home) {
  int homeFd = -1;
  int error = openHostHome(home, &homeFd);
  if (error != 0) return error;
  error = srmos::makeDirectoryAt(homeFd, "log", 0755);
  if (error == 0 || error == EEXIST) error = srmos::openDirectoryAt(homeFd, "log", &file.folderFd);
  srmos::FileIdentity entry;
  if (error == ENOTDIR && srmos::identifyAt(homeFd, "log", &entry) == 0 && entry.symlink) {
    error = ELOOP;
  }
  srmos::closeFile(homeFd);
  if (error == 0 && (error = srmos::identifyFile(file.folderFd, &file.folderIdentity)) != 0) {
    closeLog(file);
  }
  return error;
}

// Opens log/srm.log (created 0644) in the log folder, neither following a symbolic link at
// either, and a descriptor that reads its end.
int openPath(LogFile& file, std::int64_t now) {
  if (now < file.nextOpenAttempt) return file.openError;
  const std::string home = hostHome();
  file.directory = home + "/log";
  file.path = file.directory + "/" + kLogName;
  int error = openLogFolder(file, home);
  // A home that may not be used was said where it was refused.
  file.failedAt = home.empty() || (error == EPERM && file.folderFd < 0) ? std::string()
                  : error != 0                                          ? file.directory
                                                                        : file.path;
  if (error == 0) {
    srmos::FileOpenFlags flags;
    flags.write = true;
    flags.append = true;
    flags.create = true;
    flags.nonBlocking = true;  // a FIFO without a reader does not hold the caller up
    error = srmos::openFileAt(file.folderFd, kLogName, flags, 0644, &file.fd);
    if (error == 0 && (error = srmos::identifyFile(file.fd, &file.identity)) != 0) {
      srmos::closeFile(file.fd);
      file.fd = -1;
    }
    if (error != 0) closeLog(file);
  }
  if (error != 0) {
    file.nextOpenAttempt = now + kRetryIntervalMs;
    file.openError = error;
    return error;
  }
  if (file.identity.regular && srmos::reopenForReading(file.fd, &file.readFd) != 0) {
    file.readFd = -1;  // its end is then unknown before every write
  }
  file.nextCheck = now + kCheckIntervalMs;
  file.nextOpenAttempt = 0;
  file.openError = 0;
  file.linesSinceCheck = 0;
  file.bytesSinceSizeLook = 0;
  file.expectedEnd = -1;
  file.breakOwed = false;
  readMaxSize(file);
  return 0;
}

bool sameFile(const srmos::FileIdentity& a, const srmos::FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

void warnRotation(const std::string& what, const std::string& path, int error) {
  if (error == ELOOP) {
    warnOnce(path +
             " is a symbolic link, which the host does not follow; the debug log is not "
             "rotated");
    return;
  }
  warnOnce("cannot " + what + " " + path + ": " + srmos::errorText(error) +
           "; the debug log is not rotated");
}

// srm.log becomes srm.log.1, srm.log.1 becomes srm.log.2 and so on up to srm.log.<keep>,
// which the one before it replaces. Only files that exist move: the first number missing
// ends the chain, so that a large keep costs nothing until there are that many files. Every
// name is taken in the folder held open, and a symbolic link among them stops the rotation.
void shiftLogs(const LogFile& file, unsigned long keep) {
  const int folder = file.folderFd;
  if (keep == 0) {
    if (const int error = srmos::removeAt(folder, kLogName); error != 0 && error != ENOENT) {
      warnRotation("remove", file.path, error);
    }
    return;
  }
  const auto numbered = [](unsigned long n) {
    return std::string(kLogName) + "." + std::to_string(n);
  };
  unsigned long present = 0;  // srm.log.1 to srm.log.<present> exist
  while (present < keep) {
    srmos::FileIdentity entry;
    const int error = srmos::identifyAt(folder, numbered(present + 1), &entry);
    if (error == ENOENT) break;
    const std::string path = file.directory + "/" + numbered(present + 1);
    if (error != 0 || entry.symlink) {
      warnRotation("look at", path, error != 0 ? error : ELOOP);
      return;
    }
    ++present;
  }
  for (unsigned long n = std::min(present, keep - 1); n >= 1; --n) {
    if (const int error = srmos::renameAt(folder, numbered(n), numbered(n + 1)); error != 0) {
      warnRotation("rename", file.directory + "/" + numbered(n), error);
      return;
    }
  }
  if (const int error = srmos::renameAt(folder, kLogName, numbered(1)); error != 0) {
    warnRotation("rename", file.path, error);
  }
}

// Rotates under the lock file, so that two processes never rotate at once; a process that
// finds the file already rotated by another when it gets the lock only follows. The lock is
// waited for a second at most, and after a wait that ran out only tried until it is had again
// (its holder may be stopped for good): the log is then written on unrotated.
void rotate(LogFile& file) {
  const std::string lockPath = file.directory + "/" + kLockName;
  srmos::FileOpenFlags flags;
  flags.read = true;
  flags.create = true;
  flags.nonBlocking = true;
  int lock = -1;
  int error = srmos::openFileAt(file.folderFd, kLockName, flags, 0644, &lock);
  if (error != 0) {
    warnRotation("open", lockPath, error);
    return;
  }
  error = srmos::lockFile(lock, file.lockBusy ? 0 : kLockWaitMs);
  if (error == ETIMEDOUT || error == EWOULDBLOCK) {
    file.lockBusy = true;
    warnOnce("another process holds " + lockPath +
             " for longer than a second; the debug log is written on without rotating it");
  } else if (error != 0) {
    warnRotation("lock", lockPath, error);
  } else {
    file.lockBusy = false;
    srmos::FileIdentity atPath;
    if (srmos::identifyAt(file.folderFd, kLogName, &atPath) == 0 &&
        sameFile(atPath, file.identity)) {
      shiftLogs(file, logNumber("Keep", kDefaultKeep));
    }
  }
  srmos::closeFile(lock);
}

bool pastMaxSize(const LogFile& file, std::int64_t size) {
  return file.identity.regular && file.maxSize != 0 && size >= file.maxSize;
}

// Rotates the log and opens log/srm.log again.
int rotateAndOpenAgain(LogFile& file, std::int64_t now) {
  rotate(file);
  closeLog(file);
  file.nextOpenAttempt = 0;
  return openPath(file, now);
}

// Opens log/srm.log and rotates it first when it is past [Log] MaxSizeMB, so that a process
// that lives less than a second rotates too.
[[gnu::cold, gnu::noinline]] int openLog(LogFile& file, std::int64_t now) {
  if (const int error = openPath(file, now); error != 0) return error;
  if (!pastMaxSize(file, file.identity.size)) return 0;
  return rotateAndOpenAgain(file, now);
}

// Closes the file and opens log/srm.log again, at once even after a failed attempt.
int closeAndOpenAgain(LogFile& file, std::int64_t now) {
  closeLog(file);
  file.nextOpenAttempt = 0;
  return openLog(file, now);
}

// Lines written to a file that was deleted since are lost with it (a rename keeps them in the
// renamed file): said once for each time it is found.
void sayLinesLostWithADeletedFile(const LogFile& file, std::uint64_t lines) {
  srmos::FileIdentity old;
  if (lines == 0 || srmos::identifyFile(file.fd, &old) != 0 || old.links != 0) return;
  std::fprintf(stderr,
               "srmhost: the debug log %s was deleted while open; the %llu %s written since the "
               "last look at it, at most a second before, went to the deleted file\n",
               file.path.c_str(), static_cast<unsigned long long>(lines),
               lines == 1 ? "line" : "lines");
}

// Once a second: follows log/srm.log to a new file when it or its folder was renamed or
// deleted, and rotates it when it has grown past [Log] MaxSizeMB.
[[gnu::noinline]] int checkPath(LogFile& file, std::int64_t now) {
  file.nextCheck = now + kCheckIntervalMs;
  const std::uint64_t lines = file.linesSinceCheck;
  file.linesSinceCheck = 0;
  readMaxSize(file);
  srmos::FileIdentity folder;
  srmos::FileIdentity atPath;
  int error = srmos::identifyPath(file.directory, &folder);
  bool moved =
      error == ENOENT || error == ENOTDIR || (error == 0 && !sameFile(folder, file.folderIdentity));
  if (!moved) {
    error = srmos::identifyAt(file.folderFd, kLogName, &atPath);
    moved = error == ENOENT || (error == 0 && !sameFile(atPath, file.identity));
  }
  if (moved) {
    sayLinesLostWithADeletedFile(file, lines);
    return closeAndOpenAgain(file, now);
  }
  if (error != 0 || !pastMaxSize(file, atPath.size)) return 0;
  return rotateAndOpenAgain(file, now);
}

// Between the looks at the path: the size of the open file, once the process has written a
// share of the maximum since the last look (a file that another process rotated since is
// followed, not rotated again).
[[gnu::noinline]] int lookAtSize(LogFile& file, std::int64_t now) {
  file.bytesSinceSizeLook = 0;
  srmos::FileIdentity open;
  if (srmos::identifyFile(file.fd, &open) != 0 || !pastMaxSize(file, open.size)) return 0;
  return rotateAndOpenAgain(file, now);
}

// --- Writes --------------------------------------------------------------------------------

// Where a write has got to: a line of the batch and the bytes of it already written.
struct Position {
  std::size_t line = 0;
  std::size_t offset = 0;
};

// The pieces that one write takes: from `at` up to the line `end`, the first one less what of
// it is already written.
[[gnu::noinline]] const std::vector<srmos::DataPiece>& somePieces(
    const std::vector<srmos::DataPiece>& lines, Position at, std::size_t end) {
  std::vector<srmos::DataPiece>& pieces = g_log.writer.pieces;
  pieces.assign(lines.begin() + static_cast<std::ptrdiff_t>(at.line),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
  pieces[0].data = static_cast<const char*>(pieces[0].data) + at.offset;
  pieces[0].size -= at.offset;
  return pieces;
}

const std::vector<srmos::DataPiece>& piecesFrom(const std::vector<srmos::DataPiece>& lines,
                                                Position at, std::size_t end) {
  if (at.line == 0 && at.offset == 0 && end == lines.size()) return lines;  // all of them
  return somePieces(lines, at, end);
}

void advance(const std::vector<srmos::DataPiece>& lines, Position* at, std::size_t bytes) {
  while (bytes > 0) {
    const std::size_t left = lines[at->line].size - at->offset;
    if (bytes < left) {
      at->offset += bytes;
      return;
    }
    bytes -= left;
    ++at->line;
    at->offset = 0;
  }
}

constexpr int kShortWrite = -1;  // a regular file took part of a write, without an error

// Writes lines[at, end) and advances `at` by what the file took, which *taken adds up. A
// regular file that takes part of it is full: the rest is not tried, since another process's
// line could land before it. A pipe is waited for and given the rest.
int writeRange(LogFile& file, const std::vector<srmos::DataPiece>& lines, Position* at,
               std::size_t end, std::int64_t* taken) {
  while (at->line < end) {
    const auto& pieces = piecesFrom(lines, *at, end);
    std::size_t written = 0;
    int error = srmos::writeVector(file.fd, pieces.data(), pieces.size(), &written);
    advance(lines, at, written);
    *taken += static_cast<std::int64_t>(written);
    if (at->line == end) return 0;
    if (error == 0 && written == 0) error = EIO;
    if (file.identity.regular) return error != 0 ? error : kShortWrite;
    if (error == 0 || error == EAGAIN) error = srmos::waitUntilWritable(file.fd, kStallTimeoutMs);
    if (error != 0) return error;
  }
  return 0;
}

// The end of the lines to give the file in one write from line `start`: all of them for a
// regular file; for a pipe, as many whole lines as it takes at once without splitting or
// mixing them with another writer's, or one longer line alone.
std::size_t writeEnd(const LogFile& file, const std::vector<srmos::DataPiece>& lines,
                     std::size_t start) {
  const std::size_t most = std::min(lines.size(), start + srmos::kMaxPiecesPerWrite);
  if (file.identity.regular) return most;
  std::size_t end = start + 1;
  std::size_t bytes = lines[start].size;
  while (end < most && bytes + lines[end].size <= srmos::kPipeAtomicWrite) {
    bytes += lines[end++].size;
  }
  return end;
}

// What a batch holds besides the lines logged: a line break that ends a torn line, then the
// notice of dropped lines; the count lines that were logged follow them.
struct Batch {
  std::size_t count = 0;
  std::size_t notice = SIZE_MAX;  // the notice's place in the batch; SIZE_MAX: none
  bool insideALine = false;       // the file ended inside a line before the write
  std::int64_t end = -1;          // where the file ended before the write; -1: unknown
};

// After a failed or short write that left the batch at `at`, the file having taken `taken` bytes
// of it: the lines not written are dropped and counted, and the failure is said once; a line torn
// by it is ended with a line break at once where the target takes one, else by the next write.
[[gnu::cold, gnu::noinline]] void dropTheRest(LogFile& file,
                                              const std::vector<srmos::DataPiece>& lines,
                                              const Batch& batch, Position at, std::int64_t taken,
                                              int error) {
  bool tornHere = at.offset > 0;
  if (tornHere) {
    const srmos::DataPiece lineBreak{"\n", 1};
    std::size_t written = 0;
    const int breakError = srmos::writeVector(file.fd, &lineBreak, 1, &written);
    if (breakError == 0 && written == 1) {
      ++taken;
      tornHere = false;
    } else if (error == kShortWrite) {
      // A short write gives no reason; a break that failed after it does (a full disk, say).
      error = breakError != 0 ? breakError : EIO;
    }
  }
  if (error == kShortWrite) error = EIO;
  // Nothing taken leaves the file ending where it did; a prefix written ends a line there.
  file.breakOwed = taken == 0 ? batch.insideALine : tornHere;
  file.expectedEnd = batch.end >= 0 ? batch.end + taken : -1;
  file.bytesSinceSizeLook += taken;
  const std::size_t prefix = lines.size() - batch.count;
  const std::size_t whole = at.line > prefix ? at.line - prefix : 0;
  file.linesSinceCheck += whole;
  dropLines(batch.count - whole, "write", file.path, error);
}

// Writes whole lines; after a failure, drops the rest (see dropTheRest).
void writeLines(LogFile& file, const std::vector<srmos::DataPiece>& lines, const Batch& batch) {
  Position at;
  std::int64_t taken = 0;
  int error = 0;
  while (at.line < lines.size() && error == 0) {
    error = writeRange(file, lines, &at, writeEnd(file, lines, at.line), &taken);
  }
  DroppedLines& dropped = g_log.writer.dropped;
  if (batch.notice != SIZE_MAX && at.line > batch.notice) dropped.count = 0;  // it was said
  if (error != 0) {
    dropTheRest(file, lines, batch, at, taken, error);
    return;
  }
  file.linesSinceCheck += batch.count;
  file.bytesSinceSizeLook += taken;
  file.expectedEnd = batch.end >= 0 ? batch.end + taken : -1;
  file.breakOwed = false;
  if (g_log.failureReported.load(std::memory_order_relaxed)) g_log.failureReported.store(false);
}

// Where the file ends and whether that is inside a line, by a look at the file itself. An end
// inside a line may be the visible part of a write that another process has under way: such a
// write is waited for and the end looked at again, as long as a write moves it (a few times at
// most). An end inside a line that no write moves is a torn fragment.
[[gnu::noinline]] bool looksInsideALine(const LogFile& file, std::int64_t* end) {
  if (srmos::fileEnd(file.fd, end) != 0) {
    *end = -1;
    return file.expectedEnd < 0 || file.breakOwed;  // unknown: a break at worst is an empty line
  }
  if (*end == file.expectedEnd) return file.breakOwed;
  for (int look = 0; look < kMostEndLooks; ++look) {
    if (*end == 0) return false;
    char last = '\n';
    if (file.readFd < 0 || srmos::readByteAt(file.readFd, *end - 1, &last) != 0) return true;
    if (last == '\n') return false;
    std::int64_t after = -1;
    if (srmos::waitForWriteUnderWay(file.fd) != 0 || srmos::fileEnd(file.fd, &after) != 0) {
      *end = -1;
      return true;
    }
    if (after == *end) return true;
    *end = after;
  }
  return true;
}

// Takes the log's write lock (the flock of the file, which every process's descriptor of it
// shares). It is waited for while its holder writes (a write that the kernel holds back while the
// disk catches up may take seconds): until the file has not grown for a second, ten seconds at
// most. After a wait that ran out it is only tried until it is had again, since its holder may
// be stopped for good. Answers whether it is held.
[[gnu::noinline]] bool lockForWrite(LogFile& file, bool shared) {
  if (file.writeLockBusy) {
    file.writeLockBusy = srmos::lockFileBriefly(file.fd, shared, 0) != 0;
    return !file.writeLockBusy;
  }
  std::int64_t size = -1;
  srmos::fileEnd(file.fd, &size);
  int error = 0;
  for (int second = 0; second < kMostWriteLockWaitSeconds; ++second) {
    if ((error = srmos::lockFileBriefly(file.fd, shared, kLockWaitMs)) == 0) return true;
    std::int64_t now = -1;
    if (error != ETIMEDOUT || srmos::fileEnd(file.fd, &now) != 0 || now == size) break;
    size = now;
  }
  file.writeLockBusy = true;
  if (error == ETIMEDOUT) {
    warnOnce("another process holds the write lock of " + file.path +
             " without writing; the debug log is written without it");
  } else {
    warnOnce("cannot take the write lock of " + file.path + ": " + srmos::errorText(error) +
             "; the debug log is written without it");
  }
  return false;
}

bool looksUnderTheWriteLock(LogFile& file, bool severalPages, bool quiet, std::int64_t nowMs,
                            std::int64_t* end, bool* locked);

// Whether a regular file ends inside a line, as after a failure or a kill it may, and where it
// ends (-1: unknown). *locked says whether the log's write lock was taken for the write, which
// releases it.
//
// The end is looked at when it is not where this process's last write left it: another
// process wrote since, or one was killed in the middle of a write (the kernel stops it at a
// page boundary), or met a full disk. An end inside a line may also be the visible part of a
// write that another process has under way, which the kernel makes visible page by page: such
// a write is waited for, and a line break written after it would leave an empty line, never
// split it. An end that stays inside a line after the wait is ended with a line break: a rare
// empty line rather than a line joined to another.
//
// A look cannot stop a write that another process begins just after it, and that may then be
// cut short before this write. So a write of more than a page, which a kill can cut short,
// holds the write lock exclusively, and a process that has seen another process's lines in
// the log within the last second looks and writes holding it shared. A process that writes
// alone takes no lock; a process that has not written for that second may come upon one that
// has just looked, unlocked, so its write of several pages waits a moment, with the lock held,
// before it looks: the other process's line lands first.
//
// A look costs a system call, as much as a tenth of a line's write: a process that writes alone
// and again within kEndLookIntervalUs of its last look (and within kMostWritesWithoutALook
// writes) takes the file to end where it left it, on the line break of its last write. That
// interval is measured on the wall clock that the line's time was read from, which a line costs
// anyway: a clock set back since the look, or forward past the interval, makes the look due.
// nowMs is the monotonic clock of the once-a-second looks, wallUs the wall clock.
bool endsInsideALine(LogFile& file, bool severalPages, std::int64_t nowMs, std::int64_t wallUs,
                     std::int64_t* end, bool* locked) {
  *locked = false;
  const bool quiet = file.lastWrite < 0 || nowMs - file.lastWrite >= kSharedForMs;
  file.lastWrite = nowMs;
  if (!severalPages && file.expectedEnd >= 0 && nowMs >= file.sharedUntil) {
    if (!file.breakOwed && wallUs >= file.lastEndLook &&
        static_cast<std::uint64_t>(wallUs) - static_cast<std::uint64_t>(file.lastEndLook) <
            kEndLookIntervalUs &&
        ++file.writesSinceEndLook < kMostWritesWithoutALook) {
      *end = file.expectedEnd;
      return false;
    }
    file.lastEndLook = wallUs;
    file.writesSinceEndLook = 0;
    if (srmos::fileEnd(file.fd, end) == 0 && *end == file.expectedEnd) return file.breakOwed;
  }
  return looksUnderTheWriteLock(file, severalPages, quiet, nowMs, end, locked);
}

// The look of endsInsideALine at an end that is not where this process left it, or in a file
// that others write, or before a write of several pages: under the write lock.
[[gnu::noinline]] bool looksUnderTheWriteLock(LogFile& file, bool severalPages, bool quiet,
                                              std::int64_t nowMs, std::int64_t* end, bool* locked) {
  *locked = lockForWrite(file, !severalPages);
  if (severalPages && *locked && quiet) std::this_thread::sleep_for(kNewcomersPause);
  const bool inside = looksInsideALine(file, end);
  if (file.expectedEnd >= 0 && *end != file.expectedEnd) file.sharedUntil = nowMs + kSharedForMs;
  return inside;
}

// Opens the log, or looks at what its path names and its size when that is due.
int makeReady(LogFile& file, std::int64_t now) {
  if (file.fd < 0) return openLog(file, now);
  if (now >= file.nextCheck) return checkPath(file, now);
  if (file.maxSize > 0 && file.bytesSinceSizeLook >= file.maxSize / kSizeLooksPerMaximum) {
    return lookAtSize(file, now);
  }
  return 0;
}

[[gnu::cold, gnu::noinline]] void addDroppedNotice(std::vector<srmos::DataPiece>& lines,
                                                   Batch* batch) {
  Writer& writer = g_log.writer;
  formatDroppedNotice(writer.droppedNotice, writer.dropped);
  lines.insert(lines.begin(), {writer.droppedNotice.data(), writer.droppedNotice.size()});
  batch->notice = 0;
}

[[gnu::cold, gnu::noinline]] void endTheTornLine(std::vector<srmos::DataPiece>& lines,
                                                 Batch* batch) {
  lines.insert(lines.begin(), srmos::DataPiece{"\n", 1});
  if (batch->notice != SIZE_MAX) ++batch->notice;
}

// A write to a pipe or FIFO whose reader has gone fails instead of raising SIGPIPE.
[[gnu::noinline]] void writeToPipe(LogFile& file, const std::vector<srmos::DataPiece>& lines,
                                   const Batch& batch) {
  const srmos::BrokenPipeHold hold = srmos::holdBrokenPipeSignal();
  writeLines(file, lines, batch);
  srmos::releaseBrokenPipeSignal(hold);
}

}  // namespace

void writeBatch(std::vector<srmos::DataPiece>& lines, std::int64_t wallUs) {
  Writer& writer = g_log.writer;
  LogFile& file = writer.file;
  const std::uint64_t home = g_log.homeGeneration.load(std::memory_order_acquire);
  if (file.home != home) forgetLog(file, home);
  Batch batch;
  batch.count = lines.size();
  const std::int64_t nowMs = srmos::monotonicMilliseconds();
  const int error = makeReady(file, nowMs);
  if (file.fd < 0) {
    dropLines(batch.count, "open", file.failedAt, error);
    return;
  }
  if (writer.dropped.count > 0) addDroppedNotice(lines, &batch);
  bool locked = false;
  if (file.identity.regular) {
    std::size_t bytes = 0;
    for (const srmos::DataPiece& line : lines) bytes += line.size;
    batch.insideALine =
        endsInsideALine(file, bytes > kPageBytes, nowMs, wallUs, &batch.end, &locked);
  } else {
    batch.insideALine = file.breakOwed;
  }
  if (batch.insideALine) endTheTornLine(lines, &batch);
  if (file.identity.regular) {
    writeLines(file, lines, batch);
    if (locked) srmos::unlockFile(file.fd);
  } else {
    writeToPipe(file, lines, batch);
  }
}

}  // namespace srmhost::logwriter
