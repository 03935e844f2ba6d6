// The man page as the program writes it from its command tree: a command tree of the kind a new
// command brings, whose every part must reach the page without a change to the writer, and the
// program's own page against its own help, linted as lintian and man-db read pages.
#include "tools/srmutil/manpage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/run_program.h"
#include "tools/srmutil/command.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Text as the page writes it: hyphens as \-, backslashes as \e.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '-' ? "\\-" : c == '\\' ? "\\e" : std::string(1, c);
  return out;
}

// The page's lines from the one that is heading to the next section or subsection heading.
std::vector<std::string> sectionOf(const std::string& page, const std::string& heading) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (inside && (line.rfind(".SS ", 0) == 0 || line.rfind(".SH ", 0) == 0)) break;
    if (line == heading) inside = true;
    if (inside) lines.push_back(line);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines, const char* between) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : between) + line;
  return text;
}

// The lines between .nf and .fi of a section: its examples.
std::vector<std::string> examplesIn(const std::vector<std::string>& section) {
  std::vector<std::string> lines;
  bool inside = false;
  for (const auto& line : section) {
    if (line == ".fi") inside = false;
    if (inside) lines.push_back(line);
    if (line == ".nf") inside = true;
  }
  return lines;
}

// A tree such as a new command brings: a command below a command, a required option, a flag,
// an option of several values with a range, a positional argument, an option group, a hidden
// option and a hidden command, and examples, one of which starts as a roff request would.
class ManPage : public ::testing::Test {
 protected:
  ManPage() : app_("Tries the page's writer; 'quoted', back\\slash, \"Zürich\".", "tool") {
    app_.add_option("--home", home_, "The home");
    CLI::App* log = app_.add_subcommand("log", "Work on the log");
    CLI::App* show = log->add_subcommand("show", "Show the log's lines");
    show->add_option("--since", since_, "The first time shown")->required();
    show->add_flag("--json", json_, "Print JSON");
    show->add_option("--level", levels_, "The levels shown")->check(CLI::Range(-1, 9));
    show->add_option("job", job_, "The job whose lines are shown");
    show->add_option_group("Output")->add_flag("--color", color_, "Color the levels");
    show->add_flag("--secret", secret_, "Never shown")->group("");
    app_.add_subcommand("internal", "Never shown either")->group("");
    srmutil::setExamples(*show, {"tool log show --since 2024-05-17 --json", ".a dot first"});
    srmutil::setExamples(app_, {"tool log show --since now"});
    page_ = srmutil::manPage(app_, "2024-05-17");
  }

  CLI::App app_;
  std::string home_, since_, job_;
  std::vector<int> levels_;
  bool json_ = false, color_ = false, secret_ = false;
  std::string page_;
};

TEST_F(ManPage, EachCommandHasASectionWithItsSynopsisOptionsAndExamples) {
  const auto show = sectionOf(page_, ".SS \"tool log show\"");
  ASSERT_FALSE(show.empty()) << page_;
  const std::string text = joined(show, "\n");
  // The synopsis, filled over lines: the required option bare, the others in brackets.
  EXPECT_THAT(joined(show, " "),
              HasSubstr("\\fBtool log show\\fR \\fB\\-\\-since\\fR \\fITEXT\\fR "
                        "[\\fB\\-\\-json\\fR] [\\fB\\-\\-level\\fR \\fIINT\\fR ...] "
                        "[\\fB\\-\\-color\\fR] [\\fIjob\\fR]"));
  EXPECT_THAT(text, HasSubstr(".PP\nShow the log's lines.\n"));
  EXPECT_THAT(text, HasSubstr(".TP\n\\fIjob\\fR\nThe job whose lines are shown.\n"));
  EXPECT_THAT(text, HasSubstr(".TP\n\\fB\\-\\-since\\fR \\fITEXT\\fR\nThe first time shown "
                              "(required).\n"));
  EXPECT_THAT(text, HasSubstr("\\fB\\-\\-level\\fR \\fIINT\\fR ...\nThe levels shown "
                              "(INT in [\\-1 \\- 9]).\n"));
  EXPECT_THAT(text, HasSubstr(".TP\n\\fB\\-\\-color\\fR\nColor the levels.\n"));
  EXPECT_THAT(examplesIn(show),
              testing::ElementsAre("tool log show \\-\\-since 2024\\-05\\-17 \\-\\-json",
                                   "\\&.a dot first"));
  // The help flag of each command is among the global options, once.
  EXPECT_THAT(text, Not(HasSubstr("\\-\\-help")));

  const auto log = sectionOf(page_, ".SS \"tool log\"");
  EXPECT_THAT(joined(log, "\n"), HasSubstr("\\fBtool log\\fR [\\fIcommand\\fR ...]\n"));
  EXPECT_THAT(joined(log, "\n"), HasSubstr("Its commands, each below: \\fBshow\\fR."));
}

TEST_F(ManPage, TheGlobalOptionsComeOnceAndHiddenPartsNever) {
  const std::string global = joined(sectionOf(page_, ".SH \"GLOBAL OPTIONS\""), "\n");
  EXPECT_THAT(global, HasSubstr(".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"));
  EXPECT_THAT(global, HasSubstr(".TP\n\\fB\\-\\-home\\fR \\fITEXT\\fR\nThe home."));
  std::size_t helps = 0;
  const std::string helpEntry = ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n";
  for (std::size_t at = 0; (at = page_.find(helpEntry, at)) != std::string::npos; ++at) ++helps;
  EXPECT_EQ(helps, 1u) << page_;
  EXPECT_THAT(page_, Not(HasSubstr("secret")));
  EXPECT_THAT(page_, Not(HasSubstr("internal")));
  EXPECT_THAT(examplesIn(sectionOf(page_, ".SH EXAMPLES")),
              testing::ElementsAre("tool log show \\-\\-since now"));
}

TEST_F(ManPage, TextIsEscapedAsRoffReadsIt) {
  EXPECT_THAT(page_, HasSubstr(".TH TOOL \"1\" \"2024-05-17\" \"tool "));
  // Quotes, a backslash and a character beyond ASCII (as UTF-8), in lines of at most 80 bytes.
  EXPECT_THAT(page_, HasSubstr("Tries the page's writer; 'quoted', back\\eslash, "
                               "\\(dqZürich\\(dq."));
  std::istringstream in(page_);
  for (std::string line; std::getline(in, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(line.rfind("'", 0), 0u) << line;
  }
}

// The program's own page: a section for every command that its help names, with every option
// and example that the command's help shows.
class ProgramPage : public ::testing::Test {
 protected:
  static ProgramRun run(const std::vector<std::string>& args) {
    std::string command = shellQuoted(programPath());
    for (const auto& arg : args) command += " " + shellQuoted(arg);
    return runShell(command);
  }
};

// The names under a heading of a command's help ("Subcommands:", "Options:"), up to the blank
// line that ends the block: the first word of each line indented by two spaces.
std::vector<std::string> helpBlock(const std::string& help, const std::string& heading) {
  std::vector<std::string> words;
  const std::size_t start = help.find("\n" + heading + "\n");
  if (start == std::string::npos) return words;
  std::istringstream in(help.substr(start + heading.size() + 2));
  for (std::string line; std::getline(in, line) && !line.empty();) {
    if (line.rfind("  ", 0) != 0 || line[2] == ' ') continue;
    words.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return words;
}

// The examples of a command's help: the lines below "Example:" or "Examples:", unindented.
std::vector<std::string> helpExamples(const std::string& help) {
  std::vector<std::string> lines;
  std::size_t start = help.find("\nExamples:\n");
  if (start == std::string::npos) start = help.find("\nExample:\n");
  if (start == std::string::npos) return lines;
  std::istringstream in(help.substr(help.find(":\n", start) + 2));
  for (std::string line; std::getline(in, line) && line.rfind("  ", 0) == 0;) {
    lines.push_back(line.substr(2));
  }
  return lines;
}

TEST_F(ProgramPage, EveryCommandOfTheHelpHasItsSectionOptionsAndExamples) {
  const ProgramRun page = run({"--man-page"});
  ASSERT_EQ(page.status, 0) << page.err;
  std::vector<std::vector<std::string>> pending = {{}};
  int commands = 0;
  while (!pending.empty()) {
    const std::vector<std::string> path = pending.back();
    pending.pop_back();
    std::vector<std::string> args = path;
    args.push_back("--help");
    const ProgramRun help = run(args);
    ASSERT_EQ(help.status, 0) << help.err;
    std::string name = "srmutil";
    for (const auto& word : path) name += " " + word;
    SCOPED_TRACE(name);
    const auto section = path.empty() ? sectionOf(page.out, ".SH \"GLOBAL OPTIONS\"")
                                      : sectionOf(page.out, ".SS \"" + escaped(name) + "\"");
    ASSERT_FALSE(section.empty());
    const std::string text = joined(section, "\n");
    for (const auto& names : helpBlock(help.out, "Options:")) {
      if (names == "-h,--help") continue;
      std::istringstream each(names);
      for (std::string name; std::getline(each, name, ',');) {
        EXPECT_THAT(text, HasSubstr("\\fB" + escaped(name) + "\\fR"));
      }
    }
    for (const auto& positional : helpBlock(help.out, "Positionals:")) {
      EXPECT_THAT(text, HasSubstr(".TP\n\\fI" + escaped(positional) + "\\fR"));
    }
    const auto examples = helpExamples(help.out);
    std::vector<std::string> shown =
        examplesIn(path.empty() ? sectionOf(page.out, ".SH EXAMPLES") : section);
    std::vector<std::string> expected;
    for (const auto& example : examples) expected.push_back(escaped(example));
    EXPECT_EQ(shown, expected);
    for (const auto& command : helpBlock(help.out, "Subcommands:")) {
      std::vector<std::string> below = path;
      below.push_back(command);
      pending.push_back(below);
    }
    ++commands;
  }
  EXPECT_GE(commands, 13);
}

// What lintian and man-db report of a page (groff's warnings, as man --warnings gives them) and
// what mandoc's linter finds, style included: nothing.
TEST_F(ProgramPage, ManAndMandocFindNothingToSay) {
  const std::string dir = testing::TempDir();
  const std::string page = dir + "srmutil-page-" + std::to_string(::getpid()) + ".1";
  ASSERT_EQ(runShell(shellQuoted(programPath()) + " --man-page >" + shellQuoted(page)).status, 0);
  int linters = 0;
  if (runShell("command -v man").status == 0) {
    ++linters;
    const ProgramRun man = runShell(
        "LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80 man --warnings -E UTF-8 "
        "-l -Tutf8 -Z " +
        shellQuoted(page) + " >/dev/null");
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");
  }
  if (runShell("command -v mandoc").status == 0) {
    ++linters;
    const ProgramRun lint = runShell("mandoc -T lint " + shellQuoted(page));
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.out + lint.err, "");
  }
  if (runShell("command -v lexgrog").status == 0) {
    ++linters;
    const ProgramRun whatis = runShell("lexgrog " + shellQuoted(page));
    EXPECT_EQ(whatis.status, 0) << whatis.out << whatis.err;
    EXPECT_THAT(whatis.out, HasSubstr("\"srmutil - the SRM utility library"));
  }
  std::filesystem::remove(page);
  if (linters == 0) GTEST_SKIP() << "neither man, mandoc nor lexgrog is installed";
}

}  // namespace
