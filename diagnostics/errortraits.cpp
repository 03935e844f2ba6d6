// SRMErrorTraits: the library's error record over the host's, with its severities and texts.
#include "srm/diagnostics.h"

SRMErrorTraits::SRMErrorTraits() { init(); }

SRMErrorTraits::SRMErrorTraits(unsigned long number, HXLE_SeverityLevel severity)
    : error_(number, severity) {
  init();
}

SRMErrorTraits::SRMErrorTraits(const SRMErrorTraits& other) = default;
SRMErrorTraits& SRMErrorTraits::operator=(const SRMErrorTraits& other) = default;
SRMErrorTraits::~SRMErrorTraits() = default;

// The same four numbers that setTextError accepts, from 0 for informational up to 3 for critical.
void SRMErrorTraits::init() { setSeverityLevels(0, 1, 2, 3); }

bool SRMErrorTraits::isInformational() const { return error_.isInformational(); }
bool SRMErrorTraits::isMinor() const { return error_.isMinor(); }
bool SRMErrorTraits::isMajor() const { return error_.isMajor(); }
bool SRMErrorTraits::isCritical() const { return error_.isCritical(); }
bool SRMErrorTraits::isOSError() const { return error_.isOSError(); }

unsigned int SRMErrorTraits::errorID() const {
  // The number is narrowed to unsigned int: where unsigned long has 64 bits, 0x100000001 is
  // answered as 1.
  return static_cast<unsigned int>(lastError().error_.number());
}

int SRMErrorTraits::severity() const { return static_cast<int>(error_.severity()); }

void SRMErrorTraits::setInformational(unsigned long number) {
  // The qualified call binds to this class's clear() even when a derived class overrides it;
  // setLibraryError makes the virtual call instead.
  SRMErrorTraits::clear();
  error_.setInformational(number);
}

void SRMErrorTraits::setMinor(unsigned long number) {
  SRMErrorTraits::clear();
  error_.setMinor(number);
}

// Records exactly what setMinor records, and the qualified name keeps the call in this class.
void SRMErrorTraits::setOSMinor(unsigned long number) { SRMErrorTraits::setMinor(number); }

void SRMErrorTraits::setMajor(unsigned long number) {
  SRMErrorTraits::clear();
  error_.setMajor(number);
}

void SRMErrorTraits::setOSMajor(unsigned long number) { SRMErrorTraits::setMajor(number); }

void SRMErrorTraits::setCritical(unsigned long number) {
  SRMErrorTraits::clear();
  error_.setCritical(number);
}

void SRMErrorTraits::setOSCritical(unsigned long number) { SRMErrorTraits::setCritical(number); }

void SRMErrorTraits::setTextError(unsigned int number, const std::string& text,
                                  const std::string& source, int severity) {
  // Runs before the severity is checked, so an unsupported one, such as 4, throws with the old
  // error already cleared.
  SRMErrorTraits::clear();
  switch (severity) {
    case 0:
      setInformational(number);
      break;
    case 1:
      setMinor(number);
      break;
    case 2:
      setMajor(number);
      break;
    case 3:
      setCritical(number);
      break;
    default:
      throw KaException("Unsupported severity!", source);
  }
  // Stored last because the setter chosen above clears text_ along with the old error; set any
  // earlier, the text would be lost.
  text_ = text;
}

// Here only setTextError fills text_, so after setMajor(5), for example, the answer is empty.
const std::string SRMErrorTraits::textMessage() const { return text_; }

void SRMErrorTraits::setLibraryError(unsigned long number, int severity) {
  clear();  // virtual: an override is honoured
  error_ = HXLastError(number, static_cast<HXLE_SeverityLevel>(severity));
}

void SRMErrorTraits::setInvalidArgumentError(int severity) {
  setLibraryError(SRM_ERROR_INVALID_ARGUMENT, severity);
}

void SRMErrorTraits::setInsufficientMemoryError(int severity) {
  setLibraryError(SRM_ERROR_INSUFFICIENT_MEMORY, severity);
}

void SRMErrorTraits::setFileNotFoundError(const std::string& fileName, int severity) {
  setLibraryError(SRM_ERROR_FILE_NOT_FOUND, severity);
  // The argument must follow setLibraryError, which replaces error_ as a whole; added before, it
  // would go with the old record.
  error_.addArgument(fileName.c_str());
}

void SRMErrorTraits::setAPICallError(const std::string& first, const std::string& second,
                                     int severity) {
  setLibraryError(SRM_ERROR_API_CALL_FAILED, severity);
  // Added in parameter order, first and then second, onto the record just made.
  error_.addArgument(first.c_str());
  error_.addArgument(second.c_str());
}

// Number and text go together, so a text never outlives the error it was set with.
void SRMErrorTraits::clear() {
  error_.clear();
  text_.clear();
}

// The last error is this object itself; no separate record is kept, so errorID reads its own
// error_.
const SRMErrorTraits& SRMErrorTraits::lastError() const { return *this; }
SRMErrorTraits& SRMErrorTraits::setLastError() { return *this; }
