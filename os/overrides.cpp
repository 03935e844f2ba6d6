// The override table, its reset, and the queries of os/os.h that a test may answer whole, all
// made from the lists of os/overrides.h.
#include "os/overrides.h"

#include "os/answers.h"
#include "os/os.h"
#include "os/syscalls.h"

namespace srmos {

// Every entry starts null, so the table is constant-initialised: set before any code runs.
OverrideTable g_overrides;

OverrideTable& overrides() { return g_overrides; }

void resetOverrides() {
#define SRMOS_RESET_ENTRY(name, ...) g_overrides.name = nullptr;
  SRMOS_SYSTEM_CALLS(SRMOS_RESET_ENTRY)
  SRMOS_QUERIES(SRMOS_RESET_ENTRY)
#undef SRMOS_RESET_ENTRY
}

// Each query: the test's answer when one is installed, else the machine's.
#define SRMOS_QUERY(name, answer, parameters, arguments)             \
  answer name parameters {                                           \
    if (auto fn = overridden(g_overrides.name)) return fn arguments; \
    return machine::name arguments;                                  \
  }
SRMOS_QUERIES(SRMOS_QUERY)
#undef SRMOS_QUERY

}  // namespace srmos
