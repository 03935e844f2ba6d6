#include "datetime/fieldvalue.h"

#include "srm/text.h"

namespace srm::datetime {

int wideFieldValue(const std::wstring& text, std::size_t pos) {
  return platformWATOI(pos == 0 ? text : text.substr(pos));
}

}  // namespace srm::datetime
