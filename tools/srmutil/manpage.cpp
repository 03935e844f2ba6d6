// srmutil --man-page (manpage.h): the manual page, written from the command tree as man(7) roff.
#include "tools/srmutil/manpage.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "tools/srmutil/command.h"

namespace srmutil {
namespace {

// What the page says of the program beside its command tree.
constexpr const char* kSummary =
    "the SRM utility library at work: dump files, host facts, names and dates";
constexpr const char* kOtherSections = R"(.SH "EXIT STATUS"
.TP
.B 0
Success.
.TP
.B 1
An operation failed: standard error says which and why, and a command that
changes a subclient's directory names every file that it removed or failed to
remove.
.TP
.B 2
Bad usage: standard error says what was wrong and how to mend it.
.SH ENVIRONMENT
.TP
.B SRM_HOST_HOME
The host home when \fB\-\-home\fR is not given; else \fI~/.srmhost\fR
(\fI/tmp/srmhost\fR without \fBHOME\fR).
.TP
.B SRM_DEBUG_LEVEL
The debug level of the log lines, ahead of \fB[Log] DebugLevel\fR of
\fIhost.conf\fR.
.SH FILES
.TP
.I <home>/host.conf
The host's configuration: \fB[SRM] nDUMPFILELIMIT\fR and
\fBnDAYSTOKEEPFAILEDJOBDUMPFILES\fR, \fB[Log]\fR, \fB[Client]\fR,
\fB[Cluster]\fR.
.TP
.I <home>/applications.conf
The application registry: a section per application, headed by its two numbers
(\fB[7 33]\fR), with its type, subclient and dump\-file directory.
.TP
.I <home>/log/srm.log
The debug log, one line per message (time in UTC, program, process and
thread id, job, level, function, text), with its rotated copies
\fIsrm.log.1\fR ...; \fBsrmutil log\fR reads them as one stream.
)";

// Text as roff takes it in a text line or a quoted macro argument: a backslash as \e, a
// hyphen as \- (the minus sign of options and commands, which a reader copies into a shell), a
// double quote as \(dq and a line break as a space. Text beyond ASCII stays UTF-8, which man
// (through preconv) and mandoc read.
std::string roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      case '"':
        out += "\\(dq";
        break;
      case '\n':
        out += ' ';
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The text as a sentence: ended with a full stop unless it ends with one or another mark.
std::string sentence(std::string text) {
  if (!text.empty() && std::string(".!?:").find(text.back()) == std::string::npos) text += '.';
  return text;
}

// A line of the page: one that starts with a control character ('.' or ''') is guarded by \&.
std::string guarded(const std::string& line) {
  const bool control = !line.empty() && (line[0] == '.' || line[0] == '\'');
  return (control ? "\\&" : "") + line + "\n";
}

// Roff text (escaped already) as lines of at most 80 bytes where its words allow, broken at
// spaces, which a filled paragraph reads as the spaces they were.
std::string filled(const std::string& text) {
  constexpr std::size_t kWidth = 78;
  std::string out;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
      out += guarded(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return line.empty() ? out : out + guarded(line);
}

// A paragraph of plain text.
std::string textLines(const std::string& text) { return filled(roff(text)); }

// A line of plain text kept whole (a tag, an example).
std::string textLine(const std::string& text) { return guarded(roff(text)); }

std::string bold(const std::string& text) { return "\\fB" + roff(text) + "\\fR"; }
std::string italic(const std::string& text) { return "\\fI" + roff(text) + "\\fR"; }

bool hidden(const CLI::Option& option) { return option.get_group().empty(); }

// The named commands below command that are not hidden, in the tree's order.
std::vector<const CLI::App*> commandsBelow(const CLI::App& command) {
  return command.get_subcommands([](const CLI::App* child) {
    return !child->get_name().empty() && !child->get_group().empty() && !child->get_disabled();
  });
}

// The options of command and of its option groups (unnamed children) that the page shows: not
// hidden, and, below the top, not the help flags, which the global options name once.
std::vector<const CLI::Option*> optionsOf(const CLI::App& command, bool top) {
  std::vector<const CLI::Option*> options = command.get_options([&](const CLI::Option* option) {
    return !hidden(*option) &&
           (top || (option != command.get_help_ptr() && option != command.get_help_all_ptr()));
  });
  for (const CLI::App* group : command.get_subcommands({})) {
    if (!group->get_name().empty()) continue;
    for (const CLI::Option* option : optionsOf(*group, top)) options.push_back(option);
  }
  return options;
}

// The type an option's value is shown with: its option text, else its type name without the
// validators' descriptions that CLI11 appends after a ':'.
std::string typeOf(const CLI::Option& option) {
  if (!option.get_option_text().empty()) return option.get_option_text();
  const std::string name = option.get_type_name();
  const std::string type = name.substr(0, name.find(':'));
  return type.empty() ? "VALUE" : type;
}

bool takesValues(const CLI::Option& option) { return option.get_items_expected_max() != 0; }

bool takesMany(const CLI::Option& option) {
  return option.get_expected_max() >= CLI::detail::expected_max_vector_size;
}

// "--app UINT UINT", "--rdn TEXT ...", "-h, --help": the option's names in bold, its values in
// italics; a positional argument by its name in italics.
std::string optionForm(const CLI::Option& option) {
  if (option.get_positional() && !option.nonpositional()) {
    return italic(option.get_name(true, false)) + (takesMany(option) ? " ..." : "");
  }
  std::string form;
  for (const auto& name : option.get_snames())
    form += (form.empty() ? "" : ", ") + bold("-" + name);
  for (const auto& name : option.get_lnames()) {
    form += (form.empty() ? "" : ", ") + bold("--" + name);
  }
  if (!takesValues(option)) return form;
  if (!option.get_option_text().empty() || takesMany(option)) {
    return form + " " + italic(typeOf(option)) + (takesMany(option) ? " ..." : "");
  }
  std::string values;
  for (int i = 0; i < std::max(1, option.get_expected_min()); ++i) {
    values += (values.empty() ? "" : " ") + typeOf(option);
  }
  return form + " " + italic(values);
}

// The option's description, with what the parser holds it to: the validators' ranges, its
// default, whether it is required, an environment variable, the options it needs or excludes.
std::string optionText(const CLI::Option& option) {
  std::vector<std::string> notes;
  const std::string name = option.get_type_name();
  if (option.get_option_text().empty() && name.find(':') != std::string::npos) {
    notes.push_back(name.substr(name.find(':') + 1));
  }
  if (takesValues(option) && !option.get_default_str().empty()) {
    notes.push_back("default: " + option.get_default_str());
  }
  if (option.get_required()) notes.push_back("required");
  if (!option.get_envname().empty()) notes.push_back("also from " + option.get_envname());
  for (const CLI::Option* other : option.get_needs()) notes.push_back("needs " + other->get_name());
  for (const CLI::Option* other : option.get_excludes()) {
    notes.push_back("not with " + other->get_name());
  }
  std::string text = option.get_description();
  if (notes.empty()) return text;
  std::string joined;
  for (const auto& note : notes) joined += (joined.empty() ? "" : "; ") + note;
  return text + (text.empty() ? "" : " ") + "(" + joined + ")";
}

// The command's synopsis: its path in bold, each option (required ones bare, the others in
// brackets), its positional arguments, and its commands' place.
std::string synopsis(const CLI::App& command, const std::string& path) {
  std::string line = bold(path);
  std::vector<const CLI::Option*> positionals;
  for (const CLI::Option* option : optionsOf(command, false)) {
    if (!option->nonpositional()) {
      positionals.push_back(option);
      continue;
    }
    const std::string form = optionForm(*option);
    line += " " + (option->get_required() ? form : "[" + form + "]");
  }
  for (const CLI::Option* option : positionals) {
    const std::string form = optionForm(*option);
    line += " " + (option->get_required() ? form : "[" + form + "]");
  }
  if (!commandsBelow(command).empty()) {
    const std::string form = italic("command") + " ...";
    line += " " + (command.get_require_subcommand_min() > 0 ? form : "[" + form + "]");
  }
  return filled(line);
}

// A .TP entry per argument and option: positional arguments first, as the help shows them.
std::string optionList(const std::vector<const CLI::Option*>& options) {
  std::string out;
  for (const bool positional : {true, false}) {
    for (const CLI::Option* option : options) {
      if (option->nonpositional() == positional) continue;
      out += ".TP\n" + optionForm(*option) + "\n" + textLines(sentence(optionText(*option)));
    }
  }
  return out;
}

std::string examples(const std::vector<std::string>& lines) {
  if (lines.empty()) return "";
  std::string out = lines.size() == 1 ? ".PP\nExample:\n" : ".PP\nExamples:\n";
  out += ".RS\n.nf\n";
  for (const auto& line : lines) out += textLine(line);
  return out + ".fi\n.RE\n";
}

// A section of the page per command below command, depth first in the tree's order.
void commandSections(const CLI::App& command, const std::string& path, std::string& out) {
  for (const CLI::App* child : commandsBelow(command)) {
    const std::string childPath = path + " " + child->get_name();
    out += ".SS \"" + roff(childPath) + "\"\n" + synopsis(*child, childPath);
    if (!child->get_description().empty()) {
      out += ".PP\n" + textLines(sentence(child->get_description()));
    }
    const auto below = commandsBelow(*child);
    if (!below.empty()) {
      std::string names;
      for (const CLI::App* leaf : below)
        names += (names.empty() ? "" : ", ") + bold(leaf->get_name());
      out += ".PP\n" + filled("Its commands, each below: " + names + ".");
    }
    out += optionList(optionsOf(*child, false));
    out += examples(examplesOf(*child));
    commandSections(*child, childPath, out);
  }
}

std::string dateOfBuild() {
  std::time_t when = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (*end == '\0' && seconds >= 0) when = static_cast<std::time_t>(seconds);
  }
  char date[16] = "";
  if (const std::tm* utc = std::gmtime(&when)) std::strftime(date, sizeof date, "%Y-%m-%d", utc);
  return date;
}

}  // namespace

std::string manPage(const CLI::App& app, const std::string& date) {
  const std::string name = app.get_name();
  std::string upper;
  for (const char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  std::string out = ".TH " + roff(upper) + " \"1\" \"" + date + "\" \"" + roff(name) + " " +
                    roff(SRMUTIL_VERSION) + "\" \"User Commands\"\n";
  // Left-aligned and never hyphenated: names, paths and options stay whole.
  out += ".ad l\n.nh\n";
  out += ".SH NAME\n" + filled(roff(name) + " \\- " + roff(kSummary));
  out += ".SH SYNOPSIS\n" +
         filled(bold(name) + " [" + italic("global options") + "] " + italic("command") + " [" +
                italic("options") + "] [" + italic("arguments") + "]");
  out += ".SH DESCRIPTION\n" + textLines(sentence(app.get_description()));
  out += ".PP\n" +
         filled("Each command is described below, under " + bold("COMMANDS") + "; " +
                bold(name + " help") + " " + italic("command") + ", or the command followed by " +
                bold("--help") + ", shows the same in the terminal. The global options may come " +
                "before or after the command.");
  out += ".SH \"GLOBAL OPTIONS\"\n" + optionList(optionsOf(app, true));
  out += ".SH COMMANDS\n";
  commandSections(app, name, out);
  out += kOtherSections;
  const auto topExamples = examplesOf(app);
  if (!topExamples.empty()) {
    out += ".SH EXAMPLES\n.nf\n";
    for (const auto& line : topExamples) out += textLine(line);
    out += ".fi\n";
  }
  return out;
}

void addManPageOption(CLI::App& app, Dispatch& dispatch) {
  app.add_flag_callback(
      "--man-page",
      [&app, &dispatch] {
        dispatch.select(
            [&app] {
              std::cout << manPage(app, dateOfBuild());
              return 0;
            },
            HomeUse::kNone);
        throw CLI::Success();
      },
      "Print the manual page of srmutil (roff, for man -l -) and exit");
}

}  // namespace srmutil
