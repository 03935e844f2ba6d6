// The srmutil program: one registration function per subcommand, and the few helpers they share.
//
// A subcommand's action runs after the whole command line is parsed and the global options
// (--home, --debug-level) are applied. It answers the exit status: 0 success, 1 a failed
// operation. Bad usage (2) is found by the parser, or reported by throwing UsageError.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class HXLastError;

namespace srmutil {

using Action = std::function<int()>;

// How a command uses the host home: not at all, as it exists, or making it when missing.
enum class HomeUse { kNone, kExisting, kCreate };

// Whether a command changes anything. One that only reads writes no tracing lines to the log:
// it runs at debug level 0 unless --debug-level is given, so that only a failure reaches it.
enum class Access { kChanges, kReadsOnly };

// Where a subcommand leaves its action for main to run, and how it uses the host home.
class Dispatch {
 public:
  void select(Action action, HomeUse homeUse = HomeUse::kExisting,
              Access access = Access::kChanges) {
    action_ = std::move(action);
    homeUse_ = homeUse;
    access_ = access;
  }
  bool selected() const { return static_cast<bool>(action_); }
  HomeUse homeUse() const { return homeUse_; }
  Access access() const { return access_; }
  int run() const { return action_ ? action_() : 0; }

 private:
  Action action_;
  HomeUse homeUse_ = HomeUse::kNone;
  Access access_ = Access::kChanges;
};

// Bad usage found after parsing: the message says what was wrong and how to mend it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes "srmutil: <text>" to standard error and answers 1, the status of a failed operation.
int fail(const std::string& text);

// Outside text as it may reach a terminal: every byte that is not part of a valid UTF-8
// character, and every control character (C0 and C1, DEL; line breaks and tabs too), is written
// as \xNN, one a byte, so that no escape sequence or line break of the text acts on the screen.
std::string shownSafely(std::string_view text);
// Outside text for a JSON string, whose own escapes take care of control characters: only the
// bytes that are not part of a valid UTF-8 character are written as \xNN.
std::string validUTF8(std::string_view text);

// Outside text as messages quote it: shown safely, in single quotes, cut to its first 64
// characters (at a character's start) with the length of the whole after it.
std::string inQuotes(const std::string& text);

// The numbers an option takes: from low to high, what they are ("a job id").
struct NumberRange {
  std::int64_t low;
  std::int64_t high;
  const char* what;
};
// The whole number typed for option, exactly as typed: anything else, a number outside the
// range included, is bad usage (CLI::ValidationError, exit 2) that quotes the text and gives the
// range; nothing is ever clamped into it.
std::int64_t numberTyped(const std::string& option, const std::string& text,
                         const NumberRange& range);
// An option of command that takes one such number into target, an integer type that holds the
// range.
template <typename Number>
CLI::Option* addNumberOption(CLI::App& command, const std::string& name, Number& target,
                             const NumberRange& range, const std::string& help) {
  return command
      .add_option_function<std::string>(
          name,
          [&target, name, range](const std::string& text) {
            target = static_cast<Number>(numberTyped(name, text, range));
          },
          help)
      ->type_name("INT");
}

// An error number as the 32-bit value it is, with the system's text for it: "Permission
// denied (error 13)", "Name or service not known (resolver error 0xFFFFFFFE)". The int form
// takes the number that an int& error argument received.
std::string errorText(std::uint32_t number);
inline std::string errorText(int number) { return errorText(static_cast<std::uint32_t>(number)); }
// A record's text: as above for a system or resolver number, else the record's own message
// with its number.
std::string errorText(const HXLastError& record);

// The debug log of the host home, and why it cannot be written to when it cannot (the lines
// logged then went nowhere): "No such file or directory (error 2)". Looked at once the run has
// logged, so a log that is missing then could not be made.
struct DebugLogPlace {
  std::string path;  // shown safely
  std::string problem;
};
DebugLogPlace debugLogPlace();

// Rows of a two-column table, printed with the values aligned.
using Rows = std::vector<std::pair<std::string, std::string>>;
void printRows(const Rows& rows);

// Ends a command's help with examples, one command line each.
void setExamples(CLI::App& command, std::initializer_list<const char*> examples);
// The examples that setExamples gave the command, in their order (none when it gave none).
std::vector<std::string> examplesOf(const CLI::App& command);

void addDateCommand(CLI::App& app, Dispatch& dispatch);
void addDnCommand(CLI::App& app, Dispatch& dispatch);
void addHostCommand(CLI::App& app, Dispatch& dispatch);
void addDumpsCommand(CLI::App& app, Dispatch& dispatch);
void addJobCommand(CLI::App& app, Dispatch& dispatch);
void addJobShowCommand(CLI::App& job, Dispatch& dispatch);
void addLogCommand(CLI::App& app, Dispatch& dispatch);
void addDemoCommand(CLI::App& app, Dispatch& dispatch);
void addCompletionCommand(CLI::App& app, Dispatch& dispatch);

}  // namespace srmutil
