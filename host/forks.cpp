// The host's fork handlers: every process-wide lock is held across fork() (see
// host/internal/forks.h), so that a child can log and read its configuration at once.
#include "host/internal/forks.h"

#include "os/os.h"

namespace srmhost {
namespace {

void prepare() {
  holdLevelReadingForFork();
  holdLogWriterForFork();
  holdRegistryForFork();
  holdConfigForFork();
  holdHomeForFork();
  holdWarningsForFork();
  holdLogQueueForFork();
}

void release(bool inChild) {
  releaseLogQueueAfterFork(inChild);
  releaseWarningsAfterFork();
  releaseHomeAfterFork();
  releaseConfigAfterFork();
  releaseRegistryAfterFork();
  releaseLogWriterAfterFork(inChild);
  releaseLevelReadingAfterFork();
}

void parent() { release(false); }
void child() { release(true); }

constexpr srmos::ForkHandlers kHostForkHandlers{prepare, parent, child};

const srmos::ForkHandlersAdded g_hostForkHandlers(&kHostForkHandlers);

}  // namespace
}  // namespace srmhost
