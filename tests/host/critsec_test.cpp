// Tests of HxCriticalSection and its scoped holder.
#include "host/critsec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Checks a re-entrant lock and its scoped holder: the holding thread may enter again, and others
// get in only after it has left as often as it entered. The helper probes from a second thread
// with enter(false), which does not wait, and leaves again if it got in. Joining that thread makes
// its result ready to read.
bool triedFromAnotherThread(HxCriticalSection& section) {
  bool entered = false;
  std::thread([&] {
    entered = section.enter(false);
    if (entered) section.leave();
  }).join();
  return entered;
}

TEST(HxCriticalSection, IsReEntrantForItsHolder) {
  HxCriticalSection section;
  EXPECT_FALSE(section.locked());
  EXPECT_TRUE(section.enter(true));
  EXPECT_TRUE(section.enter(false));  // the holder enters again without waiting
  EXPECT_TRUE(section.locked());
  section.leave();
  EXPECT_TRUE(section.locked());
  EXPECT_FALSE(triedFromAnotherThread(section));
  section.leave();
  EXPECT_FALSE(section.locked());
  EXPECT_TRUE(triedFromAnotherThread(section));
}

TEST(HxCriticalSection, LeaveByAThreadThatDoesNotHoldItIsIgnored) {
  HxCriticalSection section;
  section.leave();
  EXPECT_FALSE(section.locked());
  section.enter(true);
  std::thread([&] { section.leave(); }).join();
  EXPECT_TRUE(section.locked());
  section.leave();
}

TEST(HxCriticalSectionLock, HoldsForItsScopeAndExcludesOthers) {
  HxCriticalSection section;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        HxCriticalSectionLock outer(&section);
        HxCriticalSectionLock inner(&section);
        // A plain int, so the section alone keeps the 4 times 10000 increments from being lost.
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_FALSE(section.locked());
  // A holder must accept a null section, both here and when its scope ends.
  HxCriticalSectionLock none(nullptr);
}

}  // namespace
