// The plain walk that directory names must agree with, for the tests and the fuzz target.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The positions of a text's separators by a walk one unit at a time: a '\' escapes the unit
// after it, and every ';' that is not escaped separates.
inline std::vector<std::size_t> separatorsByWalk(const std::wstring& text) {
  std::vector<std::size_t> found;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!escaped && text[i] == L';') found.push_back(i);
    escaped = !escaped && text[i] == L'\\';
  }
  return found;
}
