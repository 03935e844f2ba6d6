// srmutil completion: the bash completion script, made from the program's own command tree so
// that it offers exactly the commands and options that the program takes.
#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/srmutil/command.h"

namespace srmutil {
namespace {

struct CommandWords {
  std::vector<std::string> commands;
  std::vector<std::string> options;
};

std::vector<std::string> optionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    // Positional arguments have no name that could be offered as a word.
    if (!option->nonpositional()) continue;
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
    for (const auto& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// The words of every command by its path ("", "/dumps", "/dumps/list"), and how many values
// each option takes (one for an option that takes any number: each may be completed alone).
void collect(const CLI::App& command, const std::string& path,
             std::map<std::string, CommandWords>& words, std::map<std::string, int>& values) {
  // The reference stays valid while the recursion below adds entries, because inserting into a
  // std::map does not move existing ones.
  CommandWords& here = words[path];
  here.options = optionNames(command);
  for (const CLI::Option* option : command.get_options()) {
    if (!option->nonpositional()) continue;
    // Flags take no value and get no entry, so the script passes over them with its general -*
    // case. The table is keyed by name alone: an option of the same name in two commands has one
    // count.
    const int most = option->get_items_expected_max();
    if (most <= 0) continue;
    for (const auto& name : option->get_lnames()) {
      values["--" + name] = most >= 1000 ? 1 : most;
    }
  }
  // With a filter, CLI11 lists the registered subcommands that pass it; without one it would give
  // just those found on the current command line.
  for (const CLI::App* child : command.get_subcommands([](const CLI::App*) { return true; })) {
    here.commands.push_back(child->get_name());
    collect(*child, path + "/" + child->get_name(), words, values);
  }
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

void printScript(const CLI::App& app) {
  std::map<std::string, CommandWords> words;
  std::map<std::string, int> values;
  collect(app, "", words, values);
  const std::string globals = joined(words[""].options);

  // The script walks the words before the cursor to learn which command they lead to. skip counts
  // the values still owed to the last option: after an option of two values the next two words are
  // passed over and never taken for commands.
  std::cout << "# Bash completion of srmutil " << SRMUTIL_VERSION
            << ", made by 'srmutil completion'.\n"
               "_srmutil() {\n"
               "  local cur=${COMP_WORDS[COMP_CWORD]} path= word option= skip=0 helping= i\n"
               "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
               "    word=${COMP_WORDS[i]}\n"
               "    if ((skip > 0)); then skip=$((skip - 1)); continue; fi\n"
               "    case $word in\n";
  // These cases must stand before the -* case, since bash takes the first pattern that matches and
  // -* would swallow them without setting skip.
  for (const auto& [name, count] : values) {
    std::cout << "      " << name << ") option=$word; skip=" << count << "; continue ;;\n";
  }
  std::cout << "      -*) continue ;;\n"
               "    esac\n"
               "    if [[ -z $path && -z $helping && $word == help ]]; then helping=1; continue; "
               "fi\n"
               "    case $path/$word in\n";
  // Each case extends the path by one word: at /dumps the word list matches /dumps/list. A word
  // that names no subcommand matches nothing and leaves the path as it was. The empty path is
  // where the walk starts, so no word leads to it.
  for (const auto& [path, here] : words) {
    if (path.empty()) continue;
    std::cout << "      " << path << ") path=" << path << " ;;\n";
  }
  // A positive skip after the walk means that the cursor stands on an option's value. The script
  // then offers directories, files or nothing and returns, so that no command name is suggested
  // there.
  std::cout << "    esac\n"
               "  done\n"
               "  if ((skip > 0)); then\n"
               "    case $option in\n"
               "      --home) COMPREPLY=($(compgen -d -- \"$cur\")) ;;\n"
               "      --blob) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
               "      *) COMPREPLY=() ;;\n"
               "    esac\n"
               "    return\n"
               "  fi\n"
               "  local commands= options=\n"
               "  case $path in\n";
  // The top's options are left blank here because the final step appends the globals for every
  // path; listing them would offer them twice at the top.
  for (const auto& [path, here] : words) {
    // The top's own options are the global ones, offered everywhere.
    std::cout << "    " << (path.empty() ? "''" : path) << ") commands='" << joined(here.commands)
              << "'; options='" << (path.empty() ? "" : joined(here.options)) << "' ;;\n";
  }
  std::cout << "  esac\n"
               "  if [[ -n $helping ]]; then options=; fi\n"
               "  if [[ $cur == -* ]]; then\n"
               "    COMPREPLY=($(compgen -W \"$options "
            << globals
            << "\" -- \"$cur\"))\n"
               "  else\n"
               "    COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
               "  fi\n"
               "}\n"
               "complete -F _srmutil srmutil\n";
}

}  // namespace

void addCompletionCommand(CLI::App& app, Dispatch& dispatch) {
  CLI::App* completion =
      app.add_subcommand("completion",
                         "Print the bash completion script of srmutil (cmake --install puts it in "
                         "share/bash-completion/completions)");
  setExamples(*completion,
              {"srmutil completion > ~/.local/share/bash-completion/completions/srmutil",
               "source <(srmutil completion)"});
  // The tree is walked when the action runs, not at registration, so commands added after this one
  // are in the script too. app and dispatch are held by reference and must outlive the parse and
  // the run.
  completion->callback([&app, &dispatch] {
    dispatch.select(
        [&app] {
          printScript(app);
          return 0;
        },
        HomeUse::kNone);
  });
}

}  // namespace srmutil
