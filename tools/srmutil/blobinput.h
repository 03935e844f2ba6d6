// A job's blob as the program reads it: UTF-8 text from a file or from standard input, read in
// pieces and turned into the wide form that the library takes without a second whole copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace srmutil {

// What --max-blob-size allows when it is not given: 1 GiB.
inline constexpr std::int64_t kDefaultMaxBlobBytes = std::int64_t{1} << 30;

class BlobInput {
 public:
  // Reads source ("-" for standard input) whole; throws std::runtime_error with the reason when
  // it cannot be read or holds more than maxBytes bytes, read no further than that.
  BlobInput(const std::string& source, std::int64_t maxBytes);

  // The blob in wide form; throws std::runtime_error when it is not UTF-8 text. With consume,
  // the text read goes as it is converted, and the blob cannot be asked for again: a blob of N
  // bytes then costs at most the wide form (4 bytes a unit) and a piece beside it.
  std::wstring wide(bool consume);

 private:
  std::string shown_;  // the source as messages name it
  std::vector<std::string> pieces_;
  std::size_t units_ = 0;  // of the wide form, when the text is UTF-8
};

}  // namespace srmutil
