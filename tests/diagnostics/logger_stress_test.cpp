// A stress test of the logger, the job table and the log writer together, bounded in time and
// in lines so that it stops by itself: sixteen threads log while their job ids change between
// lines, and four more set and reset theirs without logging. Every line must be in the file,
// whole, in its thread's order, and carry the job id its thread had when it logged it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/admin.h"
#include "srm/diagnostics.h"
#include "support/temp_home.h"

namespace {

constexpr int kLoggers = 16;
constexpr int kChurners = 4;
constexpr int kMostLinesPerThread = 20000;
constexpr auto kMostTime = std::chrono::seconds(2);

class LoggerStress : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    srmhost::admin::setDebugLevel(2);
    ASSERT_GE(SRMLoggerTraits::getDebugLevel(), 1) << "the level-1 lines would be refused";
  }
  void TearDown() override {
    srmhost::admin::clearDebugLevel();
    TempHomeTest::TearDown();
  }
};

// Logs until the deadline or the last line; answers the number of lines logged.
int logWithChangingJobIds(int thread, std::chrono::steady_clock::time_point deadline) {
  static const std::string kFunction = "stress()";
  const SRMLoggerTraits logger;
  int seq = 0;
  for (; seq < kMostLinesPerThread && std::chrono::steady_clock::now() < deadline; ++seq) {
    const std::int64_t jobId = 1000000LL * (thread + 1) + seq;
    switch (seq % 4) {
      case 0:
        setJobIDForCurrentThread(jobId);
        logger.message(1, kFunction, "t=%d seq=%d want=%lld", thread, seq,
                       static_cast<long long>(jobId));
        break;
      case 1: {
        const SRMJobIDForCurrentThreadMonitor monitor(static_cast<unsigned long>(jobId));
        logger.message(1, kFunction, "t=%d seq=%d want=%lld", thread, seq,
                       static_cast<long long>(jobId));
        break;
      }
      case 2:  // the monitor's end reset the id
        logger.message(1, kFunction, "t=%d seq=%d want=%lld", thread, seq,
                       static_cast<long long>(SRM_NO_JOB_ID));
        break;
      default:
        setJobIDForCurrentThread(jobId);
        resetJobIDForCurrentThread();
        logger.message(1, kFunction, "t=%d seq=%d want=%lld", thread, seq,
                       static_cast<long long>(SRM_NO_JOB_ID));
        break;
    }
  }
  return seq;
}

void churnJobIds(int thread, const std::atomic<bool>& stop) {
  for (std::int64_t round = 0; !stop.load(std::memory_order_relaxed); ++round) {
    setJobIDForCurrentThread(-(thread + 1) * 1000000LL - round);
    { const SRMJobIDForCurrentThreadMonitor monitor(static_cast<unsigned long>(round)); }
    resetJobIDForCurrentThread();
  }
}

TEST_F(LoggerStress, EveryLineCarriesTheJobIdItsThreadHadThen) {
  const auto deadline = std::chrono::steady_clock::now() + kMostTime;
  std::atomic<bool> stop{false};
  std::vector<std::thread> churners;
  for (int t = 0; t < kChurners; ++t) churners.emplace_back(churnJobIds, t, std::cref(stop));
  std::vector<int> logged(kLoggers, 0);
  std::vector<std::thread> loggers;
  for (int t = 0; t < kLoggers; ++t) {
    loggers.emplace_back(
        [t, deadline, &logged] { logged[t] = logWithChangingJobIds(t, deadline); });
  }
  for (auto& thread : loggers) thread.join();
  stop = true;
  for (auto& thread : churners) thread.join();

  std::vector<int> next(kLoggers, 0);
  std::size_t count = 0;
  for (const auto& line : logLines()) {
    const auto job = line.find(" job=");
    const auto text = line.find(" stress(): t=");
    ASSERT_TRUE(job != std::string::npos && text != std::string::npos) << line;
    int t = -1;
    int seq = -1;
    long long want = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + text, " stress(): t=%d seq=%d want=%lld", &t, &seq, &want),
              3)
        << line;
    ASSERT_TRUE(t >= 0 && t < kLoggers) << line;
    ASSERT_EQ(seq, next[t]) << "lost or out of order: " << line;
    ++next[t];
    ASSERT_EQ(std::strtoll(line.c_str() + job + 5, nullptr, 10), want) << line;
    ++count;
  }
  std::size_t total = 0;
  for (int t = 0; t < kLoggers; ++t) {
    EXPECT_EQ(next[t], logged[t]) << "thread " << t;
    total += static_cast<std::size_t>(logged[t]);
  }
  EXPECT_EQ(count, total);
  EXPECT_GT(total, static_cast<std::size_t>(kLoggers)) << "the threads hardly ran";
}

}  // namespace
