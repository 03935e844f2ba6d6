// Linux answers for fork: one pthread_atfork registration that runs the handlers added here.
//
// The system keeps what pthread_atfork is given for good, tied to the library that made the
// call; the list here lets a library that is unloaded take its handlers back.
#include <errno.h>
#include <pthread.h>

#include <array>
#include <atomic>

#include "os/os.h"
#include "os/overrides.h"
#include "os/syscalls.h"

namespace srmos {
namespace {

std::array<std::atomic<const ForkHandlers*>, kMostForkHandlers> g_handlers{};

void prepareAll() {
  for (std::size_t i = g_handlers.size(); i-- > 0;) {
    const ForkHandlers* handlers = g_handlers[i].load(std::memory_order_acquire);
    if (handlers != nullptr && handlers->prepare != nullptr) handlers->prepare();
  }
}

void parentAll() {
  for (const auto& slot : g_handlers) {
    const ForkHandlers* handlers = slot.load(std::memory_order_acquire);
    if (handlers != nullptr && handlers->parent != nullptr) handlers->parent();
  }
}

void childAll() {
  for (const auto& slot : g_handlers) {
    const ForkHandlers* handlers = slot.load(std::memory_order_acquire);
    if (handlers != nullptr && handlers->child != nullptr) handlers->child();
  }
}

}  // namespace

int addForkHandlers(const ForkHandlers* handlers) {
  static const int registered = sys::pthread_atfork(prepareAll, parentAll, childAll);
  if (registered != 0) return registered;
  // A free slot after the last one in use, so that the order of addition is the order of the
  // slots.
  std::size_t free = g_handlers.size();
  while (free > 0 && g_handlers[free - 1].load() == nullptr) --free;
  for (; free < g_handlers.size(); ++free) {
    const ForkHandlers* expected = nullptr;
    if (g_handlers[free].compare_exchange_strong(expected, handlers)) return 0;
  }
  return ENOMEM;
}

void removeForkHandlers(const ForkHandlers* handlers) {
  for (auto& slot : g_handlers) {
    const ForkHandlers* expected = handlers;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

}  // namespace srmos
