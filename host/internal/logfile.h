// The debug log's file as the writer's queue sees it (host/logfile.cpp): its batches and the
// change of home.
#pragma once

#include <cstdint>
#include <vector>

#include "host/internal/logstate.h"
#include "os/os.h"

namespace srmhost::logwriter {

// Writes a batch of whole lines, opening the log first, or following or rotating it when that is
// due; a failure drops them, counted and said (see host/logfile.cpp). lines may gain a line
// break and the notice of dropped lines at its start. wallUs is the wall clock now, or as the
// line of a thread that writes its own line alone read it just before. Called by the thread that
// holds the writer's role.
void writeBatch(std::vector<srmos::DataPiece>& lines, std::int64_t wallUs);

// A new home: its log is another, where the lines dropped before do not belong.
[[gnu::cold, gnu::noinline]] void forgetLog(LogFile& file, std::uint64_t home);

}  // namespace srmhost::logwriter
