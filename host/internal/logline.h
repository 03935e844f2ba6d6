// What the debug log's line (host/logline.cpp) gives the writer's other parts: the time a line
// carries, and the line that says the dropped lines.
#pragma once

#include <cstdint>
#include <string>

#include "host/internal/logstate.h"
#include "os/os.h"

namespace srmhost::logwriter {

// Microseconds since 1970 (wrapped, not overflowed, for a clock beyond any year).
inline std::int64_t wallMicroseconds(const srmos::WallTime& time) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(time.seconds) * 1000000 +
                                   static_cast<std::uint64_t>(time.nanoseconds / 1000));
}

// The line that says the dropped lines, formatted as every line is (see appendHead).
[[gnu::cold, gnu::noinline]] void formatDroppedNotice(std::string& notice,
                                                      const DroppedLines& dropped);

}  // namespace srmhost::logwriter
