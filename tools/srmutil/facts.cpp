#include "tools/srmutil/facts.h"

namespace srmutil {

void Facts::add(const std::string& label, const std::string& key, const std::string& value,
                nlohmann::ordered_json json) {
  show(label, value);
  set(key, std::move(json));
}

void Facts::unavailable(const std::string& label, const std::string& key,
                        const std::string& reason) {
  rows_.emplace_back(label, "unavailable: " + reason);
  report_.set(key, nullptr);
  report_.error(reason, key);
  failed_.push_back(label + " (" + reason + ")");
}

void Facts::fail(const std::string& reason) {
  report_.error(reason);
  failure_ = reason;
}

int Facts::print(bool json, const std::string& command) const {
  if (json) {
    report_.print();
  } else {
    printRows(rows_);
  }
  if (!failure_.empty()) return srmutil::fail(command + ": " + failure_);
  if (failed_.empty()) return 0;
  std::string list;
  for (const auto& item : failed_) list += (list.empty() ? "" : "; ") + item;
  return srmutil::fail(command + ": could not read " + list);
}

}  // namespace srmutil
