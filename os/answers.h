// The machine's own answers to the queries that a test may answer whole (SRMOS_QUERIES of
// os/overrides.h), each defined beside the calls it makes. os/overrides.cpp makes the query of
// os/os.h that puts the test's override in front of each. One of them that asks another query
// calls it as srmos::<name>, which the test's override answers: unqualified, the name would find
// the machine's answer in this namespace.
#pragma once

#include "os/overrides.h"

namespace srmos {
namespace machine {

#define SRMOS_MACHINE_ANSWER(name, answer, parameters, arguments) answer name parameters;
SRMOS_QUERIES(SRMOS_MACHINE_ANSWER)
#undef SRMOS_MACHINE_ANSWER

}  // namespace machine
}  // namespace srmos
