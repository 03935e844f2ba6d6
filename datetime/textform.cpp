#include "datetime/textform.h"

namespace srm::datetime {

// Replaced by CWideString once the text subsystem lands.
std::wstring widenAscii(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (const char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

}  // namespace srm::datetime
