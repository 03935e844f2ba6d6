// Reading the debug log back in the tests of the log writer.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Whether a log line is whole: its head, then the text that was logged, nothing more.
inline bool isWholeLine(const std::string& line, const std::string& text) {
  const auto at = line.find(" lvl=");
  return line.size() > 26 && line[4] == '-' && line[19] == '.' && at != std::string::npos &&
         line.size() >= text.size() &&
         line.compare(line.size() - text.size(), text.size(), text) == 0 &&
         line.find(" lvl=", at + 1) == std::string::npos;
}

// Whether a log line is the writer's notice of `count` dropped lines, for the OS error `error`.
inline testing::AssertionResult isDroppedNotice(const std::string& line, std::size_t count,
                                                int error) {
  const std::string head = " job=-123456 lvl=-1 srmhost: dropped " + std::to_string(count) +
                           (count == 1 ? " line at " : " lines from ");
  const std::string tail = std::string(" [OS: ") + std::strerror(error) + "]";
  if (line.find(head) != std::string::npos && line.size() > tail.size() &&
      line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "not a notice of " << count << " lines dropped for \""
                                     << std::strerror(error) << "\": " << line;
}

// The number of lines that a line of the writer says were dropped; 0 for any other line.
inline std::size_t droppedIn(const std::string& line) {
  const std::string marker = " lvl=-1 srmhost: dropped ";
  const auto at = line.find(marker);
  return at == std::string::npos ? 0 : std::strtoul(line.c_str() + at + marker.size(), nullptr, 10);
}

// Whether fd is open on the file that path names now (its device and inode), looked at beside
// the OS layer, so that an override of a call can pick out the log's own descriptor.
inline bool isOpenOn(int fd, const std::string& path) {
  struct stat open;
  struct stat named;
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

inline std::vector<std::string> readLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
