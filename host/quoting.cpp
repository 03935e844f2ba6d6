// Quoting of user-written text in the host's messages, shortened when it is long.
#include "host/internal/quoting.h"

namespace srmhost {
namespace {

constexpr std::size_t kMostShown = 200;

}  // namespace

std::string shortened(std::string_view text) {
  if (text.size() <= kMostShown) return std::string(text);
  // Backs over continuation bytes: if text[200] is the second byte of a two-byte character, the
  // cut becomes 199.
  std::size_t cut = kMostShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string quoted(std::string_view text) {
  std::string said = "'" + shortened(text) + "'";
  if (text.size() > kMostShown) said += " (" + std::to_string(text.size()) + " bytes)";
  return said;
}

}  // namespace srmhost
