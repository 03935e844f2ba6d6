// The reader of host.conf's text.
#pragma once

#include <istream>
#include <map>
#include <string>
#include <utility>

namespace srmhost {

using ConfigKey = std::pair<std::string, std::string>;  // section, key
using ConfigValues = std::map<ConfigKey, std::string>;

// "[Section]" lines open a section and "key = value" lines set a key in it; keys before the
// first header are in section "". Names and values are trimmed of spaces, tabs and carriage
// returns. A line that opens with '#' or ';' is a comment, and so is the rest of a line from a
// '#' or ';' that follows a space or a tab. Other lines are ignored; a later value of a key
// replaces an earlier one.
ConfigValues parseConfig(std::istream& in);

}  // namespace srmhost
