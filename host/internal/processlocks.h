// The host's process-wide locks: one table of them in the order in which they nest, which the
// fork handlers walk.
//
// A lock that another thread holds when the process forks would be held for good in the child,
// which has only the forking thread, and what it guards could be half changed. So the fork
// handlers (host/forks.cpp) take every lock of the table before fork(), from the top, and give
// each back after on both sides, from the bottom. A thread that holds a lock may wait only for
// one below it, or a handler could wait for a lock whose holder waits for one that the handler
// has already taken; a lock that is only tried (a try that fails waits for nothing) may be taken
// anywhere. Every process-wide lock of the host is a ProcessLock named in the table; one that the
// table lacks is not held across fork().
//
// Checked builds (debug and sanitizer builds) record the locks each thread holds and stop the
// process, naming both locks, when a thread waits for one out of the table's order, or takes
// one that the table lacks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#if !defined(NDEBUG) || defined(SRMHOST_CHECK_LOCK_ORDER)
#define SRMHOST_LOCK_ORDER_CHECKED 1
#else
#define SRMHOST_LOCK_ORDER_CHECKED 0
#endif

// X(name, what it guards), from the outermost lock to the innermost.
#define SRMHOST_PROCESS_LOCKS(X)                                                         \
  X(levelReading, "the reading of [Log] DebugLevel from host.conf (a flag, only tried)") \
  X(logWriter, "the log writer's role: the open log and the batch it writes")            \
  X(registry, "the application registry")                                                \
  X(config, "the configuration values")                                                  \
  X(home, "the home set through the administration interface")                           \
  X(warnings, "the warnings said once")                                                  \
  X(logCapture, "the log lines captured through the administration interface")           \
  X(logSleepers, "the threads asleep until their log line is written")

namespace srmhost {

// The table as the code reads it: each lock's name and what it guards, by its place.
struct ProcessLockEntry {
  const char* name;
  const char* what;
};
#define SRMHOST_LOCK_ENTRY(name, what) {#name, what},
inline constexpr ProcessLockEntry kProcessLockTable[] = {SRMHOST_PROCESS_LOCKS(SRMHOST_LOCK_ENTRY)};
#undef SRMHOST_LOCK_ENTRY
constexpr int kProcessLocks =
    static_cast<int>(sizeof kProcessLockTable / sizeof kProcessLockTable[0]);

class ProcessLock {
 public:
  // name: the lock's entry in the table. A lock is made once, at the load of the library, and
  // kept for its life: it is never destroyed while the fork handlers may walk it, and nothing
  // is left to do when the library goes.
  explicit ProcessLock(const char* name);
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  const char* name() const { return name_; }
  // Its place in the table, from 0 at the top; -1 when the table lacks it.
  int place() const { return place_; }

  // What fork() does with it: takes it, waiting for its holder, then gives it back on each side.
  virtual void holdForFork() = 0;
  virtual void releaseAfterFork(bool inChild) = 0;

  // Told by the code that takes the lock, for the check of checked builds: the calling thread
  // is about to wait for it; has taken it (after a wait, or a try that worked); has given it
  // back.
  void waiting() const {
    if (SRMHOST_LOCK_ORDER_CHECKED) checkWait(*this);
  }
  void taken() const {
    if (SRMHOST_LOCK_ORDER_CHECKED) noteTaken(*this);
  }
  void released() const {
    if (SRMHOST_LOCK_ORDER_CHECKED) noteReleased(*this);
  }

 protected:
  ~ProcessLock() = default;

 private:
  // Defined in checked builds alone.
  static void checkWait(const ProcessLock& lock);
  static void noteTaken(const ProcessLock& lock);
  static void noteReleased(const ProcessLock& lock);

  const char* name_;
  int place_;
};

// A mutex of the process, for std::lock_guard; fork() takes it and gives it back, and in the
// child first runs resetInChild (when given) with it held.
class ProcessMutex final : public ProcessLock {
 public:
  explicit ProcessMutex(const char* name, void (*resetInChild)() = nullptr)
      : ProcessLock(name), resetInChild_(resetInChild) {}

  void lock() {
    waiting();
    mutex_.lock();
    taken();
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    taken();
    return true;
  }
  void unlock() {
    released();
    mutex_.unlock();
  }
  // Waits on condition until ready() holds, with the mutex held by the caller: released while
  // asleep, as std::condition_variable::wait releases a lock of it.
  template <typename Ready>
  void wait(std::condition_variable& condition, Ready ready) {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    condition.wait(held, ready);
    held.release();
  }

  void holdForFork() override { mutex_.lock(); }
  void releaseAfterFork(bool inChild) override {
    if (inChild && resetInChild_ != nullptr) resetInChild_();
    mutex_.unlock();
  }

 private:
  std::mutex mutex_;
  void (*resetInChild_)();
};

// A lock of its owner's own making (a flag, a role), which fork() holds through the owner's two
// functions; the owner tells the check when it waits for the lock, takes it and gives it back.
class ProcessLockHooks final : public ProcessLock {
 public:
  ProcessLockHooks(const char* name, void (*hold)(), void (*release)(bool inChild))
      : ProcessLock(name), hold_(hold), release_(release) {}
  void holdForFork() override { hold_(); }
  void releaseAfterFork(bool inChild) override { release_(inChild); }

 private:
  void (*hold_)();
  void (*release_)(bool inChild);
};

// The lock at a place of the table, or null while none has been made.
ProcessLock* tableLock(int place);
// The locks made that the table lacks (or whose name another lock took first), by index from
// 0; null past the last.
ProcessLock* lockOutsideTheTable(std::size_t index);
// The lock made under name, in the table or not; null when there is none.
ProcessLock* processLockNamed(const char* name);

}  // namespace srmhost
