// Facts gathered for printing: a table of rows, or the same as a JSON object. A fact that
// cannot be read keeps its place and says why.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/srmutil/command.h"
#include "tools/srmutil/jsonreport.h"

namespace srmutil {

class Facts {
 public:
  Facts() = default;
  // With the keys that the JSON object has whatever fails, for a command whose facts may not
  // be read at all.
  explicit Facts(std::initializer_list<const char*> keys) : report_(keys) {}

  // value is what the table shows; json what the JSON object holds under key.
  void add(const std::string& label, const std::string& key, const std::string& value,
           nlohmann::ordered_json json);
  void add(const std::string& label, const std::string& key, const std::string& value) {
    add(label, key, value, value);
  }
  // A row of the table alone, and a value of the JSON object alone.
  void show(const std::string& label, const std::string& value) {
    rows_.emplace_back(label, value);
  }
  void set(const std::string& key, nlohmann::ordered_json json) {
    report_.set(key, std::move(json));
  }
  // A fact that could not be read: the table shows the reason, the JSON null with the reason
  // among its "errors".
  void unavailable(const std::string& label, const std::string& key, const std::string& reason);
  // A failure that leaves every fact unread (the text given cannot be read, say).
  void fail(const std::string& reason);

  // Prints the table or the JSON object; answers 0, or 1 after saying on standard error what
  // failed or which facts could not be read.
  int print(bool json, const std::string& command) const;

 private:
  Rows rows_;
  JsonReport report_;
  std::vector<std::string> failed_;
  std::string failure_;
};

}  // namespace srmutil
