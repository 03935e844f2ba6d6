// A process that writes the debug log for the tests of the log writer:
//   log_child <home> write <tag> <threads> <lines per thread> <seconds>
//     every thread writes its lines (logchild::text), spread over about that many seconds;
//   log_child <home> kill <threads> <tag>
//     the threads write lines of that tag without end; the main thread writes "the last line"
//     and the process kills itself with SIGKILL as soon as that call returns;
//   log_child <home> steady <tag> <microseconds> <stop file>
//     one thread writes a line, then sleeps that long, until the stop file exists (a minute at
//     most).
#include "log_child.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/admin.h"
#include "host/debuglog.h"

namespace {

void writeLines(const std::string& tag, int thread, int lines, double seconds) {
  // In steps of 50 ms, so that the run spans the time asked for.
  const int steps = seconds > 0 ? static_cast<int>(seconds * 20) : 1;
  const int perStep = (lines + steps - 1) / steps;
  EvDebug ev;
  ev.setJobId(thread);
  const auto start = std::chrono::steady_clock::now();
  for (int seq = 0; seq < lines; ++seq) {
    if (seq > 0 && seq % perStep == 0) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * (seq / perStep)));
    }
    ev.DebugLvl(logchild::kFunction, 1, "%s", logchild::text(tag, thread, seq).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  srmhost::admin::setHome(argv[1]);
  srmhost::admin::setDebugLevel(1);
  const std::string mode = argv[2];
  std::vector<std::thread> threads;
  if (mode == "write" && argc == 7) {
    const std::string tag = argv[3];
    const int count = std::atoi(argv[4]);
    const int lines = std::atoi(argv[5]);
    const double seconds = std::atof(argv[6]);
    for (int t = 0; t < count; ++t) threads.emplace_back(writeLines, tag, t, lines, seconds);
    for (auto& thread : threads) thread.join();
    return 0;
  }
  if (mode == "steady" && argc == 6) {
    EvDebug ev;
    const auto pause = std::chrono::microseconds(std::atoi(argv[4]));
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int seq = 0; !std::filesystem::exists(argv[5]) && std::chrono::steady_clock::now() < end;
         ++seq) {
      ev.DebugLvl(logchild::kFunction, 1, "%s", logchild::text(argv[3], 0, seq).c_str());
      std::this_thread::sleep_for(pause);
    }
    return 0;
  }
  if (mode == "kill" && argc == 5) {
    for (int t = 0; t < std::atoi(argv[3]); ++t) {
      threads.emplace_back(writeLines, argv[4], t, 1 << 30, 0.0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EvDebug().DebugLvl("main()", 1, "the last line");
    std::raise(SIGKILL);
  }
  return 2;
}
