// srmutil --man-page: the program's manual page, made from its own command tree, so that a
// command or an option added to the tree is in the page as it is in the program's help.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "tools/srmutil/command.h"

namespace srmutil {

// The manual page (roff, man(7)) of the program whose command tree is app: the top's options
// once, as the global options, then a section per command in the tree's order with the
// command's synopsis, its arguments and options, and its examples (setExamples) one a line.
// Hidden options and commands (of an empty group) are left out. date is the page's date, as
// YYYY-MM-DD.
std::string manPage(const CLI::App& app, const std::string& date);

// Adds --man-page to app: ends the parse (CLI::Success) with an action in dispatch that prints
// manPage of app, dated by SOURCE_DATE_EPOCH when it is set (a reproducible build sets it to the
// time of its sources), else today.
void addManPageOption(CLI::App& app, Dispatch& dispatch);

}  // namespace srmutil
