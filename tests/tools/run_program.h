// Runs the srmutil program, or a script, as a user would: in a shell, with the environment
// and redirections given, keeping what it said and the status it answered.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

struct ProgramRun {
  int status = -1;  // the exit status; -1 when the command was ended by a signal
  std::string out;
  std::string err;
};

// Quotes one argument for the shell.
inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a command line of /bin/sh with stdinText as its input. Its standard output is kept
// unless the command line redirects it.
inline ProgramRun runShell(const std::string& commandLine, const std::string& stdinText = "") {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string stamp = std::to_string(::getpid()) + "-" + std::to_string(std::rand());
  const auto errPath = dir / ("srmutil-err-" + stamp);
  const auto inPath = dir / ("srmutil-in-" + stamp);
  std::ofstream(inPath) << stdinText;
  const std::string command = "{ " + commandLine + "; } <" + shellQuoted(inPath.string()) + " 2>" +
                              shellQuoted(errPath.string());

  ProgramRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    run.out.append(buffer.data(), n);
  }
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::stringstream err;
  err << std::ifstream(errPath).rdbuf();
  run.err = err.str();
  std::filesystem::remove(errPath);
  std::filesystem::remove(inPath);
  return run;
}

// The program under test: this build's, or the one SRMUTIL_TEST_PROGRAM names (another
// build's, to see how it fares).
inline std::string programPath() {
  const char* other = std::getenv("SRMUTIL_TEST_PROGRAM");
  return other != nullptr && *other != '\0' ? other : SRMUTIL_PROGRAM;
}

// How the program is started: which one, a shell prefix ("NAME=value ...", "setpriv ... "), its
// input and a redirection of its standard output (">/dev/full").
struct RunOptions {
  std::string program;  // empty: programPath()
  std::string prefix;
  std::string stdinText;
  std::string stdoutRedirect;
};

inline ProgramRun runProgram(std::initializer_list<std::string> args,
                             const RunOptions& options = {}) {
  std::string command =
      options.prefix + " " + shellQuoted(options.program.empty() ? programPath() : options.program);
  for (const auto& arg : args) command += " " + shellQuoted(arg);
  if (!options.stdoutRedirect.empty()) command += " " + options.stdoutRedirect;
  return runShell(command, options.stdinText);
}
