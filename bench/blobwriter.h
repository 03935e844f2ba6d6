// One build of the dump files' writing, as the dump-file benchmark measures it: this tree's, or
// an earlier checkout's built in beside it (bench/CMakeLists.txt, SRM_DUMPFILES_BEFORE).
#pragma once

#include <cstdint>
#include <string>

struct BlobWriter {
  const char* name;
  // Writes blob as iteration 1 of job in directory, for the application (7, 33).
  bool (*write)(const char* directory, std::int64_t job, std::wstring&& blob);
};

// The earlier checkout's writer; null when none was built in.
const BlobWriter* blobWriterBefore();
