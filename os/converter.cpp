// The system's UTF-16 to UTF-8 converter and vector path (os.h), over the codec (codec/utf.h).
#include <cstddef>
#include <string>

#include "codec/utf.h"
#include "os/answers.h"
#include "os/os.h"
#include "os/overrides.h"
#include "os/syscalls.h"

namespace srmos {
namespace {

// A test forces the codec's vector path through the override table.
[[maybe_unused]] const bool g_codecReadsOverrides =
    (srmcodec::readForcedPathFrom(&g_overrides.vectorPath), true);

}  // namespace

VectorPath machine::vectorPath() { return srmcodec::processorPath(); }

std::size_t wideCharToUTF8(const wchar_t* in, std::size_t length, char* out, std::size_t capacity) {
  return srmcodec::utf16ToUTF8Into(in, length, out, capacity);
}

bool wideCharToUTF8UpToNul(const wchar_t* in, std::size_t length, std::string& out) {
  if (in == nullptr) {
    out.clear();
    return false;
  }
  return srmcodec::utf16ToUTF8UpToNulOfValidText(in, length, out);
}

}  // namespace srmos
