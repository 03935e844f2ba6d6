// srmutil: the command-line program over the SRM utility library.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "host/admin.h"
#include "srm/platform.h"
#include "tools/srmutil/command.h"

namespace srmutil {

int fail(const std::string& text) {
  std::fprintf(stderr, "srmutil: %s\n", text.c_str());
  return 1;
}

std::string osErrorText(unsigned long number) {
  std::string text;
  if (!winGetOSErrorMessage(number, text)) text = "error " + std::to_string(number);
  return text;
}

void printRows(const Rows& rows) {
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  for (const auto& [name, value] : rows) {
    std::cout << name << std::string(width - name.size() + 2, ' ') << value << '\n';
  }
}

}  // namespace srmutil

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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(
      "Runs the data-collection dump-file cycle of the SRM utility library against a host home, "
      "and shows host facts, distinguished names and date-time forms.",
      "srmutil");
  app.require_subcommand(1);
  app.fallthrough();  // global options may follow the subcommand

  std::string home;
  std::optional<int> debugLevel;
  app.add_option("--home", home, "Host home to use (default: SRM_HOST_HOME, else ~/.srmhost)");
  app.add_option("--debug-level", debugLevel,
                 "Debug level of the log lines written (default: "
                 "[Log] DebugLevel of host.conf, else 1)");

  srmutil::Dispatch dispatch;
  srmutil::addDateCommand(app, dispatch);
  srmutil::addDnCommand(app, dispatch);
  srmutil::addHostCommand(app, dispatch);
  srmutil::addDumpsCommand(app, dispatch);
  srmutil::addJobCommand(app, dispatch);
  srmutil::addDemoCommand(app, dispatch);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "srmutil: %s\nRun '%s --help' for usage.\n", e.what(),
                 commandPath(app).c_str());
    return kUsageStatus;
  }

  if (!home.empty()) srmhost::admin::setHome(home);
  if (debugLevel) srmhost::admin::setDebugLevel(*debugLevel);
  try {
    return dispatch.run();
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
