// Tests of HXLastError: numbers, severities, catalogue texts and arguments.
#include "host/lasterror.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Checks that an error value keeps its number, severity and arguments in step, and that message()
// builds its text from the number and arguments. Small numbers take the system's text, listed ones
// a catalogue text, resolver codes the resolver's text, and the rest a plain hexadecimal form.
// Each test builds its own objects, so the order of the tests does not matter.
TEST(HXLastError, DefaultIsNoError) {
  HXLastError e;
  EXPECT_EQ(e.number(), 0u);
  EXPECT_TRUE(e.isInformational());
  EXPECT_FALSE(e.isOSError());
  EXPECT_STREQ(e.message(), "No error.");
}

TEST(HXLastError, SettersChangeSeverityAndNumberTogether) {
  HXLastError e;
  e.addArgument("kept");
  e.setMajor(5);
  EXPECT_TRUE(e.isMajor());
  EXPECT_EQ(e.number(), 5u);
  // Changes the number alone: the severity from setMajor and the argument added before it both
  // stay, whereas clear() below resets all three.
  e.setNumber(6);
  EXPECT_TRUE(e.isMajor());
  EXPECT_EQ(e.number(), 6u);
  EXPECT_EQ(e.arguments(), std::vector<std::string>{"kept"});
  e.clear();
  EXPECT_TRUE(e.isInformational());
  EXPECT_EQ(e.number(), 0u);
  EXPECT_TRUE(e.arguments().empty());
}

TEST(HXLastError, TellsOsNumbersFromTheLibrarysOwn) {
  EXPECT_TRUE(HXLastError(ENOENT, HXLE_MAJOR).isOSError());
  EXPECT_TRUE(HXLastError(0xFFFF, HXLE_MAJOR).isOSError());
  EXPECT_FALSE(HXLastError(0, HXLE_MAJOR).isOSError());
  EXPECT_FALSE(HXLastError(0x56000002, HXLE_MAJOR).isOSError());
  EXPECT_FALSE(HXLastError(0x16000014, HXLE_MAJOR).isOSError());
}

// Arguments fill the places in the catalogue text first; those left over follow in parentheses, so
// 0x56000002, whose text has no place, ends in "(extra)".
TEST(HXLastError, MessageFillsTheArguments) {
  const struct {
    unsigned long number;
    std::vector<std::string> args;
    const char* want;
  } kCases[] = {
      {0x56000004, {"/tmp/a.xml"}, "File not found: /tmp/a.xml."},
      {0x56000006, {"getaddrinfo", "no such host"}, "Call of getaddrinfo failed: no such host."},
      {0x16000014, {"1000"}, "Database error 1000."},
      {0x16000001, {}, "Database: row not found."},
      {0x56000002, {"extra"}, "Invalid argument. (extra)"},
      {0x12345678, {"a", "b"}, "Error 0x12345678. (a, b)"},
  };
  for (const auto& c : kCases) {
    HXLastError e(c.number, HXLE_MINOR);
    for (const auto& a : c.args) e.addArgument(a.c_str());
    EXPECT_STREQ(e.message(), c.want);
  }
}

TEST(HXLastError, OsNumbersGetTheSystemText) {
  HXLastError e(ENOENT, HXLE_CRITICAL);
  EXPECT_STREQ(e.message(), std::strerror(ENOENT));
  e.addArgument("x.dmp");
  EXPECT_EQ(std::string(e.message()), std::string(std::strerror(ENOENT)) + " (x.dmp)");
}

// The number is the negative resolver code as 32 unsigned bits: with glibc EAI_NONAME is -2, and
// 2^32 - 2 gives 0xFFFFFFFE.
TEST(HXLastError, ResolverCodesGetTheirNumberAndTheResolverText) {
  const struct {
    int code;
    unsigned long number;
  } kCases[] = {{EAI_NONAME, 0xFFFFFFFE}, {EAI_AGAIN, 0xFFFFFFFD}, {EAI_NODATA, 0xFFFFFFFB}};
  for (const auto& c : kCases) {
    HXLastError e(c.number, HXLE_CRITICAL);
    char want[128];
    std::snprintf(want, sizeof want, "Error 0x%08lx: %s.", c.number, gai_strerror(c.code));
    EXPECT_STREQ(e.message(), want);
  }
  // A number that is no resolver code keeps the plain form.
  EXPECT_STREQ(HXLastError(0xFFFF0000, HXLE_MAJOR).message(), "Error 0xffff0000.");
}

TEST(HXLastError, CopiesAreWholeAndIndependent) {
  HXLastError original(0x56000004, HXLE_CRITICAL);
  original.addArgument("name");
  original.addArgument(17ul);
  HXLastError copy(original);
  HXLastError assigned;
  assigned = original;
  // Clearing the source after both copies shows that neither shares its argument list.
  original.clear();
  for (const HXLastError* e : {&copy, &assigned}) {
    EXPECT_EQ(e->number(), 0x56000004u);
    EXPECT_TRUE(e->isCritical());
    EXPECT_EQ(e->arguments(), (std::vector<std::string>{"name", "17"}));
  }
  // The cast picks the text overload. A null text is refused, and the list, emptied by clear()
  // above, must stay empty.
  EXPECT_FALSE(original.addArgument(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(original.arguments().empty());
}

}  // namespace
