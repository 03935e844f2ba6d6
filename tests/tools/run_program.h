// Runs the srmutil program as a user would, in a shell, and keeps what it said and answered.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Quotes one argument for the shell.
inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the program with the arguments and an environment prefix ("NAME=value ..."), input
// from stdinText.
inline ProgramRun runProgram(std::initializer_list<std::string> args,
                             const std::string& environment = "",
                             const std::string& stdinText = "") {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string stamp = std::to_string(::getpid()) + "-" + std::to_string(std::rand());
  const auto errPath = dir / ("srmutil-err-" + stamp);
  const auto inPath = dir / ("srmutil-in-" + stamp);
  std::ofstream(inPath) << stdinText;
  std::string command = environment + " " + shellQuoted(SRMUTIL_PROGRAM);
  for (const auto& arg : args) command += " " + shellQuoted(arg);
  command += " <" + shellQuoted(inPath.string()) + " 2>" + shellQuoted(errPath.string());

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
