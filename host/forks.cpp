// The host's fork handlers: they walk the table of the process-wide locks
// (host/internal/processlocks.h), so that a child can log and read its configuration at once.
#include "host/internal/processlocks.h"
#include "os/os.h"

namespace srmhost {
namespace {

void prepare() {
  for (int place = 0; place < kProcessLocks; ++place) {
    if (ProcessLock* lock = tableLock(place)) lock->holdForFork();
  }
}

void release(bool inChild) {
  for (int place = kProcessLocks; place-- > 0;) {
    if (ProcessLock* lock = tableLock(place)) lock->releaseAfterFork(inChild);
  }
}

void parent() { release(false); }
void child() { release(true); }

constexpr srmos::ForkHandlers kHostForkHandlers{prepare, parent, child};

const srmos::ForkHandlersAdded g_hostForkHandlers(&kHostForkHandlers);

}  // namespace
}  // namespace srmhost
