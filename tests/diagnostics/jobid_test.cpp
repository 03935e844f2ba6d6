// Tests of the per-thread job table, its scoped monitor and the lock traits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "os/overrides.h"
#include "srm/diagnostics.h"
#include "support/child_process.h"

namespace {

// Thread ids that no real thread has: Linux never hands out ids above 2^22.
constexpr std::uint32_t kFirstSimulatedId = 0x40000000;

// Each thread of a test answers the thread id it is given here, so that a test can play
// several threads, or a reused id, without depending on what the kernel hands out.
thread_local std::uint32_t t_simulatedId = 0;
// Counts up and never hands a number out twice in a run, so a test meets a used id only when it
// keeps one on purpose.
std::atomic<std::uint32_t> g_nextSimulatedId{kFirstSimulatedId};

std::uint32_t newSimulatedId() { return g_nextSimulatedId.fetch_add(1); }

// Puts a simulated thread id under the job table for each test. A fresh id in SetUp() keeps
// entries left by earlier tests out of sight, and TearDown() removes the override so that later
// tests see real ids again.
class SimulatedThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    t_simulatedId = newSimulatedId();
    // The lambda reads the calling thread's own variable. A std::thread started by a test
    // therefore answers 0 until it assigns t_simulatedId, which it must do before it touches the
    // job table.
    srmos::overrides().gettid = [] { return static_cast<pid_t>(t_simulatedId); };
  }
  void TearDown() override { srmos::resetOverrides(); }
};

using JobIDForCurrentThread = SimulatedThreads;
using JobIDMonitor = SimulatedThreads;

TEST_F(JobIDForCurrentThread, AThreadThatNeverSetOneHasNoJob) {
  EXPECT_EQ(getJobIDForCurrentThread(), SRM_NO_JOB_ID);
  EXPECT_EQ(SRM_NO_JOB_ID, -123456);
}

TEST_F(JobIDForCurrentThread, TheLastValueSetCountsFromCacheAndTable) {
  const std::uint32_t self = t_simulatedId;
  setJobIDForCurrentThread(5);
  setJobIDForCurrentThread(8);
  EXPECT_EQ(getJobIDForCurrentThread(), 8);
  // Changing the id makes this one real thread play a second one. Its set takes over the cache, so
  // the earlier id can only be answered from the table, which must hold 8 and not the first value,
  // 5.
  t_simulatedId = newSimulatedId();  // another thread sets last
  setJobIDForCurrentThread(1);
  t_simulatedId = self;  // answered by the table now
  EXPECT_EQ(getJobIDForCurrentThread(), 8);
  setJobIDForCurrentThread(0);
  EXPECT_EQ(getJobIDForCurrentThread(), 0) << "0 is a job id like any other";
  setJobIDForCurrentThread(-7);
  EXPECT_EQ(getJobIDForCurrentThread(), -7);
}

TEST_F(JobIDForCurrentThread, ResetLeavesNoJob) {
  const std::uint32_t self = t_simulatedId;
  setJobIDForCurrentThread(5);
  resetJobIDForCurrentThread();
  EXPECT_EQ(getJobIDForCurrentThread(), SRM_NO_JOB_ID);
  // The first read follows the reset directly; this second round moves the cache to another id, so
  // that a 5 still lying in the table would show.
  t_simulatedId = newSimulatedId();
  setJobIDForCurrentThread(3);
  t_simulatedId = self;
  EXPECT_EQ(getJobIDForCurrentThread(), SRM_NO_JOB_ID);
  setJobIDForCurrentThread(6);  // and set again
  EXPECT_EQ(getJobIDForCurrentThread(), 6);
}

TEST_F(JobIDForCurrentThread, TagsAnEvDebugWithTheThreadsJobId) {
  EvDebug ev;
  // A job id already in the event is overwritten even when the thread has none: 1 becomes
  // SRM_NO_JOB_ID.
  ev.setJobId(1);
  setJobIDForCurrentThread(ev);
  EXPECT_EQ(ev.getJobId(), SRM_NO_JOB_ID);
  setJobIDForCurrentThread(42);
  setJobIDForCurrentThread(ev);
  EXPECT_EQ(ev.getJobId(), 42);
}

TEST_F(JobIDForCurrentThread, AReusedThreadIdFindsTheEntryItsEndedThreadLeft) {
  const std::uint32_t reused = newSimulatedId();
  // This thread ends without a reset, and its end does not remove the entry. Code that runs on
  // short-lived threads has to reset its job id, or a later thread with the same id inherits it,
  // as 11 is here.
  std::thread([reused] {
    t_simulatedId = reused;
    setJobIDForCurrentThread(11);
  }).join();
  t_simulatedId = newSimulatedId();  // someone else sets last, so the table must answer
  setJobIDForCurrentThread(12);
  // Starts at a value that is neither 11 nor SRM_NO_JOB_ID, so a read that never happened cannot
  // pass.
  std::int64_t seen = 0;
  std::thread([reused, &seen] {
    t_simulatedId = reused;
    seen = getJobIDForCurrentThread();
  }).join();
  EXPECT_EQ(seen, 11);
}

// Real threads with their real ids: the one that set last is answered by the cache, the
// other by the table, and neither sees the other's id.
TEST(JobIDForCurrentThreadOnRealThreads, EachThreadKeepsItsOwnJobId) {
  // The steps fix the order: a sets 5 and moves to 1; b sets 6, reads it and moves to 2; a then
  // reads its 5 although b set last, and resets. Step 3 lets b reset only after a has ended.
  std::mutex mutex;
  std::condition_variable changed;
  int step = 0;
  auto waitFor = [&](int wanted) {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before sleeping, so a thread that arrives after its step was reached
    // goes straight on and no wake-up is lost.
    changed.wait(lock, [&] { return step >= wanted; });
  };
  auto advanceTo = [&](int next) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      step = next;
    }
    changed.notify_all();
  };

  std::int64_t aSees = 0, bSees = 0;
  std::thread a([&] {
    setJobIDForCurrentThread(5);
    advanceTo(1);
    waitFor(2);
    aSees = getJobIDForCurrentThread();
    resetJobIDForCurrentThread();
  });
  std::thread b([&] {
    waitFor(1);
    setJobIDForCurrentThread(6);
    bSees = getJobIDForCurrentThread();
    advanceTo(2);
    waitFor(3);
    resetJobIDForCurrentThread();
  });
  waitFor(2);
  a.join();
  // Comes after the join of a, so b's entry is still in place while a reads and resets its own.
  advanceTo(3);
  b.join();
  EXPECT_EQ(aSees, 5);
  EXPECT_EQ(bSees, 6);
}

TEST_F(JobIDMonitor, SetsTheJobIdForItsScopeThenResetsIt) {
  setJobIDForCurrentThread(3);
  {
    SRMJobIDForCurrentThreadMonitor monitor(5);
    EXPECT_EQ(getJobIDForCurrentThread(), 5);
    // Changes the id inside the same scope; the monitor's end resets the thread whichever value
    // was set last.
    monitor.setJobID(6);
    EXPECT_EQ(getJobIDForCurrentThread(), 6);
  }
  EXPECT_EQ(getJobIDForCurrentThread(), SRM_NO_JOB_ID) << "the earlier 3 is not restored";
}

TEST_F(JobIDMonitor, AnInnerMonitorsEndAlsoEndsTheOuterId) {
  SRMJobIDForCurrentThreadMonitor outer(5);
  {
    // A monitor does not remember the id it replaces. When inner ends, the thread has no job
    // although outer is still in scope, so code after a nested monitor must set its id again.
    SRMJobIDForCurrentThreadMonitor inner(7);
    EXPECT_EQ(getJobIDForCurrentThread(), 7);
  }
  EXPECT_EQ(getJobIDForCurrentThread(), SRM_NO_JOB_ID);
}

TEST_F(JobIDMonitor, ADefaultMonitorOnlyResetsAtItsEnd) {
  setJobIDForCurrentThread(4);
  {
    // Built without an id, the monitor leaves the current 4 alone, yet its end still resets the
    // thread.
    SRMJobIDForCurrentThreadMonitor monitor;
    EXPECT_EQ(getJobIDForCurrentThread(), 4);
  }
  EXPECT_EQ(getJobIDForCurrentThread(), SRM_NO_JOB_ID);
}

TEST_F(JobIDMonitor, AssignmentChangesNothing) {
  SRMJobIDForCurrentThreadMonitor first(5);
  SRMJobIDForCurrentThreadMonitor second;
  // Neither building second without an id nor assigning to it may set or reset anything, so the 5
  // set by first is still read.
  second = first;
  EXPECT_EQ(getJobIDForCurrentThread(), 5);
}

TEST_F(JobIDMonitor, IdsAreUnsigned32Bit) {
  const struct {
    unsigned long given;
    std::int64_t want;
  } kCases[] = {
      {0, 0},
      {1, 1},
      {0x7FFFFFFFul, 0x7FFFFFFF},
      {0x80000000ul, 0x80000000LL},
      {0xFFFFFFFFul, 4294967295LL},  // the largest id, never -1
      // A wider unsigned long counts by its low 32 bits.
      {static_cast<unsigned long>(std::numeric_limits<unsigned long>::max()), 4294967295LL},
      {static_cast<unsigned long>(0x100000007ull), 7},
  };
  // Both ways of giving an id are tried, the constructor and setJobID(). The value widens without
  // a sign, so 0x80000000 reads as 2147483648, and 0x100000007 keeps its low 32 bits, 7. Both
  // monitors end with each round, so no id carries over to the next case.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.given);
    SRMJobIDForCurrentThreadMonitor monitor(c.given);
    EXPECT_EQ(getJobIDForCurrentThread(), c.want);
    SRMJobIDForCurrentThreadMonitor other;
    other.setJobID(c.given);
    EXPECT_EQ(getJobIDForCurrentThread(), c.want);
  }
}

TEST(SRMCriticalSectionTraits, ForwardsToItsReEntrantSection) {
  SRMCriticalSectionTraits traits;
  KaCriticalSectionTraits& lock = traits;
  // The attempt needs a thread of its own because the owner may always enter again. It does not
  // wait, leaves only what it entered, and is joined before the result is read.
  auto triedFromAnotherThread = [&lock] {
    bool entered = false;
    std::thread([&] {
      entered = lock.enter(false);
      if (entered) lock.leave();
    }).join();
    return entered;
  };
  EXPECT_FALSE(lock.locked());
  EXPECT_TRUE(lock.enter(true));
  EXPECT_TRUE(lock.enter(false));
  EXPECT_TRUE(lock.locked());
  EXPECT_FALSE(triedFromAnotherThread());
  // Two enters need two leaves: after the first the section is still held, and only the second
  // frees it for other threads.
  lock.leave();
  EXPECT_TRUE(lock.locked());
  lock.leave();
  EXPECT_FALSE(lock.locked());
  EXPECT_TRUE(triedFromAnotherThread());
}

// fork() while other threads change the job table: the child finds its lock free and the
// table whole, and sets and reads its own job id at once. 200 forks while four threads work.
TEST(JobIDTable, AChildOfForkUsesTheTableAtOnce) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&stop, t] {
      for (std::int64_t i = 0; !stop.load(); ++i) {
        // Setting at the start and resetting at the end of each round keeps the table changing, so
        // many forks are likely to fall in the middle of a change.
        SRMJobIDForCurrentThreadMonitor monitor(static_cast<unsigned long>(t * 1000000 + i));
        getJobIDForCurrentThread();
      }
    });
  }
  int hung = -1;
  int failed = 0;
  for (int i = 0; i < 200 && hung < 0; ++i) {
    // The child has only the thread that called fork(). A table lock held by one of the four
    // workers at that moment would have no owner left to release it, and the child would wait
    // forever.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setJobIDForCurrentThread(77 + i);
      // _exit() ends the child at once, without running the exit handlers and test code copied
      // from the parent. Status 3 tells a wrong job id from success.
      _exit(getJobIDForCurrentThread() == 77 + i ? 0 : 3);
    }
    int status = 0;
    // A child that does not end in time stops the loop by setting hung, while one that ends badly
    // is only counted and the forks go on.
    if (!waitForChild(pid, std::chrono::seconds(10), &status)) {
      hung = i;
    } else if (!exitedCleanly(status)) {
      ++failed;
    }
  }
  // The workers are stopped and joined before the results are judged, also when a child hung.
  stop = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(hung, -1) << "child " << hung << " did not end within 10 seconds";
  EXPECT_EQ(failed, 0);
}

TEST(SynchronisationRecords, CopyWholeAndAnswerTheirLastAcquisition) {
  MDEvent event;
  // Each field gets a different value, so a copy that mixes up or misses one is seen; the times
  // include a negative one and the largest 64-bit value to show that they are kept whole.
  event.objectId = 1;
  event.lastThreadId = 2;
  event.lastTimeAcquired = -3;
  MDEvent eventCopy;
  eventCopy = event;
  EXPECT_EQ(eventCopy.objectId, 1u);
  EXPECT_EQ(eventCopy.lastThreadId, 2u);
  EXPECT_EQ(eventCopy.getLastTimeAcquired(), -3);

  MDMutex mutex;
  mutex.objectId = 4;
  mutex.lastThreadId = 5;
  mutex.lastTimeAcquired = std::numeric_limits<std::int64_t>::max();
  MDMutex mutexCopy;
  mutexCopy = mutex;
  EXPECT_EQ(mutexCopy.objectId, 4u);
  EXPECT_EQ(mutexCopy.lastThreadId, 5u);
  EXPECT_EQ(mutexCopy.getLastTimeAcquired(), std::numeric_limits<std::int64_t>::max());

  MDLock lock;
  lock.lastTimeAcquired = 1700000000123LL;
  EXPECT_EQ(lock.getLastTimeAcquired(), 1700000000123LL);
}

}  // namespace
