// Every --json command prints its one object on success and on each way it fails, with the same
// keys in the same order and an "errors" array always there: empty on success, saying what
// failed otherwise. Bad usage (status 2) is refused before any JSON.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/srmutil_fixture.h"

namespace {

using JsonShape = SrmutilTest;

// One way to run a command, with what it is called in a failure trace. The status does double
// duty: it is the exit status expected, and 0 also means that the errors array must be empty.
struct Mode {
  const char* what;
  std::vector<std::string> args;
  int status;
  // Left out by modes that read no blob from standard input.
  const char* stdinText = "";
};

// Takes ordered_json because the order of the keys is part of what is tested; plain json would
// return them sorted.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST_F(JsonShape, EveryCommandsKeysAreEqualAcrossSuccessAndEachFailure) {
  const auto directory = home_ / "sc12";
  std::filesystem::create_directories(directory);
  // Three registrations give three outcomes: 7 33 works, 7 35 has a type without dump files, and 7
  // 36 names a directory that is not created. 7 34 is left out on purpose by the modes below,
  // which use it as the application that is not registered.
  std::ofstream(home_ / "applications.conf")
      << "[7 33]\ntype = 605\nsubclient = 12\ndirectory = " << directory.string() << "\n"
      << "[7 35]\ntype = 77\nsubclient = 13\ndirectory = " << directory.string() << "\n"
      << "[7 36]\ntype = 605\nsubclient = 14\ndirectory = " << (home_ / "absent").string() << "\n";
  writeConfig("[SRM]\nnDUMPFILELIMIT = 3\n");
  const auto cluster = home_ / "cluster";
  std::filesystem::create_directories(cluster);
  // A second home, used by one mode through --home, whose Member value makes the host command fail
  // while it still prints its object.
  std::ofstream(cluster / "host.conf") << "[Cluster]\nMember = perhaps\n";

  // One inner list for each command, starting with a success, whose keys the other modes are held
  // to. The modes share one home and run in this order, so job show for job 6 follows the job run
  // that wrote it. The RDN "\xC3" is the first byte of a two-byte UTF-8 sequence without its
  // second.
  const std::vector<std::vector<Mode>> kCommands = {
      {{"date", {"date", "--json", "2024-05-17T10:20:30Z"}, 0},
       {"date with a warning", {"date", "--json", "2024-05-17T10:20:30+02:00"}, 0},
       {"date not read", {"date", "--json", "bogus"}, 1},
       {"date empty", {"date", "--json", ""}, 1},
       {"date refused", {"date", "--json", "--strict", "2024-05-17T10:20:30+02:00"}, 1}},
      {{"dn", {"dn", "--json", "a;b"}, 0},
       {"dn refused", {"dn", "--json", "--no-empty-rdn", "a;;b"}, 1},
       {"dn RDN refused", {"dn", "--json", "--rdn", "\xC3"}, 1}},
      {{"host", {"host", "--json"}, 0},
       {"host without the cluster", {"--home", cluster.string(), "host", "--json"}, 1}},
      {{"dumps list", {"dumps", "list", "--app", "7", "33", "--json"}, 0},
       {"not registered", {"dumps", "list", "--app", "7", "34", "--json"}, 1},
       {"no dump-file type", {"dumps", "list", "--app", "7", "35", "--json"}, 1},
       {"no directory", {"dumps", "list", "--app", "7", "36", "--json"}, 1}},
      {{"dumps prune", {"dumps", "prune", "--app", "7", "33", "--job", "5", "--json"}, 0},
       {"not registered", {"dumps", "prune", "--app", "7", "34", "--job", "5", "--json"}, 1},
       {"no directory", {"dumps", "prune", "--app", "7", "36", "--job", "5", "--json"}, 1}},
      {{"dumps mark-failed",
        {"dumps", "mark-failed", "--app", "7", "33", "--job", "5", "--force", "--json"},
        0},
       {"a job without files",
        {"dumps", "mark-failed", "--app", "7", "33", "--job", "5", "--json"},
        1},
       {"not registered", {"dumps", "mark-failed", "--app", "7", "34", "--job", "5", "--json"}, 1},
       {"no directory", {"dumps", "mark-failed", "--app", "7", "36", "--job", "5", "--json"}, 1}},
      {{"job run",
        {"job", "run", "--app", "7", "33", "--job", "6", "--blob", "-", "--fail", "--json"},
        0,
        "<a/>"},
       {"not registered",
        {"job", "run", "--app", "7", "34", "--job", "6", "--blob", "-", "--json"},
        1,
        "<a/>"},
       {"no blob",
        {"job", "run", "--app", "7", "33", "--job", "6", "--blob", "/nonexistent", "--json"},
        1},
       {"no directory",
        {"job", "run", "--app", "7", "36", "--job", "6", "--blob", "-", "--json"},
        1,
        "<a/>"}},
      {{"job show", {"job", "show", "--app", "7", "33", "--job", "6", "--json"}, 0},
       {"not registered", {"job", "show", "--app", "7", "34", "--job", "6", "--json"}, 1},
       {"no directory", {"job", "show", "--app", "7", "36", "--job", "6", "--json"}, 1}},
  };
  for (const auto& modes : kCommands) {
    // Starts empty for each command: keys have to agree among the modes of one command, not
    // between commands.
    std::vector<std::string> shape;
    for (const auto& mode : modes) {
      SCOPED_TRACE(mode.what);
      std::string command = environment() + " " + shellQuoted(programPath());
      // Each argument is quoted by itself. Unquoted, the empty date text would vanish from the
      // command line and the mode would test a missing argument instead.
      for (const auto& arg : mode.args) command += " " + shellQuoted(arg);
      const ProgramRun run = runShell(command, mode.stdinText);
      EXPECT_EQ(run.status, mode.status) << run.err;
      nlohmann::ordered_json object;
      // parse throws on empty output and on anything after the first value, so this also shows
      // that standard output holds one JSON value and no other text.
      ASSERT_NO_THROW(object = nlohmann::ordered_json::parse(run.out)) << run.out;
      ASSERT_TRUE(object.is_object());
      const auto keys = keysOf(object);
      // The first mode sets the shape; it is then compared with itself, and the later modes with
      // it.
      if (shape.empty()) shape = keys;
      EXPECT_EQ(keys, shape);
      // back() on an empty vector is undefined, so an object without keys has to end the test
      // here.
      ASSERT_FALSE(keys.empty());
      EXPECT_EQ(keys.back(), "errors");
      ASSERT_TRUE(object["errors"].is_array());
      // Ties the two signals together in both directions. The date with a warning exits with 0, so
      // its warning may not be among the errors.
      EXPECT_EQ(object["errors"].empty(), mode.status == 0) << object["errors"].dump();
      for (const auto& error : object["errors"]) {
        EXPECT_EQ(keysOf(error), (std::vector<std::string>{"key", "message"}));
        // What the JSON gives as an error has to be on standard error as well, for those who read
        // only that.
        EXPECT_THAT(run.err, testing::HasSubstr(error["message"].get<std::string>()));
      }
    }
  }
}

TEST_F(JsonShape, DatesWarningIsInItsObjectAndTheLibrarysFailuresInTheChanges) {
  const auto date = nlohmann::json::parse(run({"date", "--json", "2024-05-17T10:20:30+02:00"}).out);
  // An assertion, since the next check reads the first element.
  ASSERT_EQ(date["warnings"].size(), 1u);
  EXPECT_EQ(date["warnings"][0],
            "'2024-05-17T10:20:30+02:00': the zone offset '+02:00' is not interpreted: the time is "
            "read as UTC (--strict refuses such text)");
  // A text read without any remark still gives an array, an empty one.
  EXPECT_EQ(nlohmann::json::parse(run({"date", "--json", "now"}).out)["warnings"],
            nlohmann::json::array());

  const auto directory = registerSubclient(1);
  // Gives the pruning of job 8 something to remove.
  touch(directory / "SRMUxFSDump_SC_12_JOB_7_ITR_1.txt");
  const auto job = nlohmann::json::parse(
      run({"job", "run", "--app", "7", "33", "--job", "8", "--blob", "-", "--fail", "--json"},
          "<a/>")
          .out);
  ASSERT_EQ(job["iterations"].size(), 1u);
  // The iteration keeps the name under which the file was written. Marking comes after it, so the
  // name with .failed appears only in markedFailed, and the files show the state after that.
  EXPECT_EQ(job["iterations"][0]["file"], "SRMUxFSDump_SC_12_JOB_8_ITR_1.txt");
  EXPECT_EQ(job["iterations"][0]["written"], true);
  EXPECT_EQ(job["iterations"][0]["bytes"], 4);
  // Compared as a whole array, so a second removed file would fail the check.
  EXPECT_EQ(job["iterations"][0]["removed"],
            nlohmann::json::array({"SRMUxFSDump_SC_12_JOB_7_ITR_1.txt"}));
  EXPECT_EQ(job["markedFailed"]["renamed"][0]["to"], "SRMUxFSDump_SC_12_JOB_8_ITR_1.txt.failed");
  EXPECT_EQ(job["files"][0]["state"], "failed");
  // Without --fail no file is marked, and markedFailed reads as null.
  EXPECT_TRUE(
      nlohmann::json::parse(
          run({"job", "run", "--app", "7", "33", "--job", "9", "--blob", "-", "--json"}, "<a/>")
              .out)["markedFailed"]
          .is_null());

  // A plain return, so that the checks above still count as a passed test for an ordinary user.
  if (!isRoot()) return;
  // A removal that fails (the directory is root's): the library's line is among the errors.
  touch(directory / "SRMUxFSDump_SC_12_JOB_1_ITR_1.txt");
  const ProgramRun prune =
      runAsNobody({"dumps", "prune", "--app", "7", "33", "--job", "99", "--json"});
  EXPECT_EQ(prune.status, 1);
  const auto changes = nlohmann::json::parse(prune.out);
  // The removal was refused by the system, so the file may not be listed as removed.
  EXPECT_EQ(changes["removed"], nlohmann::json::array());
  bool named = false;
  // Looks through the errors for the file's name instead of relying on a position, since the
  // failed run may report more than one.
  for (const auto& error : changes["errors"]) {
    named = named || error["message"].get<std::string>().find(
                         "SRMUxFSDump_SC_12_JOB_1_ITR_1.txt] is Not Deleted") != std::string::npos;
  }
  EXPECT_TRUE(named) << changes["errors"].dump();
}

}  // namespace
