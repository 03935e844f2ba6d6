// The helpers that the program's commands share (command.h).
#include "tools/srmutil/command.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "host/lasterror.h"
#include "srm/platform.h"

namespace srmutil {

int fail(const std::string& text) {
  std::fprintf(stderr, "srmutil: %s\n", text.c_str());
  return 1;
}

std::string inQuotes(const std::string& text) {
  constexpr std::size_t kShown = 64;
  std::size_t cut = 0;
  // Each round takes one UTF-8 character, however many bytes it has, so the limit counts
  // characters while cut is a byte offset.
  for (std::size_t characters = 0; cut < text.size(); ++characters) {
    if (characters == kShown) break;
    // Steps over a character's continuation bytes, so that a cut never splits one.
    do {
      ++cut;
    } while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80);
  }
  // Text of exactly 64 characters also ends here and is quoted whole. 65 ASCII letters give the
  // first 64, the dots and "(65 bytes)".
  if (cut >= text.size()) return "'" + text + "'";
  return "'" + text.substr(0, cut) + "...' (" + std::to_string(text.size()) + " bytes)";
}

std::string errorText(std::uint32_t number) {
  char shown[48];
  // The int -2 arrives as 0xFFFFFFFE and lands in this branch. Below it, numbers up to 65535 are
  // shown in decimal and larger ones in hexadecimal.
  if (number >= 0x80000000u) {
    // Resolver codes are negative ints, carried as their 32-bit patterns.
    std::snprintf(shown, sizeof shown, "resolver error 0x%08X", static_cast<unsigned>(number));
  } else if (number < 0x10000) {
    std::snprintf(shown, sizeof shown, "error %u", static_cast<unsigned>(number));
  } else {
    std::snprintf(shown, sizeof shown, "error 0x%08X", static_cast<unsigned>(number));
  }
  std::string text;
  // Without a system text the bare number form is the whole answer, which the HXLastError overload
  // relies on.
  if (!winGetOSErrorMessage(number, text)) return shown;
  return text + " (" + shown + ")";
}

std::string errorText(const HXLastError& record) {
  const auto number = static_cast<std::uint32_t>(record.number());
  if (number == 0) return "no reason given";
  std::string text;
  // The lookup only decides which form to use; its text is dropped, as errorText(number) fetches
  // it again. When it fails, the record's message is followed by the plain number, as in "message
  // (error 70000)" written in hexadecimal.
  if (winGetOSErrorMessage(number, text)) return errorText(number);
  return std::string(record.message()) + " (" + errorText(number) + ")";
}

void printRows(const Rows& rows) {
  std::size_t width = 0;
  // The widest name has to be known before the first row is printed; it also keeps the subtraction
  // below from wrapping around. With width 9, a name of 4 bytes is followed by 7 spaces.
  for (const auto& row : rows) width = std::max(width, row.first.size());
  for (const auto& [name, value] : rows) {
    std::cout << name << std::string(width - name.size() + 2, ' ') << value << '\n';
  }
}

void setExamples(CLI::App& command, std::initializer_list<const char*> examples) {
  std::string text = examples.size() == 1 ? "Example:\n" : "Examples:\n";
  for (const char* example : examples) text += std::string("  ") + example + "\n";
  command.footer(text);
}

}  // namespace srmutil
