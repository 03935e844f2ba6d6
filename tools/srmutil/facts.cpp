/*
 * Keeps each fact as a table row and a JSON value, prints one of the two forms, and turns the
 * facts that could not be read into a failing result only after the readable ones are out.
 */
#include "tools/srmutil/facts.h"

#include <iostream>

namespace srmutil {

void Facts::add(const std::string& label, const std::string& key, const std::string& value,
                nlohmann::ordered_json json) {
  show(label, value);
  set(key, std::move(json));
}

void Facts::unavailable(const std::string& label, const std::string& key,
                        const std::string& reason) {
  rows_.emplace_back(label, "unavailable: " + reason);
  json_[key] = nullptr;
  errors_[key] = reason;
  failed_.push_back(label + " (" + reason + ")");
}

int Facts::print(bool json, const std::string& command) const {
  if (json) {
    nlohmann::ordered_json out = json_;
    // Added only when something failed, so its presence alone signals an incomplete object.
    if (!errors_.empty()) out["errors"] = errors_;
    std::cout << out.dump(2) << '\n';
  } else {
    printRows(rows_);
  }
  if (failed_.empty()) return 0;
  std::string list;
  for (const auto& item : failed_) list += (list.empty() ? "" : "; ") + item;
  return fail(command + ": could not read " + list);
}

}  // namespace srmutil
