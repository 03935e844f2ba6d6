// An error record, a text in UTF-8 and UTF-16 at once, a date-time as XML text and a log line.
#include <srm/srm.h>

#include <cstdio>
#include <string>

int main() {
  SRMErrorTraits error;
  error.setFileNotFoundError("/var/srm/job42.xml", 2);
  CWideString city(std::string("Zürich"));
  std::string when;
  CDateTime(1715941230).formatXMLDateTime(when, false);
  std::printf("%s\n%s: %zu bytes, %zu UTF-16 units\n%s\n", error.hostError().message(),
              city.aString().c_str(), city.aString().size(), city.wString().size(), when.c_str());
  static const std::string kFunction = "main()";
  SRMLoggerTraits().message(0, kFunction, "Example done at %s.", when.c_str());
}
