// The log lines that every dump-file operation shares.
#include "dumpfiles/oplines.h"

#include <cstdarg>

#include "os/os.h"

namespace srm_detail {

long codeOf(const CKaError& error) {
  return error.IsErrorSet() ? static_cast<long>(error.GetErrorCode()) : 0;
}

void logFailure(EvDebug& log, const char* function, long code, const char* format, ...) {
  const std::string text = srmos::errorText(static_cast<int>(code));
  va_list args;
  va_start(args, format);
  log.handleMsgEventDebug_NEW(-1, function, 0, log.getJobId(), text.c_str(), format, args);
  va_end(args);
}

void logFileFailure(EvDebug& log, const char* function, const char* what, const std::string& name,
                    long code, const std::string& path) {
  log.DebugLvl(function, -1, "%s [%s]", what, name.c_str());
  logFailure(log, function, code, "Error [%ld] on file [%s]", code, path.c_str());
}

EnterExitLines::EnterExitLines(EvDebug& log, const char* function)
    : log_(log), function_(function) {
  log_.DebugLvl(function_, 2, "Enter");
}

EnterExitLines::~EnterExitLines() {
  if (!exit_) return;
  try {
    log_.DebugLvl(function_, 2, "Exit");
  } catch (...) {  // a destructor must not throw; the line is only left out
  }
}

}  // namespace srm_detail
