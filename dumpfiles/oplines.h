// The log lines that every dump-file operation shares: failures with the system's text of their
// error, and the "Enter" and "Exit" lines around an operation.
#pragma once

#include <string>

#include "host/debuglog.h"
#include "host/kastring.h"

namespace srm_detail {

// The error code of a result, 0 for none.
long codeOf(const CKaError& error);

// A line of level -1 that carries the system's text for the error code in its OS error part.
__attribute__((format(printf, 4, 5))) void logFailure(EvDebug& log, const char* function, long code,
                                                      const char* format, ...);

// A failed step on a file, in two lines of level -1: "<what> [<name>]", naming the file as the
// operation knows it (the dump file), then "Error [<code>] on file [<path>]" with the system's
// text of code, path being the file the step failed on (the blob's temporary, say).
void logFileFailure(EvDebug& log, const char* function, const char* what, const std::string& name,
                    long code, const std::string& path);

// Logs "Enter" at level 2 when made and "Exit" when the operation it lives in returns, by
// whichever path. Neither line ever throws out of it: under a memory shortage a line that
// cannot be made is left out.
class EnterExitLines {
 public:
  EnterExitLines(EvDebug& log, const char* function);
  EnterExitLines(const EnterExitLines&) = delete;
  EnterExitLines& operator=(const EnterExitLines&) = delete;
  ~EnterExitLines();
  // The operation returns without its "Exit" line, as getAllXmlDumpFilesCreated always has when
  // it succeeds.
  void withoutExit() { exit_ = false; }

 private:
  EvDebug& log_;
  const char* function_;
  bool exit_ = true;
};

}  // namespace srm_detail
