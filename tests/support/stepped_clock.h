// The OS layer's coarse monotonic clock (CLOCK_MONOTONIC_COARSE, which it reads for its
// once-a-second looks and for the waits it bounds) stood still until the test moves it, through
// clock_gettime's override. Where sleeps pass, each pause the layer takes in a wait (nanosleep)
// moves the clock on by its length at once, so that a wait of seconds for a lock that another
// really holds runs out in a moment.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

#include "os/overrides.h"

class SteppedClock {
 public:
  enum Sleeps { kSleepsWait, kSleepsPass };

  // Until the overrides are reset.
  static void install(Sleeps sleeps = kSleepsWait) {
    srmos::overrides().clock_gettime = read;
    if (sleeps == kSleepsPass) srmos::overrides().nanosleep = pass;
  }
  static void advance(std::int64_t milliseconds) { now_ += milliseconds; }
  // Past a look that is made once a second at most.
  static void aSecondLater() { advance(1001); }

 private:
  static int read(clockid_t clock, timespec* out) {
    if (clock != CLOCK_MONOTONIC_COARSE) return ::clock_gettime(clock, out);
    const std::int64_t now = now_.load();
    out->tv_sec = static_cast<time_t>(now / 1000);
    out->tv_nsec = static_cast<long>(now % 1000 * 1000000);
    return 0;
  }
  static int pass(const timespec* pause, timespec* left) {
    advance(static_cast<std::int64_t>(pause->tv_sec) * 1000 + (pause->tv_nsec + 999999) / 1000000);
    if (left != nullptr) *left = timespec{0, 0};
    return 0;
  }

  static inline std::atomic<std::int64_t> now_{5000000};
};
