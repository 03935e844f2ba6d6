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
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/admin.h"
#include "host/debuglog.h"
#include "host/internal/home.h"
#include "host/internal/printformat.h"
#include "host/internal/processlocks.h"
#include "host/internal/relax.h"
#include "host/internal/warnings.h"
#include "host/platforminfo.h"
#include "os/os.h"

// GCC is kept from making copies of the line path's functions specialised to one caller's
// constants; clang makes none of that kind and knows no such attribute.
#if defined(__clang__)
#define SRM_KEEP_WHOLE
#else
#define SRM_KEEP_WHOLE [[gnu::noclone]]
#endif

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
// A line is built on the caller's stack up to this size, on the heap beyond.
constexpr std::size_t kLineOnStack = 1536;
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
  std::int64_t lastEndLook = 0;  // wall-clock microseconds of the last look at the end
  int writesSinceEndLook = 0;    // writes that took the end for expectedEnd since that look
  std::int64_t sharedUntil = 0;  // monotonic ms: another process was seen writing to the file
  std::int64_t lastWrite = -1;   // monotonic ms of this process's last write; -1: none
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
// Per thread, outside it: t_log.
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
// The writer's role as a process-wide lock: fork() holds it (see holdLogWriterForFork).
ProcessLockHooks g_writersRole("logWriter", holdLogWriterForFork, releaseLogWriterAfterFork);

// Microseconds since 1970 (wrapped, not overflowed, for a clock beyond any year).
std::int64_t wallMicroseconds(const srmos::WallTime& time) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(time.seconds) * 1000000 +
                                   static_cast<std::uint64_t>(time.nanoseconds / 1000));
}

// What a thread keeps for its lines, in one place so that a line looks up thread-local storage
// once. Constant-initialised and trivially destroyed: no guard on the way to it.
struct ThreadLog {
  bool writer = false;  // the thread has the writer's role
  // "2027-01-03T09:05:35" of the second in cachedSeconds (see secondsText).
  std::int64_t cachedSeconds = -1;
  char secondsText[20] = "";
  // "Z <program> <pid> <tid> job=<job> lvl=<level> " as made in the process idsProcess for
  // idsJob and idsLevel (see makeIds); idsProcess 0: not made.
  std::uint32_t idsProcess = 0;
  std::int64_t idsJob = 0;
  int idsLevel = 0;
  std::size_t idsLength = 0;
  char ids[96] = "";
  std::int64_t lineTime = 0;  // wall-clock microseconds of the thread's last line
  Request request;            // the thread's line while it waits in the list
};

thread_local ThreadLog t_log;

// The line that says the dropped lines, formatted as every line is (see appendHead below).
void formatDroppedNotice(std::string& line, const DroppedLines& dropped);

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

// A new home: its log is another, where the lines dropped before do not belong.
[[gnu::cold, gnu::noinline]] void forgetLog(LogFile& file, std::uint64_t home) {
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

// lines may gain a line break and the notice of dropped lines at its start. wallUs is the wall
// clock now, or as the line of a thread that writes its own line alone read it just before.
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
      writeBatch(lines, wallMicroseconds(srmos::wallClock()));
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
      writeBatch(lines, wallMicroseconds(srmos::wallClock()));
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
// without linking it into the list, then the lines that came meanwhile. wallUs: the line's time.
void writeAlone(const char* line, std::size_t size, std::int64_t wallUs) {
  std::vector<srmos::DataPiece>& lines = g_log.writer.lines;
  try {
    lines.assign(1, srmos::DataPiece{line, size});
    writeBatch(lines, wallUs);
  } catch (const std::exception&) {
    // Dropped like a failed write.
  }
  writeDeferredLines();
  writeWaitingLines();
}

// Returns when the line has been written, or dropped by a failed write.
void writeInTurn(ThreadLog& thread, const char* line, std::size_t size) {
  Queue& queue = g_log.queue;
  g_writersRole.waiting();
  if (queue.latest.load(std::memory_order_relaxed) == nullptr && takeWritersRole()) {
    g_writersRole.taken();
    thread.writer = true;
    writeAlone(line, size, thread.lineTime);
    thread.writer = false;
    g_writersRole.released();
    giveUpWritersRole();
    return;
  }
  Request& request = thread.request;
  request.data = line;
  request.size = size;
  request.done.store(false, std::memory_order_relaxed);
  request.earlier = queue.latest.load(std::memory_order_relaxed);
  while (!queue.latest.compare_exchange_weak(request.earlier, &request, std::memory_order_release,
                                             std::memory_order_relaxed)) {
  }
  while (!request.done.load(std::memory_order_acquire)) {
    if (takeWritersRole()) {
      g_writersRole.taken();
      thread.writer = true;
      writeWaitingLines();
      thread.writer = false;
      g_writersRole.released();
      giveUpWritersRole();
    } else {
      waitForWrite(request);
    }
  }
}

// --- Lines -----------------------------------------------------------------------------------

void putDigits(char* at, std::int64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

// "2027-01-03T09:05:35" in UTC, formatted once a second per thread. The calendar arithmetic
// needs no call into the C runtime, whose time conversions take a lock that another thread may
// hold when the process forks.
[[gnu::noinline]] void formatSeconds(ThreadLog& thread, std::int64_t seconds) {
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
  char* text = thread.secondsText;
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
  thread.cachedSeconds = seconds;
}

SRM_KEEP_WHOLE const char* secondsText(ThreadLog& thread, std::int64_t seconds) {
  if (seconds != thread.cachedSeconds) formatSeconds(thread, seconds);
  return thread.secondsText;
}
constexpr std::size_t kSecondsTextLength = 19;

// "Z <program> <pid> <tid> job=<job> lvl=<level or -> " in thread.ids, what follows a line's
// microseconds up to its function: the same for the lines of a thread while its job and level
// stay, and made again in a child of fork, which has ids and perhaps a name of its own.
[[gnu::noinline]] void makeIds(ThreadLog& thread, std::uint32_t process, std::int64_t jobId,
                               int level) {
  char* at = thread.ids;
  at = std::copy_n("Z ", 2, at);
  const std::string_view program = srmos::programShortName();  // 15 bytes at most
  at = std::copy_n(program.data(), std::min<std::size_t>(program.size(), 15), at);
  *at++ = ' ';
  at = std::to_chars(at, at + 10, process).ptr;
  *at++ = ' ';
  at = std::to_chars(at, at + 10, srmos::currentThreadId()).ptr;
  at = std::copy_n(" job=", 5, at);
  at = std::to_chars(at, at + 20, jobId).ptr;
  at = std::copy_n(" lvl=", 5, at);
  if (level != admin::LogLine::kNoLevel) {
    at = std::to_chars(at, at + 11, level).ptr;
  } else {
    *at++ = '-';
  }
  *at++ = ' ';
  thread.idsLength = static_cast<std::size_t>(at - thread.ids);
  thread.idsProcess = process;
  thread.idsJob = jobId;
  thread.idsLevel = level;
}

// The room that a line's head takes besides its function name: the time (26 bytes and a byte
// of room), the whole ids buffer of the thread (96) and the function's separator.
constexpr std::size_t kMostHead = 128;

// Whether the 8 bytes of word hold a byte below `below` (at most 128) or equal to `equal`. A
// quick test of a text before the exact work that such a byte needs.
bool holdsByte(std::uint64_t word, unsigned below, unsigned char equal) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const std::uint64_t matched = word ^ (kOnes * equal);
  return (((word - kOnes * below) & ~word) | ((matched - kOnes) & ~matched)) & kHighs;
}

bool holdsByte(const char* text, std::size_t length, unsigned below, unsigned char equal) {
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    if (holdsByte(word, below, equal)) return true;
  }
  for (; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < below || byte == equal) return true;
  }
  return false;
}

// The function name as one word: its spaces and line breaks written as '_'.
char* putWord(char* at, const char* name, std::size_t length) {
  std::memcpy(at, name, length);
  if (holdsByte(at, length, ' ' + 1, ' ')) {
    for (std::size_t i = 0; i < length; ++i) {
      if (at[i] == ' ' || at[i] == '\n' || at[i] == '\r') at[i] = '_';
    }
  }
  return at + length;
}

// The six digits of the microseconds, 0 to 999,999.
void putMicroseconds(char* at, std::uint32_t value) {
  for (int i = 5; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

// "<time> <program> <pid> <tid> job=<id> lvl=<level or -> <function>: or - ", the part of the
// line before its text (the README gives the grammar). Its pieces are copied whole from the
// thread's texts, which the line's room holds, then cut to their lengths.
SRM_KEEP_WHOLE void appendHead(TextBuffer& line, ThreadLog& thread, int level, const char* function,
                               std::int64_t jobId) {
  const srmos::WallTime now = srmos::wallClock();
  thread.lineTime = wallMicroseconds(now);
  const std::size_t functionLength = function != nullptr ? std::strlen(function) : 0;
  line.reserve(kMostHead + functionLength);
  char* at = line.end();
  if (now.seconds != thread.cachedSeconds) formatSeconds(thread, now.seconds);
  std::memcpy(at, thread.secondsText, sizeof thread.secondsText);
  at[kSecondsTextLength] = '.';
  putMicroseconds(at + kSecondsTextLength + 1, static_cast<std::uint32_t>(now.nanoseconds) / 1000);
  at += kSecondsTextLength + 7;
  const std::uint32_t process = srmos::processId();
  if (process != thread.idsProcess || jobId != thread.idsJob || level != thread.idsLevel) {
    makeIds(thread, process, jobId, level);
  }
  std::memcpy(at, thread.ids, sizeof thread.ids);
  at += thread.idsLength;
  if (functionLength > 0) {
    at = putWord(at, function, functionLength);
    *at++ = ':';
  } else {
    *at++ = '-';
  }
  *at++ = ' ';
  line.advance(static_cast<std::size_t>(at - line.end()));
}

constexpr char kOsMark[] = " [OS: ";
constexpr std::size_t kOsMarkLength = sizeof kOsMark - 1;

// Line breaks written as spaces in the text from `start` on, and the '[' of each " [OS: " in it
// as "\x5B", so that the OS part alone begins with that mark.
[[gnu::noinline]] void rewriteTextOnOneLine(TextBuffer& line, std::size_t start) {
  char* text = line.data() + start;
  std::size_t length = line.size() - start;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n' || text[i] == '\r') text[i] = ' ';
  }
  for (std::size_t at = 0; at + kOsMarkLength <= length; ++at) {
    if (std::memcmp(text + at, kOsMark, kOsMarkLength) != 0) continue;
    line.reserve(3);
    text = line.data() + start;
    std::memmove(text + at + 5, text + at + 2, length - at - 2);
    std::memcpy(text + at + 1, "\\x5B", 4);
    line.advance(3);
    length += 3;
    at += kOsMarkLength - 1;  // the search goes on inside the escaped mark, as a find would
  }
}

void keepTextOnOneLine(TextBuffer& line, std::size_t start) {
  if (holdsByte(line.data() + start, line.size() - start, '\r' + 1, '[')) {
    rewriteTextOnOneLine(line, start);
  }
}

// " [OS: <OS text>]" where one is given, with its line breaks written as spaces, and the line's
// end.
void appendOsPartAndEnd(TextBuffer& line, const char* osErrorText) {
  if (osErrorText != nullptr && *osErrorText != '\0') {
    line.append(kOsMark, kOsMarkLength);
    const std::size_t start = line.size();
    line.append(osErrorText, std::strlen(osErrorText));
    for (char* c = line.data() + start; c != line.end(); ++c) {
      if (*c == '\n' || *c == '\r') *c = ' ';
    }
    line.append(']');
  }
  line.append('\n');
}

[[gnu::cold, gnu::noinline]] void capture(int level, const char* function, std::int64_t jobId,
                                          const char* text, std::size_t textLength,
                                          const char* osErrorText) {
  admin::LogLine line;
  line.level = level;
  line.function = function != nullptr ? function : "";
  line.jobId = jobId;
  line.text.assign(text, textLength);
  line.osErrorText = osErrorText != nullptr ? osErrorText : "";
  std::lock_guard<ProcessMutex> lock(g_log.captureMutex);
  if (g_log.capturing.load()) g_log.captured.push_back(std::move(line));
}

// Ends the line whose text starts at textStart, and writes it; the writer's own line, logged in
// the middle of a write, is written after it.
SRM_KEEP_WHOLE void endAndWrite(TextBuffer& line, ThreadLog& thread, std::size_t textStart,
                                int level, const char* function, std::int64_t jobId,
                                const char* osErrorText) {
  if (g_log.capturing.load(std::memory_order_relaxed)) {
    capture(level, function, jobId, line.data() + textStart, line.size() - textStart, osErrorText);
  }
  keepTextOnOneLine(line, textStart);
  appendOsPartAndEnd(line, osErrorText);
  if (thread.writer) {
    g_log.writer.deferred.emplace_back(line.data(), line.size());
    return;
  }
  writeInTurn(thread, line.data(), line.size());
}

// "dropped 189 lines from <time> to <time>: cannot write <path> [OS: <error text>]", a level -1
// line of the function "srmhost" with no job, its times written as a line's own.
[[gnu::cold, gnu::noinline]] void formatDroppedNotice(std::string& notice,
                                                      const DroppedLines& dropped) {
  ThreadLog& thread = t_log;
  const auto appendTime = [&thread](std::string& text, const srmos::WallTime& time) {
    text += secondsText(thread, time.seconds);
    char micros[7];
    putDigits(micros, time.nanoseconds / 1000, 6);
    micros[6] = 'Z';
    text += '.';
    text.append(micros, sizeof micros);
  };
  std::string text = "dropped " + std::to_string(dropped.count);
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
  char storage[kLineOnStack];
  TextBuffer line(storage, sizeof storage);
  appendHead(line, thread, -1, "srmhost", EvDebug::kNoJob);
  const std::size_t textStart = line.size();
  line.append(text.data(), text.size());
  keepTextOnOneLine(line, textStart);
  appendOsPartAndEnd(line, srmos::errorText(dropped.error).c_str());
  notice.assign(line.data(), line.size());
}

}  // namespace

void writeLogLine(int level, const char* function, std::int64_t jobId, const char* text,
                  std::size_t textLength, const char* osErrorText) {
  if (text == nullptr) textLength = 0, text = "";
  ThreadLog& thread = t_log;
  char storage[kLineOnStack];
  TextBuffer line(storage, sizeof storage);
  appendHead(line, thread, level, function, jobId);
  const std::size_t textStart = line.size();
  line.append(text, textLength);
  endAndWrite(line, thread, textStart, level, function, jobId, osErrorText);
}

void writeFormattedLogLine(int level, const char* function, std::int64_t jobId,
                           const char* osErrorText, const char* format, va_list args) {
  if (format == nullptr) format = "";
  ThreadLog& thread = t_log;
  char storage[kLineOnStack];
  TextBuffer line(storage, sizeof storage);
  appendHead(line, thread, level, function, jobId);
  const std::size_t textStart = line.size();
  appendFormatted(line, format, args);
  endAndWrite(line, thread, textStart, level, function, jobId, osErrorText);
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
