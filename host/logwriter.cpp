// The process's debug-log writer.
//
// Each thread formats its line on its own, then queues it. The lines of threads that log at
// once go out together in one write of whole lines, made by one of them while the others
// wait: every call returns once its own line has reached the kernel, and nothing is held back
// that a crash could lose.
//
// Its three parts share one state (host/internal/logstate.h): the line (host/logline.cpp), the
// queue and the writer's role (host/logqueue.cpp), and the log file (host/logfile.cpp). Here are
// the state itself and what the rest of the host asks of the writer as a whole: the change of
// home, the writer's place in fork(), and the capture of lines for the administration interface.
#include "host/internal/logwriter.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "host/admin.h"
#include "host/internal/logqueue.h"
#include "host/internal/logstate.h"
#include "host/internal/processlocks.h"

namespace srmhost {
namespace logwriter {

LogState g_log;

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

// The threads asleep on `written` are the parent's: the child has none, and a wake-up must not
// wait for them, so it starts with a new condition.
void forgetSleepersInChild() {
  Queue& queue = g_log.queue;
  queue.sleepers.store(0);
  new (&queue.written) std::condition_variable();
}

}  // namespace logwriter

using logwriter::g_log;
using logwriter::giveUpWritersRole;
using logwriter::takeWritersRole;

void switchLogToCurrentHome() {
  g_log.homeGeneration.fetch_add(1, std::memory_order_acq_rel);
  g_log.failureReported.store(false);
  // With no write under way the earlier home's descriptor is closed at once; otherwise the
  // writer closes it when it gives up its role.
  if (takeWritersRole()) {
    g_log.writersRole.taken();
    g_log.writersRole.released();
    giveUpWritersRole();
  }
}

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
