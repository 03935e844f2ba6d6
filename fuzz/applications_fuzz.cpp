// Any text given to the application registry reader: no crash, and what it reads is what it
// reads again, without a problem, from the registry written back in its own form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/admin.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string written(const std::vector<srmhost::admin::Application>& apps) {
  std::string text;
  for (const auto& app : apps) {
    text += "[" + std::to_string(app.first) + " " + std::to_string(app.second) + "]\n";
    if (app.type) text += "type = " + std::to_string(*app.type) + "\n";
    text += std::string("dataCollection = ") + (app.dataCollection ? "yes" : "no") + "\n";
    if (app.subclient) text += "subclient = " + std::to_string(*app.subclient) + "\n";
    text += "options = " + std::to_string(app.options) + "\n";
    if (!app.directory.empty()) text += "directory = " + app.directory + "\n";
  }
  return text;
}

bool same(const srmhost::admin::Application& a, const srmhost::admin::Application& b) {
  return a.first == b.first && a.second == b.second && a.type == b.type &&
         a.dataCollection == b.dataCollection && a.subclient == b.subclient &&
         a.options == b.options && a.directory == b.directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  const auto apps = srmhost::admin::parseApplications(text, &problems);
  for (const auto& app : apps) require(app.directory.size() <= 1024);

  std::vector<std::string> again;
  const auto reread = srmhost::admin::parseApplications(written(apps), &again);
  require(again.empty());
  require(reread.size() == apps.size());
  for (std::size_t i = 0; i < apps.size(); ++i) require(same(apps[i], reread[i]));
  return 0;
}
