// The lines that the log_child program writes, and how a test reads them back.
#pragma once

#include <cstdio>
#include <string>

namespace logchild {

constexpr char kFunction[] = "writer()";

// The text of line `seq` of a writing thread, a few to a few hundred bytes long, or up to
// 12 kB for a tag that starts with "long", so that most writes cross a page of the file, or
// 256 KiB longer for one that starts with "huge", so that every write takes many pages.
inline std::string text(const std::string& tag, int thread, int seq) {
  std::size_t length = static_cast<std::size_t>((thread * 31 + seq * 7) % 240);
  if (tag.compare(0, 4, "long") == 0) length += static_cast<std::size_t>((seq * 997) % 12000);
  if (tag.compare(0, 4, "huge") == 0) length += 256 * 1024;
  return "child=" + tag + " thread=" + std::to_string(thread) + " seq=" + std::to_string(seq) +
         " " + std::string(length, static_cast<char>('a' + thread % 26)) + "|end";
}

struct Line {
  std::string tag;
  int thread = -1;
  int seq = -1;
};

// Reads one whole line of log_child; false for anything else, a torn line among them.
inline bool parse(const std::string& line, Line* out) {
  const std::string marker = std::string(" lvl=1 ") + kFunction + ": child=";
  const auto at = line.find(marker);
  if (at == std::string::npos) return false;
  char tag[32] = "";
  int thread = -1;
  int seq = -1;
  if (std::sscanf(line.c_str() + at + marker.size(), "%31s thread=%d seq=%d", tag, &thread, &seq) !=
      3) {
    return false;
  }
  if (line.compare(at + marker.size() - 6, std::string::npos, text(tag, thread, seq)) != 0) {
    return false;
  }
  *out = Line{tag, thread, seq};
  return true;
}

}  // namespace logchild
