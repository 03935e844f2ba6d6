// HxCriticalSection: a re-entrant lock that spins a little before it waits.
#include "host/critsec.h"

#include "host/internal/relax.h"

HxCriticalSection::HxCriticalSection() = default;

// Sections guard short steps (a table lookup): while another thread holds one, waiting a
// moment for it costs less than the sleep and wake-up of a contended mutex.
bool HxCriticalSection::spinToEnter() {
  for (int round = 0; round < 64; ++round) {
    for (int i = 0; i < 16 && owner_.load(std::memory_order_relaxed) != std::thread::id(); ++i) {
      srmhost::cpuRelax();
    }
    if (mutex_.try_lock()) return true;
  }
  return false;
}

// Only the owner ever finds its own id in owner_, so the test of re-entry needs no lock.
bool HxCriticalSection::enter(bool wait) {
  const std::thread::id self = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return true;
  }
  if (!mutex_.try_lock()) {
    if (!wait) return false;
    if (!spinToEnter()) mutex_.lock();
  }
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
  return true;
}

void HxCriticalSection::leave() {
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
  if (--depth_ > 0) return;
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
}

bool HxCriticalSection::locked() {
  return owner_.load(std::memory_order_relaxed) != std::thread::id();
}

HxCriticalSectionLock::HxCriticalSectionLock(HxCriticalSection* section) : section_(section) {
  if (section_ != nullptr) section_->enter(true);
}

HxCriticalSectionLock::~HxCriticalSectionLock() {
  if (section_ != nullptr) section_->leave();
}
