// The reader of one decimal field of wide XML date-time text.
#include "datetime/fieldvalue.h"

#include "text/numbers.h"

namespace srm::datetime {

int wideFieldValue(const std::wstring& text, std::size_t pos) {
  // What platformWATOI(text.substr(pos)) answers, without the copy.
  return srm_detail::readUnsigned32(text.data() + pos, text.size() - pos);
}

}  // namespace srm::datetime
