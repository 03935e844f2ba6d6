// The helpers that the program's commands share (command.h).
#include "tools/srmutil/command.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <string>

#include "host/admin.h"
#include "host/lasterror.h"
#include "srm/platform.h"
#include "tools/srmutil/system.h"

namespace srmutil {

int fail(const std::string& text) {
  std::fprintf(stderr, "srmutil: %s\n", text.c_str());
  return 1;
}

namespace {

// The length of the valid UTF-8 character at the start of text (not overlong, no surrogate, at
// most U+10FFFF), or 0 when its first byte starts none.
std::size_t characterLength(std::string_view text) {
  // Reads text[0] unconditionally below, so text must not be empty; escaped and inQuotes call this
  // only while bytes remain.
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the first continuation byte
  unsigned char high = 0xBF;
  // C0 and C1 could only start overlong forms, so the two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below
    if (lead == 0xED) high = 0x9F;  // surrogates above
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF above
  } else {
    return 0;
  }
  // The size is tested before byte(1) is read. The narrowed range rejects ED A0 80, a surrogate,
  // as A0 is above 9F; later bytes need only the continuation test.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

void appendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside kDigits; as
    // unsigned, 0x9B gives \x9B.
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
}

// Expects one whole character that characterLength accepted, so the lead byte and the size settle
// its form.
bool isControl(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
  // U+0080 to U+009F, the C1 controls: 0xC2 0x80 to 0xC2 0x9F.
  return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

std::string escaped(std::string_view text, bool controlsToo) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = characterLength(text.substr(at));
    // Only one byte is given up before decoding starts again, so a valid character right after a
    // bad byte survives: FF 41 becomes \xFF followed by A.
    if (length == 0) {
      appendEscaped(out, text.substr(at, 1));
      ++at;
      continue;
    }
    const std::string_view character = text.substr(at, length);
    if (controlsToo && isControl(character)) {
      appendEscaped(out, character);
    } else {
      out += character;
    }
    at += length;
  }
  return out;
}

}  // namespace

std::string shownSafely(std::string_view text) { return escaped(text, true); }

std::string validUTF8(std::string_view text) { return escaped(text, false); }

std::string inQuotes(const std::string& text) {
  constexpr std::size_t kShown = 64;
  std::size_t cut = 0;
  for (std::size_t characters = 0; cut < text.size() && characters < kShown; ++characters) {
    // A byte that starts no character counts as one, and a cut never splits a character.
    cut += std::max<std::size_t>(1, characterLength(std::string_view(text).substr(cut)));
  }
  // The cut is made on the raw text and escaping follows, so no \xNN is split, though the result
  // can be longer than 64 characters. A text of 100 letters shows 64 of them, then "...' (100
  // bytes)".
  if (cut >= text.size()) return "'" + shownSafely(text) + "'";
  return "'" + shownSafely(std::string_view(text).substr(0, cut)) + "...' (" +
         std::to_string(text.size()) + " bytes)";
}

std::int64_t numberTyped(const std::string& option, const std::string& text,
                         const NumberRange& range) {
  // Accumulated as a negative number, whose range holds the magnitude of every int64 value.
  std::string_view digits(text);
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative || (!digits.empty() && digits.front() == '+')) digits.remove_prefix(1);
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  bool number = !digits.empty();
  for (const char c : digits) {
    const int digit = c - '0';
    // Tests that value * 10 - digit stays at or above kMin before computing it; the division
    // rounds towards zero, which makes the bound exact. At value -922337203685477580 a digit 8
    // still fits and a 9 does not. The character tests come first, so digit is 0 to 9 when the
    // bound is reached with it.
    if (c < '0' || c > '9' || value < (kMin + digit) / 10) {
      number = false;
      break;
    }
    value = value * 10 - digit;
  }
  if (number && !negative) {
    number = value != kMin;
    value = -value;
  }
  if (!number || value < range.low || value > range.high) {
    throw CLI::ValidationError(option + ": " + inQuotes(text) + " is not " + range.what + " from " +
                               std::to_string(range.low) + " to " + std::to_string(range.high));
  }
  return value;
}

std::string errorText(std::uint32_t number) {
  char shown[48];
  if (number >= 0x80000000u) {
    // Resolver codes are negative ints, carried as their 32-bit patterns.
    std::snprintf(shown, sizeof shown, "resolver error 0x%08X", static_cast<unsigned>(number));
  } else if (number < 0x10000) {
    std::snprintf(shown, sizeof shown, "error %u", static_cast<unsigned>(number));
  } else {
    std::snprintf(shown, sizeof shown, "error 0x%08X", static_cast<unsigned>(number));
  }
  std::string text;
  // Without a system text the number form stands alone, which the overload for records builds on.
  if (!winGetOSErrorMessage(number, text)) return shown;
  return text + " (" + shown + ")";
}

std::string errorText(const HXLastError& record) {
  const auto number = static_cast<std::uint32_t>(record.number());
  if (number == 0) return "no reason given";
  std::string text;
  // Asks only whether a system text exists; errorText then builds the full form. Otherwise the
  // same call yields just the number, which goes in brackets after the record's own message.
  if (winGetOSErrorMessage(number, text)) return errorText(number);
  return std::string(record.message()) + " (" + errorText(number) + ")";
}

DebugLogPlace debugLogPlace() {
  const std::string home = srmhost::admin::home();
  DebugLogPlace place{shownSafely(home + "/log/srm.log"), std::string()};
  // A zero answer means that the log could be opened and leaves problem empty.
  if (const int error = openLogForAppending(home)) place.problem = errorText(error);
  return place;
}

void printRows(const Rows& rows) {
  // The widest name is followed by two spaces: with "id" and "status", id gets 6 - 2 + 2 = 6 of
  // them.
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  for (const auto& [name, value] : rows) {
    std::cout << name << std::string(width - name.size() + 2, ' ') << value << '\n';
  }
}

namespace {
std::map<const CLI::App*, std::vector<std::string>>& examplesByCommand() {
  // Made on first use and shared by setExamples and examplesOf. The key is the command's address,
  // so both must be given the same App object, not a copy.
  static std::map<const CLI::App*, std::vector<std::string>> examples;
  return examples;
}
}  // namespace

void setExamples(CLI::App& command, std::initializer_list<const char*> examples) {
  std::string text = examples.size() == 1 ? "Example:\n" : "Examples:\n";
  for (const char* example : examples) text += std::string("  ") + example + "\n";
  command.footer(text);
  // assign replaces an earlier list, and the texts are copied into strings, so the caller's array
  // need not outlive the call.
  examplesByCommand()[&command].assign(examples.begin(), examples.end());
}

std::vector<std::string> examplesOf(const CLI::App& command) {
  // find, unlike operator[], adds no empty entry for a command without examples.
  const auto found = examplesByCommand().find(&command);
  return found == examplesByCommand().end() ? std::vector<std::string>() : found->second;
}

}  // namespace srmutil
