/*
 * Renders a parsed line as JSON or text and gathers the results in a buffer for standard output.
 * write adds one line and calls flush once enough is held; the caller must call flush after the
 * last line, since no destructor does it. After a failed write the output stays off: later lines
 * are dropped and flush returns false.
 */
#include "tools/srmutil/logview.h"

#include <cerrno>
#include <cstdio>

#include "tools/srmutil/command.h"

namespace srmutil {
namespace {

constexpr std::size_t kWriteSize = 1 << 16;

using Json = nlohmann::ordered_json;

Json textOrNull(std::string_view text, bool present) {
  return present ? Json(validUTF8(text)) : Json(nullptr);
}

const char* formName(LineForm form) {
  switch (form) {
    case LineForm::kCurrent:
      return "current";
    case LineForm::kEarlier:
      return "earlier";
    case LineForm::kUnparsed:
      break;
  }
  return "unparsed";
}

}  // namespace

Json logLineJson(const ParsedLine& parsed, std::string_view line) {
  const bool read = parsed.form != LineForm::kUnparsed;
  Json out = Json::object();
  out["time"] = textOrNull(parsed.utcTime, read);
  out["program"] = textOrNull(parsed.program, read && !parsed.program.empty());
  out["pid"] = read ? Json(parsed.pid) : Json(nullptr);
  out["tid"] = read ? Json(parsed.tid) : Json(nullptr);
  out["job"] = read ? Json(parsed.job) : Json(nullptr);
  out["level"] = parsed.level ? Json(*parsed.level) : Json(nullptr);
  out["function"] = textOrNull(parsed.function.value_or(""), parsed.function.has_value());
  out["text"] = validUTF8(read ? parsed.text : line);
  out["osError"] = textOrNull(parsed.osError.value_or(""), parsed.osError.has_value());
  out["form"] = formName(parsed.form);
  return out;
}

std::string logLineText(const ParsedLine& parsed, std::string_view line, LocalTimes* local) {
  if (parsed.form == LineForm::kUnparsed)
    return std::string(kUnparsedMark) + " " + shownSafely(line);
  std::string text = local != nullptr ? local->shown(parsed.utcTime) : std::string(parsed.utcTime);
  text += ' ';
  text += shownSafely(parsed.afterTime);
  return text;
}

LogOutput::LogOutput(Form form) : form_(form) {
  // The lines go out in this program's own large writes, so that a failed one leaves nothing
  // behind in the C library's buffer.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void LogOutput::write(const ParsedLine& parsed, std::string_view line) {
  if (!good_) return;
  if (form_ == kJson) {
    // An indent of -1 keeps each object on one line of output. With replace, dump does not throw
    // on bytes that are not UTF-8.
    buffer_ += logLineJson(parsed, line).dump(-1, ' ', false, Json::error_handler_t::replace);
  } else {
    buffer_ += logLineText(parsed, line, form_ == kLocal ? &local_ : nullptr);
  }
  buffer_ += '\n';
  if (buffer_.size() >= kWriteSize) flush();
}

bool LogOutput::flush() {
  if (!good_) return false;
  if (buffer_.empty()) return true;
  // A failed fwrite need not set errno, and a value left by an earlier call would be given as the
  // reason.
  errno = 0;
  const std::size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
  if (written == buffer_.size()) {
    buffer_.clear();
    return true;
  }
  const int error = errno;
  good_ = false;
  // EPIPE is seen here only where SIGPIPE does not end the process first, as it does by default.
  readerGone_ = error == EPIPE;
  if (!readerGone_) {
    fail("cannot write to standard output: " +
         (error != 0 ? errorText(error) : std::string("a write failed")));
  }
  // With the stream's error flag still set, finishOutput in main.cpp would report a failure again,
  // or fail the run for a reader that has gone.
  std::clearerr(stdout);  // said here, or not a failure to say: nobody reads any more
  buffer_.clear();
  return false;
}

}  // namespace srmutil
