// CKaString: the host's narrow string value, its concatenations and searches.
#include "host/kastring.h"

#include <cstring>

// Wraps std::string so that text can be built, joined and searched with C strings, characters and
// numbers. A null C string is empty text when assigned or appended, and is not found when searched
// for. The + operators extend a copy, while assignment and += change the object itself.
CKaString::CKaString(const char* text) : text_(text != nullptr ? text : "") {}
CKaString::CKaString(int number) : text_(std::to_string(number)) {}
CKaString::CKaString(std::int64_t number) : text_(std::to_string(number)) {}
CKaString::CKaString(char character) : text_(1, character) {}

CKaString& CKaString::operator=(const char* text) {
  text_ = text != nullptr ? text : "";
  return *this;
}

CKaString CKaString::operator+(const char* text) const {
  CKaString sum(*this);
  sum += text;
  return sum;
}

CKaString CKaString::operator+(const CKaString& other) const {
  CKaString sum(*this);
  sum.text_ += other.text_;
  return sum;
}

CKaString CKaString::operator+(int number) const {
  return *this + static_cast<std::int64_t>(number);
}

CKaString CKaString::operator+(unsigned long number) const {
  CKaString sum(*this);
  sum.text_ += std::to_string(number);
  return sum;
}

CKaString CKaString::operator+(std::int64_t number) const {
  CKaString sum(*this);
  sum.text_ += std::to_string(number);
  return sum;
}

CKaString& CKaString::operator+=(const char* text) {
  if (text != nullptr) text_ += text;
  return *this;
}

int CKaString::Find(const char* text, int start) const {
  // The sign is tested before the cast, which would make -1 a huge position. A start equal to the
  // length passes, so an empty text is found at 3 in "abc".
  if (text == nullptr || start < 0 || static_cast<std::size_t>(start) > text_.size()) return -1;
  const std::size_t at = text_.find(text, static_cast<std::size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CKaString::Find(char character, int start) const {
  if (start < 0 || static_cast<std::size_t>(start) > text_.size()) return -1;
  const std::size_t at = text_.find(character, static_cast<std::size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

CKaString CKaString::SubStr(int start, int length) const {
  // substr throws for a start past the end, so that is caught here. A length that is too long is
  // cut: SubStr(3, 10) of "abcde" gives "de".
  if (start < 0 || length <= 0 || static_cast<std::size_t>(start) >= text_.size()) {
    return CKaString();
  }
  return CKaString(text_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
}
