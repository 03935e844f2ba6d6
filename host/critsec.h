// The host's re-entrant lock and its scoped holder.
//
// The thread that holds an HxCriticalSection may enter it again and must leave it as often as
// it entered. enter(true) waits for the lock, enter(false) only tries; both answer whether the
// calling thread now holds it. locked() answers whether any thread holds it at this moment.
// The thread that called fork() holds in the child what it held in the parent and may leave
// it there, so a fork handler can hold a section across fork() and leave it on both sides.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "host/export.h"

class SRMHOST_API HxCriticalSection {
 public:
  HxCriticalSection();
  HxCriticalSection(const HxCriticalSection&) = delete;
  HxCriticalSection& operator=(const HxCriticalSection&) = delete;
  ~HxCriticalSection() = default;

  bool enter(bool wait = true);
  // Leaving a section that the calling thread does not hold does nothing.
  void leave();
  bool locked();

 private:
  bool spinToEnter();

  // Not a recursive mutex: the owner of one is its kernel thread id, which a forked child no
  // longer has, so the child could never unlock it. The depth counts the re-entries instead.
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // touched only by the owner
};

// Enters the section on construction and leaves it on destruction; a null section is ignored.
class SRMHOST_API HxCriticalSectionLock {
 public:
  explicit HxCriticalSectionLock(HxCriticalSection* section);
  HxCriticalSectionLock(const HxCriticalSectionLock&) = delete;
  HxCriticalSectionLock& operator=(const HxCriticalSectionLock&) = delete;
  ~HxCriticalSectionLock();

 private:
  HxCriticalSection* section_;
};
