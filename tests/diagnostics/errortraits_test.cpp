// Tests of SRMErrorTraits: severities, numbers, texts and the host record under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "srm/diagnostics.h"

namespace {

// Everything an SRMErrorTraits shows its callers, for comparing two objects whole.
struct Observed {
  unsigned int id;
  int severity;
  bool osError;
  std::string text;
  std::vector<std::string> args;
  // Lets EXPECT_EQ compare two objects in one step; a difference in a single field, such as a
  // left-over argument, makes them unequal.
  bool operator==(const Observed& o) const {
    return id == o.id && severity == o.severity && osError == o.osError && text == o.text &&
           args == o.args;
  }
};

Observed observe(const SRMErrorTraits& e) {
  return {e.errorID(), e.severity(), e.isOSError(), e.textMessage(), e.hostError().arguments()};
}

TEST(SRMErrorTraits, StartsWithNoError) {
  SRMErrorTraits e;
  EXPECT_TRUE(e.isInformational());
  EXPECT_EQ(e.errorID(), 0u);
  EXPECT_EQ(e.textMessage(), "");
  EXPECT_EQ(e.informationalLevel(), 0);
  EXPECT_EQ(e.minorLevel(), 1);
  EXPECT_EQ(e.majorLevel(), 2);
  EXPECT_EQ(e.criticalLevel(), 3);

  // criticalLevel() names the severity constant 3 and says nothing of the object's state: it is 3
  // for the fresh object above and for this critical one.
  SRMErrorTraits given(0x56000003, HXLE_CRITICAL);
  EXPECT_TRUE(given.isCritical());
  EXPECT_EQ(given.errorID(), 0x56000003u);
  EXPECT_EQ(given.criticalLevel(), 3);
}

TEST(SRMErrorTraits, SeveritySettersReplaceTheError) {
  SRMErrorTraits e;
  e.setTextError(7, "disk gone", "CThing::run()", 2);
  EXPECT_TRUE(e.isMajor());
  EXPECT_EQ(e.errorID(), 7u);
  EXPECT_EQ(e.textMessage(), "disk gone");
  // The new number must also drop the text set above, otherwise 9 would be reported with "disk
  // gone".
  e.setMinor(9);
  EXPECT_TRUE(e.isMinor());
  EXPECT_EQ(e.errorID(), 9u);
  EXPECT_EQ(e.textMessage(), "");

  const struct {
    void (SRMErrorTraits::*set)(unsigned long);
    int severity;
  } kSetters[] = {
      {&SRMErrorTraits::setInformational, 0}, {&SRMErrorTraits::setMinor, 1},
      {&SRMErrorTraits::setOSMinor, 1},       {&SRMErrorTraits::setMajor, 2},
      {&SRMErrorTraits::setOSMajor, 2},       {&SRMErrorTraits::setCritical, 3},
      {&SRMErrorTraits::setOSCritical, 3},
  };
  for (const auto& s : kSetters) {
    SCOPED_TRACE(s.severity);
    // Puts back an argument, severity 3 and a non-OS number before each setter, so the expected
    // record shows all of them replaced. The number 12 then counts as an OS error even after a
    // plain setter such as setMajor().
    e.setFileNotFoundError("x", 3);
    (e.*s.set)(12);
    EXPECT_EQ(observe(e), (Observed{12, s.severity, true, "", {}}));
  }
}

TEST(SRMErrorTraits, OsAndPlainSettersLeaveIdenticalObjects) {
  // One small number and two with the high prefixes that library and database errors carry, so the
  // pairs are compared for both kinds.
  for (unsigned long n : {2ul, 0x56000002ul, 0x16000014ul}) {
    SRMErrorTraits a, b, c, d, e, f;
    a.setOSMajor(n);
    b.setMajor(n);
    c.setOSMinor(n);
    d.setMinor(n);
    e.setOSCritical(n);
    f.setCritical(n);
    EXPECT_EQ(observe(a), observe(b));
    EXPECT_EQ(observe(c), observe(d));
    EXPECT_EQ(observe(e), observe(f));
    EXPECT_STREQ(a.hostError().message(), b.hostError().message());
  }
}

TEST(SRMErrorTraits, UnsupportedSeverityThrowsAndLeavesTheObjectCleared) {
  // 4 is just above the highest severity, 3, and -1 just below the lowest, 0.
  for (int severity : {4, -1, 100}) {
    SRMErrorTraits e;
    // Leaves two arguments behind that must be gone after the throw: the object ends with no
    // error, holding neither the old one nor part of the new one.
    e.setAPICallError("open", "denied", 2);
    try {
      e.setTextError(7, "text", "CThing::source()", severity);
      ADD_FAILURE() << "no exception for severity " << severity;
    } catch (const KaException& ex) {
      EXPECT_EQ(ex.message(), "Unsupported severity!");
      EXPECT_EQ(ex.where(), "CThing::source()");
      EXPECT_STREQ(ex.what(), "Unsupported severity!");
    }
    EXPECT_EQ(observe(e), (Observed{0, 0, false, "", {}}));
  }
}

TEST(SRMErrorTraits, LibraryErrorsCarryTheirNumbersAndArguments) {
  SRMErrorTraits e;
  e.setFileNotFoundError("/data/x.xml", 3);
  EXPECT_EQ(e.errorID(), 0x56000004u);
  EXPECT_TRUE(e.isCritical());
  EXPECT_FALSE(e.isOSError());
  EXPECT_EQ(e.hostError().arguments(), std::vector<std::string>{"/data/x.xml"});
  EXPECT_STREQ(e.hostError().message(), "File not found: /data/x.xml.");

  // The same object is reused without a clear() in between, so the empty argument list shows that
  // the setter itself dropped "/data/x.xml".
  e.setInvalidArgumentError(1);
  EXPECT_EQ(observe(e), (Observed{0x56000002, 1, false, "", {}}));
  e.setInsufficientMemoryError(2);
  EXPECT_EQ(observe(e), (Observed{0x56000003, 2, false, "", {}}));
  e.setAPICallError("first", "second", 0);
  EXPECT_EQ(observe(e), (Observed{0x56000006, 0, false, "", {"first", "second"}}));
  // The severity is stored unchecked.
  e.setInvalidArgumentError(9);
  EXPECT_EQ(e.severity(), 9);
}

TEST(SRMErrorTraits, CopiesKeepTheOldError) {
  SRMErrorTraits e;
  e.setTextError(0x56000004, "lost", "src", 3);
  e.setFileNotFoundError("a.dmp", 2);
  e.setTextError(33, "the text", "src", 1);
  // The copies are taken at different moments, this one while e holds 33 and the next after the
  // API error. Each must keep its own text and arguments through the later setters and the clear()
  // on e.
  SRMErrorTraits text(e);
  e.setAPICallError("x", "y", 3);
  SRMErrorTraits api(e);
  SRMErrorTraits assigned;
  assigned = e;
  e.clear();
  EXPECT_EQ(observe(text), (Observed{33, 1, true, "the text", {}}));
  EXPECT_EQ(observe(api), (Observed{0x56000006, 3, false, "", {"x", "y"}}));
  EXPECT_EQ(observe(assigned), observe(api));
  EXPECT_EQ(observe(e), (Observed{0, 0, false, "", {}}));
  // In the base class lastError() answers the object itself; errorID() reads through it, so an
  // override can redirect the number.
  EXPECT_EQ(&e.lastError(), &e);
  EXPECT_EQ(&e.setLastError(), &e);
}

// A record that reports another object's error, as a wrapper of a failed call might.
class Redirected : public SRMErrorTraits {
 public:
  // Only a reference is kept, so the target must outlive this object, and later changes to it show
  // through.
  explicit Redirected(const SRMErrorTraits& target) : target_(target) {}
  const SRMErrorTraits& lastError() const override { return target_; }

 private:
  const SRMErrorTraits& target_;
};

TEST(SRMErrorTraits, ErrorIdFollowsAnOverriddenLastError) {
  SRMErrorTraits target;
  // Native 1012 is stored as 0x1600000b, the deadlock class. errorID() and the class predicates
  // ask the virtual lastError() and so find it, while the record inside redirected stays empty.
  target.setDbError(1012, 2, "db");
  Redirected redirected(target);
  EXPECT_EQ(redirected.errorID(), 0x1600000bu);
  EXPECT_TRUE(redirected.isSRMErrorDBDeadLock());
  EXPECT_TRUE(redirected.isSRMError(0x1600000b));
  EXPECT_TRUE(redirected.isInformational()) << "severity tests read the object's own record";
  // Nothing of the target is cached: its next error changes the answers at once.
  target.setMinor(100);
  EXPECT_FALSE(redirected.isSRMErrorDBDeadLock());
  EXPECT_EQ(redirected.errorID(), 100u);
}

// clear() is virtual for the library setters and bypassed by the severity setters.
class CountingClear : public SRMErrorTraits {
 public:
  // Counts the call and then does the real clearing, so the setters under test still start from an
  // empty record.
  void clear() override {
    ++clears;
    SRMErrorTraits::clear();
  }
  int clears = 0;
};

TEST(SRMErrorTraits, LibrarySettersHonourAnOverriddenClear) {
  CountingClear e;
  // A derived class that resets state of its own in clear() is therefore not told about these two
  // calls; the four library setters below add one call each.
  e.setMajor(1);
  e.setTextError(1, "t", "s", 1);
  EXPECT_EQ(e.clears, 0);
  e.setInvalidArgumentError(1);
  e.setFileNotFoundError("f", 1);
  e.setInsufficientMemoryError(1);
  e.setAPICallError("a", "b", 1);
  EXPECT_EQ(e.clears, 4);
}

}  // namespace
