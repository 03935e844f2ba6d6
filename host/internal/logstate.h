// What the debug-log writer keeps for the process and for each thread: the one home of the state
// that its three parts share (the log file, host/logfile.cpp; the queue, host/logqueue.cpp; the
// line, host/logline.cpp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/admin.h"
#include "host/internal/processlocks.h"
#include "os/os.h"

namespace srmhost::logwriter {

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

// What fork() does with the writer's role and the sleepers (host/logwriter.cpp).
void holdLogWriterForFork();
void releaseLogWriterAfterFork(bool inChild);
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
// - writersRole: the writer's role as a process-wide lock, which fork() holds (see
//   holdLogWriterForFork); the lock check is told when a thread waits for it, takes it and gives
//   it back.
// Per thread, outside it: t_log.
struct LogState {
  Writer writer;
  Queue queue;
  alignas(64) std::atomic<bool> capturing{false};  // read by every line
  std::atomic<bool> failureReported{false};        // a failure was said and nothing written since
  std::atomic<std::uint64_t> homeGeneration{1};    // advanced by every change of the home
  ProcessMutex captureMutex{"logCapture"};
  std::vector<admin::LogLine> captured;
  ProcessLockHooks writersRole{"logWriter", holdLogWriterForFork, releaseLogWriterAfterFork};
};

// Defined in host/logwriter.cpp.
[[gnu::visibility("hidden")]] extern LogState g_log;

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

// Defined in host/logline.cpp, beside the line path that reads it: there it is reached without
// a call.
[[gnu::visibility("hidden")]] extern thread_local ThreadLog t_log;

}  // namespace srmhost::logwriter
