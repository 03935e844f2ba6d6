// The host's narrow string value and its error result.
//
// CKaString is a plain value holding narrow text. Numbers are written in decimal, with a "-"
// when negative, the same way by the constructors and by operator+, so that a name built with
// one is matched by a pattern built with the other. Positions and lengths are ints; a position
// outside the text or a negative length gives an empty result, never a read past the text.
//
// CKaError is the result of a host operation: no error by default, or the system's error
// number (errno) of the failure.
#pragma once

#include <cstdint>
#include <string>

#include "host/export.h"

class SRMHOST_API CKaString {
 public:
  CKaString() = default;
  CKaString(const CKaString&) = default;
  CKaString(CKaString&&) noexcept = default;
  CKaString(const char* text);  // null is the empty text
  explicit CKaString(const std::string& text) : text_(text) {}
  explicit CKaString(int number);
  explicit CKaString(std::int64_t number);
  explicit CKaString(char character);
  ~CKaString() = default;

  CKaString& operator=(const CKaString&) = default;
  CKaString& operator=(CKaString&&) noexcept = default;
  CKaString& operator=(const char* text);

  CKaString operator+(const char* text) const;
  CKaString operator+(const CKaString& other) const;
  CKaString operator+(int number) const;
  CKaString operator+(unsigned long number) const;
  CKaString operator+(std::int64_t number) const;
  CKaString& operator+=(const char* text);

  const char* c_str() const { return text_.c_str(); }
  operator const char*() const { return text_.c_str(); }
  const std::string& str() const { return text_; }
  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }

  // The zero-based position of the first occurrence at or after start, or -1.
  int Find(const char* text, int start = 0) const;
  int Find(char character, int start = 0) const;
  // The characters from start, at most length of them.
  CKaString SubStr(int start, int length) const;

  bool operator==(const CKaString& other) const { return text_ == other.text_; }
  bool operator!=(const CKaString& other) const { return text_ != other.text_; }

 private:
  std::string text_;
};

class SRMHOST_API CKaError {
 public:
  CKaError() = default;
  // A failure with the system's error number code.
  explicit CKaError(unsigned long code) : set_(true), code_(code) {}

  bool IsErrorSet() const { return set_; }
  unsigned long GetErrorCode() const { return code_; }

 private:
  bool set_ = false;
  unsigned long code_ = 0;
};
