// Tests of the advisory sources, their storage names, filer RDNs and client RDNs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/admin.h"
#include "host/interfaces.h"
#include "names.h"
#include "srm/dirnames.h"
#include "support/temp_home.h"

namespace {

// Checks the two names that start out holding a fixed root RDN and then take through setDN only
// texts whose first RDN is that root, together with the functions that build or classify such
// names. The tables feed texts in through setDN or named and read them back through textOf, so a
// wrongly accepted text shows as changed content. Where a name or an output string is refused,
// both the result and the surviving old text are checked. The filer type test differs: it runs on
// the TempHomeTest fixture, reads the captured log, and expects its output list to be cleared on
// failure.
TEST(AdvisorySource, NewSourcesHoldTheirRootAlone) {
  const SoftwareAdvisorySource software;
  EXPECT_EQ(textOf(software), L"Software");
  EXPECT_EQ(software.depth(), 1);
  EXPECT_TRUE(software.isRoot());
  EXPECT_TRUE(software.isEmptyRDNEnabled());
  EXPECT_EQ(SoftwareAdvisorySource::root(), "Software");

  const StorageAdvisorySource storage;
  EXPECT_EQ(textOf(storage), L"Storage");
  EXPECT_TRUE(storage.isRoot());
  EXPECT_EQ(StorageAdvisorySource::root(), "Storage");

  // Extended by one RDN, the name reports its new depth.
  StorageAdvisorySource extended;
  ASSERT_TRUE(extended.addRDN(std::string("NASNetApp")));
  EXPECT_EQ(extended.depth(), 2);
  EXPECT_FALSE(extended.isRoot());
}

TEST(AdvisorySource, ComponentNames) {
  using S = SoftwareAdvisorySource;
  // The entries are pointers to static functions, so one loop can call them. Each returns a
  // std::string, which makes the comparison one of characters and not of addresses.
  const struct {
    std::string (*name)();
    const char* want;
  } kCases[] = {
      {S::agentManagerName, "Agent Manager"},
      {S::jobManagerName, "Job Manager"},
      {S::dataCollectionServerName, "Data Collection Server"},
      {S::userManagerName, "User Manager"},
      {S::clientManagerName, "Client Manager"},
      {S::guiServerName, "GUI Server"},
      {S::proxyServerName, "Proxy Server"},
      {S::eventManagerName, "Event Manager"},
      {S::reportManagerName, "Report Manager"},
      {S::dataRepositoryManagerName, "Data Repository Manager"},
      {S::fileSystemAgentName, "File System Agent"},
      {S::exchangeAgentName, "Exchange Agent"},
      {S::NASAgentName, "NAS Agent"},
      {S::SQLAgentName, "SQL Agent"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.name(), c.want);
}

// Called through the base, so that both forms reach the derived check by the virtual setDN.
TEST(AdvisorySource, SetDNAcceptsOnlyTextsInItsOwnTree) {
  const struct {
    const char* text;
    bool software;
    bool storage;
  } kCases[] = {
      {"Software", true, false},        {"Software;Agent Manager", true, false},
      {"Software;;x", true, false},     {"Software;x;", true, false},
      {"Storage", false, true},         {"Storage;NASNetApp;filer1", false, true},
      {"Storage;x", false, true},       {"software;x", false, false},
      {"Softwarex;y", false, false},    {"Software x", false, false},
      {"Software\\;x", false, false},  // one RDN that is not the root
      {"Software\\\\;x", false, false}, {";Software", false, false},
      {"Other;Software", false, false}, {"", false, false},
      {"\xFF", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string narrow = c.text;
    std::wstring wide;
    // The unsigned char keeps 0xFF at 255 instead of sign-extending it. The last case is thus
    // refused for two reasons: the narrow form is not UTF-8, and the wide form is a valid RDN that
    // is not the root.
    for (const unsigned char ch : narrow) wide += static_cast<wchar_t>(ch);
    for (const bool useWide : {false, true}) {
      // Fresh objects for each form, since a refused text is expected to leave the root set by the
      // constructor.
      SoftwareAdvisorySource software;
      StorageAdvisorySource storage;
      const struct {
        CBasicX500Name& target;
        bool accepts;
        const wchar_t* root;
      } kTargets[] = {{software, c.software, L"Software"}, {storage, c.storage, L"Storage"}};
      for (const auto& t : kTargets) {
        EXPECT_EQ(useWide ? t.target.setDN(wide) : t.target.setDN(narrow), t.accepts);
        EXPECT_EQ(textOf(t.target), t.accepts ? wide : t.root);
      }
    }
  }
}

TEST(AdvisorySource, TheEmptyRDNSwitchAlsoApplies) {
  StorageAdvisorySource storage;
  storage.disableEmptyRDN();
  // Both texts begin with the right root, so only the switch can cause the refusal: one has its
  // empty RDN in the middle, the other at the end.
  EXPECT_FALSE(storage.setDN(std::wstring(L"Storage;;x")));
  EXPECT_FALSE(storage.setDN(std::wstring(L"Storage;")));
  EXPECT_EQ(textOf(storage), L"Storage");
  storage.enableEmptyRDN();
  EXPECT_TRUE(storage.setDN(std::wstring(L"Storage;;x")));
  EXPECT_EQ(storage.depth(), 3);
}

// Assignment copies a name without the root test, as a walk's target does through setDN.
TEST(AdvisorySource, AssignmentSkipsTheRootTestAndWalksApplyIt) {
  SoftwareAdvisorySource software;
  // The cast selects the assignment of the base class, which does not call the virtual setDN, so
  // software ends up holding a text outside its own tree.
  static_cast<CBasicX500Name&>(software) = named(L"Other;x");
  EXPECT_EQ(textOf(software), L"Other;x");

  StorageAdvisorySource storage;
  // The copy carries Other;x along. Its root, Other, is handed to storage's setDN, which refuses
  // it and leaves Storage in place.
  const SoftwareAdvisorySource copy(software);
  EXPECT_FALSE(copy.getRoot(storage));
  EXPECT_EQ(textOf(storage), L"Storage");
  EXPECT_TRUE(named(L"Storage;a;b").getRoot(storage));
  EXPECT_EQ(textOf(storage), L"Storage");
  // Level 1 drops the leading x, and the rest, Storage;a, starts with storage's own root and
  // passes.
  EXPECT_TRUE(named(L"x;Storage;a").getSubname(storage, 1));
  EXPECT_EQ(textOf(storage), L"Storage;a");
}

TEST(AdvisorySource, MembershipLooksOnlyAtTheFirstRDN) {
  const struct {
    const wchar_t* text;
    bool software;
    bool storage;
  } kCases[] = {
      {L"Software;Job Manager", true, false},
      {L"Software", true, false},
      {L"Storage", false, true},
      {L"Storage;NASNetApp;f1", false, true},
      {L"", false, false},
      {L"Other;x", false, false},
      {L";Software", false, false},
      {LR"(Software\;x)", false, false},
      {L"STORAGE;x", false, false},
      {L"Storage ;x", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
    CBasicX500Name name;
    // The result is ignored on purpose: setDN refuses the empty text, and the name then stays
    // empty, which is the case wanted.
    name.setDN(std::wstring(c.text));
    EXPECT_EQ(SoftwareAdvisorySource::isSoftwareAdvisorySource(name), c.software);
    EXPECT_EQ(StorageAdvisorySource::isStorageAdvisorySource(name), c.storage);
    EXPECT_EQ(isTarnAdvisorySource(name), c.software || c.storage);
  }
  EXPECT_TRUE(isTarnAdvisorySource(SoftwareAdvisorySource()));
  EXPECT_TRUE(isTarnAdvisorySource(StorageAdvisorySource()));
}

TEST(StorageName, BuiltFromAnRDNList) {
  // The lists hold raw RDNs without the root, which the function puts in front, escaping as it
  // joins: a;b becomes a\;b. An empty list gives an empty text, not the bare root.
  const struct {
    std::vector<std::wstring> rdns;
    const wchar_t* want;
  } kCases[] = {
      {{}, L""},
      {{L"a;b"}, LR"(Storage;a\;b)"},
      {{L"NASNetApp", L"filer1"}, L"Storage;NASNetApp;filer1"},
      {{L"", L"x"}, L"Storage;;x"},
      {{LR"(p\)", L"q"}, LR"(Storage;p\\;q)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.want));
    std::wstring wide = L"replaced";
    EXPECT_TRUE(emClientCreateStorageAdvisorySourceW(c.rdns, wide));
    EXPECT_EQ(wide, c.want);

    std::vector<std::string> narrowRdns;
    // Copying unit by unit is enough because the table is plain ASCII; the UTF-8 case follows
    // after the loop.
    for (const std::wstring& rdn : c.rdns) narrowRdns.emplace_back(rdn.begin(), rdn.end());
    std::string narrow = "replaced";
    EXPECT_TRUE(emClientCreateStorageAdvisorySourceA(narrowRdns, narrow));
    EXPECT_EQ(narrow, std::string(wide.begin(), wide.end()));
  }

  std::string narrow;
  // The literal is split because e is a hex digit and would otherwise be read as part of the
  // escape \x9F.
  EXPECT_TRUE(emClientCreateStorageAdvisorySourceA({"Gr\xC3\xB6\xC3\x9F"
                                                    "e"},
                                                   narrow));
  EXPECT_EQ(narrow,
            "Storage;Gr\xC3\xB6\xC3\x9F"
            "e");
}

// A list that cannot be made into a name leaves out as it was.
TEST(StorageName, RefusesRDNsThatDoNotConvertOrDoNotFit) {
  std::string narrow = "kept";
  // The bad RDN stands between two good ones: the whole list is refused, not just that entry.
  EXPECT_FALSE(emClientCreateStorageAdvisorySourceA({"a", "\xFF", "b"}, narrow));
  EXPECT_EQ(narrow, "kept");

  // The root takes one level, so kMaxDepth - 1 further RDNs fill the name exactly, and the one
  // added below is too many.
  std::vector<std::wstring> rdns(CBasicX500Name::kMaxDepth - 1, L"x");
  std::wstring wide;
  ASSERT_TRUE(emClientCreateStorageAdvisorySourceW(rdns, wide));
  // Seven units for Storage and two, a separator and an x, for each RDN.
  EXPECT_EQ(wide.size(), 7 + 2 * rdns.size());
  rdns.emplace_back(L"y");
  wide = L"kept";
  EXPECT_FALSE(emClientCreateStorageAdvisorySourceW(rdns, wide));
  EXPECT_EQ(wide, L"kept");
}

using FilerTypes = TempHomeTest;

TEST_F(FilerTypes, GiveTheRDNsOfEachKnownType) {
  std::vector<std::wstring> rdns = {L"old"};
  ASSERT_TRUE(advFilerTypeRDNs(1, rdns));
  EXPECT_EQ(rdns, std::vector<std::wstring>({L"NASNetApp"}));
  ASSERT_TRUE(advFilerTypeRDNs(2, rdns));
  EXPECT_EQ(rdns, std::vector<std::wstring>({L"NASEMC", L"Celerras"}));

  for (const int unknown : {0, 3, -1}) {
    SCOPED_TRACE(unknown);
    srmhost::admin::startLogCapture();
    // Two old entries show that a failed call empties the list, where a caller might expect it to
    // be kept.
    rdns = {L"old", L"older"};
    EXPECT_FALSE(advFilerTypeRDNs(unknown, rdns));
    EXPECT_TRUE(rdns.empty());
    const auto lines = srmhost::admin::capturedLogLines();
    srmhost::admin::stopLogCapture();
    // An assertion, because lines[0] below must not be read from an empty list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 0);
    EXPECT_EQ(lines[0].function, "advFilerTypeRDNs()");
    EXPECT_EQ(lines[0].text,
              "Advisory subsystem does not support filer type [" + std::to_string(unknown) + "]!");
  }
}

TEST(TrellisClientRDN, FormatsTheIdAndRefusesUndefinedParts) {
  std::wstring out;
  formatTrellisClientIdRDN(out, L"TC", 42);
  EXPECT_EQ(out, L"TC:42");
  // The largest 32-bit id must print as unsigned. The ';' stays as it is, since escaping happens
  // when the text is added to a name.
  formatTrellisClientIdRDN(out, L"a;b", 4294967295u);
  EXPECT_EQ(out, L"a;b:4294967295");

  // With both parts missing the message names trellisId, so that check comes first.
  const struct {
    const wchar_t* trellisId;
    std::uint32_t clientId;
    const char* message;
  } kCases[] = {
      {L"TC", 0, "Undefined clientId!"},
      {L"", 7, "Undefined trellisId!"},
      {L"", 0, "Undefined trellisId!"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    out = L"kept";
    try {
      formatTrellisClientIdRDN(out, c.trellisId, c.clientId);
      ADD_FAILURE() << "no exception";
    } catch (const KaException& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.where(), "formatTrellisClientIdRDN");
    }
    // Checked after the handler: the exception must leave the caller's text unchanged.
    EXPECT_EQ(out, L"kept");
  }
}

}  // namespace
