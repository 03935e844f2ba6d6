#include "tools/srmutil/logfiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

#include "tools/srmutil/command.h"
#include "tools/srmutil/system.h"

namespace srmutil {
namespace {

constexpr std::size_t kBlock = 1 << 20;  // read at once
// How long a file that srm.log was renamed from is still read: the writers of other processes
// follow the rename within a second.
constexpr std::int64_t kDrainMs = 5000;
constexpr char kLogName[] = "srm.log";

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Good to a few milliseconds.
std::int64_t monotonicMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The n of a rotated copy's name "srm.log.<n>"; 0 for any other name.
unsigned long rotationNumber(const char* name) {
  const std::size_t prefix = sizeof kLogName;  // "srm.log."
  if (std::strncmp(name, kLogName, prefix - 1) != 0 || name[prefix - 1] != '.') return 0;
  const char* digits = name + prefix;
  if (*digits < '1' || *digits > '9' || std::strlen(digits) > 9) return 0;
  unsigned long n = 0;
  for (; *digits != '\0'; ++digits) {
    if (*digits < '0' || *digits > '9') return 0;
    n = n * 10 + static_cast<unsigned long>(*digits - '0');
  }
  return n;
}

}  // namespace

struct LogFiles::File {
  std::string path;
  int fd = -1;
  FileIdentity identity;
  std::int64_t offset = 0;  // bytes read
  std::vector<char> buffer;
  std::size_t start = 0;  // buffer[start, end) is read and not yet given
  std::size_t end = 0;
  std::size_t scanned = 0;     // buffer[start, scanned) holds no line break
  bool followed = false;       // srm.log, read for as long as it is followed
  std::int64_t readUntil = 0;  // else, when following: the monotonic ms it is read until
  bool done = false;

  ~File() {
    if (fd >= 0) closeDescriptor(fd);
  }

  // Reads more into the buffer, which has room since no line fills it; false at the end of the
  // file.
  bool fill() {
    if (start > 0) {
      std::memmove(buffer.data(), buffer.data() + start, end - start);
      scanned -= start;
      end -= start;
      start = 0;
    }
    if (buffer.size() < kBlock) buffer.resize(kBlock);
    if (end == buffer.size()) buffer.resize(std::min(buffer.size() * 2, kLongestLine));
    std::size_t got = 0;
    if (const int error = readSome(fd, buffer.data() + end, buffer.size() - end, &got)) {
      throw std::runtime_error("cannot read " + path + ": " + errorText(error));
    }
    end += got;
    offset += static_cast<std::int64_t>(got);
    return got > 0;
  }

  // The next block of whole lines; with last, a piece without a line break at the end of the
  // file too. Empty when there is none now.
  std::string_view take(bool last) {
    for (;;) {
      // The last line break of what is read ends the block.
      const char* lineBreak = nullptr;
      for (const char* at = buffer.data() + end; at > buffer.data() + scanned;) {
        if (*--at == '\n') {
          lineBreak = at;
          break;
        }
      }
      scanned = end;
      if (lineBreak != nullptr) {
        const std::size_t stop = static_cast<std::size_t>(lineBreak - buffer.data()) + 1;
        const std::string_view block(buffer.data() + start, stop - start);
        start = stop;
        return block;
      }
      if (end - start == kLongestLine || (!fill() && last && end > start)) {
        // A line longer than the buffer, or the file's last piece.
        const std::string_view block(buffer.data() + start, end - start);
        start = scanned = end;
        return block;
      }
      if (scanned == end) return {};
    }
  }
};

LogFiles::LogFiles(std::string folder) : folder_(std::move(folder)) {}

LogFiles::~LogFiles() {
  if (watch_ >= 0) closeDescriptor(watch_);
}

bool LogFiles::open(bool follow) {
  following_ = follow;
  std::map<unsigned long, std::string, std::greater<>> rotated;  // the oldest first
  std::error_code listed;
  std::filesystem::directory_iterator listing(folder_, listed);
  if (listed) {
    if (listed.value() == ENOENT || follow) return false;
    throw std::runtime_error("cannot read the log folder " + folder_ + ": " +
                             errorText(listed.value()));
  }
  for (; listing != std::filesystem::directory_iterator(); listing.increment(listed)) {
    const std::string name = listing->path().filename().string();
    if (const unsigned long n = rotationNumber(name.c_str())) rotated.emplace(n, name);
  }

  // The newest first, so that a rotation meanwhile, which renames each file to the next number,
  // brings a file opened already (left out) rather than one not yet opened; then in reading
  // order.
  std::vector<std::unique_ptr<File>> opened;
  const auto openOne = [&](const std::string& path) {
    std::unique_ptr<File> file = openFile(path, false);
    if (file && notSeenYet(file->identity)) opened.push_back(std::move(file));
  };
  openOne(path(kLogName));
  if (!opened.empty()) opened.back()->followed = follow;
  for (auto it = rotated.rbegin(); it != rotated.rend(); ++it) openOne(path(it->second));
  std::reverse(opened.begin(), opened.end());
  // The newest rotated copy may still get the lines of a writer that has not followed yet.
  for (auto it = opened.rbegin(); follow && it != opened.rend(); ++it) {
    if ((*it)->followed) continue;
    (*it)->readUntil = monotonicMilliseconds() + kDrainMs;
    break;
  }
  files_ = std::move(opened);
  at_ = 0;
  if (follow) lookAtThePath();
  return !files_.empty();
}

std::string_view LogFiles::next() {
  const std::int64_t now = following_ ? monotonicMilliseconds() : 0;
  for (; at_ < files_.size(); ++at_) {
    File& file = *files_[at_];
    if (file.done) continue;
    const bool last = !file.followed && now >= file.readUntil;
    const std::string_view block = file.take(last);
    if (!block.empty()) {
      if (!file.followed && following_) file.readUntil = std::max(file.readUntil, now + kDrainMs);
      return block;
    }
    if (last) {
      file.done = true;
      closeDescriptor(file.fd);
      file.fd = -1;
    }
  }
  if (following_) {
    // The next look starts again with the first file still read.
    files_.erase(std::remove_if(files_.begin(), files_.end(),
                                [](const std::unique_ptr<File>& file) { return file->done; }),
                 files_.end());
  }
  return {};
}

std::unique_ptr<LogFiles::File> LogFiles::openFile(const std::string& path, bool quiet) {
  auto file = std::make_unique<File>();
  file->path = path;
  if (const int error = openForReading(path, &file->fd)) {
    if (error == ENOENT || quiet) return nullptr;
    throw std::runtime_error("cannot open " + path + ": " + errorText(error));
  }
  if (const int error = identifyFile(file->fd, &file->identity)) {
    if (quiet) return nullptr;
    throw std::runtime_error("cannot read " + path + ": " + errorText(error));
  }
  if (!file->identity.regular) {
    if (quiet) return nullptr;
    throw std::runtime_error(path +
                             " is not a regular file (a FIFO, say): its lines are its reader's, "
                             "and srmutil log reads files");
  }
  return file;
}

bool LogFiles::notSeenYet(const FileIdentity& identity) {
  const std::pair<std::uint64_t, std::uint64_t> id{identity.device, identity.inode};
  if (std::find(seen_.begin(), seen_.end(), id) != seen_.end()) return false;
  seen_.push_back(id);
  return true;
}

bool LogFiles::isOpen(const FileIdentity& identity) const {
  return std::any_of(files_.begin(), files_.end(), [&identity](const std::unique_ptr<File>& file) {
    return !file->done && sameFile(file->identity, identity);
  });
}

void LogFiles::lookAtThePath() {
  FileIdentity atPath;
  if (identifyPath(path(kLogName), &atPath) != 0) return;  // renamed: read what it was
  File* followed = files_.empty() || !files_.back()->followed ? nullptr : files_.back().get();
  // The same file, unless it has shrunk under what was read (emptied, or made anew with the
  // inode of the one deleted).
  if (followed != nullptr && sameFile(atPath, followed->identity) &&
      atPath.size >= followed->offset) {
    return;
  }
  const std::int64_t now = monotonicMilliseconds();
  bool emptied = false;
  if (followed != nullptr) {
    followed->followed = false;
    followed->readUntil = now + kDrainMs;
    emptied = sameFile(atPath, followed->identity);
    if (emptied) followed->readUntil = 0;  // what it held is gone
  }
  // A srm.log made and rotated away since the last look (in a burst of lines while this reader
  // was slow) is among the rotated copies newer than any read before: read those, oldest first,
  // ahead of the new srm.log. A file of an inode that was read before ends the search, so that
  // none is read twice.
  std::vector<std::unique_ptr<File>> missed;
  for (unsigned long n = 1; !emptied; ++n) {
    std::unique_ptr<File> file = openFile(path(kLogName) + "." + std::to_string(n), true);
    if (!file || isOpen(file->identity) || !notSeenYet(file->identity)) break;
    file->readUntil = now + kDrainMs;
    missed.push_back(std::move(file));
  }
  for (auto it = missed.rbegin(); it != missed.rend(); ++it) files_.push_back(std::move(*it));
  // The new srm.log; its inode may be one of a file read and deleted before.
  std::unique_ptr<File> file = openFile(path(kLogName), true);
  if (!file || (!emptied && isOpen(file->identity))) return;  // looked at after the next change
  notSeenYet(file->identity);
  file->followed = true;
  files_.push_back(std::move(file));
}

bool LogFiles::waitForMore() {
  if (watch_ < 0 && watchFolder(folder_, &watch_) != 0) watch_ = -1;
  const bool draining = std::any_of(files_.begin(), files_.end(), [](const auto& file) {
    return !file->followed && !file->done;
  });
  // Without a watch (no folder yet), or while a renamed file is still read, a look a second.
  const int timeoutMs = watch_ < 0 || draining ? 1000 : -1;
  const int answer = waitForChange(watch_, 1, timeoutMs);
  if (answer == EPIPE) return false;
  if (answer != 0 && answer != ETIMEDOUT && watch_ >= 0) {
    closeDescriptor(watch_);  // the folder went: watched again once it is back
    watch_ = -1;
  }
  lookAtThePath();
  at_ = 0;
  return true;
}

}  // namespace srmutil
