// The process-wide locks made, by their place in the table, and the check of the order in which
// each thread takes them.
#include "host/internal/processlocks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace srmhost {
namespace {

// Constant-initialised, so that a lock made at the load of the library, before any other code
// runs, finds them ready.
std::atomic<ProcessLock*> g_tableLocks[kProcessLocks] = {};
constexpr std::size_t kMostOutside = 8;
std::atomic<ProcessLock*> g_outside[kMostOutside] = {};

int placeOf(const char* name) {
  for (int place = 0; place < kProcessLocks; ++place) {
    if (std::strcmp(kProcessLockTable[place].name, name) == 0) return place;
  }
  return -1;
}

bool takeSlot(std::atomic<ProcessLock*>& slot, ProcessLock* lock) {
  ProcessLock* expected = nullptr;
  return slot.compare_exchange_strong(expected, lock);
}

#if SRMHOST_LOCK_ORDER_CHECKED
// The locks that the calling thread holds, in the order taken. A thread cannot hold more than
// the table has: it may not wait for one it holds, and a try of one it holds fails.
struct HeldLocks {
  const ProcessLock* locks[kProcessLocks];
  int count;
};
thread_local HeldLocks t_held{};

std::string describe(const ProcessLock& lock) {
  if (lock.place() < 0) return std::string(lock.name());
  return std::string(lock.name()) + " (" + kProcessLockTable[lock.place()].what + ")";
}

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr,
               "srmhost: lock order: %s; the table of the host's process-wide locks is in "
               "host/internal/processlocks.h\n",
               why.c_str());
  std::abort();
}

void refuseOutsideTheTable(const ProcessLock& lock) {
  if (lock.place() < 0) {
    stop("the process-wide lock " + describe(lock) +
         " is not in the table, so fork() does not hold it");
  }
}
#endif

}  // namespace

// A second lock of a name that another already has is one the table lacks: fork() holds the
// first alone.
ProcessLock::ProcessLock(const char* name) : name_(name), place_(placeOf(name)) {
  if (place_ >= 0 && takeSlot(g_tableLocks[place_], this)) return;
  place_ = -1;
  for (auto& slot : g_outside) {
    if (takeSlot(slot, this)) return;
  }
}

#if SRMHOST_LOCK_ORDER_CHECKED
void ProcessLock::checkWait(const ProcessLock& lock) {
  refuseOutsideTheTable(lock);
  const HeldLocks& held = t_held;
  for (int i = 0; i < held.count; ++i) {
    const ProcessLock& holding = *held.locks[i];
    if (&holding == &lock) stop("a thread that holds " + describe(lock) + " waits for it again");
    if (holding.place() >= lock.place()) {
      stop("a thread that holds " + describe(holding) + " waits for " + describe(lock) +
           ", which the table puts above it");
    }
  }
}

void ProcessLock::noteTaken(const ProcessLock& lock) {
  refuseOutsideTheTable(lock);
  HeldLocks& held = t_held;
  if (held.count == kProcessLocks) stop("a thread holds more locks than the table has");
  held.locks[held.count++] = &lock;
}

// Locks may be given back in any order. One that has no record (fork() holds the locks without
// the check) is passed over.
void ProcessLock::noteReleased(const ProcessLock& lock) {
  HeldLocks& held = t_held;
  int at = held.count;
  while (at > 0 && held.locks[at - 1] != &lock) --at;
  if (at == 0) return;
  for (int i = at; i < held.count; ++i) held.locks[i - 1] = held.locks[i];
  --held.count;
}
#endif

ProcessLock* tableLock(int place) {
  if (place < 0 || place >= kProcessLocks) return nullptr;
  return g_tableLocks[place].load(std::memory_order_acquire);
}

ProcessLock* lockOutsideTheTable(std::size_t index) {
  if (index >= kMostOutside) return nullptr;
  return g_outside[index].load(std::memory_order_acquire);
}

ProcessLock* processLockNamed(const char* name) {
  for (int place = 0; place < kProcessLocks; ++place) {
    ProcessLock* lock = tableLock(place);
    if (lock != nullptr && std::strcmp(lock->name(), name) == 0) return lock;
  }
  for (std::size_t i = 0; i < kMostOutside; ++i) {
    ProcessLock* lock = lockOutsideTheTable(i);
    if (lock != nullptr && std::strcmp(lock->name(), name) == 0) return lock;
  }
  return nullptr;
}

}  // namespace srmhost
