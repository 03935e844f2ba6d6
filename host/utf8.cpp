// The host's UTF-8 converters over the library's UTF-8 and UTF-16 codec.
#include "host/utf8.h"

#include <cwchar>

#include "codec/utf.h"

long UTF8String2WideChar(std::wstring& out, const std::string& in) {
  return srmcodec::utf8ToUTF16(in.data(), in.size(), out) ? 1 : 0;
}

long WideChar2UTF8String(const wchar_t* in, std::string& out) {
  if (in == nullptr) {
    out.clear();
    return 0;
  }
  return srmcodec::utf16ToUTF8(in, std::wcslen(in), out) ? 1 : 0;
}

long WideChar2UTF8String(const std::wstring& in, std::string& out) {
  return srmcodec::utf16ToUTF8UpToNul(in.data(), in.size(), out) ? 1 : 0;
}
