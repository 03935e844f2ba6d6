// srmutil log and job show as an operator uses them: the rotated files read oldest first as one
// stream, each filter alone and combined, torn fragments, lines of the earlier format and
// control bytes, JSON lines that a parser takes line by line, processes in different zones
// writing one log, and a follower across rotation and the log's making anew that sleeps while
// nothing comes and ends quietly when its reader goes.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/log_child.h"
#include "tools/srmutil/system.h"
#include "tools/srmutil_fixture.h"

namespace fs = std::filesystem;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A line of the log's grammar.
std::string logLine(const std::string& time, const std::string& program, int pid, int tid,
                    long long job, const std::string& level, const std::string& function,
                    const std::string& text, const std::string& os = "") {
  return time + " " + program + " " + std::to_string(pid) + " " + std::to_string(tid) +
         " job=" + std::to_string(job) + " lvl=" + level + " " +
         (function.empty() ? std::string("-") : function + ":") + " " + text +
         (os.empty() ? "" : " [OS: " + os + "]") + "\n";
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text field of each JSON line of a run's output.
std::vector<std::string> textsOf(const std::string& jsonLines) {
  std::vector<std::string> texts;
  for (const auto& line : linesOf(jsonLines)) {
    texts.push_back(nlohmann::json::parse(line)["text"].get<std::string>());
  }
  return texts;
}

class LogReading : public SrmutilTest {
 protected:
  void writeLog(const std::string& name, const std::string& text) {
    fs::create_directories(home_ / "log");
    std::ofstream(home_ / "log" / name, std::ios::binary) << text;
  }

  ProgramRun runIn(const std::string& zone, std::initializer_list<std::string> args) {
    RunOptions options;
    options.prefix = "SRM_HOST_HOME=" + shellQuoted(home_.string()) + " TZ=" + zone;
    return runProgram(args, options);
  }
};

TEST_F(LogReading, ReadsTheRotatedFilesOldestFirstAsOneStream) {
  writeLog("srm.log.3", logLine("2027-01-03T09:00:00.000001Z", "a", 1, 1, 7, "1", "f()", "oldest"));
  writeLog("srm.log.1", logLine("2027-01-03T09:00:03.000000Z", "a", 1, 1, 7, "1", "f()", "newer"));
  writeLog("srm.log", logLine("2027-01-03T09:00:04.000000Z", "a", 1, 1, 7, "1", "f()", "newest") +
                          logLine("2027-01-03T09:00:05.000000Z", "a", 1, 1, 7, "1", "f()", "last"));
  // Not rotated copies of the log.
  writeLog("srm.log.lock", "");
  writeLog("srm.log.old", logLine("2027-01-03T08:00:00.000000Z", "a", 1, 1, 7, "1", "f()", "x"));
  writeLog("srm.log.01", logLine("2027-01-03T08:00:00.000000Z", "a", 1, 1, 7, "1", "f()", "y"));

  const ProgramRun log = run({"log", "--json"});
  ASSERT_EQ(log.status, 0) << log.err;
  EXPECT_EQ(textsOf(log.out), (std::vector<std::string>{"oldest", "newer", "newest", "last"}));
  EXPECT_EQ(log.err, "");

  // The lines as the log holds them with --utc, in the reader's zone without.
  const ProgramRun utc = run({"log", "--utc"});
  EXPECT_THAT(utc.out, HasSubstr("2027-01-03T09:00:00.000001Z a 1 1 job=7 lvl=1 f(): oldest\n"));
  const ProgramRun tokyo = runIn("Asia/Tokyo", {"log"});
  EXPECT_THAT(tokyo.out,
              HasSubstr("2027-01-03T18:00:00.000001+09:00 a 1 1 job=7 lvl=1 f(): oldest\n"));
  const ProgramRun newYork = runIn("America/New_York", {"log", "--job", "7"});
  EXPECT_THAT(newYork.out, HasSubstr("2027-01-03T04:00:05.000000-05:00 a 1 1 job=7 lvl=1 f(): "
                                     "last\n"));

  fs::remove_all(home_ / "log");
  const ProgramRun none = run({"log"});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err,
              HasSubstr("srmutil: log: there is no debug log in " + (home_ / "log").string()));
}

TEST_F(LogReading, EachFilterAloneAndCombined) {
  writeLog("srm.log.1",
           logLine("2020-01-03T09:00:00.000000Z", "agent", 100, 101, 900, "2",
                   "CDumpFile::dumpXMLBlob", "a: wrote the blob") +
               logLine("2020-01-03T09:00:01.000000Z", "agent", 100, 101, 900, "-1",
                       "CDumpFile::delFilesOfPattern", "b: not deleted", "Permission denied"));
  writeLog("srm.log", logLine("2020-01-03T09:30:00.000000Z", "other", 200, 201, 901, "1",
                              "platformFopen()", "c: job=900 in a text only") +
                          logLine("2020-01-03T10:00:00.000000Z", "agent", 100, 102, 9000, "4",
                                  "CDumpFile::parseJobIdFromFileName", "d: job 9000") +
                          logLine("2020-01-03T10:30:00.000000Z", "agent", 300, 301, 900, "-", "",
                                  "e: finished") +
                          logLine("2020-01-03T11:00:00.000000Z", "srmutil", 400, 401, -123456, "-1",
                                  "srmhost", "f: [Log] DebugLevel is not a number"));
  const struct {
    std::initializer_list<std::string> filters;
    std::vector<std::string> texts;
  } kCases[] = {
      {{},
       {"a: wrote the blob", "b: not deleted", "c: job=900 in a text only", "d: job 9000",
        "e: finished", "f: [Log] DebugLevel is not a number"}},
      {{"--job", "900"}, {"a: wrote the blob", "b: not deleted", "e: finished"}},
      {{"--job", "901", "--job", "9000"}, {"c: job=900 in a text only", "d: job 9000"}},
      {{"--job", "-123456"}, {"f: [Log] DebugLevel is not a number"}},
      {{"--level", "-1"}, {"b: not deleted", "f: [Log] DebugLevel is not a number"}},
      {{"--level", "2"},
       {"a: wrote the blob", "b: not deleted", "c: job=900 in a text only",
        "f: [Log] DebugLevel is not a number"}},
      {{"--since", "2020-01-03T10:00:00Z"},
       {"d: job 9000", "e: finished", "f: [Log] DebugLevel is not a number"}},
      {{"--until", "2020-01-03T10:00:00Z"},
       {"a: wrote the blob", "b: not deleted", "c: job=900 in a text only"}},
      {{"--since", "2020-01-03T10:30:00+01:00", "--until", "2020-01-03T10:00:00.000001Z"},
       {"c: job=900 in a text only", "d: job 9000"}},
      {{"--pid", "100"}, {"a: wrote the blob", "b: not deleted", "d: job 9000"}},
      {{"--pid", "200", "--pid", "300"}, {"c: job=900 in a text only", "e: finished"}},
      {{"--program", "srmutil"}, {"f: [Log] DebugLevel is not a number"}},
      {{"--function", "CDumpFile::*"}, {"a: wrote the blob", "b: not deleted", "d: job 9000"}},
      {{"--function", "*[Ff]open?)"}, {"c: job=900 in a text only"}},
      {{"--grep", "Permission denied"}, {"b: not deleted"}},
      {{"--grep", "job=900 "}, {"c: job=900 in a text only"}},
      {{"--job", "900", "--level", "2", "--function", "CDumpFile::*", "--grep", "blob"},
       {"a: wrote the blob"}},
      {{"--job", "900", "--since", "2020-01-03T09:00:01Z", "--program", "agent"},
       {"b: not deleted", "e: finished"}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"log", "--json"};
    args.insert(args.end(), c.filters.begin(), c.filters.end());
    std::string shown;
    for (const auto& arg : c.filters) shown += arg + " ";
    SCOPED_TRACE(shown);
    RunOptions options;
    options.prefix = environment();
    std::string command = options.prefix + " " + shellQuoted(programPath());
    for (const auto& arg : args) command += " " + shellQuoted(arg);
    const ProgramRun log = runShell(command);
    ASSERT_EQ(log.status, 0) << log.err;
    EXPECT_EQ(textsOf(log.out), c.texts);
    EXPECT_EQ(log.err, "");
  }
  // A time that is none is bad usage, and so is a span of no unit.
  for (const char* bad : {"yesterday", "15x", "2027-13-01", "2020-01-03T25:00"}) {
    const ProgramRun refused = run({"log", "--since", bad});
    EXPECT_EQ(refused.status, 2) << bad;
    EXPECT_THAT(refused.err, HasSubstr("is not a time: give RFC 3339 text")) << bad;
  }
  // A span back from now: these lines are years old.
  EXPECT_EQ(run({"log", "--since", "2h"}).out, "");
  EXPECT_EQ(linesOf(run({"log", "--until", "2h"}).out).size(), 6u);
}

// A killed writer's torn fragment, lines of the format before 1.0 (in the writer's local time,
// read in the reader's), control bytes and bytes that are not UTF-8: none reaches a terminal
// raw, none is dropped in silence.
TEST_F(LogReading, TornFragmentsEarlierLinesAndControlBytes) {
  writeLog(
      "srm.log",
      "2026-12-18 10:46:03.123456 4711 4712 job=42 lvl=1 CDumpFile::dumpXMLBlob: old [OS: "
      "gone]\n"
      "2026-12-18 10:46:04.000000 4711 4712 job=42 lvl=- note: not a function\n"
      "2027-01-03T09:0\n" +
          logLine("2027-01-03T09:05:35.123456Z", "agent", 1, 2, 42, "1", "f()",
                  "red \x1B[31mtext\x1B[0m, \xFF\xFE, tab\there") +
          "\n" +  // an empty line, as the end of a torn line may leave
          logLine("2027-01-03T09:05:36.000000Z", "agent", 1, 2, 42, "1", "f()", "a \\x5BOS: b] c") +
          "2027-01-03T09:05:37.000000Z agent 1 2 job=42 lvl=1 f(): cut [OS: no end");
  const ProgramRun log = runIn("Asia/Tokyo", {"log"});
  ASSERT_EQ(log.status, 0) << log.err;
  const auto lines = linesOf(log.out);
  ASSERT_EQ(lines.size(), 6u) << log.out;
  EXPECT_EQ(lines[0],
            "2026-12-18T10:46:03.123456+09:00 4711 4712 job=42 lvl=1 CDumpFile::dumpXMLBlob: old "
            "[OS: gone]");
  EXPECT_EQ(lines[2], "[?] 2027-01-03T09:0");
  EXPECT_EQ(lines[3],
            "2027-01-03T18:05:35.123456+09:00 agent 1 2 job=42 lvl=1 f(): red "
            "\\x1B[31mtext\\x1B[0m, \\xFF\\xFE, tab\\x09here");
  EXPECT_EQ(lines[5],
            "[?] 2027-01-03T09:05:37.000000Z agent 1 2 job=42 lvl=1 f(): cut [OS: no end");
  EXPECT_EQ(log.out.find('\x1B'), std::string::npos);
  EXPECT_THAT(log.err, HasSubstr("srmutil: log: 2 lines not in the log's format (a fragment torn "
                                 "by a killed writer, or another program's text) shown as [?]\n"));
  EXPECT_THAT(log.err, HasSubstr("srmutil: log: 2 lines of the format before 1.0"));

  const ProgramRun json = runIn("Asia/Tokyo", {"log", "--json"});
  const auto objects = linesOf(json.out);
  ASSERT_EQ(objects.size(), 6u);
  const auto old = nlohmann::json::parse(objects[0]);
  EXPECT_EQ(old["time"], "2026-12-18T01:46:03.123456Z");
  EXPECT_EQ(old["form"], "earlier");
  EXPECT_TRUE(old["program"].is_null());
  EXPECT_EQ(old["function"], "CDumpFile::dumpXMLBlob");
  EXPECT_EQ(old["text"], "old");
  EXPECT_EQ(old["osError"], "gone");
  const auto note = nlohmann::json::parse(objects[1]);
  EXPECT_TRUE(note["function"].is_null());
  EXPECT_EQ(note["text"], "note: not a function");
  const auto torn = nlohmann::json::parse(objects[2]);
  EXPECT_EQ(torn["form"], "unparsed");
  EXPECT_EQ(torn["text"], "2027-01-03T09:0");
  EXPECT_TRUE(torn["time"].is_null());
  const auto controls = nlohmann::json::parse(objects[3]);
  EXPECT_EQ(controls["text"], "red \x1B[31mtext\x1B[0m, \\xFF\\xFE, tab\there");
  EXPECT_THAT(objects[3], HasSubstr("red \\u001b[31mtext"));
  const auto imitation = nlohmann::json::parse(objects[4]);
  EXPECT_EQ(imitation["text"], "a \\x5BOS: b] c");
  EXPECT_TRUE(imitation["osError"].is_null());

  // Under a filter only the lines that may be wanted are read: the fragment holds no job.
  const ProgramRun job = run({"log", "--job", "42", "--level", "1"});
  EXPECT_EQ(linesOf(job.out).size(), 3u) << job.out;
  EXPECT_THAT(job.err, HasSubstr("srmutil: log: 1 line not in the log's format left out"));
}

// Every line a JSON object of the same keys in the same order, whatever its form.
TEST_F(LogReading, JsonLinesParseOneByOneWithEveryKey) {
  writeLog("srm.log",
           logLine("2027-01-03T09:05:35.123456Z", "agent", 1, 2, 42, "1", "f()", "text", "os") +
               logLine("2027-01-03T09:05:35.123457Z", "-", 1, 2, 42, "-", "", "finished") +
               "2026-12-18 10:46:03.123456 4711 4712 job=42 lvl=1 g(): old\n"
               "not a log line \"quoted\" \\ \x01\n");
  const ProgramRun json = run({"log", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const std::vector<std::string> kKeys = {"time",  "program",  "pid",  "tid",     "job",
                                          "level", "function", "text", "osError", "form"};
  const auto lines = linesOf(json.out);
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    const auto object = nlohmann::ordered_json::parse(line);
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, kKeys);
  }
  const auto want = nlohmann::json::parse(
      "{\"time\":\"2027-01-03T09:05:35.123456Z\",\"program\":\"agent\",\"pid\":1,"
      "\"tid\":2,\"job\":42,\"level\":1,\"function\":\"f()\",\"text\":\"text\","
      "\"osError\":\"os\",\"form\":\"current\"}");
  EXPECT_EQ(nlohmann::json::parse(lines[0]), want);
  const auto second = nlohmann::json::parse(lines[1]);
  EXPECT_TRUE(second["program"].is_null());
  EXPECT_TRUE(second["level"].is_null());
  EXPECT_TRUE(second["function"].is_null());
  EXPECT_EQ(nlohmann::json::parse(lines[3])["text"], "not a log line \"quoted\" \\ \x01");
}

// Three processes in zones hours apart write one log at once; the reader orders and windows
// their lines by time.
TEST_F(LogReading, ProcessesInZonesHoursApartWriteOneLogThatReadsInTimeOrder) {
  registerSubclient(2);
  writeConfig("[SRM]\nnDUMPFILELIMIT = 2\n[Log]\nDebugLevel = 2\n");
  const std::string now = nlohmann::json::parse(run({"date", "--json", "now"}).out)["xml"];
  const std::string since = now.substr(0, 19) + ".000000Z";
  std::string command;
  for (const char* zone : {"UTC", "Asia/Tokyo", "America/New_York"}) {
    command += "SRM_HOST_HOME=" + shellQuoted(home_.string()) + " TZ=" + zone + " " +
               shellQuoted(programPath()) + " dumps prune --app 7 33 --job 5 & ";
  }
  ASSERT_EQ(runShell(command + "wait").status, 0);
  const ProgramRun log = run({"log", "--json", "--since", since});
  ASSERT_EQ(log.status, 0) << log.err;
  std::set<int> pids;
  std::string last;
  const auto lines = linesOf(log.out);
  ASSERT_GE(lines.size(), 3u);
  for (const auto& line : lines) {
    const auto object = nlohmann::json::parse(line);
    pids.insert(object["pid"].get<int>());
    EXPECT_EQ(object["program"], "srmutil");
    EXPECT_GE(object["time"].get<std::string>(), since) << line;
  }
  EXPECT_EQ(pids.size(), 3u) << "a line of each process, each within the window";
  EXPECT_EQ(linesOf(run({"log", "--until", since}).out).size(), 0u);
}

// A follower started in the background on this test's home, stopped at the end with SIGTERM
// (a shell without job control starts a background command with SIGINT ignored).
class Follower {
 public:
  Follower(const std::string& environment, const fs::path& out, const std::string& args) {
    const ProgramRun started =
        runShell(environment + " " + shellQuoted(programPath()) + " " + args + " >" +
                 shellQuoted(out.string()) + " 2>&1 & echo $!");
    pid_ = std::atoi(started.out.c_str());
  }
  ~Follower() { stop(); }
  pid_t pid() const { return pid_; }
  // Stops it and answers whether it ended within a few seconds.
  bool stop() {
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGTERM);
    const bool ended = waitForEnd(std::chrono::seconds(5));
    if (!ended) ::kill(pid_, SIGKILL);
    pid_ = 0;
    return ended;
  }
  bool waitForEnd(std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::kill(pid_, 0) == 0 && !isZombie()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Waits until one of its descriptors names path, as it stands now (a few seconds at most).
  bool holdsAFileAt(const fs::path& path) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      std::error_code error;
      for (const auto& entry :
           fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
        std::error_code unreadable;
        if (fs::read_symlink(entry.path(), unreadable) == path) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  // utime + stime from /proc/<pid>/stat, in clock ticks.
  long cpuTicks() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string field; fields >> field;) values.push_back(field);
    return values.size() > 12 ? std::stol(values[11]) + std::stol(values[12]) : -1;
  }

 private:
  bool isZombie() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
  }
  pid_t pid_ = 0;
};

// Waits until the file holds at least count lines: a few seconds, and a minute at most for a
// follower slowed by a sanitizer on a loaded machine.
std::vector<std::string> awaitLines(const fs::path& path, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::string> lines;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(path);
    lines.clear();
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  } while (lines.size() < count && std::chrono::steady_clock::now() < deadline);
  return lines;
}

// Two processes write the log for three seconds each while it rotates at every megabyte, an
// outside tool renames it, and it is deleted; the writers follow each within a second, writing to
// the renamed or deleted file meanwhile, and a last one writes after. The follower gives every
// line once, those of the renamed and of the deleted file included.
TEST_F(LogReading, AFollowerLosesAndRepeatsNoLineAcrossRotationAndTheLogsMakingAnew) {
  writeConfig("[Log]\nMaxSizeMB = 1\nKeep = 50\n");
  writeLog("srm.log", logLine("2027-01-03T09:00:00.000000Z", "a", 1, 1, 7, "1", "f()", "before"));
  const fs::path out = home_ / "followed.jsonl";
  Follower follower(environment(), out, "log --follow --json");
  ASSERT_GT(follower.pid(), 0);
  ASSERT_EQ(awaitLines(out, 1).size(), 1u) << "the follower read what was there";

  const std::string child =
      std::string(SRM_LOG_CHILD) + " " + shellQuoted(home_.string()) + " write ";
  const fs::path log = home_ / "log" / "srm.log";
  // The second writer starts half a second after the first, so that their looks at the path,
  // once a second, fall apart.
  std::thread first([&] { EXPECT_EQ(std::system((child + "p 3 4000 3").c_str()), 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::thread second([&] { EXPECT_EQ(std::system((child + "q 3 4000 3").c_str()), 0); });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  fs::rename(log, log.string() + ".by-hand");
  // A file made and deleted before the follower looks at the folder again cannot be read:
  // the deletion waits until the follower holds the srm.log that the writers made anew.
  EXPECT_TRUE(follower.holdsAFileAt(log)) << "the follower never opened the new srm.log";
  fs::remove(log);
  first.join();
  second.join();
  EXPECT_TRUE(fs::exists(home_ / "log" / "srm.log.1")) << "rotated by size too";
  ASSERT_EQ(std::system((child + "r 2 100 0.2").c_str()), 0);

  const std::size_t kAll = 1 + 2 * 3 * 4000 + 2 * 100;
  const auto lines = awaitLines(out, kAll);
  EXPECT_TRUE(follower.stop());
  std::map<std::tuple<std::string, int, int>, int> seen;
  for (const auto& line : lines) {
    const auto object = nlohmann::json::parse(line);
    logchild::Line read;
    const std::string text = object["text"];
    if (text == "before") continue;
    const std::string asLine = " lvl=1 " + std::string(logchild::kFunction) + ": " + text;
    ASSERT_TRUE(logchild::parse(asLine, &read)) << line;
    ++seen[{read.tag, read.thread, read.seq}];
  }
  EXPECT_EQ(lines.size(), kAll);
  EXPECT_EQ(seen.size(), kAll - 1);
  for (const auto& [which, count] : seen) {
    EXPECT_EQ(count, 1) << std::get<0>(which) << " " << std::get<1>(which) << " "
                        << std::get<2>(which);
  }
}

// A follower stopped (SIGSTOP) while the log rotates twice finds, once it goes on, the srm.log
// that was made and rotated away meanwhile among the rotated copies, and reads it too.
TEST_F(LogReading, AFollowerThatWasStoppedReadsTheLogsRotatedAwayMeanwhile) {
  writeConfig("[Log]\nMaxSizeMB = 1\nKeep = 50\n");
  writeLog("srm.log", logLine("2027-01-03T09:00:00.000000Z", "a", 1, 1, 7, "1", "f()", "before"));
  const fs::path out = home_ / "followed.jsonl";
  Follower follower(environment(), out, "log --follow --json");
  ASSERT_EQ(awaitLines(out, 1).size(), 1u);
  ASSERT_EQ(::kill(follower.pid(), SIGSTOP), 0);
  const std::string child =
      std::string(SRM_LOG_CHILD) + " " + shellQuoted(home_.string()) + " write ";
  // Each writer finds the log past a megabyte when it opens it, and rotates it first.
  for (const char* tag : {"s", "t", "u"}) {
    ASSERT_EQ(std::system((child + tag + " 4 1300 0").c_str()), 0);
  }
  EXPECT_TRUE(fs::exists(home_ / "log" / "srm.log.2")) << "rotated twice while it was stopped";
  ASSERT_EQ(::kill(follower.pid(), SIGCONT), 0);
  const std::size_t kAll = 1 + 3 * 4 * 1300;
  const auto lines = awaitLines(out, kAll);
  EXPECT_TRUE(follower.stop());
  std::set<std::string> texts;
  for (const auto& line : lines)
    texts.insert(nlohmann::json::parse(line)["text"].get<std::string>());
  EXPECT_EQ(lines.size(), kAll);
  EXPECT_EQ(texts.size(), kAll) << "a line given twice";
}

// The follower's watch on the log folder sleeps until a file in it is written or made, the
// reader of the output pipe goes, or the folder itself is removed.
TEST_F(LogReading, AWatchWakesOnAWriteANewFileAGoneReaderAndTheFoldersEnd) {
  const fs::path dir = home_ / "watched";
  fs::create_directory(dir);
  std::ofstream(dir / "log") << "first\n";
  int watch = -1;
  ASSERT_EQ(srmutil::watchFolder(dir.string(), &watch), 0);
  EXPECT_EQ(srmutil::waitForChange(watch, -1, 50), ETIMEDOUT);
  std::ofstream(dir / "log", std::ios::app) << "second\n";
  EXPECT_EQ(srmutil::waitForChange(watch, -1, 1000), 0);
  EXPECT_EQ(srmutil::waitForChange(watch, -1, 50), ETIMEDOUT) << "the events were read";
  fs::rename(dir / "log", dir / "log.1");
  EXPECT_EQ(srmutil::waitForChange(watch, -1, 1000), 0);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(srmutil::waitForChange(watch, ends[1], 50), ETIMEDOUT);
  close(ends[0]);
  EXPECT_EQ(srmutil::waitForChange(watch, ends[1], -1), EPIPE);
  close(ends[1]);

  fs::remove_all(dir);
  EXPECT_EQ(srmutil::waitForChange(watch, -1, 1000), ENOENT);
  srmutil::closeDescriptor(watch);
  EXPECT_EQ(srmutil::watchFolder(dir.string(), &watch), ENOENT);
}

// While nothing arrives the follower sleeps (a busy loop would spend the whole second), and a
// reader that goes away ends it quietly, whether the pipe's signal is left to end it or ignored.
TEST_F(LogReading, AFollowerSleepsWhileNothingComesAndEndsQuietlyOnAClosedPipe) {
  writeLog("srm.log", logLine("2027-01-03T09:00:00.000000Z", "a", 1, 1, 7, "1", "f()", "one") +
                          logLine("2027-01-03T09:00:01.000000Z", "a", 1, 1, 7, "1", "f()", "two"));
  {
    const fs::path out = home_ / "idle.txt";
    Follower follower(environment(), out, "log --follow");
    ASSERT_EQ(awaitLines(out, 2).size(), 2u);
    const long before = follower.cpuTicks();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long after = follower.cpuTicks();
    ASSERT_GE(before, 0);
    EXPECT_LT(after - before, 20) << "clock ticks spent in a second of waiting";
    EXPECT_TRUE(follower.stop());
  }
  for (const char* signalSetting : {"", "trap '' PIPE; "}) {
    SCOPED_TRACE(*signalSetting == '\0' ? "SIGPIPE as it is" : "SIGPIPE ignored");
    const ProgramRun head =
        runShell("timeout 10 sh -c " +
                 shellQuoted(std::string(signalSetting) + environment() + " " +
                             shellQuoted(programPath()) + " log --follow | head -n 1"));
    EXPECT_EQ(head.status, 0) << "124: the follower did not end when its reader went";
    EXPECT_THAT(head.out, HasSubstr("f(): one\n"));
    EXPECT_EQ(head.err, "");
  }
}

TEST_F(LogReading, ReadOnlyCommandsOnAPairThatIsNotRegisteredLeaveTheLogAlone) {
  registerSubclient(2);
  writeConfig("[SRM]\nnDUMPFILELIMIT = 2\n[Log]\nDebugLevel = 4\n");
  ASSERT_EQ(run({"job", "run", "--app", "7", "33", "--job", "900", "--blob", "-"}, "<a/>").status,
            0);
  const std::string logBefore = contentOf(logPath());
  for (const std::initializer_list<std::string> args :
       {std::initializer_list<std::string>{"dumps", "list", "--app", "7", "34"},
        {"dumps", "last-iteration", "--app", "7", "34", "--job", "900"},
        {"job", "show", "--app", "7", "34", "--job", "900"}}) {
    const ProgramRun refused = run(args);
    SCOPED_TRACE(refused.err);
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("no application [7 34] is registered in "));
    EXPECT_EQ(contentOf(logPath()), logBefore) << "a line was written";
  }
  // On the registered pair the commands that only read write nothing either, at level 4, and no
  // line names a job that was not asked for.
  for (const std::initializer_list<std::string> args :
       {std::initializer_list<std::string>{"dumps", "list", "--app", "7", "33"},
        {"dumps", "last-iteration", "--app", "7", "33", "--job", "900"},
        {"job", "show", "--app", "7", "33", "--job", "900"},
        {"log", "--job", "900"}}) {
    EXPECT_EQ(run(args).status, 0) << *args.begin();
    EXPECT_EQ(contentOf(logPath()), logBefore) << *args.begin();
  }
  // --debug-level brings the library's tracing back.
  EXPECT_EQ(
      run({"--debug-level", "2", "dumps", "last-iteration", "--app", "7", "33", "--job", "900"})
          .status,
      0);
  EXPECT_THAT(contentOf(logPath()).substr(logBefore.size()),
              HasSubstr(" job=900 lvl=2 CDumpFile::getLastItrIdUsedForDumping: Enter\n"));
}

TEST_F(LogReading, JobShowTellsWhatAJobDidAndWhyItFailed) {
  registerSubclient(5);
  writeConfig("[SRM]\nnDUMPFILELIMIT = 5\n[Log]\nDebugLevel = 4\n");
  ASSERT_EQ(run({"job", "run", "--app", "7", "33", "--job", "900", "--iterations", "3", "--blob",
                 "-", "--fail"},
                "<a/>")
                .status,
            0);
  ASSERT_EQ(run({"job", "run", "--app", "7", "33", "--job", "901", "--blob", "-"}, "<b/>").status,
            0);

  const ProgramRun failed = run({"job", "show", "--app", "7", "33", "--job", "900"});
  ASSERT_EQ(failed.status, 0) << failed.err;
  EXPECT_THAT(failed.out, HasSubstr("Job 900 of application [7 33], subclient 12, in "));
  EXPECT_THAT(failed.out, HasSubstr("  SRMUxFSDump_SC_12_JOB_900_ITR_3.txt.failed  900  3          "
                                    "failed  4 B"));
  EXPECT_THAT(failed.out, HasSubstr("Last iteration on disk: none\nMarked failed: yes (3 failed "
                                    "files)\nLog lines at level 2 and below: "));
  EXPECT_THAT(failed.out, HasSubstr(" job=900 lvl=2 CDumpFile::markAsFailed: Dump File found for "
                                    "this job are marked as failed\n"));
  EXPECT_THAT(failed.out, Not(HasSubstr(" lvl=4 ")));
  EXPECT_THAT(failed.out, Not(HasSubstr("SRMUxFSDump_SC_12_JOB_901")));

  const ProgramRun json =
      run({"job", "show", "--app", "7", "33", "--job", "901", "--json", "--level", "4"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto view = nlohmann::json::parse(json.out);
  EXPECT_EQ(view["lastIteration"], 1);
  EXPECT_EQ(view["markedFailed"], false);
  ASSERT_EQ(view["files"].size(), 1u);
  EXPECT_EQ(view["files"][0]["state"], "written");
  EXPECT_EQ(view["subclient"], 12);
  EXPECT_EQ(view["errors"], nlohmann::json::array());
  bool sawLevel4 = false;
  ASSERT_FALSE(view["logLines"].empty());
  for (const auto& line : view["logLines"]) {
    EXPECT_EQ(line["job"], 901);
    EXPECT_LE(line["level"].get<int>(), 4);
    sawLevel4 = sawLevel4 || line["level"] == 4;
  }
  EXPECT_TRUE(sawLevel4);
  EXPECT_EQ(nlohmann::json::parse(
                run({"job", "show", "--app", "7", "33", "--job", "901", "--json", "--level", "-1"})
                    .out)["logLines"],
            nlohmann::json::array());
}

// The listing shows both kinds of job, each in its column; --discovery is no option of it.
TEST_F(LogReading, DumpsListShowsTheKindOfEachJobsFiles) {
  const auto directory = registerSubclient(5);
  touch(directory / "SRMUxFSDump_SC_12_DISCOVERY_JOB_345.txt");
  touch(directory / "SRMUxFSDump_SC_12_JOB_346_ITR_1.txt");
  const ProgramRun list = run({"dumps", "list", "--app", "7", "33"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("SRMUxFSDump_SC_12_DISCOVERY_JOB_345.txt  345  -          "
                                  "written  1 B   0s   discovery\n"));
  EXPECT_THAT(list.out, HasSubstr("  iteration\n"));
  const auto files =
      nlohmann::json::parse(run({"dumps", "list", "--app", "7", "33", "--json"}).out);
  ASSERT_EQ(files["files"].size(), 2u);
  EXPECT_EQ(files["files"][0]["kind"], "discovery");
  EXPECT_TRUE(files["files"][0]["iteration"].is_null());
  EXPECT_EQ(files["files"][1]["kind"], "iteration");
  EXPECT_EQ(run({"dumps", "list", "--app", "7", "33", "--discovery"}).status, 2);
}

// A log that cannot be read is said, with the system's reason; a FIFO of the log's name is not
// read, since its lines are for its own reader.
TEST_F(LogReading, ALogThatCannotBeReadIsSaidAndAFifoIsLeftToItsReader) {
  fs::create_directories(home_ / "log");
  ASSERT_EQ(runShell("mkfifo " + shellQuoted(logPath().string())).status, 0);
  const ProgramRun fifo = run({"log"});
  EXPECT_EQ(fifo.status, 1);
  EXPECT_THAT(fifo.err, HasSubstr("srm.log is not a regular file (a FIFO, say)"));
  fs::remove(logPath());

  if (!isRoot()) return;
  writeLog("srm.log.1", logLine("2027-01-03T09:00:00.000000Z", "a", 1, 1, 7, "1", "f()", "x"));
  writeLog("srm.log", logLine("2027-01-03T09:00:01.000000Z", "a", 1, 1, 7, "1", "f()", "y"));
  const fs::path rotated = home_ / "log" / "srm.log.1";
  fs::permissions(rotated, fs::perms::owner_read | fs::perms::owner_write);
  const ProgramRun refused = runAsNobody({"log", "--json"}, {rotated});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("srmutil: log: cannot open " + rotated.string() +
                                     ": Permission denied (error 13)"));
  EXPECT_EQ(refused.out, "");
}

}  // namespace
