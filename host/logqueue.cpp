// The debug log's queue.
//
// A thread that logs links its line, still in its own buffer, into a list and waits. The
// thread that finds no write under way takes the writer's role and gives the file every line
// in the list in one write, then marks them done. No line is copied on the way, and the only
// memory the threads share for a line is the list's head and the line's request.
#include "host/internal/logqueue.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/internal/logfile.h"
#include "host/internal/logline.h"
#include "host/internal/logstate.h"
#include "host/internal/processlocks.h"
#include "host/internal/relax.h"
#include "os/os.h"

namespace srmhost::logwriter {
namespace {

// A thread that sleeps counts itself before it looks at its request for the last time, and
// waits with sleepMutex released: either it saw the change, or it is counted here and woken.
// Inline: giveUpWritersRole, on every line's path, looks at the sleepers without a jump.
inline void wakeSleepers() {
  Queue& queue = g_log.queue;
  if (queue.sleepers.load() > 0) {
    { std::lock_guard<ProcessMutex> sleeperWaits(queue.sleepMutex); }
    queue.written.notify_all();
  }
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

}  // namespace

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

}  // namespace srmhost::logwriter
