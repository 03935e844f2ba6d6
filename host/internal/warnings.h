// Warnings of the host on standard error, for values a user wrote that the host cannot use.
#pragma once

#include <string>

namespace srmhost {

// Writes "srmhost: <text>" and a line break to standard error, the first time this text is
// given in the process, and answers whether it did; later calls with the same text write
// nothing.
bool warnOnce(const std::string& text);

// The same for a problem with a setting (a configuration file's line, a value that cannot be
// used), which also goes to the debug log, once, as a level -1 line of the function "srmhost".
void warnSettingOnce(const std::string& text);

}  // namespace srmhost
