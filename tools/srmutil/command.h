// The srmutil program: one registration function per subcommand, and the few helpers they share.
//
// A subcommand's action runs after the whole command line is parsed and the global options
// (--home, --debug-level) are applied. It answers the exit status: 0 success, 1 a failed
// operation. Bad usage (2) is found by the parser, or reported by throwing UsageError.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace srmutil {

using Action = std::function<int()>;

// Where a subcommand leaves its action for main to run.
class Dispatch {
 public:
  void select(Action action) { action_ = std::move(action); }
  int run() const { return action_ ? action_() : 0; }

 private:
  Action action_;
};

// Bad usage found after parsing: the message says what was wrong and how to mend it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes "srmutil: <text>" to standard error and answers 1, the status of a failed operation.
int fail(const std::string& text);

// The system's text for an OS error number, as the library gives it.
std::string osErrorText(unsigned long number);

// Rows of a two-column table, printed with the values aligned.
using Rows = std::vector<std::pair<std::string, std::string>>;
void printRows(const Rows& rows);

void addDateCommand(CLI::App& app, Dispatch& dispatch);
void addDnCommand(CLI::App& app, Dispatch& dispatch);
void addHostCommand(CLI::App& app, Dispatch& dispatch);
void addDumpsCommand(CLI::App& app, Dispatch& dispatch);
void addJobCommand(CLI::App& app, Dispatch& dispatch);
void addDemoCommand(CLI::App& app, Dispatch& dispatch);

}  // namespace srmutil
