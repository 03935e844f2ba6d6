// Compiled by the format-check tests (tests/diagnostics/CMakeLists.txt), never run. Each case
// is one way of passing a caller's text to the logger, with the function name as a std::string
// or a literal; the project's flags, with warnings made errors, must refuse the unsafe ones and
// accept the safe one.
#include <string>

#include "srm/diagnostics.h"

void logCallersText(const std::string& text) {
  static const std::string kFunction = "logCallersText()";
#if defined(SRM_FORMAT_CHECK_SAFE)
  SRMLoggerTraits().message(0, kFunction, "%s", text.c_str());
  SRMLoggerTraits().message(0, kFunction, 2ul, "%s of %d", text.c_str(), 3);
  SRMLoggerTraits().messageOfSize(64, 0, kFunction, "%s", text.c_str());
  SRMLoggerTraits().message(0, "logCallersText()", "%s", text.c_str());
  SRMLoggerTraits().message(0, "logCallersText()", 2ul, "%s of %d", text.c_str(), 3);
  SRMLoggerTraits().messageOfSize(64, 0, "logCallersText()", "%s", text.c_str());
#elif defined(SRM_FORMAT_CHECK_TEXT_AS_FORMAT)
  SRMLoggerTraits().message(0, kFunction, text.c_str());
#elif defined(SRM_FORMAT_CHECK_TEXT_AS_FORMAT_WITH_ARGUMENTS)
  SRMLoggerTraits().messageOfSize(64, 0, kFunction, text.c_str(), 3);
#elif defined(SRM_FORMAT_CHECK_MISMATCHED_ARGUMENT)
  SRMLoggerTraits().message(0, kFunction, 2ul, "%d", text.c_str());
#elif defined(SRM_FORMAT_CHECK_TEXT_AS_FORMAT_LITERAL_NAME)
  SRMLoggerTraits().message(0, "logCallersText()", text.c_str());
#elif defined(SRM_FORMAT_CHECK_MISMATCHED_ARGUMENT_LITERAL_NAME)
  SRMLoggerTraits().messageOfSize(64, 0, "logCallersText()", "%d", text.c_str());
#endif
}
