// HXLastError: the host's error record, its message catalogue and insertion arguments.
#include "host/lasterror.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "os/os.h"

namespace {

// Turns an error number and its arguments into text when message() is first asked for it. The
// number picks the source: a fixed text for zero, the system's text, the catalogue, or a
// hexadecimal form for the rest. fillArguments then inserts the arguments. Changes to the record
// only clear rendered_, and the next message() builds the text again.
struct CatalogueEntry {
  unsigned long number;
  const char* text;  // %1, %2 ... name the insertion arguments
};

// Numbers here must be 0x10000 or more, since message() tests for system errors before it searches
// the catalogue.
constexpr CatalogueEntry kCatalogue[] = {
    {0x56000002, "Invalid argument."},
    {0x56000003, "Insufficient memory."},
    {0x56000004, "File not found: %1."},
    {0x56000006, "Call of %1 failed: %2."},
    {0x16000001, "Database: row not found."},
    {0x16000005, "Database: duplicate row or too many rows."},
    {0x1600000b, "Database: deadlock."},
    {0x1600000c, "Database: lock time-out."},
    {0x1600000f, "Database: constraint violation."},
    {0x16000014, "Database error %1."},
    {0x16000025, "Database: out of disk space."},
};

const char* catalogueText(unsigned long number) {
  for (const CatalogueEntry& entry : kCatalogue) {
    if (entry.number == number) return entry.text;
  }
  return nullptr;
}

// Fills %1 to %9 from args; arguments that no placeholder names follow in parentheses.
std::string fillArguments(const char* pattern, const std::vector<std::string>& args) {
  // With "File not found: %1." and the arguments "a" and "b", the result is "File not found: a.
  // (b)".
  std::string out;
  std::vector<bool> used(args.size(), false);
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
      const std::size_t index = static_cast<std::size_t>(p[1] - '1');
      if (index < args.size()) {
        out += args[index];
        used[index] = true;
      }
      // The digit is skipped even when no argument matches, so an unfilled placeholder vanishes.
      // Only one digit is read: %10 is %1 followed by "0".
      ++p;
    } else {
      out += *p;
    }
  }
  std::string rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (used[i]) continue;
    rest += rest.empty() ? " (" : ", ";
    rest += args[i];
  }
  if (!rest.empty()) out += rest + ")";
  return out;
}

}  // namespace

HXLastError::HXLastError(unsigned long number, HXLE_SeverityLevel severity)
    : number_(number), severity_(severity) {}

// The rendered text is not copied; the new record starts with rendered_ false and builds its own.
HXLastError::HXLastError(const HXLastError& other)
    : number_(other.number_), severity_(other.severity_), arguments_(other.arguments_) {}

HXLastError& HXLastError::operator=(const HXLastError& other) {
  if (this != &other) {
    number_ = other.number_;
    severity_ = other.severity_;
    arguments_ = other.arguments_;
    rendered_ = false;
  }
  return *this;
}

HXLastError::~HXLastError() = default;

bool HXLastError::isOSError() const { return number_ != 0 && number_ < 0x10000; }

// The arguments stay, so they may be added before or after the number is set.
void HXLastError::set(unsigned long number, HXLE_SeverityLevel severity) {
  number_ = number;
  severity_ = severity;
  rendered_ = false;
}

void HXLastError::setInformational(unsigned long number) { set(number, HXLE_INFORMATIONAL); }
void HXLastError::setMinor(unsigned long number) { set(number, HXLE_MINOR); }
void HXLastError::setMajor(unsigned long number) { set(number, HXLE_MAJOR); }
void HXLastError::setCritical(unsigned long number) { set(number, HXLE_CRITICAL); }
void HXLastError::setNumber(unsigned long number) { set(number, severity_); }

void HXLastError::clear() {
  set(0, HXLE_INFORMATIONAL);
  arguments_.clear();
}

bool HXLastError::addArgument(const char* text) {
  // Refused before a std::string is built from it, which a null pointer does not allow.
  if (text == nullptr) return false;
  arguments_.emplace_back(text);
  rendered_ = false;
  return true;
}

bool HXLastError::addArgument(unsigned long number) {
  arguments_.push_back(std::to_string(number));
  rendered_ = false;
  return true;
}

const char* HXLastError::message() const {
  // The text is cached in mutable members, so even this const call writes to the record the first
  // time.
  if (!rendered_) {
    if (number_ == 0) {
      message_ = fillArguments("No error.", arguments_);
    } else if (isOSError()) {
      message_ = fillArguments(srmos::errorText(static_cast<int>(number_)).c_str(), arguments_);
    } else if (const char* text = catalogueText(number_)) {
      message_ = fillArguments(text, arguments_);
    } else {
      // A resolver code is a negative int carried as its 32-bit pattern; the system has a
      // text for it too.
      std::string resolverText;
      // The cast to 32 bits comes first so that the sign is right where long has 64: 0xfffffffe
      // becomes -2.
      const bool resolver = srmos::errorMessage(
          static_cast<std::int32_t>(static_cast<std::uint32_t>(number_)), &resolverText);
      // 32 bytes are enough even for a 64-bit long: 8 characters, 16 digits and the terminator.
      char pattern[32];
      std::snprintf(pattern, sizeof pattern, "Error 0x%08lx", number_);
      message_ = fillArguments(
          (pattern + (resolver ? ": " + resolverText + "." : std::string("."))).c_str(),
          arguments_);
    }
    rendered_ = true;
  }
  return message_.c_str();
}
