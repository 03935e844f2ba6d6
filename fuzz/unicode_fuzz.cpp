// The UTF-8 and UTF-16 converters on arbitrary input: no crash, whatever converts comes back
// unchanged, into new strings and into strings that held other texts, a CWideString set again
// holds what a new one does, fromUTF16ToUTF8 keeps what CWideString keeps, and every vector
// path the processor has gives the same answers.
//
// The input is read as UTF-8, as 32-bit wide characters and as 16-bit units (where
// surrogates are common).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/vectorpath.h"
#include "host/utf8.h"
#include "os/os.h"
#include "os/overrides.h"
#include "srm/text.h"

namespace {

srmos::VectorPath g_path = srmos::VectorPath::kSSE2;

srmos::VectorPath forcedPath() { return g_path; }

void require(bool condition) {
  if (!condition) std::abort();
}

// What converting the units to UTF-8 and back gives: a wchar_t above 0xFFFF becomes its
// surrogate pair.
std::wstring asUTF16(const std::wstring& units) {
  std::wstring out;
  for (const wchar_t unit : units) {
    const std::uint32_t c = static_cast<std::uint32_t>(unit);
    if (c > 0xFFFF) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += unit;
    }
  }
  return out;
}

void checkNarrow(const std::string& narrow) {
  std::wstring wide = L"x";
  if (UTF8String2WideChar(wide, narrow) == 0) {
    require(wide.empty());
    std::wstring used(narrow.size() + 40, L'#');
    require(UTF8String2WideChar(used, narrow) == 0 && used.empty());
    const CWideString value(narrow);
    require(!value.initialized() && value.aString() == narrow && value.wString().empty());
    return;
  }
  // Back to UTF-8: the same text up to its first NUL.
  std::string back = "x";
  require(WideChar2UTF8String(wide.c_str(), back) != 0);
  require(back == std::string(narrow.c_str()));
  require(srmos::wideCharToUTF8(wide.data(), wide.size(), nullptr, 0) == narrow.size());
  const CWideString value(narrow);
  require(value.initialized() == !narrow.empty() && value.wString() == wide);
}

// A value kept from input to input, set in turn from the text and from its first half (which
// fits in the room of the text), holds what a new value made from each holds.
void checkReused(const std::string& narrow) {
  static CWideString reused;
  for (const std::string& text : {narrow, narrow.substr(0, narrow.size() / 2)}) {
    const CWideString fresh(text);
    reused.set(text);
    require(reused.aString() == fresh.aString() && reused.wString() == fresh.wString() &&
            reused.initialized() == fresh.initialized());
  }
}

// What each converter answers for a text, to compare between the paths.
struct Answers {
  long narrowToWide;
  std::wstring wide;
  std::size_t wideToNarrow;
  std::string upToNul;
  bool operator==(const Answers& o) const {
    return narrowToWide == o.narrowToWide && wide == o.wide && wideToNarrow == o.wideToNarrow &&
           upToNul == o.upToNul;
  }
};

Answers answersFor(const std::string& narrow, const std::wstring& units) {
  Answers a;
  a.narrowToWide = UTF8String2WideChar(a.wide, narrow);
  a.wideToNarrow = srmos::wideCharToUTF8(units.data(), units.size(), nullptr, 0);
  WideChar2UTF8String(units, a.upToNul);
  return a;
}

void checkWide(const std::wstring& units) {
  std::string narrow = "x";
  const std::size_t needed = srmos::wideCharToUTF8(units.data(), units.size(), nullptr, 0);
  if (needed == 0) {
    require(units.empty() || WideChar2UTF8String(units.c_str(), narrow) == 0 ||
            units.find(L'\0') != std::wstring::npos);
    std::string viaOS = "x";
    SRMErrorTraits error;
    require(!fromUTF16ToUTF8(units, viaOS, error) || units.empty());
    require(viaOS.empty());
    return;
  }
  std::vector<char> buffer(needed);
  require(srmos::wideCharToUTF8(units.data(), units.size(), buffer.data(), needed) == needed);
  require(srmos::wideCharToUTF8(units.data(), units.size(), buffer.data(), needed - 1) == 0);
  const std::string all(buffer.begin(), buffer.end());
  std::wstring back;
  require(UTF8String2WideChar(back, all) != 0);
  require(back == asUTF16(units));
  // Up to the first NUL, as the NUL-terminated converters see it.
  require(WideChar2UTF8String(units.c_str(), narrow) != 0);
  require(narrow == std::string(all.c_str()));
  const CWideString value(units);
  require(value.initialized() && value.aString() == narrow && value.wString() == units);
  // fromUTF16ToUTF8 keeps what CWideString keeps, in one pass over the whole text.
  std::string viaOS = "x";
  SRMErrorTraits error;
  require(fromUTF16ToUTF8(units, viaOS, error) && viaOS == narrow);
  // Into strings that held other texts, longer and shorter: their old content is only room.
  for (const std::size_t old : {std::size_t{1}, 4 * units.size() + 40}) {
    std::string usedNarrow(old, '#');
    require(WideChar2UTF8String(units, usedNarrow) != 0 && usedNarrow == narrow);
    std::wstring usedWide(old, L'#');
    require(UTF8String2WideChar(usedWide, all) != 0 && usedWide == back);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string narrow(reinterpret_cast<const char*>(data), size);
  std::wstring wide(size / sizeof(wchar_t), L'\0');
  std::memcpy(&wide[0], data, wide.size() * sizeof(wchar_t));
  std::wstring units16;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units16 += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
  }

  const srmos::VectorPath best = srmos::vectorPath();
  Answers first[2];
  for (int path = 0; path <= static_cast<int>(best); ++path) {
    g_path = static_cast<srmos::VectorPath>(path);
    srmos::overrides().vectorPath = forcedPath;
    checkNarrow(narrow);
    checkReused(narrow);
    checkWide(wide);
    checkWide(units16);
    const Answers now[2] = {answersFor(narrow, wide), answersFor(narrow, units16)};
    if (path == 0) {
      first[0] = now[0];
      first[1] = now[1];
    }
    require(now[0] == first[0] && now[1] == first[1]);
  }
  srmos::resetOverrides();
  return 0;
}
