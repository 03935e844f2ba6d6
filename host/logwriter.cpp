// The process's debug-log writer.
//
// Each thread formats its line on its own, then queues it. The lines of threads that log at
// once go out together in one write of whole lines, made by one of them while the others
// wait: every call returns once its own line has reached the kernel, and nothing is held back
// that a crash could lose.
#include "host/internal/logwriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/admin.h"
#include "host/debuglog.h"
#include "host/internal/home.h"
#include "host/internal/processlocks.h"
#include "host/internal/relax.h"
#include "host/internal/warnings.h"
#include "host/platforminfo.h"
#include "os/os.h"

namespace srmhost {

// What fork() does with the writer's role (below, at the end).
void holdLogWriterForFork();
void releaseLogWriterAfterFork(bool inChild);

namespace {

constexpr std::int64_t kRetryIntervalMs = 1000;  // between attempts to open the log
constexpr std::int64_t kCheckIntervalMs = 1000;  // between looks at what log/srm.log names
constexpr int kStallTimeoutMs = 1000;            // a pipe that takes nothing for this long
constexpr int kLockWaitMs = 1000;  // the longest wait for the rotation lock of another process
constexpr int kMostWriteLockWaitSeconds = 10;  // for the write lock, while its holder writes
// The end of the file is looked at before a write once this long has passed since the last look
// (see endsInsideALine).
constexpr std::int64_t kEndLookIntervalNs = 10000;
// A process that has seen another's lines in the log writes under the write lock for this long
// after (see endsInsideALine).
constexpr std::int64_t kSharedForNs = 1000000000;
// A write of several pages by a process that has not written for kSharedForNs waits this long,
// holding the write lock, before its look at the end (see endsInsideALine).
constexpr auto kNewcomersPause = std::chrono::microseconds(100);
// A write of more than this many bytes takes several pages of the file, and a kill can cut it
// short at any of their boundaries.
constexpr std::size_t kPageBytes = 4096;
// The size is looked at whenever the process has written this share of [Log] MaxSizeMB since
// the last look, so that a rotated log holds little more than its maximum.
constexpr std::int64_t kSizeLooksPerMaximum = 64;
constexpr unsigned long kDefaultMaxSizeMB = 50;
constexpr unsigned long kDefaultKeep = 5;
constexpr std::int64_t kBytesPerMB = std::int64_t{1024} * 1024;
constexpr std::size_t kKeptLineCapacity = 1 << 20;  // a larger line buffer is given back
constexpr char kLogName[] = "srm.log";
constexpr char kLockName[] = "srm.log.lock";

// --- The state -----------------------------------------------------------------------------

// The log file, and what the writer knows of it.
struct LogFile {
  int fd = -1;
  int folderFd = -1;       // <home>/log, opened without following a symbolic link
  int readFd = -1;         // the log opened for reading its end; -1 when it cannot be
  std::uint64_t home = 0;  // the home generation that the fields below belong to
  std::string directory;   // <home>/log
  std::string path;        // <home>/log/srm.log
  srmos::FileIdentity identity;
  srmos::FileIdentity folderIdentity;
  std::int64_t nextCheck = 0;         // monotonic ms of the next look at the path
  std::int64_t nextOpenAttempt = 0;   // 0: at once
  int openError = 0;                  // of the last attempt to open, while it is not retried
  std::string failedAt;               // where it failed: the log, its folder; empty: the home
  std::uint64_t linesSinceCheck = 0;  // written since the last look at the path
  std::int64_t maxSize = 0;           // [Log] MaxSizeMB in bytes, as last read; 0: no rotation
  std::int64_t bytesSinceSizeLook = 0;
  // Where the file ended after this process's last write to it, which left it on a line break
  // unless breakOwed says otherwise; -1 when unknown. While the file still ends there nothing
  // else was written since, and its end needs no look.
  std::int64_t expectedEnd = -1;
  std::int64_t nextEndLook = 0;  // monotonic ns
  std::int64_t sharedUntil = 0;  // monotonic ns: another process was seen writing to the file
  std::int64_t lastWrite = -1;   // monotonic ns of this process's last write; -1: none
  bool breakOwed = false;        // the file ends inside a line that this process tore
  bool lockBusy = false;         // the last wait for the rotation lock ran out
  bool writeLockBusy = false;    // the last wait for the write lock (see endsInsideALine) ran out
};

// Lines that could not be written since the last line that reached the file, said in a line of
// their own before the next one that does (forgotten when the home changes).
struct DroppedLines {
  std::uint64_t count = 0;
  srmos::WallTime first{};
  srmos::WallTime last{};
  // The last failure: what could not be done ("open", "write") to path, and its OS error;
  // action "" when there is no home.
  const char* action = "";
  std::string path;
  int error = 0;
};

// The file and the writer's buffers, on cache lines of their own so that the lines the writer
// writes do not slow down the threads that read shared flags.
struct alignas(64) Writer {
  LogFile file;
  std::vector<srmos::DataPiece> lines;   // the batch being written, in the order it came
  std::vector<srmos::DataPiece> pieces;  // the part of it that one write takes
  // Lines that the writer logged itself while it wrote (a warning about a setting it read),
  // written after the batch.
  std::vector<std::string> deferred;
  DroppedLines dropped;
  std::string droppedNotice;  // the line that says them, while it is written
};

// A line waiting for its write. Each thread has one and waits while it is in the list.
struct Request {
  const char* data = nullptr;
  std::size_t size = 0;
  Request* earlier = nullptr;  // the line linked in before this one
  std::atomic<bool> done{false};
};

void forgetSleepersInChild();

struct Queue {
  alignas(64) std::atomic<Request*> latest{nullptr};  // the list of waiting lines
  alignas(64) std::atomic<bool> writing{false};       // a thread has the writer's role
  std::atomic<bool> forkPending{false};      // fork() waits for the role: nobody else takes it
  alignas(64) std::atomic<int> sleepers{0};  // threads waiting on `written`
  ProcessMutex sleepMutex{"logSleepers", forgetSleepersInChild};
  std::condition_variable written;
};

// Everything the log writer keeps for the process. Who may touch each part:
// - writer: only the thread that holds the writer's role (queue.writing, see takeWritersRole),
//   so it needs no lock; fork() holds the role while the child resets it.
// - queue: every thread; its atomics need no lock. A thread that sleeps on `written` holds
//   sleepMutex around its wait (see wakeSleepers); fork() holds it while the child resets them.
// - homeGeneration: advanced by any thread that changes the home; the writer compares it with
//   writer.file.home and forgets a file of an earlier home.
// - failureReported: set by the writer when it says a failure, cleared by the writer after a
//   write that worked and by any thread that changes the home.
// - capturing: read by every line without a lock, set and cleared with captureMutex held;
//   captured only with captureMutex held, which fork() holds too.
// Per thread, outside it: t_writer, a thread's Request (writeInTurn) and its ThreadBuffers.
struct LogState {
  Writer writer;
  Queue queue;
  alignas(64) std::atomic<bool> capturing{false};  // read by every line
  std::atomic<bool> failureReported{false};        // a failure was said and nothing written since
  std::atomic<std::uint64_t> homeGeneration{1};    // advanced by every change of the home
  ProcessMutex captureMutex{"logCapture"};
  std::vector<admin::LogLine> captured;
};

LogState g_log;
thread_local bool t_writer = false;  // the calling thread has the writer's role
// The writer's role as a process-wide lock: fork() holds it (see holdLogWriterForFork).
ProcessLockHooks g_writersRole("logWriter", holdLogWriterForFork, releaseLogWriterAfterFork);

// The line that says the dropped lines, formatted as every line is (see formatLine below).
void formatDroppedNotice(std::string& line, const DroppedLines& dropped);

void reportFailureOnce(const char* what, const std::string& path, int error) {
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
void dropLines(std::uint64_t count, const char* what, const std::string& path, int error) {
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

// A new home: its log is another, where the lines dropped before do not belong.
void forgetLog(LogFile& file, std::uint64_t home) {
  closeLog(file);
  g_log.writer.dropped = DroppedLines();
  file.home = home;
  file.nextOpenAttempt = 0;
  file.breakOwed = false;
  file.lockBusy = false;
}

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
int openLog(LogFile& file, std::int64_t now) {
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
int checkPath(LogFile& file, std::int64_t now) {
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
int lookAtSize(LogFile& file, std::int64_t now) {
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
const std::vector<srmos::DataPiece>& piecesFrom(const std::vector<srmos::DataPiece>& lines,
                                                Position at, std::size_t end) {
  if (at.line == 0 && at.offset == 0 && end == lines.size()) return lines;  // all of them
  std::vector<srmos::DataPiece>& pieces = g_log.writer.pieces;
  pieces.assign(lines.begin() + static_cast<std::ptrdiff_t>(at.line),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
  pieces[0].data = static_cast<const char*>(pieces[0].data) + at.offset;
  pieces[0].size -= at.offset;
  return pieces;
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

// Writes whole lines. After a failed or short write the lines not written are dropped and
// counted, and the failure is said once; a line torn by it is ended with a line break at once
// where the target takes one, else by the next write.
void writeLines(LogFile& file, const std::vector<srmos::DataPiece>& lines, const Batch& batch) {
  Position at;
  std::int64_t taken = 0;
  int error = 0;
  while (at.line < lines.size() && error == 0) {
    error = writeRange(file, lines, &at, writeEnd(file, lines, at.line), &taken);
  }
  DroppedLines& dropped = g_log.writer.dropped;
  if (batch.notice != SIZE_MAX && at.line > batch.notice) dropped.count = 0;  // it was said
  if (error == 0) {
    file.linesSinceCheck += batch.count;
    file.bytesSinceSizeLook += taken;
    file.expectedEnd = batch.end >= 0 ? batch.end + taken : -1;
    file.breakOwed = false;
    if (g_log.failureReported.load(std::memory_order_relaxed)) g_log.failureReported.store(false);
    return;
  }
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

// Where the file ends and whether that is inside a line, by a look at the file itself.
bool looksInsideALine(const LogFile& file, std::int64_t* end) {
  if (srmos::fileEnd(file.fd, end) != 0) {
    *end = -1;
    return file.expectedEnd < 0 || file.breakOwed;  // unknown: a break at worst is an empty line
  }
  if (*end == file.expectedEnd) return file.breakOwed;
  for (int look = 0; look < 2; ++look) {
    if (*end == 0) return false;
    char last = '\n';
    if (file.readFd < 0 || srmos::readByteAt(file.readFd, *end - 1, &last) != 0) return true;
    if (last == '\n') return false;
    if (look == 0 &&
        (srmos::waitForWriteUnderWay(file.fd) != 0 || srmos::fileEnd(file.fd, end) != 0)) {
      *end = -1;
      return true;
    }
  }
  return true;
}

// Takes the log's write lock (the flock of the file, which every process's descriptor of it
// shares). It is waited for while its holder writes (a write that the kernel holds back while the
// disk catches up may take seconds): until the file has not grown for a second, ten seconds at
// most. After a wait that ran out it is only tried until it is had again, since its holder may
// be stopped for good. Answers whether it is held.
bool lockForWrite(LogFile& file, bool shared) {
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
// and again within kEndLookIntervalNs of its last look takes the file to end where it left it,
// on the line break of its last write.
bool endsInsideALine(LogFile& file, bool severalPages, std::int64_t* end, bool* locked) {
  *locked = false;
  const std::int64_t now = srmos::monotonicNanoseconds();
  const bool quiet = file.lastWrite < 0 || now - file.lastWrite >= kSharedForNs;
  file.lastWrite = now;
  if (!severalPages && file.expectedEnd >= 0 && now >= file.sharedUntil) {
    if (!file.breakOwed && now < file.nextEndLook) {
      *end = file.expectedEnd;
      return false;
    }
    file.nextEndLook = now + kEndLookIntervalNs;
    if (srmos::fileEnd(file.fd, end) == 0 && *end == file.expectedEnd) return file.breakOwed;
  }
  *locked = lockForWrite(file, !severalPages);
  if (severalPages && *locked && quiet) std::this_thread::sleep_for(kNewcomersPause);
  const bool inside = looksInsideALine(file, end);
  if (file.expectedEnd >= 0 && *end != file.expectedEnd) file.sharedUntil = now + kSharedForNs;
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

// lines may gain a line break and the notice of dropped lines at its start.
void writeBatch(std::vector<srmos::DataPiece>& lines) {
  Writer& writer = g_log.writer;
  LogFile& file = writer.file;
  const std::uint64_t home = g_log.homeGeneration.load(std::memory_order_acquire);
  if (file.home != home) forgetLog(file, home);
  Batch batch;
  batch.count = lines.size();
  const int error = makeReady(file, srmos::monotonicMilliseconds());
  if (file.fd < 0) {
    dropLines(batch.count, "open", file.failedAt, error);
    return;
  }
  if (writer.dropped.count > 0) {
    formatDroppedNotice(writer.droppedNotice, writer.dropped);
    lines.insert(lines.begin(), {writer.droppedNotice.data(), writer.droppedNotice.size()});
    batch.notice = 0;
  }
  bool locked = false;
  if (file.identity.regular) {
    std::size_t bytes = 0;
    for (const srmos::DataPiece& line : lines) bytes += line.size;
    batch.insideALine = endsInsideALine(file, bytes > kPageBytes, &batch.end, &locked);
  } else {
    batch.insideALine = file.breakOwed;
  }
  if (batch.insideALine) {
    lines.insert(lines.begin(), srmos::DataPiece{"\n", 1});
    if (batch.notice != SIZE_MAX) ++batch.notice;
  }
  if (file.identity.regular) {
    writeLines(file, lines, batch);
    if (locked) srmos::unlockFile(file.fd);
  } else {
    const srmos::BrokenPipeHold hold = srmos::holdBrokenPipeSignal();
    writeLines(file, lines, batch);
    srmos::releaseBrokenPipeSignal(hold);
  }
}

// --- The queue -----------------------------------------------------------------------------
// A thread that logs links its line, still in its own buffer, into a list and waits. The
// thread that finds no write under way takes the writer's role and gives the file every line
// in the list in one write, then marks them done. No line is copied on the way, and the only
// memory the threads share for a line is the list's head and the line's request.

// A thread that sleeps counts itself before it looks at its request for the last time, and
// waits with sleepMutex released: either it saw the change, or it is counted here and woken.
void wakeSleepers() {
  Queue& queue = g_log.queue;
  if (queue.sleepers.load() > 0) {
    { std::lock_guard<ProcessMutex> sleeperWaits(queue.sleepMutex); }
    queue.written.notify_all();
  }
}

bool takeWritersRole() {
  Queue& queue = g_log.queue;
  return !queue.writing.load(std::memory_order_relaxed) &&
         !queue.forkPending.load(std::memory_order_relaxed) &&
         !queue.writing.exchange(true, std::memory_order_acquire);
}

// A home changed while the role was held closes the earlier home's log before the role goes.
void giveUpWritersRole() {
  LogFile& file = g_log.writer.file;
  const std::uint64_t home = g_log.homeGeneration.load(std::memory_order_acquire);
  if (file.home != home) forgetLog(file, home);
  g_log.queue.writing.store(false);
  wakeSleepers();
}

// Marks every request of the list done. A request may be reused as soon as it is marked, so
// nothing of it is read after.
void markDone(Request* latest) {
  while (latest != nullptr) {
    Request* earlier = latest->earlier;
    latest->done.store(true, std::memory_order_release);
    latest = earlier;
  }
  // Orders the marks before wakeSleepers' look at the sleepers (see there).
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void writeDeferredLines() {
  std::vector<std::string>& deferred = g_log.writer.deferred;
  // Each warning is said once per process, so this ends; the bound is for safety alone.
  for (int round = 0; round < 4 && !deferred.empty(); ++round) {
    const std::vector<std::string> taken = std::move(deferred);
    deferred.clear();
    try {
      std::vector<srmos::DataPiece>& lines = g_log.writer.lines;
      lines.clear();
      for (const std::string& line : taken) lines.push_back({line.data(), line.size()});
      writeBatch(lines);
    } catch (const std::exception&) {
      // Dropped like a failed write.
    }
  }
  deferred.clear();
}

// Writes the lines in the list, in the order they came, as long as there are any, a few
// batches at most, so that the writer's own call is not held up for long.
void writeWaitingLines() {
  constexpr int kMostBatches = 4;
  std::vector<srmos::DataPiece>& lines = g_log.writer.lines;
  for (int batch = 0; batch < kMostBatches; ++batch) {
    if (g_log.queue.latest.load(std::memory_order_relaxed) == nullptr) break;
    Request* latest = g_log.queue.latest.exchange(nullptr, std::memory_order_acquire);
    if (latest == nullptr) break;
    try {
      std::size_t count = 0;
      for (const Request* request = latest; request != nullptr; request = request->earlier) {
        ++count;
      }
      lines.resize(count);
      for (const Request* request = latest; request != nullptr; request = request->earlier) {
        lines[--count] = {request->data, request->size};
      }
      writeBatch(lines);
    } catch (const std::exception&) {
      // No memory for the batch, or to mend a torn line: dropped like a failed write.
    }
    markDone(latest);
    wakeSleepers();
    writeDeferredLines();
  }
}

// A write takes a few microseconds, less than a sleep and a wake-up: a waiting thread spins
// first, then yields, then sleeps. Returns once the request is done or no write is under way.
void waitForWrite(const Request& request) {
  Queue& queue = g_log.queue;
  const auto ready = [&request] {
    return request.done.load(std::memory_order_acquire) ||
           (!g_log.queue.writing.load(std::memory_order_acquire) &&
            !g_log.queue.forkPending.load(std::memory_order_acquire));
  };
  for (int round = 0; round < 300; ++round) {
    if (ready()) return;
    if (round < 200) {
      cpuRelax();
    } else {
      std::this_thread::yield();
    }
  }
  std::lock_guard<ProcessMutex> lock(queue.sleepMutex);
  queue.sleepers.fetch_add(1);
  queue.sleepMutex.wait(queue.written, ready);
  queue.sleepers.fetch_sub(1);
}

// A thread that finds no write under way and no line waiting writes its own line at once,
// without linking it into the list, then the lines that came meanwhile.
void writeAlone(const std::string& line) {
  std::vector<srmos::DataPiece>& lines = g_log.writer.lines;
  try {
    lines.assign(1, srmos::DataPiece{line.data(), line.size()});
    writeBatch(lines);
  } catch (const std::exception&) {
    // Dropped like a failed write.
  }
  writeDeferredLines();
  writeWaitingLines();
}

// Returns when the line has been written, or dropped by a failed write.
void writeInTurn(const std::string& line) {
  Queue& queue = g_log.queue;
  g_writersRole.waiting();
  if (queue.latest.load(std::memory_order_relaxed) == nullptr && takeWritersRole()) {
    g_writersRole.taken();
    t_writer = true;
    writeAlone(line);
    t_writer = false;
    g_writersRole.released();
    giveUpWritersRole();
    return;
  }
  thread_local Request request;
  request.data = line.data();
  request.size = line.size();
  request.done.store(false, std::memory_order_relaxed);
  request.earlier = queue.latest.load(std::memory_order_relaxed);
  while (!queue.latest.compare_exchange_weak(request.earlier, &request, std::memory_order_release,
                                             std::memory_order_relaxed)) {
  }
  while (!request.done.load(std::memory_order_acquire)) {
    if (takeWritersRole()) {
      g_writersRole.taken();
      t_writer = true;
      writeWaitingLines();
      t_writer = false;
      g_writersRole.released();
      giveUpWritersRole();
    } else {
      waitForWrite(request);
    }
  }
}

// --- Lines -----------------------------------------------------------------------------------

// Each thread builds its lines in a buffer of its own.
struct ThreadBuffers {
  std::int64_t cachedSeconds = -1;
  char secondsText[32] = "";
  std::string line;
};

ThreadBuffers& threadBuffers() {
  thread_local ThreadBuffers buffers;
  return buffers;
}

void putDigits(char* at, std::int64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

// "2027-01-03T09:05:35" in UTC, formatted once a second per thread. The calendar arithmetic
// needs no call into the C runtime, whose time conversions take a lock that another thread may
// hold when the process forks.
const char* secondsText(ThreadBuffers& buffers, std::int64_t seconds) {
  if (seconds != buffers.cachedSeconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    if (secondOfDay < 0) secondOfDay += 86400, --days;
    // Days since 1970-01-01 to a civil date, in eras of 400 years from 0000-03-01.
    const std::int64_t shifted = days + 719468;
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > 9999) year = 0;  // out of the form's range; no clock gives it
    char* text = buffers.secondsText;
    putDigits(text, year, 4);
    text[4] = '-';
    putDigits(text + 5, month, 2);
    text[7] = '-';
    putDigits(text + 8, day, 2);
    text[10] = 'T';
    putDigits(text + 11, secondOfDay / 3600, 2);
    text[13] = ':';
    putDigits(text + 14, secondOfDay / 60 % 60, 2);
    text[16] = ':';
    putDigits(text + 17, secondOfDay % 60, 2);
    text[19] = '\0';
    buffers.cachedSeconds = seconds;
  }
  return buffers.secondsText;
}

void appendDecimal(std::string& line, std::int64_t value) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  line.append(digits, static_cast<std::size_t>(end - digits));
}

void appendSixDigits(std::string& line, std::int32_t value) {
  char digits[6];
  putDigits(digits, value, 6);
  line.append(digits, sizeof digits);
}

// Appends text with its line breaks written as spaces.
void appendOneLine(std::string& line, const char* text, std::size_t length) {
  const std::size_t start = line.size();
  line.append(text, length);
  if (std::memchr(text, '\n', length) == nullptr && std::memchr(text, '\r', length) == nullptr) {
    return;
  }
  for (std::size_t i = start; i < line.size(); ++i) {
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  }
}

// Appends the function name as one word: its spaces and line breaks written as '_'.
void appendWord(std::string& line, const char* text) {
  const std::size_t start = line.size();
  line += text;
  for (std::size_t i = start; i < line.size(); ++i) {
    if (line[i] == ' ' || line[i] == '\n' || line[i] == '\r') line[i] = '_';
  }
}

constexpr char kOsMark[] = " [OS: ";
constexpr std::size_t kOsMarkLength = sizeof kOsMark - 1;

// Appends the text as appendOneLine does, with the '[' of each " [OS: " in it written as
// "\x5B", so that the OS part alone begins with that mark.
void appendText(std::string& line, const char* text, std::size_t length) {
  const std::size_t start = line.size();
  appendOneLine(line, text, length);
  for (std::size_t at = start; (at = line.find(kOsMark, at, kOsMarkLength)) != std::string::npos;) {
    line.replace(at + 1, 1, "\\x5B");
    at += kOsMarkLength;
  }
}

void capture(int level, const char* function, std::int64_t jobId, const char* text,
             std::size_t textLength, const char* osErrorText) {
  admin::LogLine line;
  line.level = level;
  line.function = function != nullptr ? function : "";
  line.jobId = jobId;
  line.text.assign(text, textLength);
  line.osErrorText = osErrorText != nullptr ? osErrorText : "";
  std::lock_guard<ProcessMutex> lock(g_log.captureMutex);
  if (g_log.capturing.load()) g_log.captured.push_back(std::move(line));
}

// "<time> <program> <pid> <tid> job=<id> lvl=<level or -> <function>: or - <text>", then
// " [OS: <OS text>]" where one is given (the README gives the grammar).
void formatLine(std::string& line, ThreadBuffers& buffers, int level, const char* function,
                std::int64_t jobId, const char* text, std::size_t textLength,
                const char* osErrorText) {
  const srmos::WallTime now = srmos::wallClock();
  line.assign(secondsText(buffers, now.seconds));
  line += '.';
  appendSixDigits(line, now.nanoseconds / 1000);
  line += "Z ";
  line += srmos::programShortName();
  line += ' ';
  appendDecimal(line, srmos::processId());
  line += ' ';
  appendDecimal(line, srmos::currentThreadId());
  line += " job=";
  appendDecimal(line, jobId);
  line += " lvl=";
  if (level != admin::LogLine::kNoLevel) {
    appendDecimal(line, level);
  } else {
    line += '-';
  }
  line += ' ';
  if (function != nullptr && *function != '\0') {
    appendWord(line, function);
    line += ": ";
  } else {
    line += "- ";
  }
  appendText(line, text, textLength);
  if (osErrorText != nullptr && *osErrorText != '\0') {
    line += kOsMark;
    appendOneLine(line, osErrorText, std::strlen(osErrorText));
    line += ']';
  }
  line += '\n';
}

// "dropped 189 lines from <time> to <time>: cannot write <path> [OS: <error text>]", a level -1
// line of the function "srmhost" with no job, its times written as a line's own.
void formatDroppedNotice(std::string& line, const DroppedLines& dropped) {
  ThreadBuffers& buffers = threadBuffers();
  const auto appendTime = [&buffers](std::string& text, const srmos::WallTime& time) {
    text += secondsText(buffers, time.seconds);
    text += '.';
    appendSixDigits(text, time.nanoseconds / 1000);
    text += 'Z';
  };
  std::string text = "dropped ";
  appendDecimal(text, static_cast<std::int64_t>(dropped.count));
  if (dropped.count == 1) {
    text += " line at ";
    appendTime(text, dropped.first);
  } else {
    text += " lines from ";
    appendTime(text, dropped.first);
    text += " to ";
    appendTime(text, dropped.last);
  }
  if (*dropped.action == '\0') {
    text += ": the host has no home";
  } else {
    text += ": cannot ";
    text += dropped.action;
    text += ' ';
    text += dropped.path;
  }
  formatLine(line, buffers, -1, "srmhost", EvDebug::kNoJob, text.data(), text.size(),
             srmos::errorText(dropped.error).c_str());
}

}  // namespace

void writeLogLine(int level, const char* function, std::int64_t jobId, const char* text,
                  std::size_t textLength, const char* osErrorText) {
  if (text == nullptr) textLength = 0, text = "";
  if (g_log.capturing.load(std::memory_order_relaxed)) {
    capture(level, function, jobId, text, textLength, osErrorText);
  }
  ThreadBuffers& buffers = threadBuffers();
  if (t_writer) {
    // The writer itself, in the middle of a write that its own line buffer may be part of.
    std::string line;
    formatLine(line, buffers, level, function, jobId, text, textLength, osErrorText);
    g_log.writer.deferred.push_back(std::move(line));
    return;
  }
  std::string& line = buffers.line;
  formatLine(line, buffers, level, function, jobId, text, textLength, osErrorText);
  writeInTurn(line);
  if (line.capacity() > kKeptLineCapacity) std::string().swap(line);
}

void switchLogToCurrentHome() {
  g_log.homeGeneration.fetch_add(1, std::memory_order_acq_rel);
  g_log.failureReported.store(false);
  // With no write under way the earlier home's descriptor is closed at once; otherwise the
  // writer closes it when it gives up its role.
  if (takeWritersRole()) {
    g_writersRole.taken();
    g_writersRole.released();
    giveUpWritersRole();
  }
}

// fork() waits for the write under way and holds the writer's role, so that the child finds
// the log whole; the lines still in the list then are the parent's, whose threads write them.
void holdLogWriterForFork() {
  Queue& queue = g_log.queue;
  queue.forkPending.store(true);
  while (queue.writing.load() || queue.writing.exchange(true, std::memory_order_acquire)) {
    std::this_thread::yield();
  }
}

void releaseLogWriterAfterFork(bool inChild) {
  Queue& queue = g_log.queue;
  if (inChild) {
    queue.latest.store(nullptr);
    g_log.writer.file.linesSinceCheck = 0;
    g_log.writer.dropped = DroppedLines();  // the parent's, which the parent says
  }
  queue.forkPending.store(false);
  giveUpWritersRole();
}

namespace {

// The threads asleep on `written` are the parent's: the child has none, and a wake-up must not
// wait for them, so it starts with a new condition.
void forgetSleepersInChild() {
  Queue& queue = g_log.queue;
  queue.sleepers.store(0);
  new (&queue.written) std::condition_variable();
}

}  // namespace

namespace admin {

void startLogCapture() {
  std::lock_guard<ProcessMutex> lock(g_log.captureMutex);
  g_log.captured.clear();
  g_log.capturing.store(true);
}

std::vector<LogLine> capturedLogLines() {
  std::lock_guard<ProcessMutex> lock(g_log.captureMutex);
  return g_log.captured;
}

void stopLogCapture() {
  std::lock_guard<ProcessMutex> lock(g_log.captureMutex);
  g_log.capturing.store(false);
}

}  // namespace admin
}  // namespace srmhost
