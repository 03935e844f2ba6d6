// CWideString: one text held in UTF-8 and UTF-16, both forms made at once.
#include <cstring>

#include "host/utf8.h"
#include "os/os.h"
#include "srm/text.h"

namespace {

// Makes to a copy of from. A value set again and again keeps its strings, so that the copy of a
// short text mostly fits in the room to already holds: it is then moved there 16 bytes at a
// time (the last 16 where they end), and to is cut to it, without a call into the string's
// library.
template <typename Char>
void copyText(std::basic_string<Char>& to, const std::basic_string<Char>& from) {
  const std::size_t bytes = from.size() * sizeof(Char);
  if (from.size() > to.size() || bytes < 16 || bytes > 512 || &to == &from) {
    to = from;
    return;
  }
  char* const into = reinterpret_cast<char*>(&to[0]);
  const char* const text = reinterpret_cast<const char*>(from.data());
  std::size_t at = 0;
  for (; at + 64 <= bytes; at += 64) std::memcpy(into + at, text + at, 64);
  for (; at + 16 < bytes; at += 16) std::memcpy(into + at, text + at, 16);
  std::memcpy(into + bytes - 16, text + bytes - 16, 16);
  to.erase(from.size());
}

}  // namespace

CWideString::CWideString() : initialized_(false) {}

CWideString::CWideString(const std::string& narrow) : initialized_(false) { set(narrow); }

CWideString::CWideString(const std::wstring& wide) : initialized_(false) { set(wide); }

CWideString::CWideString(const CWideString& other) = default;
CWideString::~CWideString() = default;
CWideString& CWideString::operator=(const CWideString& other) = default;

CWideString& CWideString::operator=(const std::string& narrow) {
  set(narrow);
  return *this;
}

CWideString& CWideString::operator=(const std::wstring& wide) {
  set(wide);
  return *this;
}

void CWideString::initialize() {
  narrow_.clear();
  wideClear();
  initialized_ = false;
}

void CWideString::wideClear() { wide_.clear(); }

void CWideString::clear() { initialize(); }

// The converters replace the form they write, and use its old content as room: it is not
// cleared first. The text may be this value's own form. It is converted where the caller holds
// it, before it is stored: the copy just written would be read back before its stores are done.
bool CWideString::set(const std::string& narrow) {
  if (narrow.empty()) {
    initialize();
    return true;
  }
  initialized_ = UTF8String2WideChar(wide_, narrow) != 0;
  copyText(narrow_, narrow);
  return initialized_;
}

bool CWideString::set(const std::wstring& wide) {
  if (wide.empty()) {
    initialize();
    return true;
  }
  // Up to the first NUL, as the NUL-terminated text.
  initialized_ = WideChar2UTF8String(wide, narrow_) != 0;
  if (!initialized_) {
    initialize();
    return false;
  }
  copyText(wide_, wide);
  return true;
}

bool CWideString::operator==(const CWideString& other) const { return wide_ == other.wide_; }

bool CWideString::operator==(const std::string& narrow) const {
  return wide_ == CWideString(narrow).wide_;
}

bool CWideString::operator==(const std::wstring& wide) const {
  return wide_ == CWideString(wide).wide_;
}

CWideString& CWideString::operator+=(const CWideString& other) {
  if (!other.initialized_) return *this;
  if (!initialized_) return *this = other;
  narrow_.reserve(narrow_.size() + other.narrow_.size());
  wide_.reserve(wide_.size() + other.wide_.size());
  // Both reserved: neither append can throw, so the two forms never part.
  narrow_ += other.narrow_;
  wide_ += other.wide_;
  return *this;
}

template <typename Text>
CWideString& CWideString::append(const Text& text) {
  if (!initialized_) {
    if (!set(text)) throw WSConversionFailed;
    return *this;
  }
  if (text.empty()) return *this;
  const CWideString converted(text);
  if (!converted.initialized_) throw WSConversionFailed;
  return *this += converted;
}

CWideString& CWideString::operator+=(const std::string& narrow) { return append(narrow); }

CWideString& CWideString::operator+=(const std::wstring& wide) { return append(wide); }

CWideString CWideString::operator+(const CWideString& other) const {
  CWideString sum(*this);
  sum += other;
  return sum;
}

CWideString CWideString::operator+(const std::string& narrow) const {
  CWideString sum(*this);
  sum += narrow;
  return sum;
}

CWideString CWideString::operator+(const std::wstring& wide) const {
  CWideString sum(*this);
  sum += wide;
  return sum;
}

bool CWideString::convert(const std::wstring& in, std::string& out, SRMErrorTraits& error) const {
  if (in.empty()) {
    out.clear();
    return true;
  }
  return fromUTF16ToUTF8(in, out, error);
}

bool fromUTF16ToUTF8(const std::wstring& in, std::string& out, SRMErrorTraits& /*error*/) {
  if (in.empty()) {
    out.clear();
    return true;
  }
  // The whole of in is converted, and out keeps the text up to its first NUL.
  return srmos::wideCharToUTF8UpToNul(in.data(), in.size(), out);
}
