// How the host's messages show a text that a user wrote, which may be of any length.
#pragma once

#include <string>
#include <string_view>

namespace srmhost {

// At most the first 200 bytes of a text, cut before a UTF-8 character that does not fit,
// followed by "..." when cut.
std::string shortened(std::string_view text);
// The same in single quotes, followed by " (<n> bytes)" when cut.
std::string quoted(std::string_view text);

}  // namespace srmhost
