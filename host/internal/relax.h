// A pause for a thread that spins on a value another thread is about to change.
#pragma once

namespace srmhost {

// Tells the processor that the thread spins, which frees the core for its sibling and keeps
// the spin from flooding memory with reads.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace srmhost
