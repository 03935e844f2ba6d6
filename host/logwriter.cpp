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
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/admin.h"
#include "host/internal/forks.h"
#include "host/internal/home.h"
#include "host/internal/relax.h"
#include "host/internal/warnings.h"
#include "host/platforminfo.h"
#include "os/os.h"

namespace srmhost {
namespace {

constexpr std::int64_t kRetryIntervalMs = 1000;  // between attempts to open the log
constexpr std::int64_t kCheckIntervalMs = 1000;  // between looks at what log/srm.log names
constexpr int kStallTimeoutMs = 1000;            // a pipe that takes nothing for this long
constexpr int kEndStillMs = 10;    // an end inside a line that stays this long is torn
constexpr int kMostEndLooks = 10;  // looks at an end that moves, before a break is written
constexpr unsigned long kDefaultMaxSizeMB = 50;
constexpr unsigned long kDefaultKeep = 5;
constexpr std::int64_t kBytesPerMB = std::int64_t{1024} * 1024;
constexpr std::size_t kKeptLineCapacity = 1 << 20;  // a larger line buffer is given back

// --- The state -----------------------------------------------------------------------------

// The log file, and what the writer knows of it.
struct LogFile {
  int fd = -1;
  std::uint64_t home = 0;  // the home generation that the fields below belong to
  std::string directory;   // <home>/log
  std::string path;        // <home>/log/srm.log
  srmos::FileIdentity identity;
  std::int64_t nextCheck = 0;         // monotonic ms of the next look at the path
  std::int64_t nextOpenAttempt = 0;   // 0: at once
  std::uint64_t linesSinceCheck = 0;  // written since the last look at the path
  bool breakOwed = false;             // a line torn here is still to be ended
  // Opened, or met by a failure: look at its end before writing, since a process killed in
  // the middle of a write, or one that met the same failure, may have left a torn line there.
  bool endUnknown = false;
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
};

// A line waiting for its write. Each thread has one and waits while it is in the list.
struct Request {
  const char* data = nullptr;
  std::size_t size = 0;
  Request* earlier = nullptr;  // the line linked in before this one
  std::atomic<bool> done{false};
};

struct Queue {
  alignas(64) std::atomic<Request*> latest{nullptr};  // the list of waiting lines
  alignas(64) std::atomic<bool> writing{false};       // a thread has the writer's role
  std::atomic<bool> forkPending{false};      // fork() waits for the role: nobody else takes it
  alignas(64) std::atomic<int> sleepers{0};  // threads waiting on `written`
  std::mutex sleepMutex;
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
  std::mutex captureMutex;
  std::vector<admin::LogLine> captured;
};

LogState g_log;
thread_local bool t_writer = false;  // the calling thread has the writer's role

void reportFailureOnce(const char* what, const std::string& path, int error) {
  if (g_log.failureReported.exchange(true)) return;
  std::fprintf(stderr, "srmhost: cannot %s the debug log %s: %s; its lines are dropped\n", what,
               path.c_str(), srmos::errorText(error).c_str());
}

void closeLog(LogFile& file) {
  if (file.fd >= 0) srmos::closeFile(file.fd);
  file.fd = -1;
}

void forgetLog(LogFile& file, std::uint64_t home) {
  closeLog(file);
  file.home = home;
  file.nextOpenAttempt = 0;
  file.breakOwed = false;
  file.endUnknown = false;
}

bool openPath(LogFile& file, std::int64_t now) {
  if (now < file.nextOpenAttempt) return false;
  file.directory = hostHome() + "/log";
  file.path = file.directory + "/srm.log";
  int fd = -1;
  int error = srmos::makeDirectories(file.directory);
  if (error == 0) error = srmos::openForAppend(file.path, &fd);
  if (error == 0 && (error = srmos::identifyFile(fd, &file.identity)) != 0) srmos::closeFile(fd);
  if (error != 0) {
    file.nextOpenAttempt = now + kRetryIntervalMs;
    reportFailureOnce("open", file.path, error);
    return false;
  }
  file.fd = fd;
  file.nextCheck = now + kCheckIntervalMs;
  file.nextOpenAttempt = 0;
  file.linesSinceCheck = 0;
  file.breakOwed = false;
  file.endUnknown = file.identity.regular;
  return true;
}

bool sameFile(const srmos::FileIdentity& a, const srmos::FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

unsigned long logNumber(const char* key, unsigned long fallback) {
  unsigned long value = fallback;
  HXPlatformInfo().getNumber("Log", key, &value);
  return value;
}

void warnRotation(const std::string& what, const std::string& path, int error) {
  warnOnce("cannot " + what + " " + path + ": " + srmos::errorText(error) +
           "; the debug log is not rotated");
}

// srm.log becomes srm.log.1, srm.log.1 becomes srm.log.2 and so on up to srm.log.<keep>,
// which the one before it replaces. Only files that exist move: the first number missing
// ends the chain, so that a large keep costs nothing until there are that many files.
void shiftLogs(const std::string& path, unsigned long keep) {
  if (keep == 0) {
    if (const int error = srmos::removeFile(path); error != 0 && error != ENOENT) {
      warnRotation("remove", path, error);
    }
    return;
  }
  const auto numbered = [&path](unsigned long n) { return path + "." + std::to_string(n); };
  unsigned long last = 0;  // srm.log.1 to srm.log.<last> exist
  srmos::FileIdentity ignored;
  while (last + 1 < keep && srmos::identifyPath(numbered(last + 1), &ignored) == 0) ++last;
  for (unsigned long n = last; n >= 1; --n) {
    if (const int error = srmos::renameFile(numbered(n), numbered(n + 1)); error != 0) {
      warnRotation("rename", numbered(n), error);
      return;
    }
  }
  if (const int error = srmos::renameFile(path, numbered(1)); error != 0) {
    warnRotation("rename", path, error);
  }
}

// Rotates under the lock file, so that two processes never rotate at once; a process that
// finds the file already rotated by another when it gets the lock only follows.
void rotate(LogFile& file) {
  const std::string lockPath = file.directory + "/srm.log.lock";
  int lock = -1;
  if (const int error = srmos::lockFileExclusive(lockPath, &lock); error != 0) {
    warnRotation("lock", lockPath, error);
    return;
  }
  srmos::FileIdentity atPath;
  if (srmos::identifyPath(file.path, &atPath) == 0 && sameFile(atPath, file.identity)) {
    shiftLogs(file.path, logNumber("Keep", kDefaultKeep));
  }
  srmos::closeFile(lock);
}

bool pastMaxSize(const srmos::FileIdentity& identity) {
  if (!identity.regular) return false;
  const std::int64_t maxSizeMB =
      static_cast<std::int64_t>(logNumber("MaxSizeMB", kDefaultMaxSizeMB));
  return maxSizeMB != 0 && identity.size >= maxSizeMB * kBytesPerMB;
}

// Opens log/srm.log and rotates it first when it is past [Log] MaxSizeMB, so that a process
// that lives less than a second rotates too.
bool openLog(LogFile& file, std::int64_t now) {
  if (!openPath(file, now)) return false;
  if (!pastMaxSize(file.identity)) return true;
  rotate(file);
  closeLog(file);
  return openPath(file, now);
}

// Closes the file and opens log/srm.log again, at once even after a failed attempt.
bool closeAndOpenAgain(LogFile& file, std::int64_t now) {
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

// Once a second: follows log/srm.log to a new file when it was renamed or deleted, and
// rotates it when it has grown past [Log] MaxSizeMB.
void checkPath(LogFile& file, std::int64_t now) {
  file.nextCheck = now + kCheckIntervalMs;
  const std::uint64_t lines = file.linesSinceCheck;
  file.linesSinceCheck = 0;
  srmos::FileIdentity atPath;
  const int error = srmos::identifyPath(file.path, &atPath);
  if (error == ENOENT || error == ENOTDIR || (error == 0 && !sameFile(atPath, file.identity))) {
    sayLinesLostWithADeletedFile(file, lines);
    closeAndOpenAgain(file, now);
    return;
  }
  if (error != 0 || !file.identity.regular || !pastMaxSize(atPath)) return;
  rotate(file);
  closeLog(file);
  openPath(file, now);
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

// Writes lines[at, end) and advances `at` by what the file took. A regular file that takes
// part of it is full: the rest is not tried, since another process's line could land before
// it. A pipe is waited for and given the rest.
int writeRange(LogFile& file, const std::vector<srmos::DataPiece>& lines, Position* at,
               std::size_t end) {
  while (at->line < end) {
    const auto& pieces = piecesFrom(lines, *at, end);
    std::size_t taken = 0;
    int error = srmos::writeVector(file.fd, pieces.data(), pieces.size(), &taken);
    advance(lines, at, taken);
    if (at->line == end) return 0;
    if (error == 0 && taken == 0) error = EIO;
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

// Writes whole lines. After a failed or short write the lines not written are dropped and
// the failure is said once; a line torn by it is ended with a line break at once where the
// target takes one, else by the next write. A regular file that met a failure is looked at
// before the next write, since another process may have torn a line in the same trouble.
void writeLines(LogFile& file, const std::vector<srmos::DataPiece>& lines, std::size_t count) {
  Position at;
  int error = 0;
  while (at.line < lines.size() && error == 0) {
    error = writeRange(file, lines, &at, writeEnd(file, lines, at.line));
  }
  if (error == 0) {
    file.linesSinceCheck += count;
    file.breakOwed = false;
    file.endUnknown = false;
    if (g_log.failureReported.load(std::memory_order_relaxed)) g_log.failureReported.store(false);
    return;
  }
  int breakError = 0;
  if (at.offset > 0) {
    const srmos::DataPiece lineBreak{"\n", 1};
    std::size_t taken = 0;
    breakError = srmos::writeVector(file.fd, &lineBreak, 1, &taken);
    if (breakError == 0 && taken != 1) breakError = EIO;
    file.breakOwed = breakError != 0;
  }
  file.endUnknown = file.identity.regular;
  // A short write gives no reason; a break that failed after it does (a full disk, say).
  if (error == kShortWrite) error = breakError != 0 ? breakError : EIO;
  reportFailureOnce("write", file.path, error);
}

// Whether the file ends inside a line, as after a failure or a kill it may.
//
// The kernel makes a write visible page by page, so the end of a write that another process
// makes at this moment may be seen in the middle of a line. An end inside a line counts only
// when it stays where it is for a while: a torn fragment stays, a write under way moves on (a
// needless break would leave an empty line).
bool endsInsideALine(const LogFile& file) {
  if (!file.endUnknown) return file.breakOwed;
  std::int64_t seen = -1;
  for (int look = 0; look < kMostEndLooks; ++look) {
    std::int64_t size = 0;
    char last = '\n';
    const int error = srmos::readLastByte(file.fd, &size, &last);
    if (error == ENODATA) return false;
    if (error != 0) return true;  // unknown: a break at worst leaves an empty line
    if (last == '\n') return false;
    if (size == seen) return true;
    seen = size;
    std::this_thread::sleep_for(std::chrono::milliseconds(kEndStillMs));
  }
  return true;
}

// lines may start with a line break of its own; it goes first when one is owed.
void writeBatch(std::vector<srmos::DataPiece>& lines) {
  LogFile& file = g_log.writer.file;
  const std::uint64_t home = g_log.homeGeneration.load(std::memory_order_acquire);
  if (file.home != home) forgetLog(file, home);
  const std::int64_t now = srmos::monotonicMilliseconds();
  if (file.fd < 0 && !openLog(file, now)) return;
  if (now >= file.nextCheck) {
    checkPath(file, now);
    if (file.fd < 0) return;
  }
  const std::size_t count = lines.size();
  if ((file.breakOwed || file.endUnknown) && endsInsideALine(file)) {
    lines.insert(lines.begin(), srmos::DataPiece{"\n", 1});
  }
  if (file.identity.regular) {
    writeLines(file, lines, count);
  } else {
    const srmos::BrokenPipeHold hold = srmos::holdBrokenPipeSignal();
    writeLines(file, lines, count);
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
    { std::lock_guard<std::mutex> sleeperWaits(queue.sleepMutex); }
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
  std::unique_lock<std::mutex> lock(queue.sleepMutex);
  queue.sleepers.fetch_add(1);
  queue.written.wait(lock, ready);
  queue.sleepers.fetch_sub(1);
}

// Returns when the line has been written, or dropped by a failed write.
void writeInTurn(const std::string& line) {
  thread_local Request request;
  request.data = line.data();
  request.size = line.size();
  request.done.store(false, std::memory_order_relaxed);
  Queue& queue = g_log.queue;
  request.earlier = queue.latest.load(std::memory_order_relaxed);
  while (!queue.latest.compare_exchange_weak(request.earlier, &request, std::memory_order_release,
                                             std::memory_order_relaxed)) {
  }
  while (!request.done.load(std::memory_order_acquire)) {
    if (takeWritersRole()) {
      t_writer = true;
      writeWaitingLines();
      t_writer = false;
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
  std::lock_guard<std::mutex> lock(g_log.captureMutex);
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
  if (takeWritersRole()) giveUpWritersRole();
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
  }
  queue.forkPending.store(false);
  giveUpWritersRole();
}

void holdLogQueueForFork() {
  g_log.captureMutex.lock();
  g_log.queue.sleepMutex.lock();
}

// The threads asleep on `written` are the parent's: the child has none, and a wake-up must not
// wait for them, so it starts with a new condition.
void releaseLogQueueAfterFork(bool inChild) {
  Queue& queue = g_log.queue;
  if (inChild) {
    queue.sleepers.store(0);
    new (&queue.written) std::condition_variable();
  }
  queue.sleepMutex.unlock();
  g_log.captureMutex.unlock();
}

namespace admin {

void startLogCapture() {
  std::lock_guard<std::mutex> lock(g_log.captureMutex);
  g_log.captured.clear();
  g_log.capturing.store(true);
}

std::vector<LogLine> capturedLogLines() {
  std::lock_guard<std::mutex> lock(g_log.captureMutex);
  return g_log.captured;
}

void stopLogCapture() {
  std::lock_guard<std::mutex> lock(g_log.captureMutex);
  g_log.capturing.store(false);
}

}  // namespace admin
}  // namespace srmhost
