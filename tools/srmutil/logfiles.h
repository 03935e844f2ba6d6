// The debug log's files in a log folder, read as one stream of whole lines: the rotated copies
// srm.log.<n> from the oldest (the highest n) to srm.log, and then, when followed, what is
// appended to srm.log, across its rotation and its making anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/srmutil/system.h"

namespace srmutil {

// The longest line read whole; a longer one is read in pieces of this size, each a line.
constexpr std::size_t kLongestLine = 4 << 20;

class LogFiles {
 public:
  // The folder that holds srm.log; nothing is opened yet.
  explicit LogFiles(std::string folder);
  ~LogFiles();
  LogFiles(const LogFiles&) = delete;
  LogFiles& operator=(const LogFiles&) = delete;

  // Opens every file of the log as it is now, and with follow goes on with srm.log as it grows:
  // next() then also gives what is appended to it, the lines still written to it after a
  // rotation renamed it, and the lines of a srm.log made anew. False when the folder has no
  // srm.log and no rotated copy (a follower then waits for one); throws std::runtime_error with
  // the reason when a file cannot be read.
  bool open(bool follow);

  // The next block of whole lines, each with its line break, except that the last piece of a
  // file that does not end with one comes alone without it. Empty when everything there is now
  // has been read; throws std::runtime_error when a file cannot be read.
  std::string_view next();

  // For a follower: sleeps until srm.log may have grown, been rotated or made anew, then looks
  // at what the folder holds. False when the reader of standard output has gone (a closed
  // pipe).
  bool waitForMore();

  const std::string& folder() const { return folder_; }

 private:
  struct File;
  // Opens a file of the log; null when it is absent. Throws std::runtime_error with the reason
  // when it cannot be read, or with quiet answers null then too.
  static std::unique_ptr<File> openFile(const std::string& path, bool quiet);
  // False for a file opened before (by its device and inode); else remembers it.
  bool notSeenYet(const FileIdentity& identity);
  // Whether a file still read has that identity.
  bool isOpen(const FileIdentity& identity) const;
  void lookAtThePath();
  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
  std::vector<std::unique_ptr<File>> files_;  // in reading order, the followed srm.log last
  std::size_t at_ = 0;                        // the file being read
  bool following_ = false;
  int watch_ = -1;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen_;  // every file opened
};

}  // namespace srmutil
