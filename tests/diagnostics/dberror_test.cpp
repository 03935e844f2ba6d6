// Tests of SRMErrorTraits' database error classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "srm/diagnostics.h"

namespace {

// Which of the seven class predicates answer true, as a string of their initials.
std::string classes(const SRMErrorTraits& e) {
  // One object may answer true to several predicates, as native 101 does with "DM", so comparing
  // the whole string also checks that the others answer false.
  std::string s;
  if (e.isSRMErrorRowNotFound()) s += "N";
  if (e.isSRMErrorDuplicateRow()) s += "D";
  if (e.isSRMErrorTooManyRows()) s += "M";
  if (e.isSRMErrorDBDeadLock()) s += "K";
  if (e.isSRMErrorDBLockTimeout()) s += "T";
  if (e.isSRMErrorConstraintViolation()) s += "C";
  if (e.isSRMErrorOutOfDiskSpace()) s += "S";
  return s;
}

TEST(SRMErrorTraitsDb, MapsNativeNumbersToClasses) {
  const struct {
    unsigned int native;
    int severity;
    unsigned int stored;
    int storedSeverity;
    const char* classes;
    // A non-zero number with no class of its own is kept here as unsigned decimal text: 1000 is
    // stored as 0x16000014 with the argument "1000". The other rows leave the list empty.
    std::vector<std::string> args;
  } kCases[] = {
      {0, 9, 0, 0, "", {}},
      {100, 1, 0x16000001, 1, "N", {}},
      {101, 2, 0x16000005, 2, "DM", {}},
      {1004, 2, 0x16000005, 2, "DM", {}},
      {1011, 3, 0x1600000c, 3, "T", {}},
      {1012, 1, 0x1600000b, 1, "K", {}},
      {1025, 1, 0x1600000b, 1, "K", {}},
      {1016, 0, 0x1600000f, 0, "C", {}},
      {1000, 3, 0x16000014, 3, "", {"1000"}},
      {7, 3, 0x16000014, 3, "", {"7"}},
      {4294967295u, 2, 0x16000014, 2, "", {"4294967295"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.native);
    SRMErrorTraits e;
    // Leaves id 5, severity 1 and a text behind, so a row passes only if setDbError() replaces
    // them all. Native 0 even drops its given severity 9 and ends as no error.
    e.setTextError(5, "earlier", "s", 1);
    e.setDbError(c.native, c.severity, "CDb::query()");
    EXPECT_EQ(e.errorID(), c.stored);
    EXPECT_EQ(e.severity(), c.storedSeverity);
    EXPECT_EQ(classes(e), c.classes);
    EXPECT_EQ(e.hostError().arguments(), c.args);
    EXPECT_EQ(e.textMessage(), "");
    EXPECT_TRUE(e.isSRMError(c.stored));
  }
}

TEST(SRMErrorTraitsDb, UnsupportedSeverityThrowsWithoutAnArgument) {
  for (unsigned int native : {100u, 1000u}) {
    SRMErrorTraits e;
    // Gives the object a non-zero number and severity 2 first, so the checks after the catch show
    // that the refused call cleared it. Native 100 has a class and 1000 has none, and both must be
    // refused alike.
    e.setMajor(3);
    try {
      e.setDbError(native, 7, "CDb::fetch()");
      ADD_FAILURE() << "no exception";
    } catch (const KaException& ex) {
      EXPECT_EQ(ex.message(), "Unsupported severity!");
      EXPECT_EQ(ex.where(), "CDb::fetch()");
    }
    EXPECT_EQ(e.errorID(), 0u);
    EXPECT_TRUE(e.isInformational());
    EXPECT_TRUE(e.hostError().arguments().empty());
  }
}

TEST(SRMErrorTraitsDb, OutOfDiskSpaceComesOnlyFromOtherSetters) {
  SRMErrorTraits e;
  for (unsigned int native : {0u, 100u, 1000u, 0x16000025u}) {
    e.setDbError(native, 2, "s");
    EXPECT_FALSE(e.isSRMErrorOutOfDiskSpace());
  }
  // setCritical() stores the number as given, and the predicate goes by that stored number.
  e.setCritical(SRM_DB_ERROR_OUT_OF_DISK_SPACE);
  EXPECT_EQ(classes(e), "S");
  EXPECT_STREQ(e.hostError().message(), "Database: out of disk space.");
}

}  // namespace
