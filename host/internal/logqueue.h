// The debug log's queue (host/logqueue.cpp): the list of waiting lines and the writer's role.
//
// writeInTurn and writeAlone are the enabled line's path into the queue; they are defined here,
// inline, so that the line (host/logline.cpp) reaches the write without a call of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "host/internal/logfile.h"
#include "host/internal/logstate.h"
#include "os/os.h"

namespace srmhost::logwriter {

// Takes the writer's role when no thread has it and no fork() waits for it; answers whether it
// was taken.
bool takeWritersRole();
// Gives the role back and wakes the threads that sleep until their line is written.
void giveUpWritersRole();
// The lines that the writer logged itself while it wrote.
void writeDeferredLines();
// The lines in the list, a few batches at most.
void writeWaitingLines();
// Returns once the request is done or no write is under way.
void waitForWrite(const Request& request);

// A thread that finds no write under way and no line waiting writes its own line at once,
// without linking it into the list, then the lines that came meanwhile. wallUs: the line's time.
inline void writeAlone(const char* line, std::size_t size, std::int64_t wallUs) {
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
inline void writeInTurn(ThreadLog& thread, const char* line, std::size_t size) {
  Queue& queue = g_log.queue;
  g_log.writersRole.waiting();
  if (queue.latest.load(std::memory_order_relaxed) == nullptr && takeWritersRole()) {
    g_log.writersRole.taken();
    thread.writer = true;
    writeAlone(line, size, thread.lineTime);
    thread.writer = false;
    g_log.writersRole.released();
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
      g_log.writersRole.taken();
      thread.writer = true;
      writeWaitingLines();
      thread.writer = false;
      g_log.writersRole.released();
      giveUpWritersRole();
    } else {
      waitForWrite(request);
    }
  }
}

}  // namespace srmhost::logwriter
