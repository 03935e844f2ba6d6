// srmutil dn: a distinguished name read or built, and every form the library gives of it.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "srm/dirnames.h"
#include "tools/srmutil/facts.h"

namespace srmutil {
namespace {

// Builds one CBasicX500Name, either by parsing a whole text with setDN or by appending RDNs one at
// a time, and then asks it for its depth, root, parent, subnames and trace. addDnCommand binds the
// arguments to a shared DnOptions, and its callback selects runDn. Contradictory or absent
// arguments throw UsageError, whereas a name that the library refuses is recorded in Facts and
// printed, so --json still yields an object.
struct DnOptions {
  std::string text;
  std::vector<std::string> rdns;
  bool noEmptyRdn = false;
  bool json = false;
};

// The most subnames listed; a deeper name lists the first ones and says how many there are.
constexpr unsigned kMaxSubnames = 32;

int runDn(const DnOptions& options) {
  Facts facts({"name", "depth", "isRoot", "rootRdn", "parent", "subnames", "subnamesNotListed",
               "softwareAdvisorySource", "storageAdvisorySource", "trace"});
  CBasicX500Name name;
  // Has to come before setDN and addRDN, since it changes which names they accept.
  if (options.noEmptyRdn) name.disableEmptyRDN();
  // Presence is judged by emptiness, so an explicitly empty name counts as none: dn '' ends in the
  // usage error below.
  if (!options.text.empty() && !options.rdns.empty()) {
    throw UsageError("dn: give either a name or --rdn values, not both");
  }
  if (options.text.empty() && options.rdns.empty()) {
    throw UsageError("dn: give a name ('Storage;NASNetApp;filer1') or one --rdn per RDN");
  }
  if (!options.text.empty()) {
    if (!name.setDN(options.text)) {
      facts.fail(
          inQuotes(options.text) + " is refused: it is not UTF-8, is deeper than 65535 RDNs" +
          (options.noEmptyRdn ? ", or has an empty RDN (a ';' first, last or doubled)" : ""));
      return facts.print(options.json, "dn");
    }
  }
  // Runs only when no text was given. Order matters, as the first RDN becomes the root, and the
  // first refusal ends the command. Software followed by 'Agent;Manager' gives two RDNs, not
  // three, because addRDN takes its argument as a single RDN.
  for (const auto& rdn : options.rdns) {
    if (!name.addRDN(rdn)) {
      facts.fail("the RDN " + inQuotes(rdn) + " is refused: it is not UTF-8" +
                 (options.noEmptyRdn ? ", or empty while empty RDNs are disabled" : "") +
                 ", or the name would pass 65535 RDNs");
      return facts.print(options.json, "dn");
    }
  }

  facts.add("name", "name", name.aDN());
  const unsigned depth = name.depth();
  facts.add("depth", "depth", std::to_string(depth), depth);
  facts.add("root", "isRoot", name.isRoot() ? "yes" : "no", name.isRoot());

  // An empty RDN is text of its own (the root of ';a', the last subname of 'a;b;'), though no
  // name can hold an empty text: the library then gives no name, and the value is "".
  const auto shown = [](const std::string& text) {
    return text.empty() ? std::string("(empty RDN)") : text;
  };
  CBasicX500Name root;
  if (depth == 0) {
    // The JSON value keeps two cases apart: null means there is no RDN at all, "" means that the
    // root RDN is empty.
    facts.add("root RDN", "rootRdn", "(none)", nullptr);
  } else {
    const std::string rootText = name.getRoot(root) ? root.aDN() : std::string();
    facts.add("root RDN", "rootRdn", shown(rootText), rootText);
  }

  CBasicX500Name parent;
  bool isRoot = false;
  // The parent is used only when the call succeeds and does not flag the name as a root; otherwise
  // the value is null.
  if (name.getParent(parent, isRoot) && !isRoot) {
    facts.add("parent", "parent", shown(parent.aDN()), parent.aDN());
  } else {
    facts.add("parent", "parent", "(none)", nullptr);
  }

  nlohmann::ordered_json subnames = nlohmann::ordered_json::array();
  // Levels run from 1 to depth - 1, so 'Storage;NASNetApp;filer1' with depth 3 lists two subnames.
  // The cap of 32 also means that the cast to 16 bits cannot cut the level short.
  for (unsigned level = 1; level < depth && level <= kMaxSubnames; ++level) {
    CBasicX500Name subname;
    const std::string text =
        name.getSubname(subname, static_cast<std::uint16_t>(level)) ? subname.aDN() : std::string();
    // show adds just the readable line; the JSON array is gathered separately and set once after
    // the loop.
    facts.show("subname " + std::to_string(level), shown(text));
    subnames.push_back(text);
  }
  facts.set("subnames", subnames);
  // A name has depth - 1 subnames: depth 40 has 39, of which 32 are listed and 7 are not. The
  // condition keeps the unsigned subtraction from wrapping round for small depths.
  const unsigned notListed = depth > kMaxSubnames + 1 ? depth - 1 - kMaxSubnames : 0;
  if (notListed > 0) facts.show("subnames not listed", std::to_string(notListed));
  // Set even when it is 0, while the readable line appears only above 0.
  facts.set("subnamesNotListed", notListed);

  const bool software = SoftwareAdvisorySource::isSoftwareAdvisorySource(name);
  const bool storage = StorageAdvisorySource::isStorageAdvisorySource(name);
  facts.add("software component", "softwareAdvisorySource", software ? "yes" : "no", software);
  facts.add("storage device", "storageAdvisorySource", storage ? "yes" : "no", storage);
  std::ostringstream trace;
  name.traceTo(trace);
  facts.add("trace", "trace", trace.str());
  return facts.print(options.json, "dn");
}

}  // namespace

void addDnCommand(CLI::App& app, Dispatch& dispatch) {
  // Shared ownership keeps the options alive until the selected action runs, after this function
  // has returned.
  auto options = std::make_shared<DnOptions>();
  CLI::App* dn = app.add_subcommand(
      "dn",
      "Read a distinguished name (RDNs root first, joined by ';', with '\\' escapes) or "
      "build one from RDNs, and show its depth, parent, root and subnames");
  dn->add_option("name", options->text, "The name as text, taken as it stands (no escaping)");
  // One --rdn can be followed by several values, as in the second example, and repeated ones are
  // gathered in the order given.
  dn->add_option("--rdn", options->rdns,
                 "Build the name from RDNs, root first; ';' and '\\' in them are escaped")
      ->take_all();
  dn->add_flag("--no-empty-rdn", options->noEmptyRdn,
               "Refuse empty RDNs (a ';' first, last or doubled)");
  dn->add_flag("--json", options->json,
               "Print the forms as a JSON object, also when the name is refused (every key null "
               "then), with an \"errors\" array");
  setExamples(*dn, {"srmutil dn 'Storage;NASNetApp;filer1'",
                    "srmutil dn --json --rdn Software 'Agent;Manager'"});
  dn->callback([&dispatch, options] {
    dispatch.select([options] { return runDn(*options); }, HomeUse::kNone);
  });
}

}  // namespace srmutil
