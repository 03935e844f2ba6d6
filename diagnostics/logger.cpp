// The library's logger: the debug-level gate and the job id of each line.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <typeinfo>

#include "srm/diagnostics.h"

// Single values shared by all threads without a lock. The level is kept twice: debugLevel_,
// with bDebugLevel_ telling whether it has been read from the host, is what the gate and the
// level queries answer from; gateLevel_ is the copy that the inline test of the C-string forms
// reads (srm/detail/loggergate.h), the largest int until the level is read, so that the inline
// test refuses nothing before the gate has read it. jobId_ is the process-wide job id, 0 for
// none.
std::atomic<int> SRMLoggerTraits::gateLevel_{std::numeric_limits<int>::max()};
std::atomic<int> SRMLoggerTraits::debugLevel_{0};
std::atomic<bool> SRMLoggerTraits::bDebugLevel_{false};
std::atomic<std::int64_t> SRMLoggerTraits::jobId_{0};

namespace {

constexpr std::uint64_t kDefaultBufferSize = 4096;

static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t), "buffer sizes must fit in size_t");

// A line that the host cannot take (no memory for its text, say) is dropped: logging never
// fails its caller. Out of line, so that a refused line does not pay for the written one's
// stack frame.
template <typename Write>
[[gnu::noinline]] void writeOrDrop(Write&& write) noexcept {
  try {
    write();
  } catch (const std::exception&) {
  }
}

// Out of line, so that the gate stays one load and one comparison where it is inlined.
[[gnu::cold, gnu::noinline]] bool readHostLevel(int* level) noexcept {
  try {
    *level = EvDebug(nullptr).getDebugLevel();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void SRMLoggerTraits::setDebugLevel(int level) {
  debugLevel_.store(level, std::memory_order_relaxed);
  bDebugLevel_.store(true, std::memory_order_release);
  gateLevel_.store(level, std::memory_order_relaxed);
}

// The gate: whether a line of this level is written, the host level fetched on first use. The
// flag is read with acquire so that a thread that sees it set also sees the level. Two threads
// may both fetch the host level at first; both store the same value.
bool SRMLoggerTraits::isDebugLevel(int level) {
  if (__builtin_expect(!bDebugLevel_.load(std::memory_order_acquire), 0)) {
    int hostLevel = 0;
    if (!readHostLevel(&hostLevel)) return false;  // unknown yet: fetched again next time
    setDebugLevel(hostLevel);
  }
  return level <= debugLevel_.load(std::memory_order_relaxed);
}

int SRMLoggerTraits::getDebugLevel() {
  isDebugLevel(0);  // fetches the host level on the first call
  return debugLevel_.load(std::memory_order_relaxed);
}

bool SRMLoggerTraits::level0() { return debugLevel_.load(std::memory_order_relaxed) <= 0; }
bool SRMLoggerTraits::level1() { return debugLevel_.load(std::memory_order_relaxed) <= 1; }
bool SRMLoggerTraits::level2() { return debugLevel_.load(std::memory_order_relaxed) <= 2; }

void SRMLoggerTraits::setJobID(std::int64_t jobId) {
  constexpr const char* kFunction = "SRMLoggerTraits::setJobID";
  if (jobId == 0) {
    SRMLoggerTraits().message(0, kFunction, "Undefined jobId");
    return;
  }
  jobId_.store(jobId, std::memory_order_relaxed);
  // The whole id is shown: an id beyond the int range must not appear as a different one.
  SRMLoggerTraits().message(0, kFunction, "Using jobId [%" PRId64 "] for logging ...", jobId);
}

// Tags ev with the process-wide job id, or SRM_NO_JOB_ID when there is none.
void SRMLoggerTraits::setJobID(EvDebug& ev) {
  const std::int64_t jobId = jobId_.load(std::memory_order_relaxed);
  ev.setJobId(jobId != 0 ? jobId : SRM_NO_JOB_ID);
}

// Tags ev with the job id of a line: the logger's own, else the thread's, else the process-wide
// one.
void SRMLoggerTraits::setEvDebugJobID(EvDebug& ev) const {
  if (localJobId_ > 0) {
    ev.setJobId(localJobId_);
    return;
  }
  // A thread registered with 0 gets 0; only a thread without a job falls through.
  const std::int64_t threadJobId = getJobIDForCurrentThread();
  if (threadJobId != SRM_NO_JOB_ID) {
    ev.setJobId(threadJobId);
    return;
  }
  setJobID(ev);
}

// One formatted line with the job id of setEvDebugJobID and, when osError is given, the system's
// text for it.
void SRMLoggerTraits::writeLine(int level, const char* functionName, const unsigned long* osError,
                                const char* format, va_list args) const {
  writeOrDrop([&] {
    EvDebug ev(nullptr);
    setEvDebugJobID(ev);
    // The record's text lives until the line is written.
    std::optional<HXLastError> error;
    if (osError != nullptr) error.emplace(*osError, HXLE_MAJOR);
    ev.handleMsgEventDebug_NEW(level, functionName, 0, ev.getJobId(),
                               error ? error->message() : nullptr, format, args);
  });
}

// The text of messageOfSize, formatted into a buffer of bufferSize bytes and written alone.
void SRMLoggerTraits::writeText(std::uint64_t bufferSize, const char* format, va_list args) const {
  // The buffer always has room for the NUL, so a size of 0 writes an empty text.
  const std::size_t size = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 1;
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
  if (!buffer) {
    static const std::string kFunction = "SRMLoggerTraits::messageOfSize()";
    message(0, kFunction, "Failed to allocate BufferOnHeap!");
    return;
  }
  buffer[0] = '\0';
  if (format != nullptr) {
    // A text longer than the buffer is cut to fit: vsnprintf writes at most size bytes, the
    // terminating NUL included.
    const int length = std::vsnprintf(buffer.get(), size, format, args);
    // Arguments that the C library cannot render leave the format text with a note.
    if (length < 0) {
      std::snprintf(buffer.get(), size, "%s%s", format, EvDebug::kArgumentsNotRendered);
    }
  }
  writeOrDrop([&] {
    EvDebug ev(nullptr);
    setEvDebugJobID(ev);
    ev.logMessage(buffer.get());
  });
}

// Whether this object's class derives from this one (and may override the virtual forms).
bool SRMLoggerTraits::ofDerivedClass() const { return typeid(*this) != typeid(SRMLoggerTraits); }

namespace {

// A line's text rendered by printf rules, as the written line would show it; arguments that the
// C library cannot render leave the format text with a note.
[[gnu::format(printf, 1, 0)]] std::string renderedText(const char* format, va_list args) {
  if (format == nullptr) return {};
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return std::string(format) + EvDebug::kArgumentsNotRendered;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

void SRMLoggerTraits::message(int level, const std::string& functionName, unsigned long osError,
                              const char* format, ...) const {
  if (refuses(level) || !isDebugLevel(level)) return;
  va_list args;
  va_start(args, format);
  writeLine(level, functionName.c_str(), &osError, format, args);
  va_end(args);
}

void SRMLoggerTraits::message(int level, const std::string& functionName, const char* format,
                              ...) const {
  if (refuses(level) || !isDebugLevel(level)) return;
  va_list args;
  va_start(args, format);
  writeLine(level, functionName.c_str(), nullptr, format, args);
  va_end(args);
}

void SRMLoggerTraits::messageOfSize(std::uint64_t bufferSize, int level,
                                    const std::string& /*functionName*/, const char* format,
                                    ...) const {
  if (refuses(level) || !isDebugLevel(level)) return;
  va_list args;
  va_start(args, format);
  writeText(bufferSize, format, args);
  va_end(args);
}

// The C-string forms, once their inline level test has passed: the gate (which fetches the host
// level at first), then the line, or the virtual form of a derived class with the rendered
// text. Logging never fails its caller, the rendering included.
void SRMLoggerTraits::writeLineOfV(int level, const char* functionName,
                                   const unsigned long* osError, const char* format,
                                   va_list args) const {
  if (!isDebugLevel(level)) return;
  if (!ofDerivedClass()) {
    writeLine(level, functionName, osError, format, args);
    return;
  }
  writeOrDrop([&] {
    const std::string name(functionName != nullptr ? functionName : "");
    const std::string text = renderedText(format, args);
    if (osError != nullptr) {
      message(level, name, *osError, "%s", text.c_str());
    } else {
      message(level, name, "%s", text.c_str());
    }
  });
}

void SRMLoggerTraits::writeLineOf(int level, const char* functionName, const unsigned long* osError,
                                  const char* format, ...) const {
  va_list args;
  va_start(args, format);
  writeLineOfV(level, functionName, osError, format, args);
  va_end(args);
}

void SRMLoggerTraits::writeTextOfV(std::uint64_t bufferSize, int level, const char* functionName,
                                   const char* format, va_list args) const {
  if (!isDebugLevel(level)) return;
  if (!ofDerivedClass()) {
    writeText(bufferSize, format, args);
    return;
  }
  writeOrDrop([&] {
    messageOfSize(bufferSize, level, std::string(functionName != nullptr ? functionName : ""), "%s",
                  renderedText(format, args).c_str());
  });
}

void SRMLoggerTraits::writeTextOf(std::uint64_t bufferSize, int level, const char* functionName,
                                  const char* format, ...) const {
  va_list args;
  va_start(args, format);
  writeTextOfV(bufferSize, level, functionName, format, args);
  va_end(args);
}

std::uint64_t SRMLoggerTraits::getDefaultBufferSize() const { return kDefaultBufferSize; }
