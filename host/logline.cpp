// The debug log's line: its time, program, ids, job and level, its function, its text formatted
// by printf rules and kept on one line, and its OS part; the capture of lines for the
// administration interface; and the entry points of the host's debug log (host/debuglog.cpp).
//
// Each thread formats its line on its own, on its own stack, then hands it to the queue
// (host/internal/logqueue.h), which returns once the line has reached the kernel.
#include "host/internal/logline.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/admin.h"
#include "host/debuglog.h"
#include "host/internal/logqueue.h"
#include "host/internal/logstate.h"
#include "host/internal/logwriter.h"
#include "host/internal/printformat.h"
#include "host/internal/processlocks.h"
#include "os/os.h"

// GCC is kept from making copies of the line path's functions specialised to one caller's
// constants; clang makes none of that kind and knows no such attribute.
#if defined(__clang__)
#define SRM_KEEP_WHOLE
#else
#define SRM_KEEP_WHOLE [[gnu::noclone]]
#endif

namespace srmhost::logwriter {

thread_local ThreadLog t_log;

namespace {

// A line is built on the caller's stack up to this size, on the heap beyond.
constexpr std::size_t kLineOnStack = 1536;

void putDigits(char* at, std::int64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

// "2027-01-03T09:05:35" in UTC, formatted once a second per thread. The calendar arithmetic
// needs no call into the C runtime, whose time conversions take a lock that another thread may
// hold when the process forks.
[[gnu::noinline]] void formatSeconds(ThreadLog& thread, std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t secondOfDay = seconds % 86400;
  if (secondOfDay < 0) secondOfDay += 86400, --days;
  // Days since 1970-01-01 to a civil date, in eras of 400 years from 0000-03-01.
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const std::int64_t dayOfEra = shifted - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0 || year > 9999) year = 0;  // out of the form's range; no clock gives it
  char* text = thread.secondsText;
  putDigits(text, year, 4);
  text[4] = '-';
  putDigits(text + 5, month, 2);
  text[7] = '-';
  putDigits(text + 8, day, 2);
  text[10] = 'T';
  putDigits(text + 11, secondOfDay / 3600, 2);
  text[13] = ':';
  putDigits(text + 14, secondOfDay / 60 % 60, 2);
  text[16] = ':';
  putDigits(text + 17, secondOfDay % 60, 2);
  text[19] = '\0';
  thread.cachedSeconds = seconds;
}

SRM_KEEP_WHOLE const char* secondsText(ThreadLog& thread, std::int64_t seconds) {
  if (seconds != thread.cachedSeconds) formatSeconds(thread, seconds);
  return thread.secondsText;
}
constexpr std::size_t kSecondsTextLength = 19;

// "Z <program> <pid> <tid> job=<job> lvl=<level or -> " in thread.ids, what follows a line's
// microseconds up to its function: the same for the lines of a thread while its job and level
// stay, and made again in a child of fork, which has ids and perhaps a name of its own.
[[gnu::noinline]] void makeIds(ThreadLog& thread, std::uint32_t process, std::int64_t jobId,
                               int level) {
  char* at = thread.ids;
  at = std::copy_n("Z ", 2, at);
  const std::string_view program = srmos::programShortName();  // 15 bytes at most
  at = std::copy_n(program.data(), std::min<std::size_t>(program.size(), 15), at);
  *at++ = ' ';
  at = std::to_chars(at, at + 10, process).ptr;
  *at++ = ' ';
  at = std::to_chars(at, at + 10, srmos::currentThreadId()).ptr;
  at = std::copy_n(" job=", 5, at);
  at = std::to_chars(at, at + 20, jobId).ptr;
  at = std::copy_n(" lvl=", 5, at);
  if (level != admin::LogLine::kNoLevel) {
    at = std::to_chars(at, at + 11, level).ptr;
  } else {
    *at++ = '-';
  }
  *at++ = ' ';
  thread.idsLength = static_cast<std::size_t>(at - thread.ids);
  thread.idsProcess = process;
  thread.idsJob = jobId;
  thread.idsLevel = level;
}

// The room that a line's head takes besides its function name: the time (26 bytes and a byte
// of room), the whole ids buffer of the thread (96) and the function's separator.
constexpr std::size_t kMostHead = 128;

// Whether the 8 bytes of word hold a byte below `below` (at most 128) or equal to `equal`. A
// quick test of a text before the exact work that such a byte needs.
bool holdsByte(std::uint64_t word, unsigned below, unsigned char equal) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const std::uint64_t matched = word ^ (kOnes * equal);
  return (((word - kOnes * below) & ~word) | ((matched - kOnes) & ~matched)) & kHighs;
}

bool holdsByte(const char* text, std::size_t length, unsigned below, unsigned char equal) {
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    if (holdsByte(word, below, equal)) return true;
  }
  for (; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < below || byte == equal) return true;
  }
  return false;
}

// The function name as one word: its spaces and line breaks written as '_'.
char* putWord(char* at, const char* name, std::size_t length) {
  std::memcpy(at, name, length);
  if (holdsByte(at, length, ' ' + 1, ' ')) {
    for (std::size_t i = 0; i < length; ++i) {
      if (at[i] == ' ' || at[i] == '\n' || at[i] == '\r') at[i] = '_';
    }
  }
  return at + length;
}

// The six digits of the microseconds, 0 to 999,999.
void putMicroseconds(char* at, std::uint32_t value) {
  for (int i = 5; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

// "<time> <program> <pid> <tid> job=<id> lvl=<level or -> <function>: or - ", the part of the
// line before its text (the README gives the grammar). Its pieces are copied whole from the
// thread's texts, which the line's room holds, then cut to their lengths.
SRM_KEEP_WHOLE void appendHead(TextBuffer& line, ThreadLog& thread, int level, const char* function,
                               std::int64_t jobId) {
  const srmos::WallTime now = srmos::wallClock();
  thread.lineTime = wallMicroseconds(now);
  const std::size_t functionLength = function != nullptr ? std::strlen(function) : 0;
  line.reserve(kMostHead + functionLength);
  char* at = line.end();
  if (now.seconds != thread.cachedSeconds) formatSeconds(thread, now.seconds);
  std::memcpy(at, thread.secondsText, sizeof thread.secondsText);
  at[kSecondsTextLength] = '.';
  putMicroseconds(at + kSecondsTextLength + 1, static_cast<std::uint32_t>(now.nanoseconds) / 1000);
  at += kSecondsTextLength + 7;
  const std::uint32_t process = srmos::processId();
  if (process != thread.idsProcess || jobId != thread.idsJob || level != thread.idsLevel) {
    makeIds(thread, process, jobId, level);
  }
  std::memcpy(at, thread.ids, sizeof thread.ids);
  at += thread.idsLength;
  if (functionLength > 0) {
    at = putWord(at, function, functionLength);
    *at++ = ':';
  } else {
    *at++ = '-';
  }
  *at++ = ' ';
  line.advance(static_cast<std::size_t>(at - line.end()));
}

constexpr char kOsMark[] = " [OS: ";
constexpr std::size_t kOsMarkLength = sizeof kOsMark - 1;

// Line breaks written as spaces in the text from `start` on, and the '[' of each " [OS: " in it
// as "\x5B", so that the OS part alone begins with that mark.
[[gnu::noinline]] void rewriteTextOnOneLine(TextBuffer& line, std::size_t start) {
  char* text = line.data() + start;
  std::size_t length = line.size() - start;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n' || text[i] == '\r') text[i] = ' ';
  }
  for (std::size_t at = 0; at + kOsMarkLength <= length; ++at) {
    if (std::memcmp(text + at, kOsMark, kOsMarkLength) != 0) continue;
    line.reserve(3);
    text = line.data() + start;
    std::memmove(text + at + 5, text + at + 2, length - at - 2);
    std::memcpy(text + at + 1, "\\x5B", 4);
    line.advance(3);
    length += 3;
    at += kOsMarkLength - 1;  // the search goes on inside the escaped mark, as a find would
  }
}

void keepTextOnOneLine(TextBuffer& line, std::size_t start) {
  if (holdsByte(line.data() + start, line.size() - start, '\r' + 1, '[')) {
    rewriteTextOnOneLine(line, start);
  }
}

// " [OS: <OS text>]" where one is given, with its line breaks written as spaces, and the line's
// end.
void appendOsPartAndEnd(TextBuffer& line, const char* osErrorText) {
  if (osErrorText != nullptr && *osErrorText != '\0') {
    line.append(kOsMark, kOsMarkLength);
    const std::size_t start = line.size();
    line.append(osErrorText, std::strlen(osErrorText));
    for (char* c = line.data() + start; c != line.end(); ++c) {
      if (*c == '\n' || *c == '\r') *c = ' ';
    }
    line.append(']');
  }
  line.append('\n');
}

[[gnu::cold, gnu::noinline]] void capture(int level, const char* function, std::int64_t jobId,
                                          const char* text, std::size_t textLength,
                                          const char* osErrorText) {
  admin::LogLine line;
  line.level = level;
  line.function = function != nullptr ? function : "";
  line.jobId = jobId;
  line.text.assign(text, textLength);
  line.osErrorText = osErrorText != nullptr ? osErrorText : "";
  std::lock_guard<ProcessMutex> lock(g_log.captureMutex);
  if (g_log.capturing.load()) g_log.captured.push_back(std::move(line));
}

// Ends the line whose text starts at textStart, and writes it; the writer's own line, logged in
// the middle of a write, is written after it.
SRM_KEEP_WHOLE void endAndWrite(TextBuffer& line, ThreadLog& thread, std::size_t textStart,
                                int level, const char* function, std::int64_t jobId,
                                const char* osErrorText) {
  if (g_log.capturing.load(std::memory_order_relaxed)) {
    capture(level, function, jobId, line.data() + textStart, line.size() - textStart, osErrorText);
  }
  keepTextOnOneLine(line, textStart);
  appendOsPartAndEnd(line, osErrorText);
  if (thread.writer) {
    g_log.writer.deferred.emplace_back(line.data(), line.size());
    return;
  }
  writeInTurn(thread, line.data(), line.size());
}

}  // namespace

// "dropped 189 lines from <time> to <time>: cannot write <path> [OS: <error text>]", a level -1
// line of the function "srmhost" with no job, its times written as a line's own.
[[gnu::cold, gnu::noinline]] void formatDroppedNotice(std::string& notice,
                                                      const DroppedLines& dropped) {
  ThreadLog& thread = t_log;
  const auto appendTime = [&thread](std::string& text, const srmos::WallTime& time) {
    text += secondsText(thread, time.seconds);
    char micros[7];
    putDigits(micros, time.nanoseconds / 1000, 6);
    micros[6] = 'Z';
    text += '.';
    text.append(micros, sizeof micros);
  };
  std::string text = "dropped " + std::to_string(dropped.count);
  if (dropped.count == 1) {
    text += " line at ";
    appendTime(text, dropped.first);
  } else {
    text += " lines from ";
    appendTime(text, dropped.first);
    text += " to ";
    appendTime(text, dropped.last);
  }
  if (*dropped.action == '\0') {
    text += ": the host has no home";
  } else {
    text += ": cannot ";
    text += dropped.action;
    text += ' ';
    text += dropped.path;
  }
  char storage[kLineOnStack];
  TextBuffer line(storage, sizeof storage);
  appendHead(line, thread, -1, "srmhost", EvDebug::kNoJob);
  const std::size_t textStart = line.size();
  line.append(text.data(), text.size());
  keepTextOnOneLine(line, textStart);
  appendOsPartAndEnd(line, srmos::errorText(dropped.error).c_str());
  notice.assign(line.data(), line.size());
}

}  // namespace srmhost::logwriter

namespace srmhost {

void writeLogLine(int level, const char* function, std::int64_t jobId, const char* text,
                  std::size_t textLength, const char* osErrorText) {
  if (text == nullptr) textLength = 0, text = "";
  logwriter::ThreadLog& thread = logwriter::t_log;
  char storage[logwriter::kLineOnStack];
  TextBuffer line(storage, sizeof storage);
  logwriter::appendHead(line, thread, level, function, jobId);
  const std::size_t textStart = line.size();
  line.append(text, textLength);
  logwriter::endAndWrite(line, thread, textStart, level, function, jobId, osErrorText);
}

void writeFormattedLogLine(int level, const char* function, std::int64_t jobId,
                           const char* osErrorText, const char* format, va_list args) {
  if (format == nullptr) format = "";
  logwriter::ThreadLog& thread = logwriter::t_log;
  char storage[logwriter::kLineOnStack];
  TextBuffer line(storage, sizeof storage);
  logwriter::appendHead(line, thread, level, function, jobId);
  const std::size_t textStart = line.size();
  appendFormatted(line, format, args);
  logwriter::endAndWrite(line, thread, textStart, level, function, jobId, osErrorText);
}

}  // namespace srmhost
