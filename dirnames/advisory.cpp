// The advisory sources: the software and storage roots, their component names and RDNs.
#include <string>
#include <vector>

#include "srm/diagnostics.h"
#include "srm/dirnames.h"
#include "srm/text.h"

namespace {

// Whether the first RDN of name is exactly root.
bool hasRoot(const CBasicX500Name& name, const std::string& root) {
  CBasicX500Name rootName;
  // An empty name has no root and is answered false.
  if (!name.getRoot(rootName)) return false;
  // The whole first RDN is compared, case included: "Software;Job Manager" has the root
  // "Software", while "Software2;Job Manager" and "software" do not.
  return rootName.wDN() == CWideString(root).wString();
}

// Whether dn, taken as a plain name, lies in the tree below root.
bool liesUnder(const std::wstring& dn, const std::string& root) {
  // A plain base object does the parsing because its setDN makes no root check; an advisory source
  // here would call back into this function without end. An empty or too deep dn is already
  // refused by that setDN.
  CBasicX500Name whole;
  return whole.setDN(dn) && hasRoot(whole, root);
}

// The storage name of rdns in the form that read takes from it.
template <typename Text, typename Read>
bool storageName(const std::vector<Text>& rdns, Text& out, Read read) {
  // An empty list succeeds with an empty text, not with the bare root.
  if (rdns.empty()) {
    out.clear();
    return true;
  }
  // Starts out holding the root, so the RDNs "a" and "b" give "Storage;a;b". addRDN escapes
  // separators, so "a;b" stays one RDN.
  StorageAdvisorySource name;
  for (const Text& rdn : rdns) {
    // The first refused RDN, for instance one beyond the depth limit, ends the work with out
    // unchanged.
    if (!name.addRDN(rdn)) return false;
  }
  out = read(name);
  return true;
}

}  // namespace

// The base constructor calls its own setDN, not the override below, so the root is stored without
// the tree check and the name starts at depth 1.
SoftwareAdvisorySource::SoftwareAdvisorySource() : CBasicX500Name(CWideString(root()).wString()) {}

// The base converts and calls the wide setDN of this class.
bool SoftwareAdvisorySource::setDN(const std::string& dn) { return CBasicX500Name::setDN(dn); }

bool SoftwareAdvisorySource::setDN(const std::wstring& dn) {
  // The check comes first, so a refused dn leaves the present name as it was. The base call then
  // applies this object's own empty-RDN setting, which the plain name in liesUnder does not know:
  // "Software;;x" can pass the first test and fail the second.
  return liesUnder(dn, root()) && CBasicX500Name::setDN(dn);
}

std::string SoftwareAdvisorySource::root() { return "Software"; }

bool SoftwareAdvisorySource::isSoftwareAdvisorySource(const CBasicX500Name& name) {
  return hasRoot(name, root());
}

// The component names come without the root; adding this one to a new SoftwareAdvisorySource gives
// "Software;Agent Manager".
std::string SoftwareAdvisorySource::agentManagerName() { return "Agent Manager"; }
std::string SoftwareAdvisorySource::jobManagerName() { return "Job Manager"; }
std::string SoftwareAdvisorySource::dataCollectionServerName() { return "Data Collection Server"; }
std::string SoftwareAdvisorySource::userManagerName() { return "User Manager"; }
std::string SoftwareAdvisorySource::clientManagerName() { return "Client Manager"; }
std::string SoftwareAdvisorySource::guiServerName() { return "GUI Server"; }
std::string SoftwareAdvisorySource::proxyServerName() { return "Proxy Server"; }
std::string SoftwareAdvisorySource::eventManagerName() { return "Event Manager"; }
std::string SoftwareAdvisorySource::reportManagerName() { return "Report Manager"; }
std::string SoftwareAdvisorySource::dataRepositoryManagerName() {
  return "Data Repository Manager";
}
std::string SoftwareAdvisorySource::fileSystemAgentName() { return "File System Agent"; }
std::string SoftwareAdvisorySource::exchangeAgentName() { return "Exchange Agent"; }
std::string SoftwareAdvisorySource::NASAgentName() { return "NAS Agent"; }
std::string SoftwareAdvisorySource::SQLAgentName() { return "SQL Agent"; }

StorageAdvisorySource::StorageAdvisorySource() : CBasicX500Name(CWideString(root()).wString()) {}

bool StorageAdvisorySource::setDN(const std::string& dn) { return CBasicX500Name::setDN(dn); }

bool StorageAdvisorySource::setDN(const std::wstring& dn) {
  // The bare root "Storage" is accepted too, since only the first RDN is tested.
  return liesUnder(dn, root()) && CBasicX500Name::setDN(dn);
}

std::string StorageAdvisorySource::root() { return "Storage"; }

bool StorageAdvisorySource::isStorageAdvisorySource(const CBasicX500Name& name) {
  return hasRoot(name, root());
}

bool isTarnAdvisorySource(const CBasicX500Name& name) {
  return StorageAdvisorySource::isStorageAdvisorySource(name) ||
         SoftwareAdvisorySource::isSoftwareAdvisorySource(name);
}

bool emClientCreateStorageAdvisorySourceW(const std::vector<std::wstring>& rdns,
                                          std::wstring& out) {
  return storageName(rdns, out, [](const CBasicX500Name& name) { return name.wDN(); });
}

bool emClientCreateStorageAdvisorySourceA(const std::vector<std::string>& rdns, std::string& out) {
  return storageName(rdns, out, [](const CBasicX500Name& name) { return name.aDN(); });
}

bool advFilerTypeRDNs(int filerType, std::vector<std::wstring>& rdns) {
  // Cleared before the type is looked at, so RDNs from an earlier call never mix with the new
  // ones, and an unsupported type leaves the list empty.
  rdns.clear();
  switch (filerType) {
    case 1:
      rdns.push_back(CWideString("NASNetApp").utf16String());
      return true;
    case 2:
      // This type takes two levels, and the order of the two calls is their order in the name.
      rdns.push_back(CWideString("NASEMC").utf16String());
      rdns.push_back(CWideString("Celerras").utf16String());
      return true;
    default:
      break;
  }
  SRMLoggerTraits().message(0, "advFilerTypeRDNs()",
                            "Advisory subsystem does not support filer type [%d]!", filerType);
  // Callers must heed this answer: the emptied list would still pass through
  // emClientCreateStorageAdvisorySourceW as a success with an empty name.
  return false;
}

// Joins the two ids with a colon, so "T1" and 7 give "T1:7". The text is built in the by-value
// copy and moved to out last, so out keeps its old value when an id is refused.
void formatTrellisClientIdRDN(std::wstring& out, std::wstring trellisId, std::uint32_t clientId) {
  static const std::string kOrigin = "formatTrellisClientIdRDN";
  if (trellisId.empty()) throw KaException("Undefined trellisId!", kOrigin);
  if (clientId == 0) throw KaException("Undefined clientId!", kOrigin);
  // Plain decimal, whatever the global locale says about digit grouping.
  trellisId += L':';
  trellisId += std::to_wstring(clientId);
  out = std::move(trellisId);
}
