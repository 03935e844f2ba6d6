// The table of the host's process-wide locks: fork() holds every lock of it, so that a child can
// take each at once, and checked builds stop a thread that waits for one out of the table's
// order or takes one that the table lacks.
#include "host/internal/processlocks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace {

using srmhost::ProcessLock;

// Every lock that the host made, the table's first, in its order.
std::vector<ProcessLock*> everyLock() {
  std::vector<ProcessLock*> locks;
  for (int place = 0; place < srmhost::kProcessLocks; ++place) {
    if (ProcessLock* lock = srmhost::tableLock(place)) locks.push_back(lock);
  }
  for (std::size_t i = 0; ProcessLock* lock = srmhost::lockOutsideTheTable(i); ++i) {
    locks.push_back(lock);
  }
  return locks;
}

// Another thread holds each lock while the process forks: fork() waits for it, and the child
// then takes it at once. A lock that fork() does not hold would be held for good in the child,
// by a thread the child does not have.
TEST(ProcessLocks, ForkHoldsEachLockSoThatTheChildTakesItAtOnce) {
  const std::vector<ProcessLock*> locks = everyLock();
  EXPECT_EQ(locks.size(), static_cast<std::size_t>(srmhost::kProcessLocks))
      << "a lock of the table was not made, or one that the table lacks was";
  for (ProcessLock* lock : locks) {
    SCOPED_TRACE(lock->name());
    EXPECT_GE(lock->place(), 0) << lock->name() << " is not in the table";
    // The holder lives on until the fork is over, so that the child starts as a child of a
    // process with a thread, not with one that ended unjoined.
    std::promise<void> held;
    std::promise<void> forked;
    std::thread holder([lock, &held, &forked] {
      lock->holdForFork();
      held.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      lock->releaseAfterFork(false);
      forked.get_future().wait();
    });
    held.get_future().wait();
    const pid_t child = fork();
    if (child == 0) {
      lock->holdForFork();
      lock->releaseAfterFork(true);
      _exit(0);
    }
    forked.set_value();
    holder.join();
    ASSERT_NE(child, -1);
    int status = 0;
    EXPECT_TRUE(waitForChild(child, std::chrono::seconds(10), &status))
        << "the child of fork() hangs on " << lock->name()
        << ", which another thread held when the process forked";
    EXPECT_TRUE(exitedCleanly(status));
  }
}

#if SRMHOST_LOCK_ORDER_CHECKED

srmhost::ProcessMutex& mutexNamed(const char* name) {
  auto* mutex = dynamic_cast<srmhost::ProcessMutex*>(srmhost::processLockNamed(name));
  if (mutex == nullptr) ADD_FAILURE() << "no mutex named " << name;
  return *mutex;
}

// The registry is above the configuration: held in that order the two are taken; the other
// way round, the wait for the registry stops the process.
TEST(LockOrder, AWaitAgainstTheTablesOrderStopsTheProcess) {
  srmhost::ProcessMutex& registry = mutexNamed("registry");
  srmhost::ProcessMutex& config = mutexNamed("config");
  {
    std::lock_guard<srmhost::ProcessMutex> outer(registry);
    std::lock_guard<srmhost::ProcessMutex> inner(config);
  }
  EXPECT_DEATH(
      {
        std::lock_guard<srmhost::ProcessMutex> outer(config);
        std::lock_guard<srmhost::ProcessMutex> inner(registry);
      },
      "lock order: a thread that holds config \\(the configuration values\\) waits for registry "
      "\\(the application registry\\), which the table puts above it");
  EXPECT_DEATH(
      {
        std::lock_guard<srmhost::ProcessMutex> outer(config);
        config.lock();
      },
      "lock order: a thread that holds config .* waits for it again");
}

TEST(LockOrder, ALockThatTheTableLacksStopsTheProcessWhenTaken) {
  EXPECT_DEATH(
      {
        static srmhost::ProcessMutex stray("strayLock");
        std::lock_guard<srmhost::ProcessMutex> held(stray);
      },
      "lock order: the process-wide lock strayLock is not in the table, so fork\\(\\) does not "
      "hold it");
  EXPECT_DEATH(
      {
        static srmhost::ProcessMutex second("config");  // the name of another
        if (second.try_lock()) second.unlock();
      },
      "the process-wide lock config is not in the table");
}

#endif

}  // namespace
