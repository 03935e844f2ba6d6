// File services: the access test, whole-file reads and writes, and OS error texts.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "os/os.h"
#include "srm/diagnostics.h"
#include "srm/platform.h"
#include "srm/text.h"

namespace {

constexpr std::size_t kReadChunk = 32768;
constexpr int kOSFileNotFound = ENOENT;  // 2, the number the error records know as not found

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

unsigned int platformGetLastError() { return static_cast<unsigned int>(srmos::lastError()); }

bool platformAccessW(const std::wstring& path, int mode, HXLastError* error) {
  CWideString converted;
  if (path.empty() || path.find(L'\0') != std::wstring::npos || !converted.set(path)) {
    if (error != nullptr) error->setCritical(SRM_ERROR_INVALID_ARGUMENT);
    return false;
  }
  const int code = srmos::accessPath(converted.aString(), mode);
  if (code == 0) return true;
  if (error != nullptr) {
    error->setCritical(code == kOSFileNotFound ? SRM_ERROR_FILE_NOT_FOUND
                                               : static_cast<unsigned long>(code));
  }
  return false;
}

bool platformWriteEntireFileContent(const std::string& path, const std::string& content,
                                    int& error) {
  if (holdsNul(path)) return false;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "w"));
  if (!file) return false;
  std::size_t written = 0;
  while (written < content.size() && !std::ferror(file.get())) {
    const std::size_t count =
        std::fwrite(content.data() + written, 1, content.size() - written, file.get());
    if (count == 0) break;  // fwrite sets the error indicator when it writes nothing
    written += count;
  }
  // The stream holds back what fits in its buffer; a write the system refuses there (a full
  // disk) shows only when it is flushed.
  if (written == content.size()) std::fflush(file.get());
  if (const int streamError = std::ferror(file.get());
      streamError != 0 || written < content.size()) {
    error = streamError != 0 ? streamError : 1;
    return false;
  }
  if (std::fclose(file.release()) != 0) {
    error = srmos::lastError();
    return false;
  }
  return true;
}

bool platformReadEntireFileContents(const std::string& path, std::string& contents, int& error) {
  if (holdsNul(path)) return false;
  std::uint64_t size = 0;
  if (srmos::fileSize(path, &size) != 0) return false;
  const std::size_t chunk = size < kReadChunk ? static_cast<std::size_t>(size) + 1 : kReadChunk;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunk + 1]);
  if (!buffer) return false;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  try {
    // The size is a hint: a file too large to hold is refused here rather than part-read.
    contents.reserve(contents.size() + static_cast<std::size_t>(size) + 2);
    while (!std::feof(file.get()) && !std::ferror(file.get())) {
      const std::size_t count = std::fread(buffer.get(), 1, chunk, file.get());
      if (count == 0) break;
      buffer[count] = '\0';
      contents.append(buffer.get(), std::strlen(buffer.get()));
    }
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  if (std::ferror(file.get())) {
    error = std::ferror(file.get());
    return false;
  }
  return true;
}

bool winGetOSErrorMessage(unsigned long code, std::string& text) {
  if (code > 0xFFFFFFFFul) return false;
  // Resolver codes are negative ints carried as their 32-bit patterns.
  const auto number = static_cast<std::int32_t>(static_cast<std::uint32_t>(code));
  std::string message;
  if (!srmos::errorMessage(number, &message)) return false;
  text = std::move(message);
  return true;
}
