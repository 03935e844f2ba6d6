// What the program shows of dates, names and the host, as a user reads it: what the date
// reader ignores, limits that agree, one JSON shape and key style, and a host whose name does
// not resolve (a namespace with no resolver but /etc/hosts, and a host name it does not hold).
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "tools/srmutil_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Facts = SrmutilTest;

// Each text is read twice, without and with --strict. The first run has to succeed even where part
// of the text is ignored; the second has to refuse exactly the texts that the first warned about.
TEST_F(Facts, DateSaysWhatTheReaderIgnoresAndStrictRefusesIt) {
  const struct {
    const char* text;
    const char* warning;  // empty: none
    const char* xml;      // what the reader made of it
  } kCases[] = {
      {"2024-05-17T10:20:30+02:00",
       "the zone offset '+02:00' is not interpreted: the time is read as UTC",
       "2024-05-17T10:20:30Z"},
      {"2024-05-17T10:20:30-0500",
       "the zone offset '-0500' is not interpreted: the time is read as UTC",
       "2024-05-17T10:20:30Z"},
      {"2024-05-17 10:20:30",
       "a space stands where the 'T' between date and time belongs, so the time '10:20:30' is "
       "ignored and the date read at 00:00:00 UTC",
       "2024-05-17T00:00:00Z"},
      {"2024-05-17T10:20:30 and more", "the text ' and more' after the seconds is ignored",
       "2024-05-17T10:20:30Z"},
      {"2024-05-17T10:20:30.250Z", "", "2024-05-17T10:20:30Z"},
      {"2024-05-17", "", "2024-05-17T00:00:00Z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const ProgramRun lenient = run({"date", c.text});
    EXPECT_EQ(lenient.status, 0);
    // An ignored offset is not applied: 10:20:30+02:00 comes out as 10:20:30Z, not as 08:20:30Z.
    EXPECT_THAT(lenient.out, HasSubstr(std::string("XML               ") + c.xml + "\n"));
    const ProgramRun strict = run({"date", "--strict", c.text});
    // No warning means silence on standard error and a strict run that succeeds as well. This
    // holds for the fraction .250, which is dropped without a word, and for a date without a time.
    // The rest of the loop expects a refusal, hence the continue.
    if (*c.warning == '\0') {
      EXPECT_EQ(lenient.err, "");
      EXPECT_EQ(strict.status, 0);
      continue;
    }
    // The same reason has to appear in the warning and in the strict refusal below; only the words
    // around it differ.
    EXPECT_THAT(lenient.err, HasSubstr(std::string("srmutil: date: warning: '") + c.text +
                                       "': " + c.warning + " (--strict refuses such text)\n"));
    EXPECT_EQ(strict.status, 1);
    // A strict refusal prints no result at all, so a script cannot pick up a half-read date.
    EXPECT_EQ(strict.out, "");
    EXPECT_THAT(strict.err,
                HasSubstr(std::string("srmutil: date: '") + c.text + "' is refused: " + c.warning));
  }
  // With --local only the end of the reason changes, from UTC to local standard time; the offset
  // is still not interpreted.
  EXPECT_THAT(run({"date", "--local", "2024-05-17T10:20:30+02:00"}).err,
              HasSubstr("the time is read as local standard time"));
}

// Both limits are tried in both directions, number to date and date to number. 4294967295 is 2^32
// - 1, and one second more is refused in either form. 0 is refused as well, so the lowest time is
// one second after the epoch.
TEST_F(Facts, DateLimitsAgreeAndLongOrEmptyTextsAreSaidBriefly) {
  const struct {
    const char* text;
    int status;
    const char* says;  // in the output, or on standard error for a refusal
  } kCases[] = {
      {"4294967295", 0, "XML               2106-02-07T06:28:15Z\n"},
      {"2106-02-07T06:28:15Z", 0, "unix time         4294967295\n"},
      {"1", 0, "XML               1970-01-01T00:00:01Z\n"},
      {"1970-01-01T00:00:01Z", 0, "unix time         1\n"},
      {"4294967296", 1, "unix time '4294967296' is outside 1 to 4294967295"},
      {"0", 1, "unix time '0' is outside 1 to 4294967295"},
      {"2106-02-07T06:28:16Z", 1, "lies outside 1970-01-01T00:00:01Z to 2106-02-07T06:28:15Z"},
      {"", 1, "srmutil: date: the date-time text is empty"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const ProgramRun date = run({"date", c.text});
    EXPECT_EQ(date.status, c.status);
    // A successful run answers on standard output and a refusal on standard error, so the status
    // expected decides which text is searched.
    EXPECT_THAT(c.status == 0 ? date.out : date.err, HasSubstr(c.says));
  }
  // The date and time take 19 characters, so the text is 100019 bytes long. The quotation keeps
  // the first 64: those 19 and 45 of the x's.
  const std::string longText = "2024-05-17T10:20:30" + std::string(100000, 'x');
  const ProgramRun longRun = run({"date", longText});
  EXPECT_THAT(longRun.err, HasSubstr("'" + longText.substr(0, 64) + "...' (100019 bytes)"));
  // Bounds the whole message, so that the long text cannot slip in again at some other place in
  // it.
  EXPECT_LT(longRun.err.size(), 500u);
}

// Every key of an object and of the objects inside it is camelCase.
::testing::AssertionResult camelCaseKeys(const nlohmann::json& value, const std::string& where) {
  // regex_match has to match the whole key, so "ipv4Address" passes while "host_id" and "HostId"
  // fail. The regex is static so that the recursion does not build it again at each level.
  static const std::regex kCamel("[a-z][A-Za-z0-9]*");
  if (value.is_object()) {
    for (const auto& [key, inner] : value.items()) {
      if (!std::regex_match(key, kCamel)) {
        return ::testing::AssertionFailure() << where << ": key '" << key << "'";
      }
      // The first bad key ends the search, and its result is passed up unchanged. The path grows
      // on the way down: a bad key in an entry of the host's errors is reported at
      // "host.errors[]".
      if (auto inside = camelCaseKeys(inner, where + "." + key); !inside) return inside;
    }
  } else if (value.is_array()) {
    for (const auto& inner : value) {
      if (auto inside = camelCaseKeys(inner, where + "[]"); !inside) return inside;
    }
  }
  // Strings, numbers, booleans and null have no keys and get here directly, as do empty objects
  // and arrays.
  return ::testing::AssertionSuccess();
}

TEST_F(Facts, EveryCommandsJsonHasCamelCaseKeys) {
  registerSubclient(2);
  // Leaves one dump file, so that the list below has an entry whose keys can be checked too.
  ASSERT_EQ(run({"job", "run", "--app", "7", "33", "--job", "4", "--blob", "-"}, "<a/>").status, 0);
  const std::initializer_list<std::string> kCommands[] = {
      {"date", "--json", "2024-05-17T10:20:30Z"},
      {"dn", "--json", "Storage;NASNetApp;filer1"},
      {"host", "--json"},
      {"dumps", "list", "--app", "7", "33", "--json"},
  };
  for (const auto& args : kCommands) {
    const ProgramRun json = run(args);
    const auto parsed = nlohmann::json::parse(json.out);
    // The first argument, such as "dumps", becomes the start of the path in a failure message.
    EXPECT_TRUE(camelCaseKeys(parsed, *args.begin()));
  }
}

// Empty parts between or after semicolons count: "a;b;" has the parts a, b and an empty one, so
// its depth is 3. The subnames are what remains as leading parts are taken off one by one, here
// "b;" and then "".
TEST_F(Facts, DnKeepsEmptyRdnsAndAlwaysGivesARoot) {
  const struct {
    const char* name;
    unsigned depth;
    nlohmann::json root;
    // An empty string and null differ here. The parent of ";a" is a name made of one empty part,
    // while "a" has no parent.
    nlohmann::json parent;
    nlohmann::json subnames;
  } kCases[] = {
      {"a;b;", 3, "a", "a;b", {"b;", ""}},
      {";a", 2, "", "", {"a"}},
      {";;", 3, "", ";", {";", ""}},
      {"a", 1, "a", nullptr, nlohmann::json::array()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ProgramRun dn = run({"dn", "--json", c.name});
    ASSERT_EQ(dn.status, 0) << dn.err;
    const auto parsed = nlohmann::json::parse(dn.out);
    EXPECT_EQ(parsed["depth"], c.depth);
    EXPECT_EQ(parsed["rootRdn"], c.root);
    EXPECT_EQ(parsed["parent"], c.parent);
    EXPECT_EQ(parsed["subnames"], c.subnames);
    EXPECT_EQ(parsed["subnamesNotListed"], 0);
  }
  // The table spells an empty root out, since a blank after the label would look like a missing
  // value.
  EXPECT_THAT(run({"dn", ";a"}).out, HasSubstr("root RDN            (empty RDN)\n"));
}

TEST_F(Facts, TheDaylightOffsetIsInTheJsonAsInTheTable) {
  // A zone whose daylight time is in effect all year: one hour east, two in daylight time.
  RunOptions options;
  // The sign in a POSIX TZ is reversed, so STD-1 lies one hour east of UTC, and DST is one hour
  // ahead of that by default: 3600 and 7200 seconds. Daylight time starts on 1 January at 00:00
  // and ends 25 hours into 31 December, which is midnight in standard time, so it has no gap at
  // any date.
  options.prefix = "SRM_HOST_HOME=" + shellQuoted(home_.string()) + " TZ=STD-1DST,J1/0,J365/25";
  const ProgramRun table = runProgram({"host"}, options);
  EXPECT_THAT(table.out, HasSubstr("daylight offset         UTC+02:00\n"));
  const auto facts = nlohmann::json::parse(runProgram({"host", "--json"}, options).out);
  EXPECT_EQ(facts["standardOffsetSeconds"], 3600);
  EXPECT_EQ(facts["daylightInEffect"], true);
  EXPECT_EQ(facts["daylightOffsetSeconds"], 7200);
  // Not in effect: the key is there, null.
  EXPECT_TRUE(
      nlohmann::json::parse(run({"host", "--json"}).out)["daylightOffsetSeconds"].is_null());
}

// Gives the program a host name of its own and, where wanted, other resolver files, inside new
// UTS, network and mount namespaces. The machine's own name and its /etc stay as they are.
class UnresolvableHost : public SrmutilTest {
 protected:
  void SetUp() override {
    // The base comes first because the lines below write into home_.
    SrmutilTest::SetUp();
    if (!isRoot()) GTEST_SKIP() << "needs root for the namespaces";
    // A resolver that only reads an empty /etc/hosts, in namespaces of the run's own.
    std::ofstream(home_ / "nsswitch.conf") << "hosts: files\n";
    // Writing an empty text still creates the file, and the bind mount needs one that exists.
    std::ofstream(home_ / "hosts") << "";
    // Being root is not enough in some containers, so the same unshare flags are tried once with a
    // command that does nothing.
    if (runShell("unshare -u -n -m true").status != 0) {
      GTEST_SKIP() << "unshare cannot make namespaces here";
    }
  }

  // Runs the program under a host name that nothing resolves; files only sets the resolver to
  // the empty /etc/hosts (EAI_NONAME), else the network namespace alone leaves it no server.
  ProgramRun runUnresolved(const std::string& args, bool filesOnly) {
    std::string inside = "hostname srm-unresolvable-18";
    // The bind mounts cover the two /etc files only within the run's mount namespace. They are
    // joined with &&, so a mount that fails stops the chain and the program does not run with the
    // machine's real files.
    if (filesOnly) {
      inside += " && mount --bind " + shellQuoted((home_ / "nsswitch.conf").string()) +
                " /etc/nsswitch.conf && mount --bind " + shellQuoted((home_ / "hosts").string()) +
                " /etc/hosts";
    }
    inside += " && " + environment() + " " + shellQuoted(programPath()) + " " + args;
    // The whole chain is quoted once more to reach the inner sh as one word. The paths in it were
    // already quoted for that inner shell, so both levels are needed.
    return runShell("unshare -u -n -m sh -c " + shellQuoted(inside));
  }
};

TEST_F(UnresolvableHost, ShowsTheResolversTextAndWhatNeedsNoResolver) {
  // ordered_json keeps the keys as they were printed. Plain json sorts them, and the comparison of
  // their order below would then prove nothing.
  const auto normal = nlohmann::ordered_json::parse(run({"host", "--json"}).out);
  for (const bool filesOnly : {true, false}) {
    SCOPED_TRACE(filesOnly ? "an empty /etc/hosts" : "no network");
    const ProgramRun json = runUnresolved("host --json", filesOnly);
    EXPECT_EQ(json.status, 1);
    EXPECT_THAT(json.err, HasSubstr("srmutil: host: could not read host id ("));
    // The number is 2^64 - 2, which is what EAI_NONAME, -2, becomes as an unsigned 64-bit value.
    // An error code must not be shown as if it were the host id.
    EXPECT_THAT(json.out + json.err, Not(HasSubstr("18446744073709551614")));
    const auto facts = nlohmann::ordered_json::parse(json.out);
    // The same keys in the same order, whatever failed.
    std::vector<std::string> keys, normalKeys;
    for (const auto& item : facts.items()) keys.push_back(item.key());
    for (const auto& item : normal.items()) normalKeys.push_back(item.key());
    EXPECT_EQ(keys, normalKeys);
    // Arranged by key so that each fact can be looked up, whatever the order of the errors.
    std::map<std::string, std::string> errors;
    for (const auto& error : facts["errors"]) errors[error["key"]] = error["message"];
    EXPECT_EQ(facts["hostName"], "srm-unresolvable-18");
    // Each fact that depends on the resolver has to be null and also have an error under its own
    // key, so a reader can tell why it is missing.
    for (const char* key : {"hostId", "officialName", "aliases", "ipv4Address", "firstAddress"}) {
      EXPECT_TRUE(facts[key].is_null()) << key;
      EXPECT_EQ(errors.count(key), 1u) << key;
    }
    // uname's facts need no resolver.
    EXPECT_EQ(facts["sysname"], "Linux");
    // These come from the same kernel in both runs, so the run outside the namespaces supplies the
    // expected values.
    for (const char* key : {"release", "version", "machine"}) EXPECT_EQ(facts[key], normal[key]);
    EXPECT_EQ(errors.count("sysname"), 0u);
    // The exact text is checked only where the empty hosts file fixes the outcome. Without a
    // network the resolver may give another reason.
    if (filesOnly) {
      EXPECT_EQ(errors["hostId"], "Name or service not known (resolver error 0xFFFFFFFE)");
      EXPECT_EQ(errors["officialName"], "Name or service not known (resolver error 0xFFFFFFFE)");
    }
  }
  // The table puts the reason where the value would stand, and the facts that need no resolver are
  // still shown.
  const ProgramRun table = runUnresolved("host", true);
  EXPECT_THAT(table.out, HasSubstr("host id                 unavailable: Name or service not known "
                                   "(resolver error 0xFFFFFFFE)\n"));
  EXPECT_THAT(table.out, HasSubstr("system                  Linux\n"));
}

}  // namespace
