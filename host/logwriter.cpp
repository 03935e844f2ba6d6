// The process's debug-log writer: one descriptor in append mode, one write per line.
#include "host/internal/logwriter.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/admin.h"
#include "host/internal/home.h"
#include "os/os.h"

namespace srmhost {
namespace {

constexpr std::int64_t kRetryIntervalMs = 1000;

std::atomic<int> g_fd{-1};
std::mutex g_openMutex;              // guards the fields below
std::int64_t g_nextOpenAttempt = 0;  // monotonic ms; 0: at once
std::vector<int> g_retired;          // descriptors of earlier homes, kept open for racing writers
std::atomic<bool> g_failureReported{false};

std::atomic<bool> g_capturing{false};
std::mutex g_captureMutex;
std::vector<admin::LogLine> g_captured;

void reportFailureOnce(const char* what, const std::string& path, int error) {
  if (g_failureReported.exchange(true)) return;
  std::fprintf(stderr, "srmhost: cannot %s the debug log %s: %s; its lines are dropped\n", what,
               path.c_str(), srmos::errorText(error).c_str());
}

int openLog() {
  std::lock_guard<std::mutex> lock(g_openMutex);
  int fd = g_fd.load();
  if (fd >= 0) return fd;
  const std::int64_t now = srmos::monotonicMilliseconds();
  if (now < g_nextOpenAttempt) return -1;
  const std::string dir = hostHome() + "/log";
  const std::string path = dir + "/srm.log";
  int error = srmos::makeDirectories(dir);
  if (error == 0) error = srmos::openForAppend(path, &fd);
  if (error != 0) {
    g_nextOpenAttempt = now + kRetryIntervalMs;
    reportFailureOnce("open", path, error);
    return -1;
  }
  g_fd.store(fd);
  return fd;
}

// Each thread builds its lines in a buffer of its own.
struct ThreadBuffers {
  std::int64_t cachedSeconds = -1;
  char secondsText[32] = "";
  std::string line;
};

ThreadBuffers& threadBuffers() {
  thread_local ThreadBuffers buffers;
  return buffers;
}

// "2026-12-18 10:46:03", formatted once a second per thread.
const char* secondsText(ThreadBuffers& buffers, std::int64_t seconds) {
  if (seconds != buffers.cachedSeconds) {
    std::tm local{};
    if (!srmos::localTime(seconds, &local)) local = std::tm{};
    std::strftime(buffers.secondsText, sizeof buffers.secondsText, "%Y-%m-%d %H:%M:%S", &local);
    buffers.cachedSeconds = seconds;
  }
  return buffers.secondsText;
}

void appendDecimal(std::string& line, std::int64_t value) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  line.append(digits, static_cast<std::size_t>(end - digits));
}

void appendSixDigits(std::string& line, std::int32_t value) {
  char digits[6];
  for (int i = 5; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  line.append(digits, sizeof digits);
}

// Appends text with its line breaks written as spaces.
void appendOneLine(std::string& line, const char* text, std::size_t length) {
  const std::size_t start = line.size();
  line.append(text, length);
  if (std::memchr(text, '\n', length) == nullptr && std::memchr(text, '\r', length) == nullptr) {
    return;
  }
  for (std::size_t i = start; i < line.size(); ++i) {
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  }
}

void capture(int level, const char* function, std::int64_t jobId, const char* text,
             std::size_t textLength, const char* osErrorText) {
  admin::LogLine line;
  line.level = level;
  line.function = function != nullptr ? function : "";
  line.jobId = jobId;
  line.text.assign(text, textLength);
  line.osErrorText = osErrorText != nullptr ? osErrorText : "";
  std::lock_guard<std::mutex> lock(g_captureMutex);
  if (g_capturing.load()) g_captured.push_back(std::move(line));
}

}  // namespace

void writeLogLine(int level, const char* function, std::int64_t jobId, const char* text,
                  std::size_t textLength, const char* osErrorText) {
  if (text == nullptr) textLength = 0, text = "";
  if (g_capturing.load(std::memory_order_relaxed)) {
    capture(level, function, jobId, text, textLength, osErrorText);
  }
  int fd = g_fd.load(std::memory_order_acquire);
  if (fd < 0 && (fd = openLog()) < 0) return;

  // "<date> <time>.<micros> <pid> <tid> job=<id> lvl=<level or -> [<function>: ]<text>"
  const srmos::WallTime now = srmos::wallClock();
  ThreadBuffers& buffers = threadBuffers();
  std::string& line = buffers.line;
  line.assign(secondsText(buffers, now.seconds));
  line += '.';
  appendSixDigits(line, now.nanoseconds / 1000);
  line += ' ';
  appendDecimal(line, srmos::processId());
  line += ' ';
  appendDecimal(line, srmos::currentThreadId());
  line += " job=";
  appendDecimal(line, jobId);
  line += " lvl=";
  if (level != admin::LogLine::kNoLevel) {
    appendDecimal(line, level);
  } else {
    line += '-';
  }
  line += ' ';
  if (function != nullptr && *function != '\0') {
    appendOneLine(line, function, std::strlen(function));
    line += ": ";
  }
  appendOneLine(line, text, textLength);
  if (osErrorText != nullptr && *osErrorText != '\0') {
    line += " [OS: ";
    appendOneLine(line, osErrorText, std::strlen(osErrorText));
    line += ']';
  }
  line += '\n';
  if (const int error = srmos::writeData(fd, line.data(), line.size()); error != 0) {
    reportFailureOnce("write", hostHome() + "/log/srm.log", error);
  } else if (g_failureReported.load(std::memory_order_relaxed)) {
    g_failureReported.store(false);  // a later failure is worth telling again
  }
}

void reopenLog() {
  std::lock_guard<std::mutex> lock(g_openMutex);
  const int fd = g_fd.exchange(-1);
  if (fd >= 0) g_retired.push_back(fd);
  g_nextOpenAttempt = 0;
  g_failureReported.store(false);
}

namespace admin {

void startLogCapture() {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  g_captured.clear();
  g_capturing.store(true);
}

std::vector<LogLine> capturedLogLines() {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  return g_captured;
}

void stopLogCapture() {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  g_capturing.store(false);
}

}  // namespace admin
}  // namespace srmhost
