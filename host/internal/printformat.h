// Texts built in a caller's buffer, and formatted by printf rules without the C library for the
// conversions that log lines use most.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <string>

namespace srmhost {

// A text built in place: in the caller's storage while it fits, then on the heap (which may
// throw std::bad_alloc). Nothing is zero-filled: only the first size() bytes are the text.
class TextBuffer {
 public:
  TextBuffer(char* storage, std::size_t capacity) : data_(storage), capacity_(capacity) {}
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  char* end() { return data_ + size_; }
  std::size_t room() const { return capacity_ - size_; }

  // Room for `more` bytes after the text.
  void reserve(std::size_t more) {
    if (more > room()) grow(more);
  }
  // Counts `count` bytes written at end() as part of the text (at most room()).
  void advance(std::size_t count) { size_ += count; }
  // Cuts the text back to its first `size` bytes.
  void shrink(std::size_t size) { size_ = size; }
  void append(const char* text, std::size_t length) {
    reserve(length);
    std::memcpy(end(), text, length);
    size_ += length;
  }
  void append(char c) {
    reserve(1);
    data_[size_++] = c;
  }

 private:
  void grow(std::size_t more);

  char* data_;
  std::size_t size_ = 0;
  std::size_t capacity_;
  std::string heap_;
};

// Appends the text of format and args by printf rules, and answers true; or answers false, with
// `out` holding an unfinished text, when the format holds what this leaves to the C library:
// a conversion other than d, i, u, o, x, X, c, s, p and %% (floating point, %n, %m, wide
// characters), a flag or length that those do not take (' and I among them), a positional
// argument, a null string or pointer, a field wider or more precise than 65,536, or a text of
// more than INT_MAX bytes. What it writes is byte for byte what vsnprintf writes. args is left
// as it was given: the caller may pass it on to the C library after a false.
bool appendPrintf(TextBuffer& out, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

// Appends the text of format and args by the C library's vsnprintf; arguments that it cannot
// render leave the format text followed by EvDebug::kArgumentsNotRendered.
void appendByTheCLibrary(TextBuffer& out, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));

// The text of a log line: by appendPrintf where it can, else by the C library.
__attribute__((format(printf, 2, 0))) inline void appendFormatted(TextBuffer& out,
                                                                  const char* format,
                                                                  va_list args) {
  const std::size_t start = out.size();
  if (appendPrintf(out, format, args)) return;
  out.shrink(start);
  appendByTheCLibrary(out, format, args);
}

}  // namespace srmhost
