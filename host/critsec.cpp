#include "host/critsec.h"

HxCriticalSection::HxCriticalSection() = default;
HxCriticalSection::~HxCriticalSection() = default;

bool HxCriticalSection::enter(bool wait) {
  if (wait) {
    mutex_.lock();
  } else if (!mutex_.try_lock()) {
    return false;
  }
  if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return true;
}

void HxCriticalSection::leave() {
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
  if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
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
