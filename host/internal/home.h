// Where the host keeps its files.
#pragma once

#include <string>

namespace srmhost {

// The host home without a trailing separator (see host/admin.h for how it is chosen).
std::string hostHome();

}  // namespace srmhost
