// Any text given to the application registry reader: no crash; what it reads is what it reads
// again, without a problem, from the registry written back in its own form; and the same text
// with other line ends (LF, CR LF, CR alone) or a byte-order mark before it reads the same,
// problems included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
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

// The text with every line end (LF, CR LF or CR alone) made `end`.
std::string withLineEnds(std::string_view text, const char* end) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t stop = std::min(text.find_first_of("\r\n", at), text.size());
    out.append(text.substr(at, stop - at)).append(end);
    at = stop + (stop + 1 < text.size() && text[stop] == '\r' && text[stop + 1] == '\n' ? 2 : 1);
  }
  return out;
}

void requireSameReading(const std::string& text,
                        const std::vector<srmhost::admin::Application>& apps,
                        const std::vector<std::string>& problems) {
  std::vector<std::string> said;
  const auto read = srmhost::admin::parseApplications(text, &said);
  require(said == problems);
  require(read.size() == apps.size());
  for (std::size_t i = 0; i < apps.size(); ++i) require(same(apps[i], read[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  const auto apps = srmhost::admin::parseApplications(text, &problems);
  for (const auto& app : apps) {
    require(app.directory.size() <= 1024);
    require(app.directory.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
  }
  for (const char* end : {"\n", "\r\n", "\r"}) {
    requireSameReading(withLineEnds(text, end), apps, problems);
  }
  if (text.compare(0, 3, "\xEF\xBB\xBF") != 0)
    requireSameReading("\xEF\xBB\xBF" + text, apps, problems);

  std::vector<std::string> again;
  const auto reread = srmhost::admin::parseApplications(written(apps), &again);
  require(again.empty());
  require(reread.size() == apps.size());
  for (std::size_t i = 0; i < apps.size(); ++i) require(same(apps[i], reread[i]));
  return 0;
}
