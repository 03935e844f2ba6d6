/*
 * Gathers a command's results and failures and prints them as one JSON object. Values and errors
 * are kept apart until object() joins them in a copy, so set() and error() may be called in any
 * order. With json on, runReported() silences std::cout around the body, and it turns a thrown
 * failure into an error entry and a status before the report is printed.
 */
#include "tools/srmutil/jsonreport.h"

#include <iostream>
#include <stdexcept>

#include "tools/srmutil/command.h"

namespace srmutil {

JsonReport::JsonReport(std::initializer_list<const char*> keys) {
  for (const char* key : keys) values_[key] = nullptr;
}

void JsonReport::set(const std::string& key, nlohmann::ordered_json value) {
  values_[key] = std::move(value);
}

void JsonReport::error(const std::string& message, const std::string& key) {
  errors_.push_back(
      {{"key", key.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(key)},
       {"message", validUTF8(message)}});
}

nlohmann::ordered_json JsonReport::object() const {
  nlohmann::ordered_json out = values_;
  out["errors"] = errors_;
  return out;
}

void JsonReport::print() const {
  std::cout << object().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
            << '\n';
}

TextOff::TextOff(bool on) {
  if (on) kept_ = std::cout.rdbuf(&discard_);
}

TextOff::~TextOff() {
  if (kept_ != nullptr) std::cout.rdbuf(kept_);
}

int runReported(bool json, const std::string& command, JsonReport& report,
                const std::function<int()>& body) {
  int status = 0;
  try {
    // Ends with the try block, so std::cout has its buffer back before report.print().
    const TextOff textOff(json);
    status = body();
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    report.error(e.what());
    status = fail(command + ": " + e.what());
  }
  if (json) report.print();
  return status;
}

}  // namespace srmutil
