// The one JSON object that a command's --json prints, of one shape whatever fails: every key
// is there from the start (null until its value is had), in the order given, and "errors"
// ends it, an array that is always there (empty when nothing failed).
#pragma once

#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <string>

namespace srmutil {

class JsonReport {
 public:
  JsonReport() = default;
  explicit JsonReport(std::initializer_list<const char*> keys);

  // Sets a key's value, adding the key after the others when it was not there.
  void set(const std::string& key, nlohmann::ordered_json value);
  // A failure: {"key": the key left null by it or null, "message": what failed}.
  void error(const std::string& message, const std::string& key = std::string());
  bool failed() const { return !errors_.empty(); }

  nlohmann::ordered_json object() const;
  // The object on standard output, indented; text that is not UTF-8 has been made so by the
  // caller (validUTF8), and any left is replaced rather than refused.
  void print() const;

 private:
  nlohmann::ordered_json values_ = nlohmann::ordered_json::object();
  nlohmann::ordered_json errors_ = nlohmann::ordered_json::array();
};

// While it lives, and when on, what is printed to std::cout goes nowhere: for a command that says
// what it does as it goes and, with --json, prints its report instead.
class TextOff {
 public:
  explicit TextOff(bool on);
  ~TextOff();
  TextOff(const TextOff&) = delete;
  TextOff& operator=(const TextOff&) = delete;

 private:
  struct Discard : std::streambuf {
    int overflow(int c) override { return c; }
  };
  Discard discard_;
  std::streambuf* kept_ = nullptr;
};

// Runs a command's body, which fills the report; with json, what it prints as text goes nowhere
// and the report is printed after it, on failure too. A failure that it throws (bad usage aside,
// which goes on to the caller) is said on standard error as "srmutil: <command>: <what>" and
// added to the errors. Answers the body's status, or 1 after a thrown failure.
int runReported(bool json, const std::string& command, JsonReport& report,
                const std::function<int()>& body);

}  // namespace srmutil
