// The per-thread job table, its scoped monitor, and the lock traits.
#include <map>

#include "os/os.h"
#include "srm/diagnostics.h"

namespace {

// Made when the library is loaded and destroyed when it is unloaded. Every read and write of
// the table and the cache holds the lock; the lock is re-entrant because addJobID removes a
// replaced entry while holding it.
HxCriticalSection g_tableLock;
std::map<std::uint32_t, std::int64_t> g_jobs;

// The pair most recently stored by addJobID, so that the thread that set last is answered
// without a search.
std::uint32_t g_lastThreadId = 0;
std::int64_t g_lastJobId = SRM_NO_JOB_ID;

// fork() takes the lock first, so that a child never starts with the table half changed or
// the lock held for good by a thread that the child does not have; the forking thread leaves
// it on both sides. Added when the library is loaded and removed when it is unloaded.
void holdTableForFork() { g_tableLock.enter(true); }
void releaseTableAfterFork() { g_tableLock.leave(); }
constexpr srmos::ForkHandlers kTableForkHandlers{holdTableForFork, releaseTableAfterFork,
                                                 releaseTableAfterFork};
const srmos::ForkHandlersAdded g_tableForkHandlers(&kTableForkHandlers);

std::int64_t getJobID(std::uint32_t threadId) {
  HxCriticalSectionLock lock(&g_tableLock);
  if (threadId == g_lastThreadId) return g_lastJobId;
  const auto found = g_jobs.find(threadId);
  return found != g_jobs.end() ? found->second : SRM_NO_JOB_ID;
}

// Answers the removed entry's job id, or 0 when there was none.
std::int64_t removeJobID(std::uint32_t threadId) {
  HxCriticalSectionLock lock(&g_tableLock);
  const auto found = g_jobs.find(threadId);
  if (found == g_jobs.end()) return 0;
  const std::int64_t jobId = found->second;
  g_jobs.erase(found);
  if (threadId == g_lastThreadId) {
    g_lastThreadId = 0;
    g_lastJobId = 0;
  }
  return jobId;
}

void addJobID(std::uint32_t threadId, std::int64_t jobId) {
  HxCriticalSectionLock lock(&g_tableLock);
  if (!g_jobs.try_emplace(threadId, jobId).second) {
    removeJobID(threadId);
    g_jobs.emplace(threadId, jobId);
  }
  g_lastThreadId = threadId;
  g_lastJobId = jobId;
}

// The id is 32-bit by definition: a wider unsigned long counts by its low 32 bits, and the
// value is widened without sign, so 0xFFFFFFFF stays positive.
std::int64_t widenedJobId(unsigned long jobId) {
  return static_cast<std::int64_t>(static_cast<std::uint32_t>(jobId));
}

}  // namespace

void setJobIDForCurrentThread(std::int64_t jobId) { addJobID(srmos::currentThreadId(), jobId); }

std::int64_t getJobIDForCurrentThread() { return getJobID(srmos::currentThreadId()); }

// Two locked steps; only the thread itself works on its own entry, so nobody sees the gap.
void resetJobIDForCurrentThread() {
  const std::uint32_t threadId = srmos::currentThreadId();
  removeJobID(threadId);
  addJobID(threadId, SRM_NO_JOB_ID);
}

void setJobIDForCurrentThread(EvDebug& ev) { ev.setJobId(getJobIDForCurrentThread()); }

SRMJobIDForCurrentThreadMonitor::SRMJobIDForCurrentThreadMonitor() = default;

SRMJobIDForCurrentThreadMonitor::SRMJobIDForCurrentThreadMonitor(unsigned long jobId) {
  setJobID(jobId);
}

SRMJobIDForCurrentThreadMonitor& SRMJobIDForCurrentThreadMonitor::operator=(
    const SRMJobIDForCurrentThreadMonitor& /*other*/) {
  return *this;
}

SRMJobIDForCurrentThreadMonitor::~SRMJobIDForCurrentThreadMonitor() {
  resetJobIDForCurrentThread();
}

void SRMJobIDForCurrentThreadMonitor::setJobID(unsigned long jobId) {
  setJobIDForCurrentThread(widenedJobId(jobId));
}

SRMCriticalSectionTraits::SRMCriticalSectionTraits() = default;
SRMCriticalSectionTraits::~SRMCriticalSectionTraits() = default;

bool SRMCriticalSectionTraits::enter(bool wait) { return section_.enter(wait); }
void SRMCriticalSectionTraits::leave() { section_.leave(); }
bool SRMCriticalSectionTraits::locked() { return section_.locked(); }
