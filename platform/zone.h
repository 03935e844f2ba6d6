// The zone readings of the date and time values: the biases of platformGetTimeZone without
// the names, which those values never use.
#pragma once

#include "srm/platform.h"

namespace srm::platform {

// Fills bias, daylightInEffect and daylightBias of zone, and leaves the names alone. With
// daylight false only the standard bias is read and daylightInEffect is false. Answers 0, or
// the OS error number of a failed zone query with zone untouched.
int readZoneBiases(bool daylight, TimeZone_t& zone);
// The standard bias alone, which every date-time value set from a record reads. Answers 0, or
// the OS error number of a failed zone query with bias untouched.
int readStandardBias(std::int32_t* bias);

}  // namespace srm::platform
