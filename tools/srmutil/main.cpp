// srmutil: the command-line program over the SRM utility library.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "host/admin.h"
#include "tools/srmutil/command.h"
#include "tools/srmutil/manpage.h"
#include "tools/srmutil/system.h"

namespace {

constexpr int kUsageStatus = 2;

// The name of the deepest subcommand given, for "run 'srmutil X --help'".
std::string commandPath(const CLI::App& app) {
  std::string path = app.get_name();
  const CLI::App* at = &app;
  for (;;) {
    const auto chosen = at->get_subcommands();
    if (chosen.empty()) return path;
    at = chosen.front();
    path += " " + at->get_name();
  }
}

std::vector<CLI::App*> commandsOf(CLI::App& app) {
  return app.get_subcommands([](CLI::App*) { return true; });
}

// The number of single-character edits that turn a into b.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown command 'lst'; did you mean 'list'?" for a word that names no command of parent.
std::string unknownCommand(CLI::App& parent, const std::string& path, const std::string& word) {
  std::vector<std::string> names;
  for (const CLI::App* command : commandsOf(parent)) names.push_back(command->get_name());
  // More edits than this is no near miss: two for a short word, else about half of it.
  const std::size_t most = std::max<std::size_t>(2, word.size() / 2);
  std::size_t best = most + 1;
  for (const auto& name : names) {
    best = std::min(best, editDistance(word, name));
    if (!word.empty() && name.rfind(word, 0) == 0) best = 0;  // a prefix is as near as it gets
  }
  std::vector<std::string> nearest;
  for (const auto& name : names) {
    const bool prefix = !word.empty() && name.rfind(word, 0) == 0;
    if (prefix || editDistance(word, name) == best) nearest.push_back("'" + name + "'");
  }
  std::string text = "unknown command " + srmutil::inQuotes(word) + " for '" + path + "'";
  if (best > most) {
    std::string all;
    for (const auto& name : names) all += (all.empty() ? "" : ", ") + name;
    return text + "; the commands are " + all;
  }
  std::string choices;
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    choices += (i == 0 ? "" : i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
  }
  return text + "; did you mean " + choices + "?";
}

// A word that names no command where one is wanted, under the command path.
struct UnknownCommand : srmutil::UsageError {
  UnknownCommand(const std::string& text, std::string parent)
      : UsageError(text), path(std::move(parent)) {}
  std::string path;
};

// Moves at and its path to the command that word names below it; refuses a word that names
// none.
void descend(CLI::App*& at, std::string& path, const std::string& word) {
  CLI::App* next = nullptr;
  for (CLI::App* command : commandsOf(*at)) {
    if (command->get_name() == word) next = command;
  }
  if (next == nullptr) throw UnknownCommand(unknownCommand(*at, path, word), path);
  at = next;
  path += " " + word;
}

// Whether word is the name of one of parent's commands.
bool namesCommand(CLI::App& parent, const std::string& word) {
  const std::vector<CLI::App*> commands = commandsOf(parent);
  return std::any_of(commands.begin(), commands.end(),
                     [&word](const CLI::App* command) { return command->get_name() == word; });
}

// The words that the parser took for no command, option or value (its leftovers), each with
// the command that was the deepest one given when it came: a word that came where a command is
// wanted is refused by name, with the nearest commands. The parser itself would only say that a
// subcommand is required, or that the word was not expected.
class Leftovers {
 public:
  // Counts the leftovers as each command below app begins. app's tree is complete.
  explicit Leftovers(CLI::App& app) : app_(app) {
    std::vector<CLI::App*> pending = commandsOf(app);
    while (!pending.empty()) {
      CLI::App* command = pending.back();
      pending.pop_back();
      command->preparse_callback(
          [this, command](std::size_t) { before_[command] = app_.remaining(true).size(); });
      for (CLI::App* child : commandsOf(*command)) pending.push_back(child);
    }
  }

  // Throws UnknownCommand for the first leftover word, other than an option, that came where
  // a command was wanted. A "--", or a command's own name that the parser did not take as the
  // command (after a "--"), ends the search.
  void refuseUnknownCommand() const {
    const std::vector<std::string> words = app_.remaining(true);
    CLI::App* at = &app_;
    std::string path = app_.get_name();
    std::size_t from = 0;
    while (!commandsOf(*at).empty()) {
      const std::vector<CLI::App*> chosen = at->get_subcommands();
      const std::size_t to =
          chosen.empty() ? words.size() : std::min(words.size(), before_.at(chosen.front()));
      for (std::size_t i = from; i < to; ++i) {
        const std::string& word = words[i];
        if (word == "--" || namesCommand(*at, word)) return;
        if (word.size() > 1 && word[0] == '-') continue;
        throw UnknownCommand(unknownCommand(*at, path, word), path);
      }
      if (chosen.empty()) return;
      at = chosen.front();
      path += " " + at->get_name();
      from = to;
    }
  }

 private:
  CLI::App& app_;
  std::map<const CLI::App*, std::size_t> before_;  // leftovers when the command began
};

// The global options as the program's help lists its own, under a heading of their own.
std::string globalOptionsHelp(const CLI::App& app, const std::vector<const CLI::Option*>& options) {
  const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(app.get_formatter());
  std::string text = "Global options (before or after the command):\n";
  for (const CLI::Option* option : options) text += formatter->make_option(option, false);
  return text;
}

// srmutil help [command...]: the help of the command named.
void addHelpCommand(CLI::App& app, srmutil::Dispatch& dispatch) {
  auto words = std::make_shared<std::vector<std::string>>();
  CLI::App* help = app.add_subcommand(
      "help", "Show the help of srmutil or of a command: srmutil help dumps list");
  help->add_option("command", *words, "The command, and its subcommand where it has them");
  srmutil::setExamples(*help, {"srmutil help", "srmutil help dumps prune"});
  help->callback([&app, &dispatch, words] {
    dispatch.select(
        [&app, words] {
          CLI::App* at = &app;
          std::string path = app.get_name();
          for (const auto& word : *words) descend(at, path, word);
          // The formatter itself: help() would show the help command's own help.
          std::cout << at->get_formatter()->make_help(at, path, CLI::AppFormatMode::Normal);
          return 0;
        },
        srmutil::HomeUse::kNone);
  });
}

// The parser's message with each argument it quotes that is long or not safe to show (a control
// character, a byte that is not UTF-8) quoted as inQuotes quotes it.
std::string withArgumentsCut(std::string message, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string cut = srmutil::inQuotes(arg);
    if (arg.empty() || cut == "'" + arg + "'") continue;  // shown whole as it is
    for (std::size_t at; (at = message.find(arg)) != std::string::npos;) {
      message.replace(at, arg.size(), cut);
    }
  }
  return message;
}

// Makes the host home absolute, refuses an empty one, and refuses a home that does not
// exist to every command but the one that creates it.
int applyHome(const std::optional<std::string>& given, srmutil::HomeUse use) {
  if (given) {
    if (given->empty()) {
      throw srmutil::UsageError("--home is empty: give the directory of a host home");
    }
    srmhost::admin::setHome(*given);
  }
  std::error_code error;
  const std::filesystem::path home = std::filesystem::absolute(srmhost::admin::home(), error);
  if (error) {
    return srmutil::fail("cannot make the host home " + srmutil::inQuotes(srmhost::admin::home()) +
                         " absolute: " + srmutil::errorText(error.value()));
  }
  if (home.string() != srmhost::admin::home()) srmhost::admin::setHome(home.string());
  if (use != srmutil::HomeUse::kExisting) return 0;
  const auto status = std::filesystem::status(home, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return srmutil::fail("the host home " + srmutil::shownSafely(home.string()) +
                         " does not exist: 'srmutil demo' makes one with a sample "
                         "configuration, or give the directory of another with --home");
  }
  if (error) {
    return srmutil::fail("cannot use the host home " + srmutil::shownSafely(home.string()) + ": " +
                         srmutil::errorText(error.value()));
  }
  if (status.type() != std::filesystem::file_type::directory) {
    return srmutil::fail("the host home " + srmutil::shownSafely(home.string()) +
                         " is not a directory");
  }
  return 0;
}

// Everything printed has reached standard output, or the run fails with the reason.
int finishOutput(int status) {
  errno = 0;
  std::cout.flush();
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || !std::cout;
  if (!failed) return status;
  const int number = errno;
  srmutil::fail("cannot write to standard output: " +
                (number != 0 ? srmutil::errorText(number) : std::string("a write failed")));
  return 1;
}

int run(int argc, char** argv) {
  CLI::App app(
      "Runs the data-collection dump-file cycle of the SRM utility library against a host home, "
      "reads its debug log, and shows host facts, distinguished names and date-time forms.",
      "srmutil");
  app.require_subcommand(1);
  app.fallthrough();  // global options may follow the subcommand
  app.set_version_flag("--version", std::string("srmutil ") + SRMUTIL_VERSION);
  srmutil::Dispatch dispatch;
  // The help of every command in turn, whole; the global options are named once, at the top.
  // Like --man-page it prints once the command line is known to hold no unknown command.
  auto helpingAll = std::make_shared<bool>(false);
  app.add_flag_callback(
      "--help-all",
      [&app, &dispatch, helpingAll] {
        dispatch.select(
            [&app, helpingAll] {
              *helpingAll = true;
              std::vector<std::pair<CLI::App*, std::string>> pending = {{&app, app.get_name()}};
              while (!pending.empty()) {
                auto [command, path] = pending.front();
                pending.erase(pending.begin());
                // A heading per command, and its description a paragraph of its own.
                std::string text =
                    command->get_formatter()->make_help(command, path, CLI::AppFormatMode::Normal);
                const std::size_t usage = text.find("\nUsage:");
                if (usage != std::string::npos) text.insert(usage, "\n");
                if (command != &app) std::cout << "\n" << path << ":\n\n";
                std::cout << text;
                std::size_t at = 0;
                for (CLI::App* child : commandsOf(*command)) {
                  pending.insert(pending.begin() + static_cast<std::ptrdiff_t>(at++),
                                 {child, path + " " + child->get_name()});
                }
              }
              return 0;
            },
            srmutil::HomeUse::kNone);
        throw CLI::Success();
      },
      "Print the help of every command and exit");
  srmutil::addManPageOption(app, dispatch);

  // The global options, taken before or after the command, and named in every command's help.
  std::optional<std::string> home;
  std::optional<int> debugLevel;
  const std::vector<const CLI::Option*> globalOptions = {
      app.add_option("--home", home, "Host home to use (default: SRM_HOST_HOME, else ~/.srmhost)"),
      srmutil::addNumberOption(
          app, "--debug-level", debugLevel,
          {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), "a debug level"},
          "Debug level of the log lines written (default: [Log] DebugLevel of host.conf, else 1)"),
      app.get_version_ptr()};

  srmutil::addDemoCommand(app, dispatch);
  srmutil::addJobCommand(app, dispatch);
  srmutil::addDumpsCommand(app, dispatch);
  srmutil::addLogCommand(app, dispatch);
  srmutil::addHostCommand(app, dispatch);
  srmutil::addDateCommand(app, dispatch);
  srmutil::addDnCommand(app, dispatch);
  srmutil::addCompletionCommand(app, dispatch);
  addHelpCommand(app, dispatch);
  srmutil::setExamples(app, {"srmutil demo", "srmutil dumps list --app 7 33",
                             "srmutil log --job 1002 --level 2", "srmutil help job run"});
  // Every command's help names the global options; those that hold commands say how to reach
  // the help of one.
  const std::string globalHelp = globalOptionsHelp(app, globalOptions);
  std::vector<CLI::App*> pending = commandsOf(app);
  while (!pending.empty()) {
    CLI::App* command = pending.back();
    pending.pop_back();
    command->footer([helpingAll, globalHelp] { return *helpingAll ? std::string() : globalHelp; });
    for (CLI::App* child : commandsOf(*command)) pending.push_back(child);
  }

  // A word that names no command where one is wanted is said first, whatever else the parser
  // found wrong.
  const Leftovers leftovers(app);
  try {
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError&) {
      leftovers.refuseUnknownCommand();
      throw;
    }
    leftovers.refuseUnknownCommand();
  } catch (const CLI::ParseError& e) {
    // --help-all and --man-page left their action; the parser prints --help and --version.
    if (e.get_exit_code() == 0) return dispatch.selected() ? dispatch.run() : app.exit(e);
    std::fprintf(stderr, "srmutil: %s\nRun '%s --help' for usage.\n",
                 withArgumentsCut(e.what(), argc, argv).c_str(), commandPath(app).c_str());
    return kUsageStatus;
  } catch (const UnknownCommand& e) {
    std::fprintf(stderr, "srmutil: %s\nRun '%s --help' for usage.\n", e.what(), e.path.c_str());
    return kUsageStatus;
  }

  try {
    if (const int status = applyHome(home, dispatch.homeUse())) return status;
    if (debugLevel) {
      srmhost::admin::setDebugLevel(*debugLevel);
    } else if (dispatch.access() == srmutil::Access::kReadsOnly) {
      srmhost::admin::setDebugLevel(0);
    }
    return dispatch.run();
  } catch (const UnknownCommand& e) {
    std::fprintf(stderr, "srmutil: %s\nRun '%s --help' for usage.\n", e.what(), e.path.c_str());
    return kUsageStatus;
  } catch (const srmutil::UsageError& e) {
    std::fprintf(stderr, "srmutil: %s\nRun '%s --help' for usage.\n", e.what(),
                 commandPath(app).c_str());
    return kUsageStatus;
  } catch (const std::exception& e) {
    // A failed operation: say which command it was.
    const std::string path = commandPath(app);
    return srmutil::fail(path.substr(path.find(' ') + 1) + ": " + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output would let the first file the program opens take its place, and
  // the program's output would go into that file: refuse to start instead.
  if (srmutil::descriptorClosed(1)) {
    std::fprintf(stderr, "srmutil: standard output is closed; nothing was done\n");
    return 1;
  }
  return finishOutput(run(argc, argv));
}
