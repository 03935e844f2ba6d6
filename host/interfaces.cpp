// The out-of-line members of the host's interface bases and its exception class.
#include "host/interfaces.h"

KaErrorTraits::~KaErrorTraits() = default;
KaCriticalSectionTraits::~KaCriticalSectionTraits() = default;

void KaErrorTraits::setSeverityLevels(int informational, int minor, int major, int critical) {
  informational_ = informational;
  minor_ = minor;
  major_ = major;
  critical_ = critical;
}

KaException::KaException(const std::string& message, const std::string& where)
    : message_(message), where_(where) {}

// The pointer is into message_, so it lasts no longer than the exception object.
const char* KaException::what() const noexcept { return message_.c_str(); }
