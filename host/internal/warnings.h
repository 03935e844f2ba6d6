// Warnings of the host on standard error, for values a user wrote that the host cannot use.
#pragma once

#include <string>

namespace srmhost {

// Writes "srmhost: <text>" and a line break to standard error, the first time this text is
// given in the process; later calls with the same text write nothing.
void warnOnce(const std::string& text);

}  // namespace srmhost
