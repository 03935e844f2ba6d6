// Directory names: a node of a tree named by its RDNs, root first, joined by ';', and the
// advisory sources, the names of the product's software components and storage devices.
//
// An RDN is free text with no attribute type, no quoting and no trimming; ';' and '\' inside it
// are escaped with '\'. A separator is a ';' preceded by an even number of backslashes (none
// included), so an RDN that ends in an escaped backslash still ends where its ';' stands. The
// depth of a name is 0 for the empty text, else its separators plus one; a name holds at most
// 65535 RDNs, and a text or an RDN that would go beyond is refused. Texts are never decoded:
// every text a name hands out, and every text it passes on, is in encoded form.
//
// Every name owns a re-entrant lock that guards its text and depth, so one name may be shared
// between threads. Copying, assignment, wDN() and the empty-RDN switch take no lock and must
// not race with a writer. Refusals answer false and leave the name as it was; nothing throws
// but running out of memory, and nothing is logged.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/critsec.h"
#include "srm/export.h"

class SRM_API CBasicX500Name {
 public:
  static constexpr std::uint16_t kMaxDepth = 0xFFFF;

  // Empty, with empty RDNs allowed.
  CBasicX500Name();
  // A new lock, then the other name's text, depth and flags.
  CBasicX500Name(const CBasicX500Name& other);
  // Copies text, depth and flags; takes no lock.
  CBasicX500Name& operator=(const CBasicX500Name& other);

  // Takes dn unchanged (no escaping) when validateDN passes it under the empty-RDN switch and
  // its depth fits. The narrow form reads dn as UTF-8 and calls the wide form of the object's
  // own class, so a derived class's checks apply; text that is not UTF-8 is refused.
  virtual bool setDN(const std::string& dn);
  virtual bool setDN(const std::wstring& dn);
  // Virtual, so that a name held through the base is destroyed whole; declared after setDN,
  // whose two forms keep the first two slots.
  virtual ~CBasicX500Name();

  void getDN(std::wstring& out) const;
  // The UTF-8 form; empty when the text does not convert.
  void getDN(std::string& out) const;
  std::wstring wDN() const;  // takes no lock
  std::string aDN() const;

  // Escapes rdn and appends it after a ';' (none when the name is empty; an empty RDN appended
  // to an empty name leaves it empty). Refused: an empty RDN while empty RDNs are disabled, a
  // name already 65535 deep, a name whose text ends in a lone '\' (the new ';' would be
  // escaped and the RDN glued to the last one), and narrow text that is not UTF-8.
  bool addRDN(const std::string& rdn);
  bool addRDN(const std::wstring& rdn);

  std::uint16_t depth() const;
  bool isEmpty() const;
  bool isRoot() const;
  // Same encoded text, code unit by code unit. The two locks are taken one after the other.
  bool isEqual(const CBasicX500Name& other) const;
  // Whether other is this name's immediate parent; never for an empty name or a root.
  bool isParent(const CBasicX500Name& other) const;

  // out = this name less its last RDN, with empty RDNs allowed, by assignment (out's setDN is
  // not consulted). A root sets isRoot and answers true with out unchanged; an empty name
  // answers false.
  bool getParent(CBasicX500Name& out, bool& isRoot) const;
  // Gives out, through its virtual setDN, the first RDN: out's checks and flags apply, and
  // its answer is the answer. False for an empty name.
  bool getRoot(CBasicX500Name& out) const;
  // Gives out, through its virtual setDN, this name less its first level RDNs (level 0: the
  // whole text). False when level is not less than the depth or out refuses the text.
  bool getSubname(CBasicX500Name& out, std::uint16_t level) const;

  // Writes "DN [<text>], depth [<depth>]" with the UTF-8 text, no line end; returns os.
  std::ostream& traceTo(std::ostream& os) const;

  // The switch governs later setDN and addRDN calls only; no text is examined again.
  void enableEmptyRDN();
  void disableEmptyRDN();
  bool isEmptyRDNEnabled() const;

  // A new name that takes dn as a plain name would, then assigned to out: out ends with empty
  // RDNs allowed and its own setDN is not consulted. False, with out unchanged, when refused.
  static bool createBasicX500NameFromDN(CBasicX500Name& out, std::wstring dn);
  static bool createBasicX500NameFromDN(CBasicX500Name& out, std::string dn);

 protected:
  // An empty name, then the plain setDN(dn) (never a derived one); a refused dn leaves it
  // empty.
  explicit CBasicX500Name(const std::wstring& dn);
  explicit CBasicX500Name(const std::string& dn);

 private:
  static constexpr std::uint32_t kEmptyRDNFlag = 1;

  void setFlags(bool on, std::uint32_t mask);
  bool isFlags(std::uint32_t mask) const;
  // An empty text never; else, with empty RDNs disabled, no ';' first, last or doubled, escaped
  // or not.
  static bool validateDN(const std::wstring& dn, bool emptyRDNEnabled);
  // A '\' before every ';' and '\'.
  static void bsEncode(const std::wstring& in, std::wstring& out);
  // Gives out text, whose depth is known, as out's setDN would take it; text may be emptied.
  static bool setKnownDN(CBasicX500Name& out, std::wstring& text, std::uint16_t depth);

  std::wstring text_;
  std::uint16_t depth_;  // always the depth of text_
  mutable HxCriticalSection lock_;
  std::uint32_t flags_;
};

// The name of a software component of the product: a text whose first RDN is "Software".
class SRM_API SoftwareAdvisorySource : public CBasicX500Name {
 public:
  SoftwareAdvisorySource();  // the root alone
  SoftwareAdvisorySource(const SoftwareAdvisorySource& other) = default;
  // The base's assignment: no root test.
  SoftwareAdvisorySource& operator=(const SoftwareAdvisorySource& other) = default;
  ~SoftwareAdvisorySource() override = default;

  // Refuses, besides what the base refuses, a text whose first RDN is not exactly the root.
  bool setDN(const std::string& dn) override;
  bool setDN(const std::wstring& dn) override;

  static std::string root();  // "Software"
  // Whether name's first RDN is exactly "Software", whatever the class of name.
  static bool isSoftwareAdvisorySource(const CBasicX500Name& name);

  static std::string agentManagerName();
  static std::string jobManagerName();
  static std::string dataCollectionServerName();
  static std::string userManagerName();
  static std::string clientManagerName();
  static std::string guiServerName();
  static std::string proxyServerName();
  static std::string eventManagerName();
  static std::string reportManagerName();
  static std::string dataRepositoryManagerName();
  static std::string fileSystemAgentName();
  static std::string exchangeAgentName();
  static std::string NASAgentName();
  static std::string SQLAgentName();
};

// The name of a storage device: a text whose first RDN is "Storage".
class SRM_API StorageAdvisorySource : public CBasicX500Name {
 public:
  StorageAdvisorySource();  // the root alone
  StorageAdvisorySource(const StorageAdvisorySource& other) = default;
  StorageAdvisorySource& operator=(const StorageAdvisorySource& other) = default;
  ~StorageAdvisorySource() override = default;

  bool setDN(const std::string& dn) override;
  bool setDN(const std::wstring& dn) override;

  static std::string root();  // "Storage"
  static bool isStorageAdvisorySource(const CBasicX500Name& name);
};

// Whether name lies in the storage tree or the software tree.
SRM_API bool isTarnAdvisorySource(const CBasicX500Name& name);

// out = "Storage" followed by each RDN, escaped, after a ';'; no RDNs give the empty text.
// False, with out unchanged, when the name would hold more than 65535 RDNs or (narrow form) an
// RDN is not UTF-8.
SRM_API bool emClientCreateStorageAdvisorySourceW(const std::vector<std::wstring>& rdns,
                                                  std::wstring& out);
SRM_API bool emClientCreateStorageAdvisorySourceA(const std::vector<std::string>& rdns,
                                                  std::string& out);

// Replaces rdns with the RDNs of a filer type: 1 "NASNetApp"; 2 "NASEMC", "Celerras". Any
// other type logs a failure and answers false with rdns empty.
SRM_API bool advFilerTypeRDNs(int filerType, std::vector<std::wstring>& rdns);

// out = "<trellisId>:<clientId>", unescaped. Throws KaException "Undefined trellisId!" for an
// empty trellisId, else "Undefined clientId!" for a clientId of 0, from
// "formatTrellisClientIdRDN", with out unchanged.
SRM_API void formatTrellisClientIdRDN(std::wstring& out, std::wstring trellisId,
                                      std::uint32_t clientId);
