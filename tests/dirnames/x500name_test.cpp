// Tests of CBasicX500Name: parsing, escaping, depth and the RDN operations.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "names.h"
#include "srm/dirnames.h"
#include "walk.h"

namespace {

// Pins down how CBasicX500Name stores RDNs as one text joined by ';' with '\' as the escape, and
// how its depth counts them. The table tests set a text, run getParent, getRoot and getSubname on
// it, and read results through textOf; outputs often start with a recognisable text, so a refusal
// shows by leaving it there. Two ways of writing an output are kept apart: getRoot and getSubname
// go through the target's virtual setDN, while getParent and createBasicX500NameFromDN assign a
// plain name over it. Hand-picked cases are backed by seeded random texts compared with
// separatorsByWalk, and by eight threads working on one shared name.
TEST(X500Name, NewNameIsEmptyAndHasNoParentRootOrSubname) {
  CBasicX500Name name;
  EXPECT_EQ(textOf(name), L"");
  EXPECT_EQ(name.depth(), 0);
  EXPECT_TRUE(name.isEmpty());
  EXPECT_FALSE(name.isRoot());
  EXPECT_TRUE(name.isEmptyRDNEnabled());

  CBasicX500Name out = named(L"keep");
  // Starts as true to show that getParent clears the flag even when it returns false.
  bool isRoot = true;
  EXPECT_FALSE(name.getParent(out, isRoot));
  EXPECT_FALSE(isRoot);
  EXPECT_FALSE(name.getRoot(out));
  EXPECT_FALSE(name.getSubname(out, 0));
  EXPECT_EQ(textOf(out), L"keep");
  std::ostringstream trace;
  name.traceTo(trace);
  EXPECT_EQ(trace.str(), "DN [], depth [0]");
}

TEST(X500Name, SetDNChecksEmptyRDNsOnlyWhenTheyAreDisabled) {
  // With empty RDNs disabled, the refused texts are the empty one and those that begin or end with
  // ';' or hold two in a row. So \;a passes, as its first unit is the backslash, while a\; fails
  // although it is one whole RDN. Spaces are kept and never trimmed.
  const struct {
    const wchar_t* text;
    bool whenEnabled;
    bool whenDisabled;
    int depth;
  } kCases[] = {
      {L"", false, false, 0},
      {L"a", true, true, 1},
      {L"a;b", true, true, 2},
      {L";a", true, false, 2},
      {L"a;", true, false, 2},
      {L"a;;b", true, false, 3},
      {L";", true, false, 2},
      {LR"(a\;b)", true, true, 1},
      // The plain character tests count an escaped ';' as well.
      {LR"(a\;)", true, false, 1},
      {LR"(a\;;b)", true, false, 2},
      {LR"(\;a)", true, true, 1},
      {L" a ; b ", true, true, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
    for (const bool enabled : {true, false}) {
      // The old text has depth 2, which is what a refusal must leave behind.
      CBasicX500Name name = named(L"old;text");
      if (!enabled) name.disableEmptyRDN();
      const bool accepted = enabled ? c.whenEnabled : c.whenDisabled;
      EXPECT_EQ(name.setDN(std::wstring(c.text)), accepted);
      EXPECT_EQ(textOf(name), accepted ? c.text : L"old;text");
      EXPECT_EQ(name.depth(), accepted ? c.depth : 2);
    }
  }
}

// A ';' separates when an even number of backslashes stands before it; every walk agrees.
TEST(X500Name, WalksSplitAtSemicolonsAfterAnEvenRunOfBackslashes) {
  // A null pointer marks a refusal, so the checks below compare pointers and not texts. The
  // nullptr entries in the parent column mean something else: at depth 1 that column is not read.
  const wchar_t* const kRefused = nullptr;
  // Backslashes pair up from the left. In a\\\;b the first two form an escaped backslash and the
  // third escapes the ';', which leaves one RDN; in a\\;b the pair is complete and the ';'
  // separates.
  const struct {
    const wchar_t* text;
    int depth;
    const wchar_t* parent;  // text before the last separator (for depth 2 or more)
    const wchar_t* root;    // what getRoot gives, kRefused when the plain target refuses
    const wchar_t* last;    // what getSubname(depth - 1) gives
  } kCases[] = {
      {L"a", 1, nullptr, L"a", L"a"},
      {L"a;b;c", 3, L"a;b", L"a", L"c"},
      {LR"(a\;b;c)", 2, LR"(a\;b)", LR"(a\;b)", L"c"},
      {LR"(a\\;b)", 2, LR"(a\\)", LR"(a\\)", L"b"},
      {LR"(a\\\;b)", 1, nullptr, LR"(a\\\;b)", LR"(a\\\;b)"},
      {LR"(a\\\\;b;c)", 3, LR"(a\\\\;b)", LR"(a\\\\)", L"c"},
      {LR"(\;)", 1, nullptr, LR"(\;)", LR"(\;)"},
      {LR"(\\;)", 2, LR"(\\)", LR"(\\)", kRefused},
      {LR"(a\b;c\)", 2, LR"(a\b)", LR"(a\b)", LR"(c\)"},
      {L";a;b", 3, L";a", kRefused, L"b"},
      {L"a;", 2, L"a", L"a", kRefused},
      {L";", 2, L"", kRefused, kRefused},
      {L"a;;b", 3, L"a;", L"a", L"b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
    const CBasicX500Name name = named(c.text);
    EXPECT_EQ(name.depth(), c.depth);
    EXPECT_EQ(name.isRoot(), c.depth == 1);

    CBasicX500Name parent = named(L"untouched");
    bool isRoot = false;
    // A root name also returns true, but sets isRoot and does not touch parent. Callers have to
    // look at isRoot before they use the output.
    EXPECT_TRUE(name.getParent(parent, isRoot));
    EXPECT_EQ(isRoot, c.depth == 1);
    if (c.depth == 1) {
      EXPECT_EQ(textOf(parent), L"untouched");
    } else {
      EXPECT_EQ(textOf(parent), c.parent);
      // An empty parent text counts as depth 0 and not 1: for ";" the parent is the empty name.
      EXPECT_EQ(parent.depth(), *c.parent == L'\0' ? 0 : c.depth - 1);
    }

    CBasicX500Name root = named(L"untouched");
    EXPECT_EQ(name.getRoot(root), c.root != kRefused);
    EXPECT_EQ(textOf(root), c.root != kRefused ? c.root : L"untouched");

    CBasicX500Name last = named(L"untouched");
    // The last RDN of "a;" is empty, and the target's setDN refuses an empty text even with empty
    // RDNs enabled.
    EXPECT_EQ(name.getSubname(last, static_cast<std::uint16_t>(c.depth - 1)), c.last != kRefused);
    EXPECT_EQ(textOf(last), c.last != kRefused ? c.last : L"untouched");
  }
}

// Long texts dense in ';' and '\', so that runs of backslashes cross every place where a scan
// may cut the text, against the plain walk.
TEST(X500Name, WalksAgreeWithAPlainWalkOverLongTexts) {
  // The fixed seed lets a failing round be repeated with the same standard library.
  std::mt19937 random(8);
  std::uniform_int_distribution<std::size_t> length(1, 300);
  // The backslash is listed twice to make runs of it more frequent. The last two units contain the
  // bytes 0x3B and 0x5C, the codes of ';' and '\', so a scan that looked at single bytes or
  // dropped the high one would split in the wrong place.
  const wchar_t kUnits[] = {L'a', L';', L'\\', L'\\', L'\x3B3B', L'\x105C'};
  std::uniform_int_distribution<std::size_t> unit(0, std::size(kUnits) - 1);
  for (int round = 0; round < 3000; ++round) {
    std::wstring text;
    for (std::size_t n = length(random); n > 0; --n) text += kUnits[unit(random)];
    SCOPED_TRACE(::testing::PrintToString(text));
    const std::vector<std::size_t> separators = separatorsByWalk(text);
    const CBasicX500Name name = named(text);
    ASSERT_EQ(name.depth(), separators.size() + 1);
    // Without a separator, front() and back() below would be undefined and the range for level
    // would be empty.
    if (separators.empty()) continue;

    CBasicX500Name part;
    bool isRoot = false;
    ASSERT_TRUE(name.getParent(part, isRoot));
    EXPECT_EQ(textOf(part), text.substr(0, separators.back()));
    const std::wstring root = text.substr(0, separators.front());
    // The root is empty when the text starts with ';'. The refusal then leaves part holding the
    // parent from above, so its text is compared only when a root exists.
    EXPECT_EQ(name.getRoot(part), !root.empty());
    if (!root.empty()) {
      EXPECT_EQ(textOf(part), root);
    }
    // Level n starts just after the n-th separator, hence the index level - 1. The rest is empty
    // only if that separator ends the text.
    const std::size_t level =
        std::uniform_int_distribution<std::size_t>(1, separators.size())(random);
    const std::wstring rest = text.substr(separators[level - 1] + 1);
    EXPECT_EQ(name.getSubname(part, static_cast<std::uint16_t>(level)), !rest.empty());
    if (!rest.empty()) {
      EXPECT_EQ(textOf(part), rest);
    }
  }
}

TEST(X500Name, AddRDNEscapesSoThatEveryRDNStaysWhole) {
  CBasicX500Name name;
  // addRDN takes a raw RDN and escapes it, unlike setDN, which takes text that is already encoded.
  // Hence x;y adds one level and not two.
  EXPECT_TRUE(name.addRDN(std::wstring(L"x;y")));
  EXPECT_EQ(textOf(name), LR"(x\;y)");
  EXPECT_EQ(name.depth(), 1);
  EXPECT_TRUE(name.addRDN(std::wstring(L"z")));
  EXPECT_EQ(textOf(name), LR"(x\;y;z)");
  EXPECT_EQ(name.depth(), 2);

  // An RDN that ends in a backslash keeps the separator after it.
  CBasicX500Name trailing;
  // The trailing backslash is stored doubled, as p\\. Left single, the next call would produce
  // p\;q, which reads as one RDN.
  EXPECT_TRUE(trailing.addRDN(std::wstring(LR"(p\)")));
  EXPECT_TRUE(trailing.addRDN(std::wstring(L"q")));
  EXPECT_EQ(textOf(trailing), LR"(p\\;q)");
  EXPECT_EQ(trailing.depth(), 2);
  CBasicX500Name part;
  bool isRoot = false;
  ASSERT_TRUE(trailing.getParent(part, isRoot));
  EXPECT_EQ(textOf(part), LR"(p\\)");
  ASSERT_TRUE(trailing.getRoot(part));
  EXPECT_EQ(textOf(part), LR"(p\\)");
  ASSERT_TRUE(trailing.getSubname(part, 1));
  EXPECT_EQ(textOf(part), L"q");

  // The new text is not validated: a disabled switch governs only the RDN itself.
  CBasicX500Name mixed = named(L"a;");
  mixed.disableEmptyRDN();
  // The raw RDN \; is stored as \\\; with the backslash doubled and the ';' escaped. After the
  // joining separator the name has an empty RDN in the middle, a text that setDN itself would
  // refuse with the switch off.
  EXPECT_TRUE(mixed.addRDN(std::wstring(LR"(\;)")));
  EXPECT_EQ(textOf(mixed), LR"(a;;\\\;)");
  EXPECT_EQ(mixed.depth(), 3);
}

TEST(X500Name, AddRDNOfAnEmptyRDN) {
  CBasicX500Name name = named(L"a");
  EXPECT_TRUE(name.addRDN(std::wstring()));
  // The separator is written even though nothing follows it, and that alone raises the depth to 2.
  EXPECT_EQ(textOf(name), L"a;");
  EXPECT_EQ(name.depth(), 2);

  CBasicX500Name empty;
  // On an empty name the call succeeds but changes nothing: one empty RDN would have the same text
  // as no RDN, and that text has depth 0.
  EXPECT_TRUE(empty.addRDN(std::string()));
  EXPECT_EQ(textOf(empty), L"");
  EXPECT_TRUE(empty.isEmpty());

  CBasicX500Name disabled = named(L"a");
  disabled.disableEmptyRDN();
  EXPECT_FALSE(disabled.addRDN(std::wstring()));
  EXPECT_FALSE(disabled.addRDN(std::string()));
  EXPECT_EQ(textOf(disabled), L"a");
  EXPECT_EQ(disabled.depth(), 1);
  disabled.enableEmptyRDN();
  EXPECT_TRUE(disabled.addRDN(std::wstring()));
  EXPECT_EQ(textOf(disabled), L"a;");
}

// A text set with a lone trailing '\' would escape the ';' that addRDN writes, and the new RDN
// would silently join the last one.
TEST(X500Name, AddRDNRefusesANameThatEndsInALoneBackslash) {
  const struct {
    const wchar_t* text;
    bool extends;
  } kCases[] = {
      {LR"(a\)", false}, {LR"(a\\)", true}, {LR"(a\\\)", false}, {LR"(a;\)", false}, {L"a", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
    CBasicX500Name name = named(c.text);
    const int before = name.depth();
    EXPECT_EQ(name.addRDN(std::wstring(L"b")), c.extends);
    EXPECT_EQ(textOf(name), c.extends ? std::wstring(c.text) + L";b" : std::wstring(c.text));
    EXPECT_EQ(name.depth(), c.extends ? before + 1 : before);
  }
}

TEST(X500Name, NarrowFormsAreUTF8) {
  CBasicX500Name name;
  EXPECT_TRUE(
      name.setDN(std::string("Gr\xC3\xB6\xC3\x9F"
                             "e;\xF0\x9F\x93\x81")));
  EXPECT_EQ(name.depth(), 2);
  EXPECT_EQ(name.aDN(),
            "Gr\xC3\xB6\xC3\x9F"
            "e;\xF0\x9F\x93\x81");
  // The four-byte UTF-8 sequence comes back as the surrogate pair D83D DCC1, so the wide text
  // holds UTF-16 units.
  EXPECT_EQ(textOf(name), std::wstring(L"Gr\u00F6\u00DFe;") + L"\xD83D\xDCC1");
  std::string narrow = "overwritten";
  name.getDN(narrow);
  EXPECT_EQ(narrow, name.aDN());
  EXPECT_TRUE(name.addRDN(std::string("x;\xC3\xA9")));
  EXPECT_EQ(name.aDN(),
            "Gr\xC3\xB6\xC3\x9F"
            "e;\xF0\x9F\x93\x81;x\\;\xC3\xA9");

  // Text that is not UTF-8 is refused, and never taken as an empty text or RDN.
  for (const char* bad : {"\xFF", "a;\xC3", "\xC0\xAF", "\xED\xA0\x80"}) {
    // In turn: a byte that never occurs in UTF-8, a lead byte without its continuation, an
    // overlong form, and an encoded surrogate. The second begins with valid text, which must not
    // be taken over in part.
    SCOPED_TRACE(::testing::PrintToString(std::string(bad)));
    CBasicX500Name kept = named(L"a;b");
    EXPECT_FALSE(kept.setDN(std::string(bad)));
    EXPECT_FALSE(kept.addRDN(std::string(bad)));
    EXPECT_FALSE(CBasicX500Name::createBasicX500NameFromDN(kept, std::string(bad)));
    EXPECT_EQ(textOf(kept), L"a;b");
    EXPECT_EQ(kept.depth(), 2);
  }

  // A wide text without a UTF-8 form (a lone surrogate) is kept, but has no narrow text.
  CBasicX500Name lone = named(L"a;\xD800");
  EXPECT_EQ(lone.depth(), 2);
  // An empty narrow text therefore does not prove that a name is empty; its depth does tell. The
  // trace below shows the same: nothing between the brackets, but depth 2.
  EXPECT_EQ(lone.aDN(), "");
  std::ostringstream trace;
  lone.traceTo(trace);
  EXPECT_EQ(trace.str(), "DN [], depth [2]");
}

// 16 bits hold the depth: a text or an RDN that would go beyond is refused, never wrapped.
TEST(X500Name, DepthBeyondSixteenBitsIsRefused) {
  // One separator fewer than the limit gives exactly kMaxDepth RDNs: 65534 semicolons, depth
  // 65535.
  const std::wstring deepest(CBasicX500Name::kMaxDepth - 1, L';');
  CBasicX500Name name;
  ASSERT_TRUE(name.setDN(deepest));
  EXPECT_EQ(name.depth(), 65535);
  EXPECT_FALSE(name.addRDN(std::wstring(L"x")));
  EXPECT_EQ(name.depth(), 65535);
  EXPECT_EQ(textOf(name), deepest);

  CBasicX500Name out;
  bool isRoot = false;
  ASSERT_TRUE(name.getParent(out, isRoot));
  // Dropping the last RDN frees one level, so the addRDN that was refused above succeeds on the
  // parent.
  EXPECT_EQ(out.depth(), 65534);
  EXPECT_TRUE(out.addRDN(std::wstring(L"x")));
  EXPECT_EQ(out.depth(), 65535);

  // Cut to 16 bits, the first two depths, 65536, would become 0. The third, 131069, would become
  // 65533 and look like a valid depth.
  for (const std::wstring& tooDeep : {deepest + L";", deepest + L";x", deepest + deepest}) {
    CBasicX500Name kept = named(L"a;b");
    EXPECT_FALSE(kept.setDN(tooDeep));
    EXPECT_FALSE(CBasicX500Name::createBasicX500NameFromDN(kept, tooDeep));
    EXPECT_EQ(textOf(kept), L"a;b");
    EXPECT_EQ(kept.depth(), 2);
  }
  // Escaped semicolons do not count.
  EXPECT_TRUE(name.setDN(deepest + LR"(\;x\;y)"));
  EXPECT_EQ(name.depth(), 65535);
}

// getParent assigns a plain name: out takes empty RDNs enabled and skips its own setDN.
TEST(X500Name, GetParentAssignsAPlainName) {
  const CBasicX500Name name = named(L"a;b;c");
  SoftwareAdvisorySource out;
  // Switched off here so that the check at the end can show the assignment turning it on again.
  out.disableEmptyRDN();
  bool isRoot = true;
  ASSERT_TRUE(name.getParent(out, isRoot));
  EXPECT_FALSE(isRoot);
  EXPECT_EQ(textOf(out), L"a;b");
  EXPECT_EQ(out.depth(), 2);
  EXPECT_TRUE(out.isEmptyRDNEnabled());

  CBasicX500Name self = named(LR"(a;b\;c)");
  self.disableEmptyRDN();
  // The name is its own output, so the parent text has to be worked out before the name is
  // overwritten. The last test of this file depends on this form when it strips RDNs in place.
  ASSERT_TRUE(self.getParent(self, isRoot));
  EXPECT_EQ(textOf(self), L"a");
  EXPECT_EQ(self.depth(), 1);
  EXPECT_TRUE(self.isEmptyRDNEnabled());

  // A parent text that is empty gives an empty name.
  ASSERT_TRUE(named(L";a").getParent(out, isRoot));
  // getParent may hand out an empty name because it does not pass through setDN, which refuses an
  // empty text; getRoot on the same name would fail.
  EXPECT_TRUE(out.isEmpty());
  EXPECT_EQ(textOf(out), L"");
}

TEST(X500Name, IsParentMatchesOnlyTheImmediateParent) {
  // The comparison is with the whole text before the last separator, so an ancestor further up
  // does not match. An empty name is not accepted as a parent, not even for ;a, where getParent
  // gives an empty name.
  const struct {
    const wchar_t* name;
    const wchar_t* other;
    bool parent;
  } kCases[] = {
      {L"a;b;c", L"a;b", true},
      {L"a;b;c", L"a", false},
      {L"a;b;c", L"a;b;c", false},
      {L"a", L"a", false},
      {L"a", L"", false},
      {L"a;b", L"", false},
      {L"", L"", false},
      {L"a;b", L"A", false},
      {LR"(a\;b;c)", LR"(a\;b)", true},
      {LR"(a\;b;c)", L"a", false},
      {LR"(a\\;b)", LR"(a\\)", true},
      {L";a", L"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name) + L" | " + c.other));
    CBasicX500Name name;
    CBasicX500Name other;
    // setDN refuses the empty texts in the table and leaves these new names empty, as those cases
    // need, so its result is not checked.
    name.setDN(std::wstring(c.name));
    other.setDN(std::wstring(c.other));
    EXPECT_EQ(name.isParent(other), c.parent);
  }
}

// getRoot and getSubname hand their text to out's virtual setDN: out's checks and switch apply,
// and a refusal is the answer.
TEST(X500Name, GetRootAndGetSubnameGoThroughTheTargetsSetDN) {
  const CBasicX500Name name = named(L"a;b;c");
  // The level is the number of leading RDNs to skip. Level 3 equals the depth and leaves nothing;
  // 65535 is the largest value the parameter can hold.
  const struct {
    std::uint16_t level;
    const wchar_t* want;  // nullptr: refused
  } kLevels[] = {{0, L"a;b;c"}, {1, L"b;c"}, {2, L"c"}, {3, nullptr}, {65535, nullptr}};
  for (const auto& c : kLevels) {
    SCOPED_TRACE(c.level);
    CBasicX500Name out = named(L"old");
    EXPECT_EQ(name.getSubname(out, c.level), c.want != nullptr);
    EXPECT_EQ(textOf(out), c.want != nullptr ? c.want : L"old");
  }

  // Level 0 is the whole text, a leading empty RDN included.
  CBasicX500Name out;
  ASSERT_TRUE(named(L";a;b").getSubname(out, 0));
  EXPECT_EQ(textOf(out), L";a;b");
  ASSERT_TRUE(named(L";a;b").getSubname(out, 1));
  EXPECT_EQ(textOf(out), L"a;b");

  SoftwareAdvisorySource software;
  // The root a and the subname b;c are both valid plain names; what refuses them is the root test
  // of the target.
  EXPECT_FALSE(name.getRoot(software));
  EXPECT_FALSE(name.getSubname(software, 1));
  EXPECT_EQ(textOf(software), L"Software");
  ASSERT_TRUE(named(L"Other;Software;x").getSubname(software, 1));
  EXPECT_EQ(textOf(software), L"Software;x");
  // Source and target are one object here, and its own root passes its own check.
  ASSERT_TRUE(software.getRoot(software));
  EXPECT_EQ(textOf(software), L"Software");

  CBasicX500Name disabled = named(L"old");
  disabled.disableEmptyRDN();
  // Skipping the a leaves ;b, whose leading empty RDN the target does not allow. The root, a, has
  // no such problem, and the target keeps its switch, where getParent would have turned it on.
  EXPECT_FALSE(named(L"a;;b").getSubname(disabled, 1));
  EXPECT_EQ(textOf(disabled), L"old");
  ASSERT_TRUE(named(L"a;;b").getRoot(disabled));
  EXPECT_EQ(textOf(disabled), L"a");
  EXPECT_FALSE(disabled.isEmptyRDNEnabled());
}

TEST(X500Name, IsEqualComparesEncodedTextsCaseSensitively) {
  // The encoded texts are compared as they stand, without trimming or unescaping: a\;b is one RDN
  // and a;b is two.
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    bool equal;
  } kCases[] = {
      {L"Software", L"Software", true}, {L"Software", L"software", false}, {L"", L"", true},
      {L"a;b", L"a;b;", false},         {LR"(a\;b)", L"a;b", false},       {L"a;b", L"a ;b", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.a) + L" | " + c.b));
    CBasicX500Name a;
    CBasicX500Name b;
    a.setDN(std::wstring(c.a));
    b.setDN(std::wstring(c.b));
    EXPECT_EQ(a.isEqual(b), c.equal);
    EXPECT_EQ(b.isEqual(a), c.equal);
    EXPECT_TRUE(a.isEqual(a));
  }
}

TEST(X500Name, CopiesTakeTextDepthAndTheEmptyRDNSwitch) {
  CBasicX500Name source = named(L"a;b");
  source.disableEmptyRDN();

  const CBasicX500Name copy(source);
  EXPECT_EQ(textOf(copy), L"a;b");
  EXPECT_EQ(copy.depth(), 2);
  EXPECT_FALSE(copy.isEmptyRDNEnabled());

  CBasicX500Name assigned = named(L"x");
  // The target had empty RDNs enabled until now; the assignment takes over the source's switch
  // along with the text.
  assigned = source;
  EXPECT_EQ(textOf(assigned), L"a;b");
  EXPECT_EQ(assigned.depth(), 2);
  EXPECT_FALSE(assigned.isEmptyRDNEnabled());
  const CBasicX500Name& same = assigned;
  // A self-assignment through a reference, after which the text must still be there.
  assigned = same;
  EXPECT_EQ(textOf(assigned), L"a;b");

  // The copies are independent of the source.
  EXPECT_TRUE(source.addRDN(std::wstring(L"c")));
  EXPECT_EQ(textOf(copy), L"a;b");
  EXPECT_EQ(textOf(assigned), L"a;b");
}

TEST(X500Name, CreateFromDNAssignsAPlainName) {
  CBasicX500Name out = named(L"keep");
  out.disableEmptyRDN();
  EXPECT_FALSE(CBasicX500Name::createBasicX500NameFromDN(out, std::wstring()));
  EXPECT_FALSE(CBasicX500Name::createBasicX500NameFromDN(out, std::string()));
  EXPECT_EQ(textOf(out), L"keep");
  // The switch is still off, so a refused text leaves the whole of out alone and not only its
  // text.
  EXPECT_FALSE(out.isEmptyRDNEnabled());

  // Assigned as a plain name with empty RDNs allowed: out's own checks are not consulted.
  EXPECT_TRUE(CBasicX500Name::createBasicX500NameFromDN(out, std::wstring(L"a;;b")));
  EXPECT_EQ(textOf(out), L"a;;b");
  EXPECT_EQ(out.depth(), 3);
  EXPECT_TRUE(out.isEmptyRDNEnabled());

  SoftwareAdvisorySource software;
  // The base class assignment puts Other into a name whose own setDN would refuse it.
  EXPECT_TRUE(CBasicX500Name::createBasicX500NameFromDN(software, std::string("Other")));
  EXPECT_EQ(textOf(software), L"Other");
}

TEST(X500Name, TraceWritesTheTextAndTheDepth) {
  std::ostringstream trace;
  trace << "> ";
  CBasicX500Name name = named(LR"(a;b\;c)");
  // traceTo appends to what the stream already holds and returns that same stream. The text is
  // written encoded, with its backslash.
  EXPECT_EQ(&name.traceTo(trace), &trace);
  EXPECT_EQ(trace.str(), R"(> DN [a;b\;c], depth [2])");
}

// Eight threads extend one name and read it with every walk at once; each stops after a fixed
// number of rounds. Every reader sees a whole text, and every RDN lands once, in its thread's
// order.
TEST(X500Name, OneNameSharedByEightThreads) {
  // The final depth of 801 is far below the limit, so no addRDN here may be refused for depth. The
  // thread count must stay in single digits, because the walk at the end reads the thread number
  // from one character.
  constexpr int kThreads = 8;
  constexpr int kRounds = 100;
  CBasicX500Name shared = named(L"root");
  const auto rdnOf = [](int thread, int round) {
    return L"t" + std::to_wstring(thread) + LR"(;\r)" + std::to_wstring(round) + L"\\";
  };

  std::atomic<int> ready{0};
  // Each thread writes only its own slot, and the slots are read after the joins, so the vector
  // needs no lock.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::ostringstream failed;
      const auto expect = [&](bool ok, const char* what, int round) {
        if (!ok) failed << what << " in round " << round << "\n";
      };
      // Each thread waits here until the others have started, so that the rounds overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      int seen = 0;
      for (int r = 0; r < kRounds; ++r) {
        expect(shared.addRDN(rdnOf(t, r)), "addRDN refused", r);
        // The thread's own addRDN must have raised the depth above what it saw last, since the
        // name never shrinks during the run.
        const int depth = shared.depth();
        expect(depth > seen && depth <= 1 + kThreads * kRounds, "depth out of order", r);
        seen = depth;

        std::wstring text;
        shared.getDN(text);
        CBasicX500Name snapshot;
        CBasicX500Name tail;
        // The copied text is parsed again on its own. Other threads may have added RDNs since
        // depth was read, so it may be deeper but not shallower, and its last RDN must run from
        // the leading t to the closing backslash.
        expect(snapshot.setDN(text) && snapshot.depth() >= depth &&
                   snapshot.getSubname(tail, snapshot.depth() - 1) &&
                   textOf(tail).rfind(L"t", 0) == 0 && textOf(tail).back() == L'\\',
               "torn text", r);
        CBasicX500Name part;
        bool isRoot = true;
        expect(shared.getParent(part, isRoot) && !isRoot && part.depth() >= depth - 1, "parent", r);
        // part holds an earlier parent, and shared only grows, so the two can never become equal.
        expect(!shared.isEqual(part) && !part.isEqual(shared), "isEqual", r);
        expect(shared.getRoot(part) && textOf(part) == L"root", "root", r);
        expect(shared.getSubname(part, 1) && part.depth() >= depth - 1, "subname", r);
        expect(!shared.isRoot() && !shared.isEmpty(), "isRoot", r);
        std::ostringstream trace;
        shared.traceTo(trace);
        expect(trace.str().rfind("DN [root;", 0) == 0, "trace", r);
        expect(shared.aDN().rfind("root;t", 0) == 0, "aDN", r);
      }
      failures[t] = failed.str();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;

  // Walk the result from the end: each thread's RDNs, in its own order, and nothing else.
  ASSERT_EQ(shared.depth(), 1 + kThreads * kRounds);
  // Holds for each thread the round expected next, counting down because the name is taken apart
  // from its end.
  std::vector<int> next(kThreads, kRounds - 1);
  CBasicX500Name rest = shared;
  for (int level = kThreads * kRounds; level > 0; --level) {
    CBasicX500Name last;
    // rest has level + 1 RDNs at this point, so this yields just the last one; getParent at the
    // end of the pass then removes it.
    ASSERT_TRUE(rest.getSubname(last, static_cast<std::uint16_t>(level)));
    const std::wstring text = textOf(last);
    ASSERT_GE(text.size(), 2u);
    // The thread number is the character after the t. It is checked below before it serves as an
    // index into next.
    const int t = text[1] - L'0';
    ASSERT_TRUE(t >= 0 && t < kThreads && next[t] >= 0) << ::testing::PrintToString(text);
    CBasicX500Name expected;
    // The expected RDN goes through addRDN on an empty name, so both sides are compared in encoded
    // form. The decrement moves this thread on to its previous round.
    ASSERT_TRUE(expected.addRDN(rdnOf(t, next[t]--)));
    EXPECT_EQ(text, textOf(expected));
    bool isRoot = false;
    ASSERT_TRUE(rest.getParent(rest, isRoot));
  }
  EXPECT_EQ(textOf(rest), L"root");
  // A final value of -1 means that the rounds of this thread were found once each, from the last
  // back to 0.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], -1) << "thread " << t;
}

}  // namespace
