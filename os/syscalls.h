// The system calls of the operating-system layer, each through its override entry, and the one
// retry of a call that a signal interrupted.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>

#include "os/overrides.h"

namespace srmos {

// The table that overrides() answers, for the layer's own guards: read where it lies rather than
// through a call of the exported function, which a guard would pay on every call.
[[gnu::visibility("hidden")]] extern OverrideTable g_overrides;

namespace sys {

// sys::open(...) and the others: the call's override when a test has installed one, else the
// system's own.
#define SRMOS_SYSTEM_CALL_WRAPPER(name, answer, parameters, arguments) \
  inline answer name parameters {                                      \
    if (auto fn = overridden(g_overrides.name)) return fn arguments;   \
    return ::name arguments;                                           \
  }
SRMOS_SYSTEM_CALLS(SRMOS_SYSTEM_CALL_WRAPPER)
#undef SRMOS_SYSTEM_CALL_WRAPPER

}  // namespace sys

// Makes call() again for as long as it fails (-1) with EINTR, and answers its last answer; errno
// is that of its failure. A call whose arguments change between tries computes them inside.
template <typename Call>
auto retryOnInterrupt(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace srmos
