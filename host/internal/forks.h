// How the host's process-wide locks pass through fork().
//
// A lock that another thread holds when the process forks would be held for good in the child,
// which has only the forking thread, and what it guards could be half changed. So the fork
// handlers of host/forks.cpp take every lock before fork() and let it go on both sides. They
// take them in the order in which the host's code nests them: the reading of the debug level
// from host.conf, the log writer's role, the application registry, the configuration, the
// home, the warnings said, then the lines the log writer's queue holds, so that a handler never
// waits for a lock whose holder waits for one that the handler has already taken.
#pragma once

namespace srmhost {

// The reading of the debug level from host.conf, which takes a flag rather than a lock.
void holdLevelReadingForFork();
void releaseLevelReadingAfterFork();
void holdLogWriterForFork();  // waits for a write under way
void releaseLogWriterAfterFork(bool inChild);
void holdRegistryForFork();
void releaseRegistryAfterFork();
void holdConfigForFork();
void releaseConfigAfterFork();
void holdHomeForFork();
void releaseHomeAfterFork();
void holdWarningsForFork();
void releaseWarningsAfterFork();
void holdLogQueueForFork();
void releaseLogQueueAfterFork(bool inChild);

}  // namespace srmhost
